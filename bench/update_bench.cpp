// The content update over loopback.
//
// Update20x8MiB: the first scene's whole run on a device whose installed content is one small
// data file, against a content server with 20 new data files of 8 MiB: the version query, 40
// downloads (each data file's describe file, then the data file with its size check), every file
// written to a temporary name, flushed and renamed into place, the merged record saved and the
// bundle loader started, until the next scene is loaded. Next to it, in the same iteration, the
// `curl` command fetches the same 40 files one after another (one process, one connection) into
// a folder of the same disk. The counter "ratio" is the update's wall time over the command's;
// "update_ms" and "curl_ms" are the times per run. The update flushes each file to the storage
// before renaming it (a file under its name survives a power loss whole); the command leaves its
// files in the page cache. "curl_flushed_ms" adds flushing the command's 40 files afterwards, and
// "flushed_ratio" compares the update with that.
//
// The frame loop is stepped back to back, as a game does while it waits on its content.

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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 20;
constexpr std::size_t kFileSize = 8u << 20;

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

// The installed content, the server's files (kept in memory) and the server.
class Setup {
public:
    Setup() {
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
            files["/files/" + name] = AsText(out.data);
            files["/files/" + name + ".des"] = AsText(out.describe);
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
        nlohmann::json record = {{"version", "1.0.0"},
                                 {"list", installedList},
                                 {"downloadRoot", base + "/files/"},
                                 {"updateURL", base + "/version"},
                                 {"tag", "_"}};
        Write(root / "installed/update.txt", record.dump());
        record["version"] = "1.0.1";
        for (const auto& e : list)
            record["list"].push_back(e);
        answer = record.dump();

        server.Get(R"(/files/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            const std::string* body = &it->second;
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(body->data() + offset,
                                                    std::min<size_t>(length, 1u << 20));
                                         return true;
                                     });
        });
        server.Post("/version", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json");
        });
        thread = std::thread([this] { server.listen_after_bind(); });

        command = "curl -s --fail";
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "big-" + std::to_string(i) + ".bin";
            for (const std::string& f : {name + ".des", name})
                command += " -o " + (root / "curl" / f).string() + " " + base + "/files/" + f;
        }
    }
    ~Setup() {
        server.stop();
        thread.join();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::map<std::string, std::string> files;
    std::string answer;
    std::string command;
    std::uint64_t bytes = 0;
};

// Empties the download folder and forgets what an earlier start resolved.
void PrepareStart(const Setup& setup) {
    using Corvane::Core::AssetBundleLoader;
    fs::remove_all(setup.root / "data");
    fs::create_directories(setup.root / "data");
    AssetBundleLoader::ResetInstance();
    AssetBundleLoader::IsUsing = false;
    Corvane::External::ExternalInterface::ResetForTesting();
}

// Runs the first scene; true once the next scene loaded.
bool RunUpdate(Engine::Player& player) {
    Engine::SceneManager::LoadScene("Update");
    for (int frame = 0; frame < 1000000; ++frame) {
        player.Step(1.0f / 60);
        if (Engine::SceneManager::GetSceneByName("Boot")) return true;
    }
    return false;
}

void Update20x8MiB(benchmark::State& state) {
    static Setup setup;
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
    Engine::Log::SetConsoleEnabled(false);

    double update = 0, curl = 0, flush = 0;
    for (auto _ : state) {
        PrepareStart(setup);
        std::optional<Engine::Player> player;
        player.emplace();
        auto start = Clock::now();
        if (!RunUpdate(*player)) state.SkipWithError("the update did not finish");
        auto middle = Clock::now();
        player.reset();
        fs::remove_all(setup.root / "curl");
        fs::create_directories(setup.root / "curl");
        auto curlStart = Clock::now();
        if (std::system(setup.command.c_str()) != 0) state.SkipWithError("curl failed");
        auto end = Clock::now();
        // What the update adds on top of the transfer: every file reaches the storage before it
        // is renamed into place. The same flush for the command's files:
        for (const auto& entry : fs::directory_iterator(setup.root / "curl")) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
        auto flushed = Clock::now();
        const double u = std::chrono::duration<double>(middle - start).count();
        update += u;
        curl += std::chrono::duration<double>(end - curlStart).count();
        flush += std::chrono::duration<double>(flushed - end).count();
        state.SetIterationTime(u);
    }
    Engine::Log::SetConsoleEnabled(true);
    Engine::Preferences::Close();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.bytes));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["update_ms"] = update / iterations * 1e3;
    state.counters["curl_ms"] = curl / iterations * 1e3;
    state.counters["ratio"] = curl > 0 ? update / curl : 0;
    state.counters["curl_flushed_ms"] = (curl + flush) / iterations * 1e3;
    state.counters["flushed_ratio"] = curl + flush > 0 ? update / (curl + flush) : 0;
}
BENCHMARK(Update20x8MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
