/*
 * Converts between JSON text and script values for `Corvane.Json`. For encoding, the argument
 * converter walks the Lua value with `Encoder` and builds a JSON tree, which `Encode` then prints.
 * For decoding, `Decode` parses the text into a `Decoded`, and its converter pushes the tree onto
 * the Lua stack and attaches the metatable of the requested class. Both directions limit the
 * nesting, since both recurse, and both look up the engine's value types in one shared table.
 */
#include "app/json_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/value_types.h"

namespace App {

namespace {

using Json = nlohmann::ordered_json;

// Limits the recursion of `Encoder` and, through `Parse`, that of `PushJson`. The error messages
// spell the number out, so change them along with it.
constexpr int kMaxDepth = 200;

// The engine's value types as JSON objects: their class name, the registry key of their
// metatable and their fields in order.
struct ValueTypeInfo {
    // Names the class inside the global `Engine` table and in error messages.
    const char* name;
    // Its address is the registry key, so it is compared and passed on but not read through.
    const void* meta;
    std::vector<const char*> fields;
    bool lastOptional;  // a colour's alpha
};

// Lookups return pointers into this vector; being static and constant, it keeps them valid.
const std::vector<ValueTypeInfo>& ValueTypes() {
    static const std::vector<ValueTypeInfo> types = {
        {"Vector2", &Script::detail::kVector2Meta, {"x", "y"}, false},
        {"Vector3", &Script::detail::kVector3Meta, {"x", "y", "z"}, false},
        {"Vector4", &Script::detail::kVector4Meta, {"x", "y", "z", "w"}, false},
        {"Quaternion", &Script::detail::kQuaternionMeta, {"x", "y", "z", "w"}, false},
        {"Color", &Script::detail::kColorMeta, {"r", "g", "b", "a"}, true},
    };
    return types;
}

// The value type for which `push(type)` pushes the same value as the one at `index`, or none.
template <class Push>
const ValueTypeInfo* MatchValueType(lua_State* L, int index, Push push) {
    // `push` moves the stack top, so a relative index such as -1 would then mean the pushed value.
    // `push` must leave exactly one value, which is popped again after the comparison.
    index = lua_absindex(L, index);
    for (const auto& type : ValueTypes()) {
        push(type);
        // Raw comparison tests identity and runs no `__eq` metamethod.
        bool same = lua_rawequal(L, -1, index);
        lua_pop(L, 1);
        if (same) return &type;
    }
    return nullptr;
}

// The value type whose instances have the metatable of the table at `index`, or none.
const ValueTypeInfo* ValueTypeOfInstance(lua_State* L, int index) {
    // Without a metatable Lua pushes nothing, so there is nothing to pop on this path.
    if (!lua_getmetatable(L, index)) return nullptr;
    auto found = MatchValueType(
        L, -1, [L](const ValueTypeInfo& type) { lua_rawgetp(L, LUA_REGISTRYINDEX, type.meta); });
    lua_pop(L, 1);
    return found;
}

// The value type whose class table (`Engine.Vector3`...) is at `index`, or none.
const ValueTypeInfo* ValueTypeOfClass(lua_State* L, int index) {
    index = lua_absindex(L, index);
    const ValueTypeInfo* found = nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, "Engine");
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        // The `Engine` table is on top at each push, so it lies at -2 once the name is pushed. Raw
        // access keeps script metamethods out of the lookup.
        found = MatchValueType(L, index, [L](const ValueTypeInfo& type) {
            lua_pushstring(L, type.name);
            lua_rawget(L, -2);
        });
    }
    // Removes the globals table and whatever `Engine` held, whether or not it was a table.
    lua_pop(L, 2);
    return found;
}

std::string Where(const std::string& path) {
    return path.empty() ? "the value" : "'" + path + "'";
}

// ---- encoding -----------------------------------------------------------------------------------

struct Encoder {
    lua_State* L;
    std::unordered_set<const void*> open;  // tables being encoded, to find cycles

    [[noreturn]] void Fail(const std::string& path, const std::string& what) {
        throw Script::ConversionError("cannot encode " + Where(path) + " as JSON: " + what);
    }

    Json Read(int index, const std::string& path, int depth) {
        index = lua_absindex(L, index);
        switch (lua_type(L, index)) {
            case LUA_TNIL:
            case LUA_TNONE:
                // Covers a nil argument and a missing field of a value type; `lua_next` does not
                // yield nil values.
                return nullptr;
            case LUA_TBOOLEAN:
                return lua_toboolean(L, index) != 0;
            case LUA_TNUMBER: {
                // Keeps Lua's two number kinds apart: 3 is written as 3, and 3.0 as 3.0.
                if (lua_isinteger(L, index))
                    return static_cast<std::int64_t>(lua_tointeger(L, index));
                double d = lua_tonumber(L, index);
                // JSON has no notation for NaN or infinity, and the library would write null for
                // them without an error.
                if (!std::isfinite(d)) Fail(path, "it is " + std::to_string(d));
                return d;
            }
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L, index, &n);
                // Copying by length keeps zero bytes inside the string. Text that is not valid
                // UTF-8 passes here and is refused when `Encode` prints it.
                return std::string(s, n);
            }
            case LUA_TTABLE:
                return ReadTable(index, path, depth);
            default:
                Fail(path, std::string("it is a ") + lua_typename(L, lua_type(L, index)));
        }
    }

    Json ReadTable(int index, const std::string& path, int depth) {
        // The outermost table has depth 0, so 200 tables inside one another pass and the 201st
        // fails.
        if (depth >= kMaxDepth) Fail(path, "it is nested deeper than 200 levels");
        // Each level keeps a key and a value on the stack while it reads the next, so room must be
        // reserved again at every level.
        if (!lua_checkstack(L, 6)) Fail(path, "script stack overflow");
        const void* identity = lua_topointer(L, index);
        if (!open.insert(identity).second) Fail(path, "the table contains itself");
        Json out = ReadFields(index, path, depth);
        // Only tables on the current path stay in `open`: one table used by two siblings is
        // written twice, while a table inside itself fails.
        open.erase(identity);
        return out;
    }

    Json ReadFields(int index, const std::string& path, int depth) {
        // Value types write just their listed fields, in the listed order, and skip the array test
        // and the sorting below.
        if (const ValueTypeInfo* type = ValueTypeOfInstance(L, index)) {
            Json object = Json::object();
            for (const char* field : type->fields) {
                lua_pushstring(L, field);
                lua_rawget(L, index);
                object[field] = Read(-1, path.empty() ? field : path + "." + field, depth + 1);
                lua_pop(L, 1);
            }
            return object;
        }
        // Every entry is read once; the table is an array when its keys are exactly 1..n.
        struct Entry {
            std::string key;
            lua_Integer index;  // 0 unless the key is an integer
            Json value;
        };
        std::vector<Entry> entries;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            Entry entry{{}, 0, {}};
            if (lua_type(L, -2) == LUA_TSTRING) {
                std::size_t n = 0;
                const char* s = lua_tolstring(L, -2, &n);
                entry.key.assign(s, n);
            } else if (lua_isinteger(L, -2)) {
                entry.index = lua_tointeger(L, -2);
                entry.key = std::to_string(entry.index);
            } else if (lua_type(L, -2) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -2))) {
                // `lua_tostring` changes a number into a string in place, which would break the
                // `lua_next` iteration if done to the key itself, so a copy is converted.
                lua_pushvalue(L, -2);
                entry.key = lua_tostring(L, -1);
                lua_pop(L, 1);
            } else {
                Fail(path, std::string("a key is a ") + lua_typename(L, lua_type(L, -2)));
            }
            // Builds the path used in error messages: entry 2 of `items` is `items[2]`, and its
            // field `name` is `items[2].name`.
            std::string at = entry.index != 0 ? path + "[" + entry.key + "]"
                             : path.empty()   ? entry.key
                                              : path + "." + entry.key;
            entry.value = Read(-1, at, depth + 1);
            // Removes the value but leaves the key, from which `lua_next` continues.
            lua_pop(L, 1);
            entries.push_back(std::move(entry));
        }
        const auto count = static_cast<lua_Integer>(entries.size());
        // Keys are distinct, so n integers within 1..n must be exactly 1..n. Keys 1, 2, 3 give an
        // array; keys 1 and 3 give a count of 2, and 3 exceeds it, so they become an object with
        // "1" and "3". An empty table becomes an object.
        bool isArray =
            count > 0 && std::all_of(entries.begin(), entries.end(), [&](const Entry& e) {
                return e.index >= 1 && e.index <= count;
            });
        if (isArray) {
            // `lua_next` promises no order, so each item is placed by its index.
            std::vector<Json> items(entries.size());
            for (auto& entry : entries)
                items[static_cast<std::size_t>(entry.index - 1)] = std::move(entry.value);
            return Json(std::move(items));
        }
        // Makes the order of the output independent of Lua's iteration order. Keys compare as
        // text, so "10" comes before "2".
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
        Json object = Json::object();
        for (auto& entry : entries)
            object[entry.key] = std::move(entry.value);
        return object;
    }
};

// ---- decoding -----------------------------------------------------------------------------------

void PushJson(lua_State* L, const Json& value) {
    if (!lua_checkstack(L, 4)) throw Script::ConversionError("script stack overflow");
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            lua_pushnil(L);
            break;
        case Json::value_t::boolean:
            lua_pushboolean(L, value.get<bool>());
            break;
        case Json::value_t::number_integer:
            lua_pushinteger(L, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            // The parser reports non-negative integers as unsigned, so ordinary numbers such as 5
            // take this path and stay integers. From 9223372036854775808 upwards a Lua integer
            // cannot hold the value, and it becomes a float.
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                lua_pushinteger(L, static_cast<lua_Integer>(u));
            else
                lua_pushnumber(L, static_cast<lua_Number>(u));
            break;
        }
        case Json::value_t::number_float:
            lua_pushnumber(L, value.get<double>());
            break;
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case Json::value_t::array: {
            lua_createtable(L, static_cast<int>(value.size()), 0);
            lua_Integer i = 0;
            for (const auto& element : value) {
                PushJson(L, element);
                // The index advances for null as well, so later items keep their positions:
                // [1,null,3] fills 1 and 3 and leaves 2 nil.
                lua_rawseti(L, -2, ++i);
            }
            break;
        }
        case Json::value_t::object:
            lua_createtable(L, 0, static_cast<int>(value.size()));
            for (const auto& [key, element] : value.items()) {
                lua_pushlstring(L, key.data(), key.size());
                PushJson(L, element);
                // Setting nil stores nothing, so a member whose value is null is absent from the
                // table.
                lua_rawset(L, -3);
            }
            break;
        case Json::value_t::binary:
            throw Script::ConversionError("binary JSON values are not supported");
    }
}

// JSON text parsed for the scripts, with the class its object is to get.
struct Decoded {
    Json value;
    Script::ScriptRef type;
};

// Parses `text`; a syntax error names its line and column.
Json Parse(const std::string& text) {
    // Runs during parsing, so text nested too deeply is stopped before the whole tree is built.
    // Its `FormatError` is no `parse_error` and passes the handler below unchanged.
    Json::parser_callback_t limit = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            throw Engine::FormatError("JSON text is nested deeper than 200 levels");
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const Json::parse_error& e) {
        std::string message = e.what();
        // Library messages start with a bracketed identifier; cutting after it leaves the part
        // with the line and column.
        auto at = message.find("] ");
        throw Engine::FormatError("invalid JSON: " +
                                  (at == std::string::npos ? message : message.substr(at + 2)));
    }
}

// What `Encode` reads: any script value, turned into JSON as it is read.
struct Encodable {
    Json value;
};

}  // namespace

}  // namespace App

namespace Script {

template <>
struct Converter<App::Encodable> {
    static App::Encodable Get(lua_State* L, int index) {
        // Each conversion gets its own `Encoder`, so `open` starts empty even if an earlier one
        // failed midway.
        App::Encoder encoder{L, {}};
        return App::Encodable{encoder.Read(index, "", 0)};
    }
};
template <>
struct TypeName<App::Encodable> {
    static std::string Get() { return "value"; }
};

template <>
struct Converter<App::Decoded> {
    static void Push(lua_State* L, const App::Decoded& decoded) {
        App::PushJson(L, decoded.value);
        // Without a class the plain value is the result, whatever its JSON type.
        if (decoded.type.IsEmpty()) return;
        if (!decoded.value.is_object())
            throw ConversionError("JSON text for a typed value must hold an object");
        // Taken as an absolute index, because the class table and the fields are pushed above the
        // object.
        int object = lua_gettop(L);
        Converter<ScriptRef>::Push(L, decoded.type);
        if (lua_type(L, -1) != LUA_TTABLE) throw ConversionError("the type must be a class table");
        // An ordinary class table serves as the metatable itself. For a value type it is replaced
        // by the metatable from the registry, the one `ValueTypeOfInstance` recognises when the
        // object is encoded again.
        if (const App::ValueTypeInfo* type = App::ValueTypeOfClass(L, -1)) {
            lua_pop(L, 1);
            std::string name = std::string("Engine.") + type->name;
            for (std::size_t i = 0; i < type->fields.size(); ++i) {
                bool optional = type->lastOptional && i + 1 == type->fields.size();
                float v =
                    detail::NumberField(L, object, type->fields[i], name.c_str(), optional, 1);
                // Only the optional field is written back, so a colour decoded from
                // {"r":1,"g":0,"b":0} also holds an `a`, with 1 passed as its fallback.
                if (optional) {
                    lua_pushstring(L, type->fields[i]);
                    lua_pushnumber(L, v);
                    lua_rawset(L, object);
                }
            }
            lua_rawgetp(L, LUA_REGISTRYINDEX, type->meta);
        }
        // Pops the metatable and leaves the object as the single pushed result.
        lua_setmetatable(L, object);
    }
};

}  // namespace Script

namespace App {

void BindJson(Script::Domain& domain) {
    struct JsonClass {};
    Script::Bind<JsonClass>(domain, "Corvane.Json")
        .Static("Decode",
                [](const std::string& text, std::optional<Script::ScriptRef> type) {
                    // Only the text is parsed here; the tables are built when the binding pushes
                    // the returned `Decoded`.
                    return Decoded{Parse(text), type.value_or(Script::ScriptRef())};
                })
        .Static("Encode", [](const Encodable& value, std::optional<bool> pretty) {
            try {
                // An indent of 2 spreads the text over lines, while -1 keeps it on one. Printing
                // throws a `type_error` for strings that are not valid UTF-8.
                return value.value.dump(pretty.value_or(false) ? 2 : -1);
            } catch (const Json::type_error& e) {
                std::string message = e.what();
                auto at = message.find("] ");
                throw Engine::FormatError(
                    "cannot encode the value as JSON: " +
                    (at == std::string::npos ? message : message.substr(at + 2)));
            }
        });
}

}  // namespace App
