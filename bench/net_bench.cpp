// HTTP throughput of the Network component on loopback.
//
// Load64MiB: `Network.Load` of a 64 MiB body, next to the `curl` command fetching the same URL
// in the same iteration; the counter "ratio" is Network's wall time over the command's (below
// 1.0 means faster). The command's time includes starting its process; "curl_start_ms" is the
// command's time for a tiny body, which shows that share.
//
// SmallRequests: 1,000 small GETs in sequence through `Network.Load`, one at a time, over the
// connection the component keeps open; the time is per request.
//
// The two above step the frame loop back to back.
//
// Load64MiBAt60fps: `Network.Load` of a 64 MiB file served by nginx, with the frame loop at the
// host's pace (60 frames a second of wall clock, as `corvane run` runs), next to `curl -o
// /dev/null` of the same address; "network_ms" runs from the call to the success callback.
// "goal_ms" is the command's time plus one frame; "longest_frame_ms" the longest frame's own
// work meanwhile.

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/net/network.h"
#include "platform/engine/engine.h"
#include "support/host_pace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigSize = 64u << 20;

// A loopback server with a 64 MiB body (sent straight from memory) and a small one.
class BenchServer {
public:
    BenchServer() : _body(kBigSize) {
        for (std::size_t i = 0; i < _body.size(); ++i)
            _body[i] = static_cast<char>(i * 2654435761u >> 24);
        _server.set_tcp_nodelay(true);
        _server.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(_body.size(), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(_body.data() + offset,
                                                    std::min<size_t>(length, 8u << 20));
                                         return true;
                                     });
        });
        _server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // A stop before the listener runs would be lost and leave it waiting for good.
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BenchServer() {
        _server.stop();
        _thread.join();
    }
    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    std::vector<char> _body;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

BenchServer& Server() {
    static BenchServer server;
    return server;
}

// Loads `url` through the shared Network and steps frames until a callback ran.
std::size_t LoadOnce(Engine::Player& player, const std::string& url) {
    std::size_t received = 0;
    bool done = false;
    Corvane::Network::SharedNetwork()->Load(
        url,
        [&](const std::vector<std::uint8_t>& bytes) {
            received = bytes.size();
            done = true;
        },
        [&](const std::string&) { done = true; });
    while (!done)
        player.Step(1.0f / 60);
    return received;
}

void Load64MiB(benchmark::State& state) {
    const std::string url = Server().Url("/big");
    Engine::Player player;
    Engine::Log::SetConsoleEnabled(false);
    const std::string command = "curl -s -o /dev/null " + url;
    const std::string tiny = "curl -s -o /dev/null " + Server().Url("/small");
    double network = 0, curl = 0, start_up = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (LoadOnce(player, url) != kBigSize) state.SkipWithError("short body");
        auto middle = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        auto end = Clock::now();
        if (std::system(tiny.c_str()) != 0) state.SkipWithError("curl failed");
        start_up += std::chrono::duration<double>(Clock::now() - end).count();
        const double n = std::chrono::duration<double>(middle - start).count();
        network += n;
        curl += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(n);
    }
    Engine::Log::SetConsoleEnabled(true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["network_ms"] = network / iterations * 1e3;
    state.counters["curl_ms"] = curl / iterations * 1e3;
    state.counters["curl_start_ms"] = start_up / iterations * 1e3;
    state.counters["ratio"] = curl > 0 ? network / curl : 0;
}
BENCHMARK(Load64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void SmallRequests(benchmark::State& state) {
    const std::string url = Server().Url("/small");
    Engine::Player player;
    Engine::Log::SetConsoleEnabled(false);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (LoadOnce(player, url) == 0) state.SkipWithError("empty body");
        }
    }
    Engine::Log::SetConsoleEnabled(true);
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["time_per_request"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SmallRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

void Load64MiBAt60fps(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "corvane-net-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path root = pattern;
    {
        std::vector<char> body(kBigSize);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 2654435761u >> 24);
        std::ofstream(root / "big", std::ios::binary)
            .write(body.data(), static_cast<long>(body.size()));
    }
    double network = 0, curl = 0, longest = 0;
    {
        BenchSupport::Nginx nginx(root);
        const std::string url = nginx.Url("/big");
        Engine::Log::SetConsoleEnabled(false);
        for (auto _ : state) {
            // A player runs until it quits once: each load gets its own, as a start of the host.
            Engine::Player player;
            std::size_t received = 0;
            bool done = false;
            std::string failure;
            Clock::time_point start, end;
            // The call is made inside a frame, as a script makes it.
            player.AddHook(Engine::FramePhase::Input, [&] {
                if (start != Clock::time_point()) return;
                start = Clock::now();
                Corvane::Network::SharedNetwork()->Load(
                    url,
                    [&](const std::vector<std::uint8_t>& bytes) {
                        received = bytes.size();
                        end = Clock::now();
                        done = true;
                    },
                    [&](const std::string& error) {
                        failure = error;
                        end = Clock::now();
                        done = true;
                    });
            });
            const auto run = BenchSupport::RunAtHostPace(player, [&] { return done; });
            if (received != kBigSize) state.SkipWithError(("short body " + failure).c_str());
            const auto reference =
                BenchSupport::RunCommand({"curl", "-s", "--fail", "-o", "/dev/null", url});
            if (reference.seconds < 0) state.SkipWithError("curl failed");
            const double n = std::chrono::duration<double>(end - start).count();
            network += n;
            curl += reference.seconds;
            longest = std::max(longest, run.longestFrame);
            state.SetIterationTime(n);
        }
        Engine::Log::SetConsoleEnabled(true);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["network_ms"] = network / iterations * 1e3;
    state.counters["curl_ms"] = curl / iterations * 1e3;
    state.counters["goal_ms"] = (curl / iterations + 1.0 / 60) * 1e3;
    state.counters["ratio"] = curl > 0 ? network / curl : 0;
    state.counters["longest_frame_ms"] = longest * 1e3;
}
BENCHMARK(Load64MiBAt60fps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
