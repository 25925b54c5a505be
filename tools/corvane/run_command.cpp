// `corvane run`: the host program on installed content and a download folder, or, with
// --project, on a game project packed for a development run (optionally reloading its scripts
// when they change, --watch).

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "corvane/pack/pack.h"
#include "corvane/update/update_scene.h"
#include "tools/corvane/commands.h"
#include "tools/corvane/host.h"

namespace Corvane::Tools {

namespace {

namespace fs = std::filesystem;

// Gathers the settings of a host run, packs a project first when one is named, and hands the
// result to RunHost. Most options are bound straight to the HostOptions inside RunArgs; the
// project and the watch flag stay beside it because only the preparation step reads them. The
// callback applies the display flags, checks that there are folders to run from, lets
// PrepareProject fill in the missing folders and the reload settings, and then starts the host.
// Each step that fails stores its status in exitCode and returns, so the host starts only after
// all of them have succeeded.
struct RunArgs {
    HostOptions host;
    std::string project;
    bool watch = false;
};

// The build of a development run: scripts unsigned, the update screen's package installed.
Pack::PackOptions DevelopmentBuild(const fs::path& project, const fs::path& out) {
    // Both the first build and the rebuilds under --watch take their options from here, so a
    // reload gets content made in the same way as the content it replaces.
    Pack::PackOptions options;
    options.project = project;
    options.out = out;
    // Goes together with allowUnsignedScripts, which PrepareProject sets for the host; changing
    // one of the two means changing the other.
    options.signScripts = false;
    options.installedFiles[App::kUpdateScreenFile] = std::string(App::DefaultUpdateScreenPackage());
    return options;
}

// A development run of a project: its content packed (scripts unsigned) into
// <project>/.corvane/installed, a fresh download folder <project>/.corvane/data unless --data
// names one. Returns a status other than 0 when the project cannot be packed.
int PrepareProject(RunArgs& args) {
    const fs::path project = args.project;
    std::error_code ec;
    // Checked before any folder is removed or written, so a mistyped path leaves the disk as it
    // was.
    if (!fs::is_regular_file(project / "project.json", ec)) {
        std::cerr << "corvane run: " << project.string()
                  << " is not a game project (no project.json)\n";
        return ExitStatus::kUsage;
    }
    const fs::path work = project / ".corvane";
    // Empty means that the option was not given. For --project games/demo alone, the content goes
    // to games/demo/.corvane/installed and the downloads to games/demo/.corvane/data.
    if (args.host.installed.empty()) args.host.installed = (work / "installed").string();
    if (args.host.data.empty()) {
        args.host.data = (work / "data").string();
        // Only the default folder is emptied. A folder named with --data belongs to the user and
        // keeps its contents, including downloads of earlier runs.
        fs::remove_all(args.host.data, ec);  // the new build, not copies of an earlier one
    }
    try {
        std::cerr << "corvane run: packing " << project.string() << " into " << args.host.installed
                  << "\n";
        // Has to finish before the host starts, since the host reads its content from this folder;
        // a failed build throws and ends the run in the handler below.
        Pack::RunPack(DevelopmentBuild(project, args.host.installed));
        if (args.watch) {
            // These fields are set only after the first build has succeeded and only with --watch;
            // otherwise they keep the defaults of HostOptions.
            args.host.watchScripts = Pack::ScriptsFolder(project).string();
            args.host.watchProject = project.string();
            // The project path is captured by value because the host calls this after
            // PrepareProject has returned and its locals are gone. The output folder is the
            // caller's choice at each call, so a rebuild need not write over the folder in use.
            args.host.packContent = [project](const fs::path& out) {
                Pack::RunPack(DevelopmentBuild(project, out));
            };
        }
    } catch (const std::exception& e) {
        std::cerr << "corvane run: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
    // A development build: the assembly is not signed.
    args.host.allowUnsignedScripts = true;
    return ExitStatus::kOk;
}

}  // namespace

void RegisterRunCommand(CLI::App& app, int& exitCode) {
    auto run = std::make_shared<RunArgs>();
    // Points into the shared RunArgs, so it is valid only as long as that object lives. The
    // callback's copy of run keeps it alive for the bound options too.
    HostOptions* args = &run->host;
    CLI::App* cmd = app.add_subcommand("run", "Run the game: update, boot, scripts");
    cmd->add_option("--installed", args->installed,
                    "The installed content folder (with --project: where it is packed)");
    cmd->add_option("--data", args->data,
                    "The download folder; the preferences go beside it, in DIR.prefs.db, unless "
                    "--prefs names a file");
    // Kept in a variable so that --watch can name it as a requirement: --watch without --project
    // is refused while parsing.
    auto* project = cmd->add_option(
        "--project", run->project,
        "Development: pack this game project (scripts unsigned) and run it; the content goes "
        "to DIR/.corvane unless --installed and --data say otherwise");
    cmd->add_flag("--watch", run->watch,
                  "With --project: reload the scripts when a Lua file changes, keeping the scene, "
                  "and the content when another file of the project changes")
        ->needs(project);
    cmd->add_option("--prefs", args->prefs,
                    "The preferences database (default: DIR.prefs.db beside --data DIR; not "
                    "inside it, where a reset of the update deletes files)");
    cmd->add_option("--device", args->device, "A JSON device profile");
    cmd->add_option("--language", args->language, "System language, e.g. ChineseSimplified");
    // Kept for the excludes call on --seconds: a run is limited by frames or by time, and giving
    // both is a parse error.
    auto* frames = cmd->add_option("--frames", args->frames, "Stop after N frames");
    cmd->add_option("--seconds", args->seconds, "Stop after S seconds")->excludes(frames);
    // The default shown in the help is read from HostOptions at this point, so it has to be in
    // place before the option is registered. The range keeps out 0 and negative rates.
    cmd->add_option("--fps", args->fps, "Frames per second of game time")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    cmd->add_option("--log-json", args->logJson, "Also write the log as JSON lines to FILE");
    cmd->add_option("--audio-out", args->audioOut,
                    "Write the game's sound to FILE (WAV, 48 kHz stereo float)");
    // Values collect in the order given: "--press retry --press reset" answers the first error
    // page with retry and the second with reset. Other words are refused by the check.
    cmd->add_option("--press", args->presses,
                    "Press a button of the update screen's error page each time it appears, "
                    "in order: retry or reset (repeatable)")
        ->check(CLI::IsMember({"retry", "reset"}));
    cmd->add_flag("--allow-unsigned-scripts", args->allowUnsignedScripts,
                  "Development only: run a script assembly whose signature does not verify");
    cmd->add_flag("--verify", args->verify,
                  "Check the digest of every listed content file; fetch the ones that fail");
    cmd->add_option("--ca-file", args->caFile,
                    "Trust the certificate authorities of this PEM file for https (in place of "
                    "the host settings' \"caFile\" and the system's bundle)")
        ->check(CLI::ExistingFile);
    // Shared for the same reason as run: the options are bound to it here, but it is read only
    // when the callback runs.
    auto flags = std::make_shared<DisplayFlags>();
    AddDisplayFlags(*cmd, args->display, *flags);
    cmd->callback([run, flags, &exitCode] {
        // Display flags are turned into host settings before anything is packed, so a bad value
        // fails at once and not after a long build.
        if (std::string error; !ApplyDisplayFlags(*flags, run->host.display, run->host.width,
                                                  run->host.height, error)) {
            std::cerr << "corvane run: " << error << "\n";
            exitCode = ExitStatus::kUsage;
            return;
        }
        // Without a project both folders are required, since there is nothing to derive them from;
        // giving only --installed is still a usage error. With a project, PrepareProject fills in
        // whichever is missing.
        if (run->project.empty() && (run->host.installed.empty() || run->host.data.empty())) {
            std::cerr << "corvane run: give --installed DIR and --data DIR, or --project DIR "
                         "(see corvane run --help)\n";
            exitCode = ExitStatus::kUsage;
            return;
        }
        if (!run->project.empty()) {
            exitCode = PrepareProject(*run);
            if (exitCode != ExitStatus::kOk) return;
        }
        // Tells the host whether standard error is a terminal; it is asked here, once, and not
        // taken from an option.
        run->host.terminal = ::isatty(STDERR_FILENO);
        HostReport report;
        // RunHost blocks until the run is over, and its status becomes the exit code of the
        // command.
        exitCode = RunHost(run->host, report);
    });
}

}  // namespace Corvane::Tools
