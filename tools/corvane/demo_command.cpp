// `corvane demo`: the example game end to end on its embedded defaults. It packs the demo project
// (the installed version and an update), starts the content server in-process on a free loopback
// port, runs the host (first scene, copy, version query, download, boot, scripts) and ends with a
// short report. Headless, it draws every frame off screen and replays the project's recorded
// camera input (input/camera.jsonl) from the frame the scripts' camera rig is ready. In a window
// the game goes on after the scripts' summary until the window is closed.

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>

#include "corvane/pack/pack.h"
#include "corvane/server/content_server.h"
#include "corvane/update/update_scene.h"
#include "platform/engine/engine.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/preferences.h"
#include "tools/corvane/commands.h"
#include "tools/corvane/host.h"

namespace Corvane::Tools {

namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

struct DemoArgs {
    std::string project;  // empty: found by FindDemoProject
    std::string keep;
    double seconds = 60;
    bool secondsGiven = false;
    std::string audioOut;
    DisplayOptions display;
    DisplayFlags flags;
};

// The demo project next to the installed command (<prefix>/share/corvane/examples/demo), else in
// the source tree the command runs from (the nearest parent folder holding examples/demo), else
// in the source tree it was built from (a build folder outside the tree).
fs::path FindDemoProject() {
    const fs::path relative = fs::path("examples") / "demo";
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return relative;
    const fs::path bin = exe.parent_path();
    const fs::path installed = bin.parent_path() / "share" / "corvane" / relative;
    if (fs::is_regular_file(installed / "project.json", ec)) return installed;
    for (fs::path dir = bin; !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_regular_file(dir / relative / "project.json", ec)) return dir / relative;
        if (dir == dir.parent_path()) break;
    }
#ifdef CORVANE_SOURCE_DIR
    const fs::path built = fs::path(CORVANE_SOURCE_DIR) / relative;
    if (fs::is_regular_file(built / "project.json", ec)) return built;
#endif
    return relative;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A loopback port for the server: the kept folder's own when it has one, so that the addresses
// inside its content stay valid on a second run.
int ChoosePort(const fs::path& work) {
    fs::path file = work / "demo.json";
    if (fs::exists(file)) {
        try {
            return nlohmann::json::parse(ReadText(file)).value("port", 0);
        } catch (const std::exception&) {
        }
    }
    return 0;
}

// The preference that tells the scripts to keep playing after their summary (1) or to quit (0).
constexpr const char* kPlayUntilClosedKey = "Demo.PlayUntilClosed";

// The frame at which the recorded camera timeline expects the rig to be ready.
constexpr long long kRecordedRigFrame = 35;

// Replays a recorded timeline shifted so that its rig frame falls on the frame the scripts'
// camera rig ("/CameraRig") appeared; nothing is replayed before that.
class RigTimeline : public Engine::InputDriver {
public:
    explicit RigTimeline(std::string text) : _text(std::move(text)) {
        Engine::InputTimeline::Parse(_text);  // a malformed line fails here, with its number
    }
    void Poll() override {
        if (!_timeline) {
            if (!Engine::GameObject::Find("/CameraRig")) return;
            // The rig was made during the previous frame.
            const long long shift = Engine::Time::frameCount() - 1 - kRecordedRigFrame;
            _timeline = Engine::InputTimeline::Parse(Shifted(shift));
        }
        _timeline->Poll();
    }

private:
    std::string Shifted(long long shift) const {
        static const std::regex frame("(\"frame\"\\s*:\\s*)(\\d+)");
        std::string out;
        auto last = _text.cbegin();
        for (std::sregex_iterator it(_text.begin(), _text.end(), frame), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            out += (*it)[1].str() + std::to_string(std::stoll((*it)[2].str()) + shift);
            last = (*it)[0].second;
        }
        out.append(last, _text.cend());
        return out;
    }
    std::string _text;
    std::unique_ptr<Engine::InputTimeline> _timeline;
};

// The value of "name=value" in the scripts' summary line ("" when absent).
std::string SummaryField(const std::string& summary, const std::string& name) {
    std::smatch m;
    if (std::regex_search(summary, m, std::regex("(^| )" + name + "=([^ ]*)"))) return m[2];
    return "";
}

void Step(const std::string& text) {
    std::cout << "demo: " << text << std::endl;
}

Pack::PackSummary PackProject(const fs::path& project, const fs::path& out,
                              std::optional<fs::path> since) {
    Pack::PackOptions options;
    options.project = project;
    options.out = out;
    options.since = std::move(since);
    options.installedFiles[App::kUpdateScreenFile] = std::string(App::DefaultUpdateScreenPackage());
    return Pack::RunPack(options);
}

std::string Ending(const HostReport& report) {
    if (report.quitByScripts) return "the scripts quit";
    if (report.signal == SIGTERM) return "terminated (SIGTERM)";
    if (report.signal != 0) return "interrupted (Ctrl-C)";
    if (report.windowClosed) return "the window was closed";
    if (report.entryMissing) return "the scripts did not start";
    if (!report.updated) return "the time budget ran out during the update";
    return "the time budget ran out";
}

std::string Or(const std::string& text, const std::string& fallback) {
    return text.empty() ? fallback : text;
}

// What the report says of the scripts' screenshot (its file is in the data folder of the run).
std::string ShotLine(const std::string& summary) {
    const std::string size = SummaryField(summary, "shot");
    if (size.empty() || size == "nil") return "none";
    if (size == "off") return "none (rendering is off)";
    return size + " written by the scripts to data/screenshot.png";
}

// The folders of one demo run: the work folder and what lies in it.
struct DemoFolders {
    fs::path source;  // the demo project as shipped
    fs::path work;
    bool keep = false;
    fs::path installed, published, data, project;
    // Nothing packed yet (not a second run over kept folders).
    bool fresh = false;
};

// Finds the demo project and makes the work folder; a status other than 0 when either fails.
int PrepareFolders(const DemoArgs& args, DemoFolders& f) {
    f.source = args.project.empty() ? FindDemoProject() : fs::path(args.project);
    std::error_code ec;
    if (!fs::is_regular_file(f.source / "project.json", ec)) {
        std::cerr << "corvane demo: no demo project at " << f.source
                  << " (give one with --project)\n";
        return 2;
    }
    f.keep = !args.keep.empty();
    f.work = f.keep ? fs::absolute(args.keep)
                    : fs::temp_directory_path() / ("corvane-demo-" + std::to_string(::getpid()));
    fs::create_directories(f.work, ec);
    if (ec) {
        std::cerr << "corvane demo: cannot create " << f.work << ": " << ec.message() << "\n";
        return 2;
    }
    f.installed = f.work / "installed";
    f.published = f.work / "server";
    f.data = f.work / "data";
    f.project = f.work / "project";
    f.fresh = !fs::exists(f.installed / "update.txt") || !fs::exists(f.published / "update.txt");
    return 0;
}

// Points a copy of the project at the content server at `base`.
void AddressServer(const fs::path& project, const std::string& base, ojson& config) {
    config["updateURL"] = base + "/version";
    config["downloadRoot"] = base + "/";
    WriteText(project / "content/Configs/demo.txt", base + "/web/greeting.txt\n");
}

// Packs the installed version from a copy of the project, then the update (the files of the
// project's update/ laid over it) into the server's folder.
void PackVersions(const DemoFolders& f, const std::string& base) {
    fs::remove_all(f.project);
    fs::copy(f.source, f.project, fs::copy_options::recursive);
    fs::remove_all(f.project / "update");
    auto config = ojson::parse(ReadText(f.project / "project.json"));
    AddressServer(f.project, base, config);
    WriteText(f.project / "project.json", config.dump(2) + "\n");
    auto first = PackProject(f.project, f.installed, std::nullopt);
    Step("packed the installed version " + first.version + " (" + std::to_string(first.bundles) +
         " bundles)");

    if (fs::is_directory(f.source / "update")) {
        fs::copy(f.source / "update", f.project,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    config = ojson::parse(ReadText(f.project / "project.json"));
    AddressServer(f.project, base, config);
    if (fs::exists(f.source / "update/version.txt")) {
        std::string v = ReadText(f.source / "update/version.txt");
        v.erase(v.find_last_not_of(" \r\n") + 1);
        config["version"] = v;
    } else if (!fs::exists(f.source / "update/project.json")) {
        config["version"] = "1.0.1";
    }
    WriteText(f.project / "project.json", config.dump(2) + "\n");
    auto second = PackProject(f.project, f.published, f.installed);
    Step("packed the update " + second.version + " (" + std::to_string(second.dataFiles) +
         " data files)");
    // A web file the scripts fetch from the content server into the loader's web cache.
    WriteText(f.published / "web/greeting.txt", "hello from the content server\n");
}

// The host's options for the demo, with the preference that tells the scripts whether to play
// on after their summary; installs the recorded camera input when headless.
HostOptions DemoHost(const DemoArgs& args, const DemoFolders& f) {
    HostOptions host;
    host.command = "demo";
    host.installed = f.installed.string();
    host.data = f.data.string();
    host.prefs = (f.work / "preferences.db").string();
    Engine::Preferences::Open(host.prefs);
    Engine::Preferences::SetInt(kPlayUntilClosedKey, args.display.window ? 1 : 0);
    Engine::Preferences::Save();
    Engine::Preferences::Close();
    // A window plays until it is closed unless a budget was given.
    host.seconds = args.display.window && !args.secondsGiven ? 0 : args.seconds;
    host.fps = 30;
    host.terminal = ::isatty(STDERR_FILENO);
    host.logJson = (f.work / "log.jsonl").string();
    host.audioOut = args.audioOut;
    host.display = args.display;
    const fs::path timeline = f.source / "input" / "camera.jsonl";
    if (!args.display.window && fs::is_regular_file(timeline)) {
        Engine::Input::SetDriver(std::make_unique<RigTimeline>(ReadText(timeline)));
        Step("replaying the camera input of " + timeline.string());
    }
    return host;
}

// Serves the content, packs it on a fresh run and runs the host on it.
int ServeAndRun(const DemoArgs& args, const DemoFolders& f, HostReport& report) {
    fs::create_directories(f.published);
    Server::ServerOptions serverOptions;
    serverOptions.root = f.published.string();
    serverOptions.port = f.fresh ? 0 : ChoosePort(f.work);
    serverOptions.log = [](const std::string& line) { Engine::Log::Info("[Server] " + line); };
    Server::ContentServer server(serverOptions);
    const std::string base = server.baseUrl();
    WriteText(f.work / "demo.json", ojson{{"port", server.port()}}.dump() + "\n");
    Step("content server at " + base);
    if (f.fresh)
        PackVersions(f, base);
    else
        Step("reusing the kept folders in " + f.work.string());
    return RunHost(DemoHost(args, f), report);
}

void PrintReport(const HostReport& report, const DemoFolders& f) {
    std::cout << "\nCorvane demo report\n"
              << "  installed version   " << report.installedVersion << "\n"
              << "  version in force    " << report.version << "\n"
              << "  files copied        " << report.filesCopied << "\n"
              << "  files downloaded    " << report.filesDownloaded << "\n"
              << "  bundles loaded      " << report.bundlesLoaded << "\n"
              << "  cache hits          " << report.cacheHits << "\n"
              << "  tree ticks          " << report.treeTicks << "\n"
              << "  frames              " << report.frames << " (" << report.gameTime
              << " s of game time)\n"
              << "  frames rendered     " << report.framesRendered << "\n"
              << "  contacts relayed    " << Or(SummaryField(report.scriptSummary, "contacts"), "0")
              << "\n"
              << "  paths computed      " << Or(SummaryField(report.scriptSummary, "paths"), "0")
              << "\n"
              << "  screenshot          " << ShotLine(report.scriptSummary) << "\n"
              << "  scripts             "
              << (report.scriptSummary.empty() ? "(no summary)" : report.scriptSummary) << "\n"
              << "  ended               " << Ending(report) << "\n";
    if (f.keep) std::cout << "  kept in             " << f.work.string() << "\n";
}

// The demo's exit status: a run that went well but did not see the scripts finish failed.
int DemoStatus(const DemoArgs& args, const HostReport& report, int status) {
    // In a window the scripts do not quit: the session is complete once they logged their
    // summary, and closing the window is the way to end it (a signal still ends it as one).
    if (args.display.window && !report.scriptSummary.empty() && status == 0) return 0;
    if (status == 0 && !report.quitByScripts) {
        if (report.windowClosed)
            std::cerr << "corvane demo: the window was closed before the scripts finished\n";
        else
            std::cerr << "corvane demo: the scripts did not finish within " << args.seconds
                      << " s\n";
        status = ExitStatus::kScriptsFailed;
    }
    return status;
}

int RunDemo(const DemoArgs& args) {
    DemoFolders folders;
    if (int status = PrepareFolders(args, folders); status != 0) return status;
    int status = 0;
    HostReport report;
    try {
        status = ServeAndRun(args, folders, report);
    } catch (const std::exception& e) {
        std::cerr << "corvane demo: " << e.what() << "\n";
        status = 1;
    }
    PrintReport(report, folders);
    if (!folders.keep) {
        std::error_code ec;
        fs::remove_all(folders.work, ec);
    }
    return DemoStatus(args, report, status);
}

}  // namespace

void RegisterDemoCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<DemoArgs>();
    CLI::App* cmd = app.add_subcommand("demo", "Run the example game end to end");
    cmd->add_option("--keep", args->keep,
                    "Keep the folders here; a second run over them downloads nothing");
    cmd->add_option("--project", args->project,
                    "The demo project folder (default: the demo installed next to the command, "
                    "or the source tree's examples/demo)");
    CLI::Option* seconds =
        cmd->add_option("--seconds", args->seconds,
                        "Wall-clock budget of the run (with --window: none unless given)")
            ->capture_default_str();
    cmd->add_option("--audio-out", args->audioOut,
                    "Write the game's sound to FILE (WAV, 48 kHz stereo float)");
    AddDisplayFlags(*cmd, args->display, args->flags, false);
    cmd->callback([args, seconds, &exitCode] {
        args->secondsGiven = seconds->count() > 0;
        int width = 0, height = 0;
        if (std::string error;
            !ApplyDisplayFlags(args->flags, args->display, width, height, error)) {
            std::cerr << "corvane demo: " << error << "\n";
            exitCode = 2;
            return;
        }
        exitCode = RunDemo(*args);
    });
}

}  // namespace Corvane::Tools
