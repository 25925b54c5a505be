#pragma once
// The content server: answers the version query and serves the published content files. It keeps
// no state between requests, so at scale the files can sit on any static server while only the
// small version query needs this service.
//
// Published folder layout:
//   DIR/update.txt                     the version record answered by default
//   DIR/<platform>/update.txt          the record for one platform (if present)
//   DIR/<platform>/<tag>/update.txt    the record for one platform and tag (if present)
//   DIR/...                            data files and their describe files, served as they are
//
// The version query is a POST of the form fields "platform", "tag", "ver", ... to any path; the
// answer is the most specific record that exists, always as JSON text (a record stored in its
// Base64 form is decoded). Files are served by GET below DIR; nothing outside DIR is reachable.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Corvane::Server {

struct ServerOptions {
    /// The published folder.
    std::string root;
    std::string host = "127.0.0.1";
    /// 0 picks a free port.
    int port = 0;
    /// PEM files of a certificate (chain) and its key; both set switches to HTTPS.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    /// Serve files too (off when a static server publishes them and this one answers only the
    /// version query).
    bool serveFiles = true;
    /// One line per request; standard output when empty.
    std::function<void(const std::string&)> log;
};

class ContentServer {
public:
    /// Binds and starts serving on a background thread. Fails with `Engine::IOError` when the
    /// folder is missing, the TLS files cannot be loaded or the address cannot be bound.
    explicit ContentServer(ServerOptions options);
    /// Stops serving and joins the thread.
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const;
    /// "http://host:port" (or https).
    std::string baseUrl() const;
    /// Blocks until `Stop` is called from another thread (or a signal handler's thread).
    void Wait();
    void Stop();

    /// The record text answered for a platform and tag, or empty when none is published.
    static std::string FindRecord(const std::string& root, const std::string& platform,
                                  const std::string& tag);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace Corvane::Server
