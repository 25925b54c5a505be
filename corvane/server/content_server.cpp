#include "corvane/server/content_server.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corvane/foundation/base64.h"
#include "platform/engine/errors.h"

namespace Corvane::Server {

namespace fs = std::filesystem;

namespace {

// The validator of a served file: its modification time and size, the way static servers commonly
// form one, so that a client resuming a cut download notices a file that changed.
std::string ETagOf(const struct stat& st) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"",
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  static_cast<unsigned long long>(st.st_size));
    return text;
}

std::string HttpDate(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// A query value becomes a single folder name below the root, so an empty value, a dot name, a
// separator or an embedded NUL is refused.
bool SafeSegment(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find_first_of("/\\") == std::string::npos &&
           s.find('\0') == std::string::npos;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record is its JSON text or the Base64 form of it; one that is neither gives nothing.
std::string AsJson(const std::string& text) {
    return Utils::JsonOrBase64(text).value_or(std::string());
}

// Whether `host`:`port` is taken by another listener: a plain socket bound there the way the
// server binds fails with "address in use".
bool PortInUse(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool inUse = false;
    for (addrinfo* a = found; a && !inUse; a = a->ai_next) {
        const int sock = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (sock < 0) continue;
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        inUse = ::bind(sock, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(sock);
    }
    ::freeaddrinfo(found);
    return inUse;
}

}  // namespace

std::string ContentServer::FindRecord(const std::string& root, const std::string& platform,
                                      const std::string& tag) {
    // Ordered from most to least specific. Platform ios with tag beta tries ios/beta/update.txt,
    // ios/update.txt, then update.txt; a refused tag drops the first of these, and a refused
    // platform leaves only the last.
    std::vector<fs::path> candidates;
    if (SafeSegment(platform)) {
        if (SafeSegment(tag)) candidates.push_back(fs::path(root) / platform / tag / "update.txt");
        candidates.push_back(fs::path(root) / platform / "update.txt");
    }
    candidates.push_back(fs::path(root) / "update.txt");
    for (const auto& c : candidates) {
        std::error_code ec;
        // The first regular file ends the search, whatever it contains. With the error code
        // overload, a path that cannot be examined counts as not found instead of throwing.
        if (fs::is_regular_file(c, ec)) return AsJson(ReadFile(c));
    }
    return {};
}

struct ContentServer::Impl {
    ServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
};

ContentServer::ContentServer(ServerOptions options) : _impl(std::make_unique<Impl>()) {
    Impl& impl = *_impl;
    impl.options = std::move(options);
    std::error_code ec;
    if (!fs::is_directory(impl.options.root, ec))
        throw Engine::IOError("content folder " + impl.options.root + " does not exist");
    impl.tls = !impl.options.tlsCertFile.empty() && !impl.options.tlsKeyFile.empty();
    if (impl.tls) {
        impl.server = std::make_unique<httplib::SSLServer>(impl.options.tlsCertFile.c_str(),
                                                           impl.options.tlsKeyFile.c_str());
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    if (!impl.server->is_valid()) throw Engine::IOError("cannot load the TLS certificate or key");
    // Address reuse only (a restart binds while old connections linger), never port sharing:
    // a second server on a port in use must fail to bind, not listen beside the first.
    impl.server->set_socket_options([](auto sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    auto log = impl.options.log;
    if (!log) log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    impl.server->set_logger([log](const httplib::Request& req, const httplib::Response& res) {
        log(req.method + " " + req.path + " " + std::to_string(res.status) + " " +
            std::to_string(res.body.size()));
    });

    const std::string root = impl.options.root;
    impl.server->Post(".*", [root](const httplib::Request& req, httplib::Response& res) {
        std::string platform = req.has_param("platform") ? req.get_param_value("platform") : "";
        std::string tag = req.has_param("tag") ? req.get_param_value("tag") : "";
        std::string record = FindRecord(root, platform, tag);
        if (record.empty()) {
            res.status = 404;
            res.set_content("no version record published", "text/plain");
            return;
        }
        res.set_content(record, "application/json; charset=utf-8");
    });
    if (impl.options.serveFiles && !impl.server->set_mount_point("/", root))
        throw Engine::IOError("cannot serve " + root);
    // A web page of the host (`corvane web`) runs WebAssembly, whose threads need the page
    // isolated from other origins: the two headers below, and the module's own type.
    impl.server->set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    // Files answer ranges; their validators let a cut download ask for the rest ("If-Range"),
    // and a range asked for with another file's validator gets the whole file.
    impl.server->set_file_request_handler(
        [root](const httplib::Request& req, httplib::Response& res) {
            struct stat st {};
            if (::stat((root + req.path).c_str(), &st) != 0) return;
            const std::string etag = ETagOf(st);
            const std::string modified = HttpDate(st.st_mtim.tv_sec);
            res.set_header("ETag", etag);
            res.set_header("Last-Modified", modified);
            res.set_header("Cross-Origin-Opener-Policy", "same-origin");
            res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
            if (req.has_header("If-Range")) {
                const std::string wanted = req.get_header_value("If-Range");
                if (wanted != etag && wanted != modified) {
                    // The server library cuts the body to the ranges the request holds; the request
                    // object is its own (not const), and a range no longer applies here.
                    const_cast<httplib::Request&>(req).ranges.clear();
                    res.status = 200;
                }
            }
        });

    if (impl.options.port == 0) {
        impl.port = impl.server->bind_to_any_port(impl.options.host);
    } else {
        impl.port = impl.server->bind_to_port(impl.options.host, impl.options.port)
                        ? impl.options.port
                        : -1;
    }
    if (impl.port <= 0 && impl.options.port > 0 && PortInUse(impl.options.host, impl.options.port))
        throw Engine::IOError("port " + std::to_string(impl.options.port) + " is in use");
    if (impl.port <= 0)
        throw Engine::IOError("cannot listen on " + impl.options.host + ":" +
                              std::to_string(impl.options.port));
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    while (!impl.server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ContentServer::~ContentServer() {
    Stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

int ContentServer::port() const {
    return _impl->port;
}

std::string ContentServer::baseUrl() const {
    return std::string(_impl->tls ? "https://" : "http://") + _impl->options.host + ":" +
           std::to_string(_impl->port);
}

void ContentServer::Wait() {
    // After this join the thread is no longer joinable, which is why the destructor tests for it
    // again.
    if (_impl->thread.joinable()) _impl->thread.join();
}

void ContentServer::Stop() {
    _impl->server->stop();
}

}  // namespace Corvane::Server
