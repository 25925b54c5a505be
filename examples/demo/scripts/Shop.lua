-- The shop: its goods come from the data table Configs/items.bytes (written in the project as
-- Configs/items.table.csv), and a behaviour tree on the scene object "Shopkeeper" sells them one
-- by one.
--
-- items.bytes columns: id (32-bit integer), name (text, also the key "item/<name>" of the language
-- files), price (16-bit integer), tags (array of 32-bit integers).
local Shop = {}
Shop.__index = Shop

-- Every order waits on the blackboard as "ordered"; the tree takes one, asks the scripts to
-- fetch it and to hand it over (the two action leaves), and marks it "sold".
local kTree = [[
<BehaviourTree>
  <Repeater>
    <Sequences>
      <Pull id="ordered"/>
      <Action id="fetch" value="shelf"/>
      <Action id="sell"/>
      <Push id="sold"/>
    </Sequences>
  </Repeater>
</BehaviourTree>
]]

function Shop.new()
    local self = setmetatable({goods = {}, sold = {}, gold = 0}, Shop)
    local bytes = Corvane.Loader.LoadBinary("items", ".bytes")
    local table = Corvane.External.DatabaseTable.New():FromBinary(bytes)
    for _, row in ipairs(table.values or {}) do
        self.goods[row[2]] = {id = row[1], name = row[2], price = row[3], tags = row[4]}
        self.goods[#self.goods + 1] = self.goods[row[2]]
    end

    local keeper = Engine.GameObject.Create("Shopkeeper")
    self.tree = keeper:AddComponent(Corvane.Support.BehaviorTree)
    self.tree.interval = 0.25  -- ticks four times a second, once it has started
    self.tree:Init(kTree)
    -- Action events come to Game.OnEvent with this event type.
    self.eventType = tostring(keeper:GetInstanceID())
    return self
end

-- Puts an order for the good `name` on the blackboard.
function Shop:Order(name)
    self.tree:GetSharedContext():Push(name, "ordered")
end

-- Answers one action of the tree: [sender, action id, action value].
function Shop:OnAction(data)
    local action = data[2]
    local good = self.goods[self.tree:GetData()]
    if action == "fetch" then
        self.tree:Callback(good ~= nil)  -- an unknown good fails the sequence
    elseif action == "sell" then
        self.gold = self.gold + good.price
        self.sold[#self.sold + 1] = good.name
        self.tree:Callback(true)
    end
end

return { ["OstelProject.Shop"] = Shop }
