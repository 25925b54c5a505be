#pragma once
// Composite formatting: numbered placeholders such as "{0}" or "{1,-10}" replaced by texts. The
// localisation lookups and the update screen's progress line both format with it.

#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Utils {

/// Replaces the placeholders of `format` by `args`. A placeholder is "{", a decimal argument
/// index, optionally "," and a field width, optionally ":" and a format text, and "}"; blanks
/// may follow the index and surround the width. It is replaced by the argument, padded with
/// blanks on the left to the width (on the right when the width is negative; the width counts
/// characters, not bytes). The format text is ignored: the arguments are texts and have no
/// format of their own. "{{" and "}}" stand for single braces. Throws `Engine::FormatError` for
/// an index at or above `args.size()`, a lone or unclosed brace, a malformed placeholder or a
/// width of a million or more.
std::string FormatComposite(std::string_view format, const std::vector<std::string>& args);

}  // namespace Corvane::Utils
