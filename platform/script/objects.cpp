// Engine objects as userdata, bound classes and the trampolines through which scripts call
// the host.

#include <new>

#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/detail/host_call.h"
#include "platform/script/detail/state.h"

namespace Script::detail {

// Raises the text kept in the domain state. `lua_error` leaves by a jump or an exception of Lua's
// own and does not return, so the message lives in the state and not in a local string here. Level
// 1 is the caller of the running C function, which puts the script's own position in front of the
// text.
int RaiseHostError(lua_State* L) {
    DomainState* st = StateOf(L);
    luaL_where(L, 1);
    lua_pushlstring(L, st->hostError.data(), st->hostError.size());
    lua_concat(L, 2);
    return lua_error(L);
}

namespace {

// Key (its address) under which instance metatables hold their ClassInfo.
const char kClassInfoKey = 0;

// A template because the two argument errors are separate types that both offer `position` and
// `what()`. Position 1, `Engine.Input.GetTouch` and "number expected, got nil" give: bad argument
// #1 to 'Engine.Input.GetTouch' (number expected, got nil).
template <class E>
std::string ArgumentMessage(const E& e, const Member& m) {
    return "bad argument #" + std::to_string(e.position) + " to '" + m.qualified + "' (" +
           e.what() + ")";
}

// The bodies of the trampolines below: they throw, `HostCall` turns that into the Lua error.

int DispatchMember(lua_State* L, Member* m) {
    // Stack index of the first real argument: 1 for static functions, 2 for methods, whose object
    // takes slot 1.
    int first = 1;
    Engine::Object* self = nullptr;
    if (m->kind == Member::Kind::Method) {
        ObjectBox* box = ToBox(L, 1);
        // A script can take a method from one object and call it with another, as in
        // `camera.Render(light)`. The overloads receive `self` as a plain `Engine::Object*`, so
        // its class has to be checked against the owner before the call.
        if (!box || !box->info->IsA(m->owner)) {
            throw Engine::ArgumentError("calling '" + m->name + "' on bad self (" + m->owner->name +
                                        " expected, got " + Describe(L, 1) +
                                        "); call instance members with ':'");
        }
        // The box outlives the engine object: its class is still known, but its reference tests
        // false once the object is destroyed.
        if (!box->ref) {
            throw Engine::NullReferenceError("'" + m->name + "' called on a destroyed " +
                                             box->info->name);
        }
        self = box->ref.get();
        first = 2;
    }
    // For `t:Move(x, y)` the stack holds 3 values and `first` is 2, so argc is 3 - 2 + 1 = 2.
    int argc = lua_gettop(L) - first + 1;
    for (const Overload& o : m->overloads) {
        // Overloads are chosen by argument count alone. `AddFunction` refuses overlapping ranges,
        // so at most one can match, and a failed conversion below ends the call instead of trying
        // another overload.
        if (argc < o.minArgs || argc > o.maxArgs) continue;
        try {
            return o.call(L, first, self);
        } catch (const ArgumentConversionError& e) {
            throw Engine::ArgumentError(ArgumentMessage(e, *m));
        } catch (const DestroyedArgumentError& e) {
            throw Engine::NullReferenceError(ArgumentMessage(e, *m));
        }
    }
    // Lists the accepted counts for the message: overloads taking 1 and 2 to 3 arguments give "1
    // or 2-3".
    std::string counts;
    for (const Overload& o : m->overloads) {
        if (!counts.empty()) counts += " or ";
        counts += std::to_string(o.minArgs);
        if (o.maxArgs != o.minArgs) {
            counts += '-';
            counts += std::to_string(o.maxArgs);
        }
    }
    throw Engine::ArgumentError("'" + m->qualified + "' takes " + counts + " arguments, got " +
                                std::to_string(argc));
}

// The Lua function of every bound static function and method (upvalue 1: the Member).
int MemberCall(lua_State* L) {
    // A raw pointer into the class's member list. The closure keeps it as long as the function
    // exists, so members must not move or be removed after binding.
    auto* m = static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    return HostCall(L, [&]() -> int { return DispatchMember(L, m); });
}

// `box` is null for static properties, which then run their getter with a null `self`.
int ReadProperty(lua_State* L, Member* m, ObjectBox* box) {
    Engine::Object* self = nullptr;
    if (box) {
        // `BoxGc` clears `info`. Lua may still hand a finalised userdata to another finaliser, so
        // a property access can meet such a box.
        if (!box->info) throw Engine::NullReferenceError("the object was released");
        if (!box->ref) {
            throw Engine::NullReferenceError("property '" + m->name + "' read on a destroyed " +
                                             box->info->name);
        }
        self = box->ref.get();
    }
    return m->get(L, 0, self);
}

int WriteProperty(lua_State* L, Member* m, ObjectBox* box, int valueIndex) {
    // An empty setter marks the property as read-only. This is tested before the object, so the
    // message is the same whether or not the object still lives.
    if (!m->set)
        throw Engine::InvalidOperationError("property '" + m->qualified + "' is read-only");
    Engine::Object* self = nullptr;
    if (box) {
        if (!box->info) throw Engine::NullReferenceError("the object was released");
        if (!box->ref) {
            throw Engine::NullReferenceError("property '" + m->name + "' assigned on a destroyed " +
                                             box->info->name);
        }
        self = box->ref.get();
    }
    // Only failed conversions get the property name added here; other errors thrown by a setter
    // pass on unchanged.
    try {
        m->set(L, valueIndex, self);
    } catch (const ConversionError& e) {
        throw Engine::ArgumentError("bad value for property '" + m->qualified + "' (" + e.what() +
                                    ")");
    } catch (const DestroyedObjectError& e) {
        throw Engine::NullReferenceError("bad value for property '" + m->qualified + "' (" +
                                         e.what() + ")");
    }
    return 0;
}

// Raises "<a>'<key>'<b><class name>" with the caller's position; plain C data only.
int RaiseText(lua_State* L, const char* a, int key, const char* b, const ClassInfo* info) {
    // `lua_error` may skip C++ destructors, so no object that owns memory is alive in this
    // function. The seven pieces for `lua_concat` are the position, `a`, a quote, the key, a
    // quote, `b` and the class name.
    luaL_where(L, 1);
    lua_pushstring(L, a);
    lua_pushliteral(L, "'");
    // Accepts keys of any type, so `object[true] = 1` also gets a readable message. `key` has to
    // be an absolute index, because the pushes above have moved the top.
    luaL_tolstring(L, key, nullptr);
    lua_pushliteral(L, "'");
    lua_pushstring(L, b);
    lua_pushstring(L, info->name.c_str());
    lua_concat(L, 7);
    return lua_error(L);
}

// Instance __index (upvalue 1: members table, upvalue 2: ClassInfo): methods come straight from
// the members table (which chains to the bases); properties run their getter.
int InstanceIndex(lua_State* L) {
    // Fixes the stack at object and key, so that the lookup result is certain to be at -1.
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    // A normal, not a raw, access: it follows the `__index` chain set by `ChainMembers` and so
    // finds members of the base classes.
    lua_gettable(L, lua_upvalueindex(1));
    // Only properties are stored as light userdata. A function is returned as it is, and an
    // unknown name gives nil without an error.
    if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) return 1;
    auto* m = static_cast<Member*>(lua_touserdata(L, -1));
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    return HostCall(L, [&]() -> int { return ReadProperty(L, m, box); });
}

int InstanceNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    // A write that finds no property is an error, unlike a read, so a misspelt name is noticed and
    // scripts cannot attach fields of their own to engine objects.
    if (lua_type(L, -1) == LUA_TFUNCTION)
        return RaiseText(L, "method ", 2, " cannot be assigned in ", info);
    if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) return RaiseText(L, "no property ", 2, " in ", info);
    auto* m = static_cast<Member*>(lua_touserdata(L, -1));
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    return HostCall(L, [&]() -> int { return WriteProperty(L, m, box, 3); });
}

// Despite the name it also returns static functions, so callers check `kind`. It searches this
// class alone: statics are not inherited from a base. The lookup builds a `std::string`, which may
// throw, so it runs in `Guarded` and passes its result out through `found`.
Member* FindStaticProperty(lua_State* L, const ClassInfo* info, int key) {
    if (lua_type(L, key) != LUA_TSTRING) return nullptr;
    const char* name = lua_tostring(L, key);
    Member* found = nullptr;
    Guarded(L, [&]() -> int {
        auto it = info->staticMembers.find(name);
        if (it != info->staticMembers.end()) found = it->second;
        return 0;
    });
    return found;
}

// __index of the statics table (upvalue 1: ClassInfo): static properties.
int StaticIndex(lua_State* L) {
    // Lua gets here only for names missing from the statics table. Static functions are stored
    // there directly and do not pay for this lookup.
    auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    Member* m = FindStaticProperty(L, info, 2);
    if (!m || m->kind != Member::Kind::StaticProperty) {
        lua_pushnil(L);
        return 1;
    }
    return HostCall(L, [&]() -> int { return ReadProperty(L, m, nullptr); });
}

// __newindex of a class table (upvalue 1: ClassInfo).
int StaticNewIndex(lua_State* L) {
    // The class table itself stays empty, so each ordinary assignment to it arrives here, even one
    // to a name that is bound.
    auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    Member* m = FindStaticProperty(L, info, 2);
    if (!m) return RaiseText(L, "no static property ", 2, " in ", info);
    if (m->kind != Member::Kind::StaticProperty)
        return RaiseText(L, "static function ", 2, " cannot be assigned in ", info);
    return HostCall(L, [&]() -> int { return WriteProperty(L, m, nullptr, 3); });
}

int ClassToString(lua_State* L) {
    auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushstring(L, info->name.c_str());
    return 1;
}

// Lua frees the box's memory without running its C++ destructor, so `Reset` is what gives the
// reference back. An exception must not travel through Lua's C frames and is dropped.
int BoxGc(lua_State* L) {
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    if (!box || !box->info) return 0;
    // Also runs while the domain closes, so it does not go through `Guarded`.
    HostFrame frame = EnterHost(L);
    // Cleared before the reference is dropped: if destroying the object leads back here or into
    // `PushObject`, the box already counts as released.
    box->info = nullptr;
    try {
        box->ref.Reset();  // may destroy the object
    } catch (...) {
    }
    LeaveHost(frame, 0);
    return 0;
}

// Compares the engine objects, not the userdata. One object can have a second box after its first
// was released, and the two would otherwise differ. A foreign or released userdata on either side
// gives false.
int BoxEq(lua_State* L) {
    ObjectBox* a = ToBox(L, 1);
    ObjectBox* b = ToBox(L, 2);
    lua_pushboolean(L, a && b && a->ref.get() == b->ref.get());
    return 1;
}

// Printing works in all three states and raises no error for a dead object: "released object",
// "Engine.Camera (destroyed)", or "Engine.Camera: Main" for a live object named Main.
int BoxToString(lua_State* L) {
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    return HostCall(L, [&]() -> int {
        std::string text;
        if (!box->info) {
            text = "released object";
        } else if (!box->ref) {
            text = box->info->name + " (destroyed)";
        } else {
            text = box->info->name + ": " + box->ref->name();
        }
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    });
}

// Stores the name of `info` in its instance metatable.
void NameMetatable(lua_State* L, const ClassInfo& info) {
    // Called again by `BindClass`, since a class may first be created under a provisional name.
    // `__metatable` makes `getmetatable` return the name and `setmetatable` fail in scripts; the C
    // function `lua_getmetatable` ignores it, so `ToBox` still works.
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.metatableRef);
    lua_pushstring(L, info.name.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushstring(L, info.name.c_str());
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

// Points the members table of `info` at the members of its base.
void ChainMembers(lua_State* L, const ClassInfo& info) {
    // Replaces whatever chain was there, so `SetBase` can call it again after changing the base. A
    // class without a base gets its metatable removed.
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
    if (info.base) {
        lua_createtable(L, 0, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, info.base->membersRef);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    } else {
        lua_pushnil(L);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 1);
}

// The closures hold the address of `info`, which stays put because the domain owns each class
// through a `unique_ptr`, even when its map grows.
void BuildInstanceMetatable(DomainState* st, ClassInfo& info) {
    lua_State* L = st->current;
    if (!lua_checkstack(L, 6)) throw ScriptError("script stack overflow", "");
    lua_newtable(L);  // members
    info.membersRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 0, 8);
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, InstanceIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, InstanceNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, BoxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, BoxEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, BoxToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushlightuserdata(L, &info);
    // The mark by which `ToBox` tells these boxes from userdata of other libraries.
    lua_rawsetp(L, -2, &kClassInfoKey);
    info.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // These two find their tables through `metatableRef` and `membersRef`, so both references must
    // be stored first.
    NameMetatable(L, info);
    ChainMembers(L, info);
}

// The root class is created on demand, so objects can be pushed even before anything is bound as
// `Engine.Object`.
ClassInfo& ObjectClass(DomainState* st) {
    return EnsureClass(st, typeid(Engine::Object), "Engine.Object",
                       [](const Engine::Object*) { return true; });
}

// Picks the class for the object's dynamic type: an exact entry if there is one, else the deepest
// class whose test accepts the object. For an unregistered type derived from
// `SkinnedMeshRenderer`, both that class and `MeshRenderer` match, and the first wins by its
// greater depth. The object must not be null.
const ClassInfo* ClassFor(DomainState* st, const Engine::Object* object) {
    std::type_index type = typeid(*object);
    auto cached = st->dynamicClassCache.find(type);
    if (cached != st->dynamicClassCache.end()) return cached->second;
    const ClassInfo* best = nullptr;
    auto exact = st->classes.find(type);
    if (exact != st->classes.end() && exact->second->isInstance) {
        best = exact->second.get();
    } else {
        for (const auto& [t, info] : st->classes) {
            if (info->isInstance && info->isInstance(object) &&
                (!best || info->Depth() > best->Depth())) {
                best = info.get();
            }
        }
    }
    // May add a class to `st->classes`, and so has to come after the loop over that map.
    if (!best) best = &ObjectClass(st);
    // The result holds until the set of classes or their bases change, so `EnsureClass`,
    // `BindClass` and `SetBase` empty this cache.
    st->dynamicClassCache[type] = best;
    return best;
}

// "Engine.Camera" gives "Engine" and "Camera". An empty part or one starting with a digit throws,
// so "", "Engine..Camera" and "Engine.2D" are all refused. The tests use plain ASCII ranges and do
// not depend on the locale.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string_view part =
            path.substr(start, dot == std::string_view::npos ? dot : dot - start);
        bool valid = !part.empty() && !(part[0] >= '0' && part[0] <= '9');
        for (char c : part)
            valid = valid && (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9'));
        if (!valid) throw Engine::ArgumentError("bad binding path '" + std::string(path) + "'");
        parts.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool IsClassTable(lua_State* L, DomainState* st, int index) {
    // A relative index such as -1 would point elsewhere after the next push.
    index = lua_absindex(L, index);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->classTablesRef);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    bool is = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return is;
}

// Builds two levels: the empty class table looks up names in the statics table, which holds the
// static functions, and that falls back to `StaticIndex` for properties. Instances use separate
// tables, so `Engine.Camera.Render` finds no method.
void CreateClassTable(lua_State* L, DomainState* st, ClassInfo& info) {
    lua_newtable(L);  // the class table: an empty proxy, so every write reaches __newindex
    int cls = lua_gettop(L);
    lua_newtable(L);  // statics
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, StaticIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    // `luaL_ref` pops what it stores, so it gets a copy; the original becomes `__index` of the
    // class table below.
    lua_pushvalue(L, -1);
    info.staticsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 0, 5);
    // Moves the new metatable under the statics table, so that `lua_setfield` can take the statics
    // as its value.
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushlightuserdata(L, &info);
    lua_pushcclosure(L, ClassToString, 1);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, info.name.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushstring(L, info.name.c_str());
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, cls);
    lua_pushvalue(L, cls);
    info.classTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Registers the table itself as a key leading to its class. `IsClassTable`, `Describe` and
    // `Converter<TypeArg>` recognise class tables by this entry.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->classTablesRef);
    lua_pushvalue(L, cls);
    lua_pushlightuserdata(L, &info);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// The returned reference is stored by address in the index maps and in Lua, so `info.members` has
// to keep its elements in place as it grows. `qualified` is fixed here, so the class should have
// its final name by now.
Member& NewMember(ClassInfo& info, MemberKind kind, std::string_view name) {
    Member& m = info.members.emplace_back();
    m.kind = kind;
    m.owner = &info;
    m.name = std::string(name);
    m.qualified = info.name + "." + m.name;
    return m;
}

void CheckName(std::string_view name) {
    if (name.empty()) throw Engine::ArgumentError("empty member name");
}

}  // namespace

// ---- objects -------------------------------------------------------------------------------

void PushObject(lua_State* L, const Engine::Ref<Engine::Object>& ref) {
    if (!ref) {
        lua_pushnil(L);
        return;
    }
    DomainState* st = StateOf(L);
    if (!lua_checkstack(L, 4)) throw ScriptError("script stack overflow", "");
    Engine::Object* object = ref.get();
    // The cache maps an engine object's address to its box, so pushing one object twice gives the
    // same userdata, which scripts can then use as a table key.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->objectCacheRef);
    if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
        auto* box = static_cast<ObjectBox*>(lua_touserdata(L, -1));
        // A cached box that was finalised already is of no use; the code falls through and makes a
        // new one, which replaces it.
        if (box->info) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    const ClassInfo* info = ClassFor(st, object);
    void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    // The box is constructed before it gets its metatable: from then on `BoxGc` may run on it and
    // must not find raw memory.
    new (memory) ObjectBox{ref, info};
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, object);
    // Drops the cache table and leaves just the new box on the stack.
    lua_remove(L, -2);
}

// Gives null for anything that is not a live box, released ones included. A box whose engine
// object was destroyed is still returned, so callers have to test `ref` themselves.
ObjectBox* ToBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_rawgetp(L, -1, &kClassInfoKey);
    bool ours = lua_type(L, -1) == LUA_TLIGHTUSERDATA;
    lua_pop(L, 2);
    if (!ours) return nullptr;
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    return box->info ? box : nullptr;
}

// Names a value for error messages: a box by its class, a class table as "class Engine.Camera",
// the rest by Lua type. An index past the top gives "no value", as when a method is called with no
// arguments at all.
std::string Describe(lua_State* L, int index) {
    if (ObjectBox* box = ToBox(L, index)) return box->info->name;
    if (lua_type(L, index) == LUA_TTABLE && IsClassTable(L, StateOf(L), index)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, StateOf(L)->classTablesRef);
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 2);
        return "class " + info->name;
    }
    return luaL_typename(L, index);
}

// Entries that `EnsureClass` made for a base or for the root, but that no path was bound to, count
// as not found.
const ClassInfo* FindClass(DomainState* st, std::type_index type) {
    auto it = st->classes.find(type);
    return it != st->classes.end() && it->second->bound ? it->second.get() : nullptr;
}

std::string BoundClassName(lua_State* L, std::type_index type) {
    const ClassInfo* info = FindClass(StateOf(L), type);
    return info ? info->name : std::string();
}

// The first call for a type decides; on later calls the name and the test are ignored. Types
// without `isInstance` are not engine objects and get no instance metatable.
ClassInfo& EnsureClass(DomainState* st, std::type_index type, const std::string& name,
                       bool (*isInstance)(const Engine::Object*)) {
    auto it = st->classes.find(type);
    if (it != st->classes.end()) return *it->second;
    auto owned = std::make_unique<ClassInfo>(name, type);
    ClassInfo& info = *owned;
    info.isInstance = isInstance;
    st->classes.emplace(type, std::move(owned));
    st->dynamicClassCache.clear();
    if (isInstance) {
        // The test for the root type ends the recursion, since `ObjectClass` itself comes back
        // through this function.
        if (type != std::type_index(typeid(Engine::Object))) info.base = &ObjectClass(st);
        BuildInstanceMetatable(st, info);
    }
    return info;
}

// Binding a type again under the same path returns the existing class, while a different path
// throws. The path is walked before the class is touched, so a name that is taken leaves the class
// unbound.
ClassInfo& BindClass(DomainState* st, std::type_index type, std::string_view path,
                     bool (*isInstance)(const Engine::Object*)) {
    std::vector<std::string> parts = SplitPath(path);
    std::string fullName(path);
    auto existing = st->classes.find(type);
    if (existing != st->classes.end() && existing->second->bound) {
        if (existing->second->name != fullName) {
            throw Engine::ArgumentError("the class is bound as '" + existing->second->name +
                                        "' already, not '" + fullName + "'");
        }
        return *existing->second;
    }
    lua_State* L = st->current;
    if (!lua_checkstack(L, 8)) throw ScriptError("script stack overflow", "");
    int top = lua_gettop(L);
    // Puts the stack back on every way out, the exceptions below included, so the steps in between
    // need not balance their pushes.
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, top};
    // Walk or create the namespace tables.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    std::string walked;
    // Stops before the last part: for "Engine.Camera" it finds or creates `Engine`, and "Camera"
    // becomes the slot for the class table.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        walked += (walked.empty() ? "" : ".") + parts[i];
        lua_pushstring(L, parts[i].c_str());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, parts[i].c_str());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (lua_type(L, -1) != LUA_TTABLE || IsClassTable(L, st, -1)) {
            throw Engine::ArgumentError("cannot bind '" + fullName + "': '" + walked +
                                        "' is not a namespace");
        }
        // Removes the parent, so just the current namespace table is on top for the next round.
        lua_remove(L, -2);
    }
    lua_pushstring(L, parts.back().c_str());
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1))
        throw Engine::ArgumentError("cannot bind '" + fullName + "': the name is taken");
    lua_pop(L, 1);

    // The class may exist already, made as a base of another under the name given there. Its name
    // is therefore overwritten, and the metatable, if it has one, is renamed as well.
    ClassInfo& info = EnsureClass(st, type, fullName, isInstance);
    info.name = fullName;
    info.bound = true;
    if (info.metatableRef != LUA_NOREF) NameMetatable(L, info);
    CreateClassTable(L, st, info);
    lua_pushstring(L, parts.back().c_str());
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.classTableRef);
    lua_rawset(L, -3);
    st->dynamicClassCache.clear();
    return info;
}

void MarkEnumeration(ClassInfo& info) {
    info.enumeration = true;
}

// Looks at the class's own members; those of its bases are not searched.
bool HasMember(const ClassInfo& info, std::string_view name) {
    std::string key(name);
    return info.staticMembers.count(key) != 0 || info.instanceMembers.count(key) != 0;
}

// Engine object classes start with `Engine.Object` as base, so only another base shows that one
// was declared.
bool HasOwnBase(const ClassInfo& info) {
    return info.base && info.base->type != std::type_index(typeid(Engine::Object));
}

void SetBase(DomainState* st, ClassInfo& info, std::type_index base, const std::string& baseName,
             bool (*isInstance)(const Engine::Object*)) {
    // The base need not be bound yet: an entry is made for it now, and a later `BindClass`
    // completes the same entry.
    ClassInfo& b = EnsureClass(st, base, baseName, isInstance);
    // A loop in the chain of bases would keep member lookups from ending.
    if (b.IsA(&info)) throw Engine::ArgumentError("'" + info.name + "' cannot extend itself");
    info.base = &b;
    ChainMembers(st->current, info);
    st->dynamicClassCache.clear();
}

// Overloads share one `Member` and one Lua function per name. A further overload is only appended,
// since the installed closure reaches it through the same pointer.
void AddFunction(DomainState* st, ClassInfo& info, MemberKind kind, std::string_view name,
                 Overload overload, Signature signature) {
    CheckName(name);
    st->CheckOpen();
    auto& index = kind == Member::Kind::Static ? info.staticMembers : info.instanceMembers;
    auto it = index.find(std::string(name));
    if (it != index.end()) {
        Member& m = *it->second;
        if (m.kind != kind)
            throw Engine::ArgumentError("'" + m.qualified + "' is bound as a property already");
        for (const Overload& o : m.overloads) {
            // Two ranges overlap when each starts no later than the other ends. An existing 1-2
            // clashes with a new 2-3, since 2 <= 2 and 1 <= 3, but not with 3-3, since 3 <= 2
            // fails.
            if (overload.minArgs <= o.maxArgs && o.minArgs <= overload.maxArgs) {
                throw Engine::ArgumentError("overloads of '" + m.qualified +
                                            "' overlap in their argument counts");
            }
        }
        m.overloads.push_back(std::move(overload));
        m.signatures.push_back(std::move(signature));
        return;
    }
    Member& m = NewMember(info, kind, name);
    m.overloads.push_back(std::move(overload));
    m.signatures.push_back(std::move(signature));
    index.emplace(m.name, &m);
    lua_State* L = st->current;
    if (!lua_checkstack(L, 3)) throw ScriptError("script stack overflow", "");
    lua_rawgeti(L, LUA_REGISTRYINDEX,
                kind == Member::Kind::Static ? info.staticsRef : info.membersRef);
    lua_pushstring(L, m.name.c_str());
    lua_pushlightuserdata(L, &m);
    lua_pushcclosure(L, MemberCall, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Unlike functions, properties cannot be bound twice under one name, nor take the name of a
// function of the same kind, static or instance.
void AddProperty(DomainState* st, ClassInfo& info, MemberKind kind, std::string_view name,
                 Thunk get, Setter set, std::string valueType) {
    CheckName(name);
    st->CheckOpen();
    bool isStatic = kind == Member::Kind::StaticProperty;
    auto& index = isStatic ? info.staticMembers : info.instanceMembers;
    if (index.count(std::string(name)))
        throw Engine::ArgumentError("'" + info.name + "." + std::string(name) +
                                    "' is bound already");
    Member& m = NewMember(info, kind, name);
    m.get = std::move(get);
    m.set = std::move(set);
    m.signatures.push_back(Signature{{}, std::move(valueType), 0});
    index.emplace(m.name, &m);
    if (isStatic) return;  // found through the statics table's __index
    lua_State* L = st->current;
    if (!lua_checkstack(L, 3)) throw ScriptError("script stack overflow", "");
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
    lua_pushstring(L, m.name.c_str());
    // Stored as light userdata, not as a function: that is how `InstanceIndex` and
    // `InstanceNewIndex` know to run the getter or setter.
    lua_pushlightuserdata(L, &m);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

}  // namespace Script::detail

namespace Script {

std::type_index TypeArg::type() const {
    return _info->type;
}
const std::string& TypeArg::name() const {
    return _info->name;
}

// False for classes created without an instance test, which do not describe engine objects.
bool TypeArg::IsObjectClass() const {
    return _info->isInstance != nullptr;
}
// A null object, or a class without an instance test, gives false instead of an error.
bool TypeArg::IsInstance(const Engine::Object* object) const {
    return object && _info->isInstance && _info->isInstance(object);
}

TypeArg Converter<TypeArg>::Get(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TTABLE) {
        detail::DomainState* st = detail::StateOf(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, st->classTablesRef);
        lua_pushvalue(L, index);
        // For a table that is no class the lookup gives nil, `lua_touserdata` turns that into
        // null, and the code goes on to the error below.
        lua_rawget(L, -2);
        auto* info = static_cast<const detail::ClassInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 2);
        if (info) return TypeArg(info);
    }
    throw detail::Expected(L, index, "type (a class table such as Engine.Sprite)");
}

void Converter<TypeArg>::Push(lua_State* L, const TypeArg& type) {
    // Pushes the very table that scripts know as `Engine.X`, so comparing the two with `==` holds.
    // The class must be bound, since `BindClass` is what creates that table.
    lua_rawgeti(L, LUA_REGISTRYINDEX, type._info->classTableRef);
}

}  // namespace Script
