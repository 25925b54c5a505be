// The update and `Network.Load` as a user gets them: through the real `corvane run` command
// (a process of its own, frames at 60 a second of wall clock), against libcurl fetching the same
// files from the same nginx in this process.
//
// RunNetworkLoad: a game whose entry calls `Network.Load` of a body of N MiB (16, 64, 256) in
// Awake and quits in the callback; the figure is the time its script measures from the call to
// the callback (Engine.Time.realtimeSinceStartup), next to libcurl fetching the body into memory
// plus one frame (1/60 s).
//
// RunWithLoadMinusWithout: the same game's whole run minus the run of the same game that quits
// at once, next to libcurl fetching the body into memory.
//
// RunUpdateDownload: a game whose installed content holds a payload of 2N MiB, against a content
// server publishing 20 new data files of N MiB (1, 4, 16): a first launch (fresh download
// folder: the installed files copied, the 40 new files fetched and flushed) minus a first launch
// when the server has nothing new, next to libcurl fetching the same 40 files to disk.
//
// RunFirstLaunch: the first launch with the update minus a launch on the completed folder
// (nothing to copy, nothing to fetch: process start, boot, scripts), next to copying the
// installed files into a fresh folder, libcurl fetching the 40 files, and every file written
// flushed to the storage (what the host must do before it counts a file).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/bundles/content_settings.h"
#include "corvane/pack/data_file.h"
#include "platform/engine/assets/bundle_writer.h"
#include "support/curl_fetch.h"
#include "support/host_pace.h"
#include "support/pair.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `args` with standard output and error into `log`; its wall time, or NaN when it failed.
double RunLogged(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return kNaN;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return kNaN;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kLoadGame = R"lua(
local Game = {}
function Game.Awake()
    local url = Corvane.Loader.LoadText("url", ".txt")
    if url == "none" then
        Engine.Application.Quit()
        return
    end
    local t0 = Engine.Time.realtimeSinceStartup
    Corvane.Network.SharedNetwork():Load(url, function(bytes)
        local t1 = Engine.Time.realtimeSinceStartup
        Engine.Log.Info(string.format("[Bench] load_s=%.6f bytes=%d", t1 - t0, #bytes))
        Engine.Application.Quit()
    end, function(e)
        Engine.Log.Info("[Bench] failed " .. tostring(e))
        Engine.Application.Quit()
    end)
end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";

// Everything the runs share: a work folder, nginx on its "published" folder, the version
// query (answered by this process: nginx serves files only), the packed games.
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "corvane-run-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        fs::create_directories(root / "published");
        nginx = std::make_unique<BenchSupport::Nginx>(root / "published");
        _server.Post(R"(/version/(\d+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(_mutex);
                         const int size = std::stoi(req.matches[1]);
                         res.set_content(_updateAvailable ? _answers[size] : _installed[size],
                                         "application/json");
                     });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Workspace() {
        _server.stop();
        _thread.join();
        nginx.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    /// Packs a game with `files` (content paths -> bytes) into `out`; its update record.
    nlohmann::json Pack(const std::string& name, const std::map<std::string, std::string>& files,
                        const std::string& updateURL) {
        const fs::path project = root / "projects" / name;
        Write(project / "project.json", nlohmann::json{{"version", "1.0.0"},
                                                       {"identifier", "com.example.bench"},
                                                       {"tag", "_"},
                                                       {"updateURL", updateURL},
                                                       {"downloadRoot", ""}}
                                            .dump());
        Write(project / "scripts/Game.lua", kLoadGame);
        for (const auto& [path, bytes] : files)
            Write(project / "content" / path, bytes);
        const fs::path out = root / "installed" / name;
        const double packed =
            RunLogged({CORVANE_BINARY, "pack", project.string(), "--out", out.string(), "--quiet"},
                      root / "pack.log");
        if (!std::isfinite(packed) || !fs::exists(out / "update.txt"))
            throw std::runtime_error("corvane pack failed: " + Read(root / "pack.log"));
        return nlohmann::json::parse(Read(out / "update.txt"));
    }

    /// One `corvane run` of the installed game `name` on the download folder `data`; its wall
    /// time and its output.
    double Run(const std::string& name, const fs::path& data, std::string* output = nullptr) {
        const fs::path log = root / "run.log";
        const double seconds =
            RunLogged({CORVANE_BINARY, "run", "--installed", (root / "installed" / name).string(),
                       "--data", data.string(), "--seconds", "120"},
                      log);
        if (output) *output = Read(log);
        return seconds;
    }

    /// The version query for size `size`: with `update`, the answer lists `extra` entries more.
    void SetAnswers(int size, const nlohmann::json& installed, const nlohmann::json& extra,
                    const std::string& downloadRoot) {
        nlohmann::json answer = installed;
        answer["version"] = "1.0.1";
        answer["downloadRoot"] = downloadRoot;
        for (const auto& e : extra)
            answer["list"].push_back(e);
        std::lock_guard lock(_mutex);
        _installed[size] = installed.dump();
        _answers[size] = answer.dump();
    }
    void SetUpdateAvailable(bool available) {
        std::lock_guard lock(_mutex);
        _updateAvailable = available;
    }
    std::string VersionURL(int size) const {
        return "http://127.0.0.1:" + std::to_string(_port) + "/version/" + std::to_string(size);
    }

    fs::path root;
    std::unique_ptr<BenchSupport::Nginx> nginx;

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    std::mutex _mutex;
    bool _updateAvailable = true;
    std::map<int, std::string> _answers, _installed;
};

Workspace& Shared() {
    static Workspace w;
    return w;
}

std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>('a' + ((k + seed) * 2654435761u >> 24) % 26);
    return bytes;
}

// --- Network.Load through the command -------------------------------------------------------

struct LoadGames {
    std::string url;
    std::string loadGame, quitGame;
    fs::path loadData, quitData;
    std::size_t size;
    BenchSupport::CurlFetch curl;
    std::vector<std::uint8_t> body;

    explicit LoadGames(std::int64_t mib) : size(static_cast<std::size_t>(mib) << 20) {
        Workspace& w = Shared();
        const std::string file = "big" + std::to_string(mib);
        if (!fs::exists(w.root / "published" / file))
            Write(w.root / "published" / file, Pattern(size, 0));
        url = w.nginx->Url("/" + file);
        loadGame = "load" + std::to_string(mib);
        quitGame = "quit";
        w.Pack(loadGame, {{"Configs/hello.txt", "hello"}, {"Configs/url.txt", url}}, "");
        if (!fs::exists(w.root / "installed" / quitGame))
            w.Pack(quitGame, {{"Configs/hello.txt", "hello"}, {"Configs/url.txt", "none"}}, "");
        loadData = w.root / ("data-" + loadGame);
        quitData = w.root / "data-quit";
    }

    // The script's time of the load, or NaN.
    double ScriptTime() {
        std::string out;
        if (!std::isfinite(Shared().Run(loadGame, loadData, &out))) return kNaN;
        const auto at = out.find("[Bench] load_s=");
        if (at == std::string::npos) return kNaN;
        const double seconds = std::atof(out.c_str() + at + 15);
        const auto bytes = out.find("bytes=", at);
        if (bytes == std::string::npos ||
            std::strtoull(out.c_str() + bytes + 6, nullptr, 10) != size)
            return kNaN;
        return seconds;
    }
    double WithMinusWithout() {
        const double with = Shared().Run(loadGame, loadData);
        const double without = Shared().Run(quitGame, quitData);
        return with - without;
    }
    double Curl() {
        const double s = BenchSupport::Seconds([&] { curl.ToMemory(url, body); });
        return body.size() == size ? s : kNaN;
    }
};

// --- the update through the command ---------------------------------------------------------

struct UpdateGame {
    int mib;
    std::string game;
    fs::path installed, data, plain;
    std::vector<std::string> names;  // the published files, describe files included
    std::string filesRoot;
    BenchSupport::CurlFetch curl;

    explicit UpdateGame(std::int64_t size) : mib(static_cast<int>(size)) {
        Workspace& w = Shared();
        game = "update" + std::to_string(mib);
        const fs::path published = w.root / "published" / std::to_string(mib);
        const std::string firstKey = Corvane::Core::ContentSettings::kDefaultFirstKey;
        nlohmann::json extra = nlohmann::json::array();
        for (int i = 0; i < 20; ++i) {
            const std::string bundle = "app/big" + std::to_string(i);
            const std::string text = Pattern((static_cast<std::size_t>(mib) << 20) - 4096, i);
            Engine::BundleWriter writer(bundle);
            writer.Add("Assets/App/Big/" + std::to_string(i) + ".bytes", Engine::AssetType::Text,
                       std::vector<std::uint8_t>(text.begin(), text.end()));
            std::vector<Corvane::Pack::PackedBundle> bundles{{bundle, writer.ToBytes()}};
            auto out =
                Corvane::Pack::WriteDataFile(bundles, Corvane::Pack::FileKeyFor(bundles), firstKey);
            const std::string name = "big-" + std::to_string(i) + ".bin";
            Write(published / name, std::string(out.data.begin(), out.data.end()));
            Write(published / (name + ".des"),
                  std::string(out.describe.begin(), out.describe.end()));
            names.push_back(name + ".des");
            names.push_back(name);
            extra.push_back(
                {{"file", name}, {"size", out.data.size()}, {"ver", "1.0.1"}, {"remote", false}});
        }
        filesRoot = w.nginx->Url("/" + std::to_string(mib) + "/");
        const nlohmann::json record =
            w.Pack(game,
                   {{"Configs/hello.txt", "hello"},
                    {"Configs/url.txt", "none"},
                    {"Configs/payload.txt", Pattern(static_cast<std::size_t>(mib) << 21, 99)}},
                   w.VersionURL(mib));
        w.SetAnswers(mib, record, extra, filesRoot);
        installed = w.root / "installed" / game;
        data = w.root / ("data-" + game);
        plain = w.root / ("plain-" + game);
    }

    void Fresh() const {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::remove(data.string() + ".prefs.db", ec);
    }
    double Launch(bool updateAvailable, bool fresh) {
        if (fresh) Fresh();
        Shared().SetUpdateAvailable(updateAvailable);
        return Shared().Run(game, data);
    }
    // Whether the last launch left every published file in the download folder.
    bool Updated() const {
        for (const std::string& name : names)
            if (!fs::exists(data / name) ||
                fs::file_size(data / name) !=
                    fs::file_size(Shared().root / "published" / std::to_string(mib) / name))
                return false;
        return true;
    }
    double DownloadPhase() {
        const double with = Launch(true, true);
        if (!Updated()) return kNaN;
        const double without = Launch(false, true);
        return with - without;
    }
    double FirstLaunch() {
        const double first = Launch(true, true);
        if (!Updated()) return kNaN;
        const double completed = Launch(true, false);
        return first - completed;
    }

    // The reference: into a fresh folder, optionally the installed files copied first, the 40
    // files fetched, and with `flush` every file written flushed.
    double Plain(bool copyInstalled, bool flush) {
        std::error_code ec;
        fs::remove_all(plain, ec);
        fs::create_directories(plain);
        bool ok = true;
        const double seconds = BenchSupport::Seconds([&] {
            std::vector<fs::path> written;
            if (copyInstalled) {
                for (const auto& entry : fs::recursive_directory_iterator(installed)) {
                    const fs::path to = plain / fs::relative(entry.path(), installed);
                    if (entry.is_directory()) {
                        fs::create_directories(to);
                    } else {
                        fs::copy_file(entry.path(), to);
                        written.push_back(to);
                    }
                }
            }
            for (const std::string& name : names) {
                ok = ok && curl.ToFile(filesRoot + name, (plain / name).string(), false);
                written.push_back(plain / name);
            }
            if (flush) {
                for (const auto& path : written) {
                    const int fd = ::open(path.c_str(), O_RDONLY);
                    ok = ok && fd >= 0 && ::fsync(fd) == 0;
                    if (fd >= 0) ::close(fd);
                }
            }
        });
        return ok ? seconds : kNaN;
    }
};

void Register() {
    const BenchSupport::PairOptions options{1, 5};
    BenchSupport::RegisterPair(
        "RunNetworkLoad", {16, 64, 256},
        [](std::int64_t mib) {
            auto g = std::make_shared<LoadGames>(mib);
            return BenchSupport::Sides{[g] { return g->ScriptTime(); },
                                       [g] { return g->Curl() + 1.0 / 60; }};
        },
        options);
    BenchSupport::RegisterPair(
        "RunWithLoadMinusWithout", {16, 64, 256},
        [](std::int64_t mib) {
            auto g = std::make_shared<LoadGames>(mib);
            return BenchSupport::Sides{[g] { return g->WithMinusWithout(); },
                                       [g] { return g->Curl(); }};
        },
        options);
    BenchSupport::RegisterPair(
        "RunUpdateDownload", {1, 4, 16},
        [](std::int64_t mib) {
            auto g = std::make_shared<UpdateGame>(mib);
            return BenchSupport::Sides{[g] { return g->DownloadPhase(); },
                                       [g] { return g->Plain(false, false); }};
        },
        options);
    BenchSupport::RegisterPair(
        "RunFirstLaunch", {1, 4, 16},
        [](std::int64_t mib) {
            auto g = std::make_shared<UpdateGame>(mib);
            return BenchSupport::Sides{[g] { return g->FirstLaunch(); },
                                       [g] { return g->Plain(true, true); }};
        },
        options);
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = BenchSupport::Main(argc, argv, Register);
    curl_global_cleanup();
    return status;
}
