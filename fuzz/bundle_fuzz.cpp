// Arbitrary bytes opened as a content bundle: every asset named in the table is loaded. Malformed
// input must give none and a logged error, never a crash or an out-of-bounds read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    static Engine::Player player;
    auto bundle = Engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
    if (bundle) {
        for (const auto& name : bundle->GetAllAssetNames())
            bundle->LoadAsset<Engine::Object>(name);
        bundle->Unload(true);
    }
    quiet.Clear();
    return 0;
}
