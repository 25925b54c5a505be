// The comma-separated reader behind the project's CSV data tables.

#include <gtest/gtest.h>

#include "corvane/pack/detail/csv.h"
#include "corvane/pack/pack.h"

using Corvane::Pack::PackError;
using Corvane::Pack::detail::CsvRecord;
using Corvane::Pack::detail::ReadCsv;

namespace {

TEST(Csv, ReadsQuotedFieldsLineEndingsAndBlankLines) {
    struct Case {
        const char* text;
        std::vector<CsvRecord> records;
    };
    const Case cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},  // CRLF, no final break
        {"\xEF\xBB\xBF"
         "a\n\n\nb\n",
         {{"a"}, {"b"}}},                                     // BOM and blank lines
        {"x,,\n", {{"x", "", ""}}},                           // empty fields are kept
        {R"("a,b","say ""hi""")", {{"a,b", R"(say "hi")"}}},  // commas and quotes inside
        {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},        // a break inside quotes
        {"\"\"\n", {{""}}},                                   // a quoted empty field
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCsv(c.text), c.records) << c.text;
}

TEST(Csv, MalformedQuotingNamesTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb\"c\n", "line 2: a quote inside an unquoted field"},
        {"\"a\"b\n", "line 1: text after a closing quote"},
        {"ok\n\"open\nstill open", "line 2: a quoted field that never ends"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ReadCsv(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const PackError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
