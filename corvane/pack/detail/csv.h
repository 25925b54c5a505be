#pragma once
// Internal: a reader of comma-separated text (RFC 4180) for the project's data tables.
// Fields are separated by commas and records by LF or CRLF; a field in double quotes may hold
// commas, line breaks and doubled quotes (""). A leading UTF-8 byte-order mark and a final line
// break are ignored, and so are records that are entirely empty (blank lines).

#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Pack::detail {

using CsvRecord = std::vector<std::string>;

/// The records of `text`. Fails with `PackError` ("line N: ...") on a quote inside an unquoted
/// field, text after a closing quote, or a quoted field that never ends.
std::vector<CsvRecord> ReadCsv(std::string_view text);

}  // namespace Corvane::Pack::detail
