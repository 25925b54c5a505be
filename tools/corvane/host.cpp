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
#include "corvane/display/stats_overlay.h"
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
#include "platform/engine/input.h"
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

// A file that cannot be opened gives an empty string, not an error; callers find out when they
// parse it.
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

// What the frame that took `frameSeconds` drew and what the game holds after it.
Support::StatsSample HostSample(const HostDisplay& display, double frameSeconds) {
    Support::StatsSample s;
    s.frameSeconds = frameSeconds;
    const auto draw = display.drawStats();
    s.rendering = draw.rendering;
    s.drawCalls = draw.drawCalls;
    s.triangles = draw.triangles;
    s.textureBytes = draw.textureBytes;
    if (Corvane::Game::appdomain) {
        try {
            s.luaBytes = Corvane::Game::appdomain.memoryUsed();
        } catch (const std::exception&) {
            // a released domain: no script memory to show
        }
    }
    s.bundles = static_cast<int>(Engine::AssetBundle::GetAllLoadedAssetBundles().size());
    s.cacheEntries = Corvane::Loader::SharedCache().caches().Count();
    s.transfers = static_cast<int>(Engine::WebRequest::InFlight());
    return s;
}

}  // namespace

std::string StatsLine(const HostDisplay& display, int frames, double workSeconds,
                      double worstSeconds, double wallSeconds) {
    const auto s = HostSample(display, 0);
    std::string line =
        Engine::Log::Format("{0:.0f} fps, frame {1:.2f} ms (worst {2:.2f} ms)",
                            wallSeconds > 0 ? frames / wallSeconds : 0,
                            frames > 0 ? 1000 * workSeconds / frames : 0.0, 1000 * worstSeconds);
    if (s.rendering)
        line += Engine::Log::Format(", {0} draw calls, {1} triangles, textures {2}", s.drawCalls,
                                    s.triangles,
                                    Support::MemoryText(static_cast<double>(s.textureBytes)));
    else
        line += ", rendering off";
    line +=
        Engine::Log::Format(", Lua {0}, {1} bundles, {2} cache entries, {3} transfers in flight",
                            Support::MemoryText(static_cast<double>(s.luaBytes)), s.bundles,
                            s.cacheEntries, s.transfers);
    return line;
}

namespace {

// The console's level and stamps for this run (-q, -v); the JSON-lines log gets every line.
class ConsoleGuard {
public:
    explicit ConsoleGuard(const DisplayOptions& display) {
        if (display.quiet > 0)
            Engine::Log::SetConsoleLevel(display.quiet >= 2 ? Engine::LogLevel::Error
                                                            : Engine::LogLevel::Warning);
        Engine::Log::SetConsoleStamps(display.verbose);
    }
    ~ConsoleGuard() {
        Engine::Log::SetConsoleLevel(_level);
        Engine::Log::SetConsoleStamps(false);
    }
    ConsoleGuard(const ConsoleGuard&) = delete;
    ConsoleGuard& operator=(const ConsoleGuard&) = delete;

private:
    Engine::LogLevel _level = Engine::Log::ConsoleLevel();
};

// The trace covers the whole run; a run that ends early still leaves a complete file.
struct TraceGuard {
    ~TraceGuard() {
        std::string ignored;
        Engine::Trace::Stop(ignored);
    }
};

// --stats: the frames' work (the step and the screenshot, not the wait for the wall clock)
// summed up and logged once a second.
class StatsClock {
public:
    explicit StatsClock(std::chrono::steady_clock::time_point start) : _since(start) {}
    void Frame(const HostDisplay& display, std::chrono::steady_clock::time_point frameStart) {
        const auto now = std::chrono::steady_clock::now();
        const double work = std::chrono::duration<double>(now - frameStart).count();
        ++_frames;
        _work += work;
        _worst = std::max(_worst, work);
        if (now - _since < std::chrono::seconds(1)) return;
        Engine::Log::Info("[Stats] {0}",
                          StatsLine(display, _frames, _work, _worst,
                                    std::chrono::duration<double>(now - _since).count()));
        _since = now;
        _frames = 0;
        _work = _worst = 0;
    }

private:
    std::chrono::steady_clock::time_point _since;
    int _frames = 0;
    double _work = 0, _worst = 0;
};

// One run of the host, in stages: checking the folders and configuring the device, opening
// the outputs (sound, JSON log, trace, display), registering the scenes, the frame loop, and
// the teardown with the exit status.
class HostRun {
public:
    HostRun(const HostOptions& options, HostReport& report)
        : _options(options), _report(report), _prefix("corvane " + options.command + ": ") {}

    int Run() {
        ConsoleGuard console(_options.display);
        if (!ConfigureDevice() || !OpenSound()) return ExitStatus::kUsage;
        if (int status = OpenOutputs(); status != 0) return status;
        RegisterScenes();
        RunFrames();
        TearDown();
        return Status();
    }

private:
    // The installed and download folders, the device profile, the screen and the folders the
    // application sees. False (with the error written) for a user's mistake.
    bool ConfigureDevice() {
        std::error_code ec;
        const fs::path installed = _options.installed;
        if (!fs::is_directory(installed, ec) ||
            !fs::is_regular_file(installed / "update.txt", ec)) {
            std::cerr << _prefix << _options.installed
                      << " is not an installed content folder (no update.txt)\n";
            return false;
        }
        if (_options.data.empty()) {
            std::cerr << _prefix << "no download folder given (--data)\n";
            return false;
        }
        fs::create_directories(_options.data, ec);
        if (ec) {
            std::cerr << _prefix << "cannot create " << _options.data << ": " << ec.message()
                      << "\n";
            return false;
        }
        Engine::DeviceProfile profile;
        if (!_options.device.empty() && !ApplyDeviceFile(_prefix, _options.device, profile))
            return false;
        if (!_options.language.empty()) {
            profile.systemLanguage = Engine::LanguageFromName(_options.language);
            if (profile.systemLanguage == Engine::SystemLanguage::Unknown) {
                std::cerr << _prefix << "unknown language " << _options.language << "\n";
                return false;
            }
        }
        if (_options.width > 0 && _options.height > 0) {
            profile.screenWidth = _options.width;
            profile.screenHeight = _options.height;
        }
        profile.streamingAssetsPath = fs::absolute(installed).string();
        profile.persistentDataPath = fs::absolute(_options.data).string();
        fs::path data = fs::absolute(_options.data).lexically_normal();
        if (data.filename().empty()) data = data.parent_path();
        profile.preferencesPath =
            _options.prefs.empty()
                ? (data.parent_path() / (data.filename().string() + ".prefs.db")).string()
                : _options.prefs;
        Engine::Application::Configure(profile);
        Engine::Preferences::Close();
        return true;
    }

    // The game's sound: to a WAV file when asked, else to the sound device when asked; a run
    // without a device goes on silently.
    bool OpenSound() {
        if (!_options.audioOut.empty()) {
            try {
                _sound = std::make_shared<Audio::WavFileOutput>(_options.audioOut);
            } catch (const std::exception& e) {
                std::cerr << _prefix << e.what() << "\n";
                return false;
            }
        } else if (_options.audioDevice || _options.display.window) {  // a window plays its sound
            try {
                _sound = std::make_shared<Audio::DeviceOutput>();
            } catch (const std::exception& e) {
                Engine::Log::Warning("[Host] {0}; the game runs without sound", e.what());
            }
        }
        return true;
    }

    // The JSON-lines log, the trace and the display; a status other than 0 when one cannot be
    // opened.
    int OpenOutputs() {
        if (!_options.logJson.empty()) {
            _jsonLog = std::make_unique<std::ofstream>(_options.logJson, std::ios::app);
            if (!*_jsonLog) {
                std::cerr << _prefix << "cannot write " << _options.logJson << "\n";
                return ExitStatus::kUsage;
            }
            _jsonSink = Engine::Log::AddSink(std::make_shared<Engine::JsonLinesSink>(*_jsonLog));
        }
        if (!_options.display.trace.empty()) {
            if (std::string error; !Engine::Trace::Start(_options.display.trace, error)) {
                std::cerr << _prefix << error << "\n";
                if (_jsonSink) Engine::Log::RemoveSink(_jsonSink);
                return ExitStatus::kUsage;
            }
        }
        DisplayOptions shown = _options.display;
        if (shown.title.empty()) shown.title = GameName(_options.installed);
        if (std::string error; !_display.Open(shown, error)) {
            std::cerr << _prefix << error << "\n";
            if (_jsonSink) Engine::Log::RemoveSink(_jsonSink);
            return ExitStatus::kUsage;
        }
        return 0;
    }

    // The host activity, the components, the update scene and the boot scene that starts the
    // scripts.
    void RegisterScenes() {
        _countingSink = Engine::Log::AddSink(std::make_shared<CountingSink>(_report));
        RegisterActivity(_options.installed);
        App::RegisterComponents();
        App::UpdateSceneOptions sceneOptions;
        sceneOptions.sceneName = "Update";
        sceneOptions.nextScene = "Boot";
        sceneOptions.verifyDigests = _options.verify;
        sceneOptions.caFile = _options.caFile;
        App::RegisterUpdateScene(sceneOptions);
        Engine::SceneManager::RegisterBuiltIn("Boot", [](Engine::Scene&) {
            Engine::GameObject::Create("Boot")->AddComponent<App::Enter>();
        });
        App::Enter::allowUnsignedScripts = _options.allowUnsignedScripts;
        if (_options.allowUnsignedScripts)
            Engine::Log::Warning(
                "[Host] unsigned script assemblies are allowed (development setting)");
        if (auto record = InstalledRecord(_options.installed))
            _report.installedVersion = record->version;
    }

    // Signals, the terminal's progress line, the watcher; then frames until the run ends.
    void RunFrames() {
        g_signal = 0;
        _previousInt = std::signal(SIGINT, OnInterrupt);
        _previousTerm = std::signal(SIGTERM, OnInterrupt);
        _terminal = std::make_shared<TerminalScreen>(_options.terminal);
        // On a terminal the log goes through the screen, which keeps its progress line below it.
        _consoleWas = Engine::Log::ConsoleEnabled();
        if (_options.terminal && _consoleWas) {
            Engine::Log::SetConsoleEnabled(false);
            _terminalSink = Engine::Log::AddSink(_terminal);
        }
        _dt = 1.0f / static_cast<float>(_options.fps > 0 ? _options.fps : 60);
        _start = std::chrono::steady_clock::now();
        Audio::Mixer::SetOutput(_sound);
        // Watched scripts count as in force from here on (the content was packed from them).
        if (!_options.watchScripts.empty())
            _reloader.emplace(_options.watchScripts, &Pack::WriteLuaModules);
        if (!_options.watchProject.empty() && _options.packContent)
            _contentReloader.emplace(_options.watchProject, _options.watchScripts,
                                     fs::path(_options.watchProject) / ".corvane" / "reload",
                                     _options.packContent);
        _lastLook = _start;
        StatsClock stats(_start);
        // In a window, --stats shows the overlay from the start; headless it logs lines only.
        _overlay.SetShown(_options.display.stats && _options.display.window);
        Engine::Player player;
        _display.Attach(player);
        const std::int64_t ticksBefore = Corvane::Support::BehaviorTree::totalTicks();
        Engine::SceneManager::LoadScene("Update");
        for (;;) {
            if ((g_signal != 0 || _report.windowClosed) && !_report.interrupted) {
                _report.interrupted = true;
                _report.signal = g_signal;
                player.SetPaused(true);
                player.RequestQuit();
            }
            const auto frameStart = std::chrono::steady_clock::now();
            player.Step(_dt);
            ++_report.frames;
            _display.AfterFrame(_report.frames);
            if (_options.display.stats) stats.Frame(_display, frameStart);
            ShowOverlay(frameStart);
            if (_display.closeRequested() && !_report.windowClosed) {
                _report.windowClosed = true;
                Engine::Log::Info("[Host] the window was closed");
            }
            KeepPace();
            WatchUpdateScreen();
            _report.bundlesLoaded =
                std::max(_report.bundlesLoaded,
                         static_cast<int>(Engine::AssetBundle::GetAllLoadedAssetBundles().size()));
            if (!WatchBoot()) break;
            PollWatchers();
            if (Ended(player)) break;
        }
        CollectReport(ticksBefore);
        if (!player.quitRequested()) {
            player.RequestQuit();
            player.Step(_dt);
        }
        _terminal->End();
    }

    // The stats overlay, while a renderer draws: F3 shows and hides it.
    void ShowOverlay(std::chrono::steady_clock::time_point frameStart) {
        if (!_display.drawStats().rendering) return;
        if (Engine::Input::GetKeyDown(Engine::KeyCode::F3)) _overlay.Toggle();
        const double work =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
        _overlay.Update(HostSample(_display, work));
    }

    // Frames keep pace with the wall clock, as on a device.
    void KeepPace() const {
        std::this_thread::sleep_until(
            _start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(_report.frames * static_cast<double>(_dt))));
    }

    // The update screen: drawn on the terminal, its error text kept, and each time its error
    // page appears the next button given with --press pressed.
    void WatchUpdateScreen() {
        auto go = Engine::GameObject::Find("/Update");
        auto update = go ? go->GetComponent<App::AutoUpdate>() : nullptr;
        if (!update) return;
        _terminal->Draw(*update);
        auto root = update->uiPanel ? update->uiPanel->ui() : UI::Ref<UI::Component>();
        auto c = root ? root->GetController("is_error") : UI::Ref<UI::Controller>();
        const bool errorPage = c && c->selectedIndex() == 1;
        if (auto error = update->GetUI("txt_error"); error)
            _report.updateError = errorPage ? error->text() : "";
        if (errorPage && !_wasErrorPage && _nextPress < _options.presses.size()) {
            const std::string& press = _options.presses[_nextPress++];
            Engine::Log::Info("[Host] pressing " + press + " on the update screen");
            if (auto button = update->GetUI(press == "reset" ? "btn_reset" : "btn_error"))
                button->FireClick();
        }
        _wasErrorPage = errorPage;
    }

    // Whether the run goes on once the scripts' bridge is live: scripts without their entry
    // type or an entry method did not start, and the run ends instead of going on with nothing
    // running.
    bool WatchBoot() {
        if (!Corvane::Game::IsLive()) return true;
        if (!_report.booted) _terminal->End();
        _report.updated = true;
        if (!Corvane::Game::sharedGame->entryResolved()) {
            _report.entryMissing = true;
            return false;
        }
        _report.booted = true;
        return true;
    }

    // A few looks a second at the watched scripts and content, once the scripts run.
    void PollWatchers() {
        if ((!_reloader && !_contentReloader) || !_report.booted) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - _lastLook < std::chrono::milliseconds(250)) return;
        _lastLook = now;
        if (_reloader && _reloader->Poll() == App::ScriptReloader::Result::Reloaded)
            ++_report.scriptReloads;
        if (_contentReloader && _contentReloader->Poll() == App::ContentReloader::Result::Reloaded)
            ++_report.contentReloads;
    }

    // Whether the scripts quit or the --frames/--seconds budget is spent.
    bool Ended(const Engine::Player& player) {
        if (player.quitRequested()) {
            _report.quitByScripts = !_report.interrupted;
            return true;
        }
        if (_options.frames > 0 && _report.frames >= _options.frames) {
            _report.budgetSpent = true;
            return true;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
        if (_options.seconds > 0 && elapsed >= _options.seconds) {
            _report.budgetSpent = true;
            return true;
        }
        return false;
    }

    void CollectReport(std::int64_t ticksBefore) {
        _report.gameTime = Engine::Time::time();
        _report.framesRendered = _display.framesRendered();
        _report.treeTicks = Corvane::Support::BehaviorTree::totalTicks() - ticksBefore;
        for (const auto& [name, entry] : Corvane::Loader::SharedCache().caches())
            _report.cacheHits += entry.hitCount;
        _report.version = Corvane::Core::AssetBundleLoader::Version;
        if (!_display.Finish(_displayError)) std::cerr << _prefix << _displayError << "\n";
    }

    // The player is gone and its workers with it: nothing records markers any more.
    void TearDown() {
        if (std::string error; !Engine::Trace::Stop(error))
            std::cerr << _prefix << error << " (" << _options.display.trace << ")\n";
        else if (!_options.display.trace.empty())
            Engine::Log::Info("[Host] wrote the trace {0} ({1} events)", _options.display.trace,
                              Engine::Trace::EventCount());
        Audio::Mixer::SetOutput(nullptr);
        if (_terminalSink) {
            Engine::Log::RemoveSink(_terminalSink);
            Engine::Log::SetConsoleEnabled(_consoleWas);
        }
        std::signal(SIGINT, _previousInt);
        std::signal(SIGTERM, _previousTerm);
        if (_jsonSink) Engine::Log::RemoveSink(_jsonSink);
        Engine::Log::RemoveSink(_countingSink);
        Engine::Preferences::Close();
    }

    int Status() const {
        if (!_displayError.empty()) return ExitStatus::kUsage;
        if (_report.interrupted && _report.signal != 0) return ExitStatusOfSignal(_report.signal);
        if (_report.interrupted) return ExitStatus::kOk;  // the window was closed
        if (_report.booted) return ExitStatus::kOk;
        if (!_report.updateError.empty()) {
            std::cerr << _prefix << "the update failed: " << _report.updateError << "\n";
            return ExitStatus::kUpdateFailed;
        }
        if (_report.entryMissing) {
            std::cerr << _prefix
                      << "the scripts did not start: their entry type " + Corvane::Game::project +
                             ".Game or one of its entry methods is missing\n";
        } else if (!_report.updated && _report.budgetSpent) {
            std::cerr << _prefix << "the update did not finish within the "
                      << (_options.frames > 0 ? std::to_string(_options.frames) + " frames"
                                              : Engine::Log::Format("{0} s", _options.seconds))
                      << " given\n";
        } else {
            std::cerr << _prefix << "the scripts did not start\n";
        }
        return ExitStatus::kScriptsFailed;
    }

    const HostOptions& _options;
    HostReport& _report;
    const std::string _prefix;
    TraceGuard _traceGuard;
    std::shared_ptr<Audio::Output> _sound;
    std::unique_ptr<std::ofstream> _jsonLog;
    int _jsonSink = 0;
    int _countingSink = 0;
    HostDisplay _display;
    std::string _displayError;
    void (*_previousInt)(int) = SIG_DFL;
    void (*_previousTerm)(int) = SIG_DFL;
    std::shared_ptr<TerminalScreen> _terminal;
    bool _consoleWas = true;
    int _terminalSink = 0;
    float _dt = 1.0f / 60;
    std::chrono::steady_clock::time_point _start;
    std::optional<App::ScriptReloader> _reloader;
    std::optional<App::ContentReloader> _contentReloader;
    Support::StatsOverlay _overlay;
    std::chrono::steady_clock::time_point _lastLook;
    bool _wasErrorPage = false;
    std::size_t _nextPress = 0;
};

}  // namespace

int RunHost(const HostOptions& options, HostReport& report) {
    return HostRun(options, report).Run();
}

}  // namespace Corvane::Tools
