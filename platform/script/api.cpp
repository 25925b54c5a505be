/*
 * Builds a sorted description of what scripts can call in a domain, drawing on two sources. Bound
 * classes come from the domain's C++ class table, with their signature types passed through a
 * renamer built once per call. Value types written in Lua have no entry shape of that kind, so
 * their metatables are found in the registry and the upvalues of their `__index` functions are
 * searched by name. Those reads leave the Lua stack as they found it and use raw access, so no
 * metamethod runs. Both kinds are then merged, sorted by name, and the namespaces are derived from
 * the class names.
 */
#include "platform/script/api.h"

#include <lua.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "platform/script/convert.h"
#include "platform/script/detail/state.h"
#include "platform/script/value_types.h"

namespace Script {

namespace {

using detail::ClassInfo;
using detail::DomainState;
using detail::Member;

// Turns a binding's type name into the scripts' names: the C++ name of every bound class becomes
// its script name, and what is left of C++ (a helper type with a converter of its own, a
// standard container) becomes "object", since the binding layer cannot know how the value looks
// to scripts.
class TypeNamer {
public:
    explicit TypeNamer(const DomainState& st) {
        for (const auto& [type, info] : st.classes)
            if (info->bound) _names.emplace_back(detail::Demangle(type.name()), info->name);
        // Longest first, so that a template's name is replaced before its arguments.
        std::sort(_names.begin(), _names.end(), [](const auto& a, const auto& b) {
            // Equal lengths fall back to the text, so the order does not depend on how the class
            // map iterates.
            return a.first.size() != b.first.size() ? a.first.size() > b.first.size()
                                                    : a.first < b.first;
        });
    }
    // Works in two passes: `Rename` swaps bound C++ names for script names, then `Normalize`
    // parses the result and reduces what is still C++ to "object".
    std::string operator()(const std::string& type) const {
        // An empty name means no result. `Normalize` would turn it into "object", so it has to
        // leave here unchanged.
        if (type.empty()) return type;
        const std::string renamed = Rename(type);
        std::size_t at = 0;
        return Normalize(renamed, at);
    }

private:
    static bool NameChar(char c) {
        return c == '_' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    }
    // Replaces whole names only: a match must have no name character on either side, so a bound
    // "Rect" is left alone inside "RectOffset". Replaced text goes straight to `out` and is not
    // scanned again.
    std::string Rename(const std::string& type) const {
        std::string out;
        std::size_t i = 0;
        while (i < type.size()) {
            bool replaced = false;
            // Looks at the source text, not at `out`, so the boundary test is unaffected by
            // earlier replacements.
            if (i == 0 || !NameChar(type[i - 1])) {
                for (const auto& [cpp, script] : _names) {
                    if (type.compare(i, cpp.size(), cpp) == 0 &&
                        (i + cpp.size() == type.size() || !NameChar(type[i + cpp.size()]))) {
                        out += script;
                        i += cpp.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) out += type[i++];
        }
        return out;
    }
    // A dotted path of Pascal-case names ("Engine.Rect"), or a name of the binding layer.
    static bool ScriptName(const std::string& name) {
        static const std::set<std::string> plain = {"bool",   "sbyte",  "byte",   "short", "ushort",
                                                    "int",    "uint",   "long",   "ulong", "float",
                                                    "double", "string", "object", "type"};
        if (plain.count(name)) return true;
        if (name.empty()) return false;
        bool start = true;
        for (char c : name) {
            if (start && !(c >= 'A' && c <= 'Z')) return false;
            if (!NameChar(c)) return false;
            start = c == '.';
        }
        return !start;
    }
    // Recursive descent over one type starting at `i`, which is left just past what was read so
    // the caller can go on from there. For example "Action<std::vector<int>, float>" gives
    // "Action<object, float>": the vector's argument is parsed to move past it, then dropped.
    static std::string Normalize(const std::string& s, std::size_t& i) {
        std::size_t end = s.find_first_of("<>,[]?", i);
        if (end == std::string::npos) end = s.size();
        std::string leaf = s.substr(i, end - i);
        // An all-blank leaf becomes empty here: both searches return `npos`, which erases
        // everything in this line and wraps to 0 in the next. An empty leaf is not a script name,
        // so it ends up as "object".
        leaf.erase(0, leaf.find_first_not_of(' '));
        leaf.erase(leaf.find_last_not_of(' ') + 1);
        i = end;
        std::vector<std::string> args;
        if (i < s.size() && s[i] == '<') {
            ++i;
            for (;;) {
                args.push_back(Normalize(s, i));
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                break;
            }
            if (i < s.size() && s[i] == '>') ++i;
        }
        std::string out;
        if ((leaf == "Action" || leaf == "Func") && !args.empty()) {
            out = leaf + "<";
            for (std::size_t k = 0; k < args.size(); ++k)
                out += (k ? ", " : "") + args[k];
            out += ">";
        } else {
            // Only `Action` and `Func` keep their arguments; another template becomes "object" as
            // a whole, even when its own name looks like a script name.
            out = args.empty() && ScriptName(leaf) ? leaf : "object";
        }
        // Array and nullable marks stay on the reduced type, so an array of an unknown type reads
        // "object[]". Skipping blanks matters for nested templates written "> >": the outer level
        // must find its own '>' next.
        while (i < s.size() && (s[i] == '[' || s[i] == ']' || s[i] == '?' || s[i] == ' ')) {
            if (s[i] != ' ') out += s[i];
            ++i;
        }
        return out;
    }

    // Pairs of C++ name and script name, in the order `Rename` tries them; the first match wins.
    std::vector<std::pair<std::string, std::string>> _names;
};

// The switch has no default; `StaticProperty` leaves it by `break` and shares the final return.
ApiMember::Kind KindOf(detail::MemberKind kind) {
    switch (kind) {
        case detail::MemberKind::Static:
            return ApiMember::Kind::Static;
        case detail::MemberKind::Method:
            return ApiMember::Kind::Method;
        case detail::MemberKind::Property:
            return ApiMember::Kind::Property;
        case detail::MemberKind::StaticProperty:
            break;
    }
    return ApiMember::Kind::StaticProperty;
}

ApiMember DescribeMember(const Member& m, const TypeNamer& name) {
    ApiMember out;
    out.name = m.name;
    out.kind = KindOf(m.kind);
    // A member counts as writable exactly when its binding has a setter.
    out.writable = static_cast<bool>(m.set);
    for (const detail::Signature& s : m.signatures) {
        ApiSignature sig;
        for (const std::string& p : s.parameters)
            sig.parameters.push_back(name(p));
        sig.result = name(s.result);
        sig.optional = s.optional;
        out.overloads.push_back(std::move(sig));
    }
    // Overloads in the order of their argument counts.
    std::stable_sort(out.overloads.begin(), out.overloads.end(), [](const auto& a, const auto& b) {
        return a.parameters.size() < b.parameters.size();
    });
    return out;
}

bool IsStatic(ApiMember::Kind kind) {
    return kind == ApiMember::Kind::Static || kind == ApiMember::Kind::StaticProperty;
}

// Static functions and static properties form one group, mixed by name, ahead of the instance
// members.
void SortMembers(std::vector<ApiMember>& members) {
    std::sort(members.begin(), members.end(), [](const ApiMember& a, const ApiMember& b) {
        if (IsStatic(a.kind) != IsStatic(b.kind)) return IsStatic(a.kind);
        return a.name < b.name;
    });
}

// ---- value types written in Lua ----------------------------------------------------------------

// Pushes the upvalue named `name` of the function at `function`; false (nothing pushed) when it
// has none.
bool PushUpvalue(lua_State* L, int function, const char* name) {
    // `lua_getupvalue` pushes the value along with returning its name, so each mismatch must be
    // popped. Past the last upvalue it returns null and pushes nothing, which ends the loop.
    for (int i = 1;; ++i) {
        const char* n = lua_getupvalue(L, function, i);
        if (!n) return false;
        if (std::string_view(n) == name) return true;
        lua_pop(L, 1);
    }
}

// The parameters of the Lua function on top of the stack.
ApiSignature LuaSignature(lua_State* L) {
    ApiSignature sig;
    lua_Debug ar;
    // The ">" form of `lua_getinfo` pops the function it inspects, so it gets a copy; the original
    // must stay on top for `lua_getlocal` below.
    lua_pushvalue(L, -1);
    lua_getinfo(L, ">u", &ar);
    for (int i = 1; i <= ar.nparams; ++i) {
        // With a null activation record, `lua_getlocal` reads parameter names from the function on
        // top and pushes nothing. Functions without debug information give null, and the names
        // become "arg1", "arg2" and so on.
        const char* n = lua_getlocal(L, nullptr, i);
        sig.parameterNames.emplace_back(n ? n : "arg" + std::to_string(i));
        sig.parameters.emplace_back("any");
    }
    sig.vararg = ar.isvararg != 0;
    return sig;
}

// The sorted string keys of the table at `table`.
std::vector<std::string> Keys(lua_State* L, int table) {
    std::vector<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // The type is checked before `lua_tostring`, which would convert a number key in place and
        // confuse `lua_next`.
        if (lua_type(L, -2) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Pushes the global at the dotted `path` (nil when missing), reading raw.
void PushGlobal(lua_State* L, const std::string& path) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? dot : dot - start);
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushstring(L, part.c_str());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

// A value type from its instance metatable (registry key `key`): the class table's statics and
// constants, the constructor's parameters as fields, and the instance properties.
bool DescribeValueType(lua_State* L, const void* key, ApiClass& out) {
    const int top = lua_gettop(L);
    // Resets the stack on every return, which is why the early exits and the "properties" and
    // "statics" branches need not pop.
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, top};
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) return false;
    const int meta = lua_gettop(L);
    lua_pushliteral(L, "__name");
    if (lua_rawget(L, meta) != LUA_TSTRING) return false;
    out.name = lua_tostring(L, -1);
    out.kind = ApiClass::Kind::Value;
    lua_pushliteral(L, "__index");
    lua_rawget(L, meta);
    const int index = lua_gettop(L);
    if (lua_isfunction(L, index) && PushUpvalue(L, index, "properties") && lua_istable(L, -1)) {
        for (const std::string& p : Keys(L, lua_gettop(L))) {
            ApiMember m;
            m.name = p;
            m.kind = ApiMember::Kind::Property;
            // The empty signature marks a property whose value type is unknown.
            m.overloads.push_back(ApiSignature{});
            out.members.push_back(std::move(m));
        }
    }
    PushGlobal(L, out.name);
    if (!lua_istable(L, -1) || !lua_getmetatable(L, -1)) return true;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    const int classIndex = lua_gettop(L);
    if (!lua_isfunction(L, classIndex)) return true;
    // The parameters of the `make` upvalue stand for the table fields, in order.
    if (PushUpvalue(L, classIndex, "make")) {
        if (lua_isfunction(L, -1)) out.fields = LuaSignature(L).parameterNames;
        lua_pop(L, 1);
    }
    if (PushUpvalue(L, classIndex, "constants")) {
        if (lua_istable(L, -1)) {
            for (const std::string& c : Keys(L, lua_gettop(L))) {
                ApiMember m;
                m.name = c;
                m.kind = ApiMember::Kind::StaticProperty;
                // A constant is reported with the value type itself as its type.
                m.overloads.push_back(ApiSignature{{}, {}, out.name, 0, false});
                out.members.push_back(std::move(m));
            }
        }
        lua_pop(L, 1);
    }
    if (PushUpvalue(L, classIndex, "statics") && lua_istable(L, -1)) {
        const int statics = lua_gettop(L);
        for (const std::string& s : Keys(L, statics)) {
            lua_pushstring(L, s.c_str());
            lua_rawget(L, statics);
            ApiMember m;
            m.name = s;
            if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) {
                m.kind = ApiMember::Kind::Static;
                m.overloads.push_back(LuaSignature(L));
            } else {
                m.kind = ApiMember::Kind::StaticProperty;
                m.overloads.push_back(ApiSignature{});
            }
            lua_pop(L, 1);
            out.members.push_back(std::move(m));
        }
    }
    return true;
}

}  // namespace

ApiReference DescribeApi(const Domain& domain) {
    DomainState& st = detail::Access::State(domain);
    // Rejects a released domain before its Lua state is touched.
    st.CheckOpen();
    lua_State* L = detail::CurrentThread(&st);
    // Describing one value type holds at most ten slots, and they are given back before the next.
    if (!lua_checkstack(L, 16)) throw ScriptError("script stack overflow", "");
    const TypeNamer name(st);
    ApiReference api;
    for (const auto& [type, info] : st.classes) {
        if (!info->bound) continue;
        ApiClass c;
        c.name = info->name;
        // The enumeration test comes first, so it decides even if `isInstance` is also set.
        c.kind = info->enumeration  ? ApiClass::Kind::Enumeration
                 : info->isInstance ? ApiClass::Kind::Object
                                    : ApiClass::Kind::Statics;
        if (info->base) c.base = info->base->name;
        for (const Member& m : info->members)
            c.members.push_back(DescribeMember(m, name));
        SortMembers(c.members);
        api.classes.push_back(std::move(c));
    }
    static const void* const kValueTypes[] = {&detail::kVector2Meta, &detail::kVector3Meta,
                                              &detail::kVector4Meta, &detail::kQuaternionMeta,
                                              &detail::kColorMeta};
    for (const void* key : kValueTypes) {
        ApiClass c;
        if (!DescribeValueType(L, key, c)) continue;
        SortMembers(c.members);
        api.classes.push_back(std::move(c));
    }
    std::sort(api.classes.begin(), api.classes.end(),
              [](const ApiClass& a, const ApiClass& b) { return a.name < b.name; });
    std::set<std::string> namespaces;
    for (const ApiClass& c : api.classes) {
        // Each dot ends one enclosing namespace: "Corvane.Core.Item" adds "Corvane" and
        // "Corvane.Core". A name without a dot adds none, and the set drops repeats and keeps the
        // order.
        for (std::size_t dot = c.name.find('.'); dot != std::string::npos;
             dot = c.name.find('.', dot + 1))
            namespaces.insert(c.name.substr(0, dot));
    }
    api.namespaces.assign(namespaces.begin(), namespaces.end());
    return api;
}

}  // namespace Script
