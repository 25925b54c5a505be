/*
 * Makes fresh key pairs and checks that a signature verifies only with its own data and public
 * key; Verify answers false to malformed signatures and an empty key, while Sign throws on a
 * private key it cannot read.
 */
#include <gtest/gtest.h>

#include "corvane/foundation/signature.h"
#include "platform/engine/errors.h"

using Corvane::Utils::Signature;

TEST(Signature, SignedBytesVerifyAndAnyChangeFails) {
    auto keys = Signature::Generate();
    EXPECT_EQ(Signature::PublicKeyOf(keys.privateKeyPem), keys.publicKeyBase64);
    std::vector<std::uint8_t> data = {'l', 'u', 'a', 0, 1, 2};
    std::string sig = Signature::Sign(keys.privateKeyPem, data);
    EXPECT_TRUE(Signature::Verify(keys.publicKeyBase64, data, sig));

    auto tampered = data;
    // Flips the lowest bit of the first byte, turning 'l' into 'm'.
    tampered[0] ^= 1;
    EXPECT_FALSE(Signature::Verify(keys.publicKeyBase64, tampered, sig));
    EXPECT_FALSE(Signature::Verify(Signature::Generate().publicKeyBase64, data, sig));
    for (const std::string& bad : {std::string(), std::string("abc"), std::string(88, 'A')})
        EXPECT_FALSE(Signature::Verify(keys.publicKeyBase64, data, bad));
    EXPECT_FALSE(Signature::Verify("", data, sig));
    EXPECT_THROW(Signature::Sign("not a key", data), Engine::FormatError);
}
