#include "corvane/pack/detail/csv.h"

#include "corvane/pack/pack.h"

namespace Corvane::Pack::detail {

std::vector<CsvRecord> ReadCsv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    std::size_t line = 1;
    std::size_t quoteLine = 0;  // where the open quoted field began
    bool quoted = false;        // inside a quoted field
    bool closed = false;        // a quoted field has ended; only a separator may follow
    bool anyQuote = false;      // the record has a quoted field, so it is not blank
    auto fail = [&](std::size_t at, const std::string& what) {
        throw PackError("line " + std::to_string(at) + ": " + what);
    };
    auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
        closed = false;
    };
    auto endRecord = [&] {
        endField();
        // A blank line is one empty field; it holds no data.
        if (anyQuote || !(record.size() == 1 && record[0].empty()))
            records.push_back(std::move(record));
        record.clear();
        anyQuote = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                    closed = true;
                }
            } else {
                if (c == '\n') ++line;
                field.push_back(c);
            }
            continue;
        }
        if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            endRecord();
            ++line;
        } else if (closed) {
            fail(line, "text after a closing quote");
        } else if (c == '"') {
            if (!field.empty()) fail(line, "a quote inside an unquoted field");
            quoted = true;
            anyQuote = true;
            quoteLine = line;
        } else {
            field.push_back(c);
        }
    }
    if (quoted) fail(quoteLine, "a quoted field that never ends");
    if (!field.empty() || !record.empty() || closed) endRecord();
    return records;
}

}  // namespace Corvane::Pack::detail
