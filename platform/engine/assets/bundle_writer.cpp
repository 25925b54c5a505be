#include "platform/engine/assets/bundle_writer.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/engine/assets/detail/bundle_state.h"
#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Engine {

namespace {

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

void BundleWriter::Add(std::string path, AssetType type, std::vector<std::uint8_t> payload,
                       std::uint8_t flags) {
    if (path.empty() || path.size() > BundleFormat::kMaxNameLength)
        throw ArgumentError("asset path must have 1 to 4096 bytes");
    std::string lower = Text::Lower(path);
    for (const auto& e : _entries) {
        if (Text::Lower(e.path) == lower)
            throw ArgumentError("bundle " + _name + " already has an asset at " + e.path);
    }
    _entries.push_back({std::move(path), type, flags, std::move(payload)});
}

std::vector<std::uint8_t> BundleWriter::ToBytes() const {
    using namespace BundleFormat;
    std::vector<std::uint8_t> table;
    std::uint64_t tableLength = 0;
    for (const auto& e : _entries)
        tableLength += kEntryFixedSize + e.path.size();
    if (tableLength > kMaxTableLength)
        throw ArgumentError("asset table of " + _name + " too large");
    std::uint64_t offset = kHeaderSize + _name.size() + tableLength;
    for (const auto& e : _entries) {
        PutU16(table, static_cast<std::uint16_t>(e.path.size()));
        table.insert(table.end(), e.path.begin(), e.path.end());
        table.push_back(static_cast<std::uint8_t>(e.type));
        table.push_back(e.flags);
        PutU64(table, offset);
        PutU64(table, e.payload.size());
        offset += e.payload.size();
    }
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    out.reserve(static_cast<std::size_t>(offset));
    PutU32(out, kVersion);
    PutU64(out, offset);
    PutU32(out, static_cast<std::uint32_t>(_name.size()));
    PutU32(out, static_cast<std::uint32_t>(_entries.size()));
    PutU32(out, static_cast<std::uint32_t>(tableLength));
    PutU32(out, 0);
    out.insert(out.end(), _name.begin(), _name.end());
    out.insert(out.end(), table.begin(), table.end());
    for (const auto& e : _entries)
        out.insert(out.end(), e.payload.begin(), e.payload.end());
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
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : sprites) {
        list.push_back(
            {{"name", s.name}, {"rect", RectJson(s.rect)}, {"pivot", {s.pivot.x, s.pivot.y}}});
    }
    nlohmann::json desc = {{"tag", tag}, {"sprites", std::move(list)}};
    return Described(desc, pageImage);
}

std::vector<std::uint8_t> Manifest(const std::vector<AssetBundleManifest::Entry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries)
        list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
    std::string text = nlohmann::json{{"bundles", std::move(list)}}.dump();
    return {text.begin(), text.end()};
}

}  // namespace AssetPayload

}  // namespace Engine
