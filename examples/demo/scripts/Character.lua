-- The knight: a character assembled from two glTF parts of Prefabs/ (Knight.gltf, the body with
-- the skeleton and the animations "idle" and "wave"; KnightHat.gltf, a hat on a bone the body
-- lacks) by Corvane.Support.Anims. It idles once assembled and waves from `kWaveSeconds` on.
--
-- `Character.new(seen, parent)` assembles it under `parent` (a transform) and writes
-- "character" ("<parts>/<state>") into `seen`; call `character:Update()` every frame.
local Character = {}
Character.__index = Character

local kWaveSeconds = 1.0  -- game time after assembly

function Character.new(seen, parent)
    local self = setmetatable({seen = seen}, Character)
    local go = Engine.GameObject.Create("Knight")
    if parent then go.transform:SetParent(parent, false) end
    go.transform.localScale = Engine.Vector3.new(0.6, 0.6, 0.6)
    self.object = go
    self.anims = go:AddComponent(Corvane.Support.Anims)
    -- The parts fill the slots of a copy of the body's own controller.
    local context = Corvane.Loader.LoadAssetAsync(Engine.RuntimeAnimatorController,
        "Prefabs/Knight.controller")
    local function Start(c)
        if c.status ~= 1 then seen.character = "no controller" return end
        self.anims.source = Engine.AnimatorOverrideController.New(c.result)
        self.anims.onLoaded = function() self:Assembled() end
        self.anims:LoadAsync("Knight", 0, true)
        self.anims:LoadAsync("KnightHat", 1, true)
    end
    if context.status ~= 0 then Start(context) else context.completed = Start end
    return self
end

function Character:Assembled()
    self.parts = 0
    for i = 0, self.object.transform.childCount - 1 do
        local name = self.object.transform:GetChild(i).name
        if name:find("Mesh$") then self.parts = self.parts + 1 end
    end
    self.anims:Play("idle")
    self.waveAt = Engine.Time.time + kWaveSeconds
end

-- The animator's current state on its first layer.
function Character:State()
    local animator = self.anims.animator
    return animator and animator:GetCurrentStateName(0) or "none"
end

function Character:Update()
    if self.waveAt and Engine.Time.time >= self.waveAt then
        self.waveAt = nil
        self.idled = self:State()
        self.anims:Play("wave")
    end
    -- The animator takes the new state on its next frame.
    if self.idled and not self.seen.character and self:State() ~= self.idled then
        self.seen.character = string.format("%d/%s>%s", self.parts, self.idled, self:State())
    end
end

return { ["OstelProject.Character"] = Character }
