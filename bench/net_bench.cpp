// HTTP through the Network component, from nginx on loopback.
//
// NetworkLoadAt60fps: `Network.Load` of a body of N MiB (16, 64, 256) with the frame loop at the
// host's pace (60 frames a second of wall clock, as `corvane run` runs), from the call (made
// inside a frame, as a script makes it) to the success callback. Each repetition starts a player
// of its own, as a start of the host. The reference is libcurl in this process fetching the same
// address into memory (no process start timed), plus one frame (1/60 s): the goal is the plain
// download and at most one frame of waiting for the callback.
//
// SmallRequests: 1,000 small GETs in sequence through `Network.Load`, one at a time, over the
// connection the component keeps open, stepping frames back to back; the time is per request.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/net/network.h"
#include "platform/engine/engine.h"
#include "support/curl_fetch.h"
#include "support/host_pace.h"
#include "support/pair.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// nginx serving "big16", "big64", "big256" (MiB) and "small" from a folder of its own.
struct Served {
    fs::path root;
    std::unique_ptr<BenchSupport::Nginx> nginx;

    Served() {
        std::string pattern = (fs::temp_directory_path() / "corvane-net-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        std::vector<char> body(256u << 20);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 2654435761u >> 24);
        for (int mib : {16, 64, 256})
            std::ofstream(root / ("big" + std::to_string(mib)), std::ios::binary)
                .write(body.data(), static_cast<long>(std::size_t(mib) << 20));
        std::ofstream(root / "small") << "{\"ok\":true}";
        nginx = std::make_unique<BenchSupport::Nginx>(root);
    }
    ~Served() {
        nginx.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Served& Server() {
    static Served served;
    return served;
}

// One load at the host's pace in a new player: seconds from the call to the callback, or NaN.
double LoadAtHostPace(const std::string& url, std::size_t expected) {
    Engine::Player player;
    std::size_t received = 0;
    bool done = false;
    Clock::time_point start, end;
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
            [&](const std::string&) {
                end = Clock::now();
                done = true;
            });
    });
    BenchSupport::RunAtHostPace(player, [&] { return done; });
    if (received != expected) return std::numeric_limits<double>::quiet_NaN();
    return std::chrono::duration<double>(end - start).count();
}

void Register() {
    Engine::Log::SetConsoleEnabled(false);
    BenchSupport::RegisterPair(
        "NetworkLoadAt60fps", {16, 64, 256},
        [](std::int64_t mib) {
            const std::string url = Server().nginx->Url("/big" + std::to_string(mib));
            const std::size_t size = static_cast<std::size_t>(mib) << 20;
            auto curl = std::make_shared<BenchSupport::CurlFetch>();
            auto body = std::make_shared<std::vector<std::uint8_t>>();
            return BenchSupport::Sides{
                [url, size] { return LoadAtHostPace(url, size); },
                [url, size, curl, body] {
                    const double s = BenchSupport::Seconds([&] { curl->ToMemory(url, *body); });
                    return body->size() == size ? s + 1.0 / 60
                                                : std::numeric_limits<double>::quiet_NaN();
                }};
        },
        {1, 5});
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

void SmallRequests(benchmark::State& state) {
    const std::string url = Server().nginx->Url("/small");
    Engine::Player player;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (LoadOnce(player, url) == 0) state.SkipWithError("empty body");
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["time_per_request"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SmallRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = BenchSupport::Main(argc, argv, Register);
    curl_global_cleanup();
    return status;
}
