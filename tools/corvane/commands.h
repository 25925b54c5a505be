#pragma once
// Subcommands of the `corvane` command. Each registers itself on the application and sets the
// exit code when it runs; one file per subcommand.

#include <CLI/CLI.hpp>

namespace Corvane::Tools {

/// `corvane pack PROJECT --out DIR [--since INSTALLED_DIR] [--base64] [--quiet]`.
void RegisterPackCommand(CLI::App& app, int& exitCode);
/// `corvane serve DIR [--host H] [--port N] [--tls-cert F --tls-key F] [--query-only]`.
void RegisterServeCommand(CLI::App& app, int& exitCode);
/// `corvane run --installed DIR --data DIR [...]`.
void RegisterRunCommand(CLI::App& app, int& exitCode);
/// `corvane demo [--keep DIR]`: the example game end to end.
void RegisterDemoCommand(CLI::App& app, int& exitCode);

}  // namespace Corvane::Tools
