/*
 * Parses the two line-based lists in a single pass each, keeping the current header's values in
 * locals and reporting through a callback. Both readers share one line splitter.
 */
#include "corvane/loader/content_lists.h"

namespace Corvane {

namespace {

bool IsTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Calls `line` for each line of `text` (without its "\n"), the empty last one included.
template <class F>
void ForEachLine(std::string_view text, F&& line) {
    // `<=` lets a text that ends in a line feed yield a last empty line: "a\n" gives "a" and then
    // "".
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

void ReadDependencyList(
    std::string_view text,
    const std::function<void(const std::string&, std::vector<std::string>)>& group) {
    std::string name;
    std::vector<std::string> list;
    ForEachLine(text, [&](std::string_view line) {
        const bool header = !line.empty() && line.front() == '*';
        if ((line.empty() || header) && !name.empty()) {
            group(name, std::move(list));
            name.clear();
            // A moved-from vector has no specified content, so it is cleared before reuse.
            list.clear();
        }
        if (line.empty()) return;
        if (header) {
            name = std::string(line.substr(1));
            // Drops lines gathered before the first header, which belong to no group.
            list.clear();
        } else {
            list.emplace_back(line);
        }
    });
}

void ReadAtlasMenu(std::string_view text,
                   const std::function<void(const std::string&, const std::string&)>& entry) {
    std::string atlas;
    std::string suffix;
    ForEachLine(text, [&](std::string_view line) {
        // Trimming comes first, so a line of blanks counts as empty and a CR from CRLF text stays
        // out of the key.
        while (!line.empty() && IsTrailingSpace(line.back()))
            line.remove_suffix(1);
        if (line.empty()) return;
        if (line.front() == '*') {
            std::string_view header = line.substr(1);
            const std::size_t dollar = header.find('$');
            atlas = std::string(header.substr(0, dollar));
            // `substr(npos)` would throw, so a header without "$" needs its own case; the name
            // above does not, as `substr(0, npos)` takes the whole header.
            suffix = dollar == std::string_view::npos ? std::string()
                                                      : std::string(header.substr(dollar));
        } else {
            entry(atlas + "/" + std::string(line), suffix);
        }
    });
}

}  // namespace Corvane
