/*
 * Converts between bytes and Base64 text with OpenSSL's block functions. Decoding first strips
 * white space, checks digits and padding, and completes a missing padding, because the block
 * decoder works on whole groups of four. `JsonOrBase64` puts a simple test for JSON in front of
 * that decoder.
 */
#include "corvane/foundation/base64.h"

#include <openssl/evp.h>

namespace Corvane::Utils {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsDigit64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    // Each started group of three bytes takes four digits, and the encoder also writes a closing
    // zero byte: 4 bytes need 8 + 1 = 9, cut back to 8 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string EncodeBase64(std::string_view text) {
    return EncodeBase64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    // OpenSSL decodes whole groups of four; the checks it does not make come first.
    std::string clean;
    // Two spare characters suffice, as a text that would need three is rejected below.
    clean.reserve(text.size() + 2);
    std::size_t padding = 0;
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (padding > 0 || !IsDigit64(c)) {
            return std::nullopt;  // data after padding, or no Base64 digit
        }
        clean.push_back(c);
    }
    const std::size_t digits = clean.size() - padding;
    // A single leftover digit carries 6 bits, too few for a byte.
    if (padding > 2 || digits % 4 == 1) return std::nullopt;
    // Padding that is present must complete the group: "QQ==" passes, "QQ=" does not.
    if (padding > 0 && clean.size() % 4 != 0) return std::nullopt;
    while (clean.size() % 4 != 0) {
        clean.push_back('=');
        ++padding;
    }
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    // The decoder counts padding as zero bytes, so they are cut off: "QQ" becomes "QQ==", decodes
    // to 3 bytes and keeps 1.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::optional<std::string> JsonOrBase64(std::string_view text) {
    // "{" is no Base64 digit, so a text that holds one could not be decoded anyway.
    if (text.find('{') != std::string_view::npos) return std::string(text);
    return DecodeBase64(text);
}

}  // namespace Corvane::Utils
