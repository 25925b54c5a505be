// Arbitrary bytes read as a device profile and as the host settings ("host.json"). Malformed
// text fails with a format error and leaves the profile as it was.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/bundles/host_settings.h"
#include "platform/engine/device_profile.h"
#include "platform/engine/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Engine::DeviceProfile profile;
    try {
        Engine::ApplyDeviceProfile(text, profile);
    } catch (const Engine::FormatError&) {
    }
    try {
        Corvane::Core::HostSettings::Parse(text, "host.json");
    } catch (const Engine::FormatError&) {
    }
    return 0;
}
