#pragma once
// The script assembly container: one file holding the Lua modules of a game project.
//
// Binary format, version 1. All integers are unsigned 32-bit little-endian.
//
//   offset  size  field
//   0       4     magic, the bytes "CVSA" (0x43 0x56 0x53 0x41)
//   4       4     format version, 1
//   8       4     module count N
//   12      ...   N module records, back to back:
//                   4  name length L (1 or more)
//                   L  module name, UTF-8 (unique within the file, no NUL byte)
//                   4  source length S
//                   S  module source, Lua 5.4 source text (never a precompiled chunk)
//
// The file ends exactly after the last record; trailing bytes are an error. Reading checks
// every length against the bytes that remain, so a truncated or corrupted file fails with
// `Engine::FormatError` and never reads out of bounds.
//
// Each module's source, run as a chunk, returns a table that maps full type names to class
// tables, for example `return { ["OstelProject.Game"] = Game }` (see `Script::Domain`).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Script {

/// One Lua module of an assembly: its name (used by `require` and in error positions) and its
/// source text.
struct AssemblyModule {
    std::string name;
    std::string source;
};

/// Magic bytes at the start of every assembly file.
inline constexpr char kAssemblyMagic[4] = {'C', 'V', 'S', 'A'};
/// The container version this code writes and reads.
inline constexpr std::uint32_t kAssemblyVersion = 1;

/// Serialises modules into the container format. Fails with `Engine::ArgumentError` for an
/// empty or duplicate module name, a name containing a NUL byte, or a part longer than 4 GiB.
std::vector<std::uint8_t> WriteAssembly(std::span<const AssemblyModule> modules);

/// Parses a container. Fails with `Engine::FormatError` naming the problem (bad magic,
/// unsupported version, truncated record, length past the end, empty or duplicate name,
/// trailing bytes). Sources are returned as they are; compiling them is the domain's job.
std::vector<AssemblyModule> ReadAssembly(std::span<const std::uint8_t> bytes);

}  // namespace Script
