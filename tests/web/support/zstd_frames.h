#pragma once
// zstd frames for tests: a file's frame (its size in the header) and a patch, a frame made with
// a base file as its prefix dictionary, as a content server would hold them.

#include <zstd.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Corvane::Testing {

/// The zstd frame of `data`; with `base`, a patch that needs `base` as its prefix dictionary.
inline std::string ZstdFrame(const std::string& data, const std::string* base = nullptr,
                             int level = 3) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
    if (base) {
        int log = 10;
        while (log < 30 && (std::size_t{1} << log) < base->size() + data.size())
            ++log;
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, log);
        ZSTD_CCtx_refPrefix(cctx, base->data(), base->size());
    }
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

}  // namespace Corvane::Testing
