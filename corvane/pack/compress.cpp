/*
 * Makes zstd frames in three ways: from a buffer in one call, from pieces passed on to a sink as
 * they are compressed, and as a patch that encodes one file against another. Each starts from
 * NewContext, which sets the level, the content size field and the checksum, and Checked turns
 * zstd error codes into PackError. A FrameWriter needs its exact length at construction, then the
 * Write calls, then Finish. A patch keeps both files mapped until its frame is complete.
 */
#include "corvane/pack/detail/compress.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_c_stableInBuffer: a patch reads its input in place
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <thread>

#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "corvane/pack/pack.h"
#include "platform/engine/errors.h"

namespace Corvane::Pack::detail {

namespace fs = std::filesystem;

namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

// zstd reports failure inside the returned size, so a result has to pass through here before it is
// used as a length.
std::size_t Checked(std::size_t result, const std::string& shown) {
    if (ZSTD_isError(result))
        throw PackError("cannot compress " + shown + ": " + ZSTD_getErrorName(result));
    return result;
}

CCtxPtr NewContext(int level, const std::string& shown) {
    CCtxPtr cctx(ZSTD_createCCtx());
    if (!cctx) throw PackError("cannot compress " + shown + ": out of memory");
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), shown);
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1), shown);
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), shown);
    return cctx;
}

// A file mapped read-only; an empty file maps to no bytes.
class MappedFile {
public:
    explicit MappedFile(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw PackError("cannot read " + path.string() + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Saved first because close may overwrite errno. The descriptor is closed by hand
            // before each throw, as the destructor does not run when construction fails.
            const int err = errno;
            ::close(fd);
            throw PackError("cannot read " + path.string() + ": " + std::strerror(err));
        }
        size_ = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file keeps data_ null and bytes() gives an
        // empty span.
        if (size_ > 0) {
            void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                const int err = errno;
                ::close(fd);
                throw PackError("cannot read " + path.string() + ": " + std::strerror(err));
            }
            data_ = static_cast<const std::uint8_t*>(at);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

// For plain = 1000 the limit is 1000 - 50 = 950: 950 passes and 951 does not.
bool SavesEnough(std::uint64_t packed, std::uint64_t plain) {
    // packed ≤ 95 % of plain, without overflow for any size
    return packed <= plain - plain / 20;
}

// Every piece reuses buffer, so out must use or copy the span before it returns. Finish compares
// written with expected.
struct FrameWriter::State {
    CCtxPtr cctx;
    ByteSink out;
    std::string shown;
    std::uint64_t expected = 0;
    std::uint64_t written = 0;
    std::vector<std::uint8_t> buffer;

    // Runs the compressor on `in` until it took every byte (or, at the end, flushed everything).
    void Run(ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
        while (true) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const std::size_t left =
                Checked(ZSTD_compressStream2(cctx.get(), &o, &in, mode), shown);
            if (o.pos > 0) out(std::span<const std::uint8_t>(buffer.data(), o.pos));
            // While continuing, it is enough that the input is consumed, though compressed data
            // may still wait in the context. At the end, left counts what is still to be flushed
            // and must reach zero, or the frame would be cut short.
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    }
};

FrameWriter::FrameWriter(int level, std::uint64_t contentSize, ByteSink out, std::string shown)
    : state_(std::make_unique<State>()) {
    state_->cctx = NewContext(level, shown);
    // Up to four worker threads where the library has them, each on jobs of 1 MiB with a 1 MiB
    // window and small match tables: the memory this takes stays about 30 MiB whatever the
    // file's size, and on text it compresses as well as the level's own, larger settings. The
    // frame is the same for any number of workers from one up, so builds on machines of other
    // core counts publish the same bytes (a library without threads compresses in the caller).
    ZSTD_CCtx* cctx = state_->cctx.get();
    Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 20), shown);
    Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_hashLog, 19), shown);
    Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_chainLog, 19), shown);
    // hardware_concurrency may return 0 for unknown, which becomes 1 here; 16 cores become 4.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // A refusal is tolerated, not thrown: a library without threads rejects the worker count, and
    // the job size is then left alone.
    if (!ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, static_cast<int>(threads))))
        Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_jobSize, 1 << 20), shown);
    Checked(ZSTD_CCtx_setPledgedSrcSize(state_->cctx.get(), contentSize), shown);
    state_->out = std::move(out);
    state_->shown = std::move(shown);
    state_->expected = contentSize;
    state_->buffer.resize(ZSTD_CStreamOutSize());
}

FrameWriter::~FrameWriter() = default;

void FrameWriter::Write(std::span<const std::uint8_t> bytes) {
    state_->written += bytes.size();
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    state_->Run(in, ZSTD_e_continue);
}

// Call it once, after the last Write. The empty input adds no content; it makes the context flush
// what it holds and close the frame.
void FrameWriter::Finish() {
    if (state_->written != state_->expected)
        throw PackError("cannot compress " + state_->shown + ": it has " +
                        std::to_string(state_->written) + " bytes, not the " +
                        std::to_string(state_->expected) + " it announced");
    ZSTD_inBuffer in{nullptr, 0, 0};
    state_->Run(in, ZSTD_e_end);
}

std::vector<std::uint8_t> CompressFrame(std::span<const std::uint8_t> bytes, int level,
                                        const std::string& shown) {
    CCtxPtr cctx = NewContext(level, shown);
    // The bound is the worst-case frame size, so the single call cannot run out of room; the
    // vector is then cut to the real length.
    std::vector<std::uint8_t> out(ZSTD_compressBound(bytes.size()));
    out.resize(Checked(
        ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size()), shown));
    return out;
}

std::optional<PatchFile> WritePatch(
    const fs::path& base, const fs::path& target,
    const std::function<fs::path(const std::string& baseMd5)>& patchPath) {
    // Declared before the context and so destroyed after it, because the context refers to both
    // mappings without copying them.
    const MappedFile from(base), to(target);
    const std::uint64_t span = std::uint64_t{from.bytes().size()} + to.bytes().size();
    if (span >= kMaxPatchSpan) return std::nullopt;
    PatchFile result;
    {
        Utils::Md5Hasher hasher;
        hasher.Update(from.bytes());
        result.baseMd5 = hasher.Final();
    }
    result.path = patchPath(result.baseMd5);
    const fs::path& patch = result.path;
    const std::string shown = "the patch " + patch.string();
    // The window reaches from the end of the new file back to the start of the base.
    const int windowLog = std::max<int>(ZSTD_WINDOWLOG_MIN, std::bit_width(span));
    CCtxPtr cctx = NewContext(kPatchLevel, shown);
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), shown);
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog), shown);
    // This promises zstd that the input keeps its address and content for the whole frame. The
    // mapping and the one input buffer declared outside the loop keep that promise.
    Checked(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_stableInBuffer, 1), shown);
    Checked(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), to.bytes().size()), shown);
    // The prefix holds for the next frame only, and decompressing needs the same base bytes.
    Checked(ZSTD_CCtx_refPrefix(cctx.get(), from.bytes().data(), from.bytes().size()), shown);
    Utils::Md5Hasher hasher;
    try {
        Utils::FileSystem::WriteStreamed(
            patch.string(), [&](const Utils::FileSystem::ByteWriter& sink) {
                std::vector<std::uint8_t> buffer(ZSTD_CStreamOutSize());
                ZSTD_inBuffer in{to.bytes().data(), to.bytes().size(), 0};
                while (true) {
                    ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
                    const std::size_t left =
                        Checked(ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end), shown);
                    const std::span<const std::uint8_t> piece(buffer.data(), o.pos);
                    // The digest and size describe the compressed patch, not the target it
                    // rebuilds.
                    hasher.Update(piece);
                    sink(piece);
                    result.size += o.pos;
                    if (left == 0) break;
                }
            });
    } catch (const Engine::IOError& e) {
        throw PackError("cannot write " + patch.string() + ": " + e.what());
    }
    result.md5 = hasher.Final();
    return result;
}

}  // namespace Corvane::Pack::detail
