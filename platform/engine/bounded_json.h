#pragma once
// JSON parsing with a bounded nesting depth, for text that comes from outside the program. The
// node trees of nlohmann/json are copied, compared and written out recursively, so a text nested
// a hundred thousand levels deep would overflow the stack long after it was read; such a text
// fails to parse instead. Include in .cpp files only (it brings in nlohmann/json).

#include <nlohmann/json.hpp>
#include <string>

namespace Engine {

/// Deepest nesting of arrays and objects accepted.
inline constexpr int kMaxJsonDepth = 512;

/// `Json::parse(first, last)` that also fails (with `Json::parse_error`, or a discarded value
/// when `allowExceptions` is false) on nesting deeper than `kMaxJsonDepth`.
template <class Json = nlohmann::json, class Iterator>
Json ParseBoundedJson(Iterator first, Iterator last, bool allowExceptions = true) {
    typename Json::parser_callback_t check = [](int depth, typename Json::parse_event_t, Json&) {
        if (depth >= kMaxJsonDepth)
            throw Json::parse_error::create(
                101, 0, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels",
                nullptr);
        return true;
    };
    if (allowExceptions) return Json::parse(first, last, check);
    try {
        return Json::parse(first, last, check);
    } catch (const typename Json::exception&) {
        return Json(Json::value_t::discarded);
    }
}

/// `ParseBoundedJson` of a whole text.
template <class Json = nlohmann::json, class Text>
Json ParseBoundedJson(const Text& text, bool allowExceptions = true) {
    return ParseBoundedJson<Json>(std::begin(text), std::end(text), allowExceptions);
}

}  // namespace Engine
