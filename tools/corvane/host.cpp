#include "tools/corvane/host.h"

#include "tools/corvane/commands.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/components.h"
#include "app/enter.h"
#include "app/live_reload.h"
#include "corvane/bridge/external_interface.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/host_settings.h"
#include "corvane/loader/loader.h"
#include "corvane/pack/pack.h"
#include "corvane/support/behavior_tree.h"
#include "corvane/update/auto_update.h"
#include "corvane/update/auto_update_config.h"
#include "corvane/update/update_scene.h"
#include "platform/audio/mixer.h"
#include "platform/audio/outputs.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/device_profile.h"
#include "platform/engine/engine.h"
#include "platform/engine/trace.h"
#include "platform/engine/web/web_request.h"
#include "platform/ui/ui.h"

namespace Corvane::Tools {

namespace fs = std::filesystem;

namespace {

// The signal that asks the run to end (SIGINT, SIGTERM), 0 while none came.
std::atomic<int> g_signal{0};

void OnInterrupt(int signal) {
    g_signal = signal;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ApplyDeviceFile(const std::string& prefix, const std::string& file,
                     Engine::DeviceProfile& profile) {
    try {
        Engine::ApplyDeviceProfile(ReadText(file), profile);
        return true;
    } catch (const std::exception& e) {
        std::cerr << prefix << "bad device file " << file << ": " << e.what() << "\n";
        return false;
    }
}

// The installed version record; none when it cannot be read (the update controller reports
// that itself).
std::optional<App::AutoUpdateConfig> InstalledRecord(const fs::path& installed) {
    return App::AutoUpdateConfig::FromInstalled(ReadText(installed / "update.txt"));
}

// The host activity on the command line logs each request and answers nothing; it answers under
// every class name the update controller may resolve.
void RegisterActivity(const fs::path& installed) {
    auto activity = std::make_shared<Engine::LoggingActivity>();
    const std::string suffix =
        std::string(".") + External::ExternalInterface::kPlayerActivityClassName;
    Engine::ActivityClassBridge::RegisterClass(External::ExternalInterface::_javaClassName,
                                               activity);
    Engine::ActivityClassBridge::RegisterClass(Engine::Application::identifier() + suffix,
                                               activity);
    const auto record = InstalledRecord(installed);
    const std::string id = record ? record->identifier : std::string();
    if (!id.empty()) Engine::ActivityClassBridge::RegisterClass(id + suffix, activity);
}

// The update screen as one terminal line kept below the log: a log line written while the line
// is shown clears it, is written in its place and the line is drawn again beneath it, so that
// neither overwrites the other. Also the log's console on the terminal while it is in use.
class TerminalScreen : public Engine::LogSink {
public:
    explicit TerminalScreen(bool enabled) : _enabled(enabled) {}
    bool enabled() const { return _enabled; }
    void Draw(App::AutoUpdate& update) {
        if (!_enabled) return;
        std::string line;
        auto errorPage = [&] {
            auto root = update.uiPanel ? update.uiPanel->ui() : UI::Ref<UI::Component>();
            auto c = root ? root->GetController("is_error") : UI::Ref<UI::Controller>();
            return c && c->selectedIndex() == 1;
        }();
        if (errorPage) {
            auto error = update.GetUI("txt_error");
            line =
                "update failed: " + (error ? error->text() : std::string()) + "  [Ctrl-C to quit]";
        } else {
            double percent = 0;
            if (auto bar = RefCast<UI::ProgressBar>(update.GetUI("bar"))) percent = bar->value();
            int filled = static_cast<int>(percent / 100.0 * 30 + 0.5);
            auto loading = update.GetUI("txt_loading");
            line = "[" + std::string(std::max(0, std::min(30, filled)), '#') +
                   std::string(30 - std::max(0, std::min(30, filled)), '.') + "] " +
                   (loading ? loading->text() : std::string());
        }
        std::lock_guard lock(_mutex);
        if (line == _line && _drawn) return;
        _line = line;
        std::fprintf(stderr, "\r\033[K%s", _line.c_str());
        std::fflush(stderr);
        _drawn = true;
    }
    /// The progress line is done: it stays as the last line drawn, and the log goes on below.
    void End() {
        std::lock_guard lock(_mutex);
        if (_drawn) std::fprintf(stderr, "\n");
        _drawn = false;
        _line.clear();
    }
    void Write(const Engine::LogEntry& entry) override {
        if (entry.level < Engine::Log::ConsoleLevel()) return;
        std::lock_guard lock(_mutex);
        if (_drawn) std::fprintf(stderr, "\r\033[K");
        std::fprintf(stderr, "%s\n", Engine::Log::ConsoleLine(entry).c_str());
        if (_drawn) std::fprintf(stderr, "%s", _line.c_str());
        std::fflush(stderr);
    }

private:
    template <class T, class U>
    static UI::Ref<T> RefCast(const UI::Ref<U>& ref) {
        return UI::Ref<T>(std::dynamic_pointer_cast<T>(ref.shared()));
    }
    bool _enabled;
    std::mutex _mutex;
    bool _drawn = false;
    std::string _line;
};

// Counts the update's copies and downloads and keeps the scripts' summary line.
class CountingSink : public Engine::LogSink {
public:
    explicit CountingSink(HostReport& report) : _report(report) {}
    void Write(const Engine::LogEntry& entry) override {
        const std::string& m = entry.message;
        if (m.rfind("[AssetUpdate] copy:", 0) == 0) ++_report.filesCopied;
        if (m.rfind("[AssetUpdate] download complete: ", 0) == 0) ++_report.filesDownloaded;
        // The summary line ("[Demo] motd=...") once it came; lines the scripts log after it (a
        // screenshot written later, in a window) do not replace it.
        if (m.rfind("[Demo]", 0) == 0 && (m.rfind("[Demo] motd=", 0) == 0 ||
                                          _report.scriptSummary.rfind("[Demo] motd=", 0) != 0))
            _report.scriptSummary = m;
    }

private:
    HostReport& _report;
};

// The game's name for its window: "name" of the installed folder's host.json, else the installed
// record's identifier, else "Corvane".
std::string GameName(const fs::path& installed) {
    try {
        auto settings = Corvane::Core::HostSettings::Read(installed.string());
        if (!settings.name.empty()) return settings.name;
    } catch (const std::exception&) {
        // A damaged host.json is reported by the update; the title falls back.
    }
    auto record = InstalledRecord(installed);
    if (record && !record->identifier.empty()) return record->identifier;
    return "Corvane";
}

}  // namespace

int ExitStatusOfSignal(int signal) {
    return signal == SIGTERM ? ExitStatus::kTerminated : ExitStatus::kInterrupted;
}

namespace {

std::string Mebibytes(double bytes) {
    if (bytes < 1024.0 * 1024.0) return Engine::Log::Format("{0:.0f} KiB", bytes / 1024.0);
    return Engine::Log::Format("{0:.1f} MiB", bytes / (1024.0 * 1024.0));
}

}  // namespace

std::string StatsLine(const HostDisplay& display, int frames, double workSeconds,
                      double worstSeconds, double wallSeconds) {
    const auto draw = display.drawStats();
    std::size_t luaBytes = 0;
    if (Corvane::Game::appdomain) {
        try {
            luaBytes = Corvane::Game::appdomain.memoryUsed();
        } catch (const std::exception&) {
            // a released domain: no script memory to show
        }
    }
    std::string line =
        Engine::Log::Format("{0:.0f} fps, frame {1:.2f} ms (worst {2:.2f} ms)",
                            wallSeconds > 0 ? frames / wallSeconds : 0,
                            frames > 0 ? 1000 * workSeconds / frames : 0.0, 1000 * worstSeconds);
    if (draw.rendering)
        line +=
            Engine::Log::Format(", {0} draw calls, {1} triangles, textures {2}", draw.drawCalls,
                                draw.triangles, Mebibytes(static_cast<double>(draw.textureBytes)));
    else
        line += ", rendering off";
    line += Engine::Log::Format(
        ", Lua {0}, {1} bundles, {2} cache entries, {3} transfers in flight",
        Mebibytes(static_cast<double>(luaBytes)),
        Engine::AssetBundle::GetAllLoadedAssetBundles().size(),
        Corvane::Loader::SharedCache().caches().Count(), Engine::WebRequest::InFlight());
    return line;
}

int RunHost(const HostOptions& options, HostReport& report) {
    const std::string prefix = "corvane " + options.command + ": ";
    // The console's level and stamps for this run (-q, -v); the JSON-lines log gets every line.
    struct ConsoleGuard {
        Engine::LogLevel level = Engine::Log::ConsoleLevel();
        ~ConsoleGuard() {
            Engine::Log::SetConsoleLevel(level);
            Engine::Log::SetConsoleStamps(false);
        }
    } consoleGuard;
    if (options.display.quiet > 0)
        Engine::Log::SetConsoleLevel(options.display.quiet >= 2 ? Engine::LogLevel::Error
                                                                : Engine::LogLevel::Warning);
    Engine::Log::SetConsoleStamps(options.display.verbose);
    std::error_code ec;
    const fs::path installed = options.installed;
    if (!fs::is_directory(installed, ec) || !fs::is_regular_file(installed / "update.txt", ec)) {
        std::cerr << prefix << options.installed
                  << " is not an installed content folder (no update.txt)\n";
        return 2;
    }
    if (options.data.empty()) {
        std::cerr << prefix << "no download folder given (--data)\n";
        return 2;
    }
    fs::create_directories(options.data, ec);
    if (ec) {
        std::cerr << prefix << "cannot create " << options.data << ": " << ec.message() << "\n";
        return 2;
    }
    Engine::DeviceProfile profile;
    if (!options.device.empty() && !ApplyDeviceFile(prefix, options.device, profile)) return 2;
    if (!options.language.empty()) {
        profile.systemLanguage = Engine::LanguageFromName(options.language);
        if (profile.systemLanguage == Engine::SystemLanguage::Unknown) {
            std::cerr << prefix << "unknown language " << options.language << "\n";
            return 2;
        }
    }
    if (options.width > 0 && options.height > 0) {
        profile.screenWidth = options.width;
        profile.screenHeight = options.height;
    }
    profile.streamingAssetsPath = fs::absolute(installed).string();
    profile.persistentDataPath = fs::absolute(options.data).string();
    fs::path data = fs::absolute(options.data).lexically_normal();
    if (data.filename().empty()) data = data.parent_path();
    profile.preferencesPath =
        options.prefs.empty()
            ? (data.parent_path() / (data.filename().string() + ".prefs.db")).string()
            : options.prefs;
    Engine::Application::Configure(profile);
    Engine::Preferences::Close();

    // The game's sound: to a WAV file when asked, else to the sound device when asked; a run
    // without a device goes on silently.
    std::shared_ptr<Audio::Output> sound;
    if (!options.audioOut.empty()) {
        try {
            sound = std::make_shared<Audio::WavFileOutput>(options.audioOut);
        } catch (const std::exception& e) {
            std::cerr << prefix << e.what() << "\n";
            return 2;
        }
    } else if (options.audioDevice || options.display.window) {  // a window plays its sound
        try {
            sound = std::make_shared<Audio::DeviceOutput>();
        } catch (const std::exception& e) {
            Engine::Log::Warning("[Host] {0}; the game runs without sound", e.what());
        }
    }

    std::unique_ptr<std::ofstream> jsonLog;
    int jsonSink = 0;
    if (!options.logJson.empty()) {
        jsonLog = std::make_unique<std::ofstream>(options.logJson, std::ios::app);
        if (!*jsonLog) {
            std::cerr << prefix << "cannot write " << options.logJson << "\n";
            return 2;
        }
        jsonSink = Engine::Log::AddSink(std::make_shared<Engine::JsonLinesSink>(*jsonLog));
    }

    // The trace covers the whole run; a run that ends early still leaves a complete file.
    struct TraceGuard {
        ~TraceGuard() {
            std::string ignored;
            Engine::Trace::Stop(ignored);
        }
    } traceGuard;
    if (!options.display.trace.empty()) {
        if (std::string error; !Engine::Trace::Start(options.display.trace, error)) {
            std::cerr << prefix << error << "\n";
            if (jsonSink) Engine::Log::RemoveSink(jsonSink);
            return ExitStatus::kUsage;
        }
    }

    HostDisplay display;
    DisplayOptions shown = options.display;
    if (shown.title.empty()) shown.title = GameName(installed);
    if (std::string error; !display.Open(shown, error)) {
        std::cerr << prefix << error << "\n";
        if (jsonSink) Engine::Log::RemoveSink(jsonSink);
        return 2;
    }
    const int countingSink = Engine::Log::AddSink(std::make_shared<CountingSink>(report));
    RegisterActivity(installed);
    App::RegisterComponents();
    App::UpdateSceneOptions sceneOptions;
    sceneOptions.sceneName = "Update";
    sceneOptions.nextScene = "Boot";
    sceneOptions.verifyDigests = options.verify;
    sceneOptions.caFile = options.caFile;
    App::RegisterUpdateScene(sceneOptions);
    Engine::SceneManager::RegisterBuiltIn("Boot", [](Engine::Scene&) {
        Engine::GameObject::Create("Boot")->AddComponent<App::Enter>();
    });
    App::Enter::allowUnsignedScripts = options.allowUnsignedScripts;
    if (options.allowUnsignedScripts)
        Engine::Log::Warning("[Host] unsigned script assemblies are allowed (development setting)");

    if (auto record = InstalledRecord(installed)) report.installedVersion = record->version;

    g_signal = 0;
    std::string displayError;
    auto previousInt = std::signal(SIGINT, OnInterrupt);
    auto previousTerm = std::signal(SIGTERM, OnInterrupt);
    auto terminal = std::make_shared<TerminalScreen>(options.terminal);
    TerminalScreen& screen = *terminal;
    // On a terminal the log goes through the screen, which keeps its progress line below it.
    const bool consoleWas = Engine::Log::ConsoleEnabled();
    int terminalSink = 0;
    if (options.terminal && consoleWas) {
        Engine::Log::SetConsoleEnabled(false);
        terminalSink = Engine::Log::AddSink(terminal);
    }
    const float dt = 1.0f / static_cast<float>(options.fps > 0 ? options.fps : 60);
    const auto start = std::chrono::steady_clock::now();
    Audio::Mixer::SetOutput(sound);
    // Watched scripts count as in force from here on (the content was packed from them).
    std::optional<App::ScriptReloader> reloader;
    if (!options.watchScripts.empty())
        reloader.emplace(options.watchScripts, &Pack::WriteLuaModules);
    auto lastLook = start;
    // --stats: the frames' work (the step and the screenshot, not the wait for the wall clock)
    // summed up once a second.
    auto statsSince = start;
    int statsFrames = 0;
    double statsWork = 0, statsWorst = 0;
    {
        Engine::Player player;
        display.Attach(player);
        const std::int64_t ticksBefore = Corvane::Support::BehaviorTree::totalTicks();
        bool wasErrorPage = false;
        std::size_t nextPress = 0;
        Engine::SceneManager::LoadScene("Update");
        for (;;) {
            if ((g_signal != 0 || report.windowClosed) && !report.interrupted) {
                report.interrupted = true;
                report.signal = g_signal;
                player.SetPaused(true);
                player.RequestQuit();
            }
            const auto frameStart = std::chrono::steady_clock::now();
            player.Step(dt);
            ++report.frames;
            display.AfterFrame(report.frames);
            if (options.display.stats) {
                const auto now = std::chrono::steady_clock::now();
                const double work = std::chrono::duration<double>(now - frameStart).count();
                ++statsFrames;
                statsWork += work;
                statsWorst = std::max(statsWorst, work);
                if (now - statsSince >= std::chrono::seconds(1)) {
                    Engine::Log::Info(
                        "[Stats] {0}",
                        StatsLine(display, statsFrames, statsWork, statsWorst,
                                  std::chrono::duration<double>(now - statsSince).count()));
                    statsSince = now;
                    statsFrames = 0;
                    statsWork = statsWorst = 0;
                }
            }
            if (display.closeRequested() && !report.windowClosed) {
                report.windowClosed = true;
                Engine::Log::Info("[Host] the window was closed");
            }
            // Frames keep pace with the wall clock, as on a device.
            std::this_thread::sleep_until(
                start +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(report.frames * static_cast<double>(dt))));
            if (auto go = Engine::GameObject::Find("/Update")) {
                if (auto update = go->GetComponent<App::AutoUpdate>()) {
                    screen.Draw(*update);
                    auto root = update->uiPanel ? update->uiPanel->ui() : UI::Ref<UI::Component>();
                    auto c = root ? root->GetController("is_error") : UI::Ref<UI::Controller>();
                    const bool errorPage = c && c->selectedIndex() == 1;
                    if (auto error = update->GetUI("txt_error"); error)
                        report.updateError = errorPage ? error->text() : "";
                    // Each time the error page appears, the next button given with --press.
                    if (errorPage && !wasErrorPage && nextPress < options.presses.size()) {
                        const std::string& press = options.presses[nextPress++];
                        Engine::Log::Info("[Host] pressing " + press + " on the update screen");
                        if (auto button =
                                update->GetUI(press == "reset" ? "btn_reset" : "btn_error"))
                            button->FireClick();
                    }
                    wasErrorPage = errorPage;
                }
            }
            report.bundlesLoaded =
                std::max(report.bundlesLoaded,
                         static_cast<int>(Engine::AssetBundle::GetAllLoadedAssetBundles().size()));
            if (Corvane::Game::IsLive()) {
                if (!report.booted) screen.End();
                report.updated = true;
                // Scripts without their entry type or an entry method did not start: the run
                // ends here instead of going on with nothing running.
                if (!Corvane::Game::sharedGame->entryResolved()) {
                    report.entryMissing = true;
                    break;
                }
                report.booted = true;
            }
            // A few looks a second at the watched scripts, once they run.
            if (reloader && report.booted &&
                std::chrono::steady_clock::now() - lastLook >= std::chrono::milliseconds(250)) {
                lastLook = std::chrono::steady_clock::now();
                if (reloader->Poll() == App::ScriptReloader::Result::Reloaded)
                    ++report.scriptReloads;
            }
            if (player.quitRequested()) {
                report.quitByScripts = !report.interrupted;
                break;
            }
            if (options.frames > 0 && report.frames >= options.frames) {
                report.budgetSpent = true;
                break;
            }
            double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (options.seconds > 0 && elapsed >= options.seconds) {
                report.budgetSpent = true;
                break;
            }
        }
        report.gameTime = Engine::Time::time();
        report.framesRendered = display.framesRendered();
        report.treeTicks = Corvane::Support::BehaviorTree::totalTicks() - ticksBefore;
        for (const auto& [name, entry] : Corvane::Loader::SharedCache().caches())
            report.cacheHits += entry.hitCount;
        report.version = Corvane::Core::AssetBundleLoader::Version;
        if (!display.Finish(displayError)) std::cerr << prefix << displayError << "\n";
        if (!player.quitRequested()) {
            player.RequestQuit();
            player.Step(dt);
        }
        screen.End();
    }
    // The player is gone and its workers with it: nothing records markers any more.
    if (std::string error; !Engine::Trace::Stop(error))
        std::cerr << prefix << error << " (" << options.display.trace << ")\n";
    else if (!options.display.trace.empty())
        Engine::Log::Info("[Host] wrote the trace {0} ({1} events)", options.display.trace,
                          Engine::Trace::EventCount());
    Audio::Mixer::SetOutput(nullptr);
    if (terminalSink) {
        Engine::Log::RemoveSink(terminalSink);
        Engine::Log::SetConsoleEnabled(consoleWas);
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (jsonSink) Engine::Log::RemoveSink(jsonSink);
    Engine::Log::RemoveSink(countingSink);
    Engine::Preferences::Close();

    if (!displayError.empty()) return ExitStatus::kUsage;
    if (report.interrupted && report.signal != 0) return ExitStatusOfSignal(report.signal);
    if (report.interrupted) return ExitStatus::kOk;  // the window was closed
    if (!report.booted) {
        if (!report.updateError.empty()) {
            std::cerr << prefix << "the update failed: " << report.updateError << "\n";
            return ExitStatus::kUpdateFailed;
        }
        if (report.entryMissing) {
            std::cerr << prefix
                      << "the scripts did not start: their entry type " + Corvane::Game::project +
                             ".Game or one of its entry methods is missing\n";
        } else if (!report.updated && report.budgetSpent) {
            std::cerr << prefix << "the update did not finish within the "
                      << (options.frames > 0 ? std::to_string(options.frames) + " frames"
                                             : Engine::Log::Format("{0} s", options.seconds))
                      << " given\n";
        } else {
            std::cerr << prefix << "the scripts did not start\n";
        }
        return ExitStatus::kScriptsFailed;
    }
    return ExitStatus::kOk;
}

}  // namespace Corvane::Tools
