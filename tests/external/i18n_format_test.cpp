// Composite formatting of localised texts: placeholders with index and width, escaped braces,
// and the format errors of texts that do not fit their arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/external/i18n_loader.h"
#include "platform/engine/errors.h"

namespace {

using Corvane::External::FormatComposite;

// In the first test expected is the complete result. In the second it is only a fragment of the
// error message, so wording around it may change freely.
struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
};

TEST(I18NFormat, ReplacesPlaceholders) {
    // A doubled brace stands for one brace and is taken before a placeholder is looked for:
    // "{{{0}}}" reads as "{{", "{0}", "}}" and gives "{a}". A positive width pads on the left and
    // a negative one on the right, so "ab" in width 5 gets three blanks; a longer text is never
    // cut.
    const Case cases[] = {
        {"", {"a"}, ""},
        {"no placeholders", {"a"}, "no placeholders"},
        {"Hello, {0}!", {"Ann"}, "Hello, Ann!"},
        {"{1} and {0}", {"a", "b"}, "b and a"},
        {"{0}{0}{0}", {"ab"}, "ababab"},
        {"{0} of {2}", {"a", "b", "c"}, "a of c"},
        {"[{0,5}]", {"ab"}, "[   ab]"},
        {"[{0,-5}]", {"ab"}, "[ab   ]"},
        {"[{0,1}]", {"abc"}, "[abc]"},
        {"[{0,0}]", {"abc"}, "[abc]"},
        {"[{0,-0}]", {"abc"}, "[abc]"},
        {"[{0,3}]", {"é"}, "[  é]"},       // the width counts characters, not bytes
        {"[{0 , 4 }]", {"ab"}, "[  ab]"},  // blanks after the index and around the width
        {"[{0:D2}]", {"7"}, "[7]"},        // a format text is ignored for texts
        {"[{0,3:x}]", {"7"}, "[  7]"},
        {"{{0}}", {"a"}, "{0}"},
        {"{{{0}}}", {"a"}, "{a}"},
        {"}}{{", {"a"}, "}{"},
        {"{00}", {"a"}, "a"},
        {"{0}", {""}, ""},
        {"{0}", {"{1}"}, "{1}"},  // arguments are not formatted again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatComposite(c.format, c.args), c.expected);
    }
}

TEST(I18NFormat, TextsThatDoNotFitTheirArgumentsAreFormatErrors) {
    // With one argument the only valid index is 0, so "{1}" already fails. Leftover arguments are
    // no error, as "{0} of {2}" above shows by skipping one.
    const Case cases[] = {
        {"{1}", {"a"}, "argument index 1 with 1 argument(s)"},
        {"{0}{3}", {"a", "b"}, "argument index 3"},
        {"{99999999999999999999}", {"a"}, "argument index too large"},
        {"a { b", {"a"}, "'{' starts no argument index"},
        {"{", {"a"}, "'{' without a matching '}'"},
        {"{0", {"a"}, "'{' without a matching '}'"},
        {"{0,", {"a"}, "'{' without a matching '}'"},
        {"{0:x", {"a"}, "'{' without a matching '}'"},
        {"a } b", {"a"}, "'}' without a matching '{'"},
        {"{0}}", {"a"}, "'}' without a matching '{'"},
        {"{}", {"a"}, "starts no argument index"},
        {"{x}", {"a"}, "starts no argument index"},
        {"{-1}", {"a"}, "starts no argument index"},
        {"{ 0}", {"a"}, "starts no argument index"},
        {"{0,}", {"a"}, "field width is not a number"},
        {"{0,x}", {"a"}, "field width is not a number"},
        {"{0,1000000}", {"a"}, "field width is too large"},
        {"{0 1}", {"a"}, "unexpected character"},
        {"{0;1}", {"a"}, "unexpected character"},
        {"{0:{x}}", {"a"}, "'{' inside a placeholder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        try {
            FormatComposite(c.format, c.args);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // throwing, so the handler below does not swallow it and the remaining cases still
            // run.
            ADD_FAILURE() << "no format error";
        } catch (const Engine::FormatError& e) {
            // A substring search, since the message also carries the position and the format text.
            // The whole message is printed on a mismatch.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
