// The download engine on its own: the describe-then-data pair, the size and digest checks, the
// attempt counter shared by both files, the byte count, bodies that break the rules of HTTP, the
// memory an update holds, and fetching ahead.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "update/raw_server.h"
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

// Peak resident memory since the last `ResetPeakMemory`, in bytes (0 where it cannot be read).
std::uint64_t PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
std::uint64_t CurrentMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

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
        probe->DownloadAndSave(url.empty() ? server->Url("/files/pack/a.bin") : url, "a.bin", size,
                               std::move(sign));
        StepUntilReported();
    }
    /// Steps frames until the probe reported, for at most `seconds` of wall time.
    void StepUntilReported(double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (probe->downloaded.empty() && probe->failed.empty() &&
               std::chrono::steady_clock::now() < end) {
            player->Step(0.05f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    /// Files under the download folder with a temporary name.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> out;
        if (!fs::exists(data)) return out;
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.path().filename().string().find(".download") != std::string::npos)
                out.push_back(e.path().filename().string());
        return out;
    }
    bool Saved() const { return ReadFile(data / "a.bin") == body; }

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
        EXPECT_EQ(ReadFile(data / "a.bin.des"), "describe");
        if (!c.warning) {
            EXPECT_EQ(probe->downloaded, std::vector<std::string>{"a.bin"});
            EXPECT_TRUE(Saved());
            EXPECT_EQ(probe->DownloadSize(), n + 8);  // both files of the pair
            EXPECT_TRUE(log.Contains("[AssetUpdate] download complete: a.bin"));
        } else {
            EXPECT_EQ(probe->failed, std::vector<std::string>{"DownloadFail"});
            EXPECT_EQ(log.Count(Engine::LogLevel::Warning, c.warning), 3);
            EXPECT_FALSE(fs::exists(data / "a.bin"));
        }
        const std::vector<std::string> pair = {"a.bin", "a.bin.des"};
        const std::vector<std::string> describeOnly = {"a.bin.des"};
        EXPECT_EQ(FileNames(data), c.warning ? describeOnly : pair);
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
    probe->DownloadAndSave(server->Url("/files/pack/a.bin"), "a.bin", 4 << 20);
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
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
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
    fs::remove(data / "a.bin");
    fs::remove(data / "a.bin.des");
    Fetch(static_cast<int>(body.size()));
    Corvane::Utils::FileUtil::WriteAllBytes = saved;
    Corvane::Utils::FileUtil::Exists = savedExists;
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
    EXPECT_EQ(store["a.bin"], body);
    EXPECT_EQ(store.count("a.bin.des"), 1u);
    EXPECT_FALSE(fs::exists(data / "a.bin"));

    // With the system writers a large body is saved on a worker; its failure (a file where the
    // folder should be) is an attempt like any other, and nothing is left under its name.
    body = std::string(1 << 20, 'w');
    WriteFile(serverRoot / "pack/a.bin", body);
    Fetch(static_cast<int>(body.size()));
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
    EXPECT_TRUE(Saved());
    std::filesystem::remove(data / "a.bin");
    WriteFile(data / "a.bin.des", "describe");
    std::filesystem::create_directories(data / "a.bin.download");  // in the way of the write
    Fetch(static_cast<int>(body.size()));
    EXPECT_EQ(probe->failed, (std::vector<std::string>{"DownloadFail"}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "[AssetUpdate] save error:"), 3);
    EXPECT_FALSE(std::filesystem::exists(data / "a.bin"));
}

// A body that ends before its own end, however the connection ends, is a failed attempt even
// without a size to check; nothing of it is kept.
TEST_F(AssetUpdateTest, AnyBodyCutShortIsAFailedAttemptWhateverTheDeclaredSize) {
    using Connection = RawServer::Connection;
    struct Case {
        const char* what;
        std::function<void(Connection&)> cut;
    };
    const std::string half(50, 'h');
    const Case cases[] = {
        {"own length, closed early",
         [&](Connection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + half); }},
        {"own length, reset",
         [&](Connection& c) {
             c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + half);
             c.Reset();
         }},
        {"no length, reset",
         [&](Connection& c) {
             c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + half);
             c.Stall(0.05);  // the bytes are read before the reset arrives
             c.Reset();
         }},
        {"chunked, closed inside a chunk",
         [&](Connection& c) {
             c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + half);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer raw([&](Connection& connection) {
            if (connection.path().ends_with(".des")) {
                connection.Send(PlainAnswer("describe"));
            } else {
                c.cut(connection);
            }
        });
        fs::remove_all(data);
        log.Clear();
        for (int size : {0, -1}) {
            Fetch(size, std::nullopt, raw.Url("/a.bin"));
            EXPECT_EQ(probe->failed, std::vector<std::string>{"DownloadFail"});
            EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "[AssetUpdate] error:"), 3);
            EXPECT_FALSE(fs::exists(data / "a.bin"));
            EXPECT_TRUE(Leftovers().empty());
            log.Clear();
        }
    }
}

// A body longer than the expected size is stopped where it passes it (or before its first byte
// when its length says so), instead of being read to its end.
TEST_F(AssetUpdateTest, ABodyLongerThanItsSizeIsStoppedWhereItPassesIt) {
    constexpr std::uint64_t kHuge = 256u << 20;
    struct Case {
        const char* what;
        bool announced;
        const char* warning;
    };
    const Case cases[] = {
        {"its length says so", true, "[AssetUpdate] size error 268435456/1000"},
        {"no length", false, "[AssetUpdate] size error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer raw([&](RawServer::Connection& connection) {
            if (connection.path().ends_with(".des")) {
                connection.Send(PlainAnswer("describe"));
                return;
            }
            connection.Send(c.announced
                                ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHuge) +
                                      "\r\n\r\n"
                                : std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
            const std::string piece(64 << 10, 'l');
            for (std::uint64_t sent = 0; sent < kHuge && connection.Send(piece);)
                sent += piece.size();
        });
        fs::remove_all(data);
        log.Clear();
        probe->maxFileCount = 1;
        Fetch(1000, std::nullopt, raw.Url("/a.bin"));
        EXPECT_EQ(probe->failed, std::vector<std::string>{"DownloadFail"});
        EXPECT_EQ(log.Count(Engine::LogLevel::Warning, c.warning), 1);
        EXPECT_FALSE(fs::exists(data / "a.bin"));
        EXPECT_TRUE(Leftovers().empty());
        // What the socket buffers held when the transfer stopped, far from the whole body.
        EXPECT_LT(raw.sent(), 64u << 20);
    }
}

// A transfer that receives nothing for the stall time fails its attempt and is retried like any
// other failure; one that keeps moving is never limited.
TEST_F(AssetUpdateTest, AStalledTransferFailsAnAttemptAfterTheStallTime) {
    RawServer raw([&](RawServer::Connection& connection) {
        if (connection.path().ends_with(".des")) {
            connection.Send(PlainAnswer("describe"));
        } else if (connection.path() == "/slow.bin") {
            // Longer than the stall time in all, never a second without a byte.
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
            for (int i = 0; i < 6 && connection.Send("s"); ++i)
                connection.Stall(0.4);
        } else {
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
            connection.Stall(30);
        }
    });
    probe->stallTimeout = 1;
    probe->maxFileCount = 2;
    probe->DownloadAndSave(raw.Url("/a.bin"), "a.bin", 100);
    StepUntilReported();
    EXPECT_EQ(probe->failed, std::vector<std::string>{"DownloadFail"});
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning,
                        "[AssetUpdate] error:Transfer stalled: nothing received for 1 s"),
              2);
    EXPECT_EQ(raw.connections(), 3);  // the describe file, then two attempts
    EXPECT_FALSE(fs::exists(data / "a.bin"));

    probe->downloaded.clear();
    probe->failed.clear();
    probe->DownloadAndSave(raw.Url("/slow.bin"), "slow.bin", 6);
    StepUntilReported();
    EXPECT_EQ(probe->downloaded, std::vector<std::string>{"slow.bin"});
    EXPECT_EQ(ReadFile(data / "slow.bin"), "ssssss");
}

// With the host's writers a body streams into its file: a file larger than the memory goal
// passes its size and digest checks while the process holds a small part of it at most.
TEST_F(AssetUpdateTest, ABodyLargerThanTheMemoryGoalIsCheckedWithoutBeingHeld) {
    constexpr std::size_t kSize = 96u << 20;
    Corvane::Utils::Md5Hasher hasher;
    for (std::size_t i = 0; i < kSize / (1 << 20); ++i)
        hasher.Update(std::string(1 << 20, static_cast<char>('a' + i % 26)));
    const std::string md5 = hasher.Final();
    RawServer raw([&](RawServer::Connection& connection) {
        if (connection.path().ends_with(".des")) {
            connection.Send(PlainAnswer("describe"));
            return;
        }
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n");
        std::string piece(1 << 20, '\0');  // one buffer, so the server itself stays small
        for (std::size_t i = 0; i < kSize / piece.size(); ++i) {
            std::fill(piece.begin(), piece.end(), static_cast<char>('a' + i % 26));
            if (!connection.Send(piece)) return;
        }
    });
    const std::uint64_t before = CurrentMemory();
    const bool peakReset = ResetPeakMemory();
    Fetch(static_cast<int>(kSize), md5, raw.Url("/a.bin"));
    EXPECT_EQ(probe->downloaded, std::vector<std::string>{"a.bin"});
    EXPECT_EQ(fs::file_size(data / "a.bin"), kSize);
    EXPECT_TRUE(Leftovers().empty());
    if (peakReset && before > 0) {
        EXPECT_LT(PeakMemory() - before, 32u << 20);
    }
}

// Drives a list of files the way the update controller does: each report starts the next file,
// with the files still missing fetched ahead.
class ListProbe : public Corvane::Support::AssetUpdate {
public:
    std::vector<PendingFile> files;
    std::vector<std::string> downloaded, failed;
    std::size_t next = 0;

    void StartNext() {
        if (next >= files.size()) return;
        Prefetch({files.begin() + static_cast<long>(next), files.end()});
        const PendingFile& f = files[next];
        DownloadAndSave(f.url, f.filename, f.size, f.sign);
    }

protected:
    void OnDownloaded(const std::string& filename) override {
        AssetUpdate::OnDownloaded(filename);
        downloaded.push_back(filename);
        ++next;
        StartNext();
    }
    void OnFail(const std::string& msg) override {
        AssetUpdate::OnFail(msg);
        failed.push_back(msg);
    }
};

class PrefetchTest : public AssetUpdateTest {
protected:
    void SetUp() override {
        AssetUpdateTest::SetUp();
        for (const char* name : {"a", "b", "c", "d"}) {
            const std::string content = std::string(3000, name[0]);
            WriteFile(serverRoot / "pack" / (std::string(name) + ".bin"), content);
            WriteFile(serverRoot / "pack" / (std::string(name) + ".bin.des"), name);
        }
        list = Engine::GameObject::Create("List")->AddComponent<ListProbe>();
        for (const char* name : {"a", "b", "c", "d"})
            list->files.push_back({server->Url("/files/pack/") + name + ".bin",
                                   std::string("") + name + ".bin",
                                   3000,
                                   std::nullopt,
                                   {}});
    }
    void Run() {
        for (int i = 0;
             i < 20000 && list->failed.empty() && list->downloaded.size() < list->files.size();
             ++i) {
            player->Step(0.05f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    bool Requested(const std::string& name) const {
        const auto d = server->Downloads();
        return std::find(d.begin(), d.end(), "/files/pack/" + name) != d.end();
    }
    Engine::Ref<ListProbe> list;
};

TEST_F(PrefetchTest, FilesFetchedAheadAreSavedLoggedAndReportedInTheListsOrder) {
    // The first file's data stalls: the others are fetched meanwhile, but wait for their turn.
    server->SetFault("pack/a.bin", {.stall = true});
    list->StartNext();
    for (int i = 0; i < 20000 && !(server->stalled() && Requested("c.bin")); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(Requested("c.bin"));
    EXPECT_FALSE(Requested("d.bin"));  // three files at most
    EXPECT_TRUE(Requested("d.bin.des"));  // and the describe files of the next three
    EXPECT_TRUE(list->downloaded.empty());
    EXPECT_FALSE(fs::exists(data / "b.bin"));
    server->Release();
    Run();
    EXPECT_EQ(list->downloaded, (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "d.bin"}));
    // Every file's lines in the order of a download without fetching ahead.
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c", "d"}) {
        const std::string url = server->Url("/files/pack/") + name + ".bin";
        const std::string path = (data / name).string() + ".bin";
        expected.push_back("[AssetUpdate] download:" + url + ".des");
        expected.push_back("[AssetUpdate] save:" + path + ".des size:1");
        expected.push_back("[AssetUpdate] download:" + url);
        expected.push_back("[AssetUpdate] save:" + path + " size:3000");
        expected.push_back(std::string("[AssetUpdate] download complete: ") + name + ".bin");
    }
    std::vector<std::string> lines;
    for (const auto& entry : log.Entries())
        if (entry.message.starts_with("[AssetUpdate] download") ||
            entry.message.starts_with("[AssetUpdate] save:"))
            lines.push_back(entry.message);
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(Leftovers().empty());
    for (const char* name : {"b", "c", "d"})
        EXPECT_EQ(ReadFile(data / (std::string(name) + ".bin")), std::string(3000, name[0]));
}

// A data file is requested only once its own describe file has arrived: one whose describe file
// keeps failing is never fetched.
TEST_F(PrefetchTest, ADataFileWaitsForItsOwnDescribeFile) {
    server->SetFault("pack/a.bin.des", {.failures = 3});
    list->StartNext();
    Run();
    EXPECT_EQ(list->failed, std::vector<std::string>{"DownloadFail"});
    EXPECT_FALSE(Requested("a.bin"));
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "[AssetUpdate] error:"), 3);
}

// While the first file's data stalls, the next pair's describe file fails once: its data file
// waits for the describe file's own turn, and the pair after it is still fetched ahead.
TEST_F(PrefetchTest, APairAheadWhoseDescribeFileFailedWaitsForItsTurn) {
    server->SetFault("pack/a.bin", {.stall = true});
    server->SetFault("pack/b.bin.des", {.failures = 1});
    list->StartNext();
    for (int i = 0; i < 20000 && !(server->stalled() && Requested("c.bin")); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(Requested("c.bin"));
    EXPECT_FALSE(Requested("b.bin"));
    server->Release();
    Run();
    EXPECT_EQ(list->downloaded,
              (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "d.bin"}));
    EXPECT_EQ(ReadFile(data / "b.bin"), std::string(3000, 'b'));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PrefetchTest, AFailureOrAResetDiscardsWhatWasFetchedAhead) {
    struct Case {
        const char* what;
        bool reset;
    };
    for (const Case c : {Case{"failure", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        list->failed.clear();
        list->downloaded.clear();
        list->next = 0;
        server->ClearFaults();
        // The next files stall half-way, the first one fails (or is reset while it stalls too).
        server->SetFault("pack/a.bin", c.reset ? Fault{.stall = true} : Fault{.failures = 3});
        server->SetFault("pack/b.bin", {.stall = true});
        server->SetFault("pack/c.bin", {.stall = true});
        list->StartNext();
        for (int i = 0; i < 20000 && list->failed.empty() &&
                        !(c.reset && server->stalled() && Requested("c.bin"));
             ++i) {
            player->Step(0.05f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (c.reset) {
            ASSERT_TRUE(Leftovers().size() >= 1u);  // fetched ahead, in temporary files
            list->CancelDownload();
        } else {
            EXPECT_EQ(list->failed, std::vector<std::string>{"DownloadFail"});
        }
        player->StepFrames(3, 0.05f);
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            EXPECT_FALSE(fs::exists(data / name)) << name;
        server->Release();
    }
}

// The child of the test below: the same device fetches a.bin, b.bin (4 MiB) and c.bin ahead
// from the parent's server (CORVANE_CHILD_URL) until it is killed.
TEST(ChildRun, DISABLED_PrefetchUntilKilled) {
    const fs::path dir = ChildDir();
    if (dir.empty()) GTEST_SKIP() << "runs as a child of a test";
    const std::string url = std::getenv("CORVANE_CHILD_URL");
    UpdateFixture::ConfigureDevice(dir, std::make_shared<Activity>());
    Engine::Player player;
    auto list = Engine::GameObject::Create("List")->AddComponent<ListProbe>();
    for (const char* name : {"a", "b", "c"})
        list->files.push_back({url + name + ".bin",
                               std::string(name) + ".bin",
                               name[0] == 'b' ? 4 << 20 : 3000,
                               std::nullopt,
                               {}});
    list->StartNext();
    for (;;) {
        player.Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A run killed while files are fetched ahead leaves nothing partial under a final name, and the
// next run completes every file.
TEST_F(PrefetchTest, AKilledRunLeavesNothingPartialAndTheNextRunCompletes) {
    const std::string big(4 << 20, 'B');
    WriteFile(serverRoot / "pack/b.bin", big);
    list->files[1].size = static_cast<int>(big.size());
    server->SetFault("pack/a.bin", {.stall = true});
    server->SetFault("pack/b.bin", {.stall = true});
    player.reset();  // the killed run has a player of its own, in a child process
    const pid_t child =
        SpawnChildRun("PrefetchUntilKilled", tmp.Path(), server->Url("/files/pack/"));
    ASSERT_GT(child, 0);
    for (int i = 0; i < 20000 && !(Requested("b.bin") && Requested("c.bin") && server->stalled());
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the halves reach their files
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(Requested("c.bin"));
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_FALSE(fs::exists(data / name)) << name;

    server->ClearFaults();
    server->Release();
    NewRun();
    list = Engine::GameObject::Create("List")->AddComponent<ListProbe>();
    for (const char* name : {"a", "b", "c"})
        list->files.push_back({server->Url("/files/pack/") + name + ".bin",
                               std::string("") + name + ".bin",
                               name[0] == 'b' ? static_cast<int>(big.size()) : 3000,
                               std::nullopt,
                               {}});
    list->StartNext();
    Run();
    EXPECT_EQ(list->downloaded, (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    EXPECT_EQ(ReadFile(data / "b.bin"), big);
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace UpdateTest
