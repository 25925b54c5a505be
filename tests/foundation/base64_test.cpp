/*
 * Checks that encoding and decoding are inverse for padded and bare input, and that a record is
 * accepted as JSON or as Base64 of it.
 */
#include <gtest/gtest.h>

#include "corvane/foundation/base64.h"

using Corvane::Utils::DecodeBase64;
using Corvane::Utils::EncodeBase64;
using Corvane::Utils::JsonOrBase64;

TEST(Base64, EncodesPaddedAndDecodesBothForms) {
    // Every remainder of the length, with and without its padding.
    for (std::string text : {"", "a", "ab", "abc", "abcd", "{\"version\":\"1\"}"}) {
        const std::string encoded = EncodeBase64(text);
        EXPECT_EQ(encoded.size() % 4, 0u) << text;
        EXPECT_EQ(DecodeBase64(encoded), text) << encoded;
        std::string bare = encoded;
        // Stripping the padding gives the bare form: "YQ==" becomes "YQ" and must still decode to
        // "a".
        while (!bare.empty() && bare.back() == '=')
            bare.pop_back();
        EXPECT_EQ(DecodeBase64(bare), text) << bare;
    }
    EXPECT_EQ(EncodeBase64("a"), "YQ==");
    EXPECT_EQ(DecodeBase64("eyJ2\nZXJz aW9uIjoiMSJ9\r\n"), R"({"version":"1"})");
    EXPECT_EQ(DecodeBase64(std::string("\xff")), std::nullopt);
    // A single "Y" carries six bits, too few for a byte; "YQ=" has half its padding.
    for (const char* bad : {"Y", "YQ=a", "YQ===", "Y*Q=", "YWJj=", "YQ=", "Y-_Q", "YQ==YQ=="})
        EXPECT_FALSE(DecodeBase64(bad)) << bad;
}

TEST(Base64, RecordsAreReadInEitherForm) {
    EXPECT_EQ(JsonOrBase64(R"( {"version": "1"} )"), R"( {"version": "1"} )");
    EXPECT_EQ(JsonOrBase64(EncodeBase64(R"({"version":"1"})") + "\n"), R"({"version":"1"})");
    EXPECT_FALSE(JsonOrBase64("no record at all"));
}
