#pragma once
// Data files and their describe files, written exactly as `Corvane::Core::AssetCollection`
// reads them: the data file starts with N bytes (N = per-file key length) and then holds its
// bundles one after another; the describe file carries N, the per-file key scrambled with the
// first key, and the JSON item table scrambled with the per-file key.

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Pack {

/// One bundle to be placed in a data file.
struct PackedBundle {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

/// A data file and its describe file, as bytes.
struct DataFileBytes {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> describe;
};

/// Scrambles an item-table text into describe-file bytes with `fileKey` (1 to 255 bytes) and
/// the 4-byte `firstKey`.
std::vector<std::uint8_t> ScrambleDescribe(const std::string& tableText,
                                           const std::vector<std::uint8_t>& fileKey,
                                           const std::string& firstKey);

/// Lays out `bundles` in a data file with the per-file key `fileKey` and writes the matching
/// describe file. Fails with `PackError` when the file would pass 2 GiB (offsets are 32-bit).
DataFileBytes WriteDataFile(const std::vector<PackedBundle>& bundles,
                            const std::vector<std::uint8_t>& fileKey, const std::string& firstKey);

/// A per-file key of 16 bytes derived from the data file's content, so builds are repeatable.
std::vector<std::uint8_t> FileKeyFor(const std::vector<PackedBundle>& bundles);

}  // namespace Corvane::Pack
