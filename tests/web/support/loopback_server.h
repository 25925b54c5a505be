#pragma once
// An HTTP or HTTPS server on a free loopback port, run in-process on its own threads for the
// duration of a test. Routes answer with plain `Reply` values; every request is recorded as the
// server parsed it (headers, body, URL-encoded and multipart fields).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvane::Testing {

/// One part of a multipart request as the server parsed it.
struct ReceivedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

/// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    /// Query and URL-encoded body fields, decoded.
    std::vector<std::pair<std::string, std::string>> params;
    /// Multipart parts, decoded.
    std::vector<ReceivedPart> parts;

    /// The value of a header (any letter case), empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    /// The value of a field, empty when absent.
    std::string Param(const std::string& name) const;
};

/// What a route answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    /// Announce this many bytes more than `body` and close the connection after the body.
    std::size_t missingBytes = 0;
    /// Wait this long before answering (cut short when the server stops).
    double stallSeconds = 0;
    /// With `release` set: send the first `heldAfter` bytes of the body, then the rest only once
    /// `*release` is true (or the server stops).
    std::size_t heldAfter = 0;
    std::shared_ptr<std::atomic<bool>> release;

    /// A reply with `status` and `body`.
    static Reply With(int status, std::string body, std::string contentType = "text/plain") {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(contentType);
        return r;
    }
    /// A 200 reply with `body`.
    static Reply Ok(std::string body, std::string contentType = "text/plain") {
        return With(200, std::move(body), std::move(contentType));
    }
    /// This reply with a further header.
    Reply Header(std::string name, std::string value) const {
        Reply r = *this;
        r.headers.emplace_back(std::move(name), std::move(value));
        return r;
    }
    /// This reply, sent after `seconds`.
    Reply Stalled(double seconds) const {
        Reply r = *this;
        r.stallSeconds = seconds;
        return r;
    }
    /// This reply, its body held after `bytes` until `*gate` turns true.
    Reply HeldAfter(std::size_t bytes, std::shared_ptr<std::atomic<bool>> gate) const {
        Reply r = *this;
        r.heldAfter = bytes;
        r.release = std::move(gate);
        return r;
    }
    /// This reply, announcing `bytes` more than it sends.
    Reply CutShort(std::size_t bytes) const {
        Reply r = *this;
        r.missingBytes = bytes;
        return r;
    }
};

using Route = std::function<Reply(const ReceivedRequest&)>;

/// PEM forms of a certificate and its private key.
struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;
};

class LoopbackServer {
public:
    /// An HTTP server.
    LoopbackServer();
    /// An HTTPS server presenting `identity`.
    explicit LoopbackServer(const TlsIdentity& identity);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    /// Answers every method on `path` (exact) with `route`. Unrouted paths answer 404.
    void Route(const std::string& path, Testing::Route route);
    /// Answers `path` with a fixed reply.
    void Serve(const std::string& path, Reply reply);

    int port() const;
    /// "http(s)://127.0.0.1:<port>" + `path`.
    std::string Url(const std::string& path) const;
    /// "https://localhost:<port>" + `path` (for host-name checks).
    std::string LocalhostUrl(const std::string& path) const;
    /// Every request received so far, in order of arrival.
    std::vector<ReceivedRequest> Received() const;
    int RequestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

/// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int UnusedPort();

}  // namespace Corvane::Testing
