#include "platform/render/shader_language.h"

#include <cstddef>

namespace Render {

namespace {

constexpr std::string_view kEsPrecisions =
    "precision highp float;\n"
    "precision highp int;\n"
    "precision highp sampler2D;\n"
    "precision highp sampler2DShadow;\n"
    "precision highp sampler2DArray;\n"
    "precision highp sampler3D;\n"
    "precision highp samplerCube;\n";

// The line of `text` starting at `at` (without its line end), and where the next one starts.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next) {
    std::size_t end = text.find('\n', at);
    next = end == std::string_view::npos ? text.size() : end + 1;
    return text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
}

// `line` with leading blanks removed starts with `directive` ("#version", "#extension").
bool IsDirective(std::string_view line, std::string_view directive) {
    std::size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string_view::npos || line[i] != '#') return false;
    std::size_t j = line.find_first_not_of(" \t", i + 1);
    return j != std::string_view::npos && line.substr(j).starts_with(directive.substr(1));
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

std::string ShaderSource(std::string_view source, ShaderLanguage language) {
    if (language == ShaderLanguage::Glsl330) return std::string(source);
    // Skip blank lines; a version line there is replaced.
    std::size_t at = 0, next = 0, line = 1;
    while (at < source.size() && IsBlank(LineAt(source, at, next))) {
        at = next;
        ++line;
    }
    std::string out = "#version 300 es\n";
    if (at < source.size() && IsDirective(LineAt(source, at, next), "#version")) {
        at = next;
        ++line;
    }
    // Extension lines must come before any declaration.
    while (at < source.size()) {
        std::string_view text = LineAt(source, at, next);
        if (!IsDirective(text, "#extension")) break;
        out.append(text).push_back('\n');
        at = next;
        ++line;
    }
    out.append(kEsPrecisions);
    out.append("#line ").append(std::to_string(line)).push_back('\n');
    out.append(source.substr(at));
    return out;
}

}  // namespace Render
