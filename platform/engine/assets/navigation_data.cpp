/*
 * Stores a navigation tile with its bounds and pose, and turns them into a flat byte payload and
 * back. The payload is a fixed header of little-endian numbers followed by the raw tile bytes.
 * Reading checks the header, the length and then the tile before it changes the object. Replacing
 * the tile, by either route, moves the version on, which tells holders of query structures that
 * theirs are out of date.
 */
#include "platform/engine/assets/navigation_data.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace Engine {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'N', 'V'};
constexpr std::uint32_t kVersion = 1;
// Magic, version, 16 floats (bounds centre and size, position, rotation), tile length.
constexpr std::size_t kHeader = 4 + 4 + 16 * 4 + 4;

// Writes the low byte first whatever the host's byte order; `GetU32` reads it back the same way.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Copies the bit pattern, so a float comes back from `GetFloat` exactly as it was written.
void PutFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

float GetFloat(const std::uint8_t* p) {
    std::uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

void NavMeshData::SetTile(std::vector<std::uint8_t> tile, const Bounds& bounds) {
    _tile = std::move(tile);
    sourceBounds = bounds;
    ++_version;
}

// `runtime` is not carried over, so the copy starts without query structures. Its version counts
// from its own start and is unrelated to the source's.
std::shared_ptr<NavMeshData> NavMeshData::Clone() const {
    auto copy = std::make_shared<NavMeshData>(name());
    copy->position = position;
    copy->rotation = rotation;
    copy->SetTile(_tile, sourceBounds);
    return copy;
}

std::vector<std::uint8_t> NavMeshData::Serialize() const {
    std::vector<std::uint8_t> out;
    out.reserve(kHeader + _tile.size());
    for (char c : kMagic)
        out.push_back(static_cast<std::uint8_t>(c));
    PutU32(out, kVersion);
    // The order is part of the format: `Deserialize` picks these out by index, with the rotation's
    // w first, at 9. The last three are filler that keeps the count at 16.
    const float floats[16] = {sourceBounds.center.x,
                              sourceBounds.center.y,
                              sourceBounds.center.z,
                              sourceBounds.size.x,
                              sourceBounds.size.y,
                              sourceBounds.size.z,
                              position.x,
                              position.y,
                              position.z,
                              rotation.w,
                              rotation.x,
                              rotation.y,
                              rotation.z,
                              0,
                              0,
                              0};
    for (float f : floats)
        PutFloat(out, f);
    PutU32(out, static_cast<std::uint32_t>(_tile.size()));
    out.insert(out.end(), _tile.begin(), _tile.end());
    return out;
}

// Each check returns before any member is assigned, so a refused payload leaves the object as it
// was.
bool NavMeshData::Deserialize(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size < kHeader || std::memcmp(data, kMagic, 4) != 0) {
        error = "not navigation data";
        return false;
    }
    if (GetU32(data + 4) != kVersion) {
        error = "navigation data of an unknown version";
        return false;
    }
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = GetFloat(data + 8 + 4 * i);
    // Queries move points into the data's space by its position and rotation: a number that is
    // not finite (or far beyond any world), or a rotation without a length, would turn every
    // point into NaN, which the navigation library follows into a null pointer.
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(f[i]) || std::fabs(f[i]) > 1e9f) {
            error = "navigation data: header number " + std::to_string(i) +
                    " is not a finite number of a world's size";
            return false;
        }
    }
    // The limit above keeps this sum within 4e18, far inside a float's range. The rotation need
    // not have unit length: (0.5, 0, 0, 0) gives 0.25 and passes.
    const float turn = f[9] * f[9] + f[10] * f[10] + f[11] * f[11] + f[12] * f[12];
    if (!(turn > 1e-6f)) {
        error = "navigation data: its rotation has no length";
        return false;
    }
    // The length is the header's last field, at offset 72 of 76. It must match exactly: a payload
    // of 176 bytes has to state 100, and both missing and surplus bytes are refused.
    const std::uint32_t length = GetU32(data + kHeader - 4);
    if (length != size - kHeader) {
        error = "navigation tile length does not match the payload";
        return false;
    }
    std::vector<std::uint8_t> tile(data + kHeader, data + size);
    // An empty tile is valid data, so it skips the check, as does any tile while no checker is
    // set.
    if (!tile.empty() && tileCheck) {
        if (const std::string fault = tileCheck(tile); !fault.empty()) {
            error = "navigation data: tile 0 is damaged (" + fault + ")";
            return false;
        }
    }
    // Everything has passed; from here on the object changes.
    sourceBounds = Bounds{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}};
    position = {f[6], f[7], f[8]};
    rotation = Quaternion{f[9], f[10], f[11], f[12]};
    _tile = std::move(tile);
    ++_version;
    return true;
}

}  // namespace Engine
