// The `corvane` command: the content build, the content server, the host and the demo, as
// subcommands.

#include <CLI/CLI.hpp>

#include "tools/corvane/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Corvane: content build and game host"};
    app.require_subcommand(1);
    int exitCode = 0;
    Corvane::Tools::RegisterPackCommand(app, exitCode);
    Corvane::Tools::RegisterServeCommand(app, exitCode);
    Corvane::Tools::RegisterRunCommand(app, exitCode);
    Corvane::Tools::RegisterDemoCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return exitCode;
}
