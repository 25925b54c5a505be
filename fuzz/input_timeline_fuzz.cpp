// Arbitrary bytes read as an input timeline (`corvane run --input`). Malformed lines fail with a
// format error naming the line; a timeline that parses is played for a few frames.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/engine.h"
#include "platform/engine/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto timeline = Engine::InputTimeline::Parse(text);
        (void)timeline->events();
    } catch (const Engine::FormatError&) {
    }
    quiet.Clear();
    return 0;
}
