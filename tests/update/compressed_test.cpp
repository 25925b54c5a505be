// Smaller forms of the update's files against a real content server on loopback: a data file's
// zstd frame (and its describe file's), and a patch against a data file the device holds. Each
// is decompressed while it arrives into the file's temporary name and checked as the file itself.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "corvane/foundation/hash_util.h"
#include "update/update_fixture.h"
#include "web/support/zstd_frames.h"

namespace UpdateTest {
namespace {

using Corvane::Testing::ZstdFrame;

std::string Md5(const std::string& bytes) {
    return Corvane::Utils::HashUtil::MD5Hash(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class CompressedTest : public UpdateFixture {
protected:
    static constexpr const char* kNew = "base-1.0.1.bin";

    void SetUp() override {
        UpdateFixture::SetUp();
        PackInstalled();
        PackUpdate();
        plain = ReadFile(serverRoot / kNew);
        describe = ReadFile(serverRoot / (std::string(kNew) + ".des"));
        base = ReadFile(installed / "base.bin");
    }

    /// Puts the zstd frames of the new data file and its describe file beside them, lists them in
    /// the record and takes the plain files away, so that only the frames can serve the update.
    void OfferFrames(const std::string& frame = "", const std::string& desFrame = "") {
        const std::string z = frame.empty() ? ZstdFrame(plain) : frame;
        const std::string dz = desFrame.empty() ? ZstdFrame(describe) : desFrame;
        WriteFile(serverRoot / (std::string(kNew) + ".zst"), z);
        WriteFile(serverRoot / (std::string(kNew) + ".des.zst"), dz);
        const std::string goodZ = ZstdFrame(plain), goodDz = ZstdFrame(describe);
        EditEntry([&](nlohmann::json& e) {
            e["zsize"] = goodZ.size();
            e["zmd5"] = Md5(goodZ);
            e["desZsize"] = goodDz.size();
            e["desZmd5"] = Md5(goodDz);
        });
        fs::remove(serverRoot / kNew);
        fs::remove(serverRoot / (std::string(kNew) + ".des"));
    }
    /// Lists a patch "base-1.0.1.bin.patch" from "base.bin" holding `patch`.
    void OfferPatch(const std::string& patch, const std::string& fromMd5) {
        WriteFile(serverRoot / "base-1.0.1.bin.patch", patch);
        EditEntry([&](nlohmann::json& e) {
            e["patch"] = {{"file", "base-1.0.1.bin.patch"},
                          {"size", patch.size()},
                          {"md5", Md5(patch)},
                          {"from", "base.bin"},
                          {"fromMd5", fromMd5}};
        });
    }
    template <class F>
    void EditEntry(F&& edit) {
        EditServerRecord([&](nlohmann::json& r) {
            for (auto& e : r["list"])
                if (e["file"] == kNew) edit(e);
        });
    }
    /// The update completed with the new file and its describe file whole, nothing left over.
    void ExpectUpdated() {
        EXPECT_TRUE(ReadFile(data / kNew) == plain);
        EXPECT_TRUE(ReadFile(data / (std::string(kNew) + ".des")) == describe);
        EXPECT_THAT(FileNames(data), testing::Each(testing::Not(testing::HasSubstr(".download"))));
        EXPECT_EQ(Hello(), "hello again");
    }
    std::vector<std::string> Fetched() const {
        std::vector<std::string> out;
        for (const auto& path : server->Downloads())
            if (path.find("base-1.0.1") != std::string::npos) out.push_back(path);
        return out;
    }

    std::string plain, describe, base;
};

TEST_F(CompressedTest, TheFramesAreFetchedAndDecompressedIntoTheFilesTheRecordKeepsTheirFields) {
    OfferFrames();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    ExpectUpdated();
    EXPECT_THAT(Fetched(), testing::UnorderedElementsAre("/files/base-1.0.1.bin.des.zst",
                                                         "/files/base-1.0.1.bin.zst"));
    const auto saved = SavedRecord();
    ASSERT_EQ(saved.list.size(), 3u);
    EXPECT_EQ(saved.list[2].zsize, static_cast<std::int32_t>(ZstdFrame(plain).size()));
    EXPECT_EQ(saved.list[2].desZmd5, Md5(ZstdFrame(describe)));

    // The next start finds everything in place.
    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_EQ(Fetched().size(), 2u);
}

TEST_F(CompressedTest, TheProgressOfAFrameCountsTheBytesItsFileGot) {
    // A file that compresses to almost nothing: half its frame already gives megabytes of it.
    WriteProject("1.0.1", std::string(std::size_t{4} << 20, 'h'), true);
    Corvane::Pack::PackOptions o;
    o.project = tmp.Path() / "game";
    o.out = serverRoot;
    o.since = installed;
    o.compress = false;
    Corvane::Pack::RunPack(o);
    plain = ReadFile(serverRoot / kNew);
    describe = ReadFile(serverRoot / (std::string(kNew) + ".des"));
    OfferFrames();
    const auto frameSize = static_cast<std::int32_t>(ZstdFrame(plain).size());
    server->SetFault(std::string(kNew) + ".zst", {.stall = true});

    Engine::SceneManager::LoadScene("Update");
    for (int i = 0; i < 4000 && !server->stalled(); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(server->stalled());
    // The progress is measured against the plain sizes, so it counts the decompressed bytes,
    // not the few that travelled.
    std::int32_t shown = 0;
    for (int i = 0; i < 4000 && shown <= frameSize; ++i) {
        player->Step(0.05f);
        shown = Controller()->DownloadSize();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(shown, frameSize);
    EXPECT_LE(shown, static_cast<std::int32_t>(plain.size()));
    server->Release();
    EXPECT_EQ(Drive(), Outcome::Entered);
}

TEST_F(CompressedTest, ADamagedFrameIsAFailedAttemptAndNothingReachesTheFilesName) {
    const std::string good = ZstdFrame(plain);
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
    struct Case {
        const char* what;
        std::string frame;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 3)},
        {"a byte changed", flipped},
        {"not a frame", std::string(good.size(), 'x')},
        {"the plain file", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        OfferFrames(c.frame);
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_EQ(trace.errorText, "DownloadFail");
        EXPECT_FALSE(fs::exists(data / kNew));
        EXPECT_THAT(FileNames(data), testing::Each(testing::Not(testing::HasSubstr(".download"))));

        // Mended on the server: trying again completes the update.
        WriteFile(serverRoot / (std::string(kNew) + ".zst"), good);
        Click("btn_error");
        ASSERT_EQ(Drive(), Outcome::Entered);
        ExpectUpdated();
    }
}

TEST_F(CompressedTest, APatchIsAppliedOnlyToItsBaseAndAWrongResultFetchesTheWholeFile) {
    const std::string patch = ZstdFrame(plain, &base);
    std::string otherBase = base;
    otherBase.replace(otherBase.size() / 2, 4, "XXXX");
    struct Case {
        const char* what;
        std::string patch;
        std::string fromMd5;
        bool applied;
        const char* warning;  // with `applied` false: why the patch made way
    };
    const Case cases[] = {
        {"its base", patch, Md5(base), true, nullptr},
        {"another base", patch, std::string(32, '0'), false, "is not the file the patch"},
        {"a result of the wrong size", ZstdFrame(plain + "!", &base), Md5(base), false,
         "gives more than"},
        {"a result with the wrong digest", ZstdFrame(ZstdFrame(plain, &otherBase), nullptr),
         Md5(base), false, "size error"},
        {"a wrong result of the right size",
         ZstdFrame(std::string(plain.rbegin(), plain.rend()), &base), Md5(base), false,
         "sign error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::remove(serverRoot / (std::string(kNew) + ".zst"));
        PackUpdate();  // the plain files and the record afresh
        OfferFrames();
        OfferPatch(c.patch, c.fromMd5);
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Entered);
        ExpectUpdated();
        if (c.applied) {
            EXPECT_THAT(Fetched(), testing::UnorderedElementsAre("/files/base-1.0.1.bin.des.zst",
                                                                 "/files/base-1.0.1.bin.patch"));
        } else {
            EXPECT_THAT(Fetched(), testing::Contains("/files/base-1.0.1.bin.zst"));
            EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
            EXPECT_TRUE(log.Contains("the patch of base-1.0.1.bin is not used"));
        }
        // The base is unchanged.
        EXPECT_TRUE(ReadFile(data / "base.bin") == base);
    }
}

TEST_F(CompressedTest, TheSpaceCheckCountsTheFilesTheFramesBecome) {
    struct Restore {
        decltype(App::AutoUpdate::freeSpace) saved = App::AutoUpdate::freeSpace;
        ~Restore() { App::AutoUpdate::freeSpace = saved; }
    } restore;
    OfferFrames();
    OfferPatch(ZstdFrame(plain, &base), Md5(base));
    // Room for every frame and the patch, but not for the files they become.
    const std::uint64_t files = plain.size() + describe.size();
    std::optional<std::uint64_t> free = files - 1;
    ASSERT_GT(*free, ZstdFrame(plain).size() + ZstdFrame(describe).size());
    App::AutoUpdate::freeSpace = [&free](const std::string&) { return free; };
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_TRUE(trace.errorText.starts_with("Not enough free space: ")) << trace.errorText;
    EXPECT_EQ(Controller()->BytesNeeded(), files);
    EXPECT_TRUE(Fetched().empty());
    EXPECT_FALSE(fs::exists(data / kNew));

    free = files;
    Click("btn_error");
    ASSERT_EQ(Drive(), Outcome::Entered);
    ExpectUpdated();
}

TEST_F(CompressedTest, AKilledTransferOfAFrameOrPatchLeavesNoFileUnderItsName) {
    for (bool patch : {false, true}) {
        SCOPED_TRACE(patch ? "patch" : "frame");
        // Stalls hold again (the last pass released them, long enough ago for the stalled
        // body of its killed run to have gone on).
        server->ClearFaults();
        fs::remove_all(data);
        OfferFrames();
        if (patch) OfferPatch(ZstdFrame(plain, &base), Md5(base));
        // The frame stalls too when the patch is tried: a stalled patch that times out before
        // the kill makes way for the frame, which must not complete either.
        server->SetFault("base-1.0.1.bin.zst", {.stall = true});
        if (patch) server->SetFault("base-1.0.1.bin.patch", {.stall = true});
        ASSERT_TRUE(KillAChildRunOnceStalled());
        EXPECT_FALSE(fs::exists(data / kNew));

        server->ClearFaults();
        server->Release();
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Entered);
        ExpectUpdated();
    }
}

}  // namespace
}  // namespace UpdateTest
