// Damaged content is repaired: at each start the listed files are checked against the version
// record, and a deleted or damaged file is copied or fetched again on that start or the next.

#include "corvane/bundles/damaged_files.h"
#include "corvane/update/content_check.h"
#include "update/update_fixture.h"

namespace UpdateTest {
namespace {

class RepairTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        PackInstalled(/*withQuery=*/true);
        PackUpdate();
        ASSERT_EQ(RunUpdate(), Outcome::Entered);
        ASSERT_EQ(Hello(), "hello again");
    }
    /// Starts again, with every digest checked when `verify` is set.
    Outcome Restart(bool verify = false) {
        App::UpdateSceneOptions options;
        options.nextScene = "Boot";
        options.verifyDigests = verify;
        App::RegisterUpdateScene(options);
        NewRun();
        return RunUpdate();
    }
    /// Whether every content file of the download folder equals its source again.
    void ExpectWhole() {
        EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), ReadFile(serverRoot / "base-1.0.1.bin"));
        EXPECT_EQ(ReadFile(data / "base-1.0.1.bin.des"),
                  ReadFile(serverRoot / "base-1.0.1.bin.des"));
        for (const char* name : {"base.bin", "base.bin.des", "data.bin", "data.bin.des"})
            EXPECT_EQ(ReadFile(data / name), ReadFile(installed / name)) << name;
    }
    static std::string Garbage(std::size_t size) { return std::string(size, 'x'); }
    static std::string FlipLastBit(std::string bytes) {
        bytes.back() = static_cast<char>(bytes.back() ^ 1);
        return bytes;
    }
};

TEST_F(RepairTest, DeletedOrDamagedFilesAreFetchedOrCopiedAgain) {
    struct Case {
        const char* what;
        const char* file;                                // in the download folder
        std::function<std::string(std::string)> damage;  // none deletes the file
        bool verify;
    };
    const Case cases[] = {
        {"downloaded file deleted", "base-1.0.1.bin", nullptr, false},
        {"downloaded describe file deleted", "base-1.0.1.bin.des", nullptr, false},
        {"downloaded file cut short", "base-1.0.1.bin",
         [](std::string b) { return b.substr(0, b.size() / 2); }, false},
        {"downloaded describe file grown", "base-1.0.1.bin.des",
         [](std::string b) { return b + "x"; }, false},
        {"downloaded file, same size, checked", "base-1.0.1.bin",
         [](std::string b) { return Garbage(b.size()); }, true},
        {"copied file deleted", "base.bin", nullptr, false},
        {"copied file cut short", "data.bin", [](std::string b) { return b.substr(1); }, false},
        {"copied file, same size, checked", "base.bin",
         [](std::string b) { return Garbage(b.size()); }, true},
        // Describe files and small data files: their digest is checked at every start.
        {"downloaded describe file, one bit flipped", "base-1.0.1.bin.des", FlipLastBit, false},
        {"copied describe file, one bit flipped", "data.bin.des", FlipLastBit, false},
        {"small downloaded file, one bit flipped", "base-1.0.1.bin", FlipLastBit, false},
        {"small copied file, one bit flipped", "data.bin", FlipLastBit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.damage) {
            WriteFile(data / c.file, c.damage(ReadFile(data / c.file)));
        } else {
            fs::remove(data / c.file);
        }
        ASSERT_EQ(Restart(c.verify), Outcome::Entered);
        ExpectWhole();
        EXPECT_EQ(Hello(), "hello again");
    }
    // The version was the server's all along: only the repairs were fetched.
    EXPECT_EQ(server->Downloads().size(), 2u + 2u * 7u);
}

TEST_F(RepairTest, DamageAReaderReportsIsFetchedAgainOnTheNextStart) {
    // A file checked by size alone (as a large one is), same size, so the cheap check passes:
    // the bundle loader finds the damage while reading.
    struct Limit {
        std::int32_t saved = App::digestEveryStartSize;
        ~Limit() { App::digestEveryStartSize = saved; }
    } limit;
    App::digestEveryStartSize = 0;
    const std::string good = ReadFile(data / "base-1.0.1.bin");
    WriteFile(data / "base-1.0.1.bin", Garbage(good.size()));
    ASSERT_EQ(Restart(), Outcome::Entered);
    EXPECT_EQ(Hello(), "<no bundle>");
    EXPECT_EQ(Corvane::Core::DamagedFiles::Reported(),
              std::vector<std::string>{D("base-1.0.1.bin")});

    ASSERT_EQ(Restart(), Outcome::Entered);
    ExpectWhole();
    EXPECT_EQ(Hello(), "hello again");
    EXPECT_TRUE(Corvane::Core::DamagedFiles::Reported().empty());
}

TEST_F(RepairTest, ADamagedInstalledFileIsNotCopiedAndAWholeOneIsCopiedLater) {
    const std::string good = ReadFile(installed / "data.bin");
    WriteFile(installed / "data.bin", good.substr(0, good.size() - 1));
    fs::remove(data / "data.bin");
    // Not copied (a copy would be trusted from then on); the read-only folder is left as it is.
    (void)Restart();
    EXPECT_GE(log.Count(Engine::LogLevel::Error, "the installed file"), 1);
    EXPECT_FALSE(fs::exists(data / "data.bin"));

    WriteFile(installed / "data.bin", good);
    ASSERT_EQ(Restart(), Outcome::Entered);
    ExpectWhole();
}

}  // namespace
}  // namespace UpdateTest
