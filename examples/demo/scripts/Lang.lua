-- Localised texts. A language file is the text asset Configs/<name>.json:
--   { "~": { "hello": "Welcome, {0}!" }, "item": { "sword": "Sword" } }
-- A key "section/entry" names an entry of a section; a key without "/" one of the section "~".
-- A missing text reads as its key. The host's localisation classes do the work when the host
-- binds them; otherwise the few lines below read the same files (plain texts only, no escapes).
local Lang = {}
Lang.__index = Lang

-- Reads flat sections of texts out of the file's JSON.
local function Parse(text)
    local sections = {}
    for section, body in text:gmatch('"([^"]+)"%s*:%s*(%b{})') do
        local entries = {}
        for key, value in body:gmatch('"([^"]+)"%s*:%s*"([^"]*)"') do entries[key] = value end
        sections[section] = entries
    end
    return sections
end

-- Replaces "{0}", "{1}", ... by the arguments.
local function Format(text, args)
    return (text:gsub("{(%d+)}", function(i) return tostring(args[tonumber(i) + 1]) end))
end

-- Opens the language file `name` ("lang_en").
function Lang.new(name)
    local self = setmetatable({name = name}, Lang)
    local I18N = Corvane.External.I18N  -- host classes are bound once the modules have loaded
    if I18N then
        self.loader = I18N.LoadFile(name, false)  -- arrives asynchronously
    else
        self.sections = Parse(Corvane.Loader.LoadText(name, ".json") or "{}")
    end
    return self
end

-- Whether the file has arrived.
function Lang:ready()
    if self.loader then return self.loader.loaded end
    return next(self.sections) ~= nil
end

-- The text of `key`, with `args` (an array of texts) in its placeholders.
function Lang:Get(key, args)
    if self.loader then return self.loader:Load(key, args) end
    local section, entry = key:match("^([^/]+)/(.+)$")
    if not section then section, entry = "~", key end
    local text = (self.sections[section] or {})[entry]
    if not text then return key end
    return args and Format(text, args) or text
end

-- The language file for a system language name ("English", "ChineseSimplified", ...).
function Lang.FileFor(systemLanguage)
    if systemLanguage == "ChineseSimplified" or systemLanguage == "Chinese" then
        return "lang_zh"
    end
    return "lang_en"
end

return { ["OstelProject.Lang"] = Lang }
