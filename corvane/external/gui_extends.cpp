/*
 * Reads a package description into a map from item address to picture path, answers lookups from
 * it, and splits the settings text of a UI object into pairs. Initial installs an empty map and
 * fills it once the text asset has arrived, so lookups find nothing until then. Parsing goes line
 * by line and the latest package line supplies the prefix for the image lines after it, so their
 * order matters.
 */
#include "corvane/external/gui_extends.h"

// Must come before the include: it makes the unsuffixed names, such as pcre2_compile, stand for
// the 8-bit functions, which take UTF-8 text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string_view>
#include <vector>

#include "corvane/loader/loader.h"
#include "platform/engine/errors.h"
#include "platform/ui/object.h"

namespace Corvane::External {

namespace {

// One compiled expression, in UTF mode with Unicode properties (so `\w` matches letters and
// digits of every script). Lines that are not valid UTF-8 simply do not match.
class Pattern {
public:
    explicit Pattern(const char* expression) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        _code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!_code) throw Engine::InvalidOperationError("bad built-in expression");
        _match = pcre2_match_data_create_from_pattern(_code, nullptr);
    }
    ~Pattern() {
        pcre2_match_data_free(_match);
        pcre2_code_free(_code);
    }
    // A copy would free the same two handles a second time.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    /// The captures of the first match in `text` (index 0: the whole match), or empty.
    std::vector<std::string_view> Match(std::string_view text) const {
        int rc = pcre2_match(_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             _match, nullptr);
        // Negative results cover both "no match" and errors such as invalid UTF-8. Otherwise rc is
        // one more than the highest group that took part, so 4 for a matching image line.
        if (rc <= 0) return {};
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(_match);
        std::vector<std::string_view> out;
        // Offsets come in pairs: group i starts at ov[2i] and ends before ov[2i + 1], so 3 and 7
        // give the four bytes from 3. The views point into `text` and are valid only as long as it
        // is.
        for (int i = 0; i < rc; ++i)
            out.push_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        return out;
    }

private:
    pcre2_code* _code = nullptr;
    // Every Match overwrites this, although Match is const, so one Pattern must not be used by two
    // threads at once.
    pcre2_match_data* _match = nullptr;
};

const Pattern& PackagePattern() {
    static const Pattern p(R"re(<packageDescription id="(\w+)">)re");
    return p;
}

const Pattern& ImagePattern() {
    static const Pattern p(R"re(<image id="(\w+)" name="([^"]+)" path="([^"]+)"[^>]*>)re");
    return p;
}

std::string_view Trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Empty pieces are kept: "a;;b" gives three parts and an empty text gives one empty part, so the
// result always has an element.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        parts.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

void GUIExtends::Initial() {
    auto table = std::make_shared<Collections::StringMap<std::string>>();
    // Installed before the load starts, so entries of an earlier description stop being answered
    // at once.
    _assets = table;
    LoaderContextPtr context =
        Loader::LoadAssetAsync<Engine::TextAsset>(Loader::PathOfText + "outside.txt");
    // The table this load was started for: a later `Initial` discards it.
    context->completed = [table](LoaderContextPtr c) {
        auto text = Engine::RefCast<Engine::TextAsset>(c->result);
        if (!text)
            throw Engine::NullReferenceError("[GUIExtends] " + c->uri + " did not load (status " +
                                             std::to_string(c->status) + ")");
        ParserXML(text->text(), *table);
    };
    // The facade may have completed the load inside the call, before the callback was there.
    if (context->status != LoaderContext::kPending) context->DoCompleted();
}

void GUIExtends::ParserXML(const std::string& xml, Collections::StringMap<std::string>& map) {
    if (xml.empty()) return;
    std::string package;
    for (std::string_view line : Split(xml, '\n')) {
        // The package test comes first, so a line containing both words is never read as an image.
        // A package line that does not match leaves the previous id in force.
        if (line.find("packageDescription") != std::string_view::npos) {
            auto m = PackagePattern().Match(line);
            if (!m.empty()) package = std::string(m[1]);
        } else if (line.find("image") != std::string_view::npos) {
            auto m = ImagePattern().Match(line);
            if (!m.empty())
                map.Put("ui://" + package + std::string(m[1]),
                        std::string(m[3]) + std::string(m[2]));
        }
    }
}

void GUIExtends::Parser(const UI::Object& obj, const Handler& handle) {
    const std::string* data = obj.dataText();
    if (!data || data->empty()) return;
    for (std::string_view piece : Split(*data, ';')) {
        auto parts = Split(piece, '=');
        // "a=b=c" has three parts and is skipped, as is the empty piece after a final ";". "a="
        // has two and is reported with an empty value.
        if (parts.size() != 2) continue;
        handle(std::string(Trim(parts[0])), std::string(Trim(parts[1])));
    }
}

std::optional<std::string> GUIExtends::GetAssetURL(const std::string& url) {
    if (!_assets || url.empty()) return std::nullopt;
    if (!_assets->ContainsKey(url)) return std::nullopt;
    return _assets->Get(url);
}

}  // namespace Corvane::External
