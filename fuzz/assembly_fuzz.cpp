// Arbitrary bytes loaded as a script assembly into a sandboxed domain: malformed containers and
// modules fail with an error and leave the domain as it was.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/engine/errors.h"
#include "platform/script/domain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script::DomainOptions options;
    options.instructionBudget = 100000;
    options.memoryLimit = 16u << 20;
    Script::Domain domain = Script::Domain::Create(options);
    try {
        domain.LoadAssembly(std::span<const std::uint8_t>(data, size));
    } catch (const Engine::Error&) {
    }
    domain.Release();
    return 0;
}
