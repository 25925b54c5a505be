#include "corvane/bundles/host_settings.h"

#include "corvane/foundation/file_util.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"

namespace Corvane::Core {

HostSettings HostSettings::Parse(std::string_view text, const std::string& file) {
    HostSettings settings;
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
        if (it == j.end() || it->is_null()) return;
        if (!it->is_string()) fail(std::string("\"") + name + "\" is not a text");
        out = it->get<std::string>();
    };
    member("scriptPublicKey", settings.scriptPublicKey);
    member("firstKey", settings.firstKey);
    member("platform", settings.platform);
    if (settings.platform.empty()) fail("\"platform\" is empty");
    return settings;
}

HostSettings HostSettings::Read(const std::string& dir) {
    using Utils::FileUtil;
    const std::string file =
        (dir.empty() || dir.back() == '/' ? dir : dir + "/") + ContentSettings::kHostSettingsFile;
    if (!FileUtil::Exists(file)) return HostSettings{};
    return Parse(FileUtil::ReadAllText(file), file);
}

}  // namespace Corvane::Core
