#include "corvane/bundles/asset_collection.h"

#include <simdjson.h>

#include <cstring>
#include <limits>

#include "corvane/bundles/content_settings.h"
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

// XOR with a repeating key, `phase` being the key position of the first byte. The key is laid
// out repeatedly in a block so the inner loop runs without a modulo and vectorises.
void XorRepeating(std::uint8_t* data, std::size_t count, const std::vector<std::uint8_t>& key,
                  std::size_t phase) {
    const std::size_t n = key.size();
    if (n == 0 || count == 0) return;
    std::size_t reps = (256 + n - 1) / n;
    std::vector<std::uint8_t> block(n * reps + n);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = key[(i + phase) % n];
    const std::size_t span = n * reps;  // a whole number of key repetitions
    std::size_t done = 0;
    while (done < count) {
        std::size_t m = std::min(span, count - done);
        std::uint8_t* d = data + done;
        for (std::size_t i = 0; i < m; ++i)
            d[i] ^= block[i];
        done += m;
    }
}

}  // namespace

const AssetDescribeItem* AssetDescribe::Find(std::string_view name) const {
    std::int64_t i = _index.Find(name, detail::FlatIndex::Hash(name),
                                 [this](std::uint32_t v) { return _items[v].key; });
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
    _hashes.reserve(items);
    _index.Reserve(items);
    if (_keyBlocks.empty() && keyBytes > 0) {
        _blockSize = keyBytes;
        _keyBlocks.push_back(std::unique_ptr<char[]>(new char[_blockSize]));
        _blockUsed = 0;
    }
}

void AssetDescribe::Add(AssetDescribeItem item) {
    const std::uint64_t hash = detail::FlatIndex::Hash(item.key);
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
    _hashes.push_back(hash);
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
    XorRepeating(out.data(), out.size(), key, 0);
    return out;
}

std::string AssetCollection::ReadString(std::vector<std::uint8_t>& bytes,
                                        const std::vector<std::uint8_t>& key, int index,
                                        int count) {
    if (index < 0 || count < 0 || static_cast<std::size_t>(index) > bytes.size() ||
        static_cast<std::size_t>(count) > bytes.size() - index)
        throw Engine::IndexError("range lies outside the bytes");
    XorRepeating(bytes.data() + index, static_cast<std::size_t>(count), key, 0);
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
        return nullptr;
    }
    const int n = bytes[0];
    auto describe = std::make_shared<AssetDescribe>();
    describe->filename = filename;
    describe->key = ReadByteArray(bytes, FirstKey(), 1, n);
    const std::size_t count = bytes.size() - n - 1;
    if (count == 0) return describe;
    // The table is unscrambled straight into a buffer with the padding simdjson reads past the
    // end (the caller's bytes are not needed afterwards).
    simdjson::padded_string text(count);
    {
        auto* out = reinterpret_cast<std::uint8_t*>(text.data());
        std::memcpy(out, bytes.data() + n + 1, count);
        XorRepeating(out, count, describe->key, 0);
    }
    if (text.data()[0] != '{') return describe;
    // Keys take less room than the text that holds them; about 40 bytes of text per item.
    describe->Reserve(count / 40 + 16, count);
    thread_local simdjson::ondemand::parser parser;
    auto fail = [&](simdjson::error_code e) {
        Engine::Log::Error("{0}: malformed describe table: {1}", filename,
                           simdjson::error_message(e));
        return describe;
    };
    simdjson::ondemand::document doc;
    if (auto e = parser.iterate(text).get(doc)) return fail(e);
    simdjson::ondemand::array items;
    if (auto e = doc["items"].get_array().get(items)) return fail(e);
    for (auto element : items) {
        simdjson::ondemand::object obj;
        if (auto e = element.get_object().get(obj)) return fail(e);
        std::string_view key;
        std::int64_t off = 0, len = 0;
        if (auto e = obj["key"].get_string().get(key)) return fail(e);
        AssetDescribeItem item;
        item.key = key;
        if (auto e = obj["off"].get_int64().get(off)) return fail(e);
        if (auto e = obj["len"].get_int64().get(len)) return fail(e);
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        if (off < lo || off > hi || len < lo || len > hi)
            return fail(simdjson::NUMBER_OUT_OF_RANGE);
        item.off = static_cast<std::int32_t>(off);
        item.len = static_cast<std::int32_t>(len);
        describe->Add(std::move(item));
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
    _keepAlive.push_back(describe);
    const AssetDescribe* d = describe.get();
    _describes.Reserve(_describes.size() + d->itemCount());
    auto keyOf = [this](std::uint32_t v) { return _claims[v].name; };
    _claims.reserve(_claims.size() + d->itemCount());
    for (std::size_t i = 0; i < d->_items.size(); ++i) {
        std::string_view name = d->_items[i].key;
        std::int64_t existing =
            _describes.Put(name, d->_hashes[i], static_cast<std::uint32_t>(_claims.size()), keyOf);
        if (existing >= 0) {
            _claims[static_cast<std::size_t>(existing)] = {name, d};  // the later file wins
        } else {
            _claims.push_back({name, d});
        }
    }
    Engine::Log::Info("[AssetBundleLoader] {0} -> {1}", filename, d->itemCount());
}

void AssetCollection::Startup(const std::vector<std::string>& list,
                              const std::function<void()>& success) {
    for (std::size_t i = 0; i < list.size(); ++i)
        RequestDescribeFile(list[i], static_cast<int>(i));
    Chief::Invoke(success);
}

const AssetDescribe* AssetCollection::GetDescribe(std::string_view assetName) const {
    std::int64_t i = _describes.Find(assetName, detail::FlatIndex::Hash(assetName),
                                     [this](std::uint32_t v) { return _claims[v].name; });
    return i < 0 ? nullptr : _claims[static_cast<std::size_t>(i)].describe;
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
    return Engine::AssetBundle::LoadFromFile(describe->filename, static_cast<std::uint64_t>(offset),
                                             0);
}

}  // namespace Corvane::Core
