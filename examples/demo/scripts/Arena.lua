-- The arena's game systems, built once the scene "Arena" is in:
--
-- * a building area on the scene's ground whose navigation is rebuilt when a tower is placed, so
--   the path across the lot turns from a straight line into a detour (waypoint markers show it);
--   a knight walks the detour and waves at its end;
-- * baked light on that ground (a light pool made here as a lightmap, brighter round the lamps
--   at the tower and the gate, whose point lights light everything else) and a sector-shaped
--   range indicator at the crate's foot;
-- * a speaker whose dish beats with the music's spectrum;
-- * a character preview: a window monitor renders the knight (Character.lua) into a texture
--   that a HUD panel shows.
--
-- `Arena.new(seen)` builds everything and writes what it saw into the table `seen` (the fields
-- "nav", "light", "sector", "preview", "character" of the summary line); call `arena:Update()`
-- every frame.
local Character = require("Character")["OstelProject.Character"]

local Arena = {}
Arena.__index = Arena

-- Host classes are bound once the modules have loaded, so vectors are made on use.
local function V3(x, y, z) return Engine.Vector3.new(x, y, z) end

-- The path walked across the lot, and where the tower lands on it.
local kFrom, kTo = {-1.5, 0, 3.4}, {1.5, 0, 3.4}
local kTowerAt, kTowerSize = {0.3, 0.6, 3.4}, {0.7, 1.2, 1.4}
local kPlaceSeconds = 0.5  -- the tower is placed this long after the first path
local kWalkSpeed = 1.3     -- the walking knight's speed (m/s)
-- Lamps: where they hang, their colour and reach (m); the tower's lights up once it stands.
local kLamps = {
    {at = {0.3, 0.75, 2.55}, color = {1, 0.72, 0.38}, range = 2.6, intensity = 2.2, tower = true},
    {at = {0.2, 1.35, 1.6}, color = {0.55, 0.75, 1}, range = 2.2, intensity = 1.6},
}
-- The ground's extent (the scene's object: centre 0,0,1, 6 m square) and how often its texture
-- repeats across it (the model's uv span).
local kGroundMin, kGroundSize, kGroundTiles = {-3, -2}, 6, 3

local function Unlit(r, g, b)
    local material = Engine.Material.New("Unlit/Color")
    material.color = Engine.Color.new(r, g, b, 1)
    return material
end

-- A cube of the arena's mesh: at `position`, scaled by `scale`, drawn with `material`.
local function Cube(name, mesh, material, position, scale, parent)
    local go = Engine.GameObject.Create(name)
    if parent then go.transform:SetParent(parent, false) end
    go.transform.localPosition = position
    go.transform.localScale = scale
    go:AddComponent(Engine.MeshFilter).mesh = mesh
    go:AddComponent(Engine.MeshRenderer).material = material
    return go
end

-- A light pool baked into a small lightmap: full light in the middle of the ground, dimmer
-- towards its edges, with the lamps' glow round their feet (rows from the bottom, as
-- `SetPixels` takes them; x runs along world x, rows along world z).
local function LightPool(size)
    local texture = Engine.Texture2D.New(size, size, false)
    local pixels, c = {}, (size - 1) / 2
    for y = 0, size - 1 do
        for x = 0, size - 1 do
            local d = math.sqrt((x - c) ^ 2 + (y - c) ^ 2) / c
            local l = math.max(0.55, 1 - 0.45 * d * d)
            local r, g, b = l, l, l * 0.92
            local wx = kGroundMin[1] + (x + 0.5) / size * kGroundSize
            local wz = kGroundMin[2] + (y + 0.5) / size * kGroundSize
            for _, lamp in ipairs(kLamps) do
                local dd = ((wx - lamp.at[1]) ^ 2 + (wz - lamp.at[3]) ^ 2) / lamp.range ^ 2
                local glow = 0.6 * math.max(0, 1 - dd * 2.5) ^ 2
                r, g, b = r + glow * lamp.color[1], g + glow * lamp.color[2],
                    b + glow * lamp.color[3]
            end
            pixels[#pixels + 1] = Engine.Color.new(math.min(r, 1), math.min(g, 1),
                math.min(b, 1), 1)
        end
    end
    texture:SetPixels(pixels)
    texture:Apply()
    return texture
end

function Arena.new(seen)
    local self = setmetatable({seen = seen, paths = 0, markers = {}}, Arena)
    local ground = Engine.GameObject.Find("/Ground")
    local crate = Engine.GameObject.Find("/Crate")
    if not ground or not crate then
        seen.nav = "no ground"
        return self
    end
    self.mesh = crate:GetComponent(Engine.MeshFilter).mesh
    self.crateMaterial = crate:GetComponent(Engine.MeshRenderer).material
    self:BuildArea(ground)
    self:BuildLighting(ground)
    self:BuildSector(crate)
    self:BuildSpeaker()
    self:BuildLamps()
    self:BuildPreview()
    self.walker = Character.new({}, nil, {steered = true})
    self.walker.object.transform.position = V3(table.unpack(kFrom))
    self.walker.object.transform.eulerAngles = V3(0, 180, 0)  -- towards the camera
    return self
end

-- The building area owns the ground's navigation: the ground becomes its child (its mesh is the
-- walkable surface) and the first rebuild has no buildings.
function Arena:BuildArea(ground)
    local area = Engine.GameObject.Create("BuildingArea")
    area:SetActive(false)
    ground.transform:SetParent(area.transform, true)
    self.nav = area:AddComponent(Corvane.Render.BuildingNav)
    self.nav.bounds = {center = V3(0, 0, 1), size = V3(6, 2, 6)}
    area:SetActive(true)
    self.nav:UpdateDataAsync(nil)
    self.phase = "ground"
end

-- Baked light for the ground: its renderer reads slot 0 of the lightmap table.
function Arena:BuildLighting(ground)
    local renderer = ground:GetComponent(Engine.MeshRenderer)
    renderer.lightmapIndex = 0
    -- The ground's uvs span its texture's repeats; the lightmap covers the ground once.
    renderer.lightmapScaleOffset = Engine.Vector4.new(1 / kGroundTiles, 1 / kGroundTiles, 0, 0)
    local go = Engine.GameObject.Create("Lighting")
    go:SetActive(false)  -- the lighting is installed when the component is enabled
    local lighting = go:AddComponent(Corvane.Render.Lighting)
    lighting.sceneName = "Arena"
    lighting.oneRenderer = renderer
    lighting.lightmap = true
    lighting.lightmapColor = LightPool(64)
    go:SetActive(true)
    self.seen.light = string.format("%d/%d", lighting:FindIndex(),
        Engine.LightmapSettings.lightmapCount)
end

-- The crate's range: a flat fan just above the ground, opening towards the camera. The fan is
-- built turned by the object's yaw and then drawn turned by it again, so a yaw of 90 degrees
-- opens it backwards.
function Arena:BuildSector(crate)
    local go = Engine.GameObject.Create("Range")
    local at = crate.transform.position
    go.transform.position = V3(at.x, 0.02, at.z)
    go.transform.eulerAngles = V3(0, 90, 0)
    go.transform.localScale = V3(1, 1, 1)
    go:AddComponent(Engine.MeshFilter)
    go:AddComponent(Engine.MeshRenderer).material = Unlit(0.95, 0.75, 0.2)
    local sector = go:AddComponent(Corvane.Render.Sector)
    sector.fov, sector.quality, sector.clipMin, sector.clipMax = 40, 24, 0.45, 1
    sector:Render()
    self.seen.sector = string.format("%d", 2 * sector.quality)
end

-- A speaker at the side of the arena: its dish (and the dish's ghost) swell with the lowest band
-- of the music's spectrum, and the notes around it are pushed outwards.
function Arena:BuildSpeaker()
    local music = Engine.GameObject.Find("/Music")
    local source = music and music:GetComponent(Engine.AudioSource)
    if not source then return end
    local root = Engine.GameObject.Create("Speaker").transform
    root.position = V3(0.75, 0.25, 0.6)
    local dish = Cube("Dish", self.mesh, Unlit(0.2, 0.6, 0.95), V3(0, 0, 0), V3(0.2, 0.2, 0.2),
        root)
    local ghost = Cube("Ghost", self.mesh, Unlit(0.55, 0.8, 1), V3(0, 0, 0.15),
        V3(0.14, 0.14, 0.14), root)
    local food = Engine.GameObject.Create("Notes").transform
    food:SetParent(root, false)
    for i = 0, 3 do
        local a = i * math.pi / 2
        Cube("Note", self.mesh, Unlit(1, 1, 1), V3(0.22 * math.cos(a), 0.22 * math.sin(a), 0),
            V3(0.05, 0.05, 0.05), food)
    end
    local beat = root.gameObject:AddComponent(Corvane.Render.AudioVisualization)
    beat.audioSource, beat.dish, beat.dishCopy, beat.food = source, dish.transform,
        ghost.transform, food
    self.speaker = beat
end

-- The lamps: a point light each, with a small glowing lantern where it hangs.
function Arena:BuildLamps()
    for i, lamp in ipairs(kLamps) do
        local go = Engine.GameObject.Create("Lamp" .. i)
        if lamp.tower then
            go:SetActive(false)
            self.towerLamp = go
        end
        go.transform.position = V3(table.unpack(lamp.at))
        local light = go:AddComponent(Engine.Light)
        light.type = Engine.LightType.Point
        light.color = Engine.Color.new(lamp.color[1], lamp.color[2], lamp.color[3], 1)
        light.range, light.intensity = lamp.range, lamp.intensity
        local c = lamp.color
        Cube("Lantern", self.mesh, Unlit(math.min(1, c[1] + 0.3), math.min(1, c[2] + 0.3),
            math.min(1, c[3] + 0.3)), V3(0, 0, 0), V3(0.07, 0.1, 0.07), go.transform)
    end
end

-- The preview: far from the arena, a camera looks at a stage; the window monitor parks the knight
-- out of sight and moves it onto the stage for each drawing pass. The parking place stays active
-- (well below the stage, where no camera looks), so the knight animates between passes.
function Arena:BuildPreview()
    local rig = Engine.GameObject.Create("PreviewRig")
    rig.transform.position = V3(100, 0, 0)
    local eye = Engine.GameObject.Create("PreviewCamera")
    eye.transform:SetParent(rig.transform, false)
    eye.transform.localPosition = V3(0, 0.5, -2.1)
    eye.transform.localEulerAngles = V3(0, 0, 0)
    local camera = eye:AddComponent(Engine.Camera)
    camera.fieldOfView = 35
    camera.backgroundColor = Engine.Color.new(0.1, 0.1, 0.14, 1)
    camera.enabled = false  -- it draws only for the monitor
    local stage = Engine.GameObject.Create("Stage").transform
    stage:SetParent(rig.transform, false)
    local parking = Engine.GameObject.Create("Parking")
    parking.transform:SetParent(rig.transform, false)
    parking.transform.localPosition = V3(0, -50, 0)
    local window = rig:AddComponent(Corvane.Support.Window)
    window.renderCamera, window.render, window.hidden = camera, stage, parking.transform
    self.character = Character.new(self.seen)
    self.previewTexture = window:Monitoring(self.character.object.transform, 256, 256)
    self.window = window
end

-- Shows the preview in the HUD's panel loader `loader`.
function Arena:ShowPreview(loader)
    if not self.previewTexture or not loader then return end
    loader.texture = self.previewTexture
    self.seen.preview = string.format("%dx%d", self.previewTexture.width,
        self.previewTexture.height)
end

-- Small markers on the corners of the latest path.
function Arena:MarkPath(corners)
    for _, marker in ipairs(self.markers) do Engine.Object.Destroy(marker) end
    self.markers = {}
    local material = Unlit(1, 0.9, 0.3)
    for i, corner in ipairs(corners) do
        self.markers[i] = Cube("Waypoint", self.mesh, material,
            V3(corner.x, corner.y + 0.06, corner.z), V3(0.12, 0.12, 0.12))
    end
end

function Arena:Path()
    local path = Engine.NavMesh.CalculatePath(V3(table.unpack(kFrom)),
        V3(table.unpack(kTo)))
    self.paths = self.paths + 1
    self:MarkPath(path.corners)
    return path
end

-- Places the tower on the lot (a building unit with its box) and rebuilds around its box. The
-- model (Prefabs/Tower.gltf) stands on its foot; its box is the lot the tower takes.
function Arena:PlaceTower()
    local template = Corvane.Loader.LoadAsset(Engine.ObjectTemplate, "Prefabs/Tower.prefab")
    local tower
    if template then
        tower = template:Instantiate()
        tower.transform.position = V3(kTowerAt[1], 0, kTowerAt[3])
    else
        tower = Cube("Tower", self.mesh, self.crateMaterial, V3(table.unpack(kTowerAt)),
            V3(table.unpack(kTowerSize)))
    end
    local box = tower:AddComponent(Engine.BoxCollider)
    if template then
        box.center = V3(0, kTowerAt[2], 0)
        box.size = V3(table.unpack(kTowerSize))
    end
    local unit = tower:AddComponent(Corvane.Render.BuildingUnit)
    unit.isEdit = true  -- the unit keeps its box object (itself) active
    unit.box = box
    self.nav:UpdateDataAsync({box})
    if self.towerLamp then self.towerLamp:SetActive(true) end
end

-- The walking knight: along `self.route` (the corners of the detour) at kWalkSpeed, turned
-- the way it goes; it waves once it arrives.
function Arena:Walk()
    local walker = self.walker
    if not walker or not self.route then return end
    local t = walker.object.transform
    local step = kWalkSpeed * Engine.Time.deltaTime
    while step > 0 and self.leg <= #self.route do
        local to, at = self.route[self.leg], t.position
        local dx, dz = to.x - at.x, to.z - at.z
        local d = math.sqrt(dx * dx + dz * dz)
        if d > 1e-4 then
            -- The model faces -z: turn it by the heading plus half a turn.
            t.eulerAngles = V3(0, math.deg(math.atan(dx, dz)) + 180, 0)
        end
        if d <= step then
            t.position = V3(to.x, at.y, to.z)
            step = step - d
            self.leg = self.leg + 1
        else
            t.position = V3(at.x + dx / d * step, at.y, at.z + dz / d * step)
            step = 0
        end
    end
    if self.leg > #self.route then
        self.route = nil
        t.eulerAngles = V3(0, 180, 0)  -- faces the camera to wave
        walker:Play("wave")
    end
end

-- Sends the walking knight along `path`: from where it stands to the path's next corner (the
-- first corner is the path's start, where it began), and on.
function Arena:Follow(path)
    if not self.walker then return end
    self.route, self.leg = path.corners, 2
    self.walker:Play("walk")
end

function Arena:Update()
    if self.character then self.character:Update() end
    if self.walker then
        self.walker:Update()
        self:Walk()
    end
    if not self.nav or self.nav.rebuildPending then return end
    if self.phase == "ground" then
        local path = self:Path()
        self.before = #path.corners
        self.placeAt = Engine.Time.time + kPlaceSeconds
        self.phase = "placing"
        self:Follow(path)
    elseif self.phase == "placing" and Engine.Time.time >= self.placeAt then
        self:PlaceTower()
        self.phase = "tower"
    elseif self.phase == "tower" then
        local path = self:Path()
        self.seen.nav = string.format("%d>%d", self.before, #path.corners)
        self.phase = "done"
        self:Follow(path)
    end
end

-- How many bands the speaker's analysis of the music holds.
function Arena:Spectrum()
    return self.speaker and #self.speaker:GetSpectrum() or 0
end

return { ["OstelProject.Arena"] = Arena }
