// Decoding of response bodies into UTF-8 text.

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <string>

#include "platform/engine/web/web_request.h"

namespace Engine {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Length of the valid UTF-8 sequence starting at `p`, or 0 when none starts there.
std::size_t ValidSequence(const std::uint8_t* p, std::size_t left) {
    const std::uint8_t c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return n;
}

std::string SanitizeUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = ValidSequence(bytes.data() + i, bytes.size() - i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        }
    }
    return out;
}

bool IsUtf8Name(const std::string& cs) {
    return cs.empty() || cs == "utf-8" || cs == "utf8";
}

std::string DropBom(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace

std::string DecodeText(std::span<const std::uint8_t> bytes, const std::string& charset) {
    std::string cs = Lower(charset);
    if (IsUtf8Name(cs)) return DropBom(SanitizeUtf8(bytes));
    iconv_t cd = iconv_open("UTF-8", cs.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return DropBom(SanitizeUtf8(bytes));

    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            if (out.size() - used < 3) out.resize(out.size() * 2);
            out.replace(used, 3, kReplacement);
            used += 3;
            ++in;
            --inLeft;
        } else {  // EINVAL: an incomplete sequence at the end
            if (out.size() - used < 3) out.resize(out.size() + 3);
            out.replace(used, 3, kReplacement);
            used += 3;
            break;
        }
    }
    iconv_close(cd);
    out.resize(used);
    return DropBom(std::move(out));
}

}  // namespace Engine
