/*
 * Turns the text of a version record into an AutoUpdateConfig and back. An installed text is first
 * unwrapped to JSON and then takes the common route: parse, check that the root is an object, copy
 * member by member through small readers that throw at the first wrong type. FromJson catches
 * those and the parser's own errors in one place, so callers see an empty result and a reason.
 * ToJson writes the member names the readers look up, so a new field needs code on both sides.
 */
#include "corvane/update/auto_update_config.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "corvane/foundation/base64.h"
#include "platform/engine/bounded_json.h"

namespace App {

namespace {

using Json = nlohmann::json;

// A member with the wrong type; the message names it.
struct MappingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Treats a null member like an absent one, so either way the field keeps its default. The pointer
// leads into `object` and is valid only while that parsed tree lives unchanged. Anything but an
// object looks empty here, so callers check is_object first.
const Json* Member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Leaves `out` alone when the member is absent, so a preset such as the tag "_" survives, whereas
// an explicit "" replaces it.
void ReadText(const Json& object, const char* name, std::string& out) {
    const Json* v = Member(object, name);
    if (!v) return;
    if (!v->is_string()) throw MappingError(std::string("\"") + name + "\" is not a text");
    out = v->get<std::string>();
}

// A whole number of 32 bits, or none when absent.
std::optional<std::int32_t> ReadSize(const Json& j, const char* name, const std::string& where) {
    const Json* size = Member(j, name);
    if (!size) return std::nullopt;
    if (!size->is_number_integer())
        throw MappingError(where + "." + name + " is not a whole number");
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The parser keeps non-negative integers as unsigned, so each kind is compared in its own
    // type. Read as signed, 18446744073709551615 would turn into -1 and pass; compared unsigned it
    // is refused, as is 2147483648, while -1 itself is accepted.
    const bool fits = size->is_number_unsigned()
                          ? size->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)
                          : size->get<std::int64_t>() >= kMin && size->get<std::int64_t>() <= kMax;
    if (!fits) throw MappingError(where + "." + name + " is outside 32 bits");
    return static_cast<std::int32_t>(size->get<std::int64_t>());
}

// An MD5 digest: 32 hexadecimal digits, kept in lower case.
void ReadDigest(const Json& j, const char* name, const std::string& where, std::string& out) {
    ReadText(j, name, out);
    bool hex = out.size() == 32;
    // Lowers the letters in place through the reference, since BytesMatch and FileMatches compare
    // digests as exact text. An empty text skips both this loop and the error below, and stands
    // for no digest.
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    if (!out.empty() && !hex)
        throw MappingError(where + "." + name + " is not 32 hexadecimal digits");
}

void ReadItem(const Json& j, std::size_t index, AutoUpdateItem& item) {
    const std::string where = "list[" + std::to_string(index) + "]";
    if (!j.is_object()) throw MappingError(where + " is not an object");
    ReadText(j, "file", item.file);
    ReadText(j, "ver", item.ver);
    if (auto size = ReadSize(j, "size", where)) item.size = *size;
    if (const Json* remote = Member(j, "remote")) {
        if (!remote->is_boolean()) throw MappingError(where + ".remote is not true or false");
        item.remote = remote->get<bool>();
    }
    ReadDigest(j, "md5", where, item.md5);
    if (auto size = ReadSize(j, "desSize", where)) item.desSize = *size;
    ReadDigest(j, "desMd5", where, item.desMd5);
    if (auto size = ReadSize(j, "zsize", where)) item.zsize = *size;
    ReadDigest(j, "zmd5", where, item.zmd5);
    if (auto size = ReadSize(j, "desZsize", where)) item.desZsize = *size;
    ReadDigest(j, "desZmd5", where, item.desZmd5);
    // Filled in a local and moved over once complete. An empty object still sets `patch`, with
    // blank names and size 0; only an absent or null member leaves it unset.
    if (const Json* patch = Member(j, "patch")) {
        const std::string at = where + ".patch";
        if (!patch->is_object()) throw MappingError(at + " is not an object");
        AutoUpdatePatch p;
        ReadText(*patch, "file", p.file);
        if (auto size = ReadSize(*patch, "size", at)) p.size = *size;
        ReadDigest(*patch, "md5", at, p.md5);
        ReadText(*patch, "from", p.from);
        ReadDigest(*patch, "fromMd5", at, p.fromMd5);
        item.patch = std::move(p);
    }
}

}  // namespace

std::optional<AutoUpdateConfig> AutoUpdateConfig::FromInstalled(std::string_view text,
                                                                std::string* error) {
    auto json = Corvane::Utils::JsonOrBase64(text);
    if (!json) {
        if (error) *error = "neither JSON nor Base64";
        return std::nullopt;
    }
    return FromJson(*json, error);
}

std::optional<AutoUpdateConfig> AutoUpdateConfig::FromJson(std::string_view text,
                                                           std::string* error) {
    // The record is built in a local inside the try, so a throw at the last entry discards the
    // earlier ones too instead of returning half a list. `error` is written only on failure; after
    // a success it keeps whatever it held.
    try {
        Json j = Engine::ParseBoundedJson<Json>(text);
        if (!j.is_object()) throw MappingError("the text is not a JSON object");
        AutoUpdateConfig c;
        ReadText(j, "version", c.version);
        if (const Json* list = Member(j, "list")) {
            if (!list->is_array()) throw MappingError("\"list\" is not an array");
            c.list.resize(list->size());
            for (std::size_t i = 0; i < list->size(); ++i)
                ReadItem((*list)[i], i, c.list[i]);
        }
        ReadText(j, "downloadRoot", c.downloadRoot);
        ReadText(j, "updateURL", c.updateURL);
        ReadText(j, "tag", c.tag);
        if (const Json* words = Member(j, "words")) {
            if (!words->is_array()) throw MappingError("\"words\" is not an array");
            for (const Json& w : *words) {
                if (!w.is_string()) throw MappingError("\"words\" holds something not a text");
                c.words.push_back(w.get<std::string>());
            }
        }
        ReadText(j, "identifier", c.identifier);
        ReadText(j, "tip", c.tip);
        return c;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::string AutoUpdateConfig::ToJson() const {
    // The ordered variant keeps members in insertion order; the plain `json` type would sort them
    // by name.
    nlohmann::ordered_json j;
    j["version"] = version;
    j["list"] = nlohmann::ordered_json::array();
    for (const auto& item : list) {
        nlohmann::ordered_json e;
        e["file"] = item.file;
        e["size"] = item.size;
        e["ver"] = item.ver;
        e["remote"] = item.remote;
        // Optional members are left out at their default, which reads back the same. The size
        // tests use != 0, so a negative value is written too and survives the round trip.
        if (!item.md5.empty()) e["md5"] = item.md5;
        if (item.desSize != 0) e["desSize"] = item.desSize;
        if (!item.desMd5.empty()) e["desMd5"] = item.desMd5;
        if (item.zsize != 0) e["zsize"] = item.zsize;
        if (!item.zmd5.empty()) e["zmd5"] = item.zmd5;
        if (item.desZsize != 0) e["desZsize"] = item.desZsize;
        if (!item.desZmd5.empty()) e["desZmd5"] = item.desZmd5;
        if (item.patch) {
            nlohmann::ordered_json p;
            p["file"] = item.patch->file;
            p["size"] = item.patch->size;
            if (!item.patch->md5.empty()) p["md5"] = item.patch->md5;
            p["from"] = item.patch->from;
            if (!item.patch->fromMd5.empty()) p["fromMd5"] = item.patch->fromMd5;
            e["patch"] = std::move(p);
        }
        j["list"].push_back(std::move(e));
    }
    j["downloadRoot"] = downloadRoot;
    j["updateURL"] = updateURL;
    j["tag"] = tag;
    j["words"] = words;
    j["identifier"] = identifier;
    j["tip"] = tip;
    // Texts from the network are not trusted to be valid UTF-8; replace what is not.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace App
