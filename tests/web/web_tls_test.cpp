// HTTPS requests against loopback servers with certificates made at test time: the built-in
// check against the trust store, and the certificate handler hook that replaces it.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/web/web_request.h"
#include "web/support/frames.h"
#include "web/support/loopback_server.h"
#include "web/support/temp_dir.h"
#include "web/support/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::StepUntil;
using Corvane::Testing::TestAuthority;
using Engine::WebRequest;
using Engine::WebRequestResult;

// Each test puts a leaf certificate behind a loopback HTTPS server, sends a request and compares
// the result and error text. The fixture makes two authorities and puts only `authority` in the
// default trust store, so a leaf from `stranger` is untrusted unless a request or handler says
// otherwise. RecordingHandler stands in for an application's own check and keeps the chain it was
// shown; DerOf converts a PEM certificate to DER so that it can be compared with that chain byte
// for byte.
std::vector<std::uint8_t> DerOf(const std::string& pem) {
    // The BIO reads straight from the string without copying it, so `pem` must stay alive until
    // the parse is done.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // With a null output, i2d_X509 only returns the encoded length, which sizes the buffer for the
    // second call.
    int n = i2d_X509(cert, nullptr);
    std::vector<std::uint8_t> der(static_cast<std::size_t>(n));
    // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy of the
    // buffer's start.
    unsigned char* p = der.data();
    i2d_X509(cert, &p);
    X509_free(cert);
    return der;
}

// A handler with a fixed answer: accept, refuse with a reason, or throw. It counts its calls, so a
// test can tell whether it was asked at all.
class RecordingHandler : public Engine::CertificateHandler {
public:
    explicit RecordingHandler(bool accept, bool raise = false) : _accept(accept), _raise(raise) {}
    int calls = 0;
    Engine::CertificateChain seen;

protected:
    bool ValidateCertificate(Engine::CertificateChain& chain) override {
        ++calls;
        // Copied before the failure reason is set, so `seen` holds the chain as it was handed
        // over.
        seen = chain;
        // Comes before the answer is used, so a handler made with (true, true) throws and never
        // accepts.
        if (_raise) throw std::runtime_error("handler broke");
        if (!_accept) chain.failureReason = "refused for the test";
        return _accept;
    }

private:
    bool _accept;
    bool _raise;
};

// One test CA in the default trust store, and servers with leaves it issued (or not).
class WebTlsTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so `caFile` and `authority` are ready when
    // the certificate is written. The file is written first and then named as the default.
    WebTlsTest() : authority("Corvane Test CA"), stranger("Stranger CA") {
        authority.WriteCertificate(caFile);
        Engine::WebRequest::SetDefaultCaFile(caFile);
    }
    // The default is a static setting, while the file belongs to this test's own folder, so it
    // must not carry over to the next test.
    ~WebTlsTest() override { Engine::WebRequest::SetDefaultCaFile({}); }

    std::unique_ptr<LoopbackServer> Server(const Corvane::Testing::TlsIdentity& identity) {
        auto server = std::make_unique<LoopbackServer>(identity);
        server->Serve("/hello", Reply::Ok("secure hello"));
        return server;
    }

    // Steps the fixture's player until the operation is done. Failed handshakes also end here, as
    // results to inspect and not as exceptions.
    std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> request) {
        auto operation = request->Send();
        EXPECT_TRUE(StepUntil(player, [&] { return operation->isDone(); }));
        return request;
    }

    // Order matters from here on: `caFile` is built from `dir`, so `dir` must be declared first.
    // Destruction runs in reverse, so the player goes first and the folder last.
    Corvane::Testing::TempDir dir;
    std::string caFile = dir / "ca.pem";
    TestAuthority authority;
    TestAuthority stranger;
    Engine::Player player;
};

// Each refused certificate has a single defect. The untrusted one is current and names the host,
// the expired one comes from the trusted authority but its window ran from 48 to 24 hours ago, and
// the last is trusted and current but issued for another name.
TEST_F(WebTlsTest, BuiltInCheckAcceptsOnlyATrustedCurrentCertificateForTheHost) {
    auto trusted = Server(authority.Issue({"127.0.0.1", "localhost"}));
    auto untrusted = Server(stranger.Issue({"127.0.0.1", "localhost"}));
    auto expired = Server(authority.Issue({"127.0.0.1", "localhost"}, -48h, -24h));
    auto wrongHost = Server(authority.Issue({"elsewhere.example"}));
    struct Case {
        std::string url;
        WebRequestResult result;
        std::string error;
    };
    const Case cases[] = {
        {trusted->Url("/hello"), WebRequestResult::Success, ""},
        {trusted->LocalhostUrl("/hello"), WebRequestResult::Success, ""},
        {untrusted->Url("/hello"), WebRequestResult::ConnectionError, "SSL certificate problem"},
        {expired->Url("/hello"), WebRequestResult::ConnectionError, "certificate has expired"},
        {wrongHost->Url("/hello"), WebRequestResult::ConnectionError, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = Run(WebRequest::Get(c.url));
        EXPECT_EQ(request->result(), c.result) << request->error();
        EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
        if (c.result == WebRequestResult::Success) {
            EXPECT_EQ(request->text(), "secure hello");
        }
    }
}

TEST_F(WebTlsTest, RequestCaFileReplacesTheDefaultTrustStore) {
    auto server = Server(authority.Issue({"127.0.0.1"}));
    // The leaf is signed by the default authority, so the request would succeed if its own file
    // were added to the default store. It must fail, because the file takes the store's place.
    const std::string otherCa = dir / "other.pem";
    stranger.WriteCertificate(otherCa);
    auto request = WebRequest::Get(server->Url("/hello"));
    request->SetCaFile(otherCa);
    Run(request);
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
}

TEST_F(WebTlsTest, HandlerSeesTheServerChainAndHostOnEveryRequest) {
    const auto leaf = authority.Issue({"127.0.0.1", "localhost"});
    auto server = Server(leaf);
    auto handler = std::make_shared<RecordingHandler>(true);
    // Both requests share one handler and one server, which would allow the second to reuse what
    // the first set up.
    for (int i = 0; i < 2; ++i) {
        auto request = WebRequest::Get(server->LocalhostUrl("/hello"));
        request->SetCertificateHandler(handler);
        Run(request);
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    }
    EXPECT_EQ(handler->calls, 2);  // no connection or session accepted once is reused unasked
    // The host comes from the address requested, here the localhost form, although the leaf also
    // lists 127.0.0.1.
    EXPECT_EQ(handler->seen.host, "localhost");
    ASSERT_FALSE(handler->seen.certificates.empty());
    // The server's own certificate comes first in the chain, as DER. The ASSERT above guards
    // front() against an empty list.
    EXPECT_EQ(handler->seen.certificates.front(), DerOf(leaf.certificatePem));
    EXPECT_NE(handler->seen.trustStore, nullptr);
}

TEST_F(WebTlsTest, HandlerDecidesInPlaceOfTheBuiltInChainCheck) {
    auto trusted = Server(authority.Issue({"127.0.0.1"}));
    auto untrusted = Server(stranger.Issue({"127.0.0.1"}));
    struct Case {
        LoopbackServer* server;
        std::shared_ptr<RecordingHandler> handler;
        WebRequestResult result;
        std::string error;
    };
    // The handler's answer wins both ways: it can refuse a certificate the store would accept and
    // accept one the store would refuse. An exception counts as a refusal and its text ends up in
    // the error. Each row has its own handler, so the call count of 1 belongs to one request.
    const Case cases[] = {
        {trusted.get(), std::make_shared<RecordingHandler>(false),
         WebRequestResult::ConnectionError, "SSL certificate problem: refused for the test"},
        {trusted.get(), std::make_shared<RecordingHandler>(true, true),
         WebRequestResult::ConnectionError,
         "SSL certificate problem: certificate handler failed: handler broke"},
        {untrusted.get(), std::make_shared<RecordingHandler>(true), WebRequestResult::Success, ""},
    };
    for (const Case& c : cases) {
        auto request = WebRequest::Get(c.server->Url("/hello"));
        request->SetCertificateHandler(c.handler);
        Run(request);
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(c.handler->calls, 1);
    }
    EXPECT_EQ(trusted->RequestCount(), 0);  // a refused handshake sends no request
}

}  // namespace
