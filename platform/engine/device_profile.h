#pragma once
// Device profiles as JSON text: the members of `DeviceProfile` that a profile file may set
// ("deviceName", "deviceModel", "graphicsDeviceName", "operatingSystem", "supportsAstc6x6",
// "identifier", "screenWidth", "screenHeight", "systemLanguage" by its English name).

#include <string_view>

#include "platform/engine/application.h"

namespace Engine {

/// Sets the members of `profile` that the JSON object `text` names; the others keep their
/// values. Throws `FormatError` for text that is not such an object or a member of the wrong
/// type, or for a screen side outside 1 to `SystemInfo::maxTextureSize()`, leaving `profile`
/// unchanged.
void ApplyDeviceProfile(std::string_view text, DeviceProfile& profile);

}  // namespace Engine
