// The update tests' content server on cpp-httplib (its TLS, zlib and brotli switches come with
// the library's build flags).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "update/content_server.h"

namespace UpdateTest {

// Runs an httplib server on a loopback port with two routes: GET below "/files/" and POST
// "/version". Both handlers first record the request with `Note`, then take their orders from
// state the test thread sets: `_faults` for files, `_versionReply` for the version query. httplib
// runs handlers on its own threads, so `_mutex` guards the faults, the reply, the request log and
// `_released`, while `_stalled` is atomic. A stalled body waits on `_wake` until `Release`, and
// after that stalls pass straight through until `ClearFaults` arms them again.
struct ContentServer::Impl {
    explicit Impl(std::filesystem::path root) : _root(std::move(root)) {
        _server.set_tcp_nodelay(true);
        // An idle kept-open connection occupies a worker thread; after one second it is given up.
        _server.set_keep_alive_timeout(1);
        _server.Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            ServeFile(req.matches[1], res);
        });
        _server.Post("/version", [this](const httplib::Request& req, httplib::Response& res) {
            // Must finish before the lock below is taken: `Note` locks the same mutex, which is
            // not recursive.
            Note(req);
            std::lock_guard lock(_mutex);
            if (_versionReply) {
                res.status = _versionReply->first;
                res.set_content(_versionReply->second, "application/json");
            } else {
                // Read afresh for each query, so a test can change the record while the server
                // runs.
                res.set_content(Read(_root / "update.txt"), "application/json");
            }
        });
        // Binding happens before the thread starts, so `_port` is known to `Url` as soon as the
        // constructor returns.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // A stop before the listener runs would be lost and leave it waiting for good.
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Impl() {
        // Has to come first: a worker still waiting in a stalled body would keep the listener from
        // finishing, and `join` would hang. `_released` stays set, so a stall that begins during
        // shutdown does not wait either.
        Release();
        _server.stop();
        _thread.join();
    }

    /// "http://127.0.0.1:<port>" + `path`.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }
    /// The folder the files are served from.
    const std::filesystem::path& root() const { return _root; }

    /// Sets how the file `name` (below "/files/") is served.
    void SetFault(const std::string& name, Fault fault) {
        std::lock_guard lock(_mutex);
        _faults[name] = fault;
    }
    /// Serves every file normally again.
    void ClearFaults() {
        std::lock_guard lock(_mutex);
        _faults.clear();
        // A stall set afterwards holds again until the next `Release`.
        _released = false;
        _stalled = false;
    }
    /// Answers the version query with `status` and `body` instead of the folder's record.
    void SetVersionReply(int status, std::string body) {
        std::lock_guard lock(_mutex);
        _versionReply = {status, std::move(body)};
    }
    /// Answers the version query with the folder's record again.
    void ClearVersionReply() {
        std::lock_guard lock(_mutex);
        _versionReply.reset();
    }
    /// Lets stalled bodies go on.
    void Release() {
        {
            // Set under the lock, so a body that has just tested the flag and is about to sleep
            // cannot miss the wake-up.
            std::lock_guard lock(_mutex);
            _released = true;
        }
        _wake.notify_all();
    }
    /// Whether a stalled body has sent its first half.
    bool stalled() const { return _stalled.load(); }

    /// Every request so far.
    std::vector<Seen> Requests() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    /// Paths of the GET requests so far, in order.
    std::vector<std::string> Downloads() const {
        std::vector<std::string> out;
        // `Requests` takes the lock itself and returns a copy, so this must not be called with
        // `_mutex` held.
        for (const auto& r : Requests())
            if (r.method == "GET") out.push_back(r.path);
        return out;
    }
    /// Number of version queries so far.
    int Queries() const {
        int n = 0;
        for (const auto& r : Requests())
            n += r.method == "POST";
        return n;
    }

    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, not
    // an error.
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void Note(const httplib::Request& req) {
        std::lock_guard lock(_mutex);
        Seen s{req.method, req.path, {}};
        // The target is a multimap, so a parameter sent twice is kept twice.
        for (const auto& [k, v] : req.params)
            s.params.emplace(k, v);
        _seen.push_back(std::move(s));
    }

    // Checks in a fixed order: a pending failure wins over a missing file, a stall over a cut. The
    // fault is copied under the lock, so a later `SetFault` does not alter an answer already under
    // way.
    void ServeFile(const std::string& name, httplib::Response& res) {
        Fault fault;
        {
            std::lock_guard lock(_mutex);
            if (auto it = _faults.find(name); it != _faults.end()) {
                fault = it->second;
                // Counts down the stored entry, not the copy. With `failures` = 2, two requests
                // see 2 and 1 and get a 500; the third sees 0 and is served by the entry's other
                // settings.
                if (it->second.failures > 0) --it->second.failures;
            }
        }
        const std::filesystem::path file = _root / name;
        if (fault.failures > 0) {
            res.status = 500;
            res.set_content("server error for " + name, "text/plain");
            return;
        }
        if (!std::filesystem::is_regular_file(file)) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
            return;
        }
        // Shared because the content providers below run after this method has returned; each one
        // holds its own reference to the bytes.
        auto body = std::make_shared<std::string>(Read(file));
        if (fault.stall) {
            const std::size_t half = body->size() / 2;
            res.set_content_provider(
                body->size(), "application/octet-stream",
                [this, body, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The first call starts at offset 0 and sends half: 5 of 11 bytes. The next
                    // comes with offset 5 and waits. A one-byte body has a half of 0, so it waits
                    // before sending anything and leaves `_stalled` unset.
                    if (offset < half) {
                        sink.write(body->data(), half);
                        _stalled = true;
                        return true;
                    }
                    std::unique_lock lock(_mutex);
                    _wake.wait(lock, [this] { return _released; });
                    sink.write(body->data() + offset, body->size() - offset);
                    return true;
                });
            return;
        }
        if (fault.cut > 0) {
            // The test keeps the unsigned subtraction from wrapping: 10 bytes with a cut of 3 send
            // 7, with a cut of 12 none.
            const std::size_t sent = body->size() > fault.cut ? body->size() - fault.cut : 0;
            if (fault.closeEarly) {
                res.set_content_provider(
                    body->size(), "application/octet-stream",
                    [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset < sent) sink.write(body->data() + offset, sent - offset);
                        return false;  // the connection closes with bytes still owed
                    });
            } else {
                res.set_content(body->substr(0, sent), "application/octet-stream");
            }
            return;
        }
        res.set_content(*body, "application/octet-stream");
    }

    std::filesystem::path _root;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    // Guarded by `_mutex`; the condition `_wake` waits for.
    bool _released = false;
    std::atomic<bool> _stalled{false};
    // Keyed by the path below "/files/". An entry whose failures are used up stays until
    // `ClearFaults`.
    std::map<std::string, Fault> _faults;
    std::optional<std::pair<int, std::string>> _versionReply;
    std::vector<Seen> _seen;
};

ContentServer::ContentServer(std::filesystem::path root)
    : _impl(std::make_unique<Impl>(std::move(root))) {}
// Defaulted here because `unique_ptr` needs the complete `Impl` to delete it, and the header only
// declares it.
ContentServer::~ContentServer() = default;
std::string ContentServer::Url(const std::string& path) const {
    return _impl->Url(path);
}
void ContentServer::SetFault(const std::string& name, Fault fault) {
    _impl->SetFault(name, fault);
}
void ContentServer::ClearFaults() {
    _impl->ClearFaults();
}
void ContentServer::SetVersionReply(int status, std::string body) {
    _impl->SetVersionReply(status, std::move(body));
}
void ContentServer::ClearVersionReply() {
    _impl->ClearVersionReply();
}
void ContentServer::Release() {
    _impl->Release();
}
bool ContentServer::stalled() const {
    return _impl->stalled();
}
std::vector<Seen> ContentServer::Requests() const {
    return _impl->Requests();
}
std::vector<std::string> ContentServer::Downloads() const {
    return _impl->Downloads();
}
int ContentServer::Queries() const {
    return _impl->Queries();
}

}  // namespace UpdateTest
