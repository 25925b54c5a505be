// The loopback test server on cpp-httplib (its TLS, zlib and brotli switches come with the
// library's build flags).
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "web/support/loopback_server.h"
#include "web/support/test_certificates.h"

namespace Corvane::Testing {

namespace {

// Answers HTTP requests from a table of callbacks keyed by path and keeps a copy of each request
// for the test to inspect. Handle runs on the library's threads while the test thread adds routes
// and reads the record, so one mutex guards both containers. The server object must be set before
// Start, which binds a port, starts the listening thread and returns once it runs. The destructor
// raises the stopping flag first, which ends the waits inside Handle, then stops the server and
// joins the thread.
bool SameText(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Returns the first match, so "content-type" finds "Content-Type". An absent header and one with
// an empty value look the same here; HasHeader tells them apart.
std::string ReceivedRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (SameText(n, name)) return v;
    }
    return {};
}

bool ReceivedRequest::HasHeader(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (SameText(n, name)) return true;
    }
    return false;
}

// Unlike header names, field names must match in letter case; of repeated fields the first one
// wins.
std::string ReceivedRequest::Param(const std::string& name) const {
    for (const auto& [n, v] : params) {
        if (n == name) return v;
    }
    return {};
}

struct LoopbackServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::map<std::string, Testing::Route> routes;
    std::vector<ReceivedRequest> received;

    // Several calls may run at once on different connections; apart from the record and the
    // routes, they work on their own locals.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.body = req.body;
        for (const auto& [n, v] : req.headers)
            r.headers.emplace_back(n, v);
        for (const auto& [n, v] : req.params)
            r.params.emplace_back(n, v);
        for (const auto& [key, part] : req.files)
            r.parts.push_back({part.name, part.filename, part.content_type, part.content});
        Testing::Route route;
        {
            // The route is copied out so that it runs without the lock: a slow one does not block
            // other requests, and one that calls Received or Route does not deadlock. The request
            // is recorded before it is answered, so a client holding a reply is already counted.
            std::lock_guard lock(mutex);
            received.push_back(r);
            if (auto it = routes.find(req.path); it != routes.end()) route = it->second;
        }
        Reply reply = route ? route(r) : Reply::With(404, "no route");
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(reply.stallSeconds));
        // Waits in 5 ms steps, not in one sleep, so that a stopping server is noticed soon. With
        // stallSeconds at 0 the loop ends at once.
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.status = reply.status;
        for (const auto& [n, v] : reply.headers)
            res.set_header(n, v);
        // Checked first, so a reply that sets both missingBytes and release is cut short and not
        // held.
        if (reply.missingBytes > 0) {
            // The provider is called after Handle has returned and reply is gone, so it shares
            // ownership of a copy of the body.
            auto body = std::make_shared<std::string>(reply.body);
            res.set_content_provider(
                body->size() + reply.missingBytes, reply.contentType,
                [body](size_t offset, size_t, httplib::DataSink& sink) {
                    // With a 10-byte body and missingBytes at 5, the length announced is 15, 10
                    // bytes are written and false ends the transfer.
                    if (offset < body->size())
                        sink.write(body->data() + offset, body->size() - offset);
                    return false;  // close the connection with bytes still owed
                });
        } else if (reply.release) {
            auto body = std::make_shared<std::string>(reply.body);
            // Limited to the body's size, so a larger heldAfter never reads past its end.
            const std::size_t held = std::min(reply.heldAfter, body->size());
            res.set_content_provider(
                body->size(), reply.contentType,
                [this, body, held, release = reply.release](size_t offset, size_t,
                                                            httplib::DataSink& sink) {
                    // The library calls again with the offset advanced. For 10 bytes held after 4,
                    // the first call writes bytes 0 to 3; the second starts at offset 4, waits for
                    // the gate and writes the other 6.
                    if (offset < held) return sink.write(body->data() + offset, held - offset);
                    while (!*release && !stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return sink.write(body->data() + offset, body->size() - offset);
                });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    }

    void Start() {
        // An idle keep-alive connection is dropped after a second, so it does not hold a server
        // thread for long at shutdown.
        server->set_keep_alive_timeout(1);
        server->set_tcp_nodelay(true);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res);
        };
        // The pattern takes in every path; Handle does the exact lookup and the 404.
        server->Get(".*", handler);
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Delete(".*", handler);
        server->Patch(".*", handler);
        // Bound on the calling thread, so the port is known before any request and a failure is
        // thrown to the test.
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("the test server could not bind a port");
        thread = std::thread([this] { server->listen_after_bind(); });
        // A stop before the listener runs would be lost and leave it waiting for good.
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

LoopbackServer::LoopbackServer() : _impl(std::make_unique<Impl>()) {
    _impl->server = std::make_unique<httplib::Server>();
    _impl->Start();
}

LoopbackServer::LoopbackServer(const TlsIdentity& identity) : _impl(std::make_unique<Impl>()) {
    // The BIO reads the PEM text in place without copying it, so identity must stay alive until
    // both reads are done.
    BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(),
                                   static_cast<int>(identity.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!cert || !key) throw std::runtime_error("the test identity cannot be read");
    _impl->server = std::make_unique<httplib::SSLServer>(cert, key);
    // The server's TLS context holds its own references, so the local ones are released here.
    X509_free(cert);
    EVP_PKEY_free(key);
    _impl->tls = true;
    _impl->Start();
}

LoopbackServer::~LoopbackServer() {
    // Must come before the join: a handler waiting in a stall or at a closed gate leaves its loop
    // only on this flag.
    _impl->stopping = true;
    _impl->server->stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

void LoopbackServer::Route(const std::string& path, Testing::Route route) {
    std::lock_guard lock(_impl->mutex);
    // Replaces an earlier route for the path; a request that has already copied the old one still
    // finishes with it.
    _impl->routes[path] = std::move(route);
}

void LoopbackServer::Serve(const std::string& path, Reply reply) {
    // Each request gets a copy of the reply, but the copies share the release gate, so opening it
    // frees them all.
    Route(path, [reply](const ReceivedRequest&) { return reply; });
}

int LoopbackServer::port() const {
    return _impl->port;
}

std::string LoopbackServer::Url(const std::string& path) const {
    return std::string(_impl->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(_impl->port) + path;
}

std::string LoopbackServer::LocalhostUrl(const std::string& path) const {
    return std::string(_impl->tls ? "https" : "http") +
           "://localhost:" + std::to_string(_impl->port) + path;
}

// Returns a copy made under the lock, which later requests do not change.
std::vector<ReceivedRequest> LoopbackServer::Received() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->received;
}

int LoopbackServer::RequestCount() const {
    std::lock_guard lock(_impl->mutex);
    return static_cast<int>(_impl->received.size());
}

int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    // The port is stored in network byte order and must be converted before use in a URL.
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace Corvane::Testing
