// Arbitrary bytes read as HTTP response header lines and decoded as a body: each line goes
// through the header reader; the charset of the last "Content-Type" decodes the bytes after the
// first blank line. The text must come out as valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine/web/response_headers.h"
#include "platform/engine/web/web_request.h"

namespace {

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string charset;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        end = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(start, end - start);
        start = end;
        auto header = Engine::detail::ReadHeaderLine(line);
        if (header.kind == Engine::detail::HeaderLine::Kind::Field && header.name == "Content-Type")
            charset = Engine::detail::CharsetOf(header.value);
        if (header.kind == Engine::detail::HeaderLine::Kind::Other) break;  // the blank end
    }
    const auto body = std::span<const std::uint8_t>(data + start, size - start);
    if (!ValidUtf8(Engine::DecodeText(body, charset))) std::abort();
    return 0;
}
