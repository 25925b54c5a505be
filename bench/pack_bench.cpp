// `corvane pack` of 160 MiB of content: its peak memory (how much the resident set grows while it
// runs) next to the size of the content it packs. The build streams the content, so the figure
// stays far below the content's size; its goal is 64 MiB plus the largest asset (8 MiB here).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/pack/pack.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFiles = 20;
constexpr std::size_t kFileSize = 8u << 20;

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
std::uint64_t StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size() + 1));
    }
    return 0;
}

// A project of 20 files of 8 MiB of pseudo-random bytes in four folders (four bundles).
fs::path Project() {
    static const fs::path dir = [] {
        fs::path root =
            fs::temp_directory_path() / ("corvane-pack-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "game/content");
        std::ofstream(root / "game/project.json") << R"({"identifier": "bench", "version": "1.0"})";
        std::vector<std::uint32_t> block(1 << 18);
        std::uint32_t seed = 1;
        for (std::size_t f = 0; f < kFiles; ++f) {
            fs::path file = root / "game/content" / ("Folder" + std::to_string(f % 4)) /
                            ("file" + std::to_string(f) + ".bytes");
            fs::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary);
            for (std::size_t done = 0; done < kFileSize; done += block.size() * 4) {
                for (auto& w : block)
                    w = seed = seed * 1664525u + 1013904223u;
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * 4));
            }
        }
        return root;
    }();
    return dir;
}

// Runs the build in a child process and returns how far its resident set grew, in MiB.
double PackInChild(const fs::path& root) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::uint64_t start = StatusKiB("VmRSS:");
        double grown = -1;
        try {
            Corvane::Pack::PackOptions options;
            options.project = root / "game";
            options.out = root / "out";
            Corvane::Pack::RunPack(options);
            grown = static_cast<double>(StatusKiB("VmHWM:") - start) / 1024.0;
        } catch (...) {
        }
        (void)!::write(fds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(fds[1]);
    double grown = -1;
    if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return grown;
}

void BM_PackPeakMemory(benchmark::State& state) {
    const fs::path root = Project();
    double peak = 0;
    for (auto _ : state) {
        double grown = PackInChild(root);
        if (grown < 0) {
            state.SkipWithError("the build failed");
            break;
        }
        peak = std::max(peak, grown);
    }
    fs::remove_all(root / "out");
    state.counters["peak_mib"] = peak;
    state.counters["content_mib"] = static_cast<double>(kFiles * kFileSize) / (1 << 20);
}
BENCHMARK(BM_PackPeakMemory)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Project(), ec);
    return 0;
}
