// The world components as scripts use them, on real Lua through the script domain: building
// grids read from text, an area's navigation rebuilt around building boxes by a script routine
// that waits for the rebuild while the frames go on, path and position queries, lighting
// installed when enabled, and sector meshes.

#include <gtest/gtest.h>

#include "app/host_bindings.h"
#include "app/register.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/lighting.h"
#include "platform/engine/engine.h"
#include "platform/nav/nav_builder.h"
#include "platform/script/domain.h"

namespace {

// Runs Lua against the world components in a live player and compares the results as text. Set-up
// creates the player before binding the domain; scripts then build their scene and leave results
// in Lua globals for later Eval calls. Navigation rebuilds are followed by a coroutine that C++
// resumes through the script's Resume function, with one frame stepped between resumes. Navigation
// data, lightmaps and the ambient colour are static state that outlives a test, so TearDown puts
// them back.
class WorldBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<Engine::Player>();
        App::Register::All(domain);
        App::BindHost(domain);
    }
    void TearDown() override {
        // Released first, so a test that stops between its two HoldBuilds calls does not leave
        // builds held for the next one.
        Engine::NavMeshBuilder::HoldBuilds(false);
        Engine::NavMesh::RemoveAllNavMeshData();
        Engine::LightmapSettings::Reset();
        Engine::Light::ambientLight = ambient;
        // Members are destroyed in reverse order, which would end the domain before the player;
        // resetting here makes the player go first.
        player.reset();
    }
    std::string Eval(const std::string& expression) {
        // The tostring wrapper lets nil, booleans and numbers be compared as text; a float keeps
        // its fraction, so 8 held as a float reads "8.0".
        return domain.Run("return tostring(" + expression + ")").AsText();
    }
    // Steps frames, resuming the script routine `routine` once per frame, until it has ended; the
    // number of frames it took, or -1 after 600. A stepped frame waits for the navigation builds
    // started before it, so the count is the same on every run.
    int RunRoutine() {
        for (int frames = 0; frames < 600; ++frames) {
            // Checked before stepping, so a routine that ends on its first resume counts 0 frames
            // and a result of 1 means one step was needed. Resume asserts on coroutine.resume, so
            // a script error is raised instead of passing for a normal end.
            if (Eval("Resume()") == "dead") return frames;
            player->Step(1.0f / 60);
        }
        return -1;
    }
    // Read while the fixture is constructed, before a test can change it, and written back in
    // TearDown.
    Engine::Color ambient = Engine::Light::ambientLight;
    Engine::LogCapture log;
    std::unique_ptr<Engine::Player> player;
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(WorldBindingsTest, ScriptsReadGridsAndPlaceCells) {
    domain.Run(R"lua(
        local R = Corvane.Render
        grid = R.BuildingGridsAsset.Init(3, 2)
        grid:Parse("0120\r\n3456")
        values = string.format("%d %d %d %d %d", grid:ValueOf(2, 0), grid:ValueOf(0, 1),
                               grid:ValueOf(4, 0), grid:ValueOf(0, 2), grid:ValueOf(-1, 0))
        text = grid:Stringify()
        local short = R.BuildingGridsAsset.Init(1, 1)
        ok, err = pcall(function() short:Parse("123\n45\n678") end)
        unset = short:ValueOf(0, 1) .. " " .. short:ValueOf(0, 0)

        local go = Engine.GameObject.Create("Grids")
        grids = go:AddComponent(R.BuildingGrids)
        grids.startPoint = Engine.Vector3.new(10, 0, 20)
        grids.data = grid
        corner = grids:ToPosition(4, 2)
    )lua");
    // ValueOf takes the column and then the row: (2, 0) is the 2 in "0120" and (0, 1) the 3 in
    // "3456". Cells outside the grid read 10, negative columns included.
    EXPECT_EQ(Eval("values"), "2 3 10 10 10");
    // All four columns come back although Init asked for three, so the size follows the parsed
    // text, and "\r\n" is written back as "\n".
    EXPECT_EQ(Eval("text"), "0120\n3456");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("line 2"), std::string::npos) << Eval("err");
    // After the failed parse, (0, 0) reads 1, as in the first line of the text, while (0, 1) reads
    // the same 10 as a cell outside the grid.
    EXPECT_EQ(Eval("unset"), "10 1");
    EXPECT_EQ(Eval("Corvane.Render.BuildingGrids.CELL"), "0.5");
    // The first argument runs along z and the second along x, in steps of 0.5 from startPoint: z =
    // 20 + 4 * 0.5 = 22 and x = 10 + 2 * 0.5 = 11.
    EXPECT_EQ(Eval("corner.x .. ' ' .. corner.y .. ' ' .. corner.z"), "11.0 0.0 22.0");
    player->Step(1.0f / 60);
    // A grid set before start stays.
    EXPECT_EQ(Eval("grids.data == grid and grids:GetValue(1, 1)"), "4");

    // The host's memory for a grid counts against the script's limit: a grid larger than the
    // script may hold is an error, not an allocation that gets the host killed.
    for (const char* call : {"Init(100000, 100000)", "Init(2147483647, 2147483647)"}) {
        // The second pair also guards against overflow: 2147483647 squared wraps to 1 in 32 bits,
        // which would look like a tiny grid.
        SCOPED_TRACE(call);
        const std::string error = domain
                                      .Run(std::string("local ok, e = pcall(function() ") +
                                           "return Corvane.Render.BuildingGridsAsset." + call +
                                           " end) return ok and 'accepted' or tostring(e)")
                                      .AsText();
        EXPECT_NE(error.find(std::string("BuildingGridsAsset.") + call), std::string::npos)
            << error;
        EXPECT_NE(error.find("more than the script memory limit leaves"), std::string::npos)
            << error;
    }
    // An ordinary size is still accepted, and grids has one entry per row, so its length is the
    // second argument.
    EXPECT_EQ(Eval("#Corvane.Render.BuildingGridsAsset.Init(300, 200).grids"), "200");
}

TEST_F(WorldBindingsTest, ARoutineRebuildsTheAreaAroundBuildingsAndQueriesIt) {
    // The ground spans -10 to 10 on x and z. With the buildings at x = -3 and 3, the boxes cover x
    // from -4 to -2 and from 2 to 4, each with z from -4 to 4, so the straight line from (-8, 0,
    // 0) to (8, 0, 0) crosses both but can be walked round at either end. The child without a mesh
    // checks that the rebuild copes with one.
    domain.Run(R"lua(
        local R = Corvane.Render
        local V = Engine.Vector3.new
        local area = Engine.GameObject.Create("Area")
        local ground = Engine.GameObject.Create("Ground")
        ground.transform:SetParent(area.transform, false)
        local mesh = Engine.Mesh.New()
        mesh.vertices = {V(-10, 0, -10), V(-10, 0, 10), V(10, 0, 10), V(10, 0, -10)}
        mesh.triangles = {0, 1, 2, 0, 2, 3}
        ground:AddComponent(Engine.MeshFilter).mesh = mesh
        Engine.GameObject.Create("NoMesh").transform:SetParent(area.transform, false)
        nav = area:AddComponent(R.BuildingNav)
        nav.bounds = {center = V(0, 0, 0), size = V(20, 0, 20)}

        -- Two buildings with their placement boxes, which hide outside edit mode.
        boxes, units = {}, {}
        for i, x in ipairs({-3, 3}) do
            local building = Engine.GameObject.Create("Building" .. i)
            building.transform.position = V(x, 1, 0)
            local placement = Engine.GameObject.Create("Placement")
            placement.transform:SetParent(building.transform, false)
            local box = placement:AddComponent(Engine.BoxCollider)
            box.size = V(2, 2, 8)
            local unit = building:AddComponent(R.BuildingUnit)
            unit.box = box
            unit.isEdit = i == 2
            boxes[i], units[i] = box, unit
        end

        from, to = V(-8, 0, 0), V(8, 0, 0)
        function Rebuild(list)
            routine = coroutine.create(function()
                nav:UpdateDataAsync(list)
                frames = 0
                while nav.rebuildPending do
                    frames = frames + 1
                    coroutine.yield()
                end
                path = Engine.NavMesh.CalculatePath(from, to)
            end)
        end
        function Resume()
            if coroutine.status(routine) ~= "dead" then assert(coroutine.resume(routine)) end
            return coroutine.status(routine)
        end
    )lua");
    // Bounds read as scripts write them, the same way as the camera rig's.
    EXPECT_EQ(Eval("nav.bounds.size.x .. ' ' .. nav.bounds.extents.z"), "20.0 10.0");
    player->Step(1.0f / 60);
    EXPECT_EQ(Eval("units[1].box.gameObject.activeSelf"), "false");
    EXPECT_EQ(Eval("units[2].box.gameObject.activeSelf"), "true");  // in edit mode

    // The frames go on while the build is held.
    Engine::NavMeshBuilder::HoldBuilds(true);
    // The first box now sits on an inactive object, but it is passed in the list and must still be
    // cut out of the navigation.
    domain.Run("Rebuild(boxes)");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Eval("Resume()"), "suspended");
        player->Step(1.0f / 60);
    }
    // While the hold is on the routine stays suspended, so this has to come before RunRoutine.
    Engine::NavMeshBuilder::HoldBuilds(false);
    // Fatal on failure, because the checks below read path, which the routine sets only as its
    // last step.
    ASSERT_EQ(RunRoutine(), 1);  // released, the build completes in the next frame
    // Five yields while the build was held, plus one on the first resume after the release; the
    // resume after that finds the rebuild finished.
    EXPECT_EQ(Eval("frames"), "6");
    EXPECT_EQ(Eval("path.status"), "PathComplete");
    // An unobstructed path has just its two end points, so a third corner means a bend.
    EXPECT_GT(std::stoi(Eval("#path.corners")), 2);  // around the buildings
    // No corner lies inside a building's box.
    EXPECT_EQ(Eval(R"lua((function()
        for _, c in ipairs(path.corners) do
            if math.abs(math.abs(c.x) - 3) < 1 and math.abs(c.z) < 4 then return false end
        end
        return true end)())lua"),
              "true");

    // Without a list no boxes are cut out, so those of the previous rebuild must not linger.
    domain.Run("Rebuild(nil)");
    ASSERT_EQ(RunRoutine(), 1);
    EXPECT_EQ(Eval("#path.corners"), "2");  // straight again
    // Lua counts from 1, so the second corner is the destination, at x = 8.
    EXPECT_EQ(Eval("path.corners[2].x"), "8.0");
    EXPECT_EQ(Eval("Engine.NavMesh.SamplePosition(Engine.Vector3.new(2, 1, 3), 2).hit"), "true");
    // The ground ends at x = 10, 50 units away, and with a reach of 1 the query gives nil rather
    // than a result whose hit is false.
    EXPECT_EQ(Eval("Engine.NavMesh.SamplePosition(Engine.Vector3.new(60, 0, 0), 1)"), "nil");
    EXPECT_EQ(Eval("nav.data.name .. ' ' .. nav.data.sourceBounds.size.x"), "Area 0.0");

    // The rebuild step on its own, with no rebuild requested, builds from no sources at all and
    // swaps the empty copy in.
    domain.Run(R"lua(
        routine = coroutine.create(function()
            nav:UpdateNavMeshDataAsync()
            while Engine.NavMesh.SamplePosition(Engine.Vector3.new(2, 1, 3), 2) do
                coroutine.yield()
            end
        end)
    )lua");
    // The frame count does not matter here; only -1 fails, meaning the point that could be sampled
    // above was still found after 600 frames.
    ASSERT_GE(RunRoutine(), 0);
    EXPECT_EQ(Eval("nav.rebuildPending"), "false");
    // The second value from pcall is the error message. find takes a pattern, so the hyphen is
    // escaped with a percent sign.
    EXPECT_EQ(Eval("select(2, pcall(function() nav.data = nil nav:UpdateNavMeshDataAsync() end))"
                   ":find('the area has no navigation%-mesh data') ~= nil"),
              "true");
}

TEST_F(WorldBindingsTest, LightingInstallsWhenEnabledAndSectorsBuildTheirFan) {
    // Five entries make index 2, the one the renderer below uses, an existing slot.
    Engine::LightmapSettings::SetLightmaps(std::vector<Engine::LightmapData>(5));
    // Each holder is inactive while its component is added and filled in, so the fields are
    // already set when SetActive(true) enables it; otherwise the lighting would be enabled with
    // nothing assigned.
    domain.Run(R"lua(
        local R = Corvane.Render
        local quad = Engine.GameObject.Create("Quad")
        renderer = quad:AddComponent(Engine.MeshRenderer)
        renderer.lightmapIndex = 2
        color = Engine.Texture2D.New(2, 2)

        local holder = Engine.GameObject.Create("Lighting")
        holder:SetActive(false)
        lighting = holder:AddComponent(R.Lighting)
        lighting.oneRenderer = renderer
        lighting.lightmap = true
        lighting.lightmapColor = color
        dir, mask = Engine.Texture2D.New(2, 2), Engine.Texture2D.New(2, 2)
        lighting.lightmapDir, lighting.shadowMask = dir, mask
        probes = Engine.LightProbes.New()
        probes.positions = {Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(4, 0, 0)}
        probes.colors = {Engine.Color.new(1, 0, 0, 1), Engine.Color.new(0, 0, 1, 1)}
        lighting.lightProbes = probes
        lighting.ambient = true
        lighting.ambientLight = Engine.Color.new(0.25, 0.5, 0.75, 1)
        holder:SetActive(true)

        -- Neither a renderer nor a scene: nothing is installed, not even the ambient colour.
        local idle = Engine.GameObject.Create("Idle")
        idle:SetActive(false)
        local none = idle:AddComponent(R.Lighting)
        none.sceneName = "no such scene"
        none.ambient = true
        none.ambientLight = Engine.Color.new(1, 0, 0, 1)
        idle:SetActive(true)
        noIndex = none:FindIndex()

        local fan = Engine.GameObject.Create("Fan")
        filter = fan:AddComponent(Engine.MeshFilter)
        sector = fan:AddComponent(R.Sector)
    )lua");
    // The lighting fills slot 2 in place, so the number of lightmaps stays at five.
    EXPECT_EQ(Eval("Engine.LightmapSettings.lightmapCount"), "5");
    EXPECT_EQ(Eval("Engine.LightmapSettings.GetLightmapColor(2) == color"), "true");
    EXPECT_EQ(Eval("Engine.LightmapSettings.GetLightmapDir(2) == dir and "
                   "Engine.LightmapSettings.GetShadowMask(2) == mask and "
                   "Engine.LightmapSettings.GetShadowMask(7) == nil"),
              "true");
    EXPECT_EQ(Eval("Engine.LightmapSettings.lightProbes == probes"), "true");
    // The sample comes from the nearest probe, not a blend: x = 3 is 1 from the blue probe and 3
    // from the red one, where interpolation would give 0.75.
    EXPECT_EQ(Eval("probes:Sample(Engine.Vector3.new(3, 0, 0)).b"), "1.0");
    // The first index comes from the assigned renderer's lightmapIndex; -1 is the answer when
    // there is nothing to take one from.
    EXPECT_EQ(Eval("lighting:FindIndex() .. ' ' .. noIndex"), "2 -1");
    // The idle component is enabled later, so had it installed its red, green would read 0 here.
    EXPECT_EQ(Eval("Engine.Light.ambientLight.g"), "0.5");

    // A fan of n triangles needs a centre and n + 1 rim points: 64 triangles give 66 vertices and
    // 192 indices. No frame has been stepped, so the mesh exists as soon as the component is
    // added.
    EXPECT_EQ(Eval("#filter.mesh.vertices .. ' ' .. #filter.mesh.triangles"), "66 192");
    // The second vertex lies on the rim, one unit from the centre at 45 degrees, where x and z are
    // both the square root of 0.5.
    EXPECT_EQ(Eval("string.format('%.4f %.4f %.1f', filter.mesh.vertices[2].x, "
                   "filter.mesh.vertices[2].z, filter.mesh.uv[2].x)"),
              "0.7071 0.7071 1.0");
    domain.Run("sector.quality = 1 sector:Render()");
    // At quality 1 two triangles remain: a centre and three rim points, with six indices.
    EXPECT_EQ(Eval("#filter.mesh.vertices .. ' ' .. #filter.mesh.triangles"), "4 6");
    // One entry from adding the component and one from the explicit Render call.
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "Sector.Render:Fan"), 2);
}

}  // namespace
