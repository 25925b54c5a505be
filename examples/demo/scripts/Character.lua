-- The knight: a character assembled from two glTF parts of Prefabs/ (Knight.gltf, the body with
-- the skeleton and the animations "idle", "wave" and "walk"; KnightHat.gltf, a helmet on a bone
-- the body lacks) by Corvane.Support.Anims. It idles once assembled and waves from
-- `kWaveSeconds` on, unless made with `{steered = true}`: then its owner plays its states.
--
-- `Character.new(seen, parent [, options])` assembles it under `parent` (a transform) and writes
-- "character" ("<parts>/<state>") into `seen`; call `character:Update()` every frame.
local Character = {}
Character.__index = Character

local kWaveSeconds = 1.0  -- game time after assembly

function Character.new(seen, parent, options)
    local self = setmetatable({seen = seen, steered = options and options.steered}, Character)
    local go = Engine.GameObject.Create("Knight")
    if parent then go.transform:SetParent(parent, false) end
    go.transform.localScale = Engine.Vector3.new(0.5, 0.5, 0.5)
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
    self.assembled = true
    self.anims:Play(self.wanted or "idle")
    if not self.steered then self.waveAt = Engine.Time.time + kWaveSeconds end
end

-- Plays the state `name` (once assembled, or as soon as it is).
function Character:Play(name)
    self.wanted = name
    if self.assembled then self.anims:Play(name) end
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
