#include "platform/engine/web/download_handler.h"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Engine {

namespace {

// A body announced larger than this still arrives; its buffer just grows while it does instead of
// being reserved from a length the server merely claims.
constexpr std::int64_t kMaxReserve = std::int64_t{1} << 30;

// Bodies of this size and more are worth backing with huge pages.
constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;

// Asks the kernel to back a large, untouched buffer with huge pages: a 64 MiB body then costs a
// few dozen page faults instead of sixteen thousand, which is a large part of receiving it on
// fast links. Only a hint; memory is still committed as the bytes arrive.
void PreferHugePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

void DownloadHandlerBuffer::Begin(std::int64_t contentLength) {
    if (contentLength <= 0) return;
    try {
        _bytes.reserve(static_cast<std::size_t>(std::min(contentLength, kMaxReserve)));
        if (_bytes.empty() && _bytes.capacity() >= kHugePageThreshold)
            PreferHugePages(_bytes.data(), _bytes.capacity());
    } catch (const std::bad_alloc&) {
        // Growing on demand still works for whatever actually arrives.
    }
}

bool DownloadHandlerBuffer::Receive(std::span<const std::uint8_t> bytes) {
    if (_hook) _hook(bytes);
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace Engine
