/*
 * Installs a certificate check on "https" requests and decides, through OpenSSL, whether the
 * server's chain is accepted. The check parses the leaf and the intermediates from DER, picks a
 * trust store, binds the expected host to the verification context and then runs a single
 * verification. Every step that fails fills in `failureReason` and returns false, so true is
 * reached only through the final verification.
 */
#include "corvane/net/net_work_certificate_handler.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace Corvane {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StackFree {
    // Frees the stack together with the certificates in it, so a pushed certificate must not be
    // freed elsewhere.
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

X509* FromDer(const std::vector<std::uint8_t>& der) {
    // `d2i_X509` advances the pointer it is given, hence the local copy; it returns null for bytes
    // it cannot parse.
    const unsigned char* p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

bool IsIpAddress(const std::string& host) {
    // Sixteen bytes hold the larger of the two results, an IPv6 address; only the success of the
    // parse matters.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

void NetWorkCertificateHandler::Init(Engine::WebRequest& request) {
    if (request.url().starts_with("https"))
        request.SetCertificateHandler(std::make_shared<NetWorkCertificateHandler>());
}

bool NetWorkCertificateHandler::ValidateCertificate(Engine::CertificateChain& chain) {
    if (chain.certificates.empty()) {
        chain.failureReason = "the server sent no certificate";
        return false;
    }
    if (chain.host.empty()) {
        chain.failureReason = "the request has no host to check the certificate against";
        return false;
    }
    std::unique_ptr<X509, X509Free> leaf(FromDer(chain.certificates.front()));
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates) {
        chain.failureReason = "the server's certificate cannot be read";
        return false;
    }
    for (std::size_t i = 1; i < chain.certificates.size(); ++i) {
        X509* certificate = FromDer(chain.certificates[i]);
        if (!certificate || !sk_X509_push(intermediates.get(), certificate)) {
            // The stack takes ownership only when the push succeeds, so a rejected certificate is
            // freed here; `X509_free` accepts null.
            X509_free(certificate);
            chain.failureReason = "a certificate of the server's chain cannot be read";
            return false;
        }
    }

    // The connection's trust store; the system's when the request layer offers none.
    X509_STORE* store = static_cast<X509_STORE*>(chain.trustStore);
    // Declared before `context`, so it is destroyed after it: the context only borrows the store,
    // the leaf and the intermediates.
    std::unique_ptr<X509_STORE, StoreFree> ownStore;
    if (!store) {
        ownStore.reset(X509_STORE_new());
        if (!ownStore || X509_STORE_set_default_paths(ownStore.get()) != 1) {
            chain.failureReason = "the system trust store cannot be read";
            return false;
        }
        store = ownStore.get();
    }

    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store, leaf.get(), intermediates.get()) != 1 ||
        X509_STORE_CTX_set_default(context.get(), "ssl_server") != 1) {
        chain.failureReason = "certificate validation could not be set up";
        return false;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    // Refuses wildcards within a label, such as "www*.example.com"; a whole-label "*.example.com"
    // still matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address literal is compared with the certificate's IP entries, a name with its DNS names;
    // length 0 means the string is null-terminated.
    const int named = IsIpAddress(chain.host)
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, chain.host.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, chain.host.c_str(), 0);
    if (named != 1) {
        chain.failureReason = "the host name cannot be checked: " + chain.host;
        return false;
    }
    // The call can also return a negative value on an internal error, so only exactly 1 counts as
    // accepted.
    if (X509_verify_cert(context.get()) == 1) return true;
    chain.failureReason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
    return false;
}

}  // namespace Corvane
