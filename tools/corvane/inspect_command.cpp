// `corvane inspect`: what a content file holds, as text or JSON, so that what an update shipped
// can be seen without a script: data files (their bundles, sizes, digests, assets and dependencies),
// describe files, version records, loose bundles, navigation data, data tables and UI packages.
// These files come from elsewhere, so every length and offset is checked before it is used and
// a damaged file is refused with what is wrong.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bundles/content_settings.h"
#include "corvane/external/database.h"
#include "corvane/foundation/base64.h"
#include "corvane/foundation/hash_util.h"
#include "platform/engine/assets/bundle_format.h"
#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"
#include "platform/ui/package.h"
#include "tools/corvane/byte_size.h"
#include "tools/corvane/commands.h"

namespace Corvane::Tools {

namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using Core::ContentSettings;

/// A file that is not what it claims to be; the message says what is wrong.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 256 MiB, 268,435,456 bytes. ReadWhole checks it before allocating, and AssetBytes applies the
// same limit to one asset taken out of a larger data file or bundle.
constexpr std::uint64_t kMaxWholeFile = 256u << 20;  // files read whole (all but data files)
// 64 MiB. BundleJson checks a manifest against this before it reserves the text, because the
// manifest is parsed in memory while the rest of a bundle is merely listed and hashed.
constexpr std::uint64_t kMaxManifest = 64u << 20;

// What the command line gave, filled in by the option parser before RunInspectCommand reads it. An
// empty string means the option was not given.
struct InspectArgs {
    std::string path;
    bool json = false;
    // When empty, Inspect works the kind out from the file's name, its neighbours and its first
    // four bytes.
    std::string as;
    std::string firstKey;
    std::string asset;
};

// Asks for the size first and refuses a file over the limit before any memory is reserved for it.
// An empty file gives an empty vector, so callers must cope with zero bytes.
std::vector<std::uint8_t> ReadWhole(const fs::path& path) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) throw Damaged("cannot read " + path.string() + ": " + ec.message());
    if (size > kMaxWholeFile)
        throw Damaged(path.string() + " is " + std::to_string(size) +
                      " bytes, more than such a file holds");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    // A stream that failed to open also fails here, so this one test covers both a file that
    // cannot be opened and one that became shorter after its size was taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw Damaged("cannot read " + path.string());
    return bytes;
}

// Turns whatever the parser throws into Damaged, with the name of the text in front, so that the
// user sees which part of which file was bad.
ojson ParseJsonText(std::string_view text, const std::string& what) {
    try {
        return Engine::ParseBoundedJson<ojson>(text.begin(), text.end());
    } catch (const std::exception& e) {
        throw Damaged(what + " is not valid JSON (" + e.what() + ")");
    }
}

// Reads a little-endian number by starting at its last byte and shifting the earlier ones in below
// it: the bytes 34 12 (hex) give 0x1234. The caller must make sure that the bytes are there and
// that there are at most 8.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// --- describe files --------------------------------------------------------------------------

struct DescribeItem {
    std::string bundle;
    // Where the bundle lies in the data file, not counting the describe key: the real start is off
    // plus Describe::keyLength. DecodeDescribe refuses negative values, which lets callers cast
    // both to unsigned.
    std::int64_t off = 0, len = 0;
};

// The decoded describe file. The key length is kept after decoding because it is also the distance
// by which every bundle is shifted in the data file.
struct Describe {
    std::size_t keyLength = 0;
    std::vector<DescribeItem> items;
};

// Undoes two layers of XOR. Byte 0 is the key length, the key follows, XORed with the first key,
// and the rest is a JSON item table XORed with that key. The first key is indexed modulo 4, so it
// must have 4 characters, as FirstKeyFor demands of a given one.
Describe DecodeDescribe(const std::vector<std::uint8_t>& des, const std::string& firstKey,
                        const std::string& shown) {
    // The empty test has to come first, since the others read des[0]. A key length of 0 would make
    // the modulo below divide by zero. With a length of 16 the file needs at least 17 bytes.
    if (des.empty() || des[0] == 0 || des.size() < 1u + des[0])
        throw Damaged(shown +
                      ": too short for its key (a describe file starts with its key "
                      "length, then the key)");
    Describe d;
    d.keyLength = des[0];
    std::vector<std::uint8_t> key(d.keyLength);
    // The first key repeats every 4 bytes, so key byte 5 is combined with firstKey[1].
    for (std::size_t i = 0; i < d.keyLength; ++i)
        key[i] = des[1 + i] ^ static_cast<std::uint8_t>(firstKey[i % 4]);
    std::string table;
    table.reserve(des.size() - d.keyLength - 1);
    // The key starts over at the table's first byte, not at the file's. With a 16-byte key the
    // table begins at byte 17, which uses key[0], and byte 33 uses key[0] again.
    for (std::size_t i = d.keyLength + 1; i < des.size(); ++i)
        table.push_back(static_cast<char>(des[i] ^ key[(i - d.keyLength - 1) % d.keyLength]));
    // XOR with a wrong key yields bytes rather than an error, so the opening brace is the first
    // sign that the key was right. Testing it here allows a hint about the key instead of a JSON
    // syntax message.
    if (table.empty() || table.front() != '{')
        throw Damaged(shown +
                      ": the item table does not decode (damaged, or another first key: "
                      "see --first-key)");
    const ojson j = ParseJsonText(table, shown + ": the item table");
    if (!j.is_object() || !j.contains("items") || !j["items"].is_array())
        throw Damaged(shown + ": the item table has no \"items\" array");
    std::size_t index = 0;
    for (const auto& item : j["items"]) {
        // Each type test stands before the get that relies on it, so a wrong type is reported as a
        // bad item with its index rather than as a JSON library error.
        if (!item.is_object() || !item.contains("key") || !item["key"].is_string() ||
            !item.contains("off") || !item["off"].is_number_integer() || !item.contains("len") ||
            !item["len"].is_number_integer() || item["off"].get<std::int64_t>() < 0 ||
            item["len"].get<std::int64_t>() < 0 || item["key"].get<std::string>().empty())
            throw Damaged(shown + ": item " + std::to_string(index) +
                          " must hold a bundle name \"key\" and \"off\" and \"len\" of 0 or more");
        d.items.push_back({item["key"].get<std::string>(), item["off"].get<std::int64_t>(),
                           item["len"].get<std::int64_t>()});
        ++index;
    }
    return d;
}

// --- bundles ---------------------------------------------------------------------------------

struct BundleAsset {
    std::string path;
    // The code as stored, kept even when it names no known type, so that such an asset can still
    // be listed.
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint64_t offset = 0, size = 0;
};

struct BundleTable {
    std::string name;
    // The size the header claims. It may be less than the space the bundle was given, and it is
    // the length BundleJson hashes.
    std::uint64_t size = 0;
    std::vector<BundleAsset> assets;
};

// Reads the header and asset table of the bundle at `start` of `in`, which holds `avail` bytes
// from there on.
BundleTable ReadBundleTable(std::istream& in, std::uint64_t start, std::uint64_t avail,
                            const std::string& shown) {
    // Fields used from the header: magic at 0, version at 4, bundle size at 8 (8 bytes), name
    // length at 16, asset count at 20 and table length at 24. The name and then the asset table
    // follow the header directly.
    std::uint8_t header[Engine::BundleFormat::kHeaderSize];
    // The stream is shared between bundles and digests. A seek does nothing on a stream in a
    // failed state, so the state is cleared before each one.
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    // The available length is tested as well as the read, because inside a data file a read past a
    // short bundle would succeed and return bytes of whatever follows it.
    if (avail < sizeof header || !in.read(reinterpret_cast<char*>(header), sizeof header))
        throw Damaged(shown + ": shorter than a bundle header");
    if (std::memcmp(header, Engine::BundleFormat::kMagic, 4) != 0)
        throw Damaged(shown + ": not a bundle (no \"CVBN\" at its start)");
    if (Le(header + 4, 4) != Engine::BundleFormat::kVersion)
        throw Damaged(shown + ": bundle format version " + std::to_string(Le(header + 4, 4)) +
                      " (this host reads " + std::to_string(Engine::BundleFormat::kVersion) + ")");
    BundleTable t;
    t.size = Le(header + 8, 8);
    // The three are 4-byte fields held in 64 bits, so the sum in the check below cannot wrap
    // around.
    const std::uint64_t nameLength = Le(header + 16, 4), count = Le(header + 20, 4),
                        tableLength = Le(header + 24, 4);
    if (t.size > avail)
        throw Damaged(shown + ": the bundle claims " + std::to_string(t.size) + " bytes, only " +
                      std::to_string(avail) + " are there");
    // The limits are applied before the buffer is allocated, so a damaged length cannot ask for
    // gigabytes. The lengths must also fit in the claimed size, which was itself just compared
    // with the bytes present.
    if (nameLength > Engine::BundleFormat::kMaxNameLength ||
        tableLength > Engine::BundleFormat::kMaxTableLength ||
        sizeof header + nameLength + tableLength > t.size)
        throw Damaged(shown + ": the bundle's name and asset table do not fit in it");
    // Name and table are read in one piece, and the position below runs through both, starting
    // just after the name.
    std::vector<std::uint8_t> rest(nameLength + tableLength);
    if (!in.read(reinterpret_cast<char*>(rest.data()), static_cast<std::streamsize>(rest.size())))
        throw Damaged(shown + ": the bundle ends inside its asset table");
    t.name.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(nameLength));
    std::size_t at = nameLength;
    // The count needs no limit of its own. An asset uses up at least 20 bytes of the table, so a
    // count that is too high runs out of table and is refused in the loop.
    for (std::uint64_t i = 0; i < count; ++i) {
        auto fault = [&](const std::string& what) {
            return Damaged(shown + ": asset " + std::to_string(i) + " of bundle " + t.name + ": " +
                           what);
        };
        // The position does not pass the end of the buffer, so this unsigned subtraction cannot
        // wrap. The fixed part must be present before the path length can be read from it.
        if (rest.size() - at < Engine::BundleFormat::kEntryFixedSize)
            throw fault("the asset table ends inside it");
        const std::size_t pathLength = Le(&rest[at], 2);
        if (rest.size() - at - Engine::BundleFormat::kEntryFixedSize < pathLength)
            throw fault("the asset table ends inside it");
        BundleAsset a;
        // An entry is a 2-byte path length, the path, one byte of type, one of flags, then offset
        // and size at 8 bytes each.
        a.path.assign(reinterpret_cast<const char*>(&rest[at + 2]), pathLength);
        at += 2 + pathLength;
        a.type = rest[at];
        a.flags = rest[at + 1];
        a.offset = Le(&rest[at + 2], 8);
        a.size = Le(&rest[at + 10], 8);
        // 1 + 1 + 8 + 8 bytes after the path. Together with the 2 length bytes, an asset with a
        // 10-character path moves the position on by 30.
        at += 18;
        // Compared by subtraction, because offset plus size could overflow with damaged values. In
        // a bundle of 1000 bytes, offset 900 with size 100 passes and size 101 is refused.
        // BundleJson and AssetBytes rely on this when they seek.
        if (a.offset > t.size || a.size > t.size - a.offset)
            throw fault(a.path + " lies past the end of the bundle");
        t.assets.push_back(std::move(a));
    }
    // Catches an asset count that is too low, which would otherwise drop the remaining entries
    // from the listing without a word.
    if (at != rest.size()) throw Damaged(shown + ": the asset table is longer than its assets");
    return t;
}

// Hashes a range of the stream in blocks of 64 KiB, so memory use does not grow with the file. A
// size of 0 gives the digest of no bytes. The stream is left at the end of the range.
std::string Digest(std::istream& in, std::uint64_t start, std::uint64_t size) {
    Utils::Md5Hasher hasher;
    std::vector<std::uint8_t> block(1 << 16);
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    for (std::uint64_t left = size; left > 0;) {
        // The last block is cut to what is left, so bytes after the range stay out of the digest:
        // 150,000 bytes are read as 65,536, 65,536 and 18,928.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n)))
            throw Damaged("the file ended while it was read");
        hasher.Update(std::span<const std::uint8_t>(block.data(), n));
        left -= n;
    }
    return hasher.Final();
}

// Lists the assets, reads any manifest among them and hashes the whole bundle. Dependencies found
// in manifests are added to the caller's object, which gathers them over all bundles of a data
// file; if a bundle name occurs again, the later list replaces the earlier one.
ojson BundleJson(std::istream& in, std::uint64_t start, const BundleTable& t,
                 const std::string& shown, ojson& dependencies) {
    ojson assets = ojson::array();
    for (const BundleAsset& a : t.assets) {
        const auto type = static_cast<Engine::AssetType>(a.type);
        // The name is looked up for known types alone; any other asset is shown by its number,
        // such as "code 200".
        ojson entry = {
            {"path", a.path},
            {"type", Engine::IsKnownAssetType(a.type) ? Engine::AssetTypeName(type)
                                                      : "code " + std::to_string(a.type)},
            {"size", a.size}};
        // Set when the flag is on and otherwise left out. PrintBundles tests for the presence of
        // the key, not its value.
        if (a.flags & Engine::BundleFormat::kFlagMain) entry["main"] = true;
        assets.push_back(std::move(entry));
        if (type == Engine::AssetType::Manifest) {
            if (a.size > kMaxManifest) throw Damaged(shown + ": the manifest is too large");
            // ReadBundleTable has already placed the asset inside its bundle, so what remains to
            // go wrong here is the read itself.
            std::string text(a.size, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(start + a.offset));
            if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
                throw Damaged(shown + ": the manifest ends early");
            const ojson m = ParseJsonText(text, shown + ": the manifest of " + t.name);
            if (!m.is_object() || !m.contains("bundles") || !m["bundles"].is_array())
                throw Damaged(shown + ": the manifest of " + t.name + " has no \"bundles\" list");
            for (const auto& b : m["bundles"]) {
                // A bundle may leave out its dependencies, which counts as having none, but if the
                // key is there it must hold an array.
                if (!b.is_object() || !b.contains("name") || !b["name"].is_string() ||
                    (b.contains("dependencies") && !b["dependencies"].is_array()))
                    throw Damaged(shown + ": the manifest of " + t.name +
                                  " has an entry without a name or with bad dependencies");
                ojson list = ojson::array();
                for (const auto& d : b.value("dependencies", ojson::array()))
                    if (d.is_string()) list.push_back(d);
                // Bundles without dependencies are left out, so an empty object at the end means
                // there is nothing to print.
                if (!list.empty()) dependencies[b["name"].get<std::string>()] = list;
            }
        }
    }
    return {{"name", t.name},
            {"size", t.size},
            {"md5", Digest(in, start, t.size)},
            {"assets", std::move(assets)}};
}

// --- the kinds of file ----------------------------------------------------------------------

std::string FirstKeyFor(const fs::path& path, const std::string& given) {
    // The sources are tried in order: the option, host.json in the same folder, the default. A bad
    // option is an error, while an unusable key in host.json falls through to the default.
    if (!given.empty()) {
        // Where char is signed, bytes above 0x7F are negative and fail the lower bound; where it
        // is unsigned they fail the upper one. Non-ASCII text is refused either way.
        const bool printable =
            std::all_of(given.begin(), given.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (given.size() != 4 || !printable)
            throw std::invalid_argument("--first-key must be 4 printable ASCII characters");
        return given;
    }
    // The installed content's host settings beside the file, else the default key.
    const fs::path host = path.parent_path() / ContentSettings::kHostSettingsFile;
    std::error_code ec;
    // If the size cannot be read, file_size returns the largest possible value, so the comparison
    // with 1 MiB fails and the file is passed over.
    if (fs::is_regular_file(host, ec) && fs::file_size(host, ec) < (1u << 20)) {
        const auto bytes = ReadWhole(host);
        try {
            // Any length other than 4 is ignored, because DecodeDescribe takes the key's
            // characters at positions 0 to 3.
            const ojson j = Engine::ParseBoundedJson<ojson>(bytes.begin(), bytes.end());
            if (j.is_object() && j.contains("firstKey") && j["firstKey"].is_string() &&
                j["firstKey"].get<std::string>().size() == 4)
                return j["firstKey"].get<std::string>();
        } catch (const std::exception&) {
            // A damaged host.json names no key; the default one is tried.
        }
    }
    return ContentSettings::kDefaultFirstKey;
}

// Shows the offsets as the describe file stores them. InspectDataFile adds the key length to reach
// the bytes, so an offset of 100 with a 16-byte key is position 116 in the data file.
ojson InspectDescribe(const fs::path& path, const std::string& firstKey) {
    const Describe d = DecodeDescribe(ReadWhole(path), firstKey, path.string());
    ojson items = ojson::array();
    for (const auto& i : d.items)
        items.push_back({{"bundle", i.bundle}, {"offset", i.off}, {"size", i.len}});
    return {{"kind", "describe file"}, {"keyLength", d.keyLength}, {"bundles", std::move(items)}};
}

// Uses the describe file as the index: decodes it, then visits each bundle at its place in the
// data file and compares the two accounts. The data file is streamed, not loaded, so its size is
// not limited by kMaxWholeFile.
ojson InspectDataFile(const fs::path& path, const std::string& firstKey) {
    // The extension is added to the full file name and does not replace the one already there.
    const fs::path desPath = path.string() + ContentSettings::kDescribeExtension;
    const Describe d = DecodeDescribe(ReadWhole(desPath), firstKey, desPath.string());
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) throw Damaged("cannot read " + path.string() + ": " + ec.message());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Damaged("cannot read " + path.string());
    ojson bundles = ojson::array(), dependencies = ojson::object();
    std::uint64_t assets = 0;
    for (const DescribeItem& item : d.items) {
        const std::string shown = path.string() + ", bundle " + item.bundle;
        // Bundles lie behind a stretch as long as the describe key. The offset is not negative and
        // a key has at most 255 bytes, so the unsigned sum cannot wrap.
        const std::uint64_t start = static_cast<std::uint64_t>(item.off) + d.keyLength;
        // The start is tested first so that the subtraction after it cannot go below zero. In a
        // file of 1000 bytes, a bundle at 116 may have up to 884.
        if (start > size || static_cast<std::uint64_t>(item.len) > size - start)
            throw Damaged(shown + ": the describe file places it at " + std::to_string(start) +
                          " with " + std::to_string(item.len) + " bytes, past the end of the " +
                          std::to_string(size) + "-byte data file");
        const BundleTable t =
            ReadBundleTable(in, start, static_cast<std::uint64_t>(item.len), shown);
        // The name inside the bundle must match the one in the describe file. This catches an
        // offset that lands on a different, otherwise valid bundle.
        if (t.name != item.bundle)
            throw Damaged(shown + ": the bytes there are the bundle " + t.name);
        assets += t.assets.size();
        bundles.push_back(BundleJson(in, start, t, shown, dependencies));
    }
    // The digest of the whole file means a second pass from byte 0 over the same stream, after the
    // bundles have been hashed one by one.
    return {{"kind", "data file"},
            {"file", path.filename().string()},
            {"size", size},
            {"md5", Digest(in, 0, size)},
            {"assets", assets},
            {"bundles", std::move(bundles)},
            {"dependencies", std::move(dependencies)}};
}

// A loose bundle has no describe file and no key: it starts at byte 0 and may use the whole file.
ojson InspectBundle(const fs::path& path) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) throw Damaged("cannot read " + path.string() + ": " + ec.message());
    std::ifstream in(path, std::ios::binary);
    const BundleTable t = ReadBundleTable(in, 0, size, path.string());
    ojson dependencies = ojson::object();
    ojson bundle = BundleJson(in, 0, t, path.string(), dependencies);
    // The one bundle is wrapped in an array so that the document has the same form as a data
    // file's and PrintBundles can print both.
    return {{"kind", "bundle"},
            {"bundles", ojson::array({std::move(bundle)})},
            {"dependencies", std::move(dependencies)}};
}

// Copies the known keys into a fresh document. Something that is not an object contains no
// "version", so an array or a bare string is refused by the first check when the kind was forced
// with --as.
ojson InspectVersionRecord(const ojson& j, const std::string& shown) {
    if (!j.contains("version") || !j["version"].is_string())
        throw Damaged(shown + ": a version record needs a text \"version\"");
    if (j.contains("list") && !j["list"].is_array())
        throw Damaged(shown + ": \"list\" must be an array");
    ojson files = ojson::array();
    std::size_t index = 0;
    // A record without a list is accepted and shown with no files.
    for (const auto& e : j.value("list", ojson::array())) {
        if (!e.is_object() || !e.contains("file") || !e["file"].is_string())
            throw Damaged(shown + ": entry " + std::to_string(index) + " has no \"file\" name");
        ojson entry = {{"file", e["file"]}};
        // Values are copied with whatever type they have, so PrintText must not assume text or
        // number for them and prints most through Shown.
        for (const char* key : {"ver", "size", "md5", "desSize", "desMd5", "remote", "zsize",
                                "zmd5", "desZsize", "desZmd5", "patch"})
            if (e.contains(key)) entry[key] = e[key];
        files.push_back(std::move(entry));
        ++index;
    }
    ojson out = {{"kind", "version record"}, {"version", j["version"]}};
    // Text values alone are taken over, because PrintText reads them as strings without another
    // check. The tag and tip appear in the JSON output but not in the text.
    for (const char* key : {"identifier", "downloadRoot", "updateURL", "tag", "tip"})
        if (j.contains(key) && j[key].is_string()) out[key] = j[key];
    out["files"] = std::move(files);
    return out;
}

// Takes the bytes rather than a path, so that it serves both a file of its own and an asset out of
// a bundle. The rotation is written in the order w, x, y, z.
ojson InspectNavigation(const std::vector<std::uint8_t>& bytes, const std::string& shown) {
    Engine::NavMeshData data;
    std::string error;
    if (!data.Deserialize(bytes.data(), bytes.size(), error))
        throw Damaged(shown + ": damaged navigation data: " + error);
    const auto& b = data.sourceBounds;
    return {{"kind", "navigation data"},
            {"tileBytes", data.tile().size()},
            {"position", {data.position.x, data.position.y, data.position.z}},
            {"rotation", {data.rotation.w, data.rotation.x, data.rotation.y, data.rotation.z}},
            {"boundsCenter", {b.center.x, b.center.y, b.center.z}},
            {"boundsSize", {b.size.x, b.size.y, b.size.z}}};
}

// There is no default branch, so a kind missing from the switch is shown as "none".
const char* TableTypeName(std::uint8_t code) {
    switch (External::TableTypeOf(code)) {
        case External::TableType::Byte:
            return "byte";
        case External::TableType::Short:
            return "short";
        case External::TableType::Int:
            return "int";
        case External::TableType::Long:
            return "long";
        case External::TableType::Text:
            return "text";
        case External::TableType::IntArray:
            return "int array";
        case External::TableType::IntArrays:
            return "int arrays";
    }
    return "none";
}

// Lets DatabaseTable do the full read, which finds any damage, and then takes the column types
// straight from the bytes.
ojson InspectTable(const std::vector<std::uint8_t>& bytes, const std::string& shown) {
    External::DatabaseTable table;
    try {
        table.FromBinary(bytes);
    } catch (const Engine::Error& e) {
        throw Damaged(shown + ": damaged data table: " + e.what());
    }
    // A read that reports no error can still leave the table without values. The row count below
    // dereferences them, so this has to be refused first.
    if (!table.values) throw Damaged(shown + ": empty, not a data table");
    // The reader checked the counts; the column codes follow the column count.
    const auto columns = static_cast<std::size_t>(Le(bytes.data(), 4));
    ojson types = ojson::array();
    // The column count fills bytes 0 to 3 and one type code per column follows: with three columns
    // the codes are bytes 4, 5 and 6.
    for (std::size_t c = 0; c < columns; ++c)
        types.push_back(TableTypeName(bytes[4 + c]));
    return {{"kind", "data table"}, {"rows", table.values->size()}, {"columns", std::move(types)}};
}

// The parser receives the name separately; callers pass the file name without folder and
// extension. Any item that is not an image is listed as a component.
ojson InspectUiPackage(std::string_view text, const std::string& name, const std::string& shown) {
    std::shared_ptr<UI::Package> package;
    try {
        package = UI::Package::Parse(text, name);
    } catch (const Engine::Error& e) {
        throw Damaged(shown + ": " + e.what());
    }
    ojson items = ojson::array();
    for (const auto& item : package->items()) {
        ojson entry = {{"id", item->id()},
                       {"name", item->name()},
                       {"type", item->type() == UI::PackageItemType::Image ? "image" : "component"},
                       {"width", item->width()},
                       {"height", item->height()}};
        items.push_back(std::move(entry));
    }
    return {{"kind", "UI package"}, {"id", package->id()}, {"items", std::move(items)}};
}

// The bytes of the asset `assetPath` of the data file or loose bundle at `path`, with its type.
std::pair<std::vector<std::uint8_t>, std::uint8_t> AssetBytes(const fs::path& path, bool dataFile,
                                                              const std::string& firstKey,
                                                              const std::string& assetPath) {
    // Builds a list of places to search, one per bundle, so that a data file and a loose bundle
    // share the search below. A loose bundle is a single place covering the whole file.
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) throw Damaged("cannot read " + path.string() + ": " + ec.message());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bundles;  // start, length
    if (dataFile) {
        const fs::path desPath = path.string() + ContentSettings::kDescribeExtension;
        const Describe d = DecodeDescribe(ReadWhole(desPath), firstKey, desPath.string());
        for (const DescribeItem& item : d.items) {
            const std::uint64_t start = static_cast<std::uint64_t>(item.off) + d.keyLength;
            // The same bounds rule as in InspectDataFile, needed again because this path does not
            // go through that function.
            if (start > size || static_cast<std::uint64_t>(item.len) > size - start)
                throw Damaged(path.string() + ", bundle " + item.bundle +
                              ": placed past the end of the data file");
            bundles.emplace_back(start, static_cast<std::uint64_t>(item.len));
        }
    } else {
        bundles.emplace_back(0, size);
    }
    // Bundles are searched in the order of the describe file, and the first asset with the path
    // wins. The search stops there, so damage in a later bundle goes unnoticed.
    for (const auto& [start, length] : bundles) {
        const BundleTable t = ReadBundleTable(in, start, length, path.string());
        for (const BundleAsset& a : t.assets) {
            // The path must match exactly, including upper and lower case.
            if (a.path != assetPath) continue;
            if (a.size > kMaxWholeFile) throw Damaged(assetPath + " is too large to inspect");
            std::vector<std::uint8_t> bytes(a.size);
            in.clear();
            in.seekg(static_cast<std::streamoff>(start + a.offset));
            if (!in.read(reinterpret_cast<char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size())))
                throw Damaged(path.string() + ": " + assetPath + " ends early");
            return {std::move(bytes), a.type};
        }
    }
    // A path that is not found counts as a usage error, not as a damaged file, and so leads to a
    // different exit status.
    throw std::invalid_argument(path.string() + " holds no asset " + assetPath);
}

// Navigation data, data tables and UI package descriptions, by the asset's type or name.
ojson InspectAsset(const std::vector<std::uint8_t>& bytes, std::uint8_t type,
                   const std::string& assetPath, const std::string& as) {
    const std::string shown = assetPath;
    const fs::path name(assetPath);
    // Navigation data is recognised by the type code stored in the bundle; tables and UI packages
    // are told apart by the extension of the asset's path.
    if (as == "navigation" ||
        (as.empty() && type == static_cast<std::uint8_t>(Engine::AssetType::NavMeshData)))
        return InspectNavigation(bytes, shown);
    if (as == "table" || (as.empty() && name.extension() == ".bytes"))
        return InspectTable(bytes, shown);
    // The package name is the path's last part without its extension: ui/Main.json is parsed as
    // Main.
    if (as == "ui" || (as.empty() && name.extension() == ".json"))
        return InspectUiPackage(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            name.stem().string(), shown);
    throw std::invalid_argument(assetPath +
                                " is no navigation data, data table or UI package; --as names "
                                "the kind");
}

// --- which kind --------------------------------------------------------------------------------

ojson Inspect(const InspectArgs& args) {
    // Settles the kind first, then hands over to the reader for it. The result is a JSON document
    // whose "kind" tells PrintText how to show it.
    const fs::path path = args.path;
    const std::string ext = path.extension().string();
    // Worked out for every kind, so a malformed --first-key is refused even when the file needs no
    // key.
    const std::string firstKey = FirstKeyFor(path, args.firstKey);
    std::error_code ec;
    std::string as = args.as;
    if (as.empty()) {
        // Zeroed, so that a file shorter than four bytes matches neither magic and goes on to the
        // tests by name.
        char head[4] = {};
        std::ifstream(path, std::ios::binary).read(head, 4);
        // The order matters. The describe extension is tested before anything else, and a describe
        // file lying beside the path makes it a data file whatever its first bytes are. The magic
        // numbers come next, then the .bytes extension, and JSON is what remains.
        if (ext == ContentSettings::kDescribeExtension) {
            as = "describe";
        } else if (fs::is_regular_file(path.string() + ContentSettings::kDescribeExtension, ec)) {
            as = "data";
        } else if (std::memcmp(head, Engine::BundleFormat::kMagic, 4) == 0) {
            as = "bundle";
        } else if (std::memcmp(head, "CVNV", 4) == 0) {
            as = "navigation";
        } else if (ext == ".bytes") {
            as = "table";
        } else {
            as = "json";
        }
    }
    if (!args.asset.empty()) {
        if (as != "data" && as != "bundle")
            throw std::invalid_argument("--asset reads an asset out of a data file or a bundle");
        const bool dataFile = as == "data";
        auto [bytes, type] = AssetBytes(path, dataFile, firstKey, args.asset);
        // When --as was given it described the container, "data" or "bundle", which is no kind of
        // asset. It is replaced by an empty string so that InspectAsset goes by the asset's type
        // and name.
        return InspectAsset(bytes, type, args.asset, args.as == as ? std::string() : args.as);
    }
    if (as == "describe") return InspectDescribe(path, firstKey);
    if (as == "data") return InspectDataFile(path, firstKey);
    if (as == "bundle") return InspectBundle(path);
    if (as == "navigation") return InspectNavigation(ReadWhole(path), path.string());
    if (as == "table") return InspectTable(ReadWhole(path), path.string());
    // The version record (JSON or its Base64 form) and UI packages are JSON text.
    const auto bytes = ReadWhole(path);
    const std::string raw(bytes.begin(), bytes.end());
    std::optional<std::string> text = Utils::JsonOrBase64(raw);
    // Text that is neither form is passed on as it is, so that the JSON parser produces the error
    // message.
    if (!text) text = raw;
    const ojson j = ParseJsonText(*text, path.string());
    // "json" is an internal value that --as does not accept; it means the content decides. A
    // "list" makes it a version record, and this is tested before "items", so a document with both
    // is a version record.
    if (as == "version" || (as == "json" && j.is_object() && j.contains("list")))
        return InspectVersionRecord(j, path.string());
    // The package parser takes text, so it gets the decoded text and not the document parsed
    // above, which served to recognise the kind.
    if (as == "ui" || (as == "json" && j.is_object() && j.contains("items")))
        return InspectUiPackage(*text, path.stem().string(), path.string());
    throw Damaged(path.string() +
                  " is none of the files corvane inspect reads (data file, describe file, "
                  "version record, bundle, navigation data, data table, UI package); --as names "
                  "the kind");
}

// --- text output -----------------------------------------------------------------------------

void PrintBundles(const ojson& doc) {
    // Handles two shapes of entry: bundles that were read, which have an asset list and a digest,
    // and rows of a describe file, which have just a name, an offset and a size.
    for (const auto& b : doc["bundles"]) {
        if (b.contains("assets") && b["assets"].is_array()) {
            std::cout << "  " << b["name"].get<std::string>() << "  "
                      << ByteSize(b["size"].get<std::uint64_t>()) << "  md5 "
                      << b["md5"].get<std::string>() << "\n";
            for (const auto& a : b["assets"]) {
                std::cout << "    " << a["path"].get<std::string>() << "  "
                          << a["type"].get<std::string>() << ", "
                          << ByteSize(a["size"].get<std::uint64_t>())
                          << (a.contains("main") ? ", main" : "") << "\n";
            }
        } else {
            std::cout << "  " << b["bundle"].get<std::string>() << "  at "
                      << b["offset"].get<std::int64_t>() << ", "
                      << ByteSize(b["size"].get<std::uint64_t>()) << "\n";
        }
    }
    // A describe file's document has no such key, hence the test before the lookup, which on a
    // const document must not name a missing key.
    if (doc.contains("dependencies") && !doc["dependencies"].empty()) {
        std::cout << "dependencies:\n";
        for (const auto& [name, list] : doc["dependencies"].items()) {
            std::cout << "  " << name << " ->";
            for (const auto& d : list)
                std::cout << " " << d.get<std::string>();
            std::cout << "\n";
        }
    }
}

// A value as text: strings without their quotes.
std::string Shown(const ojson& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Chooses the layout by the "kind" text, which must match the strings set by the Inspect functions
// word for word. A kind without a branch here would print nothing.
void PrintText(const ojson& doc) {
    const std::string kind = doc["kind"].get<std::string>();
    if (kind == "data file") {
        std::cout << "data file " << doc["file"].get<std::string>() << ": "
                  << ByteSize(doc["size"].get<std::uint64_t>()) << ", md5 "
                  << doc["md5"].get<std::string>() << ", " << doc["bundles"].size() << " bundles, "
                  << doc["assets"].get<std::uint64_t>() << " assets\n";
        PrintBundles(doc);
    } else if (kind == "bundle") {
        std::cout << "bundle\n";
        PrintBundles(doc);
    } else if (kind == "describe file") {
        std::cout << "describe file: " << doc["bundles"].size() << " bundles, key of "
                  << doc["keyLength"].get<std::size_t>() << " bytes\n";
        PrintBundles(doc);
    } else if (kind == "version record") {
        std::cout << "version record " << doc["version"].get<std::string>() << ": "
                  << doc["files"].size() << " files\n";
        for (const char* key : {"identifier", "downloadRoot", "updateURL"})
            if (doc.contains(key) && !doc[key].get<std::string>().empty())
                std::cout << "  " << key << " " << doc[key].get<std::string>() << "\n";
        // Apart from the file name every field is optional, and each is tested before it is
        // printed.
        for (const auto& f : doc["files"]) {
            std::cout << "  " << f["file"].get<std::string>();
            if (f.contains("ver")) std::cout << "  version " << Shown(f["ver"]);
            if (f.contains("size") && f["size"].is_number())
                std::cout << "  " << f["size"].dump() << " bytes";
            if (f.contains("md5")) std::cout << "  md5 " << Shown(f["md5"]);
            if (f.contains("desMd5")) std::cout << "  describe md5 " << Shown(f["desMd5"]);
            std::cout << "\n";
            // A missing digest is shown as a question mark, so the size is still reported.
            if (f.contains("zsize"))
                std::cout << "    .zst " << Shown(f["zsize"]) << " bytes  md5 "
                          << Shown(f.value("zmd5", ojson("?"))) << "\n";
            if (f.contains("desZsize"))
                std::cout << "    describe .zst " << Shown(f["desZsize"]) << " bytes  md5 "
                          << Shown(f.value("desZmd5", ojson("?"))) << "\n";
            // The patch was copied without a check of its type, and value() throws on anything but
            // an object, so that is tested first.
            if (f.contains("patch") && f["patch"].is_object()) {
                const ojson& patch = f["patch"];
                std::cout << "    patch " << Shown(patch.value("file", ojson("?"))) << "  "
                          << Shown(patch.value("size", ojson("?"))) << " bytes  md5 "
                          << Shown(patch.value("md5", ojson("?"))) << "  from "
                          << Shown(patch.value("from", ojson("?"))) << " (md5 "
                          << Shown(patch.value("fromMd5", ojson("?"))) << ")\n";
            }
        }
    } else if (kind == "navigation data") {
        std::cout << "navigation data: a tile of " << doc["tileBytes"].get<std::size_t>()
                  << " bytes, bounds centre " << doc["boundsCenter"].dump() << " size "
                  << doc["boundsSize"].dump() << ", at " << doc["position"].dump() << "\n";
    } else if (kind == "data table") {
        std::cout << "data table: " << doc["rows"].get<std::size_t>() << " rows, "
                  << doc["columns"].size() << " columns\n";
        std::size_t i = 0;
        for (const auto& c : doc["columns"])
            std::cout << "  column " << i++ << ": " << c.get<std::string>() << "\n";
    } else if (kind == "UI package") {
        std::cout << "UI package " << doc["id"].get<std::string>() << ": " << doc["items"].size()
                  << " items\n";
        for (const auto& item : doc["items"])
            std::cout << "  " << item["id"].get<std::string>() << "  "
                      << item["name"].get<std::string>() << "  " << item["type"].get<std::string>()
                      << ", " << item["width"].dump() << "x" << item["height"].dump() << "\n";
    }
}

// Maps the outcome to an exit status: kUsage for a bad path or bad options, kFailed for a file
// that cannot be read or is damaged, kOk otherwise.
int RunInspectCommand(const InspectArgs& args) {
    std::error_code ec;
    if (!fs::is_regular_file(args.path, ec)) {
        std::cerr << "corvane inspect: " << args.path << " is no file\n";
        return ExitStatus::kUsage;
    }
    try {
        // The whole document is built before anything is printed, so an error found while reading
        // leaves standard output empty and scripts do not receive half a result.
        const ojson doc = Inspect(args);
        if (args.json) {
            std::cout << doc.dump(2) << "\n";
        } else {
            PrintText(doc);
        }
        return ExitStatus::kOk;
    } catch (const std::invalid_argument& e) {
        // This handler must stand before the general one, which would catch the same exceptions.
        // Damaged derives from runtime_error and so does not end up here.
        std::cerr << "corvane inspect: " << e.what() << "\n";
        return ExitStatus::kUsage;
    } catch (const std::exception& e) {
        std::cerr << "corvane inspect: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
}

}  // namespace

void RegisterInspectCommand(CLI::App& app, int& exitCode) {
    // Shared ownership, because the options write into these fields when the command line is
    // parsed, after this function has returned. The callback's copy of the pointer keeps them
    // alive until then.
    auto args = std::make_shared<InspectArgs>();
    CLI::App* cmd = app.add_subcommand(
        "inspect",
        "Show what a content file holds: data file, describe file, version record, bundle, "
        "navigation data, data table or UI package");
    cmd->add_option("path", args->path, "The file")->required();
    cmd->add_flag("--json", args->json, "Print JSON instead of text");
    cmd->add_option("--as", args->as, "The kind of file, when its name does not tell")
        ->check(
            CLI::IsMember({"data", "describe", "version", "bundle", "navigation", "table", "ui"}));
    cmd->add_option("--asset", args->asset,
                    "An asset of the data file or bundle to show (navigation data, data table "
                    "or UI package), by its path inside the bundle");
    cmd->add_option("--first-key", args->firstKey,
                    "The first key of describe files (default: the host.json beside the file, "
                    "else the default key)");
    // Runs when the parser has met the subcommand. The exit code is held by reference, so the
    // caller's variable must outlive the parsing.
    cmd->callback([args, &exitCode] { exitCode = RunInspectCommand(*args); });
}

}  // namespace Corvane::Tools
