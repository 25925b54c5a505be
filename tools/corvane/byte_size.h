#pragma once
// Sizes as the command prints them ("1.5 MiB", "3.0 KiB", "12 bytes").

#include <cstdint>
#include <string>

namespace Corvane::Tools {

/// `bytes` in MiB or KiB with one decimal, or in bytes below 1 KiB.
std::string ByteSize(std::uint64_t bytes);

}  // namespace Corvane::Tools
