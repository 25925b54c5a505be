// The `corvane` command: the content build, the content server, the host and the demo, as
// subcommands.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "tools/corvane/commands.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    namespace ExitStatus = Corvane::Tools::ExitStatus;
    CLI::App app{"Corvane: content build and game host"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "corvane " CORVANE_VERSION);
    app.footer(Corvane::Tools::kExitStatusHelp);
    int exitCode = 0;
    Corvane::Tools::RegisterPackCommand(app, exitCode);
    Corvane::Tools::RegisterServeCommand(app, exitCode);
    Corvane::Tools::RegisterRunCommand(app, exitCode);
    Corvane::Tools::RegisterDemoCommand(app, exitCode);
    Corvane::Tools::RegisterApiCommand(app, exitCode);
    // A first word that is no option and no command is a mistyped command.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        std::string names;
        for (const CLI::App* sub : app.get_subcommands({})) {
            known |= sub->get_name() == word;
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
        if (!known) {
            std::cerr << "corvane: unknown command \"" << word << "\" (commands: " << names
                      << "; see corvane --help)\n";
            return ExitStatus::kUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);  // prints help, the version or the error
        return status == 0 ? 0 : ExitStatus::kUsage;
    }
    return exitCode;
}
