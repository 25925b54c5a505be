#include "corvane/bundles/asset_collection.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "corvane/bundles/content_settings.h"
#include "corvane/bundles/damaged_files.h"
#include "corvane/core/chief.h"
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

const AssetDescribeItem* AssetDescribe::Find(std::string_view name, std::uint64_t hash) const {
    std::int64_t i = _index.Find(name, hash, [this](std::uint32_t v) { return _items[v].key; });
    return i < 0 ? nullptr : &_items[static_cast<std::size_t>(i)];
}

std::string_view AssetDescribe::StoreKey(std::string_view key) {
    if (_keyBlocks.empty() || _blockSize - _blockUsed < key.size()) {
        _blockSize = std::max<std::size_t>(key.size(), 64 * 1024);
        _keyBlocks.push_back(std::unique_ptr<char[]>(new char[_blockSize]));
        _blockUsed = 0;
    }
    char* at = _keyBlocks.back().get() + _blockUsed;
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

const std::vector<std::uint8_t>& AssetCollection::FirstKey() {
    return FirstKeyStorage();
}

void AssetCollection::SetFirstKey(const std::string& key) {
    if (key.size() != 4) throw Engine::ArgumentError("the first key must have 4 characters");
    for (char c : key) {
        if (c < 0x20 || c > 0x7E)
            throw Engine::ArgumentError("the first key must be printable ASCII");
    }
    FirstKeyStorage().assign(key.begin(), key.end());
}

std::vector<std::uint8_t> AssetCollection::ReadByteArray(const std::vector<std::uint8_t>& bytes,
                                                         const std::vector<std::uint8_t>& key,
                                                         int index, int count) {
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
    XorRepeating(bytes.data() + index, bytes.data() + index, static_cast<std::size_t>(count), key);
    return std::string(reinterpret_cast<const char*>(bytes.data() + index),
                       static_cast<std::size_t>(count));
}

std::shared_ptr<AssetDescribe> AssetCollection::Parser(const std::string& filename,
                                                       std::vector<std::uint8_t> bytes) {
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
    // The table is unscrambled in one pass into a buffer with the padding simdjson reads past
    // the end.
    std::unique_ptr<char[]> buffer(new char[count + simdjson::SIMDJSON_PADDING]);
    char* text = buffer.get();
    XorRepeating(bytes.data() + n + 1, reinterpret_cast<std::uint8_t*>(text), count, describe->key);
    std::memset(text + count, 0, simdjson::SIMDJSON_PADDING);
    if (text[0] != '{') return describe;
    // About 40 bytes of text per item; the keys take less room than the text that holds them.
    describe->Reserve(count / 40 + 16, count);
    thread_local simdjson::ondemand::parser parser;
    auto fail = [&](simdjson::error_code e) {
        Engine::Log::Error("{0}: malformed describe table: {1}", filename,
                           simdjson::error_message(e));
        DamagedFiles::Report(filename);
        return describe;
    };
    simdjson::ondemand::document doc;
    if (auto e = parser.iterate(text, count, count + simdjson::SIMDJSON_PADDING).get(doc))
        return fail(e);
    simdjson::ondemand::array items;
    if (auto e = doc["items"].get_array().get(items)) return fail(e);
    for (auto element : items) {
        simdjson::ondemand::object obj;
        if (auto e = element.get_object().get(obj)) return fail(e);
        AssetDescribeItem item;
        if (auto e = obj["key"].get_string().get(item.key)) return fail(e);
        // The index slot is fetched while the numbers are parsed.
        const std::uint64_t hash = detail::FlatIndex::Hash(item.key);
        describe->_index.Prefetch(hash);
        std::int64_t off = 0, len = 0;
        if (auto e = obj["off"].get_int64().get(off)) return fail(e);
        if (auto e = obj["len"].get_int64().get(len)) return fail(e);
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        if (off < lo || off > hi || len < lo || len > hi)
            return fail(simdjson::NUMBER_OUT_OF_RANGE);
        item.off = static_cast<std::int32_t>(off);
        item.len = static_cast<std::int32_t>(len);
        describe->Insert(item, hash);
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
    std::int64_t offset = std::int64_t{item->off} + static_cast<std::int64_t>(describe->key.size());
    if (offset < 0) {
        Engine::Log::Error("[AssetBundleLoader] {0}: negative offset in {1}",
                           std::string(assetName), describe->filename);
        return {};
    }
    auto bundle = Engine::AssetBundle::LoadFromFile(describe->filename,
                                                    static_cast<std::uint64_t>(offset), 0);
    if (!bundle) DamagedFiles::Report(describe->filename);
    return bundle;
}

}  // namespace Corvane::Core
