/*
 * Turns the JSON text of the host settings into a `HostSettings` and checks it before anyone uses
 * it. `Read` finds the file and hands its text to `Parse`, which starts from the defaults,
 * overwrites them with the members present and throws on the first bad one.
 */
#include "corvane/bundles/host_settings.h"

#include <algorithm>

#include "corvane/foundation/base64.h"
#include "corvane/foundation/file_util.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"

namespace Corvane::Core {

HostSettings HostSettings::Parse(std::string_view text, const std::string& file) {
    HostSettings settings;
    // Always throws, so the code after a call to it can rely on the condition just tested.
    auto fail = [&](const std::string& why) -> void {
        throw Engine::FormatError("the host settings " + file + " cannot be read: " + why);
    };
    nlohmann::json j;
    try {
        j = Engine::ParseBoundedJson(text);
    } catch (const nlohmann::json::exception& e) {
        fail(e.what());
    }
    if (!j.is_object()) fail("no JSON object");
    auto member = [&](const char* name, std::string& out) {
        auto it = j.find(name);
        // A null member counts as missing and keeps its default, whereas an empty text replaces
        // it, hence the check for an empty platform below.
        if (it == j.end() || it->is_null()) return;
        if (!it->is_string()) fail(std::string("\"") + name + "\" is not a text");
        out = it->get<std::string>();
    };
    member("scriptPublicKey", settings.scriptPublicKey);
    member("firstKey", settings.firstKey);
    member("platform", settings.platform);
    member("caFile", settings.caFile);
    member("name", settings.name);
    if (settings.platform.empty()) fail("\"platform\" is empty");
    if (settings.firstKey.size() != 4 ||
        !std::all_of(settings.firstKey.begin(), settings.firstKey.end(),
                     [](char c) { return c >= 0x20 && c < 0x7f; }))
        fail("\"firstKey\" is not 4 printable ASCII characters");
    // A damaged key would only show as signatures that never verify: its form is checked here.
    if (!settings.scriptPublicKey.empty()) {
        // An empty key skips this check and stays allowed.
        const auto key = Utils::DecodeBase64(settings.scriptPublicKey);
        if (!key || key->size() != 32)
            fail("\"scriptPublicKey\" is not the Base64 text of a 32-byte public key");
    }
    return settings;
}

std::string HostSettings::CaFilePath(const std::string& dir) const {
    // With `dir` "content", "certs/ca.pem" becomes "content/certs/ca.pem"; an absolute path, or an
    // empty `dir`, leaves `caFile` unchanged.
    if (caFile.empty() || caFile.front() == '/' || dir.empty()) return caFile;
    return (dir.back() == '/' ? dir : dir + "/") + caFile;
}

HostSettings HostSettings::Read(const std::string& dir) {
    using Utils::FileUtil;
    // An empty `dir` gets no slash, which would turn the relative file name into one at the root.
    const std::string file =
        (dir.empty() || dir.back() == '/' ? dir : dir + "/") + ContentSettings::kHostSettingsFile;
    if (!FileUtil::Exists(file)) return HostSettings{};
    return Parse(FileUtil::ReadAllText(file), file);
}

}  // namespace Corvane::Core
