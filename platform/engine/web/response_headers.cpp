/*
 * Picks apart response header text: one function sorts a received line into status, field or
 * other, and the other scans a content type's parameters for its character set. Both lean on the
 * same trimming helper, work on views into the caller's text and copy out the pieces they keep. No
 * state survives a call.
 */
#include "platform/engine/web/response_headers.h"

#include <algorithm>
#include <cctype>

namespace Engine::detail {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which a plain
               // char above 0x7F can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

HeaderLine ReadHeaderLine(std::string_view raw) {
    HeaderLine out;
    std::string_view line = Trim(raw);
    // Tested before the colon, since a reason phrase may contain one and would turn the status
    // line into a field.
    if (line.starts_with("HTTP/")) {
        out.kind = HeaderLine::Kind::Status;
        out.value = std::string(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // Only the first colon splits: "X: a:b" gives "X" and "a:b". A line starting with a colon
        // stays Other.
        out.kind = HeaderLine::Kind::Field;
        out.name = std::string(Trim(line.substr(0, colon)));
        out.value = std::string(Trim(line.substr(colon + 1)));
    }
    return out;
}

std::string CharsetOf(std::string_view type) {
    std::string charset;
    for (std::size_t pos = type.find(';'); pos != std::string_view::npos;) {
        std::size_t next = type.find(';', pos + 1);
        std::string_view param = Trim(type.substr(
            pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
        // More than 8 characters means something follows "charset=", so a bare "charset=" leaves
        // an earlier result alone.
        if (param.size() > 8 && StartsWithIgnoreCase(param, "charset=")) {
            param.remove_prefix(8);
            if (param.size() >= 2 && param.front() == '"' && param.back() == '"')
                param = param.substr(1, param.size() - 2);
            charset = std::string(param);
        }
        pos = next;
    }
    return charset;
}

}  // namespace Engine::detail
