// Decoding of response bodies into UTF-8 text.

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <string>

#include "platform/engine/utf8.h"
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

// Expects a name already in lower case; an absent charset counts as UTF-8.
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
    // A charset iconv doesn't know falls back to reading the body as UTF-8 instead of failing.
    if (cd == reinterpret_cast<iconv_t>(-1)) return DropBom(SanitizeUtf8(bytes));

    std::string out;
    // Only a first guess, as the loop grows the buffer on demand; the 16 keeps it non-empty, so
    // doubling makes progress.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        // Recomputed from the offset on each pass, because a resize may move the buffer.
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            // iconv has already advanced the input past what it converted, so the next pass
            // resumes there.
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            if (out.size() - used < 3) out.resize(out.size() * 2);
            // With three bytes of room this overwrites in place and leaves the buffer's size
            // unchanged.
            out.replace(used, 3, kReplacement);
            used += 3;
            // Skipping one byte lets decoding pick up again right after the bad one; without it
            // the loop would never end.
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
    // Cuts the unused tail; an empty body skips the loop and ends at length 0.
    out.resize(used);
    return DropBom(std::move(out));
}

}  // namespace Engine
