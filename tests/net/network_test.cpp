// The Network component against real HTTP and HTTPS servers on loopback.

#include "corvane/net/network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/net/net_work_certificate_handler.h"
#include "corvane/net/net_work_encryption.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/engine.h"
#include "platform/engine/web/web_request.h"
#include "web/support/frames.h"
#include "web/support/loopback_server.h"
#include "web/support/temp_dir.h"
#include "web/support/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using Corvane::Network;
using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::StepUntil;
using Engine::LogLevel;
using Engine::WebRequest;

// A 2 by 1 RGBA picture: one red, one blue pixel.
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0xff, 0x01, 0x0f, 0xf9, 0x03, 0xfd, 0x85, 0x11, 0x99, 0x76, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Copies by range, so zero bytes stay in the text and its length equals that of the data.
std::string Text(const std::vector<std::uint8_t>& b) {
    return {b.begin(), b.end()};
}

// What the callbacks of one operation received.
struct Outcome {
    int calls = 0;
    std::optional<std::string> text;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::string> failure;
    // No helper here fills the texture or the bundle: tests pass their own lambdas, which must
    // also raise `calls`, or Wait runs into its limit.
    Engine::Ref<Engine::Texture2D> texture;
    Engine::Ref<Engine::AssetBundle> bundle;

    Network::TextCallback OnText() {
        return [this](const std::string& t) {
            ++calls;
            text = t;
        };
    }
    Network::BytesCallback OnBytes() {
        return [this](const std::vector<std::uint8_t>& b) {
            ++calls;
            bytes = b;
        };
    }
    Network::TextCallback OnFail() {
        return [this](const std::string& e) {
            ++calls;
            failure = e;
        };
    }
};

// Gives each test a server, a player, a log capture and the shared component. `network` is
// declared last, so it is fetched once the player exists and the log is already capturing. Tests
// start an operation, call Wait on its Outcome and then compare the callbacks, the received
// requests and the log.
class NetworkTest : public ::testing::Test {
protected:
    LoopbackServer server;
    Engine::Player player;
    Engine::LogCapture log;
    Engine::Ref<Network> network = Network::SharedNetwork();

    // Steps until the first callback, then two frames more, so that a second callback would be
    // counted and the clean-up after the callback can happen. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void Wait(const Outcome& outcome) {
        ASSERT_TRUE(StepUntil(player, [&] { return outcome.calls > 0; }));
        player.StepFrames(2, 1.0f / 60);
        EXPECT_EQ(outcome.calls, 1);
    }
    // Keeps only the component's own messages, so other log output cannot upset exact comparisons.
    // Warnings get "W "; every other level gets "I ".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& e : log.Entries()) {
            if (e.message.starts_with("[Network]"))
                lines.push_back(std::string(e.level == LogLevel::Warning ? "W " : "I ") +
                                e.message);
        }
        return lines;
    }
};

// Uses no fixture, because it destroys the shared instance and compares it with its successor.
TEST(NetworkShared, SharedInstanceIsPersistentAndRecreatedFreshAfterDestruction) {
    Engine::Player player;
    auto a = Network::SharedNetwork();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->gameObject()->name(), "Network");
    EXPECT_EQ(a->gameObject()->scene(), Engine::SceneManager::PersistentScene());
    EXPECT_EQ(Network::SharedNetwork(), a);
    // Both fields are moved off their defaults, so the checks for 60 and null below fail if the
    // second instance inherits anything from the first.
    a->requestTimeout = 5;
    a->encryption = std::make_shared<Corvane::NetWorkEncryption>();
    // Immediate destruction is needed here: no frame is stepped before the next SharedNetwork
    // call, which must already find the old instance gone.
    Engine::Object::DestroyImmediate(a->gameObject()->shared_from_this());
    auto b = Network::SharedNetwork();
    ASSERT_TRUE(b);
    EXPECT_FALSE(b == a);
    EXPECT_EQ(b->requestTimeout, 60);
    EXPECT_EQ(b->encryption, nullptr);
}

TEST_F(NetworkTest, LoadDeliversTheBodyAndLogsStartAndSuccess) {
    // The length is given because the body holds a zero byte; 3 + 1 + 3 bytes make the 7 in the
    // success line.
    server.Serve("/data", Reply::Ok(std::string("bin\0ary", 7), "application/octet-stream"));
    Outcome outcome;
    const std::string url = server.Url("/data");
    network->Load(url, outcome.OnBytes(), outcome.OnFail());
    // No frame has been stepped yet, so the start line must come from the Load call itself.
    EXPECT_EQ(Lines(), std::vector<std::string>{"I [Network] Load(" + url + ") ..."});
    Wait(outcome);
    ASSERT_TRUE(outcome.bytes);
    EXPECT_EQ(Text(*outcome.bytes), std::string("bin\0ary", 7));
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "I [Network] Load(" + url + ") ...",
                           "I [Network] Load(" + url + ") ---> Success! DataLength: 7"}));
}

// Checks three ways to fail: an error status, a body that breaks off, and a connection nobody
// accepts. The body of the 404 must not reach the bytes callback.
TEST_F(NetworkTest, FailedLoadsReachOnlyFailWithTheErrorText) {
    server.Serve("/missing", Reply::With(404, "the body of a 404"));
    // All 100 promised bytes are held back, which is why the error speaks of 100 remaining.
    server.Serve("/short", Reply::Ok(std::string(100, 'x')).CutShort(100));
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(Corvane::Testing::UnusedPort()) + "/x";
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {server.Url("/missing"), "HTTP/1.1 404 Not Found"},
        {server.Url("/short"), "100 bytes remaining"},
        {refused, "connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Clearing the log for each case lets the exact two-line comparison below see only that
        // case's messages.
        log.Clear();
        Outcome outcome;
        network->Load(c.url, outcome.OnBytes(), outcome.OnFail());
        Wait(outcome);
        EXPECT_FALSE(outcome.bytes);
        ASSERT_TRUE(outcome.failure);
        // Only a fragment is looked for, as the rest of a transport error can carry details such
        // as the port.
        EXPECT_NE(outcome.failure->find(c.error), std::string::npos) << *outcome.failure;
        // The warning must quote the very text that the failure callback received.
        EXPECT_EQ(Lines(), (std::vector<std::string>{
                               "I [Network] Load(" + c.url + ") ...",
                               "W [Network] Load(" + c.url + ") ---> Error! " + *outcome.failure}));
    }
}

// Tries local addresses on the calls that take a URL. The files exist and are readable, so each
// failure must come from the address being refused, not from a missing file.
TEST_F(NetworkTest, NoCallReachesLocalFiles) {
    Corvane::Testing::TempDir dir;
    const std::string secret = dir.Write("secret.txt", "{\"version\":3}");
    const std::string picture = dir.Write("a.png", Text(kPng));
    // Here the first address is plain HTTP and only the redirect points at a file, so checking the
    // given address alone would not be enough.
    server.Serve("/jump", Reply::With(302, "").Header("Location", "file://" + secret));
    // The spellings are a lower-case scheme, an upper-case one, one with a host, a bare path, and
    // the redirect.
    for (const std::string& address : {"file://" + secret, "FILE://" + secret,
                                       "file://localhost" + secret, secret, server.Url("/jump")}) {
        SCOPED_TRACE(address);
        Outcome load, post, bundle, upload;
        network->Load(address, load.OnBytes(), load.OnFail());
        network->Post(address, std::string("{}"), post.OnText(), post.OnFail());
        network->LoadAssetBundle(
            address,
            [&](Engine::Ref<Engine::AssetBundle> b) {
                bundle.bundle = b;
                ++bundle.calls;
            },
            bundle.OnFail());
        // The picture is a legitimate local source for the upload; it is the destination address
        // that must be refused.
        network->Upload(address, picture, upload.OnText(), upload.OnFail());
        // All four operations are already running, so some may have called back while an earlier
        // one was awaited. Wait then finds the count at 1 and still checks that it stays there.
        for (Outcome* o : {&load, &post, &bundle, &upload}) {
            Wait(*o);
            EXPECT_TRUE(o->failure);
            EXPECT_FALSE(o->bytes || o->text || o->bundle);
        }
    }
    // The same two addresses go to both texture calls: LoadTexture must refuse them and
    // LoadInstalledTexture must accept them. The second result also proves that the picture can be
    // read and decoded.
    for (const std::string& address : {"file://" + picture, picture}) {
        Outcome texture, installed;
        // Builds a callback for a given Outcome, held by reference, so both operations can share
        // the code.
        auto onTexture = [](Outcome& o) {
            return [&o](Engine::Ref<Engine::Texture2D> t) {
                o.texture = t;
                ++o.calls;
            };
        };
        network->LoadTexture(address, onTexture(texture), texture.OnFail());
        network->LoadInstalledTexture(address, onTexture(installed), installed.OnFail());
        Wait(texture);
        Wait(installed);
        EXPECT_TRUE(texture.failure) << address;
        EXPECT_TRUE(installed.texture) << address << ": " << installed.failure.value_or("");
    }
}

// Shows that scrambling needs both a scrambler and the `enable` argument, and how the body and its
// content type come out in each combination.
TEST_F(NetworkTest, PostBodyFollowsDataAndScramblerChoice) {
    server.Serve("/api", Reply::Ok("{\"ok\":true}", "application/json"));
    auto withKeys = std::make_shared<Corvane::NetWorkEncryption>();
    withKeys->keys = std::vector<std::vector<std::int32_t>>(9, std::vector<std::int32_t>(10, 1));
    // Its `keys` stay unset, so it yields no bytes. Post still goes out with an empty body and the
    // JSON content type, whereas a Post without data has no content type either.
    auto withoutKeys = std::make_shared<Corvane::NetWorkEncryption>();
    struct Case {
        const char* name;
        std::optional<std::string> data;
        std::shared_ptr<Corvane::NetWorkEncryption> encryption;
        bool enable;
        std::string body;
        std::string contentType;
    };
    const Case cases[] = {
        {"plain", "{\"a\":\"é\"}", nullptr, false, "{\"a\":\"é\"}", "application/json"},
        {"asked, no scrambler", "{\"a\":1}", nullptr, true, "{\"a\":1}", "application/json"},
        {"scrambler not asked", "{\"a\":1}", withKeys, false, "{\"a\":1}", "application/json"},
        {"scrambler without rows", "{\"a\":1}", withoutKeys, true, "", "application/json"},
        {"no data", std::nullopt, withKeys, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network->encryption = c.encryption;
        Outcome outcome;
        // The server keeps the requests of earlier cases, so each case compares with the count
        // taken just before its own Post.
        const int before = server.RequestCount();
        // A time-out of 0 leaves the choice to the component's `requestTimeout`.
        network->Post(server.Url("/api"), c.data, outcome.OnText(), outcome.OnFail(), 0, c.enable);
        Wait(outcome);
        EXPECT_EQ(outcome.text, "{\"ok\":true}");
        auto received = server.Received();
        ASSERT_EQ(static_cast<int>(received.size()), before + 1);
        EXPECT_EQ(received.back().method, "POST");
        EXPECT_EQ(received.back().body, c.body);
        EXPECT_EQ(received.back().Header("Content-Type"), c.contentType);
    }
}

// Sends a scrambled body to a handler that decodes it independently from the same rows, so a
// correct round trip does not rest on the scrambler's own code.
TEST_F(NetworkTest, ScrambledBodyDecodesBackWithTheKeyRows) {
    auto encryption = std::make_shared<Corvane::NetWorkEncryption>();
    encryption->keys = std::vector<std::vector<std::int32_t>>(9);
    // Values lie between -20 and 129, so units move both ways. Row 3, position 3 gives (111 + 33)
    // % 150 - 20 = 124: an `A` (65) there becomes -59, which wraps to U+FFC5.
    for (int r = 0; r < 9; ++r)
        for (int p = 0; p < 10; ++p)
            (*encryption->keys)[r].push_back((r * 37 + p * 11) % 150 - 20);  // some wrap
    network->encryption = encryption;
    // The game server's side of the scheme: reverse each unit below 128 with the row.
    std::mutex mutex;
    std::vector<std::string> decoded;
    // The handler refers to locals of this test, so no request may reach the route after the test
    // body has ended.
    server.Route("/api", [&](const Corvane::Testing::ReceivedRequest& r) {
        // The first byte is the row number as a digit; the scrambled text starts at index 1.
        const int row = r.body.at(0) - '0';
        std::u32string units;  // the body is UTF-8; walk its code points
        for (std::size_t i = 1; i < r.body.size();) {
            unsigned char c = r.body[i];
            // The lead byte tells the length of the sequence: below 0x80 one byte, below 0xE0 two,
            // below 0xF0 three, otherwise four.
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four. For C3 AB this gives 3, and the loop below makes (3 << 6) | 0x2B =
            // 0xEB, the letter ë.
            char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (r.body[i + k] & 0x3F);
            units.push_back(cp);
            i += n;
        }
        std::string text;
        int k = 0;
        for (char32_t u : units) {
            // Adding the row value modulo 2^16 also undoes a wrap: 0xFFC5 + 124 = 0x10041, masked
            // to 0x41, `A`.
            const char32_t plain = (u + (*encryption->keys)[row][k]) & 0xFFFF;
            // A sum below 128 marks a scrambled unit. The copied ë is 235 and the lowest row value
            // is -20, so its sum is at least 215 and it is not mistaken for one. Characters beyond
            // 16 bits are copied as well.
            if (u < 0x10000 && plain < 128) {
                text.push_back(static_cast<char>(plain));
                // Only scrambled units move the key position, which returns to 0 after ten;
                // advancing it on copied characters would misread everything behind them.
                k = (k + 1) % 10;
            } else {  // copied unchanged: write it back as UTF-8
                if (u < 0x800) {
                    text += static_cast<char>(0xC0 | (u >> 6));
                } else if (u < 0x10000) {
                    text += static_cast<char>(0xE0 | (u >> 12));
                    text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                } else {
                    text += static_cast<char>(0xF0 | (u >> 18));
                    text += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
                    text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                }
                text += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        // `decoded` is shared between the handler and the test body, so both sides take the mutex.
        std::lock_guard lock(mutex);
        decoded.push_back(text);
        return Reply::Ok("{}", "application/json");
    });
    // Mixes ASCII with a two-byte and a four-byte character. ASCII follows each of them, so a key
    // position that slipped on a copied character would show, and there are more than ten ASCII
    // units, so the position also wraps.
    const std::string body = "{\"name\":\"Zoë\",\"score\":12345,\"tag\":\"\xF0\x9F\x98\x80\"}";
    Outcome outcome;
    network->Post(server.Url("/api"), body, outcome.OnText(), outcome.OnFail(), 0, true);
    Wait(outcome);
    std::lock_guard lock(mutex);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], body);
    EXPECT_EQ(server.Received().at(0).Header("Content-Type"), "application/json");
}

TEST_F(NetworkTest, ScramblerErrorRaisesOutOfPostAndSendsNothing) {
    network->encryption = std::make_shared<Corvane::NetWorkEncryption>();
    // Three empty rows fail whichever row is drawn: rows 3 to 8 do not exist, and rows 0 to 2 have
    // no value at position 0.
    network->encryption->keys = std::vector<std::vector<std::int32_t>>(3);
    Outcome outcome;
    EXPECT_THROW(
        network->Post(server.Url("/api"), "{}", outcome.OnText(), outcome.OnFail(), 0, true),
        Engine::IndexError);
    // The error must leave the call itself. These frames give a stray request or callback the
    // chance to show up before the counts are checked.
    player.StepFrames(5, 1.0f / 60);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(server.RequestCount(), 0);
}

// Checks which time-out each operation applies. The stalled reply takes far longer than the 1
// second limit, so only a time-out can end those requests in the way expected here.
TEST_F(NetworkTest, TimeOutsFollowTheOperation) {
    server.Serve("/stall", Reply::Ok("late").Stalled(30));
    // The picture takes 1.5 seconds, longer than the component's limit of 1, so LoadTexture would
    // fail if it applied that limit.
    server.Serve("/slow.png",
                 Reply::Ok(std::string(kPng.begin(), kPng.end()), "image/png").Stalled(1.5));
    network->requestTimeout = 1;
    // Post: its own time-out when above 0, else the component's.
    for (int timeout : {1, 0, -3}) {
        Outcome outcome;
        network->Post(server.Url("/stall"), "{}", outcome.OnText(), outcome.OnFail(), timeout);
        Wait(outcome);
        ASSERT_TRUE(outcome.failure) << timeout;
        EXPECT_NE(outcome.failure->find("timed out"), std::string::npos) << *outcome.failure;
    }
    Outcome load;
    network->Load(server.Url("/stall"), load.OnBytes(), load.OnFail());
    Wait(load);
    ASSERT_TRUE(load.failure);
    EXPECT_NE(load.failure->find("timed out"), std::string::npos);

    // LoadTexture never sets one: the picture arrives after the component's time-out.
    Outcome texture;
    network->LoadTexture(
        server.Url("/slow.png"),
        [&](Engine::Ref<Engine::Texture2D> t) {
            ++texture.calls;
            texture.texture = t;
        },
        texture.OnFail());
    Wait(texture);
    EXPECT_FALSE(texture.failure) << texture.failure.value_or("");
    EXPECT_TRUE(texture.texture);
}

TEST_F(NetworkTest, SendAndLoadUseThePreparedRequestAsItIs) {
    server.Serve("/thing", Reply::Ok("stored"));
    server.Serve("/missing", Reply::With(404, "nope"));
    auto put = WebRequest::Create(server.Url("/thing"), "PUT");
    put->SetUploadData({'h', 'i'}, "text/plain");
    // The handler is attached by hand, and the reply text has to arrive through it.
    put->SetDownloadHandler(std::make_shared<Engine::DownloadHandlerBuffer>());
    Outcome sent;
    network->Send(put, sent.OnText(), sent.OnFail());
    Wait(sent);
    EXPECT_EQ(sent.text, "stored");
    EXPECT_EQ(server.Received().at(0).method, "PUT");
    EXPECT_EQ(server.Received().at(0).body, "hi");
    EXPECT_EQ(put->downloadHandler(), nullptr);  // released after the callback

    log.Clear();
    Outcome failed;
    network->Send(WebRequest::Get(server.Url("/missing")), failed.OnText(), failed.OnFail());
    Wait(failed);
    EXPECT_EQ(failed.failure, "HTTP/1.1 404 Not Found");
    // For a prepared request Send logs no start line and leaves the parentheses empty; the failure
    // is the only line.
    EXPECT_EQ(Lines(), std::vector<std::string>{"W [Network] Send() ---> HTTP/1.1 404 Not Found"});

    auto get = WebRequest::Get(server.Url("/thing"));
    Outcome loaded;
    network->Load(get, loaded.OnBytes(), loaded.OnFail());
    Wait(loaded);
    EXPECT_EQ(Text(loaded.bytes.value_or(std::vector<std::uint8_t>{})), "stored");
    // Load by address applies the component's time-out, but a prepared request must keep its own
    // value, here the untouched 0.
    EXPECT_EQ(get->timeout(), 0);
}

// A callback that throws must not break the frame loop, be called again, or keep the request from
// being released.
TEST_F(NetworkTest, CallbackErrorsAreSwallowedAndTheRequestStillReleased) {
    server.Serve("/data", Reply::Ok("abc"));
    auto request = WebRequest::Get(server.Url("/data"));
    int calls = 0;
    network->Load(
        request,
        [&](const std::vector<std::uint8_t>&) {
            // The count rises before the throw, since the wait below depends on it.
            ++calls;
            throw std::runtime_error("callback broke");
        },
        nullptr);
    ASSERT_TRUE(StepUntil(player, [&] { return calls > 0; }));
    player.StepFrames(2, 1.0f / 60);
    EXPECT_EQ(calls, 1);
    // The exception's text must still reach the log, as nothing else reports it to the caller.
    EXPECT_TRUE(log.Contains("callback broke"));
    EXPECT_EQ(request->downloadHandler(), nullptr);
}

TEST_F(NetworkTest, UploadSendsOneFilePartTypedByItsExtension) {
    Corvane::Testing::TempDir dir;
    server.Serve("/upload", Reply::Ok("uploaded"));
    struct Case {
        std::string name;
        std::string type;
    };
    // The extension is matched by exact case, and only the last one counts: `.JPG` and `.jpeg`
    // fall back to the generic type, while `archive.tar.png` is a PNG. A name without an extension
    // gets the generic type too.
    const Case cases[] = {
        {"shot.png", "image/png"},
        {"photo.jpg", "image/jpeg"},
        {"photo.JPG", "application/octet-stream"},
        {"photo.jpeg", "application/octet-stream"},
        {"archive.tar.png", "image/png"},
        {"README", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(dir / "sub");
        // The file sits in a subfolder so that the check of `fileName` proves only the last path
        // component is sent.
        const std::string path = dir.Write("sub/" + c.name, "bytes of " + c.name);
        Outcome outcome;
        network->Upload(server.Url("/upload"), path, outcome.OnText(), outcome.OnFail());
        Wait(outcome);
        EXPECT_EQ(outcome.text, "uploaded");
        auto r = server.Received().back();
        EXPECT_EQ(r.method, "POST");
        ASSERT_EQ(r.parts.size(), 1u);
        EXPECT_EQ(r.parts[0].name, "file");
        EXPECT_EQ(r.parts[0].fileName, c.name);
        EXPECT_EQ(r.parts[0].contentType, c.type);
        EXPECT_EQ(r.parts[0].content, "bytes of " + c.name);
    }

    log.Clear();
    Outcome failed;
    const std::string missingUrl = server.Url("/nowhere");
    network->Upload(missingUrl, dir.Write("a.png", "x"), failed.OnText(), failed.OnFail());
    Wait(failed);
    // The exact comparison also shows that Upload, unlike Load, logs no start line.
    EXPECT_EQ(Lines(), std::vector<std::string>{"W [Network] Upload(" + missingUrl +
                                                ") ---> Error! HTTP/1.1 404 Not Found"});
}

// The file is examined within the call, so a missing file, an empty one and a folder raise there
// instead of reaching the failure callback. Missing files and folders are I/O errors; an empty
// file is an argument error.
TEST_F(NetworkTest, UploadOfAFileThatCannotBeAPartRaisesAndSendsNothing) {
    Corvane::Testing::TempDir dir;
    server.Serve("/upload", Reply::Ok("uploaded"));
    Outcome outcome;
    EXPECT_THROW(network->Upload(server.Url("/upload"), dir / "absent.png", outcome.OnText(),
                                 outcome.OnFail()),
                 Engine::IOError);
    EXPECT_THROW(network->Upload(server.Url("/upload"), dir.Write("empty.png", ""),
                                 outcome.OnText(), outcome.OnFail()),
                 Engine::ArgumentError);
    std::filesystem::create_directories(dir / "folder.png");
    EXPECT_THROW(network->Upload(server.Url("/upload"), dir / "folder.png", outcome.OnText(),
                                 outcome.OnFail()),
                 Engine::IOError);
    // Stepping on shows that none of the three calls left a request behind.
    player.StepFrames(5, 1.0f / 60);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(NetworkTest, DestroyedComponentRunsNoCallbacksOfItsRequests) {
    server.Serve("/stall", Reply::Ok("late").Stalled(0.5));
    Outcome outcome;
    network->Load(server.Url("/stall"), outcome.OnBytes(), outcome.OnFail());
    network->Post(server.Url("/stall"), "{}", outcome.OnText(), outcome.OnFail());
    // Both requests must have reached the server before the object is destroyed; otherwise the
    // test would not cover requests in flight.
    ASSERT_TRUE(StepUntil(player, [&] { return server.RequestCount() == 2; }));
    // Destroy takes effect with the frame step that follows, after which the reference tests as
    // false.
    Engine::Object::Destroy(network->gameObject()->shared_from_this());
    player.Step(1.0f / 60);
    EXPECT_FALSE(network);
    // Well past the moment the server answers.
    const auto until = std::chrono::steady_clock::now() + 1s;
    // The server answers after 0.5 seconds and frames run on for a full second, so a late callback
    // would have time to run.
    StepUntil(player, [&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(outcome.calls, 0);
    // Destroying the component must not prevent a new shared one from being made.
    EXPECT_TRUE(Network::SharedNetwork());
}

TEST_F(NetworkTest, LoadTextureDecodesAPictureAndFailsOnOtherData) {
    server.Serve("/pic.png", Reply::Ok(std::string(kPng.begin(), kPng.end()), "image/png"));
    server.Serve("/not.png", Reply::Ok("not a picture", "image/png"));
    Outcome good;
    const std::string url = server.Url("/pic.png");
    network->LoadTexture(
        url,
        [&](Engine::Ref<Engine::Texture2D> t) {
            ++good.calls;
            good.texture = t;
        },
        good.OnFail());
    Wait(good);
    ASSERT_TRUE(good.texture);
    EXPECT_EQ(good.texture->width(), 2);
    EXPECT_EQ(good.texture->height(), 1);
    // The picture is a single row, so pixel (0, 0) is the red one whether rows count from the top
    // or the bottom.
    EXPECT_EQ(good.texture->GetPixel(0, 0), (Engine::Color32{255, 0, 0, 255}));
    EXPECT_TRUE(log.Contains("[Network] LoadTexture(" + url + ") ---> Success! Texture: " +
                             std::to_string(good.texture->GetInstanceID())));

    // The update controller passes no fail callback.
    int successes = 0;
    // The reply claims to be a PNG, but its bytes are not one: the transfer succeeds and the
    // decoding has to fail.
    const std::string bad = server.Url("/not.png");
    network->LoadTexture(
        bad, [&](Engine::Ref<Engine::Texture2D>) { ++successes; }, nullptr);
    // With no failure callback the log line is the only sign that the operation has ended, so the
    // test waits for it.
    ASSERT_TRUE(
        StepUntil(player, [&] { return log.Contains("LoadTexture(" + bad + ") ---> Error!"); }));
    EXPECT_EQ(successes, 0);
}

TEST_F(NetworkTest, LoadAssetBundleOpensTheBundleFromTheBody) {
    // The bundle's name differs from the last part of its address, so the name check below shows
    // that it is read from the bytes.
    Engine::BundleWriter writer("ui/common");
    writer.Add("Assets/App/readme.txt", Engine::AssetType::Text, {'h', 'i'});
    const auto bytes = writer.ToBytes();
    server.Serve("/common.bundle", Reply::Ok(std::string(bytes.begin(), bytes.end())));
    server.Serve("/junk.bundle", Reply::Ok("junk"));

    Outcome good;
    const std::string url = server.Url("/common.bundle");
    network->LoadAssetBundle(
        url,
        [&](Engine::Ref<Engine::AssetBundle> b) {
            ++good.calls;
            good.bundle = b;
        },
        good.OnFail());
    Wait(good);
    ASSERT_TRUE(good.bundle) << good.failure.value_or("");
    EXPECT_EQ(good.bundle->name(), "ui/common");
    // Asset paths are looked up without regard to case: the asset was added as
    // `Assets/App/readme.txt`.
    EXPECT_TRUE(good.bundle->Contains("assets/app/README.txt"));
    EXPECT_TRUE(log.Contains("[Network] LoadAssetBundle(" + url +
                             ") ---> Success! AssetBundle: ui/common"));
    // Unloads the bundle so that it does not stay open beyond this test.
    good.bundle->Unload(true);

    Outcome bad;
    network->LoadAssetBundle(
        server.Url("/junk.bundle"), [&](Engine::Ref<Engine::AssetBundle>) { ++bad.calls; },
        bad.OnFail());
    Wait(bad);
    EXPECT_TRUE(bad.failure);
}

// HTTPS through the component's certificate hook, against a test CA in the trust store.
class NetworkTlsTest : public NetworkTest {
protected:
    // The file receives the certificate of `authority` alone, so anything issued by `stranger` has
    // no known issuer. The base fixture is built before this body runs, but no request has been
    // sent yet.
    NetworkTlsTest() : authority("Corvane Test CA"), stranger("Stranger CA") {
        authority.WriteCertificate(caFile);
        WebRequest::SetDefaultCaFile(caFile);
    }
    // The default CA file is a static setting, so it is cleared to keep later tests from using
    // this fixture's file.
    ~NetworkTlsTest() override { WebRequest::SetDefaultCaFile({}); }

    // The order matters: `caFile` is built from `dir`, and both must exist when the constructor
    // writes the certificate.
    Corvane::Testing::TempDir dir;
    std::string caFile = dir / "ca.pem";
    Corvane::Testing::TestAuthority authority;
    Corvane::Testing::TestAuthority stranger;
};

// Each server breaks at most one condition: issuer, validity period or host name. Post and Load
// must both report exactly the standard error for it, and only the first server may deliver its
// body.
TEST_F(NetworkTlsTest, CertificateHookAcceptsOnlyStandardValidCertificates) {
    LoopbackServer trusted(authority.Issue({"127.0.0.1", "localhost"}));
    LoopbackServer untrusted(stranger.Issue({"127.0.0.1", "localhost"}));
    // The two offsets are the start and end of validity relative to now: this certificate ended a
    // day ago, and the next one starts in a day.
    LoopbackServer expired(authority.Issue({"127.0.0.1", "localhost"}, -48h, -24h));
    LoopbackServer notYet(authority.Issue({"127.0.0.1", "localhost"}, 24h, 48h));
    LoopbackServer wrongHost(authority.Issue({"elsewhere.example"}));
    for (auto* s : {&trusted, &untrusted, &expired, &notYet, &wrongHost})
        s->Serve("/api", Reply::Ok("{\"secure\":true}", "application/json"));
    struct Case {
        std::string url;
        std::string failure;  // empty: passes
    };
    // The trusted server is reached by address and by name, as its certificate lists both. The
    // wrong host appears twice because a mismatch is worded differently for an IP address and for
    // a host name.
    const Case cases[] = {
        {trusted.Url("/api"), ""},
        {trusted.LocalhostUrl("/api"), ""},
        {untrusted.Url("/api"), "SSL certificate problem: unable to get local issuer certificate"},
        {expired.Url("/api"), "SSL certificate problem: certificate has expired"},
        {notYet.Url("/api"), "SSL certificate problem: certificate is not yet valid"},
        {wrongHost.Url("/api"), "SSL certificate problem: IP address mismatch"},
        {wrongHost.LocalhostUrl("/api"), "SSL certificate problem: hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome post;
        network->Post(c.url, "{}", post.OnText(), post.OnFail());
        Wait(post);
        Outcome load;
        network->Load(c.url, load.OnBytes(), load.OnFail());
        Wait(load);
        if (c.failure.empty()) {
            EXPECT_EQ(post.text, "{\"secure\":true}") << post.failure.value_or("");
            EXPECT_TRUE(load.bytes) << load.failure.value_or("");
        } else {
            EXPECT_EQ(post.failure, c.failure);
            EXPECT_EQ(load.failure, c.failure);
        }
    }
}

TEST_F(NetworkTlsTest, InitInstallsAFreshHookOnHttpsAddressesOnly) {
    // Nothing is sent in this test; Init only changes the request object, so no server needs to
    // listen.
    auto https = WebRequest::Get("https://127.0.0.1/");
    Corvane::NetWorkCertificateHandler::Init(*https);
    auto first = https->certificateHandler();
    ASSERT_NE(dynamic_cast<Corvane::NetWorkCertificateHandler*>(first.get()), nullptr);
    Corvane::NetWorkCertificateHandler::Init(*https);
    // `first` keeps the old handler alive, so the new one cannot reuse its address and the
    // comparison is reliable.
    EXPECT_NE(https->certificateHandler(), first);
    for (const char* url : {"http://127.0.0.1/", "HTTPS://127.0.0.1/", "file:///tmp/x"}) {
        auto other = WebRequest::Get(url);
        Corvane::NetWorkCertificateHandler::Init(*other);
        EXPECT_EQ(other->certificateHandler(), nullptr) << url;
    }
}

TEST_F(NetworkTlsTest, SendLeavesAPreparedHttpsRequestWithoutTheHook) {
    LoopbackServer trusted(authority.Issue({"127.0.0.1"}));
    trusted.Serve("/api", Reply::Ok("fine"));
    auto request = WebRequest::Get(trusted.Url("/api"));
    Outcome outcome;
    // Starts out non-null, so the final null check passes only if the callback really ran and
    // found no handler on the request.
    std::shared_ptr<Engine::CertificateHandler> handlerSeen =
        std::make_shared<Corvane::NetWorkCertificateHandler>();
    network->Send(
        request,
        [&](const std::string& t) {
            ++outcome.calls;
            outcome.text = t;
            // The handler is read inside the callback, while the request is still whole; Send
            // releases the request's parts afterwards.
            handlerSeen = request->certificateHandler();
        },
        outcome.OnFail());
    Wait(outcome);
    EXPECT_EQ(outcome.text, "fine");
    EXPECT_EQ(handlerSeen, nullptr);
}

}  // namespace
