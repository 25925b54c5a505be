/*
 * Exercises the engine's process-wide services: the log and its sinks, the preferences store, the
 * random generator and the configured device profile. Their state outlives a single test, so the
 * tests put back what later ones could notice: sinks are removed, console settings reset, and the
 * profile is replaced by a default one. Preferences tests write real files below TempDir and close
 * the store before deleting the folder. Log lines are read back through LogCapture, a JSON sink on
 * a string stream, or the text ConsoleLine returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/engine/device_profile.h"
#include "platform/engine/engine.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

// The folder name joins the label, the test program's random seed and the address of the argument,
// which makes clashes unlikely but not impossible. The caller deletes the folder when done.
fs::path TempDir(const std::string& name) {
    auto dir = fs::temp_directory_path() /
               ("corvane-" + name + "-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(&name)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Log, NumberedPlaceholdersAndCapture) {
    LogCapture capture;
    Log::Info("[Loader] {0} of {1}", "a", 3);
    // Placeholders pick arguments by number, not by position, so 1 and 2 come out as 2/1.
    Log::Warning("[Network] {1}/{0}", 1, 2);
    // With no arguments the text is not formatted, so its braces survive.
    Log::Error("plain {text} without arguments");
    // Number 5 has no argument: the line is still logged at its own level, as the raw text plus a
    // suffix, and nothing is thrown.
    Log::Error("bad {5}", 1);
    auto e = capture.Entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].message, "[Loader] a of 3");
    EXPECT_EQ(e[1].message, "[Network] 2/1");
    EXPECT_EQ(e[1].level, LogLevel::Warning);
    EXPECT_EQ(e[2].message, "plain {text} without arguments");
    EXPECT_EQ(e[3].message, "bad {5} (format error)");
    EXPECT_EQ(capture.Count(LogLevel::Error), 2);
}

TEST(Log, JsonLinesCarryClockFrameLevelAndEscapedMessage) {
    std::ostringstream out;
    // The sink writes to the local stream, so it has to be removed by this id before the stream
    // ends.
    int id = Log::AddSink(std::make_shared<JsonLinesSink>(out));
    LogCapture quiet;
    {
        Player player;
        // Both steps are exact in binary, so the clock reads 0.5 + 0.25 = 0.750000 at frame 2.
        player.Step(0.5f);
        player.Step(0.25f);
        Log::Warning("say \"hi\"\n");
        // Bytes that are no UTF-8 (a name from a foreign file system, a cut-off sequence) become
        // U+FFFD (one per broken sequence), so every line stays valid JSON; valid multi-byte text
        // passes unchanged.
        Log::Info("file \xff\xfe.bin 网络 \xe7\xbd");
    }
    Log::RemoveSink(id);
    EXPECT_EQ(out.str(),
              "{\"time\":0.750000,\"frame\":2,\"level\":\"warning\",\"message\":\"say "
              "\\\"hi\\\"\\n\"}\n"
              "{\"time\":0.750000,\"frame\":2,\"level\":\"info\",\"message\":\"file "
              "\xEF\xBF\xBD\xEF\xBF\xBD.bin 网络 \xEF\xBF\xBD\"}\n");
}

// The console's level (-q) and stamps (-v) change what the console shows, never what the other
// sinks get.
TEST(Log, ConsoleLevelAndStampsLeaveTheOtherSinksWhole) {
    std::ostringstream json;
    const int id = Log::AddSink(std::make_shared<JsonLinesSink>(json));
    LogCapture capture;
    // Two rounds of three lines give 6 JSON lines and two captured entries per level, although the
    // console level excludes info in both rounds.
    for (LogLevel level : {LogLevel::Warning, LogLevel::Error}) {
        Log::SetConsoleLevel(level);
        EXPECT_EQ(Log::ConsoleLevel(), level);
        Log::Info("info line");
        Log::Warning("warning line");
        Log::Error("error line");
    }
    Log::SetConsoleLevel(LogLevel::Info);
    Log::RemoveSink(id);
    EXPECT_EQ(capture.Count(LogLevel::Info), 2);
    EXPECT_EQ(capture.Count(LogLevel::Warning), 2);
    const std::string lines = json.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6);

    LogEntry entry{LogLevel::Warning, "late", 12.5, 750};
    EXPECT_EQ(Log::ConsoleLine(entry), "[W] late");
    Log::SetConsoleStamps(true);
    EXPECT_EQ(Log::ConsoleLine(entry), "[W] 12.500 s #750 late");
    Log::SetConsoleStamps(false);
}

// Worker jobs log while the main thread begins the next frames: each line carries a whole
// clock reading of a frame that has begun (the thread-sanitizer build checks the reads).
TEST(Log, LinesWrittenOnWorkersReadTheClockSafely) {
    LogCapture capture;
    Player player;
    for (int frame = 0; frame < 20; ++frame) {
        for (int job = 0; job < 4; ++job)
            player.RunOnWorker([] { Log::Info("from a worker"); }, {});
        player.Step(0.5f);
    }
    const auto entries = capture.Entries();
    // 20 frames of 4 jobs make 80 lines. Nothing here waits for the workers, so the count relies
    // on every job having logged by the time the last Step returns.
    ASSERT_EQ(entries.size(), 80u);
    for (const auto& e : entries) {
        // Frame 0 is valid because the first jobs may log before any step; the upper ends are 20
        // frames and 20 * 0.5 = 10 seconds.
        EXPECT_GE(e.frame, 0);
        EXPECT_LE(e.frame, 20);
        EXPECT_LE(e.time, 10.0);
    }
}

TEST(Preferences, SurviveReopenAndLiveOutsideTheDownloadFolder) {
    auto dir = TempDir("prefs");
    DeviceProfile profile;
    profile.persistentDataPath = (dir / "files").string();
    profile.preferencesPath = (dir / "prefs" / "preferences.db").string();
    Application::Configure(profile);
    // Drops a store an earlier test may have left open. No Open follows, so the first write has to
    // open the file named by the profile, which the path() check confirms.
    Preferences::Close();

    Preferences::SetString("ostel.local", "{\"version\":\"1.0.0\"}");
    Preferences::SetInt("count", 7);
    Preferences::SetString("gone", "x");
    Preferences::DeleteKey("gone");
    Preferences::Save();
    EXPECT_EQ(Preferences::path(), profile.preferencesPath);
    Preferences::Close();

    // Reopening makes the reads below depend on what was stored in the file.
    Preferences::Open(profile.preferencesPath);
    EXPECT_EQ(Preferences::GetString("ostel.local"), "{\"version\":\"1.0.0\"}");
    EXPECT_EQ(Preferences::GetInt("count"), 7);
    EXPECT_FALSE(Preferences::HasKey("gone"));
    EXPECT_EQ(Preferences::GetString("gone", "fallback"), "fallback");
    // Quotes and SQL in a key must be taken as plain data; spliced into a statement they would
    // break it.
    Preferences::SetString("key with 'quotes'; DROP TABLE prefs;--", "v");
    EXPECT_EQ(Preferences::GetString("key with 'quotes'; DROP TABLE prefs;--"), "v");
    Preferences::Close();

    // The iterator below throws on a missing folder, so the folder is made first; it must then be
    // empty.
    fs::create_directories(profile.persistentDataPath);
    for (auto& entry : fs::directory_iterator(profile.persistentDataPath)) {
        ADD_FAILURE() << "unexpected file in the download folder: " << entry.path();
    }
    Application::Configure(DeviceProfile{});
    fs::remove_all(dir);
}

TEST(Preferences, AStoredValueThatIsNotANumberReadsTheDefault) {
    auto dir = TempDir("prefs-numbers");
    Preferences::Open((dir / "preferences.db").string());
    struct Case {
        const char* stored;
        int asInt;
        float asFloat;
    };
    // The whole text must be a number that fits the type asked for, otherwise the default -1 comes
    // back. "2.5" is a float but no int, "7x" is neither, 99999999999 exceeds a 32-bit int yet
    // reads as about 1e11 as a float, and nan and inf count as no number.
    const Case cases[] = {
        {"12", 12, 12.0f},          {"-3", -3, -3.0f},  {"2.5", -1, 2.5f},
        {"abc", -1, -1.0f},         {"7x", -1, -1.0f},  {"", -1, -1.0f},
        {"99999999999", -1, 1e11f}, {"nan", -1, -1.0f}, {"inf", -1, -1.0f},
    };
    for (const Case& c : cases) {
        Preferences::SetString("k", c.stored);
        EXPECT_EQ(Preferences::GetInt("k", -1), c.asInt) << '"' << c.stored << '"';
        EXPECT_EQ(Preferences::GetFloat("k", -1), c.asFloat) << '"' << c.stored << '"';
    }
    Preferences::Close();
    fs::remove_all(dir);
}

TEST(Preferences, UnopenableFileIsAnError) {
    auto dir = TempDir("prefs-bad");
    EXPECT_THROW(Preferences::Open(dir.string()), IOError);  // a folder, not a database
    Preferences::Close();
    fs::remove_all(dir);
}

TEST(Random, SeededDrawsRepeatAndStayInRange) {
    auto draws = [] {
        std::vector<double> out;
        for (int i = 0; i < 200; ++i) {
            // The integer range leaves out its upper end (-3 to 3), while the float range may
            // return it.
            int n = Random::Range(-3, 4);
            EXPECT_GE(n, -3);
            EXPECT_LT(n, 4);
            float f = Random::Range(0.5f, 2.0f);
            EXPECT_GE(f, 0.5f);
            EXPECT_LE(f, 2.0f);
            // Ints of this size and floats convert to double exactly, so two runs are compared
            // without rounding.
            out.push_back(n);
            out.push_back(f);
            out.push_back(Random::value());
        }
        return out;
    };
    Random::InitState(1234);
    auto first = draws();
    Random::InitState(1234);
    EXPECT_EQ(draws(), first);
    Random::InitState(99);
    EXPECT_NE(draws(), first);
    // Empty and reversed ranges give their lower end instead of undefined draws.
    EXPECT_EQ(Random::Range(5, 5), 5);
    // Reversed bounds return the first argument, 5, not the smaller one.
    EXPECT_EQ(Random::Range(5, 2), 5);
    EXPECT_EQ(Random::Range(1.5f, 1.0f), 1.5f);
}

// A profile's screen is the render size, of every frame and screenshot: it must be one the
// graphics can hold; a bad one leaves the profile as it was.
TEST(Application, DeviceProfileScreenSizesAreBounded) {
    DeviceProfile profile;
    ApplyDeviceProfile(R"({"screenWidth": 720, "screenHeight": 16384})", profile);
    EXPECT_EQ(profile.screenWidth, 720);
    EXPECT_EQ(profile.screenHeight, 16384);
    for (const char* text : {R"({"screenWidth": 1000000, "screenHeight": 1000000})",
                             R"({"screenHeight": 0})", R"({"screenWidth": -4})"}) {
        SCOPED_TRACE(text);
        // Caught by hand instead of with EXPECT_THROW because the message is checked too.
        try {
            ApplyDeviceProfile(text, profile);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("not a size of 1 to 16384"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(profile.screenWidth, 720);
        EXPECT_EQ(profile.screenHeight, 16384);
    }
}

TEST(Application, ProfileDefaultsAndNames) {
    DeviceProfile profile;
    profile.systemLanguage = SystemLanguage::ChineseSimplified;
    Application::Configure(profile);
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
    EXPECT_STREQ(PlatformName(Application::platform()), "Android");
    EXPECT_STREQ(LanguageName(Application::systemLanguage()), "ChineseSimplified");
    EXPECT_EQ(LanguageFromName("ChineseTraditional"), SystemLanguage::ChineseTraditional);
    EXPECT_EQ(LanguageFromName("Klingon"), SystemLanguage::Unknown);
    EXPECT_FALSE(Application::persistentDataPath().empty());
    EXPECT_NE(fs::path(Application::preferencesPath()).parent_path(),
              fs::path(Application::persistentDataPath()));
    EXPECT_TRUE(SystemInfo::SupportsAstc6x6());
    EXPECT_GT(Screen::width(), 0);
    Application::Configure(DeviceProfile{});
}

// The default folders follow the desktop's data folder where one is set.
TEST(Application, DefaultFoldersLieUnderTheDataHome) {
    // The test changes all three variables, so their values are kept; an empty optional marks one
    // that was unset and must be unset again.
    const char* const names[] = {"CORVANE_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        // Copied, because later setenv calls may invalidate the pointer getenv returned.
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("CORVANE_DATA_DIR");
    ::setenv("HOME", "/home/player", 1);
    // A relative XDG_DATA_HOME is ignored and gives the same root as an unset one, below HOME.
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* root;
    } cases[] = {{"/data/home", "/data/home/corvane/"},
                 {nullptr, "/home/player/.local/share/corvane/"},
                 {"relative/ignored", "/home/player/.local/share/corvane/"}};
    for (const Case& c : cases) {
        if (c.xdg)
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        DeviceProfile profile;
        profile.identifier = "com.example.game";
        Application::Configure(profile);
        EXPECT_EQ(Application::persistentDataPath(),
                  std::string(c.root) + "com.example.game/files");
        EXPECT_EQ(Application::preferencesPath(),
                  std::string(c.root) + "com.example.game/preferences.db");
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
    // Runs after the variables are restored, so that the default folders are not derived from the
    // test's values.
    Application::Configure(DeviceProfile{});
}

}  // namespace
