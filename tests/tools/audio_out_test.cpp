// `corvane demo --audio-out FILE` as a user runs it (the shared run of demo_run.h): the WAV it
// writes holds the demo's music, faded in by the audio player over half a second and later faded
// over to the second track; an unwritable file is refused up front.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/demo_run.h"

namespace fs = std::filesystem;

namespace {

int RunDemo(const std::string& arguments) {
    const std::string command =
        std::string(CORVANE_BINARY) + " demo --seconds 300 " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The left channel of a 32-bit float stereo WAV file.
std::vector<float> LeftChannel(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> left;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - at - 8) / 8;
            left.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&left[i], bytes.data() + at + 8 + i * 8, 4);
            break;
        }
        at += 8 + size;
    }
    return left;
}

TEST(AudioOut, TheWavHoldsTheMusicFadingInOverHalfASecond) {
    const fs::path work =
        fs::temp_directory_path() / ("corvane-audio-out-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const ToolsTest::DemoRun& demo = ToolsTest::SharedDemoRun();
    ASSERT_EQ(demo.status, 0) << demo.out;
    const fs::path wav = demo.sound;

    const std::vector<float> left = LeftChannel(wav);
    ASSERT_GT(left.size(), 48000u);
    // Peak level of each 10 ms from the first sound on (the music is a 250 Hz tone at 0.5).
    const auto first =
        std::find_if(left.begin(), left.end(), [](float s) { return std::abs(s) > 0.001f; }) -
        left.begin();
    auto peak = [&](double seconds) {
        const auto from = static_cast<std::size_t>(first + seconds * 48000);
        float p = 0;
        for (std::size_t i = from; i < from + 480 && i < left.size(); ++i)
            p = std::max(p, std::abs(left[i]));
        return p;
    };
    ASSERT_GT(left.size(), static_cast<std::size_t>(first) + 48000);
    EXPECT_LT(peak(0.0), 0.05f);
    EXPECT_NEAR(peak(0.245), 0.25f, 0.03f);  // half-way up the linear fade
    EXPECT_NEAR(peak(0.6), 0.5f, 0.01f);     // full level after it
    EXPECT_NEAR(peak(0.9), 0.5f, 0.01f);
    // Well after the fade at 1.5 s the second track plays: a 330 Hz tone (66 zero crossings in
    // 100 ms) where the theme's 250 Hz made 50.
    auto crossings = [&](double seconds) {
        const auto from = static_cast<std::size_t>(first + seconds * 48000);
        int n = 0;
        for (std::size_t i = from + 1; i < from + 4800 && i < left.size(); ++i)
            if ((left[i - 1] < 0) != (left[i] < 0)) ++n;
        return n;
    };
    ASSERT_GT(left.size(), static_cast<std::size_t>(first) + 3.4 * 48000);
    EXPECT_NEAR(crossings(0.9), 50, 2);
    EXPECT_NEAR(crossings(3.2), 66, 2);

    EXPECT_EQ(RunDemo("--audio-out '" + (work / "missing" / "x.wav").string() + "'"), 2);
    fs::remove_all(work);
}

}  // namespace
