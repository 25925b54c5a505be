#include "corvane/bundles/asset_collection.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "corvane/bundles/content_settings.h"
#include "corvane/bundles/damaged_files.h"
#include "corvane/foundation/chief.h"
#include "corvane/foundation/file_util.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"

namespace Corvane::Core {

namespace {

std::vector<std::uint8_t>& FirstKeyStorage() {
    static std::vector<std::uint8_t> key = [] {
        std::string text = ContentSettings::kDefaultFirstKey;
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return key;
}

// `out[i] = in[i] ^ key[i mod N]` (in and out may be the same). The key is laid out repeatedly
// in a block so the inner loop runs without a modulo and vectorises.
void XorRepeating(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                  const std::vector<std::uint8_t>& key) {
    const std::size_t n = key.size();
    if (n == 0 || count == 0) return;
    // Rounds 256 up to whole keys: N = 4 gives 64 repetitions and a 256-byte block, N = 100 gives
    // 3 and 300 bytes. As a full round covers whole keys, the next one starts at key position 0
    // again.
    std::size_t reps = (256 + n - 1) / n;
    std::vector<std::uint8_t> block(n * reps);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = key[i % n];
    const std::size_t span = n * reps;  // a whole number of key repetitions
    std::size_t done = 0;
    while (done < count) {
        std::size_t m = std::min(span, count - done);
        const std::uint8_t* s = in + done;
        std::uint8_t* d = out + done;
        for (std::size_t i = 0; i < m; ++i)
            d[i] = s[i] ^ block[i];
        done += m;
    }
}

}  // namespace

const AssetDescribeItem* AssetDescribe::Find(std::string_view name) const {
    return Find(name, detail::FlatIndex::Hash(name));
}

// The hash must be the FlatIndex hash of the name; as an argument it lets GetDescribe compute it
// once and probe several records. The result points into _items, so an Add that grows the vector
// invalidates it.
const AssetDescribeItem* AssetDescribe::Find(std::string_view name, std::uint64_t hash) const {
    std::int64_t i = _index.Find(name, hash, [this](std::uint32_t v) { return _items[v].key; });
    return i < 0 ? nullptr : &_items[static_cast<std::size_t>(i)];
}

// Copies the key into the newest block and returns a view of the copy. If the rest of that block
// is too small, it is abandoned: with 65,530 of 65,536 bytes used, a 10-byte key opens another.
// Growing _keyBlocks moves just the owning pointers, so earlier views hold.
std::string_view AssetDescribe::StoreKey(std::string_view key) {
    if (_keyBlocks.empty() || _blockSize - _blockUsed < key.size()) {
        _blockSize = std::max<std::size_t>(key.size(), 64 * 1024);
        _keyBlocks.push_back(std::unique_ptr<char[]>(new char[_blockSize]));
        _blockUsed = 0;
    }
    char* at = _keyBlocks.back().get() + _blockUsed;
    // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (!key.empty()) std::memcpy(at, key.data(), key.size());
    _blockUsed += key.size();
    return {at, key.size()};
}

void AssetDescribe::Reserve(std::size_t items, std::size_t keyBytes) {
    _items.reserve(items);
    _index.Reserve(items);
    if (_keyBlocks.empty() && keyBytes > 0) {
        _blockSize = keyBytes;
        _keyBlocks.push_back(std::unique_ptr<char[]>(new char[_blockSize]));
        _blockUsed = 0;
    }
}

void AssetDescribe::Add(AssetDescribeItem item) {
    const std::uint64_t hash = detail::FlatIndex::Hash(item.key);
    Insert(item, hash);
}

void AssetDescribe::Insert(AssetDescribeItem item, std::uint64_t hash) {
    auto keyOf = [this](std::uint32_t v) { return _items[v].key; };
    // Put receives the position the item is about to take, so the push_back below has to follow
    // when the key is new. For a known key it returns the stored position, and replacing just the
    // numbers there keeps the item's place and its stored key.
    std::int64_t existing =
        _index.Put(item.key, hash, static_cast<std::uint32_t>(_items.size()), keyOf);
    if (existing >= 0) {
        AssetDescribeItem& old = _items[static_cast<std::size_t>(existing)];
        old.off = item.off;
        old.len = item.len;
        return;
    }
    item.key = StoreKey(item.key);
    _items.push_back(item);
}

// Expects one hash per item, in the same order. For keys a, b, a, c the third item hands its off
// and len to item 0 and is dropped; c then moves from position 3 to 2.
void AssetDescribe::IndexItems(const std::vector<std::uint64_t>& hashes) {
    auto keyOf = [this](std::uint32_t v) { return _items[v].key; };
    _index.Reserve(_items.size());
    // The slots of a few items ahead are fetched while the current one is stored.
    constexpr std::size_t kAhead = 8;
    std::vector<std::uint32_t> dropped;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        if (i + kAhead < hashes.size()) _index.Prefetch(hashes[i + kAhead]);
        std::int64_t existing =
            _index.Put(_items[i].key, hashes[i], static_cast<std::uint32_t>(i), keyOf);
        if (existing >= 0) {
            AssetDescribeItem& first = _items[static_cast<std::size_t>(existing)];
            first.off = _items[i].off;
            first.len = _items[i].len;
            dropped.push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (dropped.empty()) return;
    // Rare: a key listed twice. Close the gaps and index again.
    std::size_t out = 0, next = 0;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        if (next < dropped.size() && dropped[next] == i) {
            ++next;
            continue;
        }
        _items[out++] = _items[i];
    }
    _items.resize(out);
    // Closing the gaps shifted positions that the index still refers to, so it is rebuilt. The
    // hashes are computed anew because the passed list still contains the dropped entries.
    _index.Clear();
    _index.Reserve(_items.size());
    for (std::size_t i = 0; i < _items.size(); ++i)
        _index.Put(_items[i].key, detail::FlatIndex::Hash(_items[i].key),
                   static_cast<std::uint32_t>(i), keyOf);
}

const std::vector<std::uint8_t>& AssetCollection::FirstKey() {
    return FirstKeyStorage();
}

void AssetCollection::SetFirstKey(const std::string& key) {
    if (key.size() != 4) throw Engine::ArgumentError("the first key must have 4 characters");
    for (char c : key) {
        // Bytes above 0x7F fail too: where char is signed they are negative and caught by the
        // first test, elsewhere by the second.
        if (c < 0x20 || c > 0x7E)
            throw Engine::ArgumentError("the first key must be printable ASCII");
    }
    FirstKeyStorage().assign(key.begin(), key.end());
}

std::vector<std::uint8_t> AssetCollection::ReadByteArray(const std::vector<std::uint8_t>& bytes,
                                                         const std::vector<std::uint8_t>& key,
                                                         int index, int count) {
    // The index is checked against the size first, so the subtraction cannot wrap. With 10 bytes,
    // index 8 and count 3 fail (3 > 2), while index 10 with count 0 yields an empty result.
    if (index < 0 || count < 0 || static_cast<std::size_t>(index) > bytes.size() ||
        static_cast<std::size_t>(count) > bytes.size() - index)
        throw Engine::IndexError("range lies outside the bytes");
    std::vector<std::uint8_t> out(bytes.begin() + index, bytes.begin() + index + count);
    XorRepeating(out.data(), out.data(), out.size(), key);
    return out;
}

std::string AssetCollection::ReadString(std::vector<std::uint8_t>& bytes,
                                        const std::vector<std::uint8_t>& key, int index,
                                        int count) {
    if (index < 0 || count < 0 || static_cast<std::size_t>(index) > bytes.size() ||
        static_cast<std::size_t>(count) > bytes.size() - index)
        throw Engine::IndexError("range lies outside the bytes");
    // Rewrites the caller's buffer, so a second call on the same range with the same key undoes
    // the first.
    XorRepeating(bytes.data() + index, bytes.data() + index, static_cast<std::size_t>(count), key);
    return std::string(reinterpret_cast<const char*>(bytes.data() + index),
                       static_cast<std::size_t>(count));
}

std::shared_ptr<AssetDescribe> AssetCollection::Parser(const std::string& filename,
                                                       std::vector<std::uint8_t> bytes) {
    // The empty test has to come first, as the others read bytes[0]. A file of exactly 1 + N bytes
    // passes and becomes a record without items.
    if (bytes.empty() || bytes[0] == 0 || bytes.size() < 1u + bytes[0]) {
        Engine::Log::Error("{0} -> {1}", filename,
                           bytes.empty()   ? "the describe file is empty"
                           : bytes[0] == 0 ? "the describe file has no key (first byte 0)"
                                           : "the describe file is shorter than its key");
        DamagedFiles::Report(filename);
        return nullptr;
    }
    const int n = bytes[0];
    auto describe = std::make_shared<AssetDescribe>();
    describe->filename = filename;
    describe->key = ReadByteArray(bytes, FirstKey(), 1, n);
    const std::size_t count = bytes.size() - n - 1;
    if (count == 0) return describe;
    // The table is unscrambled in one pass, in place when the bytes have room for the padding
    // simdjson reads past the end (the plain file reader leaves it), else into a padded copy.
    // The record keeps it: the item keys are views into it.
    constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    std::vector<std::uint8_t>& table = describe->_table;
    // Stays at N + 1 when the buffer is taken over, because the key prefix is still in front; the
    // padded copy begins at 0.
    std::size_t start = static_cast<std::size_t>(n) + 1;
    if (bytes.capacity() - bytes.size() >= kPadding) {
        table = std::move(bytes);
        table.resize(table.size() + kPadding);  // within the capacity: zeroes, no copy
        XorRepeating(table.data() + start, table.data() + start, count, describe->key);
    } else {
        table.resize(count + kPadding);
        XorRepeating(bytes.data() + start, table.data(), count, describe->key);
        start = 0;
    }
    const char* text = reinterpret_cast<const char*>(table.data() + start);
    if (text[0] != '{') {
        table = {};
        return describe;
    }
    // About 40 bytes of text per item. The items are collected in table order and indexed
    // once all are known.
    describe->_items.reserve(count / 40 + 16);
    thread_local simdjson::ondemand::parser parser;
    thread_local std::vector<std::uint64_t> hashes;
    // The vector outlives the call so that its memory serves the next file on this thread. Old
    // hashes have to go because IndexItems pairs hashes with items by position.
    hashes.clear();
    // The destructor indexes the items on each way out from here on, failures included, so items
    // read before an error can still be found. It also gives up a hash buffer larger than
    // 1,048,576 entries (8 MiB), which would otherwise stay with the thread.
    struct Index {
        AssetDescribe& describe;
        ~Index() {
            describe.IndexItems(hashes);
            if (hashes.capacity() > (1u << 20)) std::vector<std::uint64_t>().swap(hashes);
        }
    } index{*describe};
    // Returns the partly filled record, not null, so RequestDescribeFile registers it like a
    // complete one.
    auto fail = [&](simdjson::error_code e) {
        Engine::Log::Error("{0}: malformed describe table: {1}", filename,
                           simdjson::error_message(e));
        DamagedFiles::Report(filename);
        return describe;
    };
    simdjson::ondemand::document doc;
    if (auto e = parser.iterate(text, count, count + kPadding).get(doc)) return fail(e);
    simdjson::ondemand::array items;
    if (auto e = doc["items"].get_array().get(items)) return fail(e);
    for (auto element : items) {
        simdjson::ondemand::object obj;
        if (auto e = element.get_object().get(obj)) return fail(e);
        AssetDescribeItem item;
        simdjson::ondemand::value keyValue;
        if (auto e = obj["key"].get(keyValue)) return fail(e);
        // A key without escapes is viewed where it stands in the table (its token is the quoted
        // text, perhaps followed by white space); only an escaped one is unescaped into the
        // record's own storage.
        std::string_view token = keyValue.raw_json_token();
        // True when the key can stay a view into the table. Trimming takes a token such as
        // "app/ui" with trailing blanks back to its closing quote, 8 characters, and substr(1, 6)
        // leaves the name. A number has no quote, so it shrinks to nothing and fails as a wrong
        // type.
        const bool owned = token.find('\\') == std::string_view::npos;
        if (owned) {
            while (!token.empty() && token.back() != '"')
                token.remove_suffix(1);
            if (token.size() < 2 || token.front() != '"') return fail(simdjson::INCORRECT_TYPE);
            item.key = token.substr(1, token.size() - 2);
        } else if (auto e = keyValue.get_string().get(item.key)) {
            return fail(e);
        }
        // The unescaped text lies in a buffer of the parser, which the next file on this thread
        // reuses, so the key is copied into the record.
        if (!owned) item.key = describe->StoreKey(item.key);
        std::int64_t off = 0, len = 0;
        if (auto e = obj["off"].get_int64().get(off)) return fail(e);
        if (auto e = obj["len"].get_int64().get(len)) return fail(e);
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        // Checked before narrowing: 2147483647 passes, 2147483648 ends the parse. Negative offsets
        // get through here; Load tests them after adding N.
        if (off < lo || off > hi || len < lo || len > hi)
            return fail(simdjson::NUMBER_OUT_OF_RANGE);
        item.off = static_cast<std::int32_t>(off);
        item.len = static_cast<std::int32_t>(len);
        // Item and hash are added together after the last check, so both lists stay the same
        // length when an element fails.
        describe->_items.push_back(item);
        hashes.push_back(detail::FlatIndex::Hash(item.key));
    }
    return describe;
}

void AssetCollection::RequestDescribeFile(const std::string& filename, int priority) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = Utils::FileUtil::ReadAllBytes(filename + DesExt);
    } catch (const std::exception& e) {
        Engine::Log::Error("{0} -> {1}", filename, e.what());
        return;
    }
    auto describe = Parser(filename, std::move(bytes));
    if (!describe) return;
    describe->priority = priority;
    files.Put(filename, describe);
    // Ascending priority; a record of the same priority read later wins over the earlier one.
    auto at = std::upper_bound(_ordered.begin(), _ordered.end(), priority,
                               [](int p, const auto& d) { return p < d->priority; });
    _ordered.insert(at, describe);
    _count.reset();
    Engine::Log::Info("[AssetBundleLoader] {0} -> {1}", filename, describe->itemCount());
}

// The list position becomes the priority, and a file that fails leaves its number unused. Records
// of an earlier call are kept, and success is passed on even if no file could be read.
void AssetCollection::Startup(const std::vector<std::string>& list,
                              const std::function<void()>& success) {
    for (std::size_t i = 0; i < list.size(); ++i)
        RequestDescribeFile(list[i], static_cast<int>(i));
    Chief::Invoke(success);
}

const AssetDescribe* AssetCollection::GetDescribe(std::string_view assetName) const {
    const std::uint64_t hash = detail::FlatIndex::Hash(assetName);
    for (auto it = _ordered.rbegin(); it != _ordered.rend(); ++it) {
        if ((*it)->Find(assetName, hash)) return it->get();
    }
    return nullptr;
}

// The total is cached until another record is added. With records {a, b} and {b, c}, a counts from
// the first, b is skipped there because the second has it, and the last adds its 2, giving 3.
std::size_t AssetCollection::Count() const {
    if (_ordered.size() == 1) return _ordered[0]->itemCount();
    if (!_count) {
        // A name counts once, in the last record that holds it.
        std::size_t count = 0;
        for (std::size_t i = 0; i < _ordered.size(); ++i) {
            if (i + 1 == _ordered.size()) {  // the last record holds its every name
                count += _ordered[i]->itemCount();
                break;
            }
            for (const auto& item : _ordered[i]->items()) {
                const std::uint64_t hash = detail::FlatIndex::Hash(item.key);
                bool later = false;
                for (std::size_t j = i + 1; j < _ordered.size() && !later; ++j)
                    later = _ordered[j]->Find(item.key, hash) != nullptr;
                if (!later) ++count;
            }
        }
        _count = count;
    }
    return *_count;
}

bool AssetCollection::Contains(std::string_view assetName) const {
    return GetDescribe(assetName) != nullptr;
}

Engine::Ref<Engine::AssetBundle> AssetCollection::Load(std::string_view assetName) const {
    const AssetDescribe* describe = GetDescribe(assetName);
    const AssetDescribeItem* item = describe ? describe->Find(assetName) : nullptr;
    if (!item) return {};
    // Widened to 64 bits before adding, since an off near the 32-bit limit plus N would overflow.
    // A negative off can still be valid: with N = 16, -4 gives byte 12, whereas -20 gives -4 and
    // is refused.
    std::int64_t offset = std::int64_t{item->off} + static_cast<std::int64_t>(describe->key.size());
    if (offset < 0) {
        Engine::Log::Error("[AssetBundleLoader] {0}: negative offset in {1}",
                           std::string(assetName), describe->filename);
        return {};
    }
    auto bundle = Engine::AssetBundle::LoadFromFile(describe->filename,
                                                    static_cast<std::uint64_t>(offset), 0);
    // Notes the data file's path, the same form Parser reports, so both kinds of damage to one
    // file share an entry.
    if (!bundle) DamagedFiles::Report(describe->filename);
    return bundle;
}

}  // namespace Corvane::Core
