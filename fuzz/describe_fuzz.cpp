// Arbitrary bytes decoded as a describe file (scrambled item table of a data file).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvane/bundles/asset_collection.h"
#include "platform/engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    Corvane::Core::AssetCollection::Parser("fuzz.des",
                                           std::vector<std::uint8_t>(data, data + size));
    quiet.Clear();
    return 0;
}
