#pragma once
// What the update and network benchmarks share: the frame loop at the host's pace (60 frames a
// second of wall clock, as `corvane run` runs it) and nginx serving a folder on loopback, the
// server the `curl` references and the host fetch the same files from.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.h"

extern char** environ;

namespace BenchSupport {

/// How a run at the host's pace went.
struct PacedRun {
    double seconds = 0;       ///< wall time until `done` held
    double longestFrame = 0;  ///< the longest frame's own work, in seconds
    bool done = false;
};

/// Runs `player` with `Player::Run` at 60 frames a second (the host's loop, which sleeps between
/// frames and does not wait for worker jobs) until `done()` holds or `maxSeconds` pass.
template <class Done>
PacedRun RunAtHostPace(Engine::Player& player, Done done, double maxSeconds = 120) {
    using Clock = std::chrono::steady_clock;
    PacedRun run;
    Clock::time_point frameStart;
    const int begin = player.AddHook(Engine::FramePhase::Input, [&] { frameStart = Clock::now(); });
    const int end = player.AddHook(Engine::FramePhase::FrameEnd, [&] {
        run.longestFrame = std::max(
            run.longestFrame, std::chrono::duration<double>(Clock::now() - frameStart).count());
        if (!run.done && done()) {
            run.done = true;
            player.RequestQuit();
        }
    });
    const auto start = Clock::now();
    player.Run(60, maxSeconds);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    player.RemoveHook(begin);
    player.RemoveHook(end);
    return run;
}

/// nginx serving `root` on a free loopback port, for the life of the object.
class Nginx {
public:
    explicit Nginx(const std::filesystem::path& root) {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-nginx-XXXXXX");
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _dir = pattern;
        _port = FreePort();
        const std::string d = _dir.string();
        std::ofstream(_dir / "nginx.conf")
            << "daemon off; master_process off; worker_processes 1;\n"
            << "pid " << d << "/nginx.pid; error_log " << d << "/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
            << "  client_body_temp_path " << d << "/body; proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fcgi; uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  server { listen 127.0.0.1:" << _port << "; root " << root.string() << "; } }\n";
        const std::string conf = (_dir / "nginx.conf").string();
        const std::string errorLog = d + "/error.log";
        const char* argv[] = {"nginx",      "-p", d.c_str(),        "-c",
                              conf.c_str(), "-e", errorLog.c_str(), nullptr};
        if (::posix_spawnp(&_pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0)
            throw std::runtime_error("nginx could not be started");
        for (int i = 0; i < 500 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Accepts()) throw std::runtime_error("nginx does not answer");
    }
    ~Nginx() {
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    /// "http://127.0.0.1:<port>" + `path`.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path _dir;
    int _port = 0;
    pid_t _pid = -1;
};

/// A command's wall time in seconds (negative when it failed) and its peak resident memory.
struct CommandRun {
    double seconds = -1;
    std::uint64_t peakBytes = 0;
};

/// Runs `args` (the program first, looked up on the PATH) and waits for it.
inline CommandRun RunCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    CommandRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return run;
}

/// Resident memory now and its peak since the last `ResetPeak`, in bytes.
inline std::uint64_t StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stoull(line.substr(std::string(key).size())) * 1024;
    return 0;
}
inline std::uint64_t ResidentBytes() {
    return StatusBytes("VmRSS:");
}
inline std::uint64_t PeakResidentBytes() {
    return StatusBytes("VmHWM:");
}
/// Starts measuring the peak from the current resident memory.
inline void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace BenchSupport
