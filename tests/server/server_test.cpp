#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "corvane/server/content_server.h"
#include "platform/engine/errors.h"

namespace fs = std::filesystem;
using Corvane::Server::ContentServer;
using Corvane::Server::ServerOptions;

namespace {

class Published : public ::testing::Test {
protected:
    // Process id and test name together keep the folders of tests running in parallel apart.
    fs::path root = fs::temp_directory_path() /
                    ("corvane-serve-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::mutex linesMutex;
    std::vector<std::string> lines;

    // The server logs a request after its answer is on the way, on its own thread.
    std::vector<std::string> WaitForLines(size_t count) {
        // Polls for at most 400 × 5 ms, about two seconds, then returns whatever has arrived, so a
        // missing line shows up as a wrong count in the caller instead of a hang.
        for (int i = 0; i < 400; ++i) {
            {
                // The inner scope releases the lock before the sleep; holding it would block the
                // server thread that is trying to append.
                std::lock_guard lock(linesMutex);
                if (lines.size() >= count) return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(linesMutex);
        return lines;
    }

    void SetUp() override {
        // Clears what an interrupted run with the same name may have left behind.
        fs::remove_all(root);
        fs::create_directories(root / "Android" / "cn");
        Write(root / "update.txt", R"({"version":"1.0.1","list":[]})");
        Write(root / "Android" / "update.txt", R"({"version":"1.0.2","list":[]})");
        // {"version":"1.0.3"} in the Base64 form of the version file.
        Write(root / "Android" / "cn" / "update.txt", "eyJ2ZXJzaW9uIjoiMS4wLjMifQ==\n");
        Write(root / "data-1.0.1.bin", std::string(100000, 'd'));
        Write(root / "data-1.0.1.bin.des", "describe");
    }
    void TearDown() override { fs::remove_all(root); }

    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    ServerOptions Options(bool serveFiles = true) {
        ServerOptions o;
        o.root = root.string();
        o.serveFiles = serveFiles;
        // The callback captures the fixture, so the fixture must outlive the server. Each test
        // keeps its server as a local, which is destroyed before the fixture.
        o.log = [this](const std::string& line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        };
        return o;
    }
    static std::string Query(httplib::Client& client, const std::string& platform,
                             const std::string& tag) {
        httplib::Params form{{"platform", platform}, {"tag", tag}, {"ver", "1.0.0"}};
        auto res = client.Post("/version", form);
        // Any outcome other than 200 becomes a marker that cannot be mistaken for a record:
        // "<404>" for a status, "<0>" when no response came at all.
        return res && res->status == 200 ? res->body
                                         : "<" + std::to_string(res ? res->status : 0) + ">";
    }
};

TEST_F(Published, AnswersTheMostSpecificRecordAsJson) {
    ContentServer server(Options());
    httplib::Client client(server.baseUrl());
    // This record is stored as Base64 with a trailing newline, yet the answer is plain JSON.
    EXPECT_EQ(Query(client, "Android", "cn"), R"({"version":"1.0.3"})");
    // There is no folder for the tag "_", so the platform's own record answers; the next query has
    // no platform folder either and gets the one at the root.
    EXPECT_EQ(Query(client, "Android", "_"), R"({"version":"1.0.2","list":[]})");
    EXPECT_EQ(Query(client, "IPhonePlayer", "cn"), R"({"version":"1.0.1","list":[]})");
    // A platform or tag that tries to leave the folder only falls back to the general record.
    EXPECT_EQ(Query(client, "..", "../.."), R"({"version":"1.0.1","list":[]})");
    // Four queries were made above, so four lines are due; the wait is needed because a client can
    // hold its answer before the line is logged.
    auto logged = WaitForLines(4);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_NE(logged[0].find("POST /version 200"), std::string::npos);
}

TEST_F(Published, ServesFilesButNothingOutsideTheFolder) {
    ContentServer server(Options());
    httplib::Client client(server.baseUrl());
    auto data = client.Get("/data-1.0.1.bin");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200);
    EXPECT_EQ(data->body.size(), 100000u);
    EXPECT_EQ(client.Get("/data-1.0.1.bin.des")->body, "describe");
    EXPECT_NE(client.Get("/missing.bin")->status, 200);
    auto escape = client.Get("/../../../../etc/passwd");
    // Either a dropped connection or any status but 200 counts as refused.
    EXPECT_TRUE(!escape || escape->status != 200);
}

TEST_F(Published, ServesAWebPageWithTheTypesAndIsolationItsThreadsNeed) {
    Write(root / "index.html", "<!doctype html>");
    Write(root / "corvane_host.wasm", std::string("\0asm\1\0\0\0", 8));
    Write(root / "corvane_host.js", "var Module;");
    ContentServer server(Options());
    httplib::Client client(server.baseUrl());
    const struct {
        const char* path;
        const char* type;
    } cases[] = {{"/", "text/html"},
                 {"/corvane_host.wasm", "application/wasm"},
                 {"/corvane_host.js", "javascript"},
                 {"/data-1.0.1.bin", ""}};
    for (const auto& c : cases) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_NE(res->get_header_value("Content-Type").find(c.type), std::string::npos)
            << c.path << ": " << res->get_header_value("Content-Type");
        EXPECT_EQ(res->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << c.path;
        EXPECT_EQ(res->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp") << c.path;
    }
}

TEST_F(Published, ErrorsAreClear) {
    // Only Android has records of its own, so without the root one a query for another platform
    // finds nothing to fall back to.
    fs::remove(root / "update.txt");
    ContentServer server(Options());
    httplib::Client client(server.baseUrl());
    EXPECT_EQ(Query(client, "WindowsPlayer", ""), "<404>");
    ServerOptions missing = Options();
    missing.root = (root / "nowhere").string();
    // Both bad configurations must already fail in the constructor, before any request is made.
    EXPECT_THROW(ContentServer{missing}, Engine::IOError);
    ServerOptions foreign = Options();
    foreign.host = "203.0.113.1";  // not an address of this machine
    foreign.port = 8080;
    EXPECT_THROW(ContentServer{foreign}, Engine::IOError);
}

// Binds to port 0, which lets the kernel pick an unused loopback port, reads the number back with
// getsockname and closes the socket so that another process can listen there.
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

// At scale the files sit behind a static server; only the version query needs this service.
TEST_F(Published, StaticServerPublishesFilesWhileTheServiceAnswersTheQuery) {
    const char* nginx = "/usr/sbin/nginx";
    if (!fs::exists(nginx)) GTEST_SKIP() << "nginx is not installed";
    fs::path work = root.string() + "-nginx";
    fs::create_directories(work / "logs");
    int port = FreePort();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx is started. With daemon and master process off, nginx stays in the forked
    // process, and the child's id is the one to signal later. The pid, log and temp paths lie in
    // the work folder, so no system directories are needed.
    std::ofstream(work / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
        << (work / "nginx.pid").string() << ";\nerror_log " << (work / "logs/error.log").string()
        << ";\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << (work / "body").string() << ";\n"
        << "  proxy_temp_path " << (work / "proxy").string() << ";\n"
        << "  fastcgi_temp_path " << (work / "fastcgi").string() << ";\n"
        << "  uwsgi_temp_path " << (work / "uwsgi").string() << ";\n"
        << "  scgi_temp_path " << (work / "scgi").string() << ";\n"
        << "  server { listen 127.0.0.1:" << port << "; root " << root.string() << "; }\n}\n";
    pid_t child = ::fork();
    // On success execl never returns. If it fails, _exit ends the child at once, without running
    // the test program's exit handlers or the remaining tests a second time.
    if (child == 0) {
        std::string conf = (work / "nginx.conf").string(), prefix = work.string() + "/";
        std::string log = (work / "logs/error.log").string();
        ::execl(nginx, nginx, "-p", prefix.c_str(), "-e", log.c_str(), "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    httplib::Client files("127.0.0.1", port);
    int status = 0;
    size_t size = 0;
    // Retries while nginx comes up, for up to 200 pauses of 25 ms; the status stays 0 until some
    // response arrives, which ends the loop.
    for (int attempt = 0; attempt < 200 && status == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (auto res = files.Get("/data-1.0.1.bin")) {
            status = res->status;
            size = res->body.size();
        }
    }
    // File serving is off here, so the same data path that nginx answers must not be served by
    // this instance.
    ContentServer query(Options(false));
    httplib::Client service(query.baseUrl());
    std::string record = Query(service, "Android", "_");
    auto notServed = service.Get("/data-1.0.1.bin");
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    // Removed only after waitpid, when nginx has exited and no longer writes here.
    fs::remove_all(work);

    // Checks wait until the child is stopped and reaped, since a failing ASSERT returns from the
    // test and would leave nginx running.
    ASSERT_NE(status, 0) << "nginx did not start";
    EXPECT_EQ(status, 200);
    EXPECT_EQ(size, 100000u);
    EXPECT_EQ(record, R"({"version":"1.0.2","list":[]})");
    EXPECT_TRUE(!notServed || notServed->status == 404);
}

}  // namespace
