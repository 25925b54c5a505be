// The download engine on its own: the describe-then-data pair, the size and digest checks, the
// attempt counter shared by both files, and the byte count.

#include <filesystem>
#include <map>
#include <thread>

#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "update/update_fixture.h"

namespace UpdateTest {
namespace {

// Records what the engine reports.
class Probe : public Corvane::Support::AssetUpdate {
public:
    std::vector<std::string> downloaded, failed;

protected:
    void OnDownloaded(const std::string& filename) override {
        AssetUpdate::OnDownloaded(filename);
        downloaded.push_back(filename);
    }
    void OnFail(const std::string& msg) override {
        AssetUpdate::OnFail(msg);
        failed.push_back(msg);
    }
};

class AssetUpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        WriteFile(serverRoot / "pack/a.bin", body);
        WriteFile(serverRoot / "pack/a.bin.des", "describe");
        probe = Engine::GameObject::Create("Probe")->AddComponent<Probe>();
    }
    /// Runs one `DownloadAndSave` to its report.
    void Fetch(int size, std::optional<std::string> sign = std::nullopt,
               const std::string& url = "") {
        probe->downloaded.clear();
        probe->failed.clear();
        probe->DownloadAndSave(url.empty() ? server->Url("/files/pack/a.bin") : url, "sub/a.bin",
                               size, std::move(sign));
        for (int i = 0; i < 4000 && probe->downloaded.empty() && probe->failed.empty(); ++i) {
            player->Step(0.05f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    bool Saved() const { return ReadFile(data / "sub/a.bin") == body; }

    std::string body = std::string(5000, 'x');
    Engine::Ref<Probe> probe;
};

TEST_F(AssetUpdateTest, TheDataFileMustMatchItsSizeAndDigest) {
    const auto n = static_cast<int>(body.size());
    const std::string md5 = Corvane::Utils::HashUtil::MD5Hash(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        int size;
        std::optional<std::string> sign;
        const char* warning;  // none: saved
    };
    const Case cases[] = {
        {"exact size", n, std::nullopt, nullptr},
        {"no size check (0)", 0, std::nullopt, nullptr},
        {"no size check (negative)", -1, std::nullopt, nullptr},
        {"size and digest", n, md5, nullptr},
        {"size off by one", n + 1, std::nullopt, "size error 5000/5001"},
        {"digest in upper case", n, upper, "sign error"},
        {"empty digest", n, std::string(), "sign error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        log.Clear();
        Fetch(c.size, c.sign);
        EXPECT_EQ(ReadFile(data / "sub/a.bin.des"), "describe");
        if (!c.warning) {
            EXPECT_EQ(probe->downloaded, std::vector<std::string>{"sub/a.bin"});
            EXPECT_TRUE(Saved());
            EXPECT_EQ(probe->DownloadSize(), n + 8);  // both files of the pair
            EXPECT_TRUE(log.Contains("[AssetUpdate] download complete: sub/a.bin"));
        } else {
            EXPECT_EQ(probe->failed, std::vector<std::string>{"DownloadFail"});
            EXPECT_EQ(log.Count(Engine::LogLevel::Warning, c.warning), 3);
            EXPECT_FALSE(fs::exists(data / "sub/a.bin"));
        }
        const std::vector<std::string> pair = {"a.bin", "a.bin.des"};
        const std::vector<std::string> describeOnly = {"a.bin.des"};
        EXPECT_EQ(FileNames(data / "sub"), c.warning ? describeOnly : pair);
    }
}

TEST_F(AssetUpdateTest, ThreeFailedAttemptsPerCallCountBothFilesTogether) {
    struct Case {
        int describeFailures, dataFailures;
        bool saved;
    };
    const Case cases[] = {{0, 2, true}, {1, 1, true}, {0, 3, false}, {2, 1, false}, {3, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.describeFailures << " + " << c.dataFailures);
        fs::remove_all(data);
        server->SetFault("pack/a.bin.des", {.failures = c.describeFailures});
        server->SetFault("pack/a.bin", {.failures = c.dataFailures});
        const auto before = server->Downloads().size();
        Fetch(static_cast<int>(body.size()));
        EXPECT_EQ(Saved(), c.saved);
        EXPECT_EQ(probe->failed.size(), c.saved ? 0u : 1u);
        // Three failures end the call; each success on the way is one more request.
        const int successes = c.saved ? 2 : (c.describeFailures < 3 ? 1 : 0);
        const int attempts = (c.saved ? c.describeFailures + c.dataFailures : 3) + successes;
        EXPECT_EQ(server->Downloads().size() - before, static_cast<std::size_t>(attempts));
        EXPECT_EQ(probe->failCount, c.saved ? c.describeFailures + c.dataFailures : 3);
    }
}

TEST_F(AssetUpdateTest, ABlankAddressIsReportedWithoutARequest) {
    Fetch(10, std::nullopt, " \t");
    EXPECT_EQ(probe->failed, std::vector<std::string>{"UrlEmpty"});
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(AssetUpdateTest, DownloadSizeCountsTheSavedDescribeFileAndTheBytesArriving) {
    WriteFile(serverRoot / "pack/a.bin", std::string(4 << 20, 'z'));
    server->SetFault("pack/a.bin", {.stall = true});
    probe->DownloadAndSave(server->Url("/files/pack/a.bin"), "sub/a.bin", 4 << 20);
    for (int i = 0; i < 4000 && !(server->stalled() && probe->DownloadSize() > 8); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(probe->downloadSize, 8);  // the saved describe file
    EXPECT_GT(probe->DownloadSize(), 8);
    EXPECT_LE(probe->DownloadSize(), 8 + (2 << 20));
    EXPECT_GE(probe->DownloadSpeed(), 0);
    server->Release();
    for (int i = 0; i < 4000 && probe->downloaded.empty(); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(probe->DownloadSize(), 8 + (4 << 20));
}

TEST_F(AssetUpdateTest, ReplacedWritersSaveOnTheMainThreadAndSaveErrorsCountAsAttempts) {
    // A replaced writer may call into the scripts, so saves go through it on the main thread.
    const auto saved = Corvane::Utils::FileUtil::WriteAllBytes;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> written;
    bool offThread = false;
    Corvane::Utils::FileUtil::WriteAllBytes = [&](const std::string& path,
                                                  const std::vector<std::uint8_t>& bytes) {
        offThread |= std::this_thread::get_id() != mainThread;
        written.push_back(std::filesystem::path(path).filename().string());
        Corvane::Utils::FileSystem::WriteAllBytes(path, bytes);
    };
    Fetch(static_cast<int>(body.size()));
    Corvane::Utils::FileUtil::WriteAllBytes = saved;
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"sub/a.bin"}));
    EXPECT_TRUE(Saved());
    EXPECT_FALSE(offThread);
    EXPECT_EQ(written, (std::vector<std::string>{"a.bin.des", "a.bin"}));

    // A replaced writer that keeps the files elsewhere than on the disk: the save is the plain
    // sequence through the slots, and nothing is renamed on the disk behind it.
    std::map<std::string, std::string> store;
    const auto savedExists = Corvane::Utils::FileUtil::Exists;
    Corvane::Utils::FileUtil::WriteAllBytes = [&](const std::string& path,
                                                  const std::vector<std::uint8_t>& bytes) {
        store[fs::path(path).lexically_relative(data).string()] =
            std::string(bytes.begin(), bytes.end());
    };
    Corvane::Utils::FileUtil::Exists = [&](const std::string& path) {
        return store.count(fs::path(path).lexically_relative(data).string()) > 0;
    };
    fs::remove_all(data / "sub");
    Fetch(static_cast<int>(body.size()));
    Corvane::Utils::FileUtil::WriteAllBytes = saved;
    Corvane::Utils::FileUtil::Exists = savedExists;
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"sub/a.bin"}));
    EXPECT_EQ(store["sub/a.bin"], body);
    EXPECT_EQ(store.count("sub/a.bin.des"), 1u);
    EXPECT_FALSE(fs::exists(data / "sub/a.bin"));

    // With the system writers a large body is saved on a worker; its failure (a file where the
    // folder should be) is an attempt like any other, and nothing is left under its name.
    body = std::string(1 << 20, 'w');
    WriteFile(serverRoot / "pack/a.bin", body);
    Fetch(static_cast<int>(body.size()));
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"sub/a.bin"}));
    EXPECT_TRUE(Saved());
    std::filesystem::remove_all(data / "sub");
    WriteFile(data / "sub/a.bin.des", "describe");
    std::filesystem::create_directories(data / "sub/a.bin.download");  // in the way of the write
    Fetch(static_cast<int>(body.size()));
    EXPECT_EQ(probe->failed, (std::vector<std::string>{"DownloadFail"}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "[AssetUpdate] save error:"), 3);
    EXPECT_FALSE(std::filesystem::exists(data / "sub/a.bin"));
}

}  // namespace
}  // namespace UpdateTest
