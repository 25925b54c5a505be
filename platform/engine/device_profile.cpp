#include "platform/engine/device_profile.h"

#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"

namespace Engine {

void ApplyDeviceProfile(std::string_view text, DeviceProfile& profile) {
    DeviceProfile p = profile;
    try {
        auto j = ParseBoundedJson(text);
        if (!j.is_object()) throw FormatError("a device profile is a JSON object");
        p.deviceName = j.value("deviceName", p.deviceName);
        p.deviceModel = j.value("deviceModel", p.deviceModel);
        p.graphicsDeviceName = j.value("graphicsDeviceName", p.graphicsDeviceName);
        p.operatingSystem = j.value("operatingSystem", p.operatingSystem);
        p.supportsAstc6x6 = j.value("supportsAstc6x6", p.supportsAstc6x6);
        p.identifier = j.value("identifier", p.identifier);
        p.screenWidth = j.value("screenWidth", p.screenWidth);
        p.screenHeight = j.value("screenHeight", p.screenHeight);
        p.decimalSeparator = j.value("decimalSeparator", p.decimalSeparator);
        if (j.contains("systemLanguage"))
            p.systemLanguage = LanguageFromName(j["systemLanguage"].get<std::string>());
        if (j.contains("platform") &&
            !PlatformFromName(j["platform"].get<std::string>(), p.platform))
            throw FormatError("unknown platform " + j["platform"].dump());
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(e.what());
    }
    profile = std::move(p);
}

}  // namespace Engine
