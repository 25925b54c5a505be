// The version query over HTTPS against loopback servers with certificates made at test time: a
// private certificate authority named by the host settings (or the run) is trusted, and with it
// the expiry and host-name checks of the certificate hook apply.

#include <chrono>

#include "platform/engine/web/web_request.h"
#include "update/update_fixture.h"
#include "web/support/loopback_server.h"
#include "web/support/test_certificates.h"

namespace UpdateTest {
namespace {

using namespace std::chrono_literals;
using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::TestAuthority;

// Adds an HTTPS version query to the update fixture, with one authority that can be trusted and
// one that stays foreign. A test issues a certificate, starts a server with it, calls `Use` to
// point the installed files at that server, and only then calls `RunUpdate`.
class TrustedAuthorityTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // Needs the folders and content server made by the base `SetUp`, and creates the
        // update.txt that `Use` reads and rewrites.
        PackInstalled(/*withQuery=*/true);
        fs::create_directories(installed / "certs");
        authority.WriteCertificate((installed / "certs/ca.pem").string());
        stranger.WriteCertificate((tmp.Path() / "stranger.pem").string());
    }
    void TearDown() override {
        UpdateFixture::TearDown();
        // The default authorities file is static state that outlives the fixture, so a later test
        // would otherwise inherit it.
        Engine::WebRequest::SetDefaultCaFile({});
    }
    /// The installed record asks `server` and the host settings name `caFile` (none when empty);
    /// the run names `runCaFile`.
    void Use(LoopbackServer& https, const std::string& caFile, const std::string& runCaFile = {}) {
        // The reply is the installed record itself, so the server offers the version already
        // installed. It is read before the new address is written below, so it still carries the
        // former `updateURL`.
        https.Serve("/version", Reply::Ok(ReadFile(installed / "update.txt")));
        auto record = nlohmann::json::parse(ReadFile(installed / "update.txt"));
        record["updateURL"] = https.Url("/version");
        WriteFile(installed / "update.txt", record.dump());
        auto host = nlohmann::json::parse(ReadFile(installed / "host.json"));
        // host.json survives from case to case; without this, a case with an empty `caFile` would
        // keep the previous case's authority.
        host.erase("caFile");
        if (!caFile.empty()) host["caFile"] = caFile;
        WriteFile(installed / "host.json", host.dump());
        App::UpdateSceneOptions options;
        options.nextScene = "Boot";
        options.caFile = runCaFile;
        App::RegisterUpdateScene(options);
        // `NewRun` doesn't clear this setting, so trust from the previous case would carry over.
        Engine::WebRequest::SetDefaultCaFile({});
        NewRun();
        // A fresh installation each time: no saved record with an earlier query address.
        fs::remove_all(data);
        fs::create_directories(data);
    }
    TestAuthority authority{"Corvane Private CA"};
    // Serves twice: its file is an authority that did not sign the server's certificate, and its
    // own identity is the self-signed server certificate.
    TestAuthority stranger{"Stranger CA"};
};

TEST_F(TrustedAuthorityTest, APrivateAuthorityIsTrustedAndItsCertificatesAreStillChecked) {
    const auto good = authority.Issue({"127.0.0.1", "localhost"});
    const auto expired = authority.Issue({"127.0.0.1"}, -48h, -24h);
    // Signed by the trusted authority, so only the host check can reject it.
    const auto wrongHost = authority.Issue({"elsewhere.example"});
    struct Case {
        const char* what;
        Corvane::Testing::TlsIdentity identity;
        std::string caFile, runCaFile;
        std::string failure;  // empty: the game is entered
    };
    const std::string strangerFile = (tmp.Path() / "stranger.pem").string();
    // In "the run's file wins" the host settings name the stranger's file, which on its own fails
    // in "another authority"; entering the game therefore shows that the run's file was used.
    const Case cases[] = {
        {"trusted by the host settings", good, "certs/ca.pem", "", ""},
        {"trusted by an absolute path", good, (installed / "certs/ca.pem").string(), "", ""},
        {"the run's file wins", good, strangerFile, (installed / "certs/ca.pem").string(), ""},
        {"not trusted", good, "", "", "unable to get local issuer certificate"},
        {"another authority", good, strangerFile, "", "unable to get local issuer certificate"},
        {"expired", expired, "certs/ca.pem", "", "certificate has expired"},
        {"wrong host", wrongHost, "certs/ca.pem", "", "IP address mismatch"},
        {"self-signed", stranger.identity(), "certs/ca.pem", "", "signed certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server per case starts its request count at zero.
        LoopbackServer https(c.identity);
        Use(https, c.caFile, c.runCaFile);
        if (c.failure.empty()) {
            EXPECT_EQ(RunUpdate(), Outcome::Entered) << trace.errorText;
            EXPECT_EQ(https.RequestCount(), 1);
        } else {
            ASSERT_EQ(RunUpdate(), Outcome::Error);
            EXPECT_NE(trace.errorText.find("SSL certificate problem: "), std::string::npos)
                << trace.errorText;
            // "signed certificate" matches both OpenSSL spellings, "self-signed" and "self
            // signed".
            EXPECT_NE(trace.errorText.find(c.failure), std::string::npos) << trace.errorText;
            // Verification fails during the TLS handshake, before an HTTP request is sent.
            EXPECT_EQ(https.RequestCount(), 0);
        }
    }
}

TEST_F(TrustedAuthorityTest, AMissingAuthorityFileStopsTheUpdateBeforeTheQuery) {
    // This certificate is valid for the server, so the missing file is the only reason to fail.
    LoopbackServer https(authority.Issue({"127.0.0.1"}));
    Use(https, "certs/missing.pem");
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_NE(trace.errorText.find("certificate authorities file " +
                                   (installed / "certs/missing.pem").string() + " does not exist"),
              std::string::npos)
        << trace.errorText;
    EXPECT_EQ(https.RequestCount(), 0);
}

}  // namespace
}  // namespace UpdateTest
