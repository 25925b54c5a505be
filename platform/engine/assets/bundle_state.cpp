/*
 * Opens bundles from files or memory and finds and reads their assets. `OpenFileSource` or
 * `MemorySource` supplies a `ByteSource`; `OpenBundle` validates the header and table read from it
 * and fills a `BundleState`. From then on `Find` turns a path into an entry index and
 * `ReadPayload` fetches that entry's bytes, so payloads are not read while opening. File sources
 * are shared through a table guarded by `g_filesMutex`, and failures while opening come back as a
 * null pointer with a text in `error`.
 */
#include "platform/engine/assets/detail/bundle_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/engine/text.h"

namespace Engine::detail {

namespace {

/// A read-only file descriptor, closed when the last bundle reading from it is gone.
class FileSource final : public ByteSource {
public:
    // Takes over `fd`, which the destructor closes. Size and identity are fixed as they were at
    // opening.
    FileSource(int fd, const struct stat& st, std::string path)
        : _fd(fd),
          _size(static_cast<std::uint64_t>(st.st_size)),
          _path(std::make_shared<const std::string>(std::move(path))),
          _device(st.st_dev),
          _inode(st.st_ino) {}
    ~FileSource() override { ::close(_fd); }
    /// Whether `st` (of the path now) is still the file this source holds open: a file replaced
    /// under its name (a repaired download) must be opened anew.
    bool Same(const struct stat& st) const {
        return st.st_dev == _device && st.st_ino == _inode &&
               static_cast<std::uint64_t>(st.st_size) == _size;
    }
    std::uint64_t size() const override { return _size; }
    std::shared_ptr<const std::string> path() const override { return _path; }
    // Reads the whole range or fails; after a failure `out` may be partly filled. `pread` takes
    // its own position, so bundles sharing the descriptor do not disturb each other.
    bool Read(std::uint64_t pos, std::size_t n, std::uint8_t* out) const override {
        // Compares with the bytes left instead of computing `pos + n`, which could overflow.
        if (pos > _size || n > _size - pos) return false;
        while (n > 0) {
            ssize_t got = ::pread(_fd, out, n, static_cast<off_t>(pos));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file now ends earlier than its recorded size. A short read is no
            // failure: the loop goes on for the rest.
            if (got <= 0) return false;
            out += got;
            pos += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int _fd;
    std::uint64_t _size;
    std::shared_ptr<const std::string> _path;
    dev_t _device;
    ino_t _inode;
};

class BytesSource final : public ByteSource {
public:
    explicit BytesSource(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}
    std::uint64_t size() const override { return _bytes.size(); }
    bool Read(std::uint64_t pos, std::size_t n, std::uint8_t* out) const override {
        if (pos > _bytes.size() || n > _bytes.size() - pos) return false;
        // An empty vector may have a null data pointer, which `memcpy` must not be given even for
        // zero bytes.
        if (n > 0) std::memcpy(out, _bytes.data() + pos, n);
        return true;
    }

private:
    std::vector<std::uint8_t> _bytes;
};

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// Open files shared by the bundles read from them. The few most recently opened data files also
// stay open while no bundle of theirs is loaded, so that loading bundle after bundle from one
// data file costs no open and close each. Data files are never changed in place (an update
// writes new names).
std::mutex g_filesMutex;
// Weak references, so this table alone does not hold a file open.
std::unordered_map<std::string, std::weak_ptr<FileSource>> g_files;
constexpr std::size_t kKeptOpen = 8;
// Strong references, newest first; dropping one closes the file if no bundle uses it. Guarded by
// `g_filesMutex` too.
std::vector<std::shared_ptr<ByteSource>> g_recent;

// Moves `source` to the front, or adds it and drops the oldest beyond `kKeptOpen`. The caller must
// hold `g_filesMutex`.
void KeepOpen(const std::shared_ptr<ByteSource>& source) {
    auto it = std::find(g_recent.begin(), g_recent.end(), source);
    // In an empty list `begin()` equals `end()`, so the second test is what lets the first source
    // in.
    if (it == g_recent.begin() && !g_recent.empty()) return;
    if (it != g_recent.end()) g_recent.erase(it);
    g_recent.insert(g_recent.begin(), source);
    if (g_recent.size() > kKeptOpen) g_recent.pop_back();
}

// Most headers and tables fit into one read of this size.
constexpr std::size_t kFirstRead = 4096;

}  // namespace

std::shared_ptr<ByteSource> OpenFileSource(const std::string& path, std::string& error) {
    // Held through the whole open, so two threads asking for the same path get one shared source.
    std::lock_guard lock(g_filesMutex);
    if (auto it = g_files.find(path); it != g_files.end()) {
        struct stat now {};
        // If the path has gone or names another file, this falls through to a fresh open, which
        // also supplies the error text.
        if (auto live = it->second.lock();
            live && ::stat(path.c_str(), &now) == 0 && live->Same(now)) {
            KeepOpen(live);
            return live;
        }
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    // Up to here each failure closes `fd` by hand; from here the source owns it.
    auto source = std::make_shared<FileSource>(fd, st, path);
    // Expired entries are swept only once the table has grown past 64, not on every open.
    if (g_files.size() > 64) std::erase_if(g_files, [](auto& kv) { return kv.second.expired(); });
    // Replaces an outdated entry; bundles that still hold the earlier source go on reading from
    // it.
    g_files[path] = source;
    KeepOpen(source);
    return source;
}

std::shared_ptr<ByteSource> MemorySource(std::vector<std::uint8_t> bytes) {
    return std::make_shared<BytesSource>(std::move(bytes));
}

std::uint64_t HashIgnoringCase(std::string_view s) {
    // FNV-1a over the lower-case bytes: paths are short and hashed once per open or lookup.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : s) {
        // Folding case here gives paths that differ only in ASCII case the same hash, which `Find`
        // and `IndexPaths` rely on. The unsigned cast stops bytes above 127 from being
        // sign-extended into the upper bits of the hash.
        h ^= static_cast<unsigned char>(Text::LowerAscii(c));
        h *= 0x100000001b3ull;
    }
    return h;
}

// The offset tells apart bundles within one data file: "data@4096", or just "data" for a bundle at
// its start.
std::string BundleState::Label() const {
    if (!file) return "memory";
    return base ? *file + "@" + std::to_string(base) : *file;
}

std::optional<std::size_t> BundleState::Find(std::string_view path) const {
    const std::uint64_t h = HashIgnoringCase(path);
    // Pairs are sorted by hash and then index, so {h, 0} finds the first entry with this hash. The
    // loop then compares real paths, since different paths may share a hash.
    auto it = std::lower_bound(byPathHash.begin(), byPathHash.end(),
                               std::pair<std::uint64_t, std::uint32_t>{h, 0});
    for (; it != byPathHash.end() && it->first == h; ++it) {
        if (Text::EqualsIgnoreCase(entries[it->second].path, path)) return it->second;
    }
    return std::nullopt;
}

// Must run after `entries` is complete, because it stores indexes into it; `Find` sees nothing
// until then. On a duplicate path it returns false with the later of the two entries in `clash`.
bool BundleState::IndexPaths(std::size_t& clash) {
    byPathHash.clear();
    byPathHash.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        byPathHash.emplace_back(HashIgnoringCase(entries[i].path), static_cast<std::uint32_t>(i));
    std::sort(byPathHash.begin(), byPathHash.end());
    for (std::size_t k = 1; k < byPathHash.size(); ++k) {
        const auto& [h, i] = byPathHash[k];
        // Looks back over the whole run of equal hashes, not just one neighbour: a different path
        // with the same hash may sit between two equal ones.
        for (std::size_t j = k; j-- > 0 && byPathHash[j].first == h;) {
            if (Text::EqualsIgnoreCase(entries[byPathHash[j].second].path, entries[i].path)) {
                clash = std::max(i, byPathHash[j].second);
                return false;
            }
        }
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ReadEntry(const ByteSource& source, std::uint64_t base,
                                                   const TableEntry& entry) {
    // Allocates the full size up front. For entries accepted by `OpenBundle` it is limited by the
    // length of the bundle.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry.size));
    if (!source.Read(base + entry.offset, out.size(), out.data())) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> BundleState::ReadPayload(std::size_t index) const {
    if (!source) return std::nullopt;
    // `at` throws `std::out_of_range` for a bad index, while a failed read gives `nullopt`.
    return ReadEntry(*source, base, entries.at(index));
}

// `base` is where the bundle starts in the source, so one file can hold several. Each length is
// checked before it is used to allocate, copy or index.
std::shared_ptr<BundleState> OpenBundle(std::shared_ptr<ByteSource> source, std::uint64_t base,
                                        std::string& error) {
    using namespace BundleFormat;
    // A base past the end counts as zero bytes available instead of wrapping around.
    const std::uint64_t available = base <= source->size() ? source->size() - base : 0;
    if (available < kHeaderSize) {
        error = "truncated header";
        return nullptr;
    }
    // Most headers and tables come with the first read, into a buffer of this thread's that is
    // kept between opens; only what the bundle keeps is copied out of it.
    thread_local std::uint8_t first[kFirstRead];
    const auto firstSize = static_cast<std::size_t>(std::min<std::uint64_t>(available, kFirstRead));
    if (!source->Read(base, firstSize, first)) {
        error = "cannot read the header";
        return nullptr;
    }
    const std::uint8_t* head = first;
    if (std::memcmp(head, kMagic, 4) != 0) {
        error = "not a bundle (wrong magic)";
        return nullptr;
    }
    const std::uint32_t version = U32(&head[4]);
    const std::uint64_t total = U64(&head[8]);
    const std::uint32_t nameLength = U32(&head[16]);
    const std::uint32_t count = U32(&head[20]);
    const std::uint32_t tableLength = U32(&head[24]);
    if (version != kVersion) {
        error = "unsupported format version " + std::to_string(version);
        return nullptr;
    }
    if (nameLength == 0 || nameLength > kMaxNameLength || tableLength > kMaxTableLength) {
        error = "bad name or table length";
        return nullptr;
    }
    const std::uint64_t payloadStart = kHeaderSize + std::uint64_t{nameLength} + tableLength;
    if (total < payloadStart) {
        error = "total length shorter than header and table";
        return nullptr;
    }
    // Bytes after the bundle are allowed, since another one may follow in the same file.
    if (total > available) {
        error = "truncated: the bundle needs " + std::to_string(total) + " bytes, " +
                std::to_string(available) + " are there";
        return nullptr;
    }
    // Bounds `count` before it sizes the `reserve` below: every entry takes at least 20 bytes, so
    // a 100-byte table holds at most 5. The product is computed in 64 bits and cannot overflow.
    if (std::uint64_t{count} * kEntryFixedSize > tableLength) {
        error = "asset count does not fit the table";
        return nullptr;
    }

    // The bundle keeps its name and table in one block; entry paths point into it.
    const std::size_t keep = nameLength + std::size_t{tableLength};
    auto state = std::make_shared<BundleState>();
    // Left uninitialised because the copy and the read below fill all of it. The block stays put
    // on the heap, so the views into it hold for as long as the state keeps it.
    state->table = std::make_unique_for_overwrite<char[]>(keep);
    char* block = state->table.get();
    const std::size_t have = firstSize > kHeaderSize ? firstSize - kHeaderSize : 0;
    std::memcpy(block, first + kHeaderSize, std::min(have, keep));
    // Fetches only what the first read missed. With a name of 20 bytes and a table of 10000, 4064
    // bytes are copied from `first` and the other 5956 are read from `base` + 4096.
    if (have < keep && !source->Read(base + kHeaderSize + have, keep - have,
                                     reinterpret_cast<std::uint8_t*>(block) + have)) {
        error = "cannot read the asset table";
        return nullptr;
    }
    const auto* table = reinterpret_cast<const std::uint8_t*>(block);
    state->name = std::string_view(block, nameLength);
    // The path has to be taken before `source` is moved away on the next line.
    state->file = source->path();
    state->source = std::move(source);
    state->base = base;
    state->totalLength = total;
    state->entries.reserve(count);
    std::size_t pos = nameLength;
    const std::size_t end = keep;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `pos` does not pass `end`, because the path length is checked below before `pos` moves
        // on, so this subtraction cannot wrap.
        if (end - pos < kEntryFixedSize) {
            error = "asset table ends inside entry " + std::to_string(i);
            return nullptr;
        }
        std::size_t pathLength = table[pos] | static_cast<std::size_t>(table[pos + 1]) << 8;
        if (pathLength == 0 || end - pos - kEntryFixedSize < pathLength) {
            error = "bad path length in entry " + std::to_string(i);
            return nullptr;
        }
        TableEntry e;
        e.path = std::string_view(block + pos + 2, pathLength);
        // `p` is just past the path. For a 10-byte path the type is at `pos` + 12, the flags at
        // 13, the offset at 14, the size at 22 and the next entry at 30.
        std::size_t p = pos + 2 + pathLength;
        std::uint8_t type = table[p];
        e.flags = table[p + 1];
        e.offset = U64(&table[p + 2]);
        e.size = U64(&table[p + 10]);
        pos = p + 18;
        if (!IsKnownAssetType(type)) {
            error = "unknown asset type " + std::to_string(type) + " of " + std::string(e.path);
            return nullptr;
        }
        e.type = static_cast<AssetType>(type);
        // Testing the offset against `total` first keeps the subtraction from wrapping, and
        // `offset + size` is avoided because it could overflow. An empty payload may sit right at
        // the end.
        if (e.offset < payloadStart || e.offset > total || e.size > total - e.offset) {
            error = "payload of " + std::string(e.path) + " lies outside the bundle";
            return nullptr;
        }
        state->entries.push_back(e);
    }
    if (std::size_t clash = 0; !state->IndexPaths(clash)) {
        error = "two assets at the path " + std::string(state->entries[clash].path);
        return nullptr;
    }
    return state;
}

}  // namespace Engine::detail
