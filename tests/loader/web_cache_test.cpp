// The web file cache against a real HTTP server on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "corvane/foundation/file_util.h"
#include "corvane/loader/loader.h"
#include "loader/loader_fixture.h"

using namespace Corvane;
using namespace Corvane::LoaderTesting;
namespace fs = std::filesystem;

namespace {

// Runs an HTTP server on a thread of its own while the test's thread steps the player. The path
// selects the answer: a 404 with a body, a small PNG, or a text that repeats the path, so a test
// can tell from a file which request filled it. Requests are counted to show when the cache
// answered without the server.
class WebCacheTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        AddLoader();
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            if (req.path == "/missing") {
                res.status = 404;
                res.set_content("no such file", "text/plain");
            } else if (req.path == "/picture.png") {
                const auto png = Png(6, 2, 77);
                res.set_content(std::string(png.begin(), png.end()), "image/png");
            } else {
                res.set_content("body of " + req.path, "text/plain");
            }
        });
        server.set_keep_alive_max_count(1);  // no idle connection delays the stop
        // The system picks a free port, so test runs side by side do not collide. Binding before
        // the thread starts makes the port known to Url.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // The call blocks until the server is stopped, hence the separate thread.
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop before the listener runs would be lost and leave it waiting for good.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 1000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop has to precede the join, because it is what ends the thread. The thread is not
    // joinable if SetUp gave up at the port check. ResetSlots puts back the file functions a test
    // may have replaced.
    void TearDown() override {
        server.stop();
        if (thread.joinable()) thread.join();
        Utils::FileUtil::ResetSlots();
        LoaderTest::TearDown();
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    fs::path CacheFolder() const { return download.Path() / "WebCache"; }

    /// Steps frames until `done` holds, giving the server's thread time between frames.
    bool WaitFor(const std::function<bool()>& done) {
        // Sleeps at least 1 ms in each of up to 2000 rounds, so a lost answer fails the test after
        // some seconds instead of hanging it. Asking once more at the end covers a condition met
        // in the last round.
        for (int i = 0; i < 2000 && !done(); ++i) {
            player.Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    static std::string Read(const fs::path& path) {
        // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Atomic because the server's thread increments it while the test reads it.
    std::atomic<int> requests{0};
};

TEST_F(WebCacheTest, DownloadsOnceThenAnswersFromTheFile) {
    std::string path;
    int failures = 0;
    auto success = [&](const std::string& p) { path = p; };
    auto fail = [&](const std::string&) { ++failures; };

    // The return value tells whether the file was there already: false means a download has begun
    // and the callback comes later.
    EXPECT_FALSE(Loader::LoadFromWeb(Url("/img/a.png?v=1&t=x"), success, fail));
    EXPECT_TRUE(path.empty());
    ASSERT_TRUE(WaitFor([&] { return !path.empty(); }));
    EXPECT_EQ(failures, 0);
    // The file name is path and query with their special characters encoded: / becomes %2f, ?
    // becomes %3f, = becomes %3d and & becomes %26. The result is a single name, not a chain of
    // folders.
    EXPECT_EQ(fs::path(path), CacheFolder() / "%2fimg%2fa.png%3fv%3d1%26t%3dx");
    // The query is missing here because the server repeats just the path part.
    EXPECT_EQ(Read(path), "body of /img/a.png");
    EXPECT_EQ(requests, 1);

    // Cached: answered before the call returns; another host with the same path shares the file.
    path.clear();
    EXPECT_TRUE(Loader::LoadFromWeb(Url("/img/a.png?v=1&t=x"), success, fail));
    EXPECT_EQ(fs::path(path), CacheFolder() / "%2fimg%2fa.png%3fv%3d1%26t%3dx");
    path.clear();
    EXPECT_TRUE(Loader::LoadFromWeb("http://cdn.example/img/a.png?v=1&t=x", success, fail));
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(requests, 1);
}

TEST_F(WebCacheTest, AddressesNeverLeaveTheCacheFolder) {
    // Resolves dots and links on this side as on the other, so the comparison is about the real
    // location and not the spelling.
    const fs::path folder = fs::weakly_canonical(CacheFolder());
    struct Case {
        std::string path;
        std::string name;
    };
    // Slashes and backslashes are both encoded, so the dots left over are plain characters within
    // one name. The percent sign is encoded as well, %2e becoming %252e, so an address that is
    // already encoded is not decoded. A space turns into + and a plus into %2b, which keeps them
    // apart, and é is written as its two bytes, %c3%a9.
    const Case cases[] = {
        {"/../../outside.txt", "%2f..%2f..%2foutside.txt"},
        {"/%2e%2e/%2e%2e/outside.txt", "%2f%252e%252e%2f%252e%252e%2foutside.txt"},
        {"/..\\..\\outside.txt", "%2f..%5c..%5coutside.txt"},
        {"/a?next=../../b", "%2fa%3fnext%3d..%2f..%2fb"},
        {"/caf\xc3\xa9\x01~ +", "%2fcaf%c3%a9%01~+%2b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = Loader::WebCacheFile(Url(c.path));
        ASSERT_TRUE(file);
        EXPECT_EQ(fs::path(*file).filename().string(), c.name);
        EXPECT_EQ(fs::weakly_canonical(*file).parent_path(), folder);
    }

    // Downloaded for real, the file lands inside the cache folder and nowhere else.
    std::string path;
    Loader::LoadFromWeb(Url("/../../outside.txt"), [&](const std::string& p) { path = p; }, {});
    ASSERT_TRUE(WaitFor([&] { return !path.empty(); }));
    EXPECT_EQ(fs::weakly_canonical(path).parent_path(), folder);
    EXPECT_FALSE(fs::exists(download.Path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(download.Path().parent_path() / "outside.txt"));

    // An address without a path has no cache file.
    EXPECT_EQ(Loader::WebCacheFile("http://host"), std::nullopt);
    std::string failure;
    EXPECT_FALSE(
        Loader::LoadFromWeb("http://host", {}, [&](const std::string& t) { failure = t; }));
    // Set without a step in between, so this failure is reported inside the call.
    EXPECT_FALSE(failure.empty());
}

TEST_F(WebCacheTest, FailuresReachFailAndLeaveNoFile) {
    int successes = 0;
    std::string failure;
    auto success = [&](const std::string&) { ++successes; };
    auto fail = [&](const std::string& text) { failure = text; };

    Loader::LoadFromWeb(Url("/missing"), success, fail);
    ASSERT_TRUE(WaitFor([&] { return !failure.empty(); }));
    EXPECT_EQ(successes, 0);
    // A 404 carries a body too. Stored as a file, it would answer the next request as if the
    // download had worked.
    EXPECT_FALSE(fs::exists(*Loader::WebCacheFile(Url("/missing"))));

    // A local file is never copied into the cache.
    const fs::path secret = download.Path().parent_path() / "secret.txt";
    { std::ofstream(secret) << "secret"; }
    for (const std::string& address :
         {"file://" + secret.string(), "file://localhost" + secret.string()}) {
        // Without clearing, the text left by the previous round would end the wait at once.
        failure.clear();
        Loader::LoadFromWeb(address, success, fail);
        ASSERT_TRUE(WaitFor([&] { return !failure.empty(); })) << address;
        EXPECT_EQ(successes, 0);
        EXPECT_FALSE(fs::exists(*Loader::WebCacheFile(address))) << address;
    }
    fs::remove(secret);

    // A file that cannot be written is a failure too, not a silence.
    failure.clear();
    // Replaces the function that stores the download, so the request itself succeeds and the
    // failure comes from the writing. TearDown restores the original.
    Utils::FileUtil::WriteAllBytes = [](const std::string&, const std::vector<std::uint8_t>&) {
        throw Engine::IOError("storage full");
    };
    Loader::LoadFromWeb(Url("/fine.txt"), success, fail);
    ASSERT_TRUE(WaitFor([&] { return !failure.empty(); }));
    // The text of the exception reaches the callback unchanged.
    EXPECT_EQ(failure, "storage full");
    EXPECT_EQ(successes, 0);
}

TEST_F(WebCacheTest, TexturesFromTheWeb) {
    Engine::Ref<Engine::Texture2D> texture;
    Loader::LoadTexture2DFromWeb(Url("/picture.png"),
                                 [&](Engine::Ref<Engine::Texture2D> t) { texture = t; }, {});
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(texture); }));
    EXPECT_EQ(texture->width(), 6);
    // The server built the picture with 77, so the pixel shows that the downloaded bytes were
    // decoded.
    EXPECT_EQ(texture->GetPixel(0, 0).r, 77);

    // Undecodable bytes still give a texture, of 4 by 4 pixels.
    auto blank = Loader::LoadTexture2D(std::vector<std::uint8_t>{1, 2, 3});
    // A null check does not reveal bad data, because the call returns a texture either way.
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->width(), 4);
}

}  // namespace
