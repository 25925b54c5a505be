#pragma once
// Live reload for development runs (`corvane run --project DIR --watch`).
//
// Scripts: a watcher of the project's scripts folder that, when a Lua file changes, builds a new
// script assembly, loads it into a new domain with every binding the boot makes, and hands it
// to the running bridge (`Corvane::Game::ReplaceDomain`). The scene keeps running; an assembly
// that does not build, load or start leaves the scripts in force running, and the error is
// logged. The new assembly is not signed: only a host that allows unsigned scripts reloads.
//
// Content: a watcher of the rest of the project (content and UI folders, project file) that,
// when a file changes, packs the project again into a folder of its own and swaps in only the
// bundles whose bytes changed (see `ContentReloader`).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

/// Reloads the content of a running development build. On a change of a project file it packs
/// the project into a new folder under `work` (with the same build as the run's, so unchanged
/// bundles come out byte for byte the same), and then:
///
/// - the bundle loader reads every later bundle from the new build;
/// - each loaded bundle whose bytes changed is closed (its loaded assets stay usable) and the
///   new one opened in its place;
/// - a changed image (outside atlases and UI packages) of the same size is copied into the
///   texture the game already holds ("reloaded in place");
/// - any other change (a UI package, data table, localisation file, template, scene, material,
///   atlas image, an image of another size) empties the loader's cache, registers changed UI
///   packages again and loads the active scene again when it comes from the content ("the
///   scene ... is reloaded").
///
/// A build that fails (a broken file) changes nothing: the loaded content stays, and the build's
/// error is logged once per change.
class ContentReloader {
public:
    /// Packs the project into the folder given (made empty for it); fails with the build's
    /// error naming the file.
    using Builder = std::function<void(const std::filesystem::path& out)>;

    enum class Result { Unchanged, Reloaded, Failed };

    /// Watches `project` except its `scripts` folder and its dot-folders; builds go to
    /// folders under `work`. The files as they are now count as the content in force.
    ContentReloader(std::filesystem::path project, std::filesystem::path scripts,
                    std::filesystem::path work, Builder build);

    /// Looks at the project and reloads when a file was added, removed or changed.
    Result Poll();

    const std::string& lastError() const { return _lastError; }
    int reloads() const { return _reloads; }
    /// The project files of the last change (relative, "/" separated).
    const std::vector<std::string>& changedFiles() const { return _changed; }
    /// The bundles the last reload swapped in.
    const std::vector<std::string>& changedBundles() const { return _bundles; }

private:
    // A file's size and modification time when it was last read, and its content's digest.
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::size_t digest = 0;
    };
    std::map<std::string, std::size_t> Fingerprint();
    Result Reload();

    std::filesystem::path _project, _scripts, _work;
    std::map<std::string, Stamp> _stamps;
    Builder _build;
    std::map<std::string, std::size_t> _files;
    std::vector<std::string> _changed, _bundles;
    std::string _lastError;
    int _reloads = 0;
    int _builds = 0;
};

}  // namespace App
