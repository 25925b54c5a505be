// Cameras, render textures, textures, sprites, input, the display settings and the screenshot
// components as scripts use them, on the headless renderer.

#include <gtest/gtest.h>

#include "app/host_bindings.h"
#include "app/register.h"
#include "foundation/temp_folder.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"
#include "platform/script/domain.h"

namespace {

// Drives cameras, textures, input and display settings from Lua with a real renderer on a 32 x 64
// screen. SetUp configures the device before it creates the player, attaches the renderer to that
// player and then binds the host API; without a headless renderer the tests are skipped. Scripts
// keep their results in globals that Eval reads, and player->Step supplies the frame that deferred
// captures and simulated input wait for. Preferences, input and quality are process-wide, so
// TearDown puts them back.
class DisplayBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::DeviceProfile profile;
        profile.preferencesPath = (folder.Path() / "prefs.db").string();
        profile.screenWidth = 32;
        profile.screenHeight = 64;
        Engine::Application::Configure(profile);
        // Closed after the new profile is set, so a store opened under an earlier profile is not
        // carried into this test.
        Engine::Preferences::Close();
        player = std::make_unique<Engine::Player>();
        renderer = Render::Renderer::Create();
        // Skipping returns from SetUp, but TearDown still runs, which is why it checks the
        // renderer for null.
        if (!renderer) GTEST_SKIP() << "no headless OpenGL on this machine";
        renderer->Attach(*player);
        App::Register::All(domain);
        App::BindHost(domain);
    }
    void TearDown() override {
        // Detach comes first, while the player it was attached to still exists.
        if (renderer) renderer->Detach();
        player.reset();
        renderer.reset();
        Engine::Input::Reset();
        Engine::Preferences::Close();
        Engine::Application::Configure(Engine::DeviceProfile{});
        Engine::QualitySettings::SetQualityLevel(2);
    }
    // Adds the "return" itself, so it takes a single expression; statements go through domain.Run.
    std::string Eval(const std::string& expression) {
        Script::Value v = domain.Run("return " + expression);
        return v.IsNil() ? "nil" : v.AsText();
    }
    Corvane::Testing::TempFolder folder;
    Engine::LogCapture log;
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Render::Renderer> renderer;
    // The domain is a member, so it exists before SetUp runs and outlives the player and renderer
    // that TearDown resets.
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(DisplayBindingsTest, ScriptsRenderCamerasIntoTexturesAndCaptureTheScreen) {
    // The order matters in the middle part: the camera renders into rt, gives it up so that it
    // draws to the screen again, and rt is then made active because ReadPixels reads from the
    // active texture. The temporary is released after its pixels have been copied into tex.
    domain.Run(R"lua(
        local go = Engine.GameObject.Create("Cam")
        go.tag = "MainCamera"
        cam = go:AddComponent(Engine.Camera)
        cam.orthographic = true
        cam.orthographicSize = 1
        cam.backgroundColor = Engine.Color.new(0, 0, 1, 1)
        isMain = Engine.Camera.main == cam
        point = cam:WorldToScreenPoint(Engine.Vector3.new(0, 0, 5))
        ray = cam:ScreenPointToRay(Engine.Vector3.new(16, 32, 0))

        rt = Engine.RenderTexture.GetTemporary(8, 8, 24)
        cam.targetTexture = rt
        cam:Render()
        cam.targetTexture = nil
        Engine.RenderTexture.active = rt
        tex = Engine.Texture2D.New(8, 8)
        tex:ReadPixels({x = 0, y = 0, width = 8, height = 8}, 0, 0)
        tex:Apply()
        Engine.RenderTexture.active = nil
        Engine.RenderTexture.ReleaseTemporary(rt)
        sprite = Engine.Sprite.Create(tex, {x = 0, y = 0, width = 8, height = 8})
        png = tex:EncodeToPNG()

        shot = go:AddComponent(Corvane.Render.Screenshot)
        shot:Capture(function() captured = shot:GetTexture() end)
        cams = go:AddComponent(Corvane.Support.Screenshot)
        cams.cameras = {cam}
        whole = cams:GetSprite()
    )lua");
    EXPECT_EQ(Eval("tostring(isMain)"), "true");
    // The point lies straight ahead of the camera, so it maps to the centre of the 32 x 64 screen,
    // and z keeps its distance of 5.
    EXPECT_EQ(Eval("string.format('%.0f %.0f %.0f', point.x, point.y, point.z)"), "16 32 5");
    EXPECT_EQ(Eval("string.format('%.2f %.2f', ray.direction.z, ray.origin.z)"), "1.00 0.30");
    // Nothing stands in front of the camera, so the pixel shows the blue background colour.
    EXPECT_EQ(Eval("string.format('%.2f', tex:GetPixel(4, 4).b)"), "1.00");
    // No pivot was passed, so it defaults to the centre, given in pixels: half of 8 is 4.
    EXPECT_EQ(Eval("string.format('%.1f %.1f', sprite.pivot.x, sprite.pivot.y)"), "4.0 4.0");
    // A PNG file starts with one non-text byte followed by the letters PNG, hence characters 2 to
    // 4.
    EXPECT_EQ(Eval("png:sub(2, 4)"), "PNG");
    EXPECT_EQ(Eval("string.format('%d x %d', whole.texture.width, whole.texture.height)"),
              "32 x 64");
    // Capture is deferred: its callback has not run yet, and the step below completes the frame it
    // waits for.
    EXPECT_EQ(Eval("tostring(captured)"), "nil");
    player->Step(1.0f / 60);
    EXPECT_EQ(Eval("string.format('%d %.2f', captured.width, captured:GetPixel(3, 3).b)"),
              "32 1.00");
}

TEST_F(DisplayBindingsTest, ScriptsReadInputAndApplyDisplaySettings) {
    // Stored before the script adds the scaler, so that the component finds these settings when it
    // starts.
    Engine::Preferences::SetString("CameraPrefs", R"({"definition":16,"quality":1})");
    domain.Run(R"lua(
        local go = Engine.GameObject.Create("Cam")
        go:AddComponent(Engine.Camera)
        scaler = go:AddComponent(Corvane.Support.CameraScaler)
        window = go:AddComponent(Corvane.Support.Window)
        target = Engine.GameObject.Create("Model").transform
        preview = window:Monitoring(target, 16, 16)
    )lua");
    // The definition of 16 becomes the width, and the height follows from the 32 x 64 screen's
    // ratio: 16 * 64 / 32 = 32.
    EXPECT_EQ(Eval("Engine.Screen.currentResolution"), "16 x 32 @ 60Hz");
    EXPECT_EQ(Eval("tostring(Engine.QualitySettings.GetQualityLevel())"), "0");
    // Quality levels count from 0, but the names arrive as a Lua table that starts at 1, so level
    // 0 is names[1].
    EXPECT_EQ(Eval("Engine.QualitySettings.names[1]"), "Low");
    EXPECT_EQ(Eval("tostring(scaler.prefs.definition)"), "16");
    EXPECT_EQ(Eval("tostring(window.renderCamera ~= nil)"), "true");
    EXPECT_EQ(Eval("string.format('%d %d', preview.width, window.monitorCount)"), "16 1");
    domain.Run("Engine.Screen.sleepTimeout = Engine.SleepTimeout.NeverSleep");
    EXPECT_EQ(Engine::Screen::sleepTimeout(), Engine::SleepTimeout::NeverSleep);

    // Both events are fed in before the step, so the frame that follows reports them as new: the
    // key counts as just pressed and the touch is in its Began phase.
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
    Engine::Input::SimulateTouchDown(0, {5, 6});
    player->Step(1.0f / 60);
    // Escape is the key that was simulated, so this shows that the name 'Back' refers to the same
    // key.
    EXPECT_EQ(Eval("tostring(Engine.Input.GetKeyDown('Back'))"), "true");
    EXPECT_EQ(Eval("tostring(Engine.Input.GetKey(Engine.KeyCode.Escape))"), "true");
    EXPECT_EQ(Eval("Engine.Input.GetTouch(0).phase"), "Began");
    EXPECT_EQ(Eval("tostring(Engine.Input.touchCount)"), "1");
    // No mouse was simulated; the position follows the touch at (5, 6).
    EXPECT_EQ(Eval("string.format('%.0f', Engine.Input.mousePosition.y)"), "6");
    // An unknown key name is an error rather than a key that is never down, so a misspelling in a
    // script shows up.
    EXPECT_THROW(domain.Run("Engine.Input.GetKey('Hyper')"), std::exception);
}

}  // namespace
