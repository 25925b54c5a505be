// `corvane demo` as a user runs it: a child process, its report on standard output, its exit
// status and the screenshot its scripts write (the shared run of demo_run.h); run again over a
// copy of its kept folder, the second run downloads nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tools/child_process.h"
#include "tools/demo_run.h"
#include "tools/png_image.h"

namespace fs = std::filesystem;

namespace {

using DemoRun = ToolsTest::ChildResult;

DemoRun Demo(const fs::path& keep) {
    // The budget is wall-clock time: generous, as software rendering on a busy machine is slow.
    return ToolsTest::RunChild(std::string(CORVANE_BINARY) + " demo --seconds 300 --keep '" +
                               keep.string() + "' 2>/dev/null");
}

std::string Field(const std::string& report, const std::string& name) {
    std::smatch m;
    if (std::regex_search(report, m, std::regex("\\n  " + name + " +([^\\n]*)"))) return m[1];
    return "<missing>";
}

// The names of the report's lines, in order.
std::vector<std::string> ReportNames(const std::string& out) {
    std::vector<std::string> names;
    const auto start = out.find("Corvane demo report\n");
    if (start == std::string::npos) return names;
    const std::string report = out.substr(start);
    static const std::regex line("\\n  ([a-z][a-z ]*[a-z])  +");
    for (std::sregex_iterator it(report.begin(), report.end(), line), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

using ToolsTest::Image;

Image Load(const fs::path& file) {
    return ToolsTest::LoadPng(file);
}

// The mean colour of a rectangle of an image and the spread (standard deviation) of its
// brightness: a textured surface spreads, a flat colour does not.
struct Patch {
    std::array<double, 3> mean{};
    double spread = 0;
};

Patch Measure(const Image& image, int x0, int y0, int x1, int y1) {
    Patch patch;
    std::vector<double> light;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto c = image.At(x, y);
            for (int k = 0; k < 3; ++k)
                patch.mean[k] += c[k];
            light.push_back((c[0] + c[1] + c[2]) / 3.0);
        }
    for (double& m : patch.mean)
        m /= static_cast<double>(light.size());
    double sum = 0, squares = 0;
    for (double l : light) {
        sum += l;
        squares += l * l;
    }
    const double n = static_cast<double>(light.size());
    patch.spread = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    return patch;
}

TEST(DemoCommand, ReportsTheSessionAndASecondRunDownloadsNothing) {
    const ToolsTest::DemoRun& shared = ToolsTest::SharedDemoRun();
    const fs::path keep = shared.keep;
    const DemoRun first{shared.status, shared.out};
    ASSERT_EQ(first.status, 0) << first.out;
    // clang-format off
    const std::vector<std::string> lines = {
        "installed version", "version in force", "files copied",   "files downloaded",
        "bundles loaded",    "cache hits",       "tree ticks",     "frames",
        "frames rendered",   "contacts relayed", "paths computed", "screenshot",
        "scripts",           "ended",            "kept in"};
    // clang-format on
    EXPECT_EQ(ReportNames(first.out), lines) << first.out;
    EXPECT_EQ(Field(first.out, "installed version"), "1.0.0");
    EXPECT_EQ(Field(first.out, "version in force"), "1.0.1");
    EXPECT_EQ(Field(first.out, "files copied"), "4");
    EXPECT_EQ(Field(first.out, "files downloaded"), "1");  // the update's one data file
    EXPECT_EQ(Field(first.out, "bundles loaded"), "12");
    EXPECT_NE(Field(first.out, "cache hits"), "0");  // the scripts load the logo twice
    EXPECT_NE(Field(first.out, "tree ticks"), "0");
    std::smatch frames;
    const std::string framesText = Field(first.out, "frames");
    ASSERT_TRUE(
        std::regex_match(framesText, frames, std::regex("(\\d+) \\([0-9.]+ s of game time\\)")))
        << framesText;
    // Every frame was drawn off screen.
    EXPECT_EQ(Field(first.out, "frames rendered"), frames[1].str());
    // The dropped parcel entered and left the gate and landed on the ground.
    EXPECT_EQ(Field(first.out, "contacts relayed"), "3");
    // One path on the bare ground, one around the tower.
    EXPECT_EQ(Field(first.out, "paths computed"), "2");
    EXPECT_EQ(Field(first.out, "screenshot"),
              "1080x1920 written by the scripts to data/screenshot.png");
    EXPECT_EQ(Field(first.out, "ended"), "the scripts quit");
    EXPECT_EQ(Field(first.out, "kept in"), keep.string());

    const std::string scripts = Field(first.out, "scripts");
    for (const char* part :
         {"motd=\"Fresh content: version 1.0.1\"", " sold=Sword,Shield,Potion gold=225 ",
          " view=main/closed parts=3 tween=popped ", " ui=Hud/225 ", " skeleton=wave/",
          " scene=Arena web=ok ",
          // The straight path across the lot turns into a detour once the tower stands on it.
          " nav=2>4 paths=2 ",
          // The ground's lightmap is slot 0 of one; the range fan has 2 x 24 triangles.
          " light=0/1 sector=48 ",
          // The music faded over to its second track at the stepper's level (8, two steps down).
          " music=theme>battle spectrum=256 volume=6/10 ",
          // The knight of two glTF parts idled, then waved, in the HUD's preview.
          " preview=256x256 character=2/idle>wave fps=shown shot=1080x1920 ",
          // Two clicks on the stepper, taps on the crate (the recorded tap and the drag's
          // start), the Space key down and up, and the parcel's three contacts.
          " relays=ui:2,pointer:2,keys:2,contacts:3 contacts=3 "}) {
        EXPECT_NE(scripts.find(part), std::string::npos) << part << "\n" << scripts;
    }
    // The recorded drag, pinch and twirl moved the camera before it went back to the overview.
    std::ifstream logFile(keep / "log.jsonl");
    const std::string log((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_NE(log.find("[Demo] camera position="), std::string::npos);
    EXPECT_EQ(log.find("[Demo] camera position=0.000,1.200,-2.500"), std::string::npos);

    // The scripts' screenshot: the HUD's dark bar, the range fan's amber at the crate's foot,
    // the preview's dark backdrop in the HUD panel where the sky would be, green ground.
    Image shot = Load(keep / "data" / "screenshot.png");
    ASSERT_EQ(shot.width, 1080);
    ASSERT_EQ(shot.height, 1920);
    auto bar = shot.At(300, 60), fan = shot.At(200, 1230), panel = shot.At(40, 160),
         ground = shot.At(540, 1750);
    EXPECT_LT(bar[0], 60);
    EXPECT_GT(fan[0], 200);
    EXPECT_GT(fan[1], 150);
    EXPECT_LT(fan[2], 100);
    EXPECT_LT(panel[2], 70);
    EXPECT_GT(ground[1], ground[0] + 30);
    EXPECT_GT(ground[1], ground[2] + 30);
    // The arena's art is textured and lit: the tower's stone wall and the wooden crate are warm
    // and show their texture (mortar and stones, planks and frame); the grass is green through.
    const Patch wall = Measure(shot, 660, 620, 760, 760),
                crate = Measure(shot, 200, 900, 320, 1060),
                grass = Measure(shot, 400, 1600, 700, 1800);
    EXPECT_GT(wall.mean[0], wall.mean[2] + 25);
    EXPECT_GT(wall.spread, 12);
    EXPECT_GT(crate.mean[0], crate.mean[2] + 30);
    EXPECT_GT(crate.spread, 8);
    EXPECT_GT(grass.mean[1], grass.mean[0] + 30);
    EXPECT_GT(grass.spread, 2);

    // The second run goes over a copy of the kept folder, on the kept server port.
    const fs::path again =
        fs::temp_directory_path() / ("corvane-demo-again-" + std::to_string(::getpid()));
    fs::remove_all(again);
    fs::copy(keep, again, fs::copy_options::recursive);
    DemoRun second;
    {
        ToolsTest::DemoPortLock port(shared);
        second = Demo(again);
    }
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(Field(second.out, "files downloaded"), "0");
    EXPECT_EQ(Field(second.out, "files copied"), "0");
    EXPECT_EQ(Field(second.out, "version in force"), "1.0.1");
    EXPECT_EQ(Field(second.out, "ended"), "the scripts quit");
    EXPECT_EQ(Field(second.out, "paths computed"), "2");
    EXPECT_EQ(Field(second.out, "contacts relayed"), "3");
    fs::remove_all(again);
}

}  // namespace
