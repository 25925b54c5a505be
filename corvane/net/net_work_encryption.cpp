#include "corvane/net/net_work_encryption.h"

#include <string>

#include "platform/engine/errors.h"
#include "platform/engine/random.h"

namespace Corvane {

namespace {

constexpr std::size_t kRowsUsed = 9;
constexpr std::size_t kValuesUsed = 10;

// The UTF-16 code units of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
            std::uint32_t v = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                len = 3;
            }
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            std::uint32_t v = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) |
                              ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                len = 4;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

void AppendUtf8(std::vector<std::uint8_t>& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// UTF-8 of UTF-16 code units; a surrogate half without its partner becomes U+FFFD.
std::vector<std::uint8_t> ToUtf8(const std::u16string& units) {
    std::vector<std::uint8_t> out;
    out.reserve(units.size() + units.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> NetWorkEncryption::GetBytes(std::string_view input) const {
    if (!keys || input.empty()) return std::nullopt;
    if (keys->size() < kRowsUsed)
        throw Engine::IndexError("the scrambler needs " + std::to_string(kRowsUsed) +
                                 " key rows, it has " + std::to_string(keys->size()));
    const int r = Engine::Random::Range(0, static_cast<int>(kRowsUsed));
    const std::vector<std::int32_t>& row = (*keys)[static_cast<std::size_t>(r)];

    const std::u16string units = ToUtf16(input);
    std::u16string output;
    output.reserve(units.size() + 1);
    output.push_back(static_cast<char16_t>(u'0' + r));
    std::size_t k = 0;
    for (char16_t c : units) {
        if (c >= 128) {
            output.push_back(c);
            continue;
        }
        if (k >= row.size())
            throw Engine::IndexError("key row " + std::to_string(r) + " has " +
                                     std::to_string(row.size()) + " values, position " +
                                     std::to_string(k) + " is needed");
        const std::uint32_t difference = static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) -
                                         static_cast<std::uint32_t>(row[k]);
        output.push_back(static_cast<char16_t>(difference & 0xFFFF));
        k = (k + 1) % kValuesUsed;
    }
    return ToUtf8(output);
}

}  // namespace Corvane
