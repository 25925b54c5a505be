-- Events of the scene and of the HUD, relayed to the entry type's OnEvent:
--
-- * the Space key (an InputTrigger) lets a parcel drop: it falls through a gate (a trigger box)
--   onto the ground, and its CollisionReceiver relays entering and leaving the gate and landing;
-- * a tap on the crate (a Trigger on its box) is a pointer event;
-- * clicks on the HUD's volume stepper reach an EventListener.
--
-- The scene relays send through one view, made from the template Prefabs/Relays.prefab; the
-- view's events arrive with its object's instance id as the event type.
local Relays = {}
Relays.__index = Relays

local kListenerId = "hud"  -- the event type of the HUD listener's events

local function V3(x, y, z) return Engine.Vector3.new(x, y, z) end

function Relays.new(seen)
    local self = setmetatable({seen = seen, counts = {ui = 0, pointer = 0, keys = 0, contacts = 0}},
        Relays)
    local context = Corvane.Loader.LoadAssetAsync(Engine.ObjectTemplate, "Prefabs/Relays.prefab")
    local function Built(c)
        if c.status ~= 1 then seen.relays = "no view" return end
        local object = c.result:Instantiate()
        self.view = object:GetComponent(Corvane.View)
        self.viewId = tostring(object:GetInstanceID())
        self:BuildScene()
    end
    if context.status ~= 0 then Built(context) else context.completed = Built end
    return self
end

-- Builds the scene's relays once both the view and the arena are there (call it when the arena
-- has loaded).
function Relays:SceneReady()
    self.sceneReady = true
    self:BuildScene()
end

-- The parcel above the crate's right, held still until the key; the gate halfway down; solid
-- ground below; the crate's box for taps; the key.
function Relays:BuildScene()
    if not self.view or not self.sceneReady or self.built then return end
    self.built = true
    local ground = Engine.GameObject.Find("Ground")
    local crate = Engine.GameObject.Find("/Crate")
    if not ground or not crate then self.seen.relays = "no ground" return end
    ground:AddComponent(Engine.BoxCollider)  -- the cube's own size, scaled with the ground

    -- The parcel is a cardboard box (Models/parcel.gltf, a unit cube like the crate's mesh).
    local mesh = Corvane.Loader.LoadAsset(Engine.Mesh, "Models/parcel.gltf") or
        crate:GetComponent(Engine.MeshFilter).mesh
    local material = Corvane.Loader.LoadAsset(Engine.Material, "Models/parcel_cardboard.mat")
    if not material then
        material = Engine.Material.New("Unlit/Color")
        material.color = Engine.Color.new(0.85, 0.3, 0.35, 1)
    end
    local parcel = Engine.GameObject.Create("Parcel")
    parcel.transform.position = V3(0.2, 1.7, 1.6)
    parcel.transform.eulerAngles = V3(0, 25, 0)
    parcel.transform.localScale = V3(0.22, 0.22, 0.22)
    parcel:AddComponent(Engine.MeshFilter).mesh = mesh
    parcel:AddComponent(Engine.MeshRenderer).material = material
    parcel:AddComponent(Engine.BoxCollider)
    self.body = parcel:AddComponent(Engine.Rigidbody)
    self.body.useGravity = false
    self.body.isKinematic = true
    local receiver = parcel:AddComponent(Corvane.Support.CollisionReceiver)
    receiver.view, receiver.data = self.view, "parcel"
    receiver.collisionEnter = true  -- the landing too, besides the gate's enter and exit

    local gate = Engine.GameObject.Create("Gate")
    gate.transform.position = V3(0.2, 0.9, 1.6)
    local box = gate:AddComponent(Engine.BoxCollider)
    box.size, box.isTrigger = V3(0.6, 0.1, 0.6), true

    crate:AddComponent(Engine.BoxCollider)
    local tap = crate:AddComponent(Corvane.Support.Trigger)
    tap.view, tap.data = self.view, "crate"
    tap:Add(Engine.EventTriggerType.PointerDown, "PointerDown")

    local keys = Engine.GameObject.Create("Keys"):AddComponent(Corvane.Support.InputTrigger)
    keys.view, keys.keyCode, keys.isDown, keys.isUp = self.view, Engine.KeyCode.Space, true, true
end

-- Listens to clicks on the HUD object `target` (and its children).
function Relays:Listen(target)
    Corvane.Support.EventListener.Listen(target, kListenerId, {"click"})
end

-- Takes an OnEvent call that belongs to the relays; false for any other.
function Relays:OnEvent(eventType, data)
    local kind = data[2]
    if eventType == kListenerId then
        self.counts.ui = self.counts.ui + 1
    elseif eventType == self.viewId then
        if kind == "KeyDown" then
            self.counts.keys = self.counts.keys + 1
            self.body.isKinematic, self.body.useGravity = false, true  -- drop the parcel
            self.dropped = true
        elseif kind == "KeyUp" then
            self.counts.keys = self.counts.keys + 1
        elseif kind == "PointerDown" then
            self.counts.pointer = self.counts.pointer + 1
        else
            self.counts.contacts = self.counts.contacts + 1  -- OnTrigger…, OnCollision…
        end
    else
        return false
    end
    return true
end

-- Whether nothing is under way: the parcel waits for the key or has landed.
function Relays:Settled()
    return not self.dropped or self.counts.contacts >= 3
end

-- How many contacts the parcel's receiver relayed.
function Relays:Contacts()
    return self.counts.contacts
end

-- "ui:2,pointer:1,keys:2,contacts:3"
function Relays:Counts()
    local c = self.counts
    return string.format("ui:%d,pointer:%d,keys:%d,contacts:%d", c.ui, c.pointer, c.keys,
        c.contacts)
end

return { ["OstelProject.Relays"] = Relays }
