// Arbitrary text read as the two content lists, the bundle dependency list and the atlas menu.
// Every name a group or entry gives must be a piece of the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/loader/content_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Corvane::ReadDependencyList(text, [&](const std::string& name, std::vector<std::string> list) {
        if (name.empty() || text.find(name) == std::string_view::npos) std::abort();
        for (const auto& d : list)
            if (d.empty() || d.find('\n') != std::string::npos) std::abort();
    });
    Corvane::ReadAtlasMenu(text, [&](const std::string& sprite, const std::string& suffix) {
        if (sprite.find('/') == std::string::npos) std::abort();
        if (!suffix.empty() && suffix.front() != '$') std::abort();
    });
    return 0;
}
