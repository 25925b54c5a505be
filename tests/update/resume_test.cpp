// Resuming a cut download: the temporary file and the server's validator are kept, the next
// attempt asks for the rest, and every answer that does not continue the kept bytes (a server
// that ignores ranges, a changed file, a kept part too long) starts over. Against the host's own
// server, a stock static server, the update tests' server (which ignores ranges) and a raw one.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "corvane/foundation/hash_util.h"
#include "corvane/server/content_server.h"
#include "platform/engine/async_operation.h"
#include "platform/engine/web/web_request.h"
#include "update/raw_server.h"
#include "update/update_fixture.h"
#include "web/support/zstd_frames.h"

namespace UpdateTest {
namespace {

class Probe : public Corvane::Support::AssetUpdate {
public:
    std::vector<std::string> downloaded, failed;

protected:
    void OnDownloaded(const std::string& filename) override { downloaded.push_back(filename); }
    void OnFail(const std::string& msg) override { failed.push_back(msg); }
};

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A stock static server for `root` on a free loopback port, for as long as it lives.
class StaticServer {
public:
    explicit StaticServer(const fs::path& root) : _work(root.string() + "-static") {
        const char* nginx = "/usr/sbin/nginx";
        if (!fs::exists(nginx)) return;
        fs::create_directories(_work / "logs");
        _port = FreePort();
        std::ofstream(_work / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
            << (_work / "nginx.pid").string() << ";\nerror_log "
            << (_work / "logs/error.log").string() << ";\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << (_work / "body").string() << ";\n"
            << "  proxy_temp_path " << (_work / "proxy").string() << ";\n"
            << "  fastcgi_temp_path " << (_work / "fastcgi").string() << ";\n"
            << "  uwsgi_temp_path " << (_work / "uwsgi").string() << ";\n"
            << "  scgi_temp_path " << (_work / "scgi").string() << ";\n"
            << "  server { listen 127.0.0.1:" << _port << "; root " << root.string() << "; }\n}\n";
        _child = ::fork();
        if (_child == 0) {
            std::string conf = (_work / "nginx.conf").string(), prefix = _work.string() + "/";
            std::string log = (_work / "logs/error.log").string();
            ::execl(nginx, nginx, "-p", prefix.c_str(), "-e", log.c_str(), "-c", conf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int attempt = 0; attempt < 400 && !_up; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(_port));
            _up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (!_up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StaticServer() {
        if (_child > 0) {
            ::kill(_child, SIGTERM);
            ::waitpid(_child, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(_work, ec);
    }
    bool up() const { return _up; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    fs::path _work;
    int _port = 0;
    pid_t _child = -1;
    bool _up = false;
};

class ResumeTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + (i * 7) % 26);
        WriteFile(serverRoot / "pack/a.bin", body);
        WriteFile(serverRoot / "pack/a.bin.des", "describe");
        probe = Engine::GameObject::Create("Probe")->AddComponent<Probe>();
    }
    void Fetch(const std::string& url, int size, std::optional<std::string> sign = std::nullopt,
               Corvane::Support::DownloadForms forms = {}) {
        probe->downloaded.clear();
        probe->failed.clear();
        probe->DownloadAndSave(url, "a.bin", size, std::move(sign), {}, std::move(forms));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (probe->downloaded.empty() && probe->failed.empty() &&
               std::chrono::steady_clock::now() < end) {
            player->Step(0.05f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    /// Leaves `kept` as the temporary file of "a.bin", with `validator` beside it.
    void Keep(const std::string& kept, const std::string& validator) {
        WriteFile(data / "a.bin.download", kept);
        WriteFile(data / "a.bin.download.download", validator);
    }
    /// The validator a server gives `url` (its "ETag").
    std::string ValidatorOf(const std::string& url) {
        auto request = Engine::WebRequest::Create(url, "GET");
        auto operation = request->Send();
        for (int i = 0; i < 20000 && !operation->isDone(); ++i) {
            player->Step(0.01f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return request->GetResponseHeader("ETag");
    }
    bool NothingKept() const {
        return !fs::exists(data / "a.bin.download") &&
               !fs::exists(data / "a.bin.download.download");
    }
    std::string Md5(const std::string& s) const {
        return Corvane::Utils::HashUtil::MD5Hash(
            std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }

    std::string body = std::string(300000, 'x');
    Engine::Ref<Probe> probe;
};

// The cases every server that answers ranges must pass. The kept bytes are the body's first half,
// or a stand-in of the same length ('y's) that shows whether the kept part was continued.
void RunRangeCases(
    ResumeTest& t, const std::string& url, const std::string& validator,
    const std::function<void(const std::string&, const std::string&)>& keep,
    const std::function<void(const std::string&, int, std::optional<std::string>)>& fetch,
    const std::string& body, Probe& probe, const fs::path& data,
    const std::function<bool()>& nothingKept, const std::string& md5) {
    (void)t;
    const std::size_t half = body.size() / 2;
    const std::string standIn(half, 'y');
    const int size = static_cast<int>(body.size());
    struct Case {
        const char* what;
        std::string kept, validator;
        std::optional<std::string> sign;
        std::string expected;
    };
    const Case cases[] = {
        {"206: the rest is appended to the kept part", standIn, validator, std::nullopt,
         standIn + body.substr(half)},
        {"the digest covers the kept part too", body.substr(0, half), validator, md5, body},
        {"a changed validator starts over", standIn, "\"changed\"", std::nullopt, body},
        {"a kept part longer than the file starts over", body + "tail", validator, std::nullopt,
         body},
        {"a kept part that fails the digest is dropped and fetched again", standIn, validator, md5,
         body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keep(c.kept, c.validator);
        fetch(url, size, c.sign);
        EXPECT_EQ(probe.downloaded, (std::vector<std::string>{"a.bin"}));
        EXPECT_TRUE(ReadFile(data / "a.bin") == c.expected);
        EXPECT_TRUE(nothingKept());
        fs::remove(data / "a.bin");
    }
}

TEST_F(ResumeTest, TheHostsOwnServerAndAStaticServerContinueWhatACutTransferKept) {
    Corvane::Server::ServerOptions options;
    options.root = serverRoot.string();
    options.log = [](const std::string&) {};
    Corvane::Server::ContentServer own(options);
    StaticServer stock(serverRoot);

    struct Target {
        const char* what;
        std::string base;
    };
    std::vector<Target> targets{{"the host's server", own.baseUrl()}};
    if (stock.up()) targets.push_back({"the static server", stock.Url("")});
    for (const Target& target : targets) {
        SCOPED_TRACE(target.what);
        const std::string url = target.base + "/pack/a.bin";
        const std::string validator = ValidatorOf(url);
        ASSERT_FALSE(validator.empty());
        RunRangeCases(
            *this, url, validator,
            [this](const std::string& k, const std::string& v) { Keep(k, v); },
            [this](const std::string& u, int n, std::optional<std::string> s) {
                Fetch(u, n, std::move(s));
            },
            body, *probe, data, [this] { return NothingKept(); }, Md5(body));
    }
    EndRun();  // closes the kept connections, so that the servers stop at once
    if (!stock.up()) GTEST_SKIP() << "no static server installed; the host's server passed";
}

// A zstd frame or a patch comes from any static server and is decompressed into the temporary
// file; such a transfer never resumes: a part kept from a plain transfer is dropped, and a cut
// frame keeps no validator.
TEST_F(ResumeTest, FramesAndPatchesComeFromEveryServerAndAreNeverResumed) {
    std::string old = body;
    old.replace(100, 3, "old");
    WriteFile(data / "old.bin", old);
    WriteFile(serverRoot / "pack/a.bin.zst", Corvane::Testing::ZstdFrame(body));
    const std::string patch = Corvane::Testing::ZstdFrame(body, &old);
    WriteFile(serverRoot / "pack/a.bin.patch", patch);
    Corvane::Server::ServerOptions options;
    options.root = serverRoot.string();
    options.log = [](const std::string&) {};
    Corvane::Server::ContentServer own(options);
    StaticServer stock(serverRoot);
    std::vector<std::pair<const char*, std::string>> targets{{"the host's server", own.baseUrl()}};
    if (stock.up()) targets.emplace_back("the static server", stock.Url(""));
    for (const auto& [what, base] : targets) {
        for (bool patched : {false, true}) {
            SCOPED_TRACE(std::string(what) + (patched ? ", patch" : ", frame"));
            Corvane::Support::DownloadForms forms;
            forms.zsize = static_cast<int>(fs::file_size(serverRoot / "pack/a.bin.zst"));
            if (patched)
                forms.patch = Corvane::Support::DownloadPatch{
                    base + "/pack/a.bin.patch", static_cast<int>(patch.size()), Md5(patch),
                    (data / "old.bin").string(), Md5(old)};
            Keep(std::string(1000, 'y'), ValidatorOf(base + "/pack/a.bin"));
            Fetch(base + "/pack/a.bin", static_cast<int>(body.size()), Md5(body), forms);
            EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
            EXPECT_TRUE(ReadFile(data / "a.bin") == body);
            EXPECT_TRUE(NothingKept());
            fs::remove(data / "a.bin");
        }
    }
    EndRun();
    if (!stock.up()) GTEST_SKIP() << "no static server installed; the host's server passed";
}

TEST_F(ResumeTest, AServerThatIgnoresRangesSendsTheWholeFileWhichReplacesTheKeptPart) {
    Keep(std::string(1000, 'y'), "\"kept\"");
    Fetch(server->Url("/files/pack/a.bin"), static_cast<int>(body.size()), Md5(body));
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
    EXPECT_TRUE(ReadFile(data / "a.bin") == body);
    EXPECT_TRUE(NothingKept());
}

// A reset keeps what arrived with its validator, under temporary names only; the next attempt
// asks for the rest, which a 206 from the kept length brings (an answer that does not continue
// the kept bytes would be refused).
TEST_F(ResumeTest, AResetKeepsTheArrivedPartAndTheNextAttemptAsksForTheRest) {
    const std::size_t half = body.size() / 2;
    std::atomic<int> dataRequests{0};
    std::atomic<std::size_t> from{0};  // where the second answer starts: what the first left
    RawServer raw([&](RawServer::Connection& connection) {
        if (connection.path().ends_with(".des")) {
            connection.Send(PlainAnswer("describe"));
            return;
        }
        const std::string head = "ETag: \"v1\"\r\nContent-Type: application/octet-stream\r\n";
        if (dataRequests++ == 0) {
            connection.Send("HTTP/1.1 200 OK\r\n" + head + "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, half));
            connection.Reset();
            return;
        }
        const std::size_t start = from.load();
        connection.Send("HTTP/1.1 206 Partial Content\r\n" + head + "Content-Range: bytes " +
                        std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                        std::to_string(body.size()) + "\r\nContent-Length: " +
                        std::to_string(body.size() - start) + "\r\n\r\n" + body.substr(start));
    });
    probe->maxFileCount = 1;
    Fetch(raw.Url("/a.bin"), static_cast<int>(body.size()), Md5(body));
    EXPECT_EQ(probe->failed, (std::vector<std::string>{"DownloadFail"}));
    EXPECT_FALSE(fs::exists(data / "a.bin"));
    EXPECT_EQ(ReadFile(data / "a.bin.download.download"), "\"v1\"");
    from = fs::file_size(data / "a.bin.download");
    ASSERT_GT(from.load(), 0u);
    EXPECT_LE(from.load(), half);

    // A later start (a new call) continues it.
    Fetch(raw.Url("/a.bin"), static_cast<int>(body.size()), Md5(body));
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
    EXPECT_TRUE(ReadFile(data / "a.bin") == body);
    EXPECT_TRUE(NothingKept());
    EXPECT_EQ(dataRequests.load(), 2);
}

// A 206 that does not start where the kept bytes end would splice two parts of the file: it is
// refused, the kept part is dropped, and the next attempt fetches the whole file.
TEST_F(ResumeTest, ARangeThatDoesNotContinueTheKeptPartIsRefusedAndTheFileFetchedWhole) {
    std::atomic<int> dataRequests{0};
    RawServer raw([&](RawServer::Connection& connection) {
        if (connection.path().ends_with(".des")) {
            connection.Send(PlainAnswer("describe"));
            return;
        }
        if (dataRequests++ > 0) {
            connection.Send(PlainAnswer(body));
            return;
        }
        connection.Send("HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 0-" +
                        std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    Keep(std::string(1000, 'y'), "\"v1\"");
    Fetch(raw.Url("/a.bin"), static_cast<int>(body.size()));
    EXPECT_EQ(probe->downloaded, (std::vector<std::string>{"a.bin"}));
    EXPECT_TRUE(ReadFile(data / "a.bin") == body);
    EXPECT_TRUE(NothingKept());
    EXPECT_EQ(dataRequests.load(), 2);
}

}  // namespace
}  // namespace UpdateTest
