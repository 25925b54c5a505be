// `corvane run`: the host program on installed content and a download folder.

#include <unistd.h>

#include <iostream>
#include <memory>

#include "tools/corvane/commands.h"
#include "tools/corvane/host.h"

namespace Corvane::Tools {

void RegisterRunCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<HostOptions>();
    CLI::App* cmd = app.add_subcommand("run", "Run the game: update, boot, scripts");
    cmd->add_option("--installed", args->installed, "The installed content folder")->required();
    cmd->add_option("--data", args->data, "The download folder")->required();
    cmd->add_option("--prefs", args->prefs, "The preferences database (not inside --data)");
    cmd->add_option("--device", args->device, "A JSON device profile");
    cmd->add_option("--language", args->language, "System language, e.g. ChineseSimplified");
    auto* frames = cmd->add_option("--frames", args->frames, "Stop after N frames");
    cmd->add_option("--seconds", args->seconds, "Stop after S seconds")->excludes(frames);
    cmd->add_option("--fps", args->fps, "Frames per second of game time")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    cmd->add_option("--log-json", args->logJson, "Also write the log as JSON lines to FILE");
    cmd->add_option("--audio-out", args->audioOut,
                    "Write the game's sound to FILE (WAV, 48 kHz stereo float)");
    cmd->add_option("--press", args->presses,
                    "Press a button of the update screen's error page each time it appears, "
                    "in order: retry or reset (repeatable)")
        ->check(CLI::IsMember({"retry", "reset"}));
    cmd->add_flag("--allow-unsigned-scripts", args->allowUnsignedScripts,
                  "Development only: run a script assembly whose signature does not verify");
    cmd->add_flag("--verify", args->verify,
                  "Check the digest of every listed content file; fetch the ones that fail");
    auto flags = std::make_shared<DisplayFlags>();
    AddDisplayFlags(*cmd, args->display, *flags);
    cmd->callback([args, flags, &exitCode] {
        if (std::string error;
            !ApplyDisplayFlags(*flags, args->display, args->width, args->height, error)) {
            std::cerr << "corvane run: " << error << "\n";
            exitCode = 2;
            return;
        }
        args->terminal = ::isatty(STDERR_FILENO);
        HostReport report;
        exitCode = RunHost(*args, report);
    });
}

}  // namespace Corvane::Tools
