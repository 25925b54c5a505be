// The `corvane` command: the content build, the content server, the host and the demo, as
// subcommands.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "tools/corvane/commands.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace {

// The subcommand named `word`, or none.
CLI::App* FindCommand(CLI::App& app, const std::string& word) {
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == word) return sub;
    return nullptr;
}

std::string CommandNames(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    namespace ExitStatus = Corvane::Tools::ExitStatus;
    CLI::App app{"Corvane: content build and game host"};
    app.name("corvane");
    app.require_subcommand(1);
    app.set_version_flag("--version", "corvane " CORVANE_VERSION);
    app.footer(Corvane::Tools::kExitStatusHelp);
    int exitCode = 0;
    Corvane::Tools::RegisterPackCommand(app, exitCode);
    Corvane::Tools::RegisterCheckCommand(app, exitCode);
    Corvane::Tools::RegisterInspectCommand(app, exitCode);
    Corvane::Tools::RegisterServeCommand(app, exitCode);
    Corvane::Tools::RegisterRunCommand(app, exitCode);
    Corvane::Tools::RegisterDemoCommand(app, exitCode);
    Corvane::Tools::RegisterApiCommand(app, exitCode);
    Corvane::Tools::RegisterWebCommand(app, exitCode);
    const std::string first = argc > 1 ? argv[1] : "";
    // `corvane help [command]`: the help of the command, or of them all.
    if (first == "help") {
        if (argc == 2) {
            std::cout << app.help();
            return ExitStatus::kOk;
        }
        CLI::App* sub = argc == 3 ? FindCommand(app, argv[2]) : nullptr;
        if (!sub) {
            std::cerr << "corvane help: "
                      << (argc == 3 ? "unknown command \"" + std::string(argv[2]) + "\""
                                    : "give one command")
                      << " (commands: " << CommandNames(app) << ")\n";
            return ExitStatus::kUsage;
        }
        std::cout << sub->help();
        return ExitStatus::kOk;
    }
    // A first word that is no option and no command is a mistyped command; a first option that
    // the command itself does not know is an unknown option (not a missing command).
    if (argc > 1 && first[0] != '-' && !FindCommand(app, first)) {
        std::cerr << "corvane: unknown command \"" << first << "\" (commands: " << CommandNames(app)
                  << "; see corvane --help)\n";
        return ExitStatus::kUsage;
    }
    if (argc > 1 && first[0] == '-' && first != "-h" && first != "--help" &&
        first.rfind("--version", 0) != 0) {
        std::cerr << "corvane: unknown option " << first << " (see corvane --help)\n";
        return ExitStatus::kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // prints the help or the version
        // The library's own errors in the form of the commands' own: "corvane <command>: ...".
        std::string command = "corvane";
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->parsed()) command += " " + sub->get_name();
        std::cerr << command << ": " << e.what() << " (see " << command << " --help)\n";
        return ExitStatus::kUsage;
    }
    return exitCode;
}
