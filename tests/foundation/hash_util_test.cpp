/*
 * Checks MD5 digests and XOR with a repeating key. A table of known digests is run through both
 * forms of the one-shot call, by reference and by pointer. The incremental hasher is then compared
 * mainly with the one-shot result, so its test is only as good as the table test. XOR changes its
 * data in place.
 */
#include "corvane/foundation/hash_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Corvane::Utils::HashUtil;
using Corvane::Utils::Md5Hasher;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The test suite of RFC 1321, appendix A.5.
const struct {
    const char* input;
    const char* digest;
} kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(HashUtilTest, Md5MatchesReferenceDigestsInLowerCaseHex) {
    for (const auto& c : kRfc1321) {
        Bytes bytes = ToBytes(c.input);
        EXPECT_EQ(HashUtil::MD5Hash(bytes), c.digest) << '"' << c.input << '"';
        EXPECT_EQ(HashUtil::MD5Hash(&bytes), std::optional<std::string>(c.digest));
    }
    // A null pointer gives no digest at all, unlike an empty vector, which gives the digest of
    // zero bytes in the table's first row.
    EXPECT_EQ(HashUtil::MD5Hash(nullptr), std::nullopt);
}

TEST(HashUtilTest, IncrementalHasherMatchesOneShotAtEverySplit) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string whole = HashUtil::MD5Hash(data);

    Md5Hasher hasher;
    // MD5 works on 64-byte blocks, so 63, 64 and 65 end the first Update just before, on and just
    // after a block boundary; 0 and 1000 leave one of the two updates empty.
    for (std::size_t split : {0, 1, 63, 64, 65, 999, 1000}) {
        std::span<const std::uint8_t> all(data);
        hasher.Update(all.first(split));
        hasher.Update(all.subspan(split));
        // Final starts the hasher over, so one hasher serves every split.
        EXPECT_EQ(hasher.Final(), whole) << "split at " << split;
    }
    hasher.Update(std::string_view("abc"));
    EXPECT_EQ(hasher.Final(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hasher.Final(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashUtilTest, XorWithRepeatingKey) {
    struct Case {
        const char* what;
        Bytes data;
        Bytes key;
        Bytes expected;
    } cases[] = {
        {"key repeats",
         {0x00, 0x01, 0x02, 0x03, 0x04},
         {0xF0, 0x0F},
         {0xF0, 0x0E, 0xF2, 0x0C, 0xF4}},
        {"key longer than data", {0x11, 0x22}, {0x01, 0x02, 0x03, 0x04}, {0x10, 0x20}},
        {"empty key leaves data", {0x11, 0x22}, {}, {0x11, 0x22}},
        {"empty data", {}, {0x01}, {}},
    };
    for (Case& c : cases) {
        Bytes data = c.data;
        HashUtil::XOR(data, c.key);
        EXPECT_EQ(data, c.expected) << c.what;
        // Runs on the result of the call above: a second XOR with the same key undoes the first,
        // as 0x02 ^ 0xF0 = 0xF2 and 0xF2 ^ 0xF0 = 0x02.
        HashUtil::XOR(&data, &c.key);
        EXPECT_EQ(data, c.data) << c.what << ": applying twice restores";
    }
}

TEST(HashUtilTest, XorWithNullDoesNothing) {
    Bytes data{1, 2, 3};
    Bytes key{0xFF};
    HashUtil::XOR(&data, nullptr);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_NO_THROW(HashUtil::XOR(nullptr, &key));
}

}  // namespace
