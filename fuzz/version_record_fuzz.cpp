// Arbitrary bytes read as a version record, as each reader meets one: the plain and the Base64
// forms of the installed file, the server's answer and the saved file. A record that maps must
// write back to a text that maps again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane/foundation/base64.h"
#include "corvane/update/auto_update_config.h"

namespace {

void Check(std::string_view text) {
    auto record = App::AutoUpdateConfig::FromJson(text);
    if (!record) return;
    const std::string written = record->ToJson();
    auto again = App::AutoUpdateConfig::FromJson(written);
    if (!again || again->ToJson() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(text);
    if (auto decoded = Corvane::Utils::DecodeBase64(text)) Check(*decoded);
    return 0;
}
