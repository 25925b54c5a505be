#pragma once
// Whether content files on disk are whole: the sizes a version record gives (cheap, checked at
// every start) and, where asked, the MD5 digests it gives.

#include <cstdint>
#include <span>
#include <string>

#include "corvane/update/auto_update_config.h"

namespace App {

/// Whether `bytes` are `size` long (when `size` > 0) and have the digest `md5` (when not empty).
bool BytesMatch(std::span<const std::uint8_t> bytes, std::int32_t size, const std::string& md5);

/// Whether the file at `path` exists, is `size` long (when `size` > 0) and, when `digest` is set
/// and `md5` is not empty, has that digest (the file is then read once, in pieces).
bool FileMatches(const std::string& path, std::int32_t size, const std::string& md5, bool digest);

/// Data files of at most this many bytes (as the record gives their size) have their digest
/// checked at every start, like the describe files: reading them costs a few milliseconds, and
/// damage that keeps a small file's size (the script assembly's data file, say) is found at the
/// next start. Larger ones are checked by size only, unless asked. Hosts and tests may change it.
inline std::int32_t digestEveryStartSize = 1 << 20;

/// `FileMatches` for the data file at `path` (its digest when `digests` or when the record gives
/// a size of at most `digestEveryStartSize`) and its describe file (`path` + ".des", its digest
/// always: it is small) against what `entry` says of them.
bool EntryMatches(const std::string& path, const AutoUpdateItem& entry, bool digests);

}  // namespace App
