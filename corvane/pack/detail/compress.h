#pragma once
// Internal: the zstd frames the content build publishes beside its files. A data file and a
// describe file get a ".zst" sibling (one frame of the whole file, its content size in the
// header); an update's data file gets a patch: one frame made with the installed data file it
// replaces as the prefix, so a host that holds that file fetches only what changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/pack/data_file.h"

namespace Corvane::Pack::detail {

/// The zstd frame of a file is published beside it under its name and this extension.
inline constexpr const char* kCompressedExtension = ".zst";
/// A patch is named "<data file>.from-<first 12 hex digits of the base's MD5>.patch".
inline constexpr const char* kPatchExtension = ".patch";

/// Level of the data files' frames: about 4 % smaller than level 3 on text-heavy content at
/// a few times its cost, spread over up to four threads (`FrameWriter`).
inline constexpr int kDataLevel = 9;
/// Level of the describe files' frames: they are small.
inline constexpr int kDescribeLevel = 19;
/// Level of patches. Their long-distance matcher finds the unchanged runs of the base; higher
/// levels take 4 to 20 times as long for patches 1 to 3 % smaller.
inline constexpr int kPatchLevel = 3;
/// The largest window of a patch (2 GiB): the base and the new file together must stay below
/// it.
inline constexpr int kMaxPatchWindowLog = 31;
inline constexpr std::uint64_t kMaxPatchSpan = std::uint64_t{1} << kMaxPatchWindowLog;

/// Whether a form of `packed` bytes is worth publishing in place of `plain` bytes: it saves at
/// least 5 %.
bool SavesEnough(std::uint64_t packed, std::uint64_t plain);

/// A zstd frame made piece by piece and handed to a sink as it grows; the content size, given
/// up front, is written into the frame's header. Fails with `PackError` naming `shown`.
class FrameWriter {
public:
    FrameWriter(int level, std::uint64_t contentSize, ByteSink out, std::string shown);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    /// Ends the frame; the bytes written must add up to the content size.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// One zstd frame of `bytes` at `level`, with its content size.
std::vector<std::uint8_t> CompressFrame(std::span<const std::uint8_t> bytes, int level,
                                        const std::string& shown);

struct PatchFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string md5;
    /// MD5 of the base it applies to.
    std::string baseMd5;
};

/// Writes (atomically) a zstd frame that, decompressed with the file `base` as its prefix,
/// gives the file `target`, to the path `patchPath` names for the base's MD5. None, writing
/// nothing, when the base and the target together reach `kMaxPatchSpan`. Fails with
/// `PackError` when a file cannot be read or written.
std::optional<PatchFile> WritePatch(
    const std::filesystem::path& base, const std::filesystem::path& target,
    const std::function<std::filesystem::path(const std::string& baseMd5)>& patchPath);

}  // namespace Corvane::Pack::detail
