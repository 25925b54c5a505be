/*
 * Collects assets in memory and streams them out as one bundle, with nothing encoded until writing
 * starts. The table goes out before the payloads, so its offsets and the total length come from
 * declared sizes alone, and the payload pass must then emit exactly that many bytes in the same
 * order. The helpers at the end build payload bytes that a caller can add as an asset.
 */
#include "platform/engine/assets/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/engine/assets/detail/bundle_state.h"
#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Engine {

namespace {

// Low byte first whatever the host's byte order, so 0x1234 becomes 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Puts the byte length of the JSON text in four bytes, then the text, then the image. The 7-byte
// text {"a":1} starts with 07 00 00 00. The image gets no length of its own, so it runs to the end
// of the payload. `dump` throws when a string is not valid UTF-8.
std::vector<std::uint8_t> Described(const nlohmann::json& desc,
                                    std::span<const std::uint8_t> image) {
    std::string text = desc.dump();
    std::vector<std::uint8_t> out;
    out.reserve(4 + text.size() + image.size());
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

nlohmann::json RectJson(const Rect& r) {
    return nlohmann::json::array({r.x, r.y, r.width, r.height});
}

}  // namespace

BundleWriter::BundleWriter(std::string bundleName) : _name(std::move(bundleName)) {
    if (_name.empty() || _name.size() > BundleFormat::kMaxNameLength)
        throw ArgumentError("bundle name must have 1 to 4096 bytes");
}

void BundleWriter::AddFile(std::string path, AssetType type, std::vector<std::uint8_t> prefix,
                           std::string file, std::uint64_t fileSize, std::uint8_t flags) {
    Add(std::move(path), type, std::move(prefix), flags);
    // `Add` throws before it stores anything, so the last entry here is the new one.
    _entries.back().file = std::move(file);
    _entries.back().fileSize = fileSize;
}

void BundleWriter::Add(std::string path, AssetType type, std::vector<std::uint8_t> payload,
                       std::uint8_t flags) {
    // `HeaderAndTable` stores the path length in 16 bits, so the limit must stay below 65536.
    if (path.empty() || path.size() > BundleFormat::kMaxNameLength)
        throw ArgumentError("asset path must have 1 to 4096 bytes");
    std::string lower = Text::Lower(path);
    for (const auto& e : _entries) {
        if (Text::Lower(e.path) == lower)
            throw ArgumentError("bundle " + _name + " already has an asset at " + e.path);
    }
    _entries.push_back({std::move(path), type, flags, std::move(payload), {}, 0});
}

std::uint64_t BundleWriter::size() const {
    std::uint64_t total = BundleFormat::kHeaderSize + _name.size();
    for (const auto& e : _entries)
        total += BundleFormat::kEntryFixedSize + e.path.size() + e.payload.size() + e.fileSize;
    return total;
}

std::vector<std::uint8_t> BundleWriter::HeaderAndTable() const {
    using namespace BundleFormat;
    std::uint64_t tableLength = 0;
    for (const auto& e : _entries)
        tableLength += kEntryFixedSize + e.path.size();
    if (tableLength > kMaxTableLength)
        throw ArgumentError("asset table of " + _name + " too large");
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    out.reserve(kHeaderSize + _name.size() + static_cast<std::size_t>(tableLength));
    PutU32(out, kVersion);
    PutU64(out, size());
    PutU32(out, static_cast<std::uint32_t>(_name.size()));
    PutU32(out, static_cast<std::uint32_t>(_entries.size()));
    PutU32(out, static_cast<std::uint32_t>(tableLength));
    // Ends the fixed part: 4 + 4 + 8 + 4 + 4 + 4 + 4 = 32 bytes, which `kHeaderSize` must equal
    // for the offsets below to be right.
    PutU32(out, 0);
    out.insert(out.end(), _name.begin(), _name.end());
    // Offsets count from the start of the bundle and payloads follow without gaps. If the first
    // one starts at 200 and has 10 bytes, the second gets 210.
    std::uint64_t offset = kHeaderSize + _name.size() + tableLength;
    for (const auto& e : _entries) {
        // Besides the path, an entry takes 2 + 1 + 1 + 8 + 8 = 20 bytes; `kEntryFixedSize` has to
        // match, because the table length and the offsets rest on it.
        PutU16(out, static_cast<std::uint16_t>(e.path.size()));
        out.insert(out.end(), e.path.begin(), e.path.end());
        out.push_back(static_cast<std::uint8_t>(e.type));
        out.push_back(e.flags);
        PutU64(out, offset);
        PutU64(out, e.payload.size() + e.fileSize);
        offset += e.payload.size() + e.fileSize;
    }
    return out;
}

// The header goes out before any file is opened, so after an exception the sink holds an
// incomplete bundle.
void BundleWriter::WriteTo(const Sink& sink) const {
    sink(HeaderAndTable());
    std::vector<std::uint8_t> block;
    for (const auto& e : _entries) {
        if (!e.payload.empty()) sink(e.payload);
        if (e.file.empty()) continue;
        std::ifstream in(e.file, std::ios::binary);
        if (!in) throw IOError("cannot read " + e.file);
        // At most 1 MiB, so a 2.5 MiB file goes out as 1, 1 and 0.5 MiB. A size of zero skips the
        // loop, but the file is still checked for growth.
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(e.fileSize, 1 << 20)));
        std::uint64_t left = e.fileSize;
        while (left > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n)))
                throw IOError(e.file + " became shorter while it was packed");
            // The next read overwrites `block`, so a sink that needs the bytes later must copy
            // them.
            sink({block.data(), n});
            left -= n;
        }
        if (in.peek() != std::char_traits<char>::eof())
            throw IOError(e.file + " became longer while it was packed");
    }
}

std::vector<std::uint8_t> BundleWriter::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size()));
    WriteTo([&out](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    return out;
}

namespace AssetPayload {

std::vector<std::uint8_t> Sprite(Rect rect, Vector2 pivot, std::span<const std::uint8_t> image) {
    nlohmann::json desc = {{"rect", RectJson(rect)}, {"pivot", {pivot.x, pivot.y}}};
    return Described(desc, image);
}

std::vector<std::uint8_t> SpriteAtlas(const std::string& tag,
                                      const std::vector<SpriteInfo>& sprites,
                                      std::span<const std::uint8_t> pageImage) {
    // An explicit array keeps an empty list as [], where a default json value would be null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : sprites) {
        list.push_back(
            {{"name", s.name}, {"rect", RectJson(s.rect)}, {"pivot", {s.pivot.x, s.pivot.y}}});
    }
    nlohmann::json desc = {{"tag", tag}, {"sprites", std::move(list)}};
    return Described(desc, pageImage);
}

// Plain JSON text with no length in front, unlike the sprite payloads, since no image follows it.
std::vector<std::uint8_t> Manifest(const std::vector<AssetBundleManifest::Entry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries)
        list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
    std::string text = nlohmann::json{{"bundles", std::move(list)}}.dump();
    return {text.begin(), text.end()};
}

}  // namespace AssetPayload

}  // namespace Engine
