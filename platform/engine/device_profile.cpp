/*
 * Overlays the members named in JSON text onto a device profile, all or nothing: a working copy
 * takes the values and is checked, and it replaces the caller's profile only after the last check
 * has passed.
 */
#include "platform/engine/device_profile.h"

#include <string>
#include <utility>

#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"

namespace Engine {

void ApplyDeviceProfile(std::string_view text, DeviceProfile& profile) {
    DeviceProfile p = profile;
    try {
        auto j = ParseBoundedJson(text);
        if (!j.is_object()) throw FormatError("a device profile is a JSON object");
        // Passing the current value as the default keeps a member the text leaves out; a value of
        // the wrong type makes the JSON library throw, which the handler below turns into a
        // `FormatError`.
        p.deviceName = j.value("deviceName", p.deviceName);
        p.deviceModel = j.value("deviceModel", p.deviceModel);
        p.graphicsDeviceName = j.value("graphicsDeviceName", p.graphicsDeviceName);
        p.operatingSystem = j.value("operatingSystem", p.operatingSystem);
        p.supportsAstc6x6 = j.value("supportsAstc6x6", p.supportsAstc6x6);
        p.identifier = j.value("identifier", p.identifier);
        p.screenWidth = j.value("screenWidth", p.screenWidth);
        p.screenHeight = j.value("screenHeight", p.screenHeight);
        p.decimalSeparator = j.value("decimalSeparator", p.decimalSeparator);
        // The screen is the render size: a frame, and every screenshot, is made at it.
        const int max = SystemInfo::maxTextureSize();
        // This tests the merged values, so a size that came in with the caller's profile is
        // checked even when the text names neither side.
        for (auto [name, value] :
             {std::pair{"screenWidth", p.screenWidth}, std::pair{"screenHeight", p.screenHeight}}) {
            if (value < 1 || value > max)
                throw FormatError(std::string("device profile member \"") + name + "\" is " +
                                  std::to_string(value) + ", not a size of 1 to " +
                                  std::to_string(max) + " pixels");
        }
        // Language and platform arrive as names that need translating, so presence is tested
        // instead of using a default.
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
