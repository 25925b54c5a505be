#pragma once
// A loopback server on a free port that answers with raw bytes written by the test, to break a
// transfer in ways a well-behaved server never does: a body cut short, a reset connection, a
// body longer than announced, a stall. It counts the body bytes it managed to send.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace UpdateTest {

class RawServer {
public:
    /// One connection: what to do once a request for `path` was read.
    class Connection {
    public:
        /// Sends `bytes`; false once the peer is gone.
        bool Send(std::string_view bytes);
        /// Ends the connection with a reset (RST) instead of an orderly close.
        void Reset();
        /// Waits until the server stops or `seconds` pass.
        void Stall(double seconds);
        const std::string& path() const { return _path; }

    private:
        friend class RawServer;
        Connection(RawServer& server, int fd, std::string path)
            : _server(server), _fd(fd), _path(std::move(path)) {}
        RawServer& _server;
        int _fd;
        std::string _path;
        bool _reset = false;
    };
    using Answer = std::function<void(Connection&)>;

    explicit RawServer(Answer answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    /// "http://127.0.0.1:<port>" + `path`.
    std::string Url(const std::string& path) const;
    /// Body and header bytes sent so far over every connection.
    std::uint64_t sent() const { return _sent.load(); }
    /// Connections answered so far.
    int connections() const { return _connections.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::atomic<std::uint64_t> _sent{0};
    std::atomic<int> _connections{0};
};

/// A plain answer: status 200, `body` with its length.
std::string PlainAnswer(std::string_view body);

}  // namespace UpdateTest
