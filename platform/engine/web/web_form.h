#pragma once
// Request bodies built from form fields: URL-encoded fields
// (application/x-www-form-urlencoded, UTF-8) and multipart forms (multipart/form-data,
// RFC 7578) with text fields and file parts.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

/// One part of a multipart form.
struct FormPart {
    /// The field name of the part.
    std::string name;
    /// The part's content.
    std::vector<std::uint8_t> data;
    /// The file name sent with a file part; empty for a plain field.
    std::string fileName;
    /// The content type of the part; empty leaves it out (a plain text field).
    std::string contentType;
};

/// A multipart form (multipart/form-data, RFC 7578). The boundary is chosen when the request is
/// sent.
class MultipartForm {
public:
    /// Adds a text field with the UTF-8 `value`.
    void AddField(std::string name, std::string_view value);
    /// Adds a file part named `name` carrying `data`, sent with `fileName` and `contentType`
    /// ("application/octet-stream" when empty).
    void AddBinaryData(std::string name, std::vector<std::uint8_t> data, std::string fileName,
                       std::string contentType = {});
    /// The parts in the order they were added.
    const std::vector<FormPart>& parts() const { return _parts; }
    /// Whether the form has no parts.
    bool empty() const { return _parts.empty(); }

private:
    std::vector<FormPart> _parts;
};

/// Percent-encodes `text` (its UTF-8 bytes) for a URL: letters, digits and "-._~" stay, every
/// other byte becomes "%XX" (upper-case hexadecimal).
std::string EscapeUrl(std::string_view text);

/// The application/x-www-form-urlencoded body of `fields`: "name=value" pairs joined by "&",
/// each name and value percent-encoded from UTF-8 with a space written as "+".
std::string EncodeFormFields(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace Engine
