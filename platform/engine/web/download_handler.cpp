#include "platform/engine/web/download_handler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "platform/engine/errors.h"

namespace Engine {

namespace {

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

// A buffer this large gets its memory committed ahead of the bytes, this far ahead.
constexpr std::size_t kCommitThreshold = std::size_t{8} << 20;
constexpr std::size_t kCommitAhead = std::size_t{32} << 20;
// The committing thread works in steps of this size, so that it stops soon when asked.
constexpr std::size_t kCommitStep = std::size_t{4} << 20;

// Commits the memory of [from, to) without writing it (the pages the range covers fully): the
// contents stay as they are. Without the call, memory is committed on the first write as before.
void Commit([[maybe_unused]] std::uint8_t* from, [[maybe_unused]] std::uint8_t* to) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(from) & ~(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

// Commits the memory of a reserved buffer on a thread of its own, up to a window ahead of the
// bytes received: fresh memory costs a page fault per page on its first write, which would
// otherwise hold up the transfer thread for as long as the copy itself takes. Committing never
// writes, so it may run beside the transfer's writes into the same pages.
class DownloadHandlerBuffer::Committer {
public:
    Committer(std::uint8_t* block, std::size_t capacity)
        : _block(block), _capacity(capacity), _thread([this] { Run(); }) {}
    ~Committer() {
        Stop();
        _thread.join();
    }
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    /// Ends the work after the step in hand, without waiting for it.
    void Stop() {
        {
            std::lock_guard guard(_lock);
            _stop = true;
        }
        _wake.notify_one();
    }

    /// `received` bytes have arrived: commit up to a window beyond them.
    void Received(std::size_t received) {
        const std::size_t wanted = std::min(_capacity, received + kCommitAhead);
        {
            std::lock_guard guard(_lock);
            if (wanted <= _wanted) return;
            _wanted = wanted;
        }
        _wake.notify_one();
    }

private:
    void Run() {
        std::size_t done = 0;
        std::unique_lock lock(_lock);
        for (;;) {
            _wake.wait(lock, [&] { return _stop || _wanted > done; });
            if (_stop) return;
            const std::size_t to = std::min(_wanted, done + kCommitStep);
            lock.unlock();
            Commit(_block + done, _block + to);
            done = to;
            lock.lock();
        }
    }

    std::uint8_t* const _block;
    const std::size_t _capacity;
    std::mutex _lock;
    std::condition_variable _wake;
    std::size_t _wanted = 0;
    bool _stop = false;
    std::thread _thread;  // last: it starts once the rest is set
};

DownloadHandlerBuffer::DownloadHandlerBuffer() = default;

DownloadHandlerBuffer::DownloadHandlerBuffer(StreamHook hook) : _hook(std::move(hook)) {}

DownloadHandlerBuffer::~DownloadHandlerBuffer() = default;

std::vector<std::uint8_t> DownloadHandlerBuffer::TakeBytes() {
    _committer.reset();
    return std::move(_bytes);
}

void DownloadHandlerBuffer::Begin(std::int64_t contentLength) {
    if (contentLength <= 0) return;
    try {
        constexpr auto kMax = static_cast<std::int64_t>(kMaxReserve);
        _bytes.reserve(static_cast<std::size_t>(std::min(contentLength, kMax)));
        if (_bytes.empty() && _bytes.capacity() >= kHugePageThreshold)
            PreferHugePages(_bytes.data(), _bytes.capacity());
        if (_bytes.empty() && _bytes.capacity() >= kCommitThreshold) {
            _committer = std::make_unique<Committer>(_bytes.data(), _bytes.capacity());
            _committer->Received(0);
        }
    } catch (const std::bad_alloc&) {
        // Growing on demand still works for whatever actually arrives.
    } catch (const std::system_error&) {
        // Without a committing thread the memory is committed as the bytes are written.
    }
}

bool DownloadHandlerBuffer::Receive(std::span<const std::uint8_t> bytes) {
    if (_hook) _hook(bytes);
    const std::size_t end = _bytes.size() + bytes.size();
    if (_committer) {
        // Nothing is left to commit once the block is full; a body that outgrows it moves to a
        // new block, and the thread is done with the old one before it goes.
        if (end > _bytes.capacity())
            _committer.reset();
        else if (end == _bytes.capacity())
            _committer->Stop();
        else
            _committer->Received(end);
    }
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return true;
}

DownloadHandlerFile::DownloadHandlerFile(std::string path, StreamHook hook)
    : _path(std::move(path)), _hook(std::move(hook)) {
    _fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (_fd < 0) throw IOError("Could not write " + _path + ": " + std::strerror(errno));
}

DownloadHandlerFile::DownloadHandlerFile(std::string path, StreamHook hook, Resume resume)
    : _path(std::move(path)), _hook(std::move(hook)), _resume(std::move(resume)) {
    const bool keep = _resume.keep && !_resume.validator.empty();
    _fd = ::open(_path.c_str(), O_RDWR | O_CREAT | (keep ? 0 : O_TRUNC) | O_CLOEXEC, 0666);
    if (_fd < 0) throw IOError("Could not write " + _path + ": " + std::strerror(errno));
    struct stat st {};
    if (keep && ::fstat(_fd, &st) == 0 && st.st_size > 0) {
        _kept = static_cast<std::uint64_t>(st.st_size);
        ::lseek(_fd, 0, SEEK_END);
    } else if (keep) {
        StartOver();
    }
}

namespace {
// The decoder's own window limit (128 MiB), which any frame of a file that size fits.
constexpr int kDefaultWindowLog = 27;
}  // namespace

struct DownloadHandlerFile::Decoder {
    ZSTD_DCtx* stream = ZSTD_createDCtx();
    Decode decode;
    void* base = MAP_FAILED;
    std::size_t baseSize = 0;
    bool ready = false;      // the base was mapped and checked (or none is needed)
    bool frameDone = false;  // the frame ended (the last call returned 0)
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(ZSTD_DStreamOutSize());

    ~Decoder() {
        ZSTD_freeDCtx(stream);
        if (base != MAP_FAILED) ::munmap(base, baseSize);
    }

    // Maps and checks the base and readies the stream; throws `IOError` naming `path`.
    void Prepare(const std::string& path) {
        if (ready) return;
        if (!stream) throw IOError("Could not decompress " + path + ": out of memory");
        std::uint64_t reach = decode.outputLimit > 0
                                  ? static_cast<std::uint64_t>(decode.outputLimit)
                                  : std::uint64_t{1} << kDefaultWindowLog;
        if (!decode.base.empty()) {
            const int fd = ::open(decode.base.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0) ::close(fd);
                throw IOError("Could not read " + decode.base + ", the base of " + path);
            }
            baseSize = static_cast<std::size_t>(st.st_size);
            if (baseSize > 0) base = ::mmap(nullptr, baseSize, PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            if (baseSize > 0 && base == MAP_FAILED)
                throw IOError("Could not read " + decode.base + ", the base of " + path);
            const std::span<const std::uint8_t> bytes(
                baseSize > 0 ? static_cast<const std::uint8_t*>(base) : nullptr, baseSize);
            if (decode.checkBase && !decode.checkBase(bytes))
                throw IOError("Could not patch " + path + ": " + decode.base +
                              " is not the file the patch applies to");
            if (baseSize > 0 && ZSTD_isError(ZSTD_DCtx_refPrefix(stream, base, baseSize)))
                throw IOError("Could not patch " + path + ": the base is refused");
            reach += baseSize;
        }
        // The window a frame may ask for is bounded by what it can reach: the base and the
        // file it makes. A frame that asks for more is refused rather than given the memory.
        const int most = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound;
        int log = kDefaultWindowLog;
        while (log < most && (std::uint64_t{1} << log) < reach)
            ++log;
        (void)ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, log);
        ready = true;
    }
};

DownloadHandlerFile::DownloadHandlerFile(std::string path, StreamHook hook, Decode decode)
    : DownloadHandlerFile(std::move(path), std::move(hook)) {
    if (!decode.zstd) return;
    _decoder = std::make_unique<Decoder>();
    _decoder->decode = std::move(decode);
}

std::string DownloadHandlerFile::RangeHeader() const {
    return _kept > 0 ? "bytes=" + std::to_string(_kept) + "-" : std::string();
}

void DownloadHandlerFile::StartOver() {
    if (_kept > 0) {
        (void)::ftruncate(_fd, 0);
        // Emptied for good before a new validator can be kept beside it.
        (void)::fsync(_fd);
    }
    ::lseek(_fd, 0, SEEK_SET);
    _kept = 0;
    if (!_resume.validatorPath.empty()) ::unlink(_resume.validatorPath.c_str());
}

namespace {

// The first byte of a "Content-Range: bytes <first>-<last>/<total>" value; -1 when unreadable.
std::int64_t RangeStart(std::string_view value) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (!value.starts_with("bytes ")) return -1;
    value.remove_prefix(6);
    std::int64_t first = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        if (first > (INT64_MAX - 9) / 10) return -1;
        first = first * 10 + (value[digits] - '0');
    }
    if (digits == 0 || digits == value.size() || value[digits] != '-') return -1;
    return first;
}

}  // namespace

void DownloadHandlerFile::Respond(const Response& response) {
    std::lock_guard guard(_lock);
    if (_fd < 0) return;
    const auto header = [&](std::string_view name) {
        return response.header ? response.header(name) : std::string();
    };
    if (response.code == 416 && _kept > 0) {
        const std::uint64_t kept = _kept;
        StartOver();
        throw IOError("Could not resume " + _path + ": the server has no bytes after the kept " +
                      std::to_string(kept));
    }
    // An error answer's body is no part of the file: what is kept stays for the next attempt.
    if (response.code < 200 || response.code >= 300) {
        _ignore = true;
        return;
    }
    if (_decoder) {
        // A decoded body is never resumed: nothing is kept and no validator is written.
        _decoder->Prepare(_path);
        return;
    }
    std::string validator = header("ETag");
    if (validator.empty()) validator = header("Last-Modified");
    if (response.code == 206) {
        const std::int64_t start = RangeStart(header("Content-Range"));
        const bool continues = _kept > 0 && start == static_cast<std::int64_t>(_kept) &&
                               (validator.empty() || validator == _resume.validator);
        if (!continues) {
            StartOver();
            throw IOError("Could not resume " + _path +
                          ": the answer does not continue the kept bytes");
        }
        // The kept bytes are shown to the hook once, so that a digest covers the whole file.
        if (_hook) {
            std::vector<std::uint8_t> piece(std::min<std::uint64_t>(_kept, kWriteBlock));
            for (std::uint64_t at = 0; at < _kept;) {
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(_kept - at, piece.size()));
                const ssize_t n = ::pread(_fd, piece.data(), want, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    StartOver();
                    throw IOError("Could not read " + _path + " to resume it");
                }
                _hook(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
                at += static_cast<std::uint64_t>(n);
            }
        }
        _length.store(_kept, std::memory_order_relaxed);
        SetLengthBase(static_cast<std::int64_t>(_kept));
        _resumed = true;
        return;
    }
    // A whole body: whatever was kept is dropped, and the new validator is kept beside the file
    // before any of its bytes.
    StartOver();
    if (_resume.validatorPath.empty() || validator.empty()) return;
    const int fd =
        ::open(_resume.validatorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;  // no validator, no resuming: the download itself goes on
    std::string_view rest = validator;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!rest.empty()) ::unlink(_resume.validatorPath.c_str());
}

DownloadHandlerFile::~DownloadHandlerFile() {
    Close();
}

bool DownloadHandlerFile::WriteOut(std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            _failure = "Could not write " + _path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
#ifdef __linux__
    // The storage starts writing each full block while the rest arrives, so that the flush at
    // the end waits for the last blocks only. Only a start: it waits for nothing.
    if (bytes.size() >= kWriteBlock) (void)::sync_file_range(_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
}

void DownloadHandlerFile::Begin(std::int64_t contentLength) {
    if (contentLength > 0)
        _block.reserve(static_cast<std::size_t>(
            std::min<std::int64_t>(contentLength, static_cast<std::int64_t>(kWriteBlock))));
}

bool DownloadHandlerFile::Receive(std::span<const std::uint8_t> bytes) {
    if (_ignore) return true;
    if (!_decoder && _hook) _hook(bytes);
    std::lock_guard guard(_lock);
    if (_fd < 0) {
        _failure = "Could not write " + _path + ": the file is closed";
        return false;
    }
    if (_decoder) return Decompress(bytes);
    return Store(bytes);
}

bool DownloadHandlerFile::Decompress(std::span<const std::uint8_t> bytes) {
    Decoder& d = *_decoder;
    try {
        d.Prepare(_path);  // a body without a success answer before it (a file address)
    } catch (const std::exception& e) {
        _failure = e.what();
        return false;
    }
    if (d.decode.bodyHook) d.decode.bodyHook(bytes);
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    if (d.frameDone && in.pos < in.size) {
        _failure = "Could not decompress " + _path + ": data follows the compressed frame";
        return false;
    }
    for (;;) {
        ZSTD_outBuffer out{d.out.data(), d.out.size(), 0};
        const std::size_t r = ZSTD_decompressStream(d.stream, &out, &in);
        if (ZSTD_isError(r)) {
            _failure = "Could not decompress " + _path + ": " + ZSTD_getErrorName(r);
            return false;
        }
        d.frameDone = r == 0;
        if (out.pos > 0) {
            const std::int64_t limit = d.decode.outputLimit;
            if (limit >= 0 && length() + out.pos > static_cast<std::uint64_t>(limit)) {
                _failure = "Could not decompress " + _path + ": it gives more than " +
                           std::to_string(limit) + " bytes";
                return false;
            }
            const std::span<const std::uint8_t> plain(d.out.data(), out.pos);
            if (_hook) _hook(plain);
            if (!Store(plain)) return false;
        }
        // Done with the piece once it is consumed and the output had room to spare (nothing
        // more is held back inside the stream), or once the frame ended: a call after its end
        // would read what follows as the start of another frame.
        if (d.frameDone || (in.pos == in.size && out.pos < out.size)) {
            if (d.frameDone && in.pos < in.size) {
                _failure = "Could not decompress " + _path + ": data follows the compressed frame";
                return false;
            }
            return true;
        }
    }
}

bool DownloadHandlerFile::Store(std::span<const std::uint8_t> bytes) {
    _length.fetch_add(bytes.size(), std::memory_order_relaxed);
    // A piece that fills the block is written with it; what is left of it starts the next one.
    // A piece as long as a block or longer skips the gathering.
    if (_block.empty() && bytes.size() >= kWriteBlock) return WriteOut(bytes);
    const std::size_t room = kWriteBlock - _block.size();
    if (bytes.size() < room) {
        _block.insert(_block.end(), bytes.begin(), bytes.end());
        return true;
    }
    _block.insert(_block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room));
    const bool written = WriteOut(_block);
    _block.clear();
    if (!written) return false;
    bytes = bytes.subspan(room);
    if (bytes.size() >= kWriteBlock) return WriteOut(bytes);
    _block.insert(_block.end(), bytes.begin(), bytes.end());
    return true;
}

bool DownloadHandlerFile::Finish(std::string& error) {
    std::lock_guard guard(_lock);
    if (_fd < 0) {
        error = "Could not write " + _path + ": the file is closed";
        return false;
    }
    if (_decoder && !_ignore && !_decoder->frameDone) {
        ::close(_fd);
        _fd = -1;
        error = "Could not decompress " + _path + ": the compressed data ends early";
        return false;
    }
    const bool written = WriteOut(_block);
    std::vector<std::uint8_t>().swap(_block);
    if (!written) {
        ::close(_fd);
        _fd = -1;
        error = _failure;
        return false;
    }
    const bool flushed = ::fsync(_fd) == 0;
    const int flushError = errno;
    const bool closed = ::close(_fd) == 0;
    const int closeError = errno;
    _fd = -1;
    if (flushed && closed) return true;
    error = "Could not write " + _path + ": " + std::strerror(flushed ? closeError : flushError);
    return false;
}

void DownloadHandlerFile::Close() {
    std::lock_guard guard(_lock);
    // What was gathered goes to the file too (not flushed), so that a cut transfer leaves every
    // byte it received for a later attempt to continue.
    if (_fd >= 0 && !_block.empty() && !_ignore) (void)WriteOut(_block);
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    std::vector<std::uint8_t>().swap(_block);
}

}  // namespace Engine
