// The generated scripting reference: the copy in docs/scripting.md is current, the host API holds
// what the boot binds, and the language-server annotations are valid Lua with the right types.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <fstream>
#include <iterator>

#include "app/api_reference.h"
#include "platform/engine/errors.h"

namespace {

using Script::ApiClass;
using Script::ApiMember;
using Script::ApiSignature;

// Tests compare generated reference output with three things: the committed document, a few known
// host bindings and small hand-made inputs. App::HostApi supplies the real description, which goes
// to App::ApiMarkdown for the document or to App::ApiLuaAnnotations for one Lua file per
// namespace. ReadFile loads the committed copy, and App::ApiSection cuts out the part between the
// markers for comparison. The annotation tests check exact declaration text and also pass the
// result to the Lua parser, since text can match piecewise and still not parse.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ApiReference, TheCommittedReferenceIsCurrent) {
    const std::string doc = ReadFile(CORVANE_SOURCE_DIR "/docs/scripting.md");
    // ReadFile returns an empty string when the file cannot be opened, so stop here before
    // ApiSection looks for markers in nothing.
    ASSERT_FALSE(doc.empty());
    const std::string generated = App::ApiMarkdown(App::HostApi());
    // Not EXPECT_EQ: the whole reference in a failure message would hide the instruction.
    if (App::ApiSection(doc) != generated) {
        ADD_FAILURE() << "docs/scripting.md holds a stale API reference; regenerate it with\n"
                         "  build/release/tools/corvane api --write docs/scripting.md";
    }
}

TEST(ApiReference, TheHostApiIsWhatTheBootBinds) {
    const auto api = App::HostApi();
    // Looks a member up by its full class name and returns a pointer into api, which must
    // therefore outlive the result. A missing class or member gives null, so a plain EXPECT_TRUE
    // is enough to test for presence.
    auto find = [&](const std::string& cls, const std::string& member) -> const ApiMember* {
        for (const ApiClass& c : api.classes)
            if (c.name == cls)
                for (const ApiMember& m : c.members)
                    if (m.name == member) return &m;
        return nullptr;
    };
    // One member from each stage of the boot's registrations: mapper, engine, host bindings.
    const ApiMember* find1 = find("Engine.GameObject", "Find");
    // This has to be an ASSERT, because the next lines dereference the pointer.
    ASSERT_TRUE(find1);
    EXPECT_EQ(find1->overloads[0].parameters, std::vector<std::string>{"string"});
    EXPECT_EQ(find1->overloads[0].result, "Engine.GameObject");
    EXPECT_TRUE(find("Corvane.Json", "Decode"));
    EXPECT_TRUE(find("Corvane.Loader", "LoadText"));
    EXPECT_TRUE(find("Corvane.Game", "interval") && find("Corvane.Game", "interval")->writable);
    // No binding name leaks a C++ spelling.
    const std::string text = App::ApiMarkdown(api);
    EXPECT_EQ(text.find("::"), std::string::npos);
    // The streamed substr is evaluated when the check fails, and then find has a real position. On
    // success it is skipped, so npos never reaches substr.
    EXPECT_EQ(text.find("std."), std::string::npos) << text.substr(text.find("std."), 80);
}

TEST(ApiReference, SectionIsReplacedBetweenTheMarkers) {
    const std::string doc = std::string("before\n") + App::kApiBeginMarker + "\nold\n" +
                            App::kApiEndMarker + "\nafter\n";
    // The replacement text carries its own newlines: everything between the two markers goes,
    // including the line breaks around "old", while the markers and the text outside them stay.
    const std::string updated = App::ReplaceApiSection(doc, "\nnew\n");
    EXPECT_EQ(updated, std::string("before\n") + App::kApiBeginMarker + "\nnew\n" +
                           App::kApiEndMarker + "\nafter\n");
    // The section comes back byte for byte with its surrounding newlines, which is what lets the
    // first test compare it directly with freshly generated text.
    EXPECT_EQ(App::ApiSection(updated), "\nnew\n");
    EXPECT_THROW(App::ReplaceApiSection("no markers", "x"), Engine::ArgumentError);
    // Both markers are present here but in the wrong order, which must be refused like a document
    // without markers.
    EXPECT_THROW(App::ApiSection(std::string(App::kApiEndMarker) + App::kApiBeginMarker),
                 Engine::ArgumentError);
}

// Every generated annotation file goes through the real Lua parser.
TEST(ApiLuaAnnotations, EveryFileIsValidLua) {
    const auto files = App::ApiLuaAnnotations(App::HostApi());
    ASSERT_TRUE(files.count("Engine.lua"));
    ASSERT_TRUE(files.count("Corvane.lua"));
    lua_State* L = luaL_newstate();
    for (const auto& [name, text] : files) {
        // Loading compiles the chunk without running it, so the annotated tables and functions
        // need not exist in this state. It pushes either the compiled chunk or an error message.
        const int status = luaL_loadbuffer(L, text.data(), text.size(), name.c_str());
        EXPECT_EQ(status, LUA_OK) << name << ": " << lua_tostring(L, -1);
        // Drops the chunk or the message, whichever was pushed, so the stack does not grow from
        // file to file.
        lua_settop(L, 0);
    }
    lua_close(L);
    const std::string& engine = files.at("Engine.lua");
    EXPECT_NE(engine.find("---@class Engine.GameObject : Engine.Object\n"), std::string::npos);
    // The binding supplies no parameter name here, so the generator is expected to make up arg1
    // and use it both in the annotation and in the function's parameter list.
    EXPECT_NE(engine.find("---@param arg1 string\n---@return Engine.GameObject\nfunction "
                          "Engine.GameObject.Find(arg1) end"),
              std::string::npos);
    EXPECT_NE(engine.find("---@field x number\n"), std::string::npos);
}

// Binding type names as language-server types, and the shapes of the declarations.
TEST(ApiLuaAnnotations, TypesAndDeclarations) {
    Script::ApiReference api;
    api.namespaces = {"Game"};
    ApiClass hero;
    hero.name = "Game.Hero";
    hero.kind = ApiClass::Kind::Object;
    hero.base = "Engine.Object";
    // Builds a member with its overloads. Properties are built separately in the loop below,
    // because they also need the writable flag.
    auto function = [](std::string name, ApiMember::Kind kind, std::vector<ApiSignature> o) {
        ApiMember m;
        m.name = std::move(name);
        m.kind = kind;
        m.overloads = std::move(o);
        return m;
    };
    // Each row pairs a binding type with the expected annotation. The last type argument of Func
    // is its result, so Func<int, int, int> has two parameters. Function and union types take
    // parentheses before [], since Game.Mood|string[] would mean a mood or an array of strings.
    // Unbound.Thing is not among the classes, so it becomes any.
    struct Case {
        const char* type;
        const char* lua;
    } cases[] = {
        {"int", "integer"},
        {"ulong", "integer"},
        {"double", "number"},
        {"bool", "boolean"},
        {"object", "any"},
        {"byte[]", "string"},
        {"string[]", "string[]"},
        {"Game.Hero?", "Game.Hero?"},
        {"Game.Hero[]", "Game.Hero[]"},
        {"type", "table"},
        {"Unbound.Thing", "any"},
        {"Action", "fun()"},
        {"Action<string, Game.Hero>", "fun(a1: string, a2: Game.Hero)"},
        {"Func<int, int, int>", "fun(a1: integer, a2: integer): integer"},
        {"Action<int>[]", "(fun(a1: integer))[]"},
        {"Game.Mood", "Game.Mood|string"},
        {"Game.Mood[]", "(Game.Mood|string)[]"},
    };
    // The loop must bind by reference: &c - cases gives the row's index, and a copy would not lie
    // in the array. The third row, for example, becomes property p2 and is later expected as
    // "---@field p2 number".
    for (const Case& c : cases) {
        ApiMember m;
        m.name = std::string("p") + std::to_string(&c - cases);
        m.kind = ApiMember::Kind::Property;
        m.writable = true;
        m.overloads = {ApiSignature{{}, {}, c.type, 0, false}};
        hero.members.push_back(m);
    }
    // Two overloads of one function: the longer one is expected as the main declaration with arg2
    // optional, and the shorter one as an ---@overload line above it.
    hero.members.push_back(function("Make", ApiMember::Kind::Static,
                                    {ApiSignature{{"string"}, {}, "Game.Hero", 0, false},
                                     ApiSignature{{"string", "int?"}, {}, "Game.Hero", 1, false}}));
    // "end" is a Lua keyword, so "function Game.Hero:end" would not parse. The expected form
    // assigns through a string key and spells out self.
    hero.members.push_back(
        function("end", ApiMember::Kind::Method, {ApiSignature{{"bool"}, {}, "", 0, false}}));
    // This overload names its parameter and is variadic, so the declaration should use "format"
    // rather than arg1 and finish with "...".
    hero.members.push_back(
        function("Log", ApiMember::Kind::Static, {ApiSignature{{"any"}, {"format"}, "", 0, true}}));
    // push_back copies hero, so its members must be complete by now.
    api.classes.push_back(hero);
    ApiClass mood;
    mood.name = "Game.Mood";
    mood.kind = ApiClass::Kind::Enumeration;
    api.classes.push_back(mood);

    const std::string text = App::ApiLuaAnnotations(api).at("Game.lua");
    for (const Case& c : cases) {
        const std::string line = "---@field p" + std::to_string(&c - cases) + " " + c.lua + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << c.type << " → " << line << text;
    }
    EXPECT_NE(text.find("Game = {}\n"), std::string::npos);
    EXPECT_NE(text.find("---@class Game.Hero : Engine.Object\n"), std::string::npos);
    EXPECT_NE(text.find("---@param arg1 string\n---@param arg2? integer\n---@return Game.Hero\n"
                        "---@overload fun(arg1: string): Game.Hero\n"
                        "function Game.Hero.Make(arg1, arg2) end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Game.Hero[\"end\"] = function(self, arg1) end\n"), std::string::npos);
    EXPECT_NE(text.find("---@param format any\n---@param ... any\nfunction Game.Hero.Log(format, "
                        "...) end\n"),
              std::string::npos);
    // The hand-made sample reaches cases such as the keyword name, so it is parsed as well as
    // searched.
    lua_State* L = luaL_newstate();
    EXPECT_EQ(luaL_loadbuffer(L, text.data(), text.size(), "Game.lua"), LUA_OK)
        << lua_tostring(L, -1);
    lua_close(L);
}

}  // namespace
