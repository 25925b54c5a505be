// Display and quality settings: the view on tall screens, the player's resolution, the render
// switches and the quality level, from the stored settings record.

#include <gtest/gtest.h>

#include "corvane/support/camera_scaler.h"
#include "foundation/temp_folder.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;
using Corvane::Support::CameraScaler;

// Runs the scaler against a private preferences file and a simulated screen, so the tests see only
// the settings they store themselves. Make fixes the screen, the stored record and the camera
// before the scaler wakes, and the tests then compare the camera, screen and render settings with
// expected values. Later changes to the record are applied by calling Refresh on the same scaler.
class CameraScalerTest : public ::testing::Test {
protected:
    // The screen mode and quality level are static engine state, so both get a known start here:
    // level 2 leaves room for a test to see it lowered.
    void SetUp() override {
        DeviceProfile profile;
        profile.preferencesPath = (folder.Path() / "prefs.db").string();
        Application::Configure(profile);
        Preferences::Close();
        QualitySettings::SetQualityLevel(2);
        Screen::SetFullScreen(true);
    }
    // The player ends first, while the store is still configured. The default profile then
    // replaces the path into the temporary folder, which goes away with the fixture.
    void TearDown() override {
        player.reset();
        Preferences::Close();
        Application::Configure(DeviceProfile{});
    }
    // A camera on a `width` × `height` screen with `settings` stored, then the scaler added.
    Ref<Camera> Make(int width, int height, const char* settings, bool autoFOV,
                     bool orthographic = false) {
        // Screen size and record must be in place before the activation below, which is when the
        // scaler applies them. A null record writes nothing, so a value stored earlier would
        // remain.
        Screen::SetSize(width, height);
        if (settings) Preferences::SetString(CameraScaler::PrefsKey, settings);
        auto go = GameObject::Create("cam");
        auto camera = go->AddComponent<Camera>();
        camera->orthographic = orthographic;
        // These starting values, 60 and 5, are what the tables expect wherever the view must stay
        // unchanged.
        camera->fieldOfView = 60;
        camera->orthographicSize = 5;
        renderSettings = go->AddComponent<CameraRenderSettings>();
        go->SetActive(false);  // fields first, then creation on activation
        scaler = go->AddComponent<CameraScaler>();
        scaler->autoFOV = autoFOV;
        go->SetActive(true);
        return camera;
    }
    Corvane::Testing::TempFolder folder;
    std::unique_ptr<Player> player = std::make_unique<Player>();
    std::unique_ptr<LogCapture> log = std::make_unique<LogCapture>();
    Ref<CameraScaler> scaler;
    Ref<CameraRenderSettings> renderSettings;
};

TEST_F(CameraScalerTest, TallScreensWidenTheViewAndTheResolutionFollowsTheSettings) {
    struct Case {
        const char* name;
        int width, height;
        const char* settings;
        bool autoFOV, orthographic, fullScreen;
        float fov, size;
        int resultWidth, resultHeight;
    };
    // A definition is the new width, and the height keeps the screen's aspect: 720 on 1080 × 2400
    // gives 720 * 2400 / 1080 = 1600. 1440 exceeds the width of 1080, so it applies only when
    // forced, giving 3200. Widening changes the field of view or the orthographic size according
    // to the projection, never both.
    const Case cases[] = {
        {"no settings", 1080, 2400, nullptr, false, false, true, 60, 5, 1080, 2400},
        {"tall, perspective", 1080, 2400, nullptr, true, false, true, 68, 5, 1080, 2400},
        {"tall, orthographic", 1080, 2400, nullptr, true, true, true, 60, 8, 1080, 2400},
        {"reference aspect stops everything", 1080, 1920, R"({"definition":720})", true, false,
         true, 60, 5, 1080, 1920},
        {"definition 720", 1080, 2400, R"({"definition":720})", true, false, true, 68, 5, 720,
         1600},
        {"definition 720 without autoFOV", 1080, 2400, R"({"definition":720})", false, false, true,
         60, 5, 720, 1600},
        {"not smaller than the screen", 1080, 2400, R"({"definition":1440})", false, false, true,
         60, 5, 1080, 2400},
        {"forced", 1080, 2400, R"({"definition":1440,"forced":1})", false, false, true, 60, 5, 1440,
         3200},
        {"windowed", 1080, 2400, R"({"definition":720})", false, false, false, 60, 5, 1080, 2400},
        {"not JSON", 1080, 2400, "definition=720", false, false, true, 60, 5, 1080, 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so the previous record must go or the cases without settings
        // would inherit it.
        Preferences::DeleteKey(CameraScaler::PrefsKey);
        Screen::SetFullScreen(c.fullScreen);
        auto camera = Make(c.width, c.height, c.settings, c.autoFOV, c.orthographic);
        EXPECT_FLOAT_EQ(camera->fieldOfView, c.fov);
        EXPECT_FLOAT_EQ(camera->orthographicSize, c.size);
        EXPECT_EQ(Screen::width(), c.resultWidth);
        EXPECT_EQ(Screen::height(), c.resultHeight);
        // The log line is expected only where the resolution really changes.
        if (c.resultWidth != c.width) {
            EXPECT_TRUE(log->Contains("Screen.SetResolution(" + std::to_string(c.resultWidth) +
                                      "," + std::to_string(c.resultHeight) + ") -> " +
                                      Screen::currentResolution()));
        }
    }
}

TEST_F(CameraScalerTest, RefreshAppliesTheRenderSwitchesAndOnlyEverLowersTheQuality) {
    Make(1080, 1920, nullptr, false);
    EXPECT_TRUE(renderSettings->renderShadows);
    EXPECT_TRUE(renderSettings->renderPostProcessing);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 2);

    // A stored 1 turns a render switch off.
    Preferences::SetString(CameraScaler::PrefsKey, R"({"renderShadows":1,"quality":1})");
    scaler->Refresh();
    EXPECT_FALSE(renderSettings->renderShadows);
    EXPECT_TRUE(renderSettings->renderPostProcessing);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_TRUE(log->Contains("SetQualityLevel(0)"));

    // This record omits renderShadows, and shadows come back on: Refresh applies the whole record
    // and does not merge it with the previous one.
    Preferences::SetString(CameraScaler::PrefsKey, R"({"renderPostProcessing":1,"quality":0})");
    scaler->Refresh();
    EXPECT_TRUE(renderSettings->renderShadows);
    EXPECT_FALSE(renderSettings->renderPostProcessing);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_EQ(scaler->prefs.quality, 0);

    // Absent members: quality reads −1; text that is no JSON: everything 0.
    Preferences::SetString(CameraScaler::PrefsKey, "{}");
    scaler->Refresh();
    EXPECT_EQ(scaler->prefs.quality, -1);
    // The last read left −1, so the 0 below shows that a failed parse replaces the old settings.
    Preferences::SetString(CameraScaler::PrefsKey, "{oops");
    scaler->Refresh();
    EXPECT_EQ(scaler->prefs.quality, 0);
}

}  // namespace
