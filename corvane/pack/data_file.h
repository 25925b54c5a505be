#pragma once
// Data files and their describe files, written exactly as `Corvane::Core::AssetCollection`
// reads them: the data file starts with N bytes (N = per-file key length) and then holds its
// bundles one after another; the describe file carries N, the per-file key scrambled with the
// first key, and the JSON item table scrambled with the per-file key.

#include <cstdint>
#include <functional>
#include <span>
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

/// Receives the bytes of a streamed data file, piece by piece.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

/// A bundle that is written into a data file piece by piece, never held whole.
struct StreamedBundle {
    std::string name;
    /// Length in bytes.
    std::uint64_t size = 0;
    /// MD5 of its bytes (lower-case hex).
    std::string digest;
    /// Writes its bytes to the sink.
    std::function<void(const ByteSink&)> write;
};

/// `FileKeyFor` from the bundles' names and digests (the same key as for their bytes).
std::vector<std::uint8_t> FileKeyFor(const std::vector<StreamedBundle>& bundles);

/// The describe file of a data file of `bundles` in this order; fails as `WriteDataFile`.
std::vector<std::uint8_t> DescribeDataFile(const std::vector<StreamedBundle>& bundles,
                                           const std::vector<std::uint8_t>& fileKey,
                                           const std::string& firstKey);
/// Length of the data file of `bundles` with a key of `keyLength` bytes.
std::uint64_t DataFileSize(const std::vector<StreamedBundle>& bundles, std::size_t keyLength);
/// Writes the data file of `bundles` to `sink`: the lead-in, then each bundle.
void WriteDataFile(const std::vector<StreamedBundle>& bundles,
                   const std::vector<std::uint8_t>& fileKey, const ByteSink& sink);

}  // namespace Corvane::Pack
