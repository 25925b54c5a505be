// The content update over loopback, with nginx serving the published folder.
//
// UpdateDownloadAt60fps: the first scene's whole run on a device whose installed content is one
// small data file, against a content server with 20 new data files of N MiB (1, 4, 16): the
// version query, 40 downloads (each data file's describe file, then the data file with its size
// check), every file flushed to the storage and renamed into place, the merged record saved and
// the bundle loader started, until the next scene is loaded, at the host's pace (60 frames a
// second of wall clock, as `corvane run` runs). The download phase is that run minus a run that
// finds nothing to download (the same start on the completed folder). The reference is libcurl
// in this process fetching the same 40 files one after another over one connection from the same
// nginx into a folder of the same disk, without flushing them (plain curl: the host's files are
// durable when they count, the reference's are not).
//
// Update1x128MiBPeakMemory: the peak resident memory above the idle process while the update
// fetches one data file of 128 MiB ("peak_mib"), next to the `curl` command's own peak fetching
// it ("curl_peak_mib").

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/bridge/external_interface.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/pack/data_file.h"
#include "corvane/update/update_scene.h"
#include "platform/engine/activity_bridge.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/engine.h"
#include "support/curl_fetch.h"
#include "support/host_pace.h"
#include "support/pair.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Answers the host activity's requests with nothing.
class QuietActivity : public Engine::HostActivity {
public:
    std::optional<std::string> call_by_game(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// The installed content, the published folder served by nginx, and the version query.
class Setup {
public:
    Setup(int kFiles, std::size_t kFileSize) {
        std::string pattern = (fs::temp_directory_path() / "corvane-update-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        server.set_tcp_nodelay(true);
        port = server.bind_to_any_port("127.0.0.1");
        const std::string base = "http://127.0.0.1:" + std::to_string(port);

        // Data files of about 8 MiB, each holding one bundle of one text asset.
        const std::string firstKey = Corvane::Core::ContentSettings::kDefaultFirstKey;
        std::vector<Engine::AssetBundleManifest::Entry> manifest;
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < kFiles; ++i) {
            const std::string bundle = "app/big" + std::to_string(i);
            std::vector<std::uint8_t> payload(kFileSize - 4096);
            for (std::size_t k = 0; k < payload.size(); ++k)
                payload[k] = static_cast<std::uint8_t>((k + i) * 2654435761u >> 24);
            Engine::BundleWriter w(bundle);
            w.Add("Assets/App/Big/" + std::to_string(i) + ".bytes", Engine::AssetType::Text,
                  std::move(payload));
            std::vector<Corvane::Pack::PackedBundle> bundles{{bundle, w.ToBytes()}};
            auto out =
                Corvane::Pack::WriteDataFile(bundles, Corvane::Pack::FileKeyFor(bundles), firstKey);
            const std::string name = "big-" + std::to_string(i) + ".bin";
            Write(root / "published/files" / name, AsText(out.data));
            Write(root / "published/files" / (name + ".des"), AsText(out.describe));
            names.push_back(name);
            list.push_back(
                {{"file", name}, {"size", out.data.size()}, {"ver", "1.0.1"}, {"remote", false}});
            manifest.push_back({bundle, {}});
            bytes += out.data.size() + out.describe.size();
        }
        // Installed: the manifest in one small data file.
        Engine::BundleWriter m("Android");
        m.Add(Engine::BundleFormat::kManifestAssetName, Engine::AssetType::Manifest,
              Engine::AssetPayload::Manifest(manifest), Engine::BundleFormat::kFlagMain);
        std::vector<Corvane::Pack::PackedBundle> installedBundles{{"Android", m.ToBytes()}};
        auto base0 = Corvane::Pack::WriteDataFile(
            installedBundles, Corvane::Pack::FileKeyFor(installedBundles), firstKey);
        Write(root / "installed/base.bin", AsText(base0.data));
        Write(root / "installed/base.bin.des", AsText(base0.describe));
        nlohmann::json installedList = nlohmann::json::array();
        installedList.push_back({{"file", "base.bin"},
                                 {"size", base0.data.size()},
                                 {"ver", "1.0.0"},
                                 {"remote", false}});
        nginx.emplace(root / "published");
        nlohmann::json record = {{"version", "1.0.0"},
                                 {"list", installedList},
                                 {"downloadRoot", nginx->Url("/files/")},
                                 {"updateURL", base + "/version"},
                                 {"tag", "_"}};
        Write(root / "installed/update.txt", record.dump());
        record["version"] = "1.0.1";
        for (const auto& e : list)
            record["list"].push_back(e);
        answer = record.dump();

        server.Post("/version", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json");
        });
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop before the listener runs would be lost and leave it waiting for good.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        command = {"curl", "-s", "--fail"};
        for (const std::string& name : names) {
            for (const std::string& f : {name + ".des", name}) {
                command.push_back("-o");
                command.push_back((root / "curl" / f).string());
                command.push_back(nginx->Url("/files/" + f));
            }
        }
    }
    ~Setup() {
        server.stop();
        thread.join();
        nginx.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::optional<BenchSupport::Nginx> nginx;
    std::vector<std::string> names;
    std::string answer;
    std::vector<std::string> command;
    std::uint64_t bytes = 0;
};

// Empties the download folder and forgets what an earlier start resolved.
void PrepareStart(const Setup& setup, bool emptyFolder = true) {
    using Corvane::Core::AssetBundleLoader;
    if (emptyFolder) {
        fs::remove_all(setup.root / "data");
        fs::create_directories(setup.root / "data");
    }
    AssetBundleLoader::ResetInstance();
    AssetBundleLoader::IsUsing = false;
    Corvane::External::ExternalInterface::ResetForTesting();
}

bool Entered() {
    return Engine::SceneManager::GetSceneByName("Boot") != nullptr;
}

// Runs the first scene at the host's pace.
BenchSupport::PacedRun RunUpdateAtHostPace(Engine::Player& player) {
    Engine::SceneManager::LoadScene("Update");
    return BenchSupport::RunAtHostPace(player, Entered);
}

// Makes `setup` the device the first scene runs on.
void Configure(const Setup& setup) {
    Engine::DeviceProfile profile;
    profile.streamingAssetsPath = (setup.root / "installed").string();
    profile.persistentDataPath = (setup.root / "data").string();
    profile.preferencesPath = (setup.root / "prefs.db").string();
    Engine::Application::Configure(profile);
    Engine::Preferences::Close();
    Engine::ActivityClassBridge::RegisterClass(
        profile.identifier + "." + Corvane::External::ExternalInterface::kPlayerActivityClassName,
        std::make_shared<QuietActivity>());
    Engine::SceneManager::RegisterBuiltIn("Boot", [](Engine::Scene&) {});
    App::UpdateSceneOptions options;
    options.nextScene = "Boot";
    App::RegisterUpdateScene(options);
}

// The `curl` command over the same files: its time without and with flushing each file
// (seconds; negative when it failed) and its peak memory.
struct CurlRun {
    double seconds = -1, flushedSeconds = -1;
    std::uint64_t peakBytes = 0;
};
CurlRun RunCurl(const Setup& setup) {
    fs::remove_all(setup.root / "curl");
    fs::create_directories(setup.root / "curl");
    const auto start = Clock::now();
    const BenchSupport::CommandRun command = BenchSupport::RunCommand(setup.command);
    if (command.seconds < 0) return {};
    const auto end = Clock::now();
    for (const auto& entry : fs::directory_iterator(setup.root / "curl")) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    const auto flushed = Clock::now();
    return {std::chrono::duration<double>(end - start).count(),
            std::chrono::duration<double>(flushed - start).count(), command.peakBytes};
}

// The same 40 files through libcurl into a fresh folder: seconds, or NaN when one failed.
double PlainCurl(const Setup& setup, BenchSupport::CurlFetch& curl) {
    fs::remove_all(setup.root / "curl");
    fs::create_directories(setup.root / "curl");
    bool ok = true;
    const double seconds = BenchSupport::Seconds([&] {
        for (const std::string& name : setup.names)
            for (const std::string& f : {name + ".des", name})
                ok = ok && curl.ToFile(setup.nginx->Url("/files/" + f),
                                       (setup.root / "curl" / f).string(), false);
    });
    return ok ? seconds : std::numeric_limits<double>::quiet_NaN();
}

void Register() {
    BenchSupport::RegisterPair(
        "UpdateDownloadAt60fps", {1, 4, 16},
        [](std::int64_t mib) {
            auto setup = std::make_shared<Setup>(20, static_cast<std::size_t>(mib) << 20);
            Configure(*setup);
            Engine::Log::SetConsoleEnabled(false);
            auto curl = std::make_shared<BenchSupport::CurlFetch>();
            return BenchSupport::Sides{[setup] {
                                           PrepareStart(*setup);
                                           std::optional<Engine::Player> player;
                                           player.emplace();
                                           const auto full = RunUpdateAtHostPace(*player);
                                           player.reset();
                                           // The same start on the completed folder: nothing to
                                           // download.
                                           PrepareStart(*setup, /*emptyFolder=*/false);
                                           player.emplace();
                                           const auto empty = RunUpdateAtHostPace(*player);
                                           player.reset();
                                           Engine::Preferences::Close();
                                           if (!full.done || !empty.done)
                                               return std::numeric_limits<double>::quiet_NaN();
                                           return full.seconds - empty.seconds;
                                       },
                                       [setup, curl] { return PlainCurl(*setup, *curl); }};
        },
        {1, 5});
}

void Update1x128MiBPeakMemory(benchmark::State& state) {
    static Setup setup(1, 128u << 20);
    Configure(setup);
    Engine::Log::SetConsoleEnabled(false);
    double peak = 0;
    for (auto _ : state) {
        PrepareStart(setup);
        std::optional<Engine::Player> player;
        player.emplace();
        player->Step(1.0f / 60);  // the idle process: a running player
        const std::uint64_t idleBytes = BenchSupport::ResidentBytes();
        BenchSupport::ResetPeak();
        const auto run = RunUpdateAtHostPace(*player);
        if (!run.done) state.SkipWithError("the update did not finish");
        peak = std::max(peak, static_cast<double>(BenchSupport::PeakResidentBytes() - idleBytes));
        player.reset();
        state.SetIterationTime(run.seconds);
    }
    const CurlRun reference = RunCurl(setup);
    if (reference.seconds < 0) state.SkipWithError("curl failed");
    Engine::Log::SetConsoleEnabled(true);
    Engine::Preferences::Close();
    state.counters["peak_mib"] = peak / (1 << 20);
    state.counters["curl_peak_mib"] = static_cast<double>(reference.peakBytes) / (1 << 20);
}
BENCHMARK(Update1x128MiBPeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = BenchSupport::Main(argc, argv, Register);
    curl_global_cleanup();
    return status;
}
