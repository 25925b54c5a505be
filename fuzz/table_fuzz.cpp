// Arbitrary bytes decoded as a binary data table: a failed decode raises an error and leaves the
// table as it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "corvane/external/database.h"
#include "platform/engine/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = std::make_shared<Corvane::External::DatabaseTable>();
    try {
        table->FromBinary(std::span<const std::uint8_t>(data, size));
    } catch (const Engine::Error&) {
    }
    return 0;
}
