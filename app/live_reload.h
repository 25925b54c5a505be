#pragma once
// Live reload of the scripts, for development runs (`corvane run --project DIR --watch`): a
// watcher of the project's scripts folder that, when a Lua file changes, builds a new script
// assembly, loads it into a new domain with every binding the boot makes, and hands it to the
// running bridge (`Corvane::Game::ReplaceDomain`). The scene keeps running; an assembly that
// does not build, load or start leaves the scripts in force running, and the error is logged.
// The new assembly is not signed: only a host that allows unsigned scripts reloads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace App {

class ScriptReloader {
public:
    /// Builds the assembly bytes of a scripts folder (`Corvane::Pack::WriteLuaModules`); none
    /// when the folder holds no module.
    using Builder =
        std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path&)>;

    enum class Result {
        Unchanged,  ///< no Lua file changed since the last look
        Reloaded,   ///< the new scripts run
        Failed,     ///< the new scripts were refused (`lastError` says why); the old ones run
    };

    /// Watches `scripts`; the files as they are now count as the scripts in force.
    ScriptReloader(std::filesystem::path scripts, Builder build);

    /// Looks at the folder and reloads when a Lua file was added, removed or changed since the
    /// last look. A failure is reported once per change.
    Result Poll();

    /// Why the last reload was refused (empty after a success).
    const std::string& lastError() const { return _lastError; }
    /// Reloads made so far.
    int reloads() const { return _reloads; }

private:
    std::string Fingerprint() const;
    Result Reload();

    std::filesystem::path _scripts;
    Builder _build;
    std::string _fingerprint;
    std::string _lastError;
    int _reloads = 0;
};

}  // namespace App
