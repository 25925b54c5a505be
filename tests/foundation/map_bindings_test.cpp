/*
 * Drives the script-facing map classes through real Lua and compares what the scripts return, or
 * the errors they raise, with expected text. The fixture gives each test its own domain with the
 * engine, the maps and a small host class bound into it, so maps cross the border both ways:
 * scripts read maps made by the host, and the host describes maps made by scripts. Scripts within
 * one test share that domain's globals, so a map stored in a global by one run can be used by the
 * next. The last test works without Lua and checks keys and the map type directly.
 */
#include "corvane/foundation/map_bindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"

namespace {

using namespace Corvane::Collections;
using Script::Value;

// Host functions that hand maps to scripts and look into maps made by scripts.
struct Host {};

std::string KindName(const ScriptKey& key) {
    switch (key.kind()) {
        case ScriptKey::Kind::Bool:
            return key.AsBool() ? "true" : "false";
        case ScriptKey::Kind::Integer:
            return std::to_string(key.AsInteger());
        case ScriptKey::Kind::Number:
            return "float";
        case ScriptKey::Kind::Text:
            return "'" + key.AsText() + "'";
        case ScriptKey::Kind::Object:
            return "object";
        case ScriptKey::Kind::Ref:
            return "ref";
    }
    return "?";
}

class MapBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script::BindEngine(domain);
        BindMaps(domain);
        Script::Bind<Host>(domain, "Test.Host")
            .Static("Made",
                    [] {
                        // The values cover an array, a table, a nested map and a plain bool, so a
                        // script reading this map meets each of these conversions. The array mixes
                        // an integer, a float and a text.
                        auto inner = std::make_shared<ScriptIngeterMap>("IngeterMap");
                        inner->map.Put(5, Value("five"));
                        auto m = std::make_shared<ScriptStringMap>("StringMap");
                        m->map.Put("array", Value(Value::Array{1, 2.5, "three"}));
                        m->map.Put("table", Value::MakeTable({{"hp", 3}}));
                        m->map.Put("inner", Value(Engine::Ref<ScriptIngeterMap>(inner)));
                        m->map.Put("flag", Value(true));
                        return Engine::Ref<ScriptStringMap>(m);
                    })
            // "key=value kind" for every entry, in order.
            .Static("Describe", [](Engine::Ref<ScriptMap> m) {
                // A Lua table or function that a script put into a map shows here as "ref", since
                // the map holds on to the original, while a nested map shows as "object". "array"
                // and "table" stand for values built on the host side, such as those in Made.
                std::string out;
                for (const auto& [key, value] : m->map) {
                    // Indexed by the numeric value of value.kind(), so the names must stand in the
                    // order of the enumerators; a new kind needs its name at the same position, or
                    // the later ones are reported wrongly.
                    static const char* const kinds[] = {"nil",    "bool",  "integer",
                                                        "number", "text",  "object",
                                                        "array",  "table", "ref"};
                    if (!out.empty()) out += ' ';
                    out += KindName(key) + "=" + kinds[static_cast<int>(value.kind())];
                }
                return out;
            });
    }

    Value Run(const std::string& code) { return domain.Run(code); }
    // Gives the message of the expected script error. When the code runs through, the failure is
    // recorded and an empty string returned, so the caller's loop goes on to its remaining cases.
    std::string RunError(const std::string& code) {
        try {
            domain.Run(code);
        } catch (const Script::ScriptError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error from: " << code;
        return {};
    }

    Script::Domain domain = Script::Domain::Create();
};

// One script runs against the three classes, and " | " separates its steps. The third step shows
// the order rule: after k2 is removed, k4 takes the freed place between k1 and k3, giving "a z c"
// and not "a c z". Insertion order therefore holds only while nothing has been removed.
TEST_F(MapBindingsTest, EveryMapClassHasTheMapVocabulary) {
    struct Case {
        const char* map;
        const char* keys;  // k1, k2, k3 and a key not put at first
        const char* expected;
    };
    // Traced for StringMap: k1 is put as 10 and replaced by 11, so the size is 3; the missed
    // Get(k4) gives nil and adds no entry. ContainsValue(11.0) finds the integer 11. PutAll then
    // overwrites k1, brings k2 back and leaves k4 alone, which makes 4. The copied keys still read
    // a,z,c after Clear.
    for (const Case& c : std::vector<Case>{
             {"StringMap", "'a', 'b', 'c', 'z'",
              "true 0 | 3 11 false nil 3 | true false true true false | a z c | 11 new false | "
              "other 2 new 4 | true 0 a,z,c"},
             {"IngeterMap", "1, 2, 3, 26",
              "true 0 | 3 11 false nil 3 | true false true true false | 1 26 3 | 11 new false | "
              "other 2 new 4 | true 0 1,26,3"},
             {"Map", "1, 'b', true, 2.5",
              "true 0 | 3 11 false nil 3 | true false true true false | 1 2.5 true | "
              "11 new false | other 2 new 4 | true 0 1,2.5,true"},
         }) {
        // The keys are spliced in as source text, so the same code runs with strings, integers or
        // mixed kinds. In the script, add counts its arguments with select("#"), because the nil
        // from the missed Get stands in the middle and ipairs would stop there.
        std::string code = std::string("local k1, k2, k3, k4 = ") + c.keys +
                           " local M = Corvane.Collections." + c.map + R"(
            local out, part = {}, {}
            local function add(...) for i = 1, select("#", ...) do part[#part + 1] = tostring((select(i, ...))) end end
            local function cut() out[#out + 1] = table.concat(part, " ") part = {} end
            local m = M.new()
            add(m:IsEmpty(), m:Size()) cut()
            m:Put(k1, 10) m:Put(k2, "two") m:Put(k3, false)
            m:Put(k1, 11)
            add(m:Size(), m:Get(k1), m:Get(k3), m:Get(k4), m:Size()) cut()
            add(m:ContainsKey(k2), m:ContainsKey(k4), m:ContainsValue("two"), m:ContainsValue(11.0),
                m:ContainsValue(12)) cut()
            m:Remove(k2) m:Remove(k4)
            m:Put(k4, "new")
            local keys = m:CopyKeys()
            for _, k in ipairs(keys) do add(k) end cut()
            for _, v in ipairs(m:CopyValues()) do add(v) end cut()
            local other = M.new() other:Put(k1, "other") other:Put(k2, 2)
            m:PutAll(other)
            add(m:Get(k1), m:Get(k2), m:Get(k4), m:Size()) cut()
            m:Clear()
            local copied = {} for i, k in ipairs(keys) do copied[i] = tostring(k) end
            add(m:IsEmpty(), m:Size(), table.concat(copied, ",")) cut()
            return table.concat(out, " | ")
        )";
        EXPECT_EQ(Run(code).AsText(), c.expected) << c.map;
    }
}

TEST_F(MapBindingsTest, GeneralMapKeysOfEveryKindAndNestedValues) {
    // Twelve puts make eleven entries, because 1 and 1.0 are one key. Map, list and keys are left
    // in globals on purpose: the runs below look them up again and compare identity with these
    // very objects.
    Run(R"(
        local M = Corvane.Collections.Map
        m = M.new()
        list, fn, key, inner = {1, 2, 3}, function() return "called" end, {}, M.new()
        inner:Put("deep", 1)
        m:Put(1, "one")
        m:Put(1.0, "float one")       -- the same key as 1
        m:Put(1 << 40, "long")
        m:Put("1", "text")
        m:Put(true, "yes")
        m:Put(0.5, "half")
        m:Put(key, "table key")
        m:Put(inner, "map key")
        m:Put(M, "class key")
        m:Put("nested", inner)
        m:Put("list", list)
        m:Put("fn", fn)
    )");
    // "float one" stands first: replacing a value keeps the entry's place. The text "1" is a
    // separate entry from the number 1, and the class M, itself a Lua table, works as a key like
    // any other table.
    EXPECT_EQ(Run(R"(
        local seen = {}
        for k, v in pairs(m) do seen[#seen + 1] = type(k) .. ":" .. (type(v) == "string" and v or type(v)) end
        return table.concat(seen, " ")
    )")
                  .AsText(),
              "number:float one number:long string:text boolean:yes number:half table:table key "
              "userdata:map key table:class key string:userdata string:table string:function");
    // Tables are compared by identity, as in Lua: a new {} misses although key is also an empty
    // table, and ContainsValue finds list but not another table with the same contents. rawequal
    // proves that Get returns the original and not a copy.
    EXPECT_TRUE(Run(R"(
        return m:Size() == 11 and m:Get(1 << 40) == "long" and m:Get(key) == "table key" and
            m:Get({}) == nil and m:Get(Corvane.Collections.Map) == "class key" and
            m:Get(inner) == "map key" and m:Get("nested"):Get("deep") == 1 and
            rawequal(m:Get("list"), list) and m:Get("fn")() == "called" and
            m:ContainsValue(inner) and m:ContainsValue(list) and not m:ContainsValue({1, 2, 3}) and
            m:ContainsKey(1.0) and not m:ContainsKey(2)
    )")
                    .AsBool());
    // The very table comes back, so changes made later show through.
    EXPECT_EQ(Run("list[4] = 4 return #m:Get('list')").AsInteger(), 4);
    // The host sees typed keys and values.
    EXPECT_EQ(Run("return Test.Host.Describe(m)").AsText(),
              "1=text 1099511627776=text '1'=text true=text float=text ref=text object=text "
              "ref=text 'nested'=object 'list'=ref 'fn'=ref");
}

// A map without a value type takes mixed values and reads nil on a miss; a typed one reads its
// type's zero, false or empty text. PutAll goes by the same rules: the loose map's 3.0 arrives as
// the integer 3, and once "c" holds a text the whole call fails and the size stays 2.
TEST_F(MapBindingsTest, AMapsValueTypeDecidesWhatAMissReadsAndWhatPutTakes) {
    struct Case {
        const char* map;
        const char* type;  // "" for none
        const char* key;
        const char* expected;  // a miss, its math.type or type, the value type's name
    };
    // The row for 'string' starts with a space because the missed value is an empty text, printed
    // before the first separator.
    for (const Case& c : std::vector<Case>{
             {"StringMap", "", "'a'", "nil nil object"},
             {"StringMap", "'int'", "'a'", "0 integer int"},
             {"IngeterMap", "'long'", "7", "0 integer long"},
             {"Map", "'double'", "{}", "0.0 float double"},
             {"IngeterMap", "'float'", "7", "0.0 float float"},
             {"Map", "'bool'", "true", "false boolean bool"},
             {"StringMap", "'string'", "'a'", " string string"},
         }) {
        // math.type gives nil for anything but a number, so type steps in. The test against nil is
        // explicit because a bool map's miss is false, which a plain truth test would take for no
        // value and report as nil.
        std::string code =
            std::string("local m = Corvane.Collections.") + c.map + ".new(" + c.type +
            ") local v = m:Get(" + c.key +
            ") return tostring(v) .. ' ' .. tostring(math.type(v) or"
            " (v ~= nil and type(v) or nil)) .. ' ' .. m.valueType .. ' ' .. m:Size()";
        // The final 0 is the size after the miss: reading a default must not store it.
        EXPECT_EQ(Run(code).AsText(), std::string(c.expected) + " 0") << c.map << c.type;
    }

    // Put takes values of the type only; an integral float is an integer.
    EXPECT_EQ(Run("local m = Corvane.Collections.StringMap.new('int') m:Put('a', 2.0) "
                  "return math.type(m:Get('a'))")
                  .AsText(),
              "integer");
    // Each value fails for its own reason: a text, a number with a fraction, an integer too large
    // for 32 bits, and nil. The 2.0 accepted above shows that the value decides, not Lua's float
    // subtype.
    for (const char* put :
         {"m:Put('a', 'text')", "m:Put('a', 2.5)", "m:Put('a', 1 << 40)", "m:Put('a', nil)"}) {
        EXPECT_NE(RunError(std::string("local m = Corvane.Collections.StringMap.new('int') ") + put)
                      .find("a map of int values cannot hold"),
                  std::string::npos)
            << put;
    }
    // Type names form a fixed set, and Lua's own "number" is not in it, so the constructor fails
    // before there is a map.
    EXPECT_NE(RunError("Corvane.Collections.Map.new('number')").find("unknown map value type"),
              std::string::npos);

    // PutAll from a map of another kind checks every value before it puts any.
    EXPECT_EQ(Run(R"(
        local M = Corvane.Collections.StringMap
        local target, loose = M.new("int"), M.new()
        loose:Put("a", 3.0) loose:Put("b", 4)
        target:PutAll(loose)
        local out = math.type(target:Get("a")) .. " " .. target:Size()
        loose:Put("c", "text")
        out = out .. " " .. tostring(pcall(target.PutAll, target, loose)) .. " " .. target:Size()
        return out
    )")
                  .AsText(),
              "integer 2 false 2");
}

TEST_F(MapBindingsTest, ViewsEnumeratorAndDictionaryFollowTheMapLive) {
    // keys and values are taken before "c" is put and still report three entries, so they are
    // views and not copies. The dictionary from Data works on the same storage: Set("x") is seen
    // by m:Get, and its Remove answers true once and then false. A missed TryGetValue gives nil,
    // and after Clear all three counts are 0.
    EXPECT_EQ(Run(R"(
        local out = {}
        local function add(x) out[#out + 1] = tostring(x) end
        local m = Corvane.Collections.StringMap.new()
        m:Put("a", 1) m:Put("b", 2)
        local keys, values = m:KeySet(), m:Values()
        m:Put("c", 3)
        add(keys.Count) add(table.concat(keys:ToArray())) add(table.concat(values:ToArray()))
        add(keys:Contains("c")) add(keys:Contains("z")) add(values:Contains(2.0))
        local walked = {}
        for i, k in pairs(keys) do walked[#walked + 1] = i .. k end
        add(table.concat(walked))
        add(tostring(keys):match("^[%w.]+"))

        local e = m:GetEnumerator()
        local pairsSeen = {}
        while e:MoveNext() do pairsSeen[#pairsSeen + 1] = e.Current.Key .. "=" .. e.Current.Value end
        add(table.concat(pairsSeen, ","))

        local d = m:Data()
        d:Set("x", "nine")
        add(m:Get("x")) add(d.Count) add(d:Remove("x")) add(d:Remove("x")) add(m:ContainsKey("x"))
        add(d:TryGetValue("missing")) add(d.Keys.Count)
        local inDict = {}
        for k, v in pairs(d) do inDict[#inDict + 1] = k .. v end
        add(table.concat(inDict))

        m:Clear()
        add(keys.Count) add(values.Count) add(d.Count)
        return table.concat(out, " ")
    )")
                  .AsText(),
              "3 abc 123 true false true 1a2b3c Corvane.Collections.KeyCollection a=1,b=2,c=3 "
              "nine 4 true false false nil 3 a1b2c3 0 0 0");

    // Table keys come back as the very tables.
    EXPECT_TRUE(Run("local t = {} local m = Corvane.Collections.Map.new() m:Put(t, 1) "
                    "return rawequal(m:KeySet():ToArray()[1], t) and m:Data():Get(t) == 1")
                    .AsBool());

    // Errors: a change during a walk, the dictionary's own rules, a destroyed map.
    const std::string fill = "m = Corvane.Collections.StringMap.new() m:Put('a', 1) m:Put('b', 2) ";
    // The walks fail on the step after the change, not at the change itself: in the enumerator
    // case the first MoveNext and the Put succeed, and the second MoveNext raises the error.
    // Current needs a MoveNext before it can be read. A view keeps depending on its map, so Count
    // fails once the map is destroyed.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"for _, k in pairs(m:KeySet()) do m:Remove(k) end", "Collection was modified"},
             {"for _, v in pairs(m:Values()) do m:Put('z', v) end", "Collection was modified"},
             {"local e = m:GetEnumerator() e:MoveNext() m:Put('z', 0) e:MoveNext()",
              "Collection was modified"},
             {"m:Data():Add('a', 5)", "key"},
             {"m:Data():Get('zz')", "The given key ''zz'' was not present in the dictionary."},
             {"local e = m:GetEnumerator() local c = e.Current", "Enumeration"},
             {"local k = m:KeySet() Engine.Object.DestroyImmediate(m) local n = k.Count",
              "the map was destroyed"},
             {"m:Data():Set(nil, 1)", "Value cannot be null"},
         }) {
        // fill makes a new two-entry map in the global m for each case, so a map changed or
        // destroyed by one case can't affect the next.
        std::string error = RunError(fill + code);
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
    }
}

TEST_F(MapBindingsTest, HostMadeMapsReachScripts) {
    // Host arrays become Lua tables counted from 1, so [3] is "three", and the host table's field
    // is read as .hp. The nested map arrives as a working map whose methods can be called.
    // tostring puts the class before the name, while ToString gives the name and the number of
    // entries.
    EXPECT_EQ(Run(R"(
        local m = Test.Host.Made()
        local inner = m:Get("inner")
        return m:Get("array")[3] .. " " .. m:Get("table").hp .. " " .. inner:Get(5) .. " " ..
            tostring(m:Get("flag")) .. " " .. tostring(m) .. " " .. inner:ToString()
    )")
                  .AsText(),
              "three 3 five true Corvane.Collections.StringMap: StringMap IngeterMap (1 entry)");
}

TEST_F(MapBindingsTest, ChangingAMapWhileWalkingItFails) {
    const std::string fill =
        "m = Corvane.Collections.StringMap.new() "
        "m:Put('a', 1) m:Put('b', 2) m:Put('c', 3) ";
    // Clear leaves nothing to walk, yet the next step must raise the error instead of ending the
    // loop quietly. m:PutAll(m) has no loop in the script; it walks the very map it is putting
    // into, so its own first put breaks the walk.
    for (const char* walk : {
             "for k in pairs(m) do m:Put('x', 1) end",
             "for k in m:Pairs() do m:Remove(k) end",
             "for k, v in pairs(m) do m:Put(k, v) end",  // replacing a value is a change too
             "for k in pairs(m) do m:Clear() end",
             "local o = Corvane.Collections.StringMap.new() o:Put('z', 0) "
             "for k in pairs(m) do m:PutAll(o) end",
             "m:PutAll(m)",
         }) {
        std::string message = RunError(fill + walk);
        EXPECT_NE(message.find("Collection was modified; enumeration operation may not execute."),
                  std::string::npos)
            << walk << " -> " << message;
    }
    // Reading while walking is fine, in insertion order, nested loops included; walking a copy
    // of the keys allows changes.
    EXPECT_EQ(Run(fill + R"(
        local out = {}
        for k, v in pairs(m) do
            for k2 in pairs(m) do out[#out + 1] = k .. k2 end
        end
        for _, k in ipairs(m:CopyKeys()) do m:Remove(k) end
        return table.concat(out, ",") .. " " .. m:Size()
    )")
                  .AsText(),
              "aa,ab,ac,ba,bb,bc,ca,cb,cc 0");
}

TEST_F(MapBindingsTest, BadKeysAndArgumentsAreLuaErrors) {
    struct Case {
        const char* code;
        const char* message;
    };
    // Get checks its key as strictly as Put does. NaN is refused because it equals nothing, itself
    // included, so its entry could never be found again. StringMap doesn't turn the number 1 into
    // text, though Lua often would, and PutAll refuses a map of another class even when that map
    // is empty.
    for (const Case& c : std::vector<Case>{
             {"Corvane.Collections.Map.new():Put(nil, 1)",
              "Value cannot be null. (Parameter 'key')"},
             {"Corvane.Collections.Map.new():Get(0/0)", "a map key cannot be NaN"},
             {"Corvane.Collections.IngeterMap.new():Put(1 << 40, 1)",
              "bad argument #1 to 'Corvane.Collections.IngeterMap.Put' (integer out of range for "
              "int)"},
             {"Corvane.Collections.IngeterMap.new():Get(1.5)",
              "number has no integer representation"},
             {"Corvane.Collections.StringMap.new():Put(1, 1)", "(string expected, got number)"},
             {"Corvane.Collections.StringMap.new():PutAll(nil)",
              "Object reference not set to an instance of an object."},
             {"Corvane.Collections.StringMap.new():PutAll(Corvane.Collections.Map.new())",
              "(Corvane.Collections.StringMap expected, got Corvane.Collections.Map)"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
    }
}

TEST_F(MapBindingsTest, DestroyedObjectKeysAreSkippedByTheWalk) {
    // Destroying an object that serves as a key doesn't remove its entry. The walk passes over it,
    // but Size still counts 3 and Get still answers 2, so a count taken by walking can be lower
    // than Size. The destroyed key keeps its identity and hash, which is why Remove can still find
    // the entry and bring the size to 2.
    EXPECT_EQ(Run(R"(
        local M = Corvane.Collections.Map
        local m, gone = M.new(), M.new()
        m:Put("a", 1) m:Put(gone, 2) m:Put("b", 3)
        Engine.Object.DestroyImmediate(gone)
        local seen = {}
        for k, v in pairs(m) do seen[#seen + 1] = k .. "=" .. v end
        local before = m:Size() .. " " .. m:Get(gone)
        m:Remove(gone)
        return table.concat(seen, " ") .. " | " .. before .. " | " .. m:Size()
    )")
                  .AsText(),
              "a=1 b=3 | 3 2 | 2");
}

TEST(ScriptKeys, EqualityAndHashFollowLuaKeys) {
    auto object = std::make_shared<ScriptMap>("m");
    struct Case {
        ScriptKey a;
        ScriptKey b;
        bool same;
    };
    // Numbers are equal by value, whatever C++ type they came from: 1 matches 1.0, and 1 << 40
    // matches 1099511627776.0. Bool, number and text never match each other, even for true, 1 and
    // "1".
    for (const Case& c : std::vector<Case>{
             {ScriptKey(1), ScriptKey(1.0), true},
             {ScriptKey(std::int64_t{1} << 40), ScriptKey(1099511627776.0), true},
             {ScriptKey(1), ScriptKey(true), false},
             {ScriptKey(1), ScriptKey("1"), false},
             {ScriptKey(0.5), ScriptKey(0.5), true},
             {ScriptKey("a"), ScriptKey(std::string("a")), true},
             {ScriptKey(Engine::Ref<ScriptMap>(object)), ScriptKey(Engine::Ref<ScriptMap>(object)),
              true},
         }) {
        EXPECT_EQ(c.a == c.b, c.same) << KindName(c.a) << " vs " << KindName(c.b);
        // Equal keys must share a hash, or a lookup would miss the entry. Unequal keys may
        // collide, so their hashes are not compared.
        if (c.same) {
            EXPECT_EQ(std::hash<ScriptKey>{}(c.a), std::hash<ScriptKey>{}(c.b));
        }
    }
    // A null key is refused when it is built, before any map sees it. The cast picks the
    // constructor for text, since a bare nullptr doesn't name one.
    EXPECT_THROW(ScriptKey(static_cast<const char*>(nullptr)), Engine::ArgumentNullError);
    EXPECT_THROW(ScriptKey(Engine::Ref<ScriptMap>()), Engine::ArgumentNullError);

    // Host code uses the same map type.
    Map<ScriptKey, ScriptValue> m;
    // The plain literals convert to ScriptKey implicitly. The second put finds the entry of the
    // first, so three puts leave two entries and Get(1) gives the later text.
    m.Put(1, Value("one"));
    m.Put(1.0, Value("float one"));
    m.Put("x", Value(2));
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(m.Get(1).AsText(), "float one");
    EXPECT_TRUE(m.ContainsValue(ScriptValue(2.0)));  // 2 == 2.0
    // A miss gives a nil value and doesn't throw, which matches what scripts read from a map
    // without a value type.
    EXPECT_TRUE(m.Get("missing").IsNil());
}

}  // namespace
