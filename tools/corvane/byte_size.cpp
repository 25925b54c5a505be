/*
 * Turns a byte count into short text in the largest unit it reaches: 1536 gives "1.5 KiB", and
 * 1048575 still rounds to "1024.0 KiB".
 */
#include "tools/corvane/byte_size.h"

#include <cstdio>

namespace Corvane::Tools {

std::string ByteSize(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    } else if (bytes >= 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

}  // namespace Corvane::Tools
