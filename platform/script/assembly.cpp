/*
 * Converts between a list of script modules and one flat byte buffer, in both directions. The
 * writer appends a header and then one length-prefixed record per module, while the reader walks
 * the same layout with a cursor that moves forward only after a bounds check. Both directions
 * apply the same name rules, so a buffer the writer returns also passes the reader's name checks.
 * Any violation throws, so callers get a complete result or none.
 */
#include "platform/script/assembly.h"

#include <cstring>
#include <limits>
#include <unordered_set>

#include "platform/engine/errors.h"

namespace Script {

namespace {

// Shifting out the lowest byte first makes the output independent of the host's byte order: 300
// (0x12C) becomes 2C 01 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Throws instead of letting the cast drop high bits. A size of 2^32 + 5 would otherwise be written
// as 5, and a reader would take the remaining bytes for the next field.
std::uint32_t CheckedSize(std::size_t size, const std::string& what) {
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw Engine::ArgumentError("script assembly: " + what + " is larger than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

// Reads the container front to back; every read checks the bytes that remain.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    std::uint32_t U32(const std::string& what) {
        Need(4, what);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(_bytes[_pos + i]) << (8 * i);
        _pos += 4;
        return v;
    }
    std::string Text(std::uint32_t length, const std::string& what) {
        Need(length, what);
        std::string s(reinterpret_cast<const char*>(_bytes.data() + _pos), length);
        _pos += length;
        return s;
    }
    std::size_t remaining() const { return _bytes.size() - _pos; }
    std::size_t position() const { return _pos; }

private:
    // Compares against what is left rather than testing `_pos + n`, which could wrap for a huge
    // length. Callers advance `_pos` only after this passes, so it never exceeds the size and
    // `remaining()` cannot underflow.
    void Need(std::size_t n, const std::string& what) {
        if (n > remaining()) {
            throw Engine::FormatError("script assembly is truncated: " + what + " at offset " +
                                      std::to_string(_pos) + " needs " + std::to_string(n) +
                                      " bytes, " + std::to_string(remaining()) + " remain");
        }
    }
    // A non-owning view: the caller's buffer must outlive the reader, though strings from `Text`
    // are copies.
    std::span<const std::uint8_t> _bytes;
    std::size_t _pos = 0;
};

}  // namespace

std::vector<std::uint8_t> WriteAssembly(std::span<const AssemblyModule> modules) {
    std::unordered_set<std::string> names;
    std::vector<std::uint8_t> out(kAssemblyMagic, kAssemblyMagic + 4);
    PutU32(out, kAssemblyVersion);
    PutU32(out, CheckedSize(modules.size(), "the module count"));
    for (const auto& m : modules) {
        if (m.name.empty()) throw Engine::ArgumentError("script assembly: empty module name");
        if (m.name.find('\0') != std::string::npos)
            throw Engine::ArgumentError("script assembly: module name contains a NUL byte");
        if (!names.insert(m.name).second)
            throw Engine::ArgumentError("script assembly: duplicate module '" + m.name + "'");
        PutU32(out, CheckedSize(m.name.size(), "module name '" + m.name + "'"));
        out.insert(out.end(), m.name.begin(), m.name.end());
        PutU32(out, CheckedSize(m.source.size(), "the source of module '" + m.name + "'"));
        out.insert(out.end(), m.source.begin(), m.source.end());
    }
    return out;
}

std::vector<AssemblyModule> ReadAssembly(std::span<const std::uint8_t> bytes) {
    // The size test must come first, since it keeps `memcmp` within short input and makes
    // `subspan(4)` below valid.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kAssemblyMagic, 4) != 0)
        throw Engine::FormatError("not a script assembly (bad magic)");
    Reader in(bytes.subspan(4));
    std::uint32_t version = in.U32("the version");
    // Checked before anything else is read, because the meaning of the later fields depends on the
    // version.
    if (version != kAssemblyVersion) {
        throw Engine::FormatError("unsupported script assembly version " + std::to_string(version));
    }
    std::uint32_t count = in.U32("the module count");
    // Each record takes at least 9 bytes; a larger count cannot be genuine.
    if (count > in.remaining() / 9) {
        throw Engine::FormatError("script assembly declares " + std::to_string(count) +
                                  " modules but holds only " + std::to_string(in.remaining()) +
                                  " more bytes");
    }
    std::vector<AssemblyModule> modules;
    // The bound above limits this allocation: with 90 bytes left, at most 10 modules are reserved,
    // whatever the header claims.
    modules.reserve(count);
    std::unordered_set<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        AssemblyModule m;
        std::uint32_t nameLength = in.U32("a module name length");
        if (nameLength == 0)
            throw Engine::FormatError("script assembly: module " + std::to_string(i) +
                                      " has an empty name");
        m.name = in.Text(nameLength, "a module name");
        if (m.name.find('\0') != std::string::npos)
            throw Engine::FormatError("script assembly: a module name contains a NUL byte");
        if (!names.insert(m.name).second)
            throw Engine::FormatError("script assembly: duplicate module '" + m.name + "'");
        // Zero is accepted here, unlike for the name length, and yields an empty source.
        std::uint32_t sourceLength = in.U32("a source length");
        m.source = in.Text(sourceLength, "the source of module '" + m.name + "'");
        modules.push_back(std::move(m));
    }
    // Catches a count that is too low, such as 1 in front of two records, which the loop alone
    // would silently accept.
    if (in.remaining() != 0) {
        throw Engine::FormatError("script assembly has " + std::to_string(in.remaining()) +
                                  " trailing bytes after its last module");
    }
    return modules;
}

}  // namespace Script
