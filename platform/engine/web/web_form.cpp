/*
 * Builds request bodies and escaped URL text. Both encoders run through one escaping routine and
 * differ in how they write a space, while the multipart form only collects its parts in order and
 * leaves their encoding to the sender.
 */
#include "platform/engine/web/web_form.h"

namespace Engine {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void AppendEscaped(std::string& out, std::string_view text, bool spaceAsPlus) {
    // The unsigned type keeps the table index in range: byte 0xC3 gives 12 and 3, hence "%C3",
    // where a negative char would index before the table.
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ' && spaceAsPlus) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

}  // namespace

void MultipartForm::AddField(std::string name, std::string_view value) {
    _parts.push_back(
        {std::move(name), std::vector<std::uint8_t>(value.begin(), value.end()), {}, {}});
}

void MultipartForm::AddBinaryData(std::string name, std::vector<std::uint8_t> data,
                                  std::string fileName, std::string contentType) {
    // Filled in here because an empty type marks a plain text field, as AddField leaves it.
    if (contentType.empty()) contentType = "application/octet-stream";
    _parts.push_back(
        {std::move(name), std::move(data), std::move(fileName), std::move(contentType)});
}

std::string EscapeUrl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, false);
    return out;
}

std::string EncodeFormFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Works even if the first name and value are empty, since each pair writes at least "=".
        if (!out.empty()) out.push_back('&');
        AppendEscaped(out, name, true);
        out.push_back('=');
        AppendEscaped(out, value, true);
    }
    return out;
}

}  // namespace Engine
