// Arbitrary bytes read as a signature check: "key\nsignature\ndata" (Base64 key and signature)
// and as a PEM private key. Malformed keys and signatures give false or a format error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "corvane/foundation/signature.h"
#include "platform/engine/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t a = input.find('\n');
    const std::size_t b = a == std::string::npos ? a : input.find('\n', a + 1);
    if (b != std::string::npos) {
        const std::string key = input.substr(0, a);
        const std::string signature = input.substr(a + 1, b - a - 1);
        auto signed_ = std::span<const std::uint8_t>(data + b + 1, size - b - 1);
        Corvane::Utils::Signature::Verify(key, signed_, signature);
    }
    try {
        const std::string publicKey = Corvane::Utils::Signature::PublicKeyOf(input);
        // A key that reads must sign, and its signature must verify.
        const std::string signature = Corvane::Utils::Signature::Sign(input, {});
        if (!Corvane::Utils::Signature::Verify(publicKey, {}, signature)) std::abort();
    } catch (const Engine::FormatError&) {
    }
    return 0;
}
