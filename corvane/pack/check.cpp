/*
 * Looks for faults in Lua scripts, object trees and UI package descriptions and returns them as
 * text. The Lua check compiles file after file and lists each failure. The object check walks a
 * tree recursively while its helpers append to one shared FormCheck; the top object is handed down
 * unchanged, because references are resolved from there. The UI check instead ends at the first
 * error thrown and returns that single message.
 */
#include "corvane/pack/detail/check.h"

#include <lua.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/pack.h"
#include "platform/engine/errors.h"
#include "platform/ui/package.h"

namespace Corvane::Pack::detail {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

std::vector<std::string> CheckLuaSyntax(const fs::path& scriptsDir, const std::string& shown) {
    std::vector<std::string> problems;
    std::error_code ec;
    // A missing folder counts as having no scripts and is no problem; the error_code overload
    // keeps this test from throwing.
    if (!fs::is_directory(scriptsDir, ec)) return problems;
    // The same files the assembly writer takes: every "*.lua" below the folder.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(scriptsDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".lua")
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order, so sorting keeps the order of the messages the
    // same between runs.
    std::sort(files.begin(), files.end());
    // A bare state: no library is opened and no chunk runs, compiling only.
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    if (!state) throw PackError("cannot make a Lua state to check the scripts");
    lua_State* L = state.get();
    for (const fs::path& file : files) {
        const std::string name = shown + "/" + fs::relative(file, scriptsDir).generic_string();
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            problems.push_back("cannot read " + name);
            continue;
        }
        const std::string source((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        // The leading @ marks the chunk name as a file name, so with shown "scripts" a message
        // starts like scripts/ui/main.lua:12:.
        const std::string chunk = "@" + name;
        // Text only, as the host loads modules: a precompiled chunk is refused there too.
        if (luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t") != LUA_OK) {
            const char* message = lua_tostring(L, -1);
            problems.push_back(message ? message : name + ": does not compile");
        }
        // The load leaves one value either way, the compiled function or the message. Clearing it
        // keeps the stack from growing with every file.
        lua_settop(L, 0);
    }
    return problems;
}

namespace {

// Shared by one CheckObjectForms call. The two references point at that call's arguments, so a
// FormCheck must not outlive it.
struct FormCheck {
    const std::string& shown;
    const ComponentTypeCheck& known;
    std::vector<std::string> problems;
};

// The path lookup uses this fallback too, so a child without a text name can be reached as
// GameObject.
std::string NameOf(const ojson& node) {
    return node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>()
                                                             : "GameObject";
}

// The object that `path` names below `top` as the engine's `Transform::Find` walks it (the
// first child of each name), or null; "" and "." name the top object.
const ojson* FindObject(const ojson& top, const std::string& path) {
    if (path.empty() || path == ".") return &top;
    const ojson* at = &top;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing slashes give empty parts: A//B/ finds the same object as
        // A/B.
        if (part.empty()) continue;
        const ojson* next = nullptr;
        if (at->contains("children") && (*at)["children"].is_array()) {
            for (const auto& child : (*at)["children"]) {
                if (child.is_object() && NameOf(child) == part) {
                    next = &child;
                    // There is no backtracking: with two children named A, of which only the
                    // second holds B, the path A/B finds nothing.
                    break;
                }
            }
        }
        if (!next) return nullptr;
        at = next;
    }
    // Still at the top here means the path was slashes alone, which names no object.
    return at == &top ? nullptr : at;
}

bool HasComponent(const ojson& node, const std::string& type) {
    if (type == "Transform") return true;
    if (!node.contains("components") || !node["components"].is_array()) return false;
    return std::any_of(node["components"].begin(), node["components"].end(), [&](const ojson& c) {
        return c.is_object() && c.value("type", std::string()) == type;
    });
}

// The `{"ref": ...}` values inside a component's fields.
void CheckReferences(FormCheck& check, const ojson& top, const ojson& value,
                     const std::string& where, int depth) {
    if (depth > 256) return;  // the JSON reader bounds nesting far below this
    if (value.is_array()) {
        for (const auto& item : value)
            CheckReferences(check, top, item, where, depth + 1);
        return;
    }
    if (!value.is_object()) return;
    // An object with a text ref is a reference, and its other members are not searched. With any
    // other kind of ref it is walked like plain data.
    if (value.contains("ref") && value["ref"].is_string()) {
        const std::string path = value["ref"].get<std::string>();
        const ojson* target = FindObject(top, path);
        if (!target) {
            check.problems.push_back(check.shown + ": " + where + ": the reference \"" + path +
                                     "\" names no object below " + NameOf(top));
        } else if (value.contains("component") && value["component"].is_string() &&
                   !HasComponent(*target, value["component"].get<std::string>())) {
            check.problems.push_back(check.shown + ": " + where + ": the reference \"" + path +
                                     "\" names the component " +
                                     value["component"].get<std::string>() +
                                     ", which that object does not have");
        }
        return;
    }
    for (const auto& [key, item] : value.items())
        CheckReferences(check, top, item, where, depth + 1);
}

// Checks the node's own components, then its children. The path grows by one name per level, as in
// Canvas/Panel/Button, and serves only the messages.
void CheckObject(FormCheck& check, const ojson& top, const ojson& node, const std::string& path,
                 int depth) {
    if (!node.is_object() || depth > 256) return;
    if (node.contains("components") && node["components"].is_array()) {
        for (const auto& c : node["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
            const std::string type = c["type"].get<std::string>();
            const std::string where = "object " + path + ", component " + type;
            // An empty known switches off this test alone. The fields of an unknown type are still
            // searched, so one component can yield both kinds of fault.
            if (check.known && !check.known(type))
                check.problems.push_back(check.shown + ": object " + path +
                                         ": unknown component type \"" + type + "\"");
            if (c.contains("fields")) CheckReferences(check, top, c["fields"], where, 0);
        }
    }
    if (node.contains("children") && node["children"].is_array()) {
        for (const auto& child : node["children"])
            CheckObject(check, top, child, path + "/" + NameOf(child), depth + 1);
    }
}

}  // namespace

std::vector<std::string> CheckObjectForms(const ojson& doc, bool scene, const std::string& shown,
                                          const ComponentTypeCheck& known) {
    FormCheck check{shown, known, {}};
    if (scene) {
        // Each top object of a scene is built on its own: references stay inside its tree.
        if (doc.contains("objects") && doc["objects"].is_array()) {
            for (const auto& top : doc["objects"])
                CheckObject(check, top, top, NameOf(top), 0);
        }
    } else {
        CheckObject(check, doc, doc, NameOf(doc), 0);
    }
    // The explicit move matters: a member of a local variable would otherwise be copied on return.
    return std::move(check.problems);
}

std::string CheckUiPackage(std::string_view text, const std::string& package,
                           const std::string& shown) {
    try {
        // JSON faults with their line and column first, then the toolkit's own reading.
        ParseJson(text, shown);
        UI::Package::Parse(text, package);
    } catch (const PackError& e) {
        // ParseJson was given shown for its messages; the toolkit's parser was not, so its errors
        // get the prefix below.
        return e.what();
    } catch (const Engine::Error& e) {
        return shown + ": " + e.what();
    }
    return {};
}

}  // namespace Corvane::Pack::detail
