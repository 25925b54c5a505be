// `corvane pack`: turns a game project folder into installed content, or into the files of a
// content update with --since.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "corvane/pack/pack.h"
#include "corvane/update/update_scene.h"
#include "platform/engine/log.h"
#include "tools/corvane/byte_size.h"
#include "tools/corvane/commands.h"

namespace Corvane::Tools {

namespace {

// Checks the project folder, maps the command line onto the pack library's options, runs the build
// and reports what was written. RegisterPackCommand binds the options to a shared PackArgs;
// parsing fills it and then runs the callback, which passes it to RunPackCommand and stores the
// status in exitCode for the caller. The summary goes to standard output, while progress and
// errors go to standard error, so the summary can be piped on its own.
struct PackArgs {
    std::string project;
    std::string out;
    std::string since;
    bool base64 = false;
    bool quiet = false;
    bool noCompress = false;
};

int RunPackCommand(const PackArgs& args) {
    // With an error code the check does not throw: a path that cannot be read counts as no folder
    // and ends in the usage error.
    std::error_code ec;
    if (!std::filesystem::is_directory(args.project, ec)) {
        std::cerr << "corvane pack: project folder " << args.project << " does not exist\n";
        return ExitStatus::kUsage;
    }
    Pack::PackOptions options;
    options.project = args.project;
    options.out = args.out;
    // Set only when --since was given, so an empty string never turns into an update against an
    // empty path.
    if (!args.since.empty()) options.since = std::filesystem::path(args.since);
    options.base64VersionFile = args.base64;
    options.compress = !args.noCompress;
    options.knownComponent = HostComponentTypes();
    // Installed content carries the update screen (the bundles are not open while it shows).
    options.installedFiles[App::kUpdateScreenFile] = std::string(App::DefaultUpdateScreenPackage());
    // The progress line rewrites itself with escape codes, which would only litter a log file or a
    // pipe, so it needs a real terminal.
    const bool terminal = ::isatty(STDERR_FILENO) && !args.quiet;
    if (terminal) {
        options.progress = [](const Pack::Progress& p) {
            // The carriage return and the erase code replace the previous text on the same line;
            // step 3 of 12 shows as "[  3/ 12]" and the label. No newline follows, so each way out
            // below has to erase the line before it prints.
            std::fprintf(stderr, "\r\033[K[%3d/%3d] %s", p.done, p.total, p.label.c_str());
            std::fflush(stderr);
        };
    }
    // Engine log lines (for example a template's own error) go to standard error.
    try {
        Pack::PackSummary s = Pack::RunPack(options);
        if (terminal) std::fprintf(stderr, "\r\033[K");
        // An update without changes is a success, not a failure: it ends with status 0 and skips
        // the summary.
        if (s.nothingChanged) {
            std::cout << "nothing changed since " << args.since << "; nothing written\n";
            return 0;
        }
        std::cout << "packed version " << s.version << ": " << s.bundles << " bundles (" << s.assets
                  << " assets) in " << s.dataFiles << " data files, " << ByteSize(s.bytes) << " -> "
                  << args.out << "\n";
        for (const auto& f : s.files) {
            std::cout << "  " << f.name << "  " << ByteSize(f.size);
            // A size of 0 means there is no such form of the file, so that part of the line is
            // left out.
            if (f.zsize > 0) std::cout << ", .zst " << ByteSize(f.zsize);
            if (f.patchSize > 0)
                std::cout << ", patch " << ByteSize(f.patchSize) << " from " << f.patchFrom;
            std::cout << "\n";
        }
        return 0;
    } catch (const Pack::PackError& e) {
        if (terminal) std::fprintf(stderr, "\r\033[K");
        std::cerr << "corvane pack: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        if (terminal) std::fprintf(stderr, "\r\033[K");
        std::cerr << "corvane pack: unexpected failure: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
}

}  // namespace

void RegisterPackCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<PackArgs>();
    CLI::App* cmd = app.add_subcommand("pack", "Build installed content from a game project");
    cmd->add_option("project", args->project, "The project folder (holds project.json)")
        ->required();
    cmd->add_option("--out", args->out, "The output folder")->required();
    cmd->add_option("--since", args->since,
                    "Build an update: only the bundles changed since this installed content");
    cmd->add_flag("--base64", args->base64, "Write the version file in its Base64 form");
    cmd->add_flag("--quiet", args->quiet, "No progress display");
    cmd->add_flag("--no-compress", args->noCompress,
                  "Write only the plain files: no zstd frames, no patches");
    // The callback holds its own reference to args, which keeps the bound fields alive after this
    // function returns; exitCode is captured by reference and must outlive the parse.
    cmd->callback([args, &exitCode] { exitCode = RunPackCommand(*args); });
}

}  // namespace Corvane::Tools
