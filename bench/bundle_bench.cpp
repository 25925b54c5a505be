// Bundle storage, each next to a reference doing the same reads and checks directly:
//
// OpenBundles: opening each of N packed bundles (100, 1,000, 10,000) out of one data file and
// closing it again, next to the same steps on plain system calls: a stat of the file (the host
// checks that its open file is still the one under the name), a positioned read of the first
// 4 KiB at the bundle (the host's first read), a second read when header, name and table are
// longer, the header's checks, every table entry decoded and checked against the bundle's length,
// and the paths indexed by a case-blind hash with a check for duplicates. Times are per bundle.
//
// DescribeStartup: describe-file start-up for N items (1,000, 10,000, 100,000), next to reading
// the same file, unscrambling it, simdjson parsing every item into a record and indexing the
// names in an open-addressing hash table.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "corvane/bundles/asset_collection.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/pack/data_file.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/log.h"
#include "support/pair.h"

namespace fs = std::filesystem;
using namespace Corvane;

namespace {

// The process id in the name keeps two runs at the same time apart. Creating a directory that
// already exists is no error, so each call within one process yields the same path; main relies on
// that to remove what Packed and Describe wrote.
fs::path BenchDir() {
    fs::path dir =
        fs::temp_directory_path() / ("corvane-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

struct PackedData {
    std::string path;
    std::vector<std::uint64_t> offsets;  ///< where each bundle starts in the file
    std::uint64_t fileSize = 0;
};

// N bundles of 8 small text assets each in one data file.
PackedData Packed(int n) {
    // Asset names are unique within a bundle (asset0 to asset7), so the duplicate check in
    // PlainOpen finds nothing to refuse.
    std::vector<Pack::PackedBundle> bundles;
    for (int i = 0; i < n; ++i) {
        std::string name = "app/bench/folder" + std::to_string(i);
        Engine::BundleWriter w(name);
        for (int a = 0; a < 8; ++a) {
            std::string text(200, static_cast<char>('a' + a));
            w.Add("Assets/App/Bench/Folder" + std::to_string(i) + "/asset" + std::to_string(a) +
                      ".txt",
                  Engine::AssetType::Text, {text.begin(), text.end()});
        }
        bundles.push_back({name, w.ToBytes()});
    }
    auto key = Pack::FileKeyFor(bundles);
    auto out = Pack::WriteDataFile(bundles, key, Core::ContentSettings::kDefaultFirstKey);
    PackedData d;
    d.path = (BenchDir() / ("data" + std::to_string(n) + ".bin")).string();
    Utils::FileSystem::WriteAllBytes(d.path, out.data);
    d.fileSize = out.data.size();
    // The first bundle starts key.size() bytes into the file and the others follow without gaps.
    // With a key of 16 bytes and bundles of 500 and 600 bytes the offsets are 16 and 516.
    std::uint64_t pos = key.size();
    for (const auto& b : bundles) {
        d.offsets.push_back(pos);
        pos += b.bytes.size();
    }
    return d;
}

// Copies the bytes because table fields can start at any address, where a cast pointer would be
// misaligned. The value is taken in the machine's own byte order.
std::uint32_t U32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::uint64_t U64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Folds each byte to lower case before mixing it in, so "Assets/A" and "assets/a" hash alike. The
// cast to unsigned char keeps tolower defined for bytes above 127, and the product wraps modulo
// 2^64.
std::uint64_t CaseBlindHash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)))) *
            1099511628211ull;
    return h;
}

// What a plain reader keeps of an open bundle.
struct PlainEntry {
    // Points into PlainBundle::table, so an entry must not outlive its bundle.
    std::string_view path;
    std::uint8_t type, flags;
    std::uint64_t offset, size;
};
struct PlainBundle {
    // The bundle's name followed directly by its table; name and every entry path are views into
    // this one block.
    std::unique_ptr<char[]> table;
    std::string_view name;
    std::vector<PlainEntry> entries;
    // Path hash and index into entries, sorted by hash.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byHash;
};

// Opens the bundle at `base` of the open file `fd` the plain way; null when it is damaged.
std::shared_ptr<PlainBundle> PlainOpen(const char* path, int fd, std::uint64_t fileSize,
                                       std::uint64_t base) {
    struct stat st {};
    // Only success matters here; the sizes used below come from fileSize.
    if (::stat(path, &st) != 0) return nullptr;
    // Kept between calls, so the first read needs no allocation. Whatever the bundle keeps is
    // copied out of it before returning.
    static thread_local std::uint8_t first[4096];
    // The subtraction is unsigned, so base must not lie beyond fileSize.
    const std::uint64_t available = fileSize - base;
    const auto firstSize = static_cast<std::size_t>(std::min<std::uint64_t>(available, 4096));
    if (::pread(fd, first, firstSize, static_cast<off_t>(base)) != static_cast<ssize_t>(firstSize))
        return nullptr;
    if (std::memcmp(first, "CVBN", 4) != 0 || U32(first + 4) != 1) return nullptr;
    const std::uint64_t total = U64(first + 8);
    const std::uint32_t nameLength = U32(first + 16), count = U32(first + 20),
                        tableLength = U32(first + 24);
    // The payload follows the 32-byte header, the name and the table. A 17-byte name and a
    // 440-byte table give 32 + 17 + 440 = 489. The sum is widened to 64 bits so large lengths
    // can't wrap it below total.
    const std::uint64_t payloadStart = 32 + std::uint64_t{nameLength} + tableLength;
    // An entry takes 20 bytes besides its path, so a count that can't fit the table is refused
    // here, before it sizes the reserve calls below.
    if (nameLength == 0 || nameLength > 4096 || total < payloadStart || total > available ||
        std::uint64_t{count} * 20 > tableLength)
        return nullptr;
    auto b = std::make_shared<PlainBundle>();
    const std::size_t keep = nameLength + std::size_t{tableLength};
    // Left uninitialised because the copy and, if needed, the second read fill every byte.
    b->table = std::make_unique_for_overwrite<char[]>(keep);
    const std::size_t have = firstSize - 32;
    std::memcpy(b->table.get(), first + 32, std::min(have, keep));
    // A full first read leaves 4096 - 32 = 4064 bytes for name and table. If they need 5000, the
    // other 936 are read from base + 4096.
    if (have < keep &&
        ::pread(fd, b->table.get() + have, keep - have, static_cast<off_t>(base + 32 + have)) !=
            static_cast<ssize_t>(keep - have))
        return nullptr;
    const auto* t = reinterpret_cast<const std::uint8_t*>(b->table.get());
    b->name = std::string_view(b->table.get(), nameLength);
    b->entries.reserve(count);
    std::size_t pos = nameLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The 20 bytes are 2 for the path length and 18 for the fields after the path. pos never
        // passes keep, so the subtraction can't wrap.
        if (keep - pos < 20) return nullptr;
        // Low byte first: the bytes 35 and 0 give a length of 35.
        const std::size_t length = t[pos] | static_cast<std::size_t>(t[pos + 1]) << 8;
        if (length == 0 || keep - pos - 20 < length) return nullptr;
        PlainEntry e;
        e.path = std::string_view(b->table.get() + pos + 2, length);
        // Behind the path come one byte each for type and flags, then eight each for offset and
        // size. An entry with a 35-byte path thus advances pos by 2 + 35 + 18 = 55.
        const std::size_t p = pos + 2 + length;
        e.type = t[p];
        e.flags = t[p + 1];
        e.offset = U64(t + p + 2);
        e.size = U64(t + p + 10);
        pos = p + 18;
        // Offsets count from the start of the bundle. Size is compared with what is left after the
        // offset, since offset + size could overflow: with total 2000 and offset 1900, a size of
        // 200 is refused because only 100 remain.
        if (e.type > 32 || e.offset < payloadStart || e.offset > total || e.size > total - e.offset)
            return nullptr;
        b->entries.push_back(e);
    }
    b->byHash.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        b->byHash.emplace_back(CaseBlindHash(b->entries[i].path), i);
    // Sorting puts equal hashes side by side, so comparing neighbours finds every duplicate. Paths
    // that differ only in case count as duplicates.
    std::sort(b->byHash.begin(), b->byHash.end());
    for (std::size_t k = 1; k < b->byHash.size(); ++k)
        if (b->byHash[k].first == b->byHash[k - 1].first) return nullptr;
    return b;
}

struct Opening {
    // Must stay declared before fd: members are initialised in this order, and opening fd needs
    // the path that Packed returns.
    PackedData data;
    int fd;
    explicit Opening(int n) : data(Packed(n)), fd(::open(data.path.c_str(), O_RDONLY)) {}
    ~Opening() { ::close(fd); }
    // One timed pass over all bundles, divided by their number. Unloading lies inside the timed
    // part, just as Plain frees its bundle at the end of each round.
    double Host() const {
        return BenchSupport::Seconds([&] {
                   for (std::uint64_t offset : data.offsets) {
                       auto bundle = Engine::AssetBundle::LoadFromFile(data.path, offset);
                       benchmark::DoNotOptimize(bundle.get());
                       bundle->Unload(false);
                   }
               }) /
               static_cast<double>(data.offsets.size());
    }
    double Plain() const {
        return BenchSupport::Seconds([&] {
                   for (std::uint64_t offset : data.offsets) {
                       auto bundle = PlainOpen(data.path.c_str(), fd, data.fileSize, offset);
                       // A refused bundle would return early and look fast, so the run stops
                       // instead of reporting that time.
                       if (!bundle) std::abort();
                       benchmark::DoNotOptimize(bundle.get());
                   }
               }) /
               static_cast<double>(data.offsets.size());
    }
};

// A describe file of `n` items next to a data file name.
std::string Describe(int n) {
    std::string table = "{\"items\":[";
    // Running sum of the lengths: items 0, 1 and 2 start at 0, 1000 and 2001. At 100,000 items it
    // stays near 150 million, within the 32 bits PlainItem gives it.
    std::int64_t off = 0;
    for (int i = 0; i < n; ++i) {
        if (i) table += ",";
        std::string name =
            "app/content/folder" + std::to_string(i / 100) + "/bundle" + std::to_string(i);
        table += "{\"key\":\"" + name + "\",\"off\":" + std::to_string(off) +
                 ",\"len\":" + std::to_string(1000 + i % 1000) + "}";
        off += 1000 + i % 1000;
    }
    table += "]}";
    // Only the ".des" file is written. The returned name is the data file's, to which the plain
    // side adds the suffix itself.
    const std::string dataPath = (BenchDir() / ("describe" + std::to_string(n) + ".bin")).string();
    std::vector<std::uint8_t> key = {'k', 'e', 'y', '0', '1', '2', '3', '4'};
    Utils::FileSystem::WriteAllBytes(
        dataPath + ".des",
        Pack::ScrambleDescribe(table, key, Core::ContentSettings::kDefaultFirstKey));
    return dataPath;
}

struct PlainItem {
    // Points into the parser's string buffer, so it holds only until the parser starts on another
    // document.
    std::string_view key;
    std::int32_t off, len;
};

// The plain start-up: read, unscramble, parse, index (open addressing on std::hash).
std::size_t PlainStartup(const std::string& desPath, simdjson::ondemand::parser& parser) {
    const int fd = ::open(desPath.c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> bytes(size);
    // A read may deliver less than asked, so the loop goes on until the buffer is full; an early
    // end of file aborts.
    for (std::size_t got = 0; got < size;) {
        const ssize_t r = ::read(fd, bytes.data() + got, size - got);
        if (r <= 0) std::abort();
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    const std::string firstKey = Core::ContentSettings::kDefaultFirstKey;
    // The file holds one byte with the key length n, then n key bytes, then the text. The key
    // bytes are themselves scrambled with the first key, repeated every four characters.
    const std::size_t n = bytes[0];
    std::vector<std::uint8_t> key(n);
    for (std::size_t i = 0; i < n; ++i)
        key[i] = bytes[1 + i] ^ static_cast<std::uint8_t>(firstKey[i % 4]);
    const std::size_t count = size - n - 1;
    // simdjson reads beyond the end of its input and requires this padding behind the text.
    std::vector<char> text(count + simdjson::SIMDJSON_PADDING);
    const std::uint8_t* in = bytes.data() + 1 + n;
    // Stepping by whole key lengths lets the inner loop index the key without a modulo. With n = 8
    // and 20 bytes of text the blocks are 8, 8 and 4 long.
    for (std::size_t j = 0; j < count; j += n) {
        const std::size_t end = std::min(n, count - j);
        for (std::size_t k = 0; k < end; ++k)
            text[j + k] = static_cast<char>(in[j + k] ^ key[k]);
    }
    std::vector<PlainItem> items;
    // The shortest item Describe writes takes 56 characters, so one slot per 40 means the vector
    // never regrows.
    items.reserve(count / 40 + 16);
    auto doc = parser.iterate(text.data(), count, text.size());
    for (auto element : doc["items"].get_array()) {
        auto obj = element.get_object();
        // The fields are fetched in the order they stand in the file, which lets the on-demand
        // parser move forward only.
        PlainItem item;
        item.key = obj["key"].get_string();
        item.off = static_cast<std::int32_t>(obj["off"].get_int64().value());
        item.len = static_cast<std::int32_t>(obj["len"].get_int64().value());
        items.push_back(item);
    }
    // A power of two lets a mask replace the modulo, and at least twice the item count keeps the
    // table half empty, so probing always meets a free slot. 1,000 items get 2,048 slots.
    std::size_t slots = 16;
    while (slots < items.size() * 2)
        slots *= 2;
    std::vector<std::uint32_t> index(slots, ~0u);
    std::size_t indexed = 0;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        std::size_t at = std::hash<std::string_view>()(items[i].key) & (slots - 1);
        while (index[at] != ~0u && items[index[at]].key != items[i].key)
            at = (at + 1) & (slots - 1);
        // A repeated key takes over the slot without being counted, so the result falls short of
        // the item count and the caller aborts.
        if (index[at] == ~0u) ++indexed;
        index[at] = i;
    }
    return indexed;
}

void Register() {
    Engine::Log::SetConsoleEnabled(false);
    BenchSupport::RegisterPair("OpenBundles", {100, 1000, 10000}, [](std::int64_t n) {
        // Both sides share one data file and descriptor through this pointer; the descriptor
        // closes when the last of them is gone.
        auto o = std::make_shared<Opening>(static_cast<int>(n));
        return BenchSupport::Sides{[o] { return o->Host(); }, [o] { return o->Plain(); }};
    });
    BenchSupport::RegisterPair("DescribeStartup", {1000, 10000, 100000}, [](std::int64_t n) {
        const std::string dataPath = Describe(static_cast<int>(n));
        // Shared by all calls so the parser's buffers are reused rather than allocated on each
        // start-up.
        auto parser = std::make_shared<simdjson::ondemand::parser>();
        const auto items = static_cast<std::size_t>(n);
        return BenchSupport::Sides{BenchSupport::PerCall(
                                       [dataPath, items] {
                                           // A fresh collection per call makes each start-up begin
                                           // from nothing.
                                           Core::AssetCollection collection;
                                           collection.Startup({dataPath}, nullptr);
                                           if (collection.Count() != items) std::abort();
                                       },
                                       0.05),
                                   BenchSupport::PerCall(
                                       [dataPath, parser, items] {
                                           if (PlainStartup(dataPath + ".des", *parser) != items)
                                               std::abort();
                                       },
                                       0.05)};
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int status = BenchSupport::Main(argc, argv, Register);
    // Passing an error code keeps a failed removal from throwing, so the benchmark's status is
    // still returned.
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
    return status;
}
