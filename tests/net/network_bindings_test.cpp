// The scripts' view of the HTTP component, through real Lua against a loopback server.

#include "corvane/net/network_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/net/network.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/engine.h"
#include "platform/script/bind.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"
#include "web/support/frames.h"
#include "web/support/loopback_server.h"
#include "web/support/temp_dir.h"

namespace {

using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::StepUntil;

// Runs Lua chunks in a fresh script domain for each test and checks both what reaches the loopback
// server and what comes back to the scripts. Scripts start requests on the global `net`, and their
// callbacks write into the global table `got`; Await then steps frames until the entry appears.
// Members are destroyed in reverse order of declaration, so the domain goes before the player and
// the server that its requests use.
class NetworkBindingsTest : public ::testing::Test {
protected:
    LoopbackServer server;
    Corvane::Testing::TempDir data;
    Engine::Player player;
    Engine::LogCapture log;
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        Engine::DeviceProfile profile;
        // The temporary folder becomes the persistent data folder, so the upload test can put one
        // file inside it and one beside it.
        profile.persistentDataPath = data / "";
        Engine::Application::Configure(profile);
        Script::BindEngine(domain);
        Script::BindAssets(domain);
        // The three argument types match those the component passes to callbacks: text for Post,
        // Send, Upload and failures, bytes for Load, a texture for LoadTexture.
        domain.Delegates().RegisterMethod<std::string>();
        domain.Delegates().RegisterMethod<std::vector<std::uint8_t>>();
        domain.Delegates().RegisterMethod<Engine::Ref<Engine::Texture2D>>();
        Corvane::BindNetwork(domain);
        // Both names must be globals: each Run call is a chunk of its own, and a local would be
        // out of reach for the next one.
        domain.Run("net = Corvane.Network.SharedNetwork(); got = {}");
    }

    // The application's configuration is static, so the default profile is put back to keep this
    // test's data folder out of later tests.
    void TearDown() override { Engine::Application::Configure({}); }

    // Steps frames until the script global `got[key]` is set; its text.
    std::string Await(const std::string& key) {
        const std::string probe = "return got['" + key + "']";
        // The result is not checked: when the wait gives up, the value is still nil and
        // "(nothing)" makes the caller's comparison fail readably.
        StepUntil(player, [&] { return !domain.Run(probe).IsNil(); });
        Script::Value v = domain.Run(probe);
        return v.IsNil() ? "(nothing)" : v.AsText();
    }
};

TEST_F(NetworkBindingsTest, ScriptsLoadPostAndScrambleThroughTheSharedNetwork) {
    // The explicit length keeps the zero byte, which would otherwise end the literal. Lua must
    // then see three bytes with a zero as the second, "3:0".
    server.Serve("/bytes", Reply::Ok(std::string("a\0b", 3)));
    server.Serve("/post", Reply::Ok("posted"));
    // The failure callback writes the same key, so a failed load ends the wait and shows its error
    // text in the comparison.
    domain.Run("net:Load('" + server.Url("/bytes") +
               "', function(b) got.load = #b .. ':' .. b:byte(2) end,"
               " function(e) got.load = 'failed ' .. e end)");
    EXPECT_EQ(Await("load"), "3:0");

    // A scrambler set up by the scripts scrambles the posted body.
    domain.Run(R"lua(
        local s = Corvane.NetWorkEncryption.New()
        local rows = {}
        for r = 1, 9 do rows[r] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1} end
        s.keys = rows
        net.encryption = s
        got.same = tostring(net.encryption == s)
    )lua");
    EXPECT_EQ(Await("same"), "true");
    // The last arguments are no failure callback, a time-out of 5 and the switch that turns
    // scrambling on.
    domain.Run("net:Post('" + server.Url("/post") +
               "', '{\"a\":1}', function(t) got.post = t end, nil, 5, true)");
    EXPECT_EQ(Await("post"), "posted");
    ASSERT_EQ(server.RequestCount(), 2);
    const std::string body = server.Received()[1].body;
    ASSERT_EQ(body.size(), 8u);  // the row digit, then every unit moved down by one
    // Every row holds only ones, so the drawn row changes just the leading digit, which is cut
    // off. `{` becomes `z`, `a` becomes a backquote, `:` becomes `9`, `1` becomes `0` and `}`
    // becomes `|`.
    EXPECT_EQ(body.substr(1), "z!`!90|");

    // A failure reaches the failure callback; leaving it out is allowed.
    domain.Run("net:Load('" + server.Url("/missing") +
               "', function() got.miss = 'ok' end,"
               " function(e) got.miss = 'failed' end)");
    EXPECT_EQ(Await("miss"), "failed");
    domain.Run("net:Load('" + server.Url("/missing") + "', function() end)");
    player.Step(0.1f);
}

TEST_F(NetworkBindingsTest, ScriptsUploadOnlyFilesOfTheDataFolder) {
    server.Serve("/up", Reply::Ok("stored"));
    std::ofstream(data / "shot.png") << "png bytes";
    // This file really exists, so a refusal below cannot come from a missing file.
    std::ofstream(data / "../outside.txt") << "secret";
    domain.Run("net:Upload('" + server.Url("/up") + "', 'shot.png', function(t) got.up = t end)");
    EXPECT_EQ(Await("up"), "stored");
    ASSERT_EQ(server.RequestCount(), 1);
    ASSERT_EQ(server.Received()[0].parts.size(), 1u);

    // Covers an absolute path that leaves the folder through `..`, a relative one that does the
    // same, an absolute path elsewhere, and the folder itself.
    for (const std::string& file : {data / "../outside.txt", std::string("../outside.txt"),
                                    std::string("/etc/hostname"), data / ""}) {
        // pcall turns the raised error into return values, and select(2, ...) keeps only the
        // message.
        auto result = domain.Run("return select(2, pcall(net.Upload, net, '" + server.Url("/up") +
                                 "', '" + file + "', function() end))");
        EXPECT_NE(result.AsText().find("only files of the persistent data folder"),
                  std::string::npos)
            << file << ": " << result.AsText();
    }
    // It lies beside the temporary folder, not in it, so it is removed by hand.
    std::filesystem::remove(data / "../outside.txt");
    EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(NetworkBindingsTest, ScriptsSendRequestsTheyPrepared) {
    server.Serve("/score", Reply::Ok("saved").Header("X-Answer", "42"));
    server.Serve("/raw", Reply::Ok(std::string("x\0y", 3)));
    // The success callback reads the status code and a response header from `req` itself, so the
    // request must still hold its response while the callback runs.
    domain.Run(
        "req = Engine.WebRequest.Post('" + server.Url("/score") +
        "', '{\"points\":7}', 'application/json')\n"
        "req:SetRequestHeader('X-Game', 'ostel')\n"
        "req.timeout = 5\n"
        "got.prepared = req.method .. ' ' .. req.timeout .. ' ' .. req:GetRequestHeader('X-Game')\n"
        "net:Send(req, function(t) got.send = t .. ' ' .. req.responseCode .. ' ' .."
        " req:GetResponseHeader('X-Answer') end, function(e) got.send = 'failed ' .. e end)");
    EXPECT_EQ(Await("prepared"), "POST 5 ostel");
    EXPECT_EQ(Await("send"), "saved 200 42");
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(server.Received()[0].Header("X-Game"), "ostel");
    EXPECT_EQ(server.Received()[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(server.Received()[0].body, "{\"points\":7}");

    // Load takes a prepared request as well as an address; a failure reaches the failure callback.
    domain.Run("net:Load(Engine.WebRequest.Create('" + server.Url("/raw") +
               "', 'DELETE'), function(b) got.put = #b .. ':' .. b:byte(2) end)\n"
               "net:Load(Engine.WebRequest.Get('" +
               server.Url("/none") +
               "'), function() got.none = 'ok' end, function(e) got.none = 'failed' end)");
    EXPECT_EQ(Await("put"), "3:0");
    EXPECT_EQ(Await("none"), "failed");
    // Both loads are in flight at once: the server may see them in either order.
    const auto received = server.Received();
    auto raw = std::find_if(received.begin(), received.end(),
                            [](const auto& r) { return r.path == "/raw"; });
    ASSERT_NE(raw, received.end());
    EXPECT_EQ(raw->method, "DELETE");

    // A wrong argument raises inside the call itself, so pcall catches it with no frame stepped
    // and neither callback involved.
    auto result = domain.Run("return select(2, pcall(net.Load, net, 42, function() end))");
    EXPECT_NE(result.AsText().find("an address or an Engine.WebRequest"), std::string::npos)
        << result.AsText();
    result = domain.Run("return select(2, pcall(net.Send, net, nil, function() end))");
    EXPECT_NE(result.AsText().find("request"), std::string::npos) << result.AsText();
    EXPECT_EQ(domain.Run("return net.gameObject.name .. ' ' .. tostring(net.enabled)").AsText(),
              "Network true");
}

}  // namespace
