// Arbitrary bytes decoded as a describe file (scrambled item table of a data file).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvane/bundles/asset_collection.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    // Damage reports go to stored preferences: keep them in memory, out of the user's folders.
    static const bool configured = [] {
        Engine::DeviceProfile profile;
        profile.preferencesPath = ":memory:";
        Engine::Application::Configure(profile);
        return true;
    }();
    (void)configured;
    Corvane::Core::AssetCollection::Parser("fuzz.des",
                                           std::vector<std::uint8_t>(data, data + size));
    quiet.Clear();
    return 0;
}
