/*
 * Exposes the world components to Lua scripts and registers them for scenes. Converters at the top
 * turn cell sizes, navigation paths and navigation hits into Lua tables. Field lists common to
 * both sides are written once, in helper templates that `BindWorld` and `RegisterWorldComponents`
 * each call with their own kind of builder. What only one side needs, such as methods or setters
 * that take number lists, is chained on afterwards.
 */
#include "corvane/world/world_bindings.h"

#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "corvane/world/building_grids.h"
#include "corvane/world/building_nav.h"
#include "corvane/world/lighting.h"
#include "corvane/world/sector.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/value_types.h"

namespace Script {

namespace {

// Indexed by the numeric value of the path status, so the order here has to follow that
// enumeration.
const char* const kPathStatus[] = {"PathComplete", "PathPartial", "PathInvalid"};

// Expects the target table on top of the stack. The pushed vector moves the table to −2, and
// `lua_setfield` pops the vector, so the stack ends as it began.
void PushVector3Field(lua_State* L, const char* name, const Engine::Vector3& v) {
    Converter<Engine::Vector3>::Push(L, v);
    lua_setfield(L, -2, name);
}

}  // namespace

/// A cell size `{x, y}` of integers.
template <>
struct Converter<glm::ivec2> {
    static glm::ivec2 Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) throw detail::Expected(L, i, "Engine.Vector2Int");
        // Made absolute because a relative index such as −1 would point at another value once the
        // first field is pushed.
        const int t = lua_absindex(L, i);
        glm::ivec2 v;
        lua_getfield(L, t, "x");
        v.x = Converter<int>::Get(L, -1);
        lua_getfield(L, t, "y");
        v.y = Converter<int>::Get(L, -1);
        // Both fields stay on the stack until here and are removed together, leaving the stack
        // balanced.
        lua_pop(L, 2);
        return v;
    }
    // Leaves exactly one new value on the stack: a size of 3 by 4 arrives as `{x = 3, y = 4}`. The
    // 2 in the call reserves room for the two named fields.
    static void Push(lua_State* L, const glm::ivec2& v) {
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, v.x);
        lua_setfield(L, -2, "x");
        lua_pushinteger(L, v.y);
        lua_setfield(L, -2, "y");
    }
};
template <>
struct TypeName<glm::ivec2> {
    // The same text that `Get` above reports when the argument is not a table; keep the two alike.
    static std::string Get() { return "Engine.Vector2Int"; }
};

/// `Engine::NavMeshPath` as `{corners = {Vector3...}, status = "PathComplete"...}`.
template <>
struct Converter<Engine::NavMeshPath> {
    // There is no matching `Get`, so this converter only carries paths from C++ to scripts. The
    // table is a snapshot, and changing it in a script does not affect the navigation system.
    static void Push(lua_State* L, const Engine::NavMeshPath& path) {
        lua_createtable(L, 0, 2);
        Converter<std::vector<Engine::Vector3>>::Push(L, path.corners);
        lua_setfield(L, -2, "corners");
        // The status is used as an index without a range check, so a new status value needs its
        // own entry in `kPathStatus`.
        lua_pushstring(L, kPathStatus[static_cast<int>(path.status)]);
        lua_setfield(L, -2, "status");
    }
};
template <>
struct TypeName<Engine::NavMeshPath> {
    static std::string Get() { return "Engine.NavMeshPath"; }
};

/// `Engine::NavMeshHit` as `{position, distance, mask, hit}`.
template <>
struct Converter<Engine::NavMeshHit> {
    // Also one-way. Each field is pushed above the table and then popped by `lua_setfield`, which
    // is why the table is found at −2 each time.
    static void Push(lua_State* L, const Engine::NavMeshHit& hit) {
        lua_createtable(L, 0, 4);
        PushVector3Field(L, "position", hit.position);
        lua_pushnumber(L, hit.distance);
        lua_setfield(L, -2, "distance");
        lua_pushinteger(L, hit.mask);
        lua_setfield(L, -2, "mask");
        lua_pushboolean(L, hit.hit);
        lua_setfield(L, -2, "hit");
    }
};
template <>
struct TypeName<Engine::NavMeshHit> {
    static std::string Get() { return "Engine.NavMeshHit"; }
};

}  // namespace Script

namespace Corvane::Render {

namespace {

// The fields that the script bindings and the scene registrations share; `binder` is either
// kind of builder (both chain `Field`).
auto& UnitFields(auto& binder) {
    // Returns the builder so that callers can go on chaining. A field added here reaches both
    // scripts and scenes, so it needs a type that both builders can handle.
    return binder.Field("isSubUnit", &BuildingUnit::isSubUnit)
        .Field("isLand", &BuildingUnit::isLand)
        .Field("isEdit", &BuildingUnit::isEdit)
        .Field("box", &BuildingUnit::box)
        .Field("nav", &BuildingUnit::nav)
        .Field("lands", &BuildingUnit::lands)
        .Field("desks", &BuildingUnit::desks)
        .Field("actions", &BuildingUnit::actions);
}

auto& SectorFields(auto& binder) {
    // These are plain fields: setting one does not rebuild the mesh, which takes a call to
    // `Render`.
    return binder.Field("fov", &Sector::fov)
        .Field("quality", &Sector::quality)
        .Field("clipMin", &Sector::clipMin)
        .Field("clipMax", &Sector::clipMax);
}

auto& AgentFields(auto& binder) {
    // The routine reads these values when a rebuild starts, so a change does not touch data that
    // is already built.
    return binder.Field("agentRadius", &BuildingNav::agentRadius)
        .Field("agentHeight", &BuildingNav::agentHeight)
        .Field("agentSlope", &BuildingNav::agentSlope)
        .Field("agentClimb", &BuildingNav::agentClimb);
}

auto& LightingFields(auto& binder) {
    // `lightProbes` is left out on purpose of sharing: only the script binding adds it, so the
    // scene registration does not have that field.
    return binder.Field("sceneName", &Lighting::sceneName)
        .Field("oneRenderer", &Lighting::oneRenderer)
        .Field("lightmap", &Lighting::lightmap)
        .Field("lightmapDir", &Lighting::lightmapDir)
        .Field("lightmapColor", &Lighting::lightmapColor)
        .Field("shadowMask", &Lighting::shadowMask)
        .Field("ambient", &Lighting::ambient)
        .Field("ambientLight", &Lighting::ambientLight);
}

// One texture of the lightmap table's entry `index`; nothing when there is no such entry.
Engine::Ref<Engine::Texture2D> LightmapEntry(
    int index, Engine::Ref<Engine::Texture2D> Engine::LightmapData::*texture) {
    // The member pointer selects the texture, which lets three script functions share one lookup.
    // An index without an entry gives an empty reference, not an error.
    const Engine::LightmapData* entry = Engine::LightmapSettings::Get(index);
    return entry ? entry->*texture : Engine::Ref<Engine::Texture2D>();
}

}  // namespace

// Binds the engine types first and the world types after them. Each component type is also passed
// to `ComponentFactories::Allow` once bound; `BuildingGridsAsset` is not, since it is a plain
// object and no component.
void BindWorld(Script::Domain& domain) {
    using Engine::Ref;

    // Engine.BoxCollider is bound with the camera rig (gesture_bindings.cpp).
    Script::Bind<Engine::NavMeshData>(domain, "Engine.NavMeshData")
        .Field("position", &Engine::NavMeshData::position)
        .Field("sourceBounds", &Engine::NavMeshData::sourceBounds);
    // Both functions take an optional area mask. When it is left out, −1 is used, which has every
    // bit set and so excludes no area.
    Script::Bind<Engine::NavMesh>(domain, "Engine.NavMesh")
        .StaticProperty("AllAreas", [] { return Engine::NavMesh::AllAreas; })
        .Static("CalculatePath",
                [](Engine::Vector3 from, Engine::Vector3 to, std::optional<int> mask) {
                    Engine::NavMeshPath path;
                    // The path is filled through the last argument. A script gets a path table in
                    // every case and has to read `status` to learn how the search went.
                    Engine::NavMesh::CalculatePath(from, to, mask.value_or(-1), path);
                    return path;
                })
        .Static(
            "SamplePosition",
            [](Engine::Vector3 position, float maxDistance,
               std::optional<int> mask) -> std::optional<Engine::NavMeshHit> {
                Engine::NavMeshHit hit;
                // A miss gives an empty optional, so scripts can test the result itself without
                // looking into its `hit` field.
                if (!Engine::NavMesh::SamplePosition(position, hit, maxDistance, mask.value_or(-1)))
                    return std::nullopt;
                return hit;
            });

    Script::Bind<Engine::LightProbes>(domain, "Engine.LightProbes")
        .Static("New",
                [](std::optional<std::string> name) {
                    // The name is optional; without one the object is called "LightProbes".
                    return Ref<Engine::LightProbes>(std::make_shared<Engine::LightProbes>(
                        name ? std::move(*name) : std::string("LightProbes")));
                })
        .Method("Sample", &Engine::LightProbes::Sample)
        .Field("positions", &Engine::LightProbes::positions)
        .Field("colors", &Engine::LightProbes::colors);
    // `lightmapCount` has a getter only, while `lightProbes` can be read and replaced. The three
    // texture functions accept any index and give an empty reference where the table has no entry.
    Script::Bind<Engine::LightmapSettings>(domain, "Engine.LightmapSettings")
        .StaticProperty(
            "lightmapCount",
            [] { return static_cast<int>(Engine::LightmapSettings::lightmaps().size()); })
        .StaticProperty("lightProbes", &Engine::LightmapSettings::lightProbes,
                        &Engine::LightmapSettings::SetLightProbes)
        .Static(
            "GetLightmapColor",
            [](int index) { return LightmapEntry(index, &Engine::LightmapData::lightmapColor); })
        .Static("GetLightmapDir",
                [](int index) { return LightmapEntry(index, &Engine::LightmapData::lightmapDir); })
        .Static("GetShadowMask",
                [](int index) { return LightmapEntry(index, &Engine::LightmapData::shadowMask); });

    Script::Bind<BuildingGridsAsset>(domain, "Corvane.Render.BuildingGridsAsset")
        .Field("grids", &BuildingGridsAsset::grids)
        .Method("ValueOf", &BuildingGridsAsset::ValueOf)
        // A grid holds an int per cell, and a vector per row: the script's memory limit bounds
        // what it may ask for.
        .Method("Parse",
                [](BuildingGridsAsset& grid, const std::string& value) {
                    // Each cell comes from one character, so the text length is an upper limit for
                    // the cells: "0120\n0000" has 9 characters and 8 cells. The check comes first,
                    // before `Parse` discards the old rows.
                    Script::CheckHostAllocation(value.size(), sizeof(int),
                                                "Corvane.Render.BuildingGridsAsset.Parse");
                    grid.Parse(value);
                })
        .Method("Stringify", &BuildingGridsAsset::Stringify)
        .Static("Init", [](int sizeX, int sizeY) {
            // Clamped before the cast, just as `Init` does, because a negative size would
            // otherwise become an enormous count and fail the check instead of giving an empty
            // grid.
            const auto rows = static_cast<std::size_t>(std::max(sizeY, 0));
            const auto columns = static_cast<std::size_t>(std::max(sizeX, 0));
            // Counts a row as its vector object plus its cells. With 4-byte integers, `Init(100,
            // 50)` is checked as 50 rows of 400 bytes plus one vector object each.
            Script::CheckHostAllocation(rows, sizeof(std::vector<int>) + columns * sizeof(int),
                                        "Corvane.Render.BuildingGridsAsset.Init(" +
                                            std::to_string(sizeX) + ", " + std::to_string(sizeY) +
                                            ")");
            return Ref<BuildingGridsAsset>(BuildingGridsAsset::Init(sizeX, sizeY));
        });
    // `CELL` is a static member, so a new value shifts the computed positions of every grid.
    // `ToPosition` reads it on each call.
    Script::Bind<BuildingGrids>(domain, "Corvane.Render.BuildingGrids")
        .Extends<Engine::Behaviour>()
        .StaticField("CELL", &BuildingGrids::CELL)
        .Field("asset", &BuildingGrids::asset)
        .Field("startPoint", &BuildingGrids::startPoint)
        .Field("size", &BuildingGrids::size)
        .Field("data", &BuildingGrids::data)
        .Method("ToPosition", &BuildingGrids::ToPosition)
        .Method("GetValue", &BuildingGrids::GetValue)
        .Method("Debug", &BuildingGrids::Debug);
    Script::ComponentFactories::Allow<BuildingGrids>();

    // Held in a variable because `AgentFields` takes its builder by non-const reference, which a
    // temporary cannot bind to.
    auto nav = Script::Bind<BuildingNav>(domain, "Corvane.Render.BuildingNav");
    nav.Extends<Engine::Behaviour>()
        .Field("data", &BuildingNav::data)
        .Field("bounds", &BuildingNav::bounds);
    AgentFields(nav)
        .Property("rebuildPending", &BuildingNav::rebuildPending)
        .Method("UpdateDataAsync", &BuildingNav::UpdateDataAsync)
        .Method("InitSources", &BuildingNav::InitSources)
        .Method("UpdateNavMeshDataAsync", [](BuildingNav& n) {
            // The routine copies `data` in its first step, which runs inside StartRoutine.
            if (!n.data)
                throw Engine::InvalidOperationError(
                    "BuildingNav.UpdateNavMeshDataAsync: the area has no navigation-mesh data");
            // Starts the routine on the component, so the script gets no routine object back. It
            // uses the sources pending at that moment, or an empty list when there are none.
            n.StartRoutine(n.UpdateNavMeshDataAsync());
        });
    Script::ComponentFactories::Allow<BuildingNav>();

    auto unit = Script::Bind<BuildingUnit>(domain, "Corvane.Render.BuildingUnit");
    UnitFields(unit.Extends<Engine::Behaviour>());
    Script::ComponentFactories::Allow<BuildingUnit>();

    auto lighting = Script::Bind<Lighting>(domain, "Corvane.Render.Lighting");
    // `Extends` comes first and hands its result to the shared list; the chain then continues with
    // the members that only scripts get.
    LightingFields(lighting.Extends<Engine::Behaviour>())
        .Field("lightProbes", &Lighting::lightProbes)
        .Method("FindIndex", &Lighting::FindIndex);
    Script::ComponentFactories::Allow<Lighting>();

    auto sector = Script::Bind<Sector>(domain, "Corvane.Render.Sector");
    // `Render` is exposed so that scripts can rebuild the mesh after changing the shape fields.
    SectorFields(sector.Extends<Engine::Behaviour>()).Method("Render", &Sector::Render);
    Script::ComponentFactories::Allow<Sector>();
}

// Uses short names such as "Sector", where the script side has "Corvane.Render.Sector". Methods
// are not registered here, only values that a scene can set.
void RegisterWorldComponents() {
    using Engine::ComponentRegistry;
    ComponentRegistry::Register<BuildingGrids>("BuildingGrids")
        .Field("asset", &BuildingGrids::asset)
        .Field("startPoint", &BuildingGrids::startPoint)
        .Setter<std::vector<int>>("size", [](BuildingGrids& g, const std::vector<int>& v) {
            // Takes exactly two numbers, so 12 and 8 give a size of 12 by 8. A list of another
            // length is ignored and the former size stays.
            if (v.size() == 2) g.size = {v[0], v[1]};
        });
    auto nav = ComponentRegistry::Register<BuildingNav>("BuildingNav");
    AgentFields(nav);
    nav.Field("data", &BuildingNav::data)
        .Setter<std::vector<float>>("bounds", [](BuildingNav& n, const std::vector<float>& v) {
            // The first three numbers form the first vector of the bounds and the last three the
            // second; any other count changes nothing. If `data` is set as well, `OnEnable`
            // replaces these bounds with the data's own.
            if (v.size() == 6) n.bounds = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
        });
    // Kept in a named variable, like the builders below, so the shared helper can take it by
    // reference.
    auto unit = ComponentRegistry::Register<BuildingUnit>("BuildingUnit");
    UnitFields(unit);
    auto lighting = ComponentRegistry::Register<Lighting>("Lighting");
    LightingFields(lighting);
    auto sector = ComponentRegistry::Register<Sector>("Sector");
    SectorFields(sector);
}

}  // namespace Corvane::Render
