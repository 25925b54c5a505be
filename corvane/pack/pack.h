#pragma once
// The content build: turns a game project folder (docs/content.md) into an installed content
// folder (data files, describe files, version file) or, with `since`, into the files of a
// content update.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/errors.h"

namespace Corvane::Pack {

/// A problem with the project or the output folder; the message says what and where.
class PackError : public Engine::Error {
public:
    using Engine::Error::Error;
};

/// Progress of a build: `done` of `total` steps, the current step's label.
struct Progress {
    int done = 0;
    int total = 0;
    std::string label;
};

/// Builds the script assembly text asset from the Lua modules of a scripts folder; none when
/// there is nothing to build.
using ScriptAssemblyWriter =
    std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path& scripts)>;

struct PackOptions {
    /// The project folder (holding "project.json").
    std::filesystem::path project;
    /// The output folder; created when missing. Files of other names in it are left alone.
    std::filesystem::path out;
    /// For an update build: the installed content folder the update starts from.
    std::optional<std::filesystem::path> since;
    /// Writes the version file in its Base64 form (also when the project file asks for it).
    bool base64VersionFile = false;
    /// Called after every step.
    std::function<void(const Progress&)> progress;
    /// The script stage (`BuildScriptAssembly`); when empty, the Lua modules of the scripts
    /// folder are written into a script assembly (`WriteLuaModules`).
    ScriptAssemblyWriter scriptAssemblyWriter;
    /// Files written into installed content as they are (path relative to the output folder →
    /// text), unless the project has a file of that path of its own, which is copied instead.
    /// Not written by update builds. The update screen's UI package travels this way.
    std::map<std::string, std::string> installedFiles;
    /// Signs the script assembly with the project's key (made on the first build). Off only for
    /// development runs, whose host then has to allow unsigned scripts.
    bool signScripts = true;
    /// Whether the host can build a component of a type name; when set, templates and scenes
    /// that place another type fail the build. The command passes the host's registry.
    std::function<bool(const std::string& type)> knownComponent;
    /// Runs every step and check of the build but writes nothing (no output folder, no signing
    /// key): `CheckProject`.
    bool checkOnly = false;
    /// Publishes zstd frames of the files and, for an update build, patches from the installed
    /// files, where they save enough. Off, only the plain files are written (the frames an earlier
    /// build left beside them are removed; the record lists none).
    bool compress = true;
};

/// What a build wrote.
struct PackSummary {
    std::string version;
    int assets = 0;
    int bundles = 0;
    int dataFiles = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> dataFileNames;
    /// A data file written, with what was published beside it.
    struct DataFile {
        std::string name;
        std::uint64_t size = 0;
        /// Length of its zstd frame ("<name>.zst"); 0: none was worth publishing.
        std::uint64_t zsize = 0;
        /// Length of its patch; 0: none.
        std::uint64_t patchSize = 0;
        /// The installed data file the patch applies to.
        std::string patchFrom;
    };
    std::vector<DataFile> files;
    /// The scripts folder exists but no assembly writer was given.
    bool scriptsSkipped = false;
    /// An update build found nothing changed and wrote nothing.
    bool nothingChanged = false;
};

/// The scripts folder of a project (its project file's "scriptsRoot"). Fails with `PackError`
/// for a missing or malformed project file.
std::filesystem::path ScriptsFolder(const std::filesystem::path& project);

/// Runs a build. Fails with `PackError` (nothing written) for a bad project: missing folder,
/// bad project file, unreadable or malformed asset, name clash, bad output folder. Faults that
/// the build can go on past (Lua modules that do not compile, JSON errors, unknown component
/// types, references to no object or asset, UI packages the toolkit refuses) are all gathered
/// first and named together, one per line.
PackSummary RunPack(const PackOptions& options);

/// The checks of a build without its output: `RunPack` with `checkOnly`. Fails with `PackError`
/// naming every fault found (one per line) or the first that stops the build.
PackSummary CheckProject(PackOptions options);

/// The script stage: the assembly bytes for the Lua modules under `scriptsDir`, or none when
/// the folder does not exist or no writer is given.
/// The default script stage: every "*.lua" below `scriptsDir` becomes one module of the
/// assembly, named by its relative path without extension with "/" as "."; none when the folder
/// holds no module.
std::optional<std::vector<std::uint8_t>> WriteLuaModules(const std::filesystem::path& scriptsDir);
std::optional<std::vector<std::uint8_t>> BuildScriptAssembly(
    const std::filesystem::path& scriptsDir, const ScriptAssemblyWriter& writer);

/// The bundle name that the loader facade derives for a content path ("Configs/a.b/x.txt" →
/// "app/configs/a_b/x"): the prefix + the path before its last ".", "." → "_", lower case.
std::string DerivedBundleName(const std::string& contentPath);

/// `_VerToInt` of the update controller: dotted pieces, each that parses as a 32-bit integer,
/// folded as result × 1000 + piece (wrapping in 32 bits).
std::int32_t VersionToInt(const std::string& version);

}  // namespace Corvane::Pack
