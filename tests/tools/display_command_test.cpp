// What the host shows: `corvane demo --screenshot` writes the finished frame of the demo's game
// scene, `corvane run --window` opens a real window (under Xvfb) and bad display flags are
// refused with a clear message.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tools/child_process.h"
#include "tools/demo_run.h"
#include "tools/png_image.h"

namespace fs = std::filesystem;

namespace {

using Outcome = ToolsTest::ChildResult;

// Runs a shell command; its standard output and error together.
Outcome Shell(const std::string& command) {
    return ToolsTest::RunChild(command + " 2>&1");
}

using ToolsTest::Image;

Image Load(const fs::path& file) {
    return ToolsTest::LoadPng(file);
}

class DisplayCommand : public ::testing::Test {
protected:
    void SetUp() override {
        work = ToolsTest::TestFolder("display-test");
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(work); }
    fs::path work;
    const std::string corvane = CORVANE_BINARY;
};

TEST_F(DisplayCommand, DemoScreenshotShowsTheArenaAndTheHud) {
    // Its own run (not the shared one): --stats headless adds a line a second.
    const fs::path shot = work / "out.png";
    Outcome run =
        Shell(corvane + " demo --seconds 300 --stats --screenshot '" + shot.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    // --stats headless: a line a second with what the frames drew and what the game holds.
    std::smatch stats;
    ASSERT_TRUE(std::regex_search(
        run.out, stats,
        std::regex(
            "\\[Stats\\] \\d+ fps, frame [0-9.]+ ms \\(worst [0-9.]+ ms\\), ([1-9]\\d*) draw "
            "calls, ([1-9]\\d*) triangles, textures [0-9.]+ [KM]iB, Lua [0-9.]+ [KM]iB, "
            "([1-9]\\d*) bundles, \\d+ cache entries, \\d+ transfers in flight")))
        << run.out;
    Image image = Load(shot);
    ASSERT_EQ(image.width, 1080) << run.out;
    ASSERT_EQ(image.height, 1920);
    // The HUD's dark bar at the top, the camera's sky above the horizon, the green ground below.
    auto hud = image.At(900, 40), sky = image.At(540, 300), ground = image.At(540, 1700);
    EXPECT_LT(hud[0], 60);
    EXPECT_NEAR(sky[0], 46, 12);
    EXPECT_NEAR(sky[2], 107, 12);
    EXPECT_GT(ground[1], ground[0] + 30);
    EXPECT_GT(ground[1], ground[2] + 30);
    // The HUD's caption: yellow glyph pixels in the bar.
    int caption = 0;
    for (int y = 10; y < 70; ++y)
        for (int x = 160; x < 560; ++x)
            if (auto c = image.At(x, y); c[0] > 180 && c[1] > 150 && c[2] < 140) ++caption;
    EXPECT_GT(caption, 200);
    std::set<int> colours;
    for (int y = 0; y < image.height; y += 37)
        for (int x = 0; x < image.width; x += 29) {
            auto c = image.At(x, y);
            colours.insert(c[0] << 16 | c[1] << 8 | c[2]);
        }
    EXPECT_GT(colours.size(), 20u) << "the image looks blank";
}

TEST_F(DisplayCommand, RunOpensAWindowUnderXvfbOrGoesOnWithRenderingOff) {
    if (Shell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // Installed content from the kept demo run; the run itself is cut after a few frames.
    const ToolsTest::DemoRun& demo = ToolsTest::SharedDemoRun();
    ASSERT_EQ(demo.status, 0) << demo.out;
    const fs::path keep = demo.keep;
    const fs::path shot = work / "window.png";
    Outcome run =
        Shell("xvfb-run -a -s '-screen 0 800x600x24' " + corvane + " run --installed '" +
              (keep / "installed").string() + "' --data '" + (work / "data").string() +
              "' --window --size 360x640 --frames 12 --screenshot '" + shot.string() + "@10'");
    EXPECT_NE(run.out.find("[Render] window rendering on OpenGL"), std::string::npos) << run.out;
    Image image = Load(shot);
    EXPECT_EQ(image.width, 360) << run.out;
    EXPECT_EQ(image.height, 640);

    // The window bears the game's name; SIGTERM ends a windowed run with 143 like any other.
    // (The desktop's own libraries keep a few allocations to the end, which a leak-checking
    // build would turn into a failed exit: the headless runs check the leaks.)
    Outcome term = Shell(
        "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 800x600x24' sh -c \"" + corvane +
        " run --installed '" + (keep / "installed").string() + "' --data '" +
        (work / "data").string() +
        "' --window --size 360x640 --seconds 60 >/dev/null 2>&1 & p=\\$!; i=0;"
        " while [ \\$i -lt 300 ] && ! xwininfo -root -tree | grep -q 'Corvane demo'; do"
        " sleep 0.1; i=\\$((i+1)); done; xwininfo -root -tree | grep -o '\\\"Corvane demo\\\"' |"
        " head -1; kill -TERM \\$p; wait \\$p; echo status=\\$?\"");
    EXPECT_NE(term.out.find("\"Corvane demo\""), std::string::npos) << term.out;
    EXPECT_NE(term.out.find("status=143"), std::string::npos) << term.out;

    // A window destroyed from outside breaks the X connection: the run ends as if the window
    // had been closed, instead of the X library's exit with status 1. (What went with the
    // connection is not released, so leak checks stay off here too.)
    if (Shell("command -v xkill").status == 0) {
        Outcome killed =
            Shell("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 800x600x24' sh -c \"" +
                  corvane + " run --installed '" + (keep / "installed").string() + "' --data '" +
                  (work / "data").string() +
                  "' --window --size 360x640 --seconds 60 2>&1 & p=\\$!; i=0;"
                  " while [ \\$i -lt 300 ] && ! xwininfo -root -tree | grep -q 'Corvane demo'; do"
                  " sleep 0.1; i=\\$((i+1)); done; xkill -id \\$(xwininfo -root -tree |"
                  " grep 'Corvane demo' | head -1 | awk '{print \\$1}') >/dev/null; wait \\$p;"
                  " echo status=\\$?\"");
        EXPECT_NE(killed.out.find("the window was closed"), std::string::npos) << killed.out;
        EXPECT_NE(killed.out.find("status=0"), std::string::npos) << killed.out;
    }

    // Where the driver cannot be loaded the run goes on with rendering off and one warning,
    // and a screenshot asked for fails with a clear message instead of a black picture.
    Outcome off = Shell("LIBGL_DRIVERS_PATH=/nonexistent " + corvane + " run --installed '" +
                        (keep / "installed").string() + "' --data '" + (work / "data").string() +
                        "' --frames 5 --screenshot '" + (work / "off.png").string() + "'");
    EXPECT_EQ(off.status, 2) << off.out;
    const std::string warning = "[Render] no graphics context";
    auto first = off.out.find(warning);
    EXPECT_NE(first, std::string::npos) << off.out;
    EXPECT_EQ(off.out.find(warning, first + 1), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("cannot take the screenshot"), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("rendering is off"), std::string::npos) << off.out;
    EXPECT_FALSE(fs::exists(work / "off.png"));
}

// A game whose scripts capture the finished frame of a camera that clears to orange, log the
// picture's colour (or why there is none) and quit.
constexpr const char* kCaptureGame = R"lua(
local Game = {}
local shot, frames = nil, 0
function Game.Awake()
    local camera = Engine.GameObject.Create("Cam"):AddComponent(Engine.Camera)
    camera.clearFlags = Engine.CameraClearFlags.SolidColor
    camera.backgroundColor = Engine.Color.new(1, 0.5, 0, 1)
    shot = Engine.GameObject.Create("Shot"):AddComponent(Corvane.Render.Screenshot)
end
function Game.Update()
    frames = frames + 1
    if frames ~= 3 then return end
    local ok, err = pcall(function()
        shot:Capture(function()
            local c = shot:GetTexture():GetPixel(10, 10)
            Engine.Log.Info(string.format("[Demo] captured %.1f,%.1f,%.1f", c.r, c.g, c.b))
            Engine.Application.Quit()
        end)
    end)
    if not ok then
        Engine.Log.Info("[Demo] no capture: " .. tostring(err))
        Engine.Application.Quit()
    end
end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";

TEST_F(DisplayCommand, APlainRunRendersSoTheScriptsCapturesHoldTheFrame) {
    std::ofstream(work / "project.json") << R"({"version": "1.0.0"})";
    fs::create_directories(work / "scripts");
    fs::create_directories(work / "content/Configs");
    std::ofstream(work / "content/Configs/readme.txt") << "a capture test";
    std::ofstream(work / "scripts/Game.lua") << kCaptureGame;
    auto run = [&](const std::string& prefix, const std::string& flags) {
        return Shell(prefix + corvane + " run --project '" + work.string() +
                     "' --size 64x64 --seconds 30 " + flags);
    };
    // No output flag: the frame is drawn headless all the same.
    Outcome plain = run("", "");
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("[Demo] captured 1.0,0.5,0.0"), std::string::npos) << plain.out;
    // Rendering turned off, or no graphics context to be had: the capture fails, saying why.
    for (const auto& [prefix, flags] : {std::pair<std::string, std::string>{"", "--no-render"},
                                        {"LIBGL_DRIVERS_PATH=/nonexistent ", ""}}) {
        Outcome off = run(prefix, flags);
        EXPECT_EQ(off.status, 0) << off.out;
        EXPECT_NE(off.out.find("Screenshot.Capture: rendering is off"), std::string::npos)
            << prefix << flags << ": " << off.out;
        EXPECT_EQ(off.out.find("[Demo] captured"), std::string::npos) << off.out;
    }
}

TEST_F(DisplayCommand, F3ShowsAndHidesTheStatsOverlayOverTheFrame) {
    // A game that clears the screen to orange and keeps running until the frame budget.
    std::ofstream(work / "project.json") << R"({"version": "1.0.0"})";
    fs::create_directories(work / "scripts");
    fs::create_directories(work / "content/Configs");
    std::ofstream(work / "content/Configs/readme.txt") << "an overlay test";
    std::ofstream(work / "scripts/Game.lua") << R"lua(
local Game = {}
function Game.Awake()
    local camera = Engine.GameObject.Create("Cam"):AddComponent(Engine.Camera)
    camera.clearFlags = Engine.CameraClearFlags.SolidColor
    camera.backgroundColor = Engine.Color.new(1, 0.5, 0, 1)
end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";
    // White glyphs and green graph bars in the panel's corner of the last frame.
    auto panelPixels = [&](const std::string& keys) {
        const fs::path timeline = work / "keys.jsonl", shot = work / "shot.png";
        std::ofstream(timeline) << keys;
        Outcome run = Shell(corvane + " run --project '" + work.string() +
                            "' --size 360x640 --frames 40 --input '" + timeline.string() +
                            "' --screenshot '" + shot.string() + "'");
        EXPECT_EQ(run.status, 0) << run.out;
        Image image = Load(shot);
        int count = 0;
        for (int y = 0; y < 150 && y < image.height; ++y)
            for (int x = 0; x < 270 && x < image.width; ++x) {
                auto c = image.At(x, y);
                if ((c[0] > 200 && c[1] > 200 && c[2] > 200) || (c[1] > 150 && c[0] < 140)) ++count;
            }
        return count;
    };
    const std::string press =
        "{\"frame\": 5, \"key\": \"F3\"}\n{\"frame\": 6, \"key\": \"F3\", "
        "\"down\": false}\n";
    const std::string again =
        "{\"frame\": 9, \"key\": \"F3\"}\n{\"frame\": 10, \"key\": \"F3\", "
        "\"down\": false}\n";
    EXPECT_EQ(panelPixels(""), 0);             // headless, without --stats: hidden
    EXPECT_GT(panelPixels(press), 200);        // hundreds of glyph and bar pixels
    EXPECT_EQ(panelPixels(press + again), 0);  // pressed twice: hidden again
}

TEST_F(DisplayCommand, DemoWindowPlaysOnAfterTheSummaryUntilItsBudget) {
    if (Shell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // In a window the scripts log their summary and keep playing; the given budget ends the run,
    // which still counts as a finished demo. A window's frame steps are capped, so game time runs
    // behind the wall clock on a slow machine: the budget leaves room for a sanitizer build on
    // two busy cores drawing the lit, textured arena in software (a few frames a second). (The
    // desktop's own libraries keep a few allocations to the end, which a leak-checking build would
    // turn into a failed exit: the headless runs check the leaks.)
    Outcome run = Shell("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 800x600x24' " +
                        corvane + " demo --window --seconds 120 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[Render] window rendering on OpenGL"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  scripts             [Demo] motd="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  ended               the time budget ran out"), std::string::npos)
        << run.out;
}

// The first match of `pattern`'s group 1 in `text` (empty when none).
std::string Match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

TEST_F(DisplayCommand, RunReplaysADragPinchAndTwirlThatMoveTheDemoCamera) {
    // Installed and published content from the kept demo run, served again on its port.
    const ToolsTest::DemoRun& demo = ToolsTest::SharedDemoRun();
    ASSERT_EQ(demo.status, 0) << demo.out;
    const fs::path keep = demo.keep;
    ToolsTest::DemoPortLock portLock(demo);
    const std::string port =
        Match(Shell("cat '" + (keep / "demo.json").string() + "'").out, "\"port\":\\s*(\\d+)");
    ASSERT_FALSE(port.empty());
    const fs::path serveLog = work / "serve.log";
    const std::string pid =
        Match(Shell(corvane + " serve '" + (keep / "server").string() + "' --port " + port +
                    " > '" + serveLog.string() + "' 2>&1 & echo $!")
                  .out,
              "(\\d+)");
    ASSERT_FALSE(pid.empty());
    struct Stop {
        int pid;
        // Ends the server and waits until it is gone, so that the port is free for the next
        // holder of the port lock.
        ~Stop() {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    } stop{std::stoi(pid)};
    for (int i = 0; i < 100 && Shell("cat '" + serveLog.string() + "'").out.find("serving") ==
                                   std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto run = [&](const std::string& name, const std::string& extra) {
        return Shell(corvane + " run --installed '" + (keep / "installed").string() + "' --data '" +
                     (work / name).string() + "' --seconds 300 " + extra);
    };
    const Outcome still = run("still", "");
    const std::string ready = Match(still.out, "camera rig ready at frame (\\d+)");
    ASSERT_FALSE(ready.empty()) << still.out;
    EXPECT_NE(still.out.find("[Demo] camera position=0.000,1.200,-2.500 angles=12.00,0.00,0.00"),
              std::string::npos)
        << still.out;

    // The recorded timeline assumes the rig is ready at frame 35; it is shifted to this run's.
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/examples/demo/input/camera.jsonl");
    std::ostringstream shifted;
    const int shift = std::stoi(ready) - 35;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("\"frame\": (\\d+)")))
            line = m.prefix().str() + "\"frame\": " + std::to_string(std::stoi(m[1]) + shift) +
                   m.suffix().str();
        shifted << line << "\n";
    }
    const fs::path timeline = work / "camera.jsonl";
    std::ofstream(timeline) << shifted.str();
    const Outcome moved = run("moved", "--input '" + timeline.string() + "'");
    ASSERT_EQ(moved.status, 0) << moved.out;
    const std::string pose =
        Match(moved.out, "\\[Demo\\] camera position=([-0-9.,]+ angles=[-0-9.,]+)");
    ASSERT_FALSE(pose.empty()) << moved.out;
    float x, y, z, pitch, yaw, roll;
    ASSERT_EQ(
        std::sscanf(pose.c_str(), "%f,%f,%f angles=%f,%f,%f", &x, &y, &z, &pitch, &yaw, &roll), 6);
    // The twirl turned the view by 45 degrees, the pinch brought the camera down to its nearest
    // zoom, the drag to the right panned the view against it.
    EXPECT_NEAR(yaw, 45, 1) << pose;
    EXPECT_NEAR(pitch, 12, 0.1) << pose;
    EXPECT_LT(y, 0.6f) << pose;
    EXPECT_LT(x, -1) << pose;
}

TEST_F(DisplayCommand, BadDisplayFlagsAreRefusedWithAMessage) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--screenshot out.png@0", "must be a whole number from 1 on"},
        {"--screenshot out.png@x", "must be a whole number from 1 on"},
        {"--size 1080", "--size must be WxH"},
        {"--size 0x100", "--size must be WxH"},
        {"--no-render --window", "--no-render draws nothing"},
        {"--no-render --screenshot out.png", "--no-render draws nothing"},
    };
    for (const auto& c : cases) {
        Outcome run = Shell(corvane + " run --installed '" + work.string() + "' --data '" +
                            (work / "data").string() + "' " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
    }
    // An unreadable input timeline is named.
    std::string bad = (work / "bad.jsonl").string();
    Shell("printf '{\"frame\":1,\"touch\":\"down\",\"x\":1,\"y\":2}\\n{\"frame\":0}\\n' > '" + bad +
          "'");
    Outcome run = Shell(corvane + " run --installed '" +
                        (ToolsTest::SharedDemoRun().keep / "installed").string() + "' --data '" +
                        (work / "data").string() + "' --input '" + bad + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("input timeline line 2"), std::string::npos) << run.out;
    // A screenshot that cannot be written is refused before the run.
    Outcome shot = Shell(corvane + " run --installed '" +
                         (ToolsTest::SharedDemoRun().keep / "installed").string() + "' --data '" +
                         (work / "data").string() + "' --seconds 20 --screenshot '" +
                         (work / "no/such/folder/shot.png").string() + "'");
    EXPECT_EQ(shot.status, 2) << shot.out;
    EXPECT_NE(shot.out.find("corvane run: cannot write the screenshot"), std::string::npos)
        << shot.out;
    EXPECT_EQ(shot.out.find("[AssetUpdate]"), std::string::npos) << shot.out;
}

}  // namespace
