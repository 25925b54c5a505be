/*
 * Turns a project folder of content, UI and Lua sources into bundles, packs those into data files
 * and writes the version file that lists them. RunPack drives the stages over one shared Build:
 * scanning fills its asset list and its map from content path to in-bundle path, and later stages
 * convert, generate and rewrite assets through that map. The order matters, since a reference
 * resolves only to a target already entered. Many faults of single files are collected and
 * reported together before output starts. An update build writes just the bundles whose digest
 * differs from the installed content.
 */
#include "corvane/pack/pack.h"

#include "corvane/foundation/signature.h"
#include "platform/script/assembly.h"

#include <stb_image.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "corvane/bundles/content_names.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/bundles/host_settings.h"
#include "corvane/foundation/base64.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "corvane/pack/data_file.h"
#include "corvane/pack/detail/atlas.h"
#include "corvane/pack/detail/check.h"
#include "corvane/pack/detail/gltf.h"
#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/detail/navigation.h"
#include "corvane/pack/detail/skeletons.h"
#include "corvane/pack/detail/tables.h"
#include "platform/engine/animation.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/assets/media_check.h"
#include "platform/engine/text.h"

namespace Corvane::Pack {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using Core::ContentSettings;
using Engine::AssetType;

namespace {

constexpr const char* kProjectFile = "project.json";
constexpr const char* kScriptAssemblyPath = ContentSettings::kScriptAssemblyPath;
constexpr const char* kSigningKeyFile = ".keys/scripts.pem";
constexpr const char* kTemplateExtension = ContentSettings::kTemplateExtension;

// One output file and the bundle name patterns it takes. The order of the rules counts: RunPack
// gives a bundle to the first rule that matches, and to the last rule when none does.
struct DataFileRule {
    std::string name;
    std::vector<std::string> patterns;
};

// The project file after checking. LoadProject either fills it completely or throws, so later
// stages rely on its ranges without testing them again: the version folds to a positive 32-bit
// number, firstKey has 4 bytes, and dataFiles is never empty.
struct Project {
    fs::path root;
    std::string identifier;
    std::string name;  // the game's name as the host shows it (its window's title)
    std::string version;
    std::string downloadRoot;
    std::string updateURL;
    std::string tag = "_";
    std::vector<std::string> words;
    std::string tip;
    std::string platform = ContentSettings::kDefaultPlatform;
    std::string firstKey = ContentSettings::kDefaultFirstKey;
    fs::path contentRoot;
    fs::path uiRoot;
    fs::path scriptsRoot;
    std::vector<DataFileRule> dataFiles;
    ojson dependencies;  // object: bundle name → array of names; null when absent
    // Between 64 and 8192 when the project names it; ReadLayout refuses other values.
    int atlasPageSize = 1024;
    // The caller can also ask for the Base64 form through the pack options; either one is enough.
    bool base64 = false;
    std::vector<detail::NavigationRule> navigation;
};

using Engine::Text::Lower;

// Returns the last extension in lower case with its dot, so callers compare against forms such as
// ".png". "Hero.PNG" gives ".png", and "a.b/readme" gives an empty text because its last dot
// belongs to a folder.
std::string Ext(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// The file name without folders and without its last extension, in its original case:
// "Atlas/ui/Play.png" gives "Play". A name whose only dot comes first is kept whole, so the result
// is not empty for it.
std::string Stem(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The folder part without its trailing slash. A file at the root gives an empty text, which
// FolderBundle and ContentAsset treat as the content root.
std::string Parent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsImage(const std::string& ext) {
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// Declared ahead because ProjectFolder uses it before the section that defines it.
std::string TextMember(const ojson& j, const char* key, const std::string& fallback);

// A folder of the project named by the project file: relative, and inside the project.
fs::path ProjectFolder(const fs::path& dir, const ojson& j, const char* key, const char* fallback) {
    const std::string name = TextMember(j, key, fallback);
    const fs::path path(name);
    // Normalising first folds steps that cancel out, so "a/../b" becomes "b" and passes, while
    // "a/../../b" becomes "../b" and is refused. A ".." that survives therefore really leaves the
    // project.
    bool climbs = false;
    for (const auto& part : path.lexically_normal())
        climbs = climbs || part == "..";
    // Root names and root directories are tested apart from is_absolute, because on Windows "C:x"
    // and "\x" are not absolute, yet joining them to the project folder would replace part or all
    // of it.
    if (name.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory() ||
        climbs)
        throw PackError(std::string(kProjectFile) + ": \"" + key +
                        "\" must name a folder inside "
                        "the project (a relative path without \"..\"), not \"" +
                        name + "\"");
    return dir / path;
}

// A dotted version: pieces of decimal digits whose value `VersionToInt` folds without leaving
// the 32-bit range (so versions compare as the host compares them).
bool WellFormedVersion(const std::string& version) {
    if (version.empty() || version.size() > 64) return false;
    std::int64_t folded = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::size_t end = dot == std::string::npos ? version.size() : dot;
        // An empty piece, as in "1..2" or "1.", is refused here. Nine digits at most keep a piece
        // below a billion, so neither it nor the folded sum can overflow 64 bits.
        if (end == start || end - start > 9) return false;
        std::int64_t piece = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (version[i] < '0' || version[i] > '9') return false;
            piece = piece * 10 + (version[i] - '0');
        }
        folded = folded * 1000 + piece;
        if (folded > std::numeric_limits<std::int32_t>::max()) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// Reads a whole file and turns a failure into a PackError that names the file as `shown`, the form
// the user knows it by, instead of the full path.
std::vector<std::uint8_t> ReadFile(const fs::path& path, const std::string& shown) {
    try {
        return Utils::FileSystem::ReadAllBytes(path.string());
    } catch (const std::exception& e) {
        throw PackError("cannot read " + shown + ": " + e.what());
    }
}

// --- project file -------------------------------------------------------------------------

std::string TextMember(const ojson& j, const char* key, const std::string& fallback) {
    if (!j.contains(key) || j[key].is_null()) return fallback;
    if (!j[key].is_string())
        throw PackError(std::string(kProjectFile) + ": \"" + key + "\" must be a text");
    return j[key].get<std::string>();
}

// The "navigation" list: which scenes get navigation data, from which ground, for which agent.
std::vector<detail::NavigationRule> ReadNavigation(const ojson& list) {
    const std::string where = std::string(kProjectFile) + ": \"navigation\"";
    if (!list.is_array()) throw PackError(where + " must be an array");
    std::vector<detail::NavigationRule> rules;
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("scene") || !entry["scene"].is_string())
            throw PackError(where + ": every entry needs a \"scene\"");
        detail::NavigationRule rule;
        rule.scene = entry["scene"].get<std::string>();
        // Without "ground" the list stays empty and goes in that state to the navigation builder.
        if (entry.contains("ground")) {
            if (!entry["ground"].is_array())
                throw PackError(where + ": \"ground\" must be an array");
            for (const auto& g : entry["ground"]) {
                if (!g.is_string() || g.get<std::string>().empty())
                    throw PackError(where + ": \"ground\" must hold object paths");
                rule.ground.push_back(g.get<std::string>());
            }
        }
        // Pairing each key with the field it fills lets one loop check and store all the numbers.
        // A key the entry leaves out keeps the default of the settings type.
        const std::pair<const char*, float*> numbers[] = {
            {"agentRadius", &rule.settings.agentRadius},
            {"agentHeight", &rule.settings.agentHeight},
            {"agentSlope", &rule.settings.agentSlope},
            {"agentClimb", &rule.settings.agentClimb},
            {"voxelSize", &rule.settings.voxelSize},
            {"minRegionArea", &rule.settings.minRegionArea}};
        for (const auto& [key, field] : numbers) {
            if (!entry.contains(key)) continue;
            if (!entry[key].is_number() || entry[key].get<float>() < 0)
                throw PackError(where + " of " + rule.scene + ": \"" + key +
                                "\" must be a number of 0 or more");
            *field = entry[key].get<float>();
        }
        // The loop admits 0 for each number, so the two that must be above 0 are tested after it,
        // whether they were given or kept their default.
        if (!(rule.settings.voxelSize > 0) || !(rule.settings.agentHeight > 0))
            throw PackError(where + " of " + rule.scene +
                            ": \"voxelSize\" and \"agentHeight\" must be above 0");
        rules.push_back(std::move(rule));
    }
    return rules;
}

// The project's name, version and identity on the server: identifier, name, version, download
// root, update address, tag, tip, platform and first key.
void ReadIdentity(const ojson& j, const fs::path& dir, Project& p) {
    p.identifier = TextMember(j, "identifier", "");
    // Made absolute first so that a project given as "." still yields a name: "/a/game/."
    // normalises to "/a/game/", whose last part is empty, and the next step then takes "game" from
    // the parent path.
    p.name = TextMember(j, "name", fs::absolute(dir).lexically_normal().filename().string());
    if (p.name.empty())  // a folder given with a trailing separator
        p.name = fs::absolute(dir).lexically_normal().parent_path().filename().string();
    p.version = TextMember(j, "version", "");
    // The form check runs first, so VersionToInt sees only digits and dots that fit its range.
    // What is left to refuse is a version that folds to 0, such as "0.0".
    if (!WellFormedVersion(p.version) || VersionToInt(p.version) <= 0)
        throw PackError(std::string(kProjectFile) + ": \"version\" \"" + p.version +
                        "\" must be a dotted version such as \"1.0.0\" (pieces of digits that "
                        "fold into a 32-bit number)");
    p.downloadRoot = TextMember(j, "downloadRoot", "");
    p.updateURL = TextMember(j, "updateURL", "");
    p.tag = TextMember(j, "tag", "_");
    p.tip = TextMember(j, "tip", "");
    p.platform = TextMember(j, "platform", ContentSettings::kDefaultPlatform);
    if (p.platform.empty()) throw PackError(std::string(kProjectFile) + ": \"platform\" is empty");
    p.firstKey = TextMember(j, "firstKey", ContentSettings::kDefaultFirstKey);
    // Bytes above 0x7E fail whether char is signed or not: as signed values they are negative and
    // so below 0x20. The key can then stand as plain text in the host settings file.
    bool printable = std::all_of(p.firstKey.begin(), p.firstKey.end(),
                                 [](char c) { return c >= 0x20 && c <= 0x7E; });
    // The length is fixed because ReadInstalled picks the byte at position i % 4 while it decodes
    // a describe file.
    if (p.firstKey.size() != 4 || !printable)
        throw PackError(std::string(kProjectFile) +
                        ": \"firstKey\" must be 4 printable ASCII characters");
    if (j.contains("words")) {
        if (!j["words"].is_array()) throw PackError("project.json: \"words\" must be an array");
        for (const auto& w : j["words"]) {
            if (!w.is_string()) throw PackError("project.json: \"words\" must hold texts");
            p.words.push_back(w.get<std::string>());
        }
    }
}

// The content, UI and scripts folders, and how the build packs: atlas page size and the
// version file's form.
void ReadLayout(const ojson& j, const fs::path& dir, Project& p) {
    p.contentRoot = ProjectFolder(dir, j, "contentRoot", "content");
    p.uiRoot = ProjectFolder(dir, j, "uiRoot", "ui");
    p.scriptsRoot = ProjectFolder(dir, j, "scriptsRoot", "scripts");
    // Only the content folder has to exist. ScanUi returns quietly when there is no UI folder, and
    // a project without a scripts folder simply gets no script assembly.
    if (!fs::is_directory(p.contentRoot))
        throw PackError("content folder " + p.contentRoot.string() + " is missing");
    if (j.contains("atlasPageSize")) {
        if (!j["atlasPageSize"].is_number_integer())
            throw PackError("project.json: \"atlasPageSize\" must be an integer");
        p.atlasPageSize = j["atlasPageSize"].get<int>();
        if (p.atlasPageSize < 64 || p.atlasPageSize > 8192)
            throw PackError("project.json: \"atlasPageSize\" must lie between 64 and 8192");
    }
    if (j.contains("versionFileBase64")) {
        if (!j["versionFileBase64"].is_boolean())
            throw PackError("project.json: \"versionFileBase64\" must be true or false");
        p.base64 = j["versionFileBase64"].get<bool>();
    }
}

// The data files and the bundle patterns each takes (one "data.bin" of every bundle when the
// project names none).
void ReadDataFiles(const ojson& j, Project& p) {
    if (!j.contains("dataFiles")) {
        // The single rule's "*" matches each bundle name, so everything lands in one file.
        p.dataFiles.push_back({"data.bin", {"*"}});
        return;
    }
    // An empty array is refused because RunPack falls back to the last rule and needs one to
    // exist.
    if (!j["dataFiles"].is_array() || j["dataFiles"].empty())
        throw PackError("project.json: \"dataFiles\" must be a non-empty array");
    std::set<std::string> names;
    for (const auto& d : j["dataFiles"]) {
        if (!d.is_object() || !d.contains("name") || !d["name"].is_string())
            throw PackError("project.json: every entry of \"dataFiles\" needs a \"name\"");
        DataFileRule rule;
        rule.name = d["name"].get<std::string>();
        if (auto why = Core::ContentNames::DataFileNameProblem(rule.name); !why.empty())
            throw PackError("project.json: the data file name \"" + rule.name + "\" " + why);
        // Two rules of the same name would be two groups written to one path, the second over the
        // first.
        if (!names.insert(rule.name).second)
            throw PackError("project.json: data file \"" + rule.name + "\" is listed twice");
        // An entry without "bundles" has no pattern and matches nothing. Placed last, it collects
        // the bundles that no earlier rule took; placed elsewhere, it stays empty and no file is
        // written for it.
        if (d.contains("bundles")) {
            if (!d["bundles"].is_array())
                throw PackError("project.json: \"bundles\" of " + rule.name + " must be an array");
            for (const auto& b : d["bundles"]) {
                if (!b.is_string())
                    throw PackError("project.json: \"bundles\" of " + rule.name +
                                    " must hold texts");
                rule.patterns.push_back(b.get<std::string>());
            }
        }
        p.dataFiles.push_back(std::move(rule));
    }
}

// Dependencies the project adds to bundles: bundle name → non-empty bundle names.
void ReadDependencies(const ojson& j, Project& p) {
    if (!j.contains("dependencies")) return;
    const ojson& deps = j["dependencies"];
    if (!deps.is_object())
        throw PackError("project.json: \"dependencies\" must map bundle names to arrays");
    for (const auto& [name, list] : deps.items()) {
        if (name.empty() || !list.is_array())
            throw PackError("project.json: dependencies of \"" + name + "\" must be an array");
        for (const auto& d : list) {
            if (!d.is_string() || d.get<std::string>().empty())
                throw PackError("project.json: dependencies of \"" + name +
                                "\" must be non-empty texts");
        }
    }
    // Stored as parsed once each entry has been checked, so DependencyList can read the texts
    // without further tests. When the key is absent the member stays null, which RunPack tests
    // for.
    p.dependencies = deps;
}

// Reads and checks the whole project file before any content is touched. Names of scenes under
// "navigation" cannot be checked yet, as that needs the scanned assets; BuildNavigation does it.
Project LoadProject(const fs::path& dir) {
    if (!fs::is_directory(dir))
        throw PackError("project folder " + dir.string() + " does not exist");
    Project p;
    p.root = dir;
    fs::path file = dir / kProjectFile;
    if (!fs::is_regular_file(file))
        throw PackError("project folder " + dir.string() + " has no " + kProjectFile);
    auto bytes = ReadFile(file, kProjectFile);
    ojson j = detail::ParseJsonBytes(bytes, kProjectFile);
    // The readers below look members up by key, which needs an object at the top.
    if (!j.is_object()) throw PackError(std::string(kProjectFile) + " must hold a JSON object");
    ReadIdentity(j, dir, p);
    ReadLayout(j, dir, p);
    ReadDataFiles(j, p);
    ReadDependencies(j, p);
    if (j.contains("navigation")) p.navigation = ReadNavigation(j["navigation"]);
    return p;
}

// --- the asset tree -------------------------------------------------------------------------

struct Asset {
    std::string contentPath;  // relative to the content root, "/" separated
    std::string bundle;
    std::string bundlePath;  // the path inside the bundle
    AssetType type = AssetType::Text;
    // The payload: these bytes, then the bytes of `file` when one is named. Files are read only
    // while the bundles are hashed and written, so the content is never held whole.
    std::vector<std::uint8_t> payload;
    // Empty when the payload is the whole content; RunPack chooses between the writer's two add
    // calls by this.
    std::string file;
    // Measured during the scan and handed to the bundle writer together with the path.
    std::uint64_t fileSize = 0;
    std::uint8_t flags = 0;
};

// Where an asset path of a template or material points: the path inside its bundle, the
// bundle, and for atlas images the sprite name on the page.
struct Target {
    std::string bundlePath;
    std::string bundle;
    std::string sprite;
};

// The state that the stages pass along. Assets and targets grow together through AddAsset, except
// for UI files, which enter only the asset list.
struct Build {
    Project project;
    std::vector<Asset> assets;
    std::map<std::string, std::string> bundleSources;  // bundle → the folder or file it comes from
    // Bundle to the bundles its assets refer to directly. References within one bundle are not
    // entered, and Closure follows the chains when the manifest is made.
    std::map<std::string, std::set<std::string>> directDeps;
    // Keys are lower case, so references find their asset whatever case they are written in. For
    // an atlas image the key is its source path, though the value points at the page.
    std::map<std::string, Target> targets;  // lower-case content path → target
    // True when a scripts folder exists but gave no assembly; the summary reports it.
    bool scriptsSkipped = false;
    // Empty unless this run signed an assembly; only then does the host settings file get a public
    // key.
    std::string scriptPublicKey;
    // Faults the build goes on past, to name them all at the end.
    std::vector<std::string> problems;
    std::function<bool(const std::string&)> knownComponent;
};

// The project's script signing key, made on the first build that packs scripts. It lives in a
// dot-folder of the project, which never becomes content.
std::string ProjectSigningKey(const fs::path& project) {
    fs::path file = project / kSigningKeyFile;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Deriving the public half serves as the test that the file holds a usable key. A bad file
        // stops the build instead of being replaced, because a new pair would not match the public
        // half that hosts already carry.
        try {
            Utils::Signature::PublicKeyOf(pem);
        } catch (const Engine::Error&) {
            throw PackError(file.string() + " is not a script signing key");
        }
        return pem;
    }
    auto keys = Utils::Signature::Generate();
    try {
        Utils::FileSystem::CreateDirectory(file.parent_path().string());
        Utils::FileSystem::WriteAllText(file.string(), keys.privateKeyPem);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
    } catch (const Engine::IOError& e) {
        throw PackError("cannot store the script signing key: " + std::string(e.what()));
    }
    return keys.privateKeyPem;
}

// Lists the regular files below a folder as paths relative to it. Names that begin with a dot are
// left out, and a folder of that kind is not entered.
std::vector<std::string> ListFiles(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) throw PackError("cannot list " + root.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw PackError("cannot list " + root.string() + ": " + ec.message());
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // The generic form uses "/" on each platform, which Ext, Stem, Parent and the bundle names
        // depend on.
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).generic_string());
    }
    // Directory order is unspecified, so sorting is what gives two builds of the same project the
    // same asset order.
    std::sort(out.begin(), out.end());
    return out;
}

// Records where a bundle comes from. The same source may claim its bundle again for each file, but
// a second source is a clash: the folders "Maps/a.b/" and "Maps/a_b/" both fold to one bundle
// name, as do two names that differ only in case.
void ClaimBundle(Build& b, const std::string& bundle, const std::string& source) {
    auto [it, fresh] = b.bundleSources.emplace(bundle, source);
    if (!fresh && it->second != source)
        throw PackError("name clash: " + it->second + " and " + source +
                        " both become the bundle " + bundle);
}

// Names the bundle of a folder: the bundle prefix, then the folder in lower case with dots as
// underscores, so "Maps/Old.Town" ends in "maps/old_town". The content root becomes "app", without
// the prefix.
std::string FolderBundle(const std::string& folder) {
    if (folder.empty()) return "app";
    std::string name = folder;
    std::replace(name.begin(), name.end(), '.', '_');
    return ContentSettings::kBundlePrefix + Lower(name);
}

// Makes the file at `path` the streamed part of the asset's payload.
void StreamFile(Asset& a, const fs::path& path, const std::string& shown) {
    std::error_code ec;
    a.fileSize = fs::file_size(path, ec);
    if (ec) throw PackError("cannot read " + shown + ": " + ec.message());
    a.file = path.string();
}

// The first `n` bytes of a file (fewer when it is shorter).
std::vector<std::uint8_t> ReadHead(const fs::path& path, std::size_t n, const std::string& shown) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError("cannot read " + shown);
    std::vector<std::uint8_t> head(n);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(n));
    // A short file makes the read fail, but gcount still tells how many bytes arrived. Shrinking
    // to that count lets callers judge by size.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// PNG stores its numbers with the high byte first, so 00 00 01 02 reads as 258. The casts come
// before the shifts because a plain byte would be shifted as a signed int.
std::uint32_t BigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Checks the chunks of a PNG file as the host's reader does (each within the file and matching
// its CRC), reading it in pieces. Other images pass.
void CheckPngChunks(const fs::path& path, std::uintmax_t size, const std::string& shown) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A file that does not start with the PNG signature, such as a JPEG, has no chunks to check.
    if (!in || std::memcmp(head, kSignature, 8) != 0) return;
    std::uintmax_t pos = 8;
    std::vector<unsigned char> piece(1 << 16);
    while (true) {
        unsigned char chunk[8];
        // Twelve bytes is the smallest chunk: length, tag and CRC, 4 each. The position never
        // passes the size, since each chunk is tested against what is left before it is skipped,
        // so this unsigned subtraction cannot wrap.
        if (size - pos < 12 || !in.read(reinterpret_cast<char*>(chunk), 8))
            throw PackError(shown + ": damaged PNG image: the file ends before its IEND chunk");
        const std::uint32_t length = BigEndian32(chunk);
        const std::string tag(reinterpret_cast<const char*>(chunk + 4), 4);
        if (length > size - pos - 12)
            throw PackError(shown + ": damaged PNG image: chunk " + tag + " claims " +
                            std::to_string(length) + " bytes, past the end of the file");
        // The CRC of a chunk covers its tag and data but not its length, so it starts with the 4
        // tag bytes and is carried on over the pieces below.
        std::uint32_t crc = Engine::Crc32(0, chunk + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            // At most 64 KiB at a time: a chunk of 100000 bytes is read as 65536 and then 34464.
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, piece.size()));
            if (!in.read(reinterpret_cast<char*>(piece.data()), n))
                throw PackError(shown + " changed while the build read it");
            crc = Engine::Crc32(crc, piece.data(), n);
            left -= n;
        }
        unsigned char stored[4];
        if (!in.read(reinterpret_cast<char*>(stored), 4))
            throw PackError(shown + " changed while the build read it");
        if (crc != BigEndian32(stored))
            throw PackError(shown + ": damaged PNG image: chunk " + tag + ": bad CRC");
        pos += 12 + static_cast<std::uintmax_t>(length);
        // IEND closes the image, so whatever follows it in the file is not looked at.
        if (tag == "IEND") return;
    }
}

// Checks that every chunk of a WAVE file lies within the file, as the host's reader does.
void CheckWaveChunks(const fs::path& path, const std::string& shown) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // Starts behind the 12 bytes of "RIFF", size and "WAVE", and ends when fewer than 8 bytes are
    // left for another chunk header. Testing size > pos first matters because the padding step can
    // put pos one past the end, where the subtraction would wrap.
    for (std::uintmax_t pos = 12; !ec && size > pos && size - pos >= 8;) {
        unsigned char chunk[8];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
        // WAVE lengths are little-endian. The top byte is widened before its shift, so a length of
        // 2 GiB or more does not turn negative.
        const std::uint64_t length = static_cast<std::uint64_t>(chunk[4]) | chunk[5] << 8 |
                                     chunk[6] << 16 | static_cast<std::uint64_t>(chunk[7]) << 24;
        if (length > size - pos - 8)
            throw PackError(shown + ": damaged WAVE file: chunk \"" +
                            std::string(reinterpret_cast<const char*>(chunk), 4) + "\" claims " +
                            std::to_string(length) + " bytes but only " +
                            std::to_string(size - pos - 8) + " follow");
        // Chunks start at even offsets: one of 5 bytes is followed by a padding byte, so the
        // position moves by 8 + 5 + 1 = 14.
        pos += 8 + length + (length & 1);
    }
}

// Checks an image file by its header and, for a PNG, its chunks.
void CheckImageFile(const fs::path& path, const std::string& shown, int& w, int& h) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    int comp = 0;
    // The size tests come before the header is parsed, and the upper one keeps the file within a
    // 32-bit signed size. stbi_info reads the dimensions without decoding the pixels, which fills
    // w and h cheaply.
    if (ec || size == 0 || size > 0x7FFFFFFF || !stbi_info(path.c_str(), &w, &h, &comp))
        throw PackError(shown + " is not a readable PNG or JPEG image");
    CheckPngChunks(path, size, shown);
}

// Whether the build reads the asset whole: it converts or rewrites those kinds.
bool ReadsWhole(const Asset& a) {
    return a.type == AssetType::Template || a.type == AssetType::Scene ||
           a.type == AssetType::Material || a.type == AssetType::Mesh ||
           a.type == AssetType::AnimatorController || detail::IsTableSource(a.contentPath) ||
           detail::IsSkeletonFile(a.contentPath);
}

// Takes the extension as Ext returns it, in lower case with the dot. An unknown extension is not
// an error: the file is carried as a text asset.
AssetType TypeOf(const std::string& ext) {
    if (IsImage(ext)) return AssetType::Sprite;
    if (ext == ".wav" || ext == ".ogg") return AssetType::AudioClip;
    if (ext == kTemplateExtension) return AssetType::Template;
    if (ext == ".scene") return AssetType::Scene;
    if (ext == ".mat") return AssetType::Material;
    if (ext == ".mesh" || ext == ".gltf" || ext == ".glb") return AssetType::Mesh;
    if (ext == ".controller") return AssetType::AnimatorController;
    return AssetType::Text;
}

// Enters the asset under its content path and then stores it. The target is written first because
// the move empties the strings it is copied from. Storing can move the whole list, so pointers to
// earlier assets must not be used after this call.
void AddAsset(Build& b, Asset a) {
    b.targets[Lower(a.contentPath)] = {a.bundlePath, a.bundle, {}};
    b.assets.push_back(std::move(a));
}

// An image of an Atlas/ subfolder: decoded for the atlas packer.
void AddAtlasImage(const std::string& rel, const fs::path& full,
                   std::map<std::string, std::vector<detail::AtlasImage>>& atlases) {
    auto bytes = ReadFile(full, rel);
    std::string folder = Parent(rel);
    if (folder == "Atlas")
        throw PackError(rel +
                        ": atlas images belong in a subfolder of Atlas/ (the folder "
                        "names the atlas)");
    // Six is the length of "Atlas/". For "Atlas/ui/hud/play.png" the folder is "Atlas/ui/hud" and
    // the atlas becomes "ui_hud", so nested folders get an atlas each rather than sharing their
    // parent's.
    std::string atlas = folder.substr(6);
    std::replace(atlas.begin(), atlas.end(), '/', '_');
    detail::AtlasImage img;
    img.name = Stem(rel);
    img.sourcePath = rel;
    int comp = 0;
    if (std::string fault = Engine::PngChunkFault(bytes.data(), bytes.size()); !fault.empty())
        throw PackError(rel + ": damaged PNG image: " + fault);
    // The last argument asks for 4 channels whatever the file holds, which is why the copy below
    // takes width × height × 4 bytes.
    stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &img.width,
                                        &img.height, &comp, 4);
    if (!px) throw PackError(rel + " is not a readable PNG or JPEG image");
    // Widening the first factor keeps the product out of int range trouble. The pixels are copied
    // because stb owns its buffer, which is freed right after.
    img.pixels.assign(px, px + static_cast<std::size_t>(img.width) * img.height * 4);
    stbi_image_free(px);
    // A sprite is named by its file name alone, so "play.png" and "play.jpg" of one folder clash,
    // and so do equal names in "Atlas/ui/hud/" and "Atlas/ui_hud/", which fold into the same
    // atlas.
    for (const auto& other : atlases[atlas]) {
        if (other.name == img.name)
            throw PackError("name clash: " + other.sourcePath + " and " + rel +
                            " are both the sprite " + img.name + " of atlas " + atlas);
    }
    atlases[atlas].push_back(std::move(img));
}

// A content file's asset, placed in its folder's bundle (a scene of Scenes/ in a bundle of its
// own).
Asset ContentAsset(Build& b, const std::string& rel) {
    // For a file directly in the root there is no slash, so this is the whole file name and equals
    // no folder name.
    const std::string top = rel.substr(0, rel.find('/'));
    Asset a;
    a.contentPath = rel;
    a.bundlePath = ContentSettings::kAssetRoot + rel;
    a.type = TypeOf(Ext(rel));
    if (a.type == AssetType::Scene && top == "Scenes") {
        // Only the file name enters the bundle name. "Scenes/a/Main.scene" and
        // "Scenes/b/Main.scene" would share a bundle, and because each claims it with its own
        // path, ClaimBundle reports the clash.
        a.bundle = std::string(ContentSettings::kBundlePrefix) + "scenes/" + Lower(Stem(rel));
        a.flags = Engine::BundleFormat::kFlagMain;
        ClaimBundle(b, a.bundle, rel);
    } else {
        a.bundle = FolderBundle(Parent(rel));
        // The trailing slash is part of the claim: AddGenerated uses the same spelling, so a
        // generated file can join the bundle of a folder that also has files of its own.
        ClaimBundle(b, a.bundle, Parent(rel).empty() ? "the content root" : Parent(rel) + "/");
    }
    return a;
}

// A model is converted whole into the engine's mesh description; it also becomes an object:
// a template with its nodes as transforms, its meshes, materials and textures, and a
// controller of its animations, all in the model's bundle.
void AddModel(Build& b, Asset& a, const fs::path& full) {
    const std::string& rel = a.contentPath;
    const std::string ext = Ext(rel);
    const auto bytes = ReadFile(full, rel);
    std::string mesh = detail::GltfToMeshJson(bytes, ext == ".glb", rel);
    a.payload.assign(mesh.begin(), mesh.end());
    // The model's path without its extension, from which the names of the made parts start.
    const std::string stem = rel.substr(0, rel.size() - ext.size());
    auto made = detail::GltfToObject(bytes, ext == ".glb", rel, stem, kTemplateExtension);
    // Some models give no object; then only the mesh description made above is packed.
    if (!made) return;
    // Adds one made part. An empty path marks a part that this model does not have and is passed
    // over.
    auto add = [&](const std::string& contentPath, AssetType type,
                   std::vector<std::uint8_t> payload, std::uint8_t flags) {
        if (contentPath.empty()) return;
        if (b.targets.count(Lower(contentPath)))
            throw PackError("name clash: " + contentPath + " exists and is also made from " + rel);
        Asset g;
        g.contentPath = contentPath;
        g.bundlePath = ContentSettings::kAssetRoot + contentPath;
        // The parts share the model's bundle, so references between them create no dependency
        // between bundles.
        g.bundle = a.bundle;
        g.type = type;
        g.flags = flags;
        g.payload = std::move(payload);
        AddAsset(b, std::move(g));
    };
    auto text = [](const std::string& json) {
        return std::vector<std::uint8_t>(json.begin(), json.end());
    };
    for (auto& t : made->textures)
        add(t.contentPath, AssetType::Texture, std::move(t.bytes),
            t.linear ? Engine::BundleFormat::kFlagLinear : 0);
    add(made->objectTemplate.contentPath, AssetType::Template, text(made->objectTemplate.json), 0);
    for (const auto& m : made->meshes)
        add(m.contentPath, AssetType::Mesh, text(m.json), 0);
    for (const auto& m : made->materials)
        add(m.contentPath, AssetType::Material, text(m.json), 0);
    add(made->controller.contentPath, AssetType::AnimatorController, text(made->controller.json),
        0);
}

// An audio file streams as it is once its form is checked.
void AddAudio(Asset& a, const fs::path& full) {
    const std::string& rel = a.contentPath;
    auto head = ReadHead(full, 12, rel);
    // The form is judged by the bytes, not by the extension: "RIFF" at the start and "WAVE" at
    // offset 8, or "OggS" at the start. The 4 bytes between the WAVE marks hold a size and are not
    // compared.
    bool wav = head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
               std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    bool ogg = head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0;
    if (!wav && !ogg) throw PackError(rel + " is neither a WAVE nor an Ogg file");
    if (wav) CheckWaveChunks(full, rel);
    StreamFile(a, full, rel);
}

// Turns each content file into an asset, except atlas images, which are set aside in `atlases`
// until PackAtlases joins them into pages. The branches run from special to general; what no
// branch claims is streamed unchanged.
void ScanContent(Build& b, std::map<std::string, std::vector<detail::AtlasImage>>& atlases) {
    const fs::path& root = b.project.contentRoot;
    for (const std::string& rel : ListFiles(root)) {
        const std::string ext = Ext(rel);
        const fs::path full = root / rel;
        // Only images are taken for the atlas. Another kind of file below Atlas/ goes on as
        // ordinary content.
        if (rel.substr(0, rel.find('/')) == "Atlas" && IsImage(ext)) {
            AddAtlasImage(rel, full, atlases);
            continue;
        }
        Asset a = ContentAsset(b, rel);
        if (a.type == AssetType::Sprite) {
            // The sprite's description, then the image file as it is.
            int w = 0, h = 0;
            CheckImageFile(full, rel, w, h);
            // The rectangle covers the whole image and the point is its centre: a 64 × 32 image
            // gets 0, 0, 64, 32 and 16 down, 32 across.
            a.payload = Engine::AssetPayload::Sprite(
                Engine::Rect{0, 0, static_cast<float>(w), static_cast<float>(h)},
                Engine::Vector2{w / 2.0f, h / 2.0f}, {});
            StreamFile(a, full, rel);
        } else if (ext == ".gltf" || ext == ".glb") {
            AddModel(b, a, full);
        } else if (a.type == AssetType::AudioClip) {
            AddAudio(a, full);
        } else if (ReadsWhole(a)) {
            a.payload = ReadFile(full, rel);
        } else {
            StreamFile(a, full, rel);
        }
        AddAsset(b, std::move(a));
    }
}

// Puts each package folder of the UI into its own "gui/" bundle. The assets go straight into the
// list and not through AddAsset, so they have no target and content files cannot refer to them by
// path.
void ScanUi(Build& b) {
    const fs::path& root = b.project.uiRoot;
    if (!fs::exists(root)) return;
    if (!fs::is_directory(root)) throw PackError("UI folder " + root.string() + " is not a folder");
    for (const std::string& rel : ListFiles(root)) {
        std::size_t slash = rel.find('/');
        if (slash == std::string::npos)
            throw PackError("ui/" + rel + ": UI files belong in a package folder (ui/<package>/)");
        std::string package = rel.substr(0, slash);
        Asset a;
        a.contentPath = "ui/" + rel;
        a.bundle = "gui/" + Lower(package);
        a.bundlePath = "Assets/UI/" + rel;
        std::string ext = Ext(rel);
        a.type = IsImage(ext) ? AssetType::Texture : AssetType::Text;
        // Images are only checked here. Unlike content sprites they get no description in front,
        // and the file's bytes are the whole asset.
        if (a.type == AssetType::Texture) {
            int w = 0, h = 0;
            CheckImageFile(root / rel, "ui/" + rel, w, h);
        }
        StreamFile(a, root / rel, "ui/" + rel);
        ClaimBundle(b, a.bundle, "ui/" + package + "/");
        b.assets.push_back(std::move(a));
    }
}

// Adds a text the build itself makes. It refuses to hide a file of the same path that the project
// already has, and `what` tells the user where the generated one came from.
void AddGenerated(Build& b, const std::string& contentPath, std::string text, const char* what) {
    if (b.targets.count(Lower(contentPath)))
        throw PackError("name clash: the project has its own " + contentPath +
                        ", which the build "
                        "writes from " +
                        what);
    Asset a;
    a.contentPath = contentPath;
    a.bundlePath = ContentSettings::kAssetRoot + contentPath;
    a.bundle = FolderBundle(Parent(contentPath));
    a.type = AssetType::Text;
    a.payload.assign(text.begin(), text.end());
    ClaimBundle(b, a.bundle, Parent(contentPath) + "/");
    AddAsset(b, std::move(a));
}

// Replaces table sources by their binary form in place. It runs before references are resolved, so
// content refers to a table by its ".bytes" path.
void ConvertTables(Build& b) {
    for (Asset& a : b.assets) {
        const std::string path = a.contentPath;
        auto bytes = detail::EncodeTable(path, a.payload);
        if (!bytes) continue;
        // Cuts at the last ".table.", so a source whose name begins "Configs/items.table." becomes
        // "Configs/items.bytes".
        const std::string stem = path.substr(0, path.rfind(".table."));
        std::string binary = stem + ".bytes";
        // Also catches two table sources with the same stem, because the first has already entered
        // its binary path as a target.
        if (b.targets.count(Lower(binary)))
            throw PackError("name clash: " + binary + " exists and is also made from " + path);
        a.payload = std::move(*bytes);
        // The source path is withdrawn, so a reference to it is reported as not in the project.
        // The bundle stays the same, since the folder does not change.
        b.targets.erase(Lower(path));
        a.contentPath = binary;
        a.bundlePath = ContentSettings::kAssetRoot + binary;
        b.targets[Lower(binary)] = {a.bundlePath, a.bundle, {}};
    }
}

void PackAtlases(Build& b, std::map<std::string, std::vector<detail::AtlasImage>>& atlases) {
    std::string menu;
    for (auto& [atlas, images] : atlases) {
        std::map<std::string, std::string> sourceOf;  // sprite name → content path
        // Kept before the images are moved into the packer, because the sprites on the pages carry
        // only their names.
        for (const auto& img : images)
            sourceOf[img.name] = img.sourcePath;
        for (auto& page : detail::PackAtlas(atlas, std::move(images), b.project.atlasPageSize)) {
            Asset a;
            a.contentPath = "Atlas/" + page.name + ".spriteatlas";
            a.bundlePath = ContentSettings::kAssetRoot + a.contentPath;
            // Each page has a bundle of its own, named after its path, so loading a sprite brings
            // in its page and no others.
            a.bundle = DerivedBundleName(a.contentPath);
            a.type = AssetType::SpriteAtlas;
            a.flags = Engine::BundleFormat::kFlagMain;
            a.payload = Engine::AssetPayload::SpriteAtlas(page.name, page.sprites, page.png);
            ClaimBundle(b, a.bundle, "Atlas/" + page.name);
            // The menu lists each page as "*" and its name, followed by its sprites, one to a
            // line.
            menu += "*" + page.name + "\n";
            for (const auto& s : page.sprites) {
                menu += s.name + "\n";
                // Templates name an atlas image by its source path.
                b.targets[Lower(sourceOf[s.name])] = {a.bundlePath, a.bundle, s.name};
            }
            AddAsset(b, std::move(a));
        }
    }
    if (!menu.empty()) AddGenerated(b, "Atlas/menu.txt", std::move(menu), "the atlas folders");
}

// Writes {"a": ["b", "c"]} as the lines "*a", "b", "c" and an empty one. This text is a packed
// asset of its own; the pairs are not entered into directDeps, so they do not change the manifest.
std::string DependencyList(const ojson& deps) {
    std::string text;
    for (const auto& [name, list] : deps.items()) {
        text += "*" + name + "\n";
        for (const auto& d : list)
            text += d.get<std::string>() + "\n";
        text += "\n";  // closes the group
    }
    return text;
}

// Rewrites the asset references of a template, scene or material to paths inside bundles and
// records the bundles it needs.
void RewriteReferences(Build& b, const Asset& owner, ojson& node) {
    auto resolve = [&](const std::string& path) -> const Target& {
        std::string key = path;
        // A path may be written with or without the asset root. Stripping it also lets a path that
        // was already rewritten resolve to the same asset a second time.
        if (key.rfind(ContentSettings::kAssetRoot, 0) == 0)
            key = key.substr(std::strlen(ContentSettings::kAssetRoot));
        auto it = b.targets.find(Lower(key));
        if (it == b.targets.end()) {
            // Noted, and the rest of the file is still checked; the path stays as it is.
            static const Target kNowhere;
            b.problems.push_back(owner.contentPath + " references " + path +
                                 ", which is not in the project");
            return kNowhere;
        }
        // Only a reference that crosses bundles is a dependency; an edge from a bundle to itself
        // is not recorded.
        if (it->second.bundle != owner.bundle) b.directDeps[owner.bundle].insert(it->second.bundle);
        return it->second;
    };
    if (node.is_object()) {
        // An object with a text "asset" is a reference. It is rewritten and not searched further.
        // The page's sprite name is added only when the file has not chosen a "sprite" itself.
        if (node.contains("asset") && node["asset"].is_string()) {
            const Target& t = resolve(node["asset"].get<std::string>());
            if (!t.bundlePath.empty()) node["asset"] = t.bundlePath;
            if (!t.sprite.empty() && !node.contains("sprite")) node["sprite"] = t.sprite;
            return;
        }
        // A material may name its texture by plain text. That is turned into the object form here,
        // and the walk below then meets it as an ordinary reference.
        if (owner.type == AssetType::Material && node.contains("mainTexture") &&
            node["mainTexture"].is_string()) {
            node["mainTexture"] = {
                {"asset", resolve(node["mainTexture"].get<std::string>()).bundlePath}};
        }
        for (auto& [key, value] : node.items())
            RewriteReferences(b, owner, value);
    } else if (node.is_array()) {
        for (auto& value : node)
            RewriteReferences(b, owner, value);
    }
}

// Adds the navigation data of every scene the project file names, next to the scene in its
// bundle. Runs before the references are rewritten, so scenes may name the data as an asset.
void BuildNavigation(Build& b) {
    for (const detail::NavigationRule& rule : b.project.navigation) {
        // Searches the asset list itself, because the targets map knows only paths and the payload
        // is needed here.
        auto byPath = [&](const std::string& path) -> Asset* {
            std::string key = path;
            if (key.rfind(ContentSettings::kAssetRoot, 0) == 0)
                key = key.substr(std::strlen(ContentSettings::kAssetRoot));
            auto it = std::find_if(b.assets.begin(), b.assets.end(), [&](const Asset& a) {
                return Lower(a.contentPath) == Lower(key);
            });
            return it == b.assets.end() ? nullptr : &*it;
        };
        const Asset* scene = byPath(rule.scene);
        if (!scene || scene->type != AssetType::Scene)
            throw PackError(std::string(kProjectFile) + ": \"navigation\" names " + rule.scene +
                            ", which is not a scene of the project");
        auto payload = detail::BuildSceneNavigation(
            rule, scene->payload, [&](const std::string& path) -> const std::vector<std::uint8_t>* {
                // Null tells the navigation builder that the path is not a mesh of this project.
                const Asset* mesh = byPath(path);
                return mesh && mesh->type == AssetType::Mesh ? &mesh->payload : nullptr;
            });
        Asset a;
        a.contentPath = detail::NavigationAssetPath(scene->contentPath);
        // Two rules for one scene end here as well, as the first has already entered the path.
        if (b.targets.count(Lower(a.contentPath)))
            throw PackError("name clash: the project has its own " + a.contentPath +
                            ", which the build makes from " + rule.scene);
        // Everything needed from the scene is copied before AddAsset runs, because adding to the
        // list may move the asset that `scene` points to.
        a.bundle = scene->bundle;
        a.bundlePath = ContentSettings::kAssetRoot + a.contentPath;
        a.type = AssetType::NavMeshData;
        a.payload = std::move(payload);
        AddAsset(b, std::move(a));
    }
}

void PrepareJsonAsset(Build& b, Asset& a);

void PrepareJsonAssets(Build& b) {
    for (auto& a : b.assets) {
        // Skeleton files have the text type, so they are picked by path ahead of the type test.
        // The callback gives the in-bundle path and sprite of an image, records the dependency
        // when it lies in another bundle, and gives nothing for an unknown image.
        if (a.type == AssetType::Text && detail::IsSkeletonFile(a.contentPath)) {
            a.payload = detail::PrepareSkeleton(
                a.contentPath, a.payload,
                [&](const std::string& image)
                    -> std::optional<std::pair<std::string, std::string>> {
                    auto it = b.targets.find(Lower(image));
                    if (it == b.targets.end()) return std::nullopt;
                    if (it->second.bundle != a.bundle)
                        b.directDeps[a.bundle].insert(it->second.bundle);
                    return std::make_pair(it->second.bundlePath, it->second.sprite);
                });
            continue;
        }
        if (a.type != AssetType::Template && a.type != AssetType::Scene &&
            a.type != AssetType::Material && a.type != AssetType::Mesh &&
            a.type != AssetType::AnimatorController)
            continue;
        // A fault of one file is noted and the next file checked.
        try {
            PrepareJsonAsset(b, a);
        } catch (const PackError& e) {
            b.problems.push_back(e.what());
        }
    }
}

// Parses the file, checks its form, rewrites its references and lets the engine's own reader judge
// the result. The payload is replaced only when all of this succeeds.
void PrepareJsonAsset(Build& b, Asset& a) {
    {
        ojson j = detail::ParseJsonBytes(a.payload, a.contentPath);
        if (!j.is_object()) throw PackError(a.contentPath + " is not a JSON object");
        if (a.type == AssetType::Scene && (!j.contains("objects") || !j["objects"].is_array()))
            throw PackError(a.contentPath + " has no \"objects\" array");
        if (a.type == AssetType::Template || a.type == AssetType::Scene) {
            std::vector<std::string> faults = detail::CheckObjectForms(
                j, a.type == AssetType::Scene, a.contentPath, b.knownComponent);
            b.problems.insert(b.problems.end(), faults.begin(), faults.end());
        }
        // Comparing counts shows whether the rewriting itself found a fault. Form faults noted
        // just above are already in the count, so they do not stop the references from being
        // checked too.
        const std::size_t before = b.problems.size();
        RewriteReferences(b, a, j);
        if (b.problems.size() != before) return;  // the engine would not find those assets
        // Validation below runs on this text, which is exactly what gets packed, rather than on
        // the source file.
        std::string text = j.dump();
        if (a.type == AssetType::Template && !Engine::ObjectTemplate::FromJson(a.contentPath, text))
            throw PackError(a.contentPath + " is not a valid object template (see the log above)");
        if (a.type == AssetType::AnimatorController) {
            std::string error;
            // An override is checked without its base, which is another asset.
            const bool ok =
                j.contains("controller")
                    ? (Engine::AnimatorOverrideController::FromJson(a.contentPath, text, nullptr,
                                                                    error),
                       error == Engine::AnimatorOverrideController::kNoBaseController)
                    : Engine::AnimatorController::FromJson(a.contentPath, text, error) != nullptr;
            if (!ok) throw PackError(a.contentPath + " is not a valid controller: " + error);
        }
        a.payload.assign(text.begin(), text.end());
    }
}

// The sources the build carries as they are but the host compiles or reads as a whole: every
// Lua module must compile and every UI package description ("ui/<package>/<package>.json", the
// file the loader registers) must read. Other text assets are the game's own to read.
void CheckSources(Build& b) {
    const Project& p = b.project;
    std::vector<std::string> lua = detail::CheckLuaSyntax(
        p.scriptsRoot, p.scriptsRoot.lexically_relative(p.root).generic_string());
    b.problems.insert(b.problems.end(), lua.begin(), lua.end());
    for (const Asset& a : b.assets) {
        if (a.type != AssetType::Text || a.file.empty() || a.contentPath.rfind("ui/", 0) != 0)
            continue;
        const std::string rest = a.contentPath.substr(3);
        const std::string package = rest.substr(0, rest.find('/'));
        // Only the description at the top of its package is read: "ui/menu/menu.json" qualifies,
        // "ui/menu/parts/menu.json" does not.
        if (rest != package + "/" + package + ".json") continue;
        const std::vector<std::uint8_t> bytes = ReadFile(a.file, a.contentPath);
        const std::string text(bytes.begin(), bytes.end());
        if (std::string fault = detail::CheckUiPackage(text, package, a.contentPath);
            !fault.empty())
            b.problems.push_back(fault);
    }
}

// Collects the direct and indirect dependencies of a bundle with an explicit stack. A bundle is
// pushed once, when it first enters `seen`, and the starting one is kept out, so cycles end: with
// a → b → c → a, the answer for a is b and c. The set returns them in name order.
std::vector<std::string> Closure(const Build& b, const std::string& bundle) {
    std::set<std::string> seen;
    std::vector<std::string> stack{bundle};
    while (!stack.empty()) {
        std::string n = stack.back();
        stack.pop_back();
        auto it = b.directDeps.find(n);
        if (it == b.directDeps.end()) continue;
        for (const auto& d : it->second) {
            if (d != bundle && seen.insert(d).second) stack.push_back(d);
        }
    }
    return {seen.begin(), seen.end()};
}

bool Matches(const std::string& pattern, const std::string& name) {
    if (!pattern.empty() && pattern.back() == '*')
        return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    return pattern == name;
}

// The ordered JSON type keeps the keys in the order they are set here. ReadInstalled accepts both
// the plain and the Base64 form.
std::string VersionFileText(const Project& p, const ojson& list, bool base64) {
    ojson j;
    j["version"] = p.version;
    j["list"] = list;
    j["downloadRoot"] = p.downloadRoot;
    j["updateURL"] = p.updateURL;
    j["tag"] = p.tag;
    j["words"] = p.words;
    j["identifier"] = p.identifier;
    j["tip"] = p.tip;
    std::string text = j.dump(2);
    return base64 ? Utils::EncodeBase64(text) : text;
}

// --- the installed content of an update build --------------------------------------------

struct Installed {
    std::string version;
    // The entries of the installed version file, which an update repeats before its own.
    ojson list = ojson::array();
    std::map<std::string, std::string> digests;  // bundle → MD5 of its bytes
    std::set<std::string> files;
};

// The host settings of an installed content folder; its errors are the build's.
Core::HostSettings ReadHostSettings(const fs::path& dir) {
    try {
        return Core::HostSettings::Read(dir.string());
    } catch (const std::exception& e) {
        throw PackError(e.what());
    }
}

// Works out the digest of each installed bundle from the files themselves. The version file names
// the data files, each describe file tells where the bundles lie in its data file, and those
// ranges are hashed and compared with the new build in RunPack.
Installed ReadInstalled(const fs::path& dir, const std::string& firstKey) {
    Installed in;
    // One buffer of 1 MiB serves the hashing of all items.
    std::vector<std::uint8_t> block(1 << 20);
    if (!fs::is_directory(dir))
        throw PackError("installed content folder " + dir.string() + " does not exist");
    fs::path versionFile = dir / ContentSettings::kVersionFile;
    auto raw = ReadFile(versionFile, versionFile.string());
    auto text = Utils::JsonOrBase64(std::string(raw.begin(), raw.end()));
    if (!text) throw PackError(versionFile.string() + " is neither JSON nor Base64");
    ojson j = detail::ParseJson(*text, versionFile.string());
    if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
        throw PackError(versionFile.string() + " is not a version file");
    in.version = j["version"].get<std::string>();
    if (j.contains("list") && j["list"].is_array()) in.list = j["list"];
    for (const auto& entry : in.list) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string())
            throw PackError(versionFile.string() + " has an entry without a file name");
        std::string file = entry["file"].get<std::string>();
        // The names come from a file on disk and are joined to the folder below, so they pass the
        // same check as names from the project file.
        if (auto why = Core::ContentNames::DataFileNameProblem(file); !why.empty())
            throw PackError(versionFile.string() + " lists the file name \"" + file + "\", which " +
                            why);
        in.files.insert(file);
        auto des = ReadFile(dir / (file + ContentSettings::kDescribeExtension),
                            (dir / file).string() + ContentSettings::kDescribeExtension);
        // A describe file starts with the key length n, then n key bytes, then the table. A length
        // of 0 is refused since n is a divisor below, and the key must be present in full.
        if (des.empty() || des[0] == 0 || des.size() < 1u + des[0])
            throw PackError("the describe file of " + file + " cannot be decoded");
        const std::size_t n = des[0];
        std::vector<std::uint8_t> key(n);
        // The key is stored XORed with firstKey, repeated every 4 bytes: key byte 5 uses
        // firstKey[1].
        for (std::size_t i = 0; i < n; ++i)
            key[i] = des[1 + i] ^ static_cast<std::uint8_t>(firstKey[i % 4]);
        std::string table;
        // The table is XORed with the recovered key, repeated every n bytes. With n = 16 it begins
        // at byte 17, which pairs with key[0], and byte 33 pairs with key[0] again.
        for (std::size_t i = n + 1; i < des.size(); ++i)
            table.push_back(static_cast<char>(des[i] ^ key[(i - n - 1) % n]));
        const std::string shownDescribe =
            (dir / file).string() + ContentSettings::kDescribeExtension;
        // With the wrong first key the bytes decode to noise, so the opening brace is tested
        // before parsing to give a message that points at the likely cause.
        if (table.empty() || table.front() != '{')
            throw PackError("the describe file " + shownDescribe +
                            " cannot be read (another \"firstKey\"?)");
        ojson items = detail::ParseJson(table, "the describe file " + shownDescribe);
        if (!items.is_object() || !items.contains("items") || !items["items"].is_array())
            throw PackError("the describe file " + shownDescribe +
                            " has no \"items\" array (another \"firstKey\"?)");
        std::ifstream data(dir / file, std::ios::binary);
        if (!data) throw PackError("cannot read the installed data file " + file);
        std::size_t index = 0;
        for (const auto& item : items["items"]) {
            // Builds the error without throwing it, so both tests below share one wording and the
            // index of the current item.
            auto malformed = [&] {
                return PackError("the describe file " + shownDescribe + ": item " +
                                 std::to_string(index) +
                                 " must be an object with a non-empty text \"key\" and "
                                 "integers \"off\" and \"len\" of 0 or more");
            };
            if (!item.is_object() || !item.contains("key") || !item["key"].is_string() ||
                !item.contains("off") || !item["off"].is_number_integer() ||
                !item.contains("len") || !item["len"].is_number_integer())
                throw malformed();
            std::string name = item["key"].get<std::string>();
            std::int64_t off = item["off"].get<std::int64_t>();
            std::int64_t len = item["len"].get<std::int64_t>();
            if (name.empty() || off < 0 || len < 0) throw malformed();
            ++index;
            // Hashed block by block: a bundle is never read whole.
            data.seekg(off + static_cast<std::int64_t>(n));
            Utils::Md5Hasher hasher;
            for (std::int64_t left = len; left > 0;) {
                const auto chunk = static_cast<std::size_t>(
                    std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
                if (!data.read(reinterpret_cast<char*>(block.data()),
                               static_cast<std::streamsize>(chunk)))
                    throw PackError("the installed data file " + file +
                                    " is shorter than its items");
                hasher.Update(std::span<const std::uint8_t>(block.data(), chunk));
                left -= static_cast<std::int64_t>(chunk);
            }
            // Entries of updates stand after the older ones in the list, so overwriting leaves the
            // digest of the newest copy of a bundle.
            in.digests[name] = hasher.Final();  // a later file wins
        }
    }
    return in;
}

// Puts the version before the extension and counts up from 2 while the name is taken: "data.bin"
// at 1.2.0 becomes "data-1.2.0.bin", then "data-1.2.0-2.bin".
std::string UpdateFileName(const std::string& name, const std::string& version,
                           const std::set<std::string>& taken) {
    std::string ext = Ext(name);
    std::string base = name.substr(0, name.size() - ext.size()) + "-" + version;
    std::string candidate = base + ext;
    for (int i = 2; taken.count(candidate); ++i)
        candidate = base + "-" + std::to_string(i) + ext;
    return candidate;
}

// Compares path components rather than characters, so "/p/content2" is not inside "/p/content"; a
// folder does count as inside itself. The weakly canonical form also works for an output folder
// that does not exist yet.
bool Inside(const fs::path& path, const fs::path& folder) {
    fs::path a = fs::weakly_canonical(path), b = fs::weakly_canonical(folder);
    auto [x, y] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return x == b.end();
}

}  // namespace

// Like FolderBundle, but for a single file: its last extension is dropped and the other dots
// become underscores, so "Atlas/ui.v2.spriteatlas" ends in "atlas/ui_v2".
std::string DerivedBundleName(const std::string& contentPath) {
    std::size_t dot = contentPath.find_last_of('.');
    std::string stem = dot == std::string::npos ? contentPath : contentPath.substr(0, dot);
    std::replace(stem.begin(), stem.end(), '.', '_');
    return ContentSettings::kBundlePrefix + Lower(stem);
}

// Folds the pieces in steps of 1000, so "1.2.3" becomes 1002003. A piece that is not a whole
// number is passed over, not reported: "1.x.3" gives 1003. The sum is unsigned because it may wrap
// for a version that WellFormedVersion has not screened.
std::int32_t VersionToInt(const std::string& version) {
    std::uint32_t result = 0;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t dot = version.find('.', start);
        std::string piece =
            version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::int32_t value = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && ec == std::errc() && ptr == piece.data() + piece.size())
            result = result * 1000u + static_cast<std::uint32_t>(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return static_cast<std::int32_t>(result);
}

std::optional<std::vector<std::uint8_t>> WriteLuaModules(const fs::path& scriptsDir) {
    // Every "*.lua" below the folder is one module, named by its path without the extension
    // and with "/" written as "." ("ui/Main.lua" is the module "ui.Main"), in name order.
    std::vector<Script::AssemblyModule> modules;
    for (const auto& entry : fs::recursive_directory_iterator(scriptsDir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".lua") continue;
        fs::path relative = fs::relative(entry.path(), scriptsDir).replace_extension();
        std::string name = relative.generic_string();
        std::replace(name.begin(), name.end(), '/', '.');
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) throw PackError("cannot read " + entry.path().string());
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        modules.push_back({std::move(name), std::move(source)});
    }
    // No value, rather than an empty assembly, tells RunPack that there was nothing to pack.
    if (modules.empty()) return std::nullopt;
    std::sort(modules.begin(), modules.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return Script::WriteAssembly(modules);
}

// A writer given by the caller replaces the Lua packing completely. The result has no value when
// the folder is missing or when the writer made nothing; RunPack tells these apart by looking for
// the folder.
std::optional<std::vector<std::uint8_t>> BuildScriptAssembly(const fs::path& scriptsDir,
                                                             const ScriptAssemblyWriter& writer) {
    if (!fs::is_directory(scriptsDir)) return std::nullopt;
    return writer ? writer(scriptsDir) : WriteLuaModules(scriptsDir);
}

// Loads the whole project file for one answer, so it throws for a fault in other parts of that
// file too.
fs::path ScriptsFolder(const fs::path& project) {
    return LoadProject(project).scriptsRoot;
}

// Takes the options by value so that it can set the flag on its own copy. The check runs the same
// stages as a build, up to the hashing of the bundles.
PackSummary CheckProject(PackOptions options) {
    options.checkOnly = true;
    return RunPack(options);
}

// Runs the stages in a fixed order: load, scan, generate, resolve references, build bundles, drop
// unchanged ones, group them into data files and write. Output starts only when everything before
// it has succeeded.
PackSummary RunPack(const PackOptions& options) {
    Build b;
    b.project = LoadProject(options.project);
    b.knownComponent = options.knownComponent;
    const Project& p = b.project;
    if (!options.checkOnly) {
        if (options.out.empty()) throw PackError("no output folder given");
        if (fs::exists(options.out) && !fs::is_directory(options.out))
            throw PackError("output " + options.out.string() + " exists and is not a folder");
        // Output inside a source folder would be picked up as content by the next build.
        for (const fs::path& source : {p.contentRoot, p.uiRoot, p.scriptsRoot}) {
            if (fs::exists(source) && Inside(options.out, source))
                throw PackError("the output folder must not lie inside " + source.string());
        }
        // An update written over the installed folder would replace the version file it is
        // compared with. The existence test comes first because fs::equivalent needs the path to
        // exist.
        if (options.since && fs::exists(options.out) && fs::equivalent(options.out, *options.since))
            throw PackError("the output folder of an update must not be the installed folder");
    }

    // The total is an estimate until the bundles are known, and the larger of both numbers is
    // reported so that progress never shows more steps done than planned.
    int done = 0, total = 3;
    auto step = [&](const std::string& label) {
        ++done;
        if (options.progress) options.progress({done, std::max(total, done), label});
    };

    std::map<std::string, std::vector<detail::AtlasImage>> atlases;
    ScanContent(b, atlases);
    // Runs before ScanUi, so UI files, whose payload is empty at this point, are not offered to
    // the table encoder.
    ConvertTables(b);
    ScanUi(b);
    step("scanned " + std::to_string(b.assets.size()) + " files");

    // Script stage: the assembly of the Lua modules under scripts/.
    if (auto assembly = BuildScriptAssembly(p.scriptsRoot, options.scriptAssemblyWriter)) {
        AddGenerated(b, kScriptAssemblyPath, std::string(assembly->begin(), assembly->end()),
                     "the scripts folder");
        // The host runs only an assembly signed with the key whose public half it ships with.
        // A check makes no key: it writes nothing.
        if (options.signScripts && !options.checkOnly) {
            std::string key = ProjectSigningKey(options.project);
            AddGenerated(b, ContentSettings::kScriptSignaturePath,
                         Utils::Signature::Sign(key, *assembly), "the scripts folder");
            b.scriptPublicKey = Utils::Signature::PublicKeyOf(key);
        }
    } else {
        b.scriptsSkipped = fs::is_directory(p.scriptsRoot);
    }
    // Atlas pages and navigation data must be in the targets map before PrepareJsonAssets resolves
    // references to them.
    PackAtlases(b, atlases);
    if (!p.dependencies.is_null())
        AddGenerated(b, "Configs/dependencies.txt", DependencyList(p.dependencies),
                     "the project file's \"dependencies\"");
    BuildNavigation(b);
    PrepareJsonAssets(b);
    CheckSources(b);
    // A project's own copy of an installed UI package (its update screen) is read as well.
    for (const auto& [name, text] : options.installedFiles) {
        const fs::path own = options.project / name;
        std::error_code ec;
        if (Ext(name) != ".json" || !fs::is_regular_file(own, ec)) continue;
        const std::vector<std::uint8_t> bytes = ReadFile(own, name);
        if (std::string fault =
                detail::CheckUiPackage(std::string(bytes.begin(), bytes.end()), Stem(name), name);
            !fault.empty())
            b.problems.push_back(fault);
    }
    if (!b.problems.empty()) {
        std::string text = std::to_string(b.problems.size()) +
                           (b.problems.size() == 1 ? " fault" : " faults") + " in the project:";
        for (const std::string& problem : b.problems)
            text += "\n  " + problem;
        throw PackError(text);
    }
    step("atlases and references");

    // One writer per bundle, assets in path order.
    std::map<std::string, std::unique_ptr<Engine::BundleWriter>> writers;
    for (auto& a : b.assets) {
        auto& w = writers[a.bundle];
        if (!w) w = std::make_unique<Engine::BundleWriter>(a.bundle);
        try {
            if (a.file.empty()) {
                // The payloads are moved out, so after this loop the assets still have their names
                // and types but no content.
                w->Add(a.bundlePath, a.type, std::move(a.payload), a.flags);
            } else {
                w->AddFile(a.bundlePath, a.type, std::move(a.payload), a.file, a.fileSize, a.flags);
            }
        } catch (const Engine::ArgumentError& e) {
            throw PackError("name clash in bundle " + a.bundle + ": " + e.what());
        }
    }
    total = static_cast<int>(writers.size()) + 4;
    std::vector<Engine::AssetBundleManifest::Entry> manifest;
    for (auto& [name, w] : writers)
        manifest.push_back({name, Closure(b, name)});
    // The manifest is a bundle too, named after the platform; the host settings carry the same
    // name.
    Engine::BundleWriter manifestWriter(p.platform);
    manifestWriter.Add(Engine::BundleFormat::kManifestAssetName, AssetType::Manifest,
                       Engine::AssetPayload::Manifest(manifest), Engine::BundleFormat::kFlagMain);
    std::vector<const Engine::BundleWriter*> ordered;  // the content bundles, then the manifest
    for (auto& [name, w] : writers)
        ordered.push_back(w.get());
    ordered.push_back(&manifestWriter);
    // Each bundle is streamed once to learn its digest and once more into its data file; only
    // one block of it is in memory at a time.
    std::vector<StreamedBundle> bundles;
    for (const Engine::BundleWriter* writer : ordered) {
        const std::string& name = writer->bundleName();
        // Kept with the bundle and called again when the data file is written, so the writers must
        // live until then. A read error is converted here, before the catch around the output
        // could take it for a failed write.
        auto write = [writer](const ByteSink& sink) {
            try {
                writer->WriteTo(sink);
            } catch (const Engine::IOError& e) {
                throw PackError(std::string("cannot read the content: ") + e.what());
            }
        };
        Utils::Md5Hasher hasher;
        write([&hasher](std::span<const std::uint8_t> bytes) { hasher.Update(bytes); });
        bundles.push_back({name, writer->size(), hasher.Final(), write});
        step(writer == &manifestWriter ? "manifest " + name : name);
    }

    PackSummary summary;
    summary.version = p.version;
    summary.assets = static_cast<int>(b.assets.size());
    summary.scriptsSkipped = b.scriptsSkipped;
    // A check stops here: references, forms and payloads have been gone through, and nothing has
    // been written. Its count includes the manifest bundle.
    if (options.checkOnly) {
        summary.bundles = static_cast<int>(bundles.size());
        return summary;
    }

    Installed installed;
    if (options.since) {
        const auto host = ReadHostSettings(*options.since);
        if (host.platform != p.platform)
            throw PackError("the installed content in " + options.since->string() +
                            " is for platform \"" + host.platform + "\", the project names \"" +
                            p.platform + "\"");
        installed = ReadInstalled(*options.since, p.firstKey);
        if (VersionToInt(p.version) <= VersionToInt(installed.version))
            throw PackError("version " + p.version + " must be above the installed version " +
                            installed.version);
        // The manifest is compared like the rest, so it is written again only when its own bytes
        // changed.
        std::erase_if(bundles, [&](const StreamedBundle& pb) {
            auto it = installed.digests.find(pb.name);
            return it != installed.digests.end() && it->second == pb.digest;
        });
        // With no bundle left the run ends before the output folder is created.
        if (bundles.empty()) {
            summary.nothingChanged = true;
            return summary;
        }
    }
    summary.bundles = static_cast<int>(bundles.size());

    // Group the bundles into data files: each goes to the first rule that matches it.
    std::vector<std::vector<StreamedBundle>> groups(p.dataFiles.size());
    for (auto& pb : bundles) {
        std::size_t target = p.dataFiles.size() - 1;
        for (std::size_t i = 0; i < p.dataFiles.size(); ++i) {
            bool hit = std::any_of(p.dataFiles[i].patterns.begin(), p.dataFiles[i].patterns.end(),
                                   [&](const std::string& pat) { return Matches(pat, pb.name); });
            if (hit) {
                target = i;
                break;
            }
        }
        groups[target].push_back(std::move(pb));
    }

    struct Output {
        std::string name;
        std::vector<StreamedBundle> bundles;
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> describe;
        std::uint64_t size = 0;
    };
    std::vector<Output> outputs;
    std::set<std::string> taken = installed.files;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // A rule that received no bundle leaves no file and no entry in the version file.
        if (groups[i].empty()) continue;
        std::string name = p.dataFiles[i].name;
        if (options.since) {
            // Installed data files stay listed next to the new ones, so an update must not reuse
            // their names. Each new name is also marked as taken for the groups that follow.
            name = UpdateFileName(name, p.version, taken);
            if (auto why = Core::ContentNames::DataFileNameProblem(name); !why.empty())
                throw PackError("the update's data file name \"" + name + "\" " + why);
            taken.insert(name);
        }
        Output o;
        o.name = name;
        o.key = FileKeyFor(groups[i]);
        o.describe = DescribeDataFile(groups[i], o.key, p.firstKey);
        o.size = DataFileSize(groups[i], o.key.size());
        // Moved last, because the key, the describe table and the size above are all worked out
        // from the group.
        o.bundles = std::move(groups[i]);
        outputs.push_back(std::move(o));
    }

    // Everything is built; only now is anything written. The version record names every data
    // file's digest, so it is written after them.
    std::vector<std::string> digests;
    std::string versionText;
    try {
        Utils::FileSystem::CreateDirectory(options.out.string());
        for (const auto& o : outputs) {
            fs::path data = options.out / o.name;
            Utils::FileSystem::CreateDirectory(data.parent_path().string());
            // The data file's digest is taken while it streams out: it is never held whole.
            Utils::Md5Hasher hasher;
            Utils::FileSystem::WriteStreamed(data.string(), [&](const ByteSink& sink) {
                // Each block goes to the hasher and to the file in one pass, so the digest matches
                // the bytes written without reading them back.
                WriteDataFile(o.bundles, o.key, [&](std::span<const std::uint8_t> bytes) {
                    hasher.Update(bytes);
                    sink(bytes);
                });
            });
            // Kept in the order of `outputs`, since the loop that fills the version list pairs
            // them by position.
            digests.push_back(hasher.Final());
            Utils::FileSystem::WriteAllBytes(data.string() + ContentSettings::kDescribeExtension,
                                             o.describe);
            summary.bytes += o.size + o.describe.size();
            summary.dataFileNames.push_back(o.name);
            step(o.name);
        }
        // An update repeats the installed entries and adds its own behind them, in the order in
        // which ReadInstalled lets later files win.
        ojson list = options.since ? installed.list : ojson::array();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const Output& o = outputs[i];
            list.push_back({{"file", o.name},
                            {"size", static_cast<std::int64_t>(o.size)},
                            {"ver", p.version},
                            {"remote", false},
                            {"md5", digests[i]},
                            {"desSize", static_cast<std::int64_t>(o.describe.size())},
                            {"desMd5", Utils::HashUtil::MD5Hash(o.describe)}});
        }
        versionText = VersionFileText(p, list, options.base64VersionFile || p.base64);
        Utils::FileSystem::WriteAllText((options.out / ContentSettings::kVersionFile).string(),
                                        versionText);
        // These files go out with a full build only. The project's own copy is preferred, and the
        // text given by the caller serves when there is none.
        if (!options.since) {
            for (const auto& [name, text] : options.installedFiles) {
                fs::path own = options.project / name;
                std::string content =
                    fs::is_regular_file(own) ? Utils::FileSystem::ReadAllText(own.string()) : text;
                fs::path target = options.out / name;
                Utils::FileSystem::CreateDirectory(target.parent_path().string());
                Utils::FileSystem::WriteAllText(target.string(), content);
                summary.bytes += content.size();
            }
        }
        if (!options.since) {
            // The host reads the content with the same first key and manifest name.
            ojson host = ojson::object();
            if (!b.scriptPublicKey.empty()) host["scriptPublicKey"] = b.scriptPublicKey;
            host["firstKey"] = p.firstKey;
            host["platform"] = p.platform;
            if (!p.name.empty()) host["name"] = p.name;
            Utils::FileSystem::WriteAllText(
                (options.out / ContentSettings::kHostSettingsFile).string(), host.dump(2) + "\n");
        }
        summary.bytes += versionText.size();
        step(ContentSettings::kVersionFile);
    } catch (const Engine::IOError& e) {
        throw PackError("cannot write to " + options.out.string() + ": " + e.what());
    }
    summary.dataFiles = static_cast<int>(outputs.size());
    return summary;
}

}  // namespace Corvane::Pack
