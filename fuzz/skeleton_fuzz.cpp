// Arbitrary bytes read as skeleton data: by the content build (which checks the file and
// rewrites its regions) and by the runtime reader, which must accept whatever the build wrote.
// Malformed data fails with a build or format error, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/pack/detail/skeletons.h"
#include "corvane/pack/pack.h"
#include "platform/engine/errors.h"
#include "platform/skeleton/skeleton_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        Skeleton::SkeletonData::FromJson(text, {}, "fuzz");
    } catch (const Engine::FormatError&) {
    }
    std::vector<std::uint8_t> prepared;
    try {
        // Every region has an image of its name, sprite of the same name in one page.
        prepared = Corvane::Pack::detail::PrepareSkeleton(
            "Atlas/fuzz/fuzz.skeleton.json", std::vector<std::uint8_t>(data, data + size),
            [](const std::string& path) {
                return std::make_optional(std::make_pair(std::string("page.png"), path));
            });
    } catch (const Corvane::Pack::PackError&) {
        return 0;
    }
    try {
        Skeleton::SkeletonData::FromJson(
            std::string_view(reinterpret_cast<const char*>(prepared.data()), prepared.size()), {},
            "fuzz");
    } catch (const Engine::FormatError&) {
    }
    return 0;
}
