// The scripts' JSON mapper through real Lua: text to tables and back, typed objects, the engine's
// value types as members, and errors that say where.

#include "app/json_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"

namespace {

// Each test runs Lua snippets in a domain of its own and compares the text they return with what
// the JSON mapper should produce. SetUp binds the engine's types next to the mapper, because the
// snippets decode into and encode from vectors and colours. Globals set by one snippet stay in the
// domain, so later ones in the same test can read them.
class JsonBindingsTest : public ::testing::Test {
protected:
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        Script::BindEngine(domain);
        App::BindJson(domain);
    }

    std::string Eval(const std::string& code) {
        Script::Value v = domain.Run(code);
        return v.IsNil() ? "nil" : v.AsText();
    }
};

TEST_F(JsonBindingsTest, TextBecomesTablesAndTablesBecomeText) {
    domain.Run(R"(
        J = Corvane.Json
        d = J.Decode('{"name": "Ada", "level": 3, "ratio": 0.5, "big": 18446744073709551615,'
            .. ' "tags": ["a", null, "c"], "deep": {"ok": true}, "none": null, "text": "\\u00e9"}')
    )");
    // 18446744073709551615 is 2^64-1, too large for Lua's signed 64-bit integer, so it arrives as
    // a float while 3 stays an integer. The null inside the array leaves a hole: "c" keeps index 3
    // instead of moving down to 2.
    EXPECT_EQ(Eval("return string.format('%s %s %s %s %s %s %s %s %s %s', d.name,"
                   " math.type(d.level), math.type(d.ratio), math.type(d.big), d.tags[1],"
                   " tostring(d.tags[2]), d.tags[3], tostring(d.deep.ok), tostring(d.none),"
                   " d.text)"),
              "Ada integer float float a nil c true nil \xC3\xA9");

    // Arrays are the tables with keys 1..n; object keys come out sorted, numbers as text.
    EXPECT_EQ(
        Eval("return J.Encode({b = 1, a = {1, 2.5, 'x'}, [3] = false, e = {}, n = {[2] = 'two'}})"),
        R"({"3":false,"a":[1,2.5,"x"],"b":1,"e":{},"n":{"2":"two"}})");
    // The engine's value types are objects with their fields in order.
    EXPECT_EQ(Eval("return J.Encode({p = Engine.Vector3.new(1, 2.5, 3), c = Engine.Color.red})"),
              R"({"c":{"r":1,"g":0,"b":0,"a":1},"p":{"x":1,"y":2.5,"z":3}})");
    // The second argument turns on indented output, two spaces a level. The round trip also shows
    // that a decoded array is written as an array again.
    EXPECT_EQ(Eval("return J.Encode(J.Decode('[1,{\"k\":\"v\"}]'), true)"),
              "[\n  1,\n  {\n    \"k\": \"v\"\n  }\n]");
    EXPECT_EQ(Eval("return J.Encode('plain') .. J.Encode(nil) .. J.Encode(7)"), R"("plain"null7)");
}

TEST_F(JsonBindingsTest, ATypeGivesTheDecodedObjectItsClass) {
    // Hero is a plain table that becomes the metatable, so Title is found through __index. For
    // engine types getmetatable gives the type's name, not a table. Colour alpha may be left out
    // and reads 1.0, whereas a vector needs all its fields.
    EXPECT_EQ(Eval(R"lua(
        local Hero = {}
        Hero.__index = Hero
        function Hero:Title() return self.name .. " (" .. self.level .. ")" end
        local hero = Corvane.Json.Decode('{"name": "Ada", "level": 3}', Hero)
        local p = Corvane.Json.Decode('{"x": 3, "y": 4, "z": 0}', Engine.Vector3)
        local c = Corvane.Json.Decode('{"r": 1, "g": 0.5, "b": 0}', Engine.Color)
        return hero:Title() .. " " .. p.magnitude .. " " .. getmetatable(p) .. " " .. c.a ..
            " " .. getmetatable(c)
    )lua"),
              "Ada (3) 5.0 Engine.Vector3 1.0 Engine.Color");
}

TEST_F(JsonBindingsTest, ErrorsSayWhatAndWhere) {
    // Parse positions are counted from 1 and point just past the text when it ends early: '{"a": '
    // has six characters, hence column 7. Encoding errors give the path to the value, such as
    // 'a.f' or 'list[2]', with Lua's 1-based index.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"Corvane.Json.Decode('{\"a\": ')", "invalid JSON: parse error at line 1, column 7"},
             {"Corvane.Json.Decode('[1,\\n2')", "invalid JSON: parse error at line 2, column 2"},
             {"Corvane.Json.Decode(string.rep('[', 300) .. string.rep(']', 300))",
              "nested deeper than 200 levels"},
             {"Corvane.Json.Decode('[1]', {})", "must hold an object"},
             {"Corvane.Json.Decode('{\"x\": 1}', Engine.Vector3)", "field 'y' is nil"},
             {"Corvane.Json.Encode({a = {f = print}})",
              "cannot encode 'a.f' as JSON: it is a function"},
             {"local t = {} t.self = t Corvane.Json.Encode(t)", "the table contains itself"},
             {"Corvane.Json.Encode({list = {1, 0/0}})", "cannot encode 'list[2]' as JSON: it is"},
             {"Corvane.Json.Encode({[{}] = 1})", "a key is a table"},
             {"Corvane.Json.Encode({'\\xff'})", "cannot encode the value as JSON: invalid UTF-8"},
             {"Corvane.Json.Encode({co = coroutine.create(print)})",
              "'co' as JSON: it is a thread"},
         }) {
        // pcall returns false and then the error, so select(2, ...) keeps the error alone. A
        // snippet that succeeds leaves nothing there, which is reported as "(no error)" and fails
        // the search below.
        Script::Value v = domain.Run("return select(2, pcall(function() " + code + " end))");
        std::string error = v.IsNil() ? "(no error)" : v.ToString();
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
    }
}

}  // namespace
