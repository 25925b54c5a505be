/*
 * Runs a small TCP server on a loopback port whose answers are written byte by byte by a function
 * the caller passes in. One thread accepts connections and starts a worker for each; the worker
 * reads the request head, hands the path to that function in a `Connection`, and closes the socket
 * afterwards. The threads share `Impl`, where `lock` guards the stop flag and the worker list, and
 * `wake` cuts a `Stall` short when the server is destroyed.
 */
#include "update/raw_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace UpdateTest {

struct RawServer::Impl {
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

bool RawServer::Connection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. `MSG_NOSIGNAL` turns a write
        // to a closed peer into an error return instead of a `SIGPIPE` that would end the process.
        const ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        _server._sent += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawServer::Connection::Reset() {
    // Lingering for zero seconds makes the later `close` drop unsent data and send a reset.
    // `_reset` tells the worker to skip its `shutdown`, which would begin an orderly end first.
    linger hard{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    _reset = true;
}

void RawServer::Connection::Stall(double seconds) {
    std::unique_lock guard(_server._impl->lock);
    _server._impl->wake.wait_for(guard, std::chrono::duration<double>(seconds),
                                 [this] { return _server._impl->stop; });
}

RawServer::RawServer(Answer answer) : _impl(std::make_unique<Impl>()) {
    _impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_impl->listener, 16) != 0 ||
        ::getsockname(_impl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the raw server cannot listen");
    _impl->port = ntohs(address.sin_port);
    _impl->acceptor = std::thread([this, answer] {
        for (;;) {
            {
                std::lock_guard guard(_impl->lock);
                if (_impl->stop) return;
            }
            pollfd p{_impl->listener, POLLIN, 0};
            // The 50 ms limit brings the loop back to the stop flag; a blocking accept could keep
            // the destructor's join waiting.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(_impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++_connections;
            std::lock_guard guard(_impl->lock);
            _impl->workers.emplace_back([this, fd, answer] {
                // The request line and headers; the path is the second word.
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                // In "GET /a/b HTTP/1.1" the first space is at 3, so `start` is 4, and the next is
                // at 8, which gives the 4 characters "/a/b". Without a space, `npos` + 1 wraps to
                // 0 and the whole text is taken.
                const std::size_t start = request.find(' ') + 1;
                Connection connection(*this, fd,
                                      request.substr(start, request.find(' ', start) - start));
                answer(connection);
                if (!connection._reset) ::shutdown(fd, SHUT_WR);
                ::close(fd);
            });
        }
    });
}

RawServer::~RawServer() {
    {
        std::lock_guard guard(_impl->lock);
        _impl->stop = true;
    }
    _impl->wake.notify_all();
    // Joined before the workers: once it has ended nothing adds to the list, so the loop can walk
    // it without the lock.
    _impl->acceptor.join();
    for (auto& worker : _impl->workers)
        worker.join();
    ::close(_impl->listener);
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_impl->port) + path;
}

std::string PlainAnswer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace UpdateTest
