/*
 * Implements the host side of dynamic script values: checked access to a Value, its text form,
 * references to Lua objects, and conversion in both directions. PushValue walks a Value
 * recursively and builds the matching Lua value, while ToValue runs a ValueReader over a Lua value
 * and copies plain data out. What cannot be copied faithfully, such as functions or tables with a
 * metatable, becomes a ScriptRef that names the object through the Lua registry. All the Lua work
 * shares the caller's stack, so each step must leave it balanced.
 */
#include "platform/script/value.h"

#include <unordered_set>

#include "platform/engine/errors.h"
#include "platform/script/convert.h"
#include "platform/script/detail/state.h"

namespace Script {

namespace {

const char* KindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Nil:
            return "nil";
        case Value::Kind::Bool:
            return "boolean";
        case Value::Kind::Integer:
            return "integer";
        case Value::Kind::Number:
            return "number";
        case Value::Kind::Text:
            return "text";
        case Value::Kind::Object:
            return "object";
        case Value::Kind::Array:
            return "array";
        case Value::Kind::Table:
            return "table";
        case Value::Kind::Ref:
            return "script reference";
    }
    // Reached only if kind holds something outside the enumerators above.
    return "?";
}

// Takes the wanted kind first but reports the actual one first: AsBool on a text gives "the value
// is a text, not a boolean".
[[noreturn]] void WrongKind(Value::Kind want, Value::Kind have) {
    throw Engine::InvalidOperationError(std::string("the value is a ") + KindName(have) +
                                        ", not a " + KindName(want));
}

}  // namespace

bool Value::AsBool() const {
    if (kind() != Kind::Bool) WrongKind(Kind::Bool, kind());
    return std::get<bool>(_v);
}
// Does not convert: a Number throws even when it is whole, such as 3.0. AsNumber is the accessor
// that takes both numeric kinds.
std::int64_t Value::AsInteger() const {
    if (kind() != Kind::Integer) WrongKind(Kind::Integer, kind());
    return std::get<std::int64_t>(_v);
}
double Value::AsNumber() const {
    // Integers are accepted and widened. Beyond 2^53 a double cannot hold every integer, so
    // 9007199254740993 comes back as 9007199254740992.
    if (kind() == Kind::Integer) return static_cast<double>(std::get<std::int64_t>(_v));
    if (kind() != Kind::Number) WrongKind(Kind::Number, kind());
    return std::get<double>(_v);
}
// Returns a reference into this Value, as the accessors below do, so it must not outlive the Value
// or a change to it.
const std::string& Value::AsText() const {
    if (kind() != Kind::Text) WrongKind(Kind::Text, kind());
    return std::get<std::string>(_v);
}
// Checks the kind only. The reference inside may still be null or point to a destroyed object, two
// cases that ToString tells apart.
const Engine::Ref<Engine::Object>& Value::AsObject() const {
    if (kind() != Kind::Object) WrongKind(Kind::Object, kind());
    return std::get<Engine::Ref<Engine::Object>>(_v);
}
const Value::Array& Value::AsArray() const {
    if (kind() != Kind::Array) WrongKind(Kind::Array, kind());
    return std::get<Array>(_v);
}
const Value::Table& Value::AsTable() const {
    if (kind() != Kind::Table) WrongKind(Kind::Table, kind());
    return std::get<Table>(_v);
}
const ScriptRef& Value::AsRef() const {
    if (kind() != Kind::Ref) WrongKind(Kind::Ref, kind());
    return std::get<ScriptRef>(_v);
}

// A missing key or a value that is not a table yields one shared Nil instead of throwing, so
// lookups can be chained: v["a"]["b"] is Nil when "a" is absent. The scan is linear, and the first
// of two equal keys wins.
const Value& Value::operator[](const std::string& key) const {
    static const Value kNil;
    if (kind() != Kind::Table) return kNil;
    for (const auto& [k, v] : std::get<Table>(_v))
        if (k == key) return v;
    return kNil;
}

std::string Value::ToString() const {
    switch (kind()) {
        case Kind::Nil:
            return "nil";
        case Kind::Bool:
            return AsBool() ? "true" : "false";
        case Kind::Integer:
            return std::to_string(AsInteger());
        case Kind::Number: {
            std::string s = std::to_string(AsNumber());
            // std::to_string writes six decimals. Trailing zeros are cut but one digit stays after
            // the point: 2.500000 becomes 2.5 and 3.000000 becomes 3.0, which keeps a Number
            // distinct from the Integer 3.
            while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.')
                s.pop_back();
            return s;
        }
        case Kind::Text:
            return "'" + AsText() + "'";
        case Kind::Object: {
            const auto& o = AsObject();
            return o ? o->ToString() : (o.IsNull() ? "null object" : "destroyed object");
        }
        case Kind::Array: {
            std::string s = "[";
            // A length above 1 means something already follows the bracket, so a comma is due: the
            // values 1 and 2.5 give "[1, 2.5]".
            for (const auto& v : AsArray())
                s += (s.size() > 1 ? ", " : "") + v.ToString();
            return s + "]";
        }
        case Kind::Table: {
            std::string s = "{";
            for (const auto& [k, v] : AsTable())
                s += (s.size() > 1 ? ", " : "") + k + " = " + v.ToString();
            return s + "}";
        }
        case Kind::Ref: {
            std::string s(1, '<');
            s += AsRef().TypeName();
            s += '>';
            return s;
        }
    }
    return "?";
}

// ---- script references ---------------------------------------------------------------------

bool ScriptRef::IsAlive() const {
    return _cell && _cell->state->IsOpen();
}

// An empty reference answers "nil" before any state is touched. Otherwise the object is fetched
// from the registry, which all coroutines of a Lua state share, so st->current can reach it.
std::string ScriptRef::TypeName() const {
    if (!_cell) return "nil";
    detail::DomainState* st = _cell->state.get();
    st->CheckOpen();
    lua_State* L = st->current;
    if (!lua_checkstack(L, 1)) throw ScriptError("script stack overflow", "");
    lua_rawgeti(L, LUA_REGISTRYINDEX, _cell->ref);
    std::string name = luaL_typename(L, -1);
    lua_pop(L, 1);
    return name;
}

// Two cells may hold the same Lua object, so differing cells are compared by raw identity, without
// running an __eq metamethod. Two empty references are equal, references from different domains
// are not, and distinct cells of a closed state compare unequal instead of throwing.
bool ScriptRef::operator==(const ScriptRef& other) const {
    if (_cell == other._cell) return true;
    if (!_cell || !other._cell || _cell->state != other._cell->state) return false;
    detail::DomainState* st = _cell->state.get();
    if (!st->L) return false;
    lua_State* L = st->current;
    if (!lua_checkstack(L, 2)) throw ScriptError("script stack overflow", "");
    lua_rawgeti(L, LUA_REGISTRYINDEX, _cell->ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other._cell->ref);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

namespace detail {

// ---- dynamic values ------------------------------------------------------------------------

void PushValue(lua_State* L, const Value& value) {
    // Three slots cover the deepest need of one level: the table, a key and its element. Each
    // recursive call reserves its own.
    if (!lua_checkstack(L, 3)) throw ScriptError("script stack overflow", "");
    switch (value.kind()) {
        case Value::Kind::Nil:
            lua_pushnil(L);
            break;
        case Value::Kind::Bool:
            lua_pushboolean(L, value.AsBool());
            break;
        case Value::Kind::Integer:
            lua_pushinteger(L, value.AsInteger());
            break;
        case Value::Kind::Number:
            lua_pushnumber(L, value.AsNumber());
            break;
        case Value::Kind::Text:
            lua_pushlstring(L, value.AsText().data(), value.AsText().size());
            break;
        case Value::Kind::Object:
            PushObject(L, value.AsObject());
            break;
        case Value::Kind::Array: {
            const auto& array = value.AsArray();
            lua_createtable(L, static_cast<int>(array.size()), 0);
            lua_Integer k = 0;
            // Lua indexes from 1, hence the increment before the store. A Nil element between
            // others leaves a hole, so ReadTable would bring such an array back as a reference.
            for (const auto& element : array) {
                PushValue(L, element);
                lua_rawseti(L, -2, ++k);
            }
            break;
        }
        case Value::Kind::Table: {
            const auto& table = value.AsTable();
            lua_createtable(L, 0, static_cast<int>(table.size()));
            // Of two equal keys the later one wins here, whereas Value's operator[] finds the
            // earlier one.
            for (const auto& [key, element] : table) {
                lua_pushlstring(L, key.data(), key.size());
                PushValue(L, element);
                lua_rawset(L, -3);
            }
            break;
        }
        case Value::Kind::Ref:
            PushRef(L, Access::Cell(value.AsRef()).get());
            break;
    }
}

namespace {

// Limits the values read in one ToValue call, containers included and keys not: an array of 99999
// numbers just fits, since the array itself counts as one.
constexpr int kMaxValueNodes = 100000;

struct ValueReader {
    lua_State* L;
    DomainState* st;
    std::unordered_set<const void*> path;  // tables being converted (cycle guard)
    int nodes = 0;

    // Pushes a copy for PopRef to take, so the original slot stays where the caller expects it.
    Value AsRef(int index) {
        lua_pushvalue(L, index);
        return Value(Access::MakeRef(PopRef(st, L)));
    }

    // The index must be absolute, because nested reads push onto the stack and would shift a
    // relative one.
    Value Read(int index) {
        if (++nodes > kMaxValueNodes)
            throw ConversionError("script table too large to convert to a host value");
        // Switches on the actual type, so the string "10" stays text. Lua's number subtypes are
        // kept too: 3 becomes an Integer and 3.0 a Number.
        switch (lua_type(L, index)) {
            case LUA_TNONE:
            case LUA_TNIL:
                return Value();
            case LUA_TBOOLEAN:
                return Value(lua_toboolean(L, index) != 0);
            case LUA_TNUMBER:
                if (lua_isinteger(L, index))
                    return Value(static_cast<std::int64_t>(lua_tointeger(L, index)));
                return Value(static_cast<double>(lua_tonumber(L, index)));
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L, index, &n);
                return Value(std::string(s, n));
            }
            case LUA_TUSERDATA:
                if (ObjectBox* box = ToBox(L, index)) return Value(box->ref);
                return AsRef(index);
            case LUA_TTABLE:
                return ReadTable(index);
            default:
                return AsRef(index);
        }
    }

    // Plain tables become arrays (keys exactly 1..n) or string-keyed tables; tables with a
    // metatable (script objects), mixed tables and cycles stay script references.
    Value ReadTable(int index) {
        const void* id = lua_topointer(L, index);
        // A table already on the path would recurse for ever, so with t.self = t the inner t
        // becomes a reference. Running out of Lua stack on deep nesting falls back the same way
        // instead of failing.
        if (path.count(id) || !lua_checkstack(L, 4)) return AsRef(index);
        if (lua_getmetatable(L, index)) {
            lua_pop(L, 1);
            return AsRef(index);
        }
        lua_Integer length = static_cast<lua_Integer>(lua_rawlen(L, index));
        bool sequence = true;
        bool strings = true;
        lua_Integer count = 0;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            // Drops the value at once and leaves the key on top, where lua_next needs it unchanged
            // for the next step.
            lua_pop(L, 1);
            ++count;
            if (lua_type(L, -1) != LUA_TSTRING) strings = false;
            if (!lua_isinteger(L, -1) || lua_tointeger(L, -1) < 1 ||
                lua_tointeger(L, -1) > length) {
                sequence = false;
            }
        }
        // Keys are distinct, so when all are integers in 1..length and their count equals length,
        // none is missing. {10, 20, x = 1} has length 2 but count 3 and fails both tests. An empty
        // table passes both and becomes an empty array.
        sequence = sequence && count == length;
        if (!sequence && !strings) return AsRef(index);
        path.insert(id);
        Value result;
        if (sequence) {
            Value::Array array;
            array.reserve(static_cast<std::size_t>(length));
            for (lua_Integer k = 1; k <= length; ++k) {
                lua_rawgeti(L, index, k);
                array.push_back(Read(lua_gettop(L)));
                lua_pop(L, 1);
            }
            result = Value(std::move(array));
        } else {
            Value::Table table;
            lua_pushnil(L);
            while (lua_next(L, index)) {
                // The first pass proved that each key is a string, so lua_tostring does not
                // convert it in place, which would confuse lua_next. Entries keep the order of
                // lua_next, which Lua leaves unspecified.
                table.emplace_back(lua_tostring(L, -2), Read(lua_gettop(L)));
                lua_pop(L, 1);
            }
            result = Value::MakeTable(std::move(table));
        }
        // Only tables still being converted count as cycles. A table reached twice side by side is
        // therefore copied twice, and counted twice against the node limit.
        path.erase(id);
        return result;
    }
};

}  // namespace

// Leaves the Lua stack as it found it, also on failure: an exception from deep inside a table
// leaves keys and values of the open iterations behind, which the reset to top removes.
Value ToValue(lua_State* L, int index) {
    ValueReader reader{L, StateOf(L), {}, 0};
    int top = lua_gettop(L);
    try {
        Value v = reader.Read(lua_absindex(L, index));
        lua_settop(L, top);
        return v;
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
}

}  // namespace detail
}  // namespace Script
