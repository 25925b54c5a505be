#pragma once
// The host program: the first scene keeps the content current, the boot scene starts the
// scripts, and the frame loop runs headless until the scripts quit, a frame or time budget is
// spent, or the user interrupts. Shared by `corvane run` and `corvane demo`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/corvane/display.h"

namespace Corvane::Tools {

struct HostOptions {
    std::string command = "run";  ///< the subcommand that runs the host, for its messages
    std::string installed;    ///< the installed content folder (holds update.txt)
    std::string data;         ///< the download folder
    std::string prefs;        ///< the preferences database; default: next to the download folder
    std::string device;       ///< a JSON device profile (optional)
    std::string language;     ///< system language name, e.g. "ChineseSimplified" (optional)
    std::int64_t frames = 0;  ///< frame budget (0: none)
    double seconds = 0;       ///< wall-clock budget (0: none)
    int fps = 60;             ///< frames per second of game time
    std::string logJson;      ///< JSON-lines log file (optional)
    bool allowUnsignedScripts = false;
    std::string audioOut;      ///< write the game's sound to this WAV file (optional)
    bool audioDevice = false;  ///< play the game's sound on the default sound device
    bool terminal = false;     ///< draw the update screen on the terminal
    /// Buttons pressed on the update screen's error page, in order, one each time the page
    /// appears: "retry" ("btn_error") or "reset" ("btn_reset").
    std::vector<std::string> presses;
    bool verify = false;  ///< check every listed file's digest; fetch the ones that fail
    std::string caFile;   ///< PEM certificate authorities to trust (in place of host.json's)
    int width = 0, height = 0;  ///< screen size of the device profile (0: the profile's)
    DisplayOptions display;     ///< window, screenshot, input timeline
    /// Development: a scripts folder to watch; once the scripts run, a change of a Lua file in
    /// it reloads them (`App::ScriptReloader`). Empty: no watching.
    std::string watchScripts;
    /// Development: a project folder to watch for content changes; once the scripts run, a
    /// changed file is packed with `packContent` and swapped in (`App::ContentReloader`).
    /// Empty: no watching.
    std::string watchProject;
    /// Packs `watchProject` into the folder given, as the run's own content was packed.
    std::function<void(const std::filesystem::path& out)> packContent;
};

struct HostReport {
    std::int64_t frames = 0;
    std::int64_t framesRendered = 0;  ///< frames the renderer drew (0: rendering was off)
    double gameTime = 0;
    bool updated = false;  ///< the update controller entered the game
    bool booted = false;   ///< the scripts' bridge was live
    bool quitByScripts = false;
    bool interrupted = false;   ///< ended by a signal or by closing the window
    int signal = 0;             ///< the signal that ended the run (SIGINT, SIGTERM), else 0
    bool windowClosed = false;  ///< the window was closed (also when it went away)
    bool entryMissing = false;  ///< the scripts' entry type or an entry method was missing
    bool budgetSpent = false;   ///< the --frames/--seconds budget ended the run
    std::string installedVersion;
    std::string version;         ///< the content version in force at the end
    int filesCopied = 0;         ///< installed files copied into the download folder
    int filesDownloaded = 0;     ///< files downloaded from the content server
    int bundlesLoaded = 0;       ///< most bundles open at once
    int cacheHits = 0;           ///< loader cache hits of the entries still cached at the end
    std::int64_t treeTicks = 0;  ///< behaviour-tree ticks made during the run
    /// The scripts' summary: the last "[Demo] motd=" line, else the last line beginning "[Demo]".
    std::string scriptSummary;
    std::string updateError;     ///< the update screen's error text, if it ended on one
    int scriptReloads = 0;       ///< reloads of watched scripts that took effect
    int contentReloads = 0;      ///< reloads of watched content that took effect
};

/// The exit status of a run ended by `signal`: 143 for SIGTERM, else 130 (Ctrl-C).
int ExitStatusOfSignal(int signal);

/// The headless stats line: frames a second over `wallSeconds`, the mean and worst frame work,
/// the last frame's draw calls and triangles, texture and script memory, open bundles, loader
/// cache entries and web transfers in flight.
std::string StatsLine(const HostDisplay& display, int frames, double workSeconds,
                      double worstSeconds, double wallSeconds);

/// Runs the host; returns the exit status (0 on a clean end, also when the window was closed;
/// 128 + the signal's number when a signal ended it) and fills `report`. Errors a user can cause
/// (missing folders, a bad device file) are written to standard error as one line, prefixed
/// with "corvane <command>:".
int RunHost(const HostOptions& options, HostReport& report);

}  // namespace Corvane::Tools
