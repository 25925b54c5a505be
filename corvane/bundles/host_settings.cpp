#include "corvane/bundles/host_settings.h"

#include <nlohmann/json.hpp>

#include "corvane/foundation/file_util.h"
#include "platform/engine/errors.h"

namespace Corvane::Core {

HostSettings HostSettings::Read(const std::string& dir) {
    using Utils::FileUtil;
    HostSettings settings;
    const std::string file =
        (dir.empty() || dir.back() == '/' ? dir : dir + "/") + ContentSettings::kHostSettingsFile;
    if (!FileUtil::Exists(file)) return settings;
    auto fail = [&](const std::string& why) -> void {
        throw Engine::FormatError("the host settings " + file + " cannot be read: " + why);
    };
    nlohmann::json j = nlohmann::json::parse(FileUtil::ReadAllText(file), nullptr, false);
    if (j.is_discarded() || !j.is_object()) fail("no JSON object");
    auto text = [&](const char* name, std::string& out) {
        auto it = j.find(name);
        if (it == j.end() || it->is_null()) return;
        if (!it->is_string()) fail(std::string("\"") + name + "\" is not a text");
        out = it->get<std::string>();
    };
    text("scriptPublicKey", settings.scriptPublicKey);
    text("firstKey", settings.firstKey);
    text("platform", settings.platform);
    if (settings.platform.empty()) fail("\"platform\" is empty");
    return settings;
}

}  // namespace Corvane::Core
