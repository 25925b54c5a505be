#pragma once
// Subcommands of the `corvane` command. Each registers itself on the application and sets the
// exit code when it runs; one file per subcommand.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace Corvane::Tools {

/// The exit statuses of the `corvane` command.
namespace ExitStatus {
inline constexpr int kOk = 0;
/// The content build or its check failed, `inspect` refused a damaged file, or the server
/// could not start.
inline constexpr int kFailed = 1;
/// Bad or missing flags, an unknown command, a missing folder or file.
inline constexpr int kUsage = 2;
/// The update stopped on its error page (the reason is printed).
inline constexpr int kUpdateFailed = 3;
/// The update finished but the scripts did not start.
inline constexpr int kScriptsFailed = 4;
/// Ended by Ctrl-C (SIGINT: 128 + 2).
inline constexpr int kInterrupted = 130;
/// Ended by SIGTERM (128 + 15).
inline constexpr int kTerminated = 143;
}  // namespace ExitStatus

/// The exit statuses as the help text lists them.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done; 1 the content build, its check or the server failed, or a damaged\n"
    "file (inspect); 2 usage error (bad flags, unknown command, missing folder);\n"
    "3 the update failed; 4 the scripts did not start;\n"
    "130 interrupted (Ctrl-C), 143 terminated (SIGTERM).";

/// `corvane pack PROJECT --out DIR [--since INSTALLED_DIR] [--base64] [--quiet]`.
void RegisterPackCommand(CLI::App& app, int& exitCode);
/// `corvane check PROJECT`: the checks of `pack` without its output.
void RegisterCheckCommand(CLI::App& app, int& exitCode);
/// `corvane inspect PATH [--json] [--first-key KEY]`: what a content file holds.
void RegisterInspectCommand(CLI::App& app, int& exitCode);
/// The component types the host can build (registers the host's components).
std::function<bool(const std::string&)> HostComponentTypes();
/// `corvane serve DIR [--host H] [--port N] [--tls-cert F --tls-key F] [--query-only]`.
void RegisterServeCommand(CLI::App& app, int& exitCode);
/// `corvane run --installed DIR --data DIR [...]`.
void RegisterRunCommand(CLI::App& app, int& exitCode);
/// `corvane demo [--keep DIR]`: the example game end to end.
void RegisterDemoCommand(CLI::App& app, int& exitCode);
/// `corvane web PROJECT --out DIR [--host-dir DIR]`: a web page of the project.
void RegisterWebCommand(CLI::App& app, int& exitCode);
/// `corvane api [--write FILE] [--check FILE] [--lua-ls DIR]`: the scripting API reference.
void RegisterApiCommand(CLI::App& app, int& exitCode);

}  // namespace Corvane::Tools
