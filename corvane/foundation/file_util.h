#pragma once
// File access of the host. Every file operation of the content storage, the update controller,
// the loader's web cache and the networking component goes through the replaceable slots of
// `FileUtil`, so host code or scripts can redirect or observe file access by assigning their own
// function to a slot; every caller picks up the replacement on its next call.
//
// Each slot starts out bound to the plain operation of the same name in `FileSystem`. Those
// operations pass every failure to the caller as an exception: `Engine::FileNotFoundError` for a
// missing file, `Engine::DirectoryNotFoundError` for a missing folder and `Engine::IOError` for
// anything else (denied access, full storage, a folder where a file is expected).
//
// Writes are atomic: `FileSystem::WriteAllBytes` and `FileSystem::WriteAllText` write a temporary
// file next to the target, flush it to the storage and rename it over the target, so the file on
// disk is always either the old one or the whole new one. A failed write removes the temporary
// file and leaves the old file untouched.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "corvane/foundation/slot.h"

namespace Corvane::Utils {

/// The plain file-system operations the slots of `FileUtil` are initially bound to. Paths are
/// used as given (relative paths are relative to the working folder).
namespace FileSystem {

/// Whether a file (anything but a folder) exists at `path`. Never throws; an unreadable or
/// malformed path reads as "no file".
bool Exists(const std::string& path);

/// Whether a folder exists at `path`. Never throws.
bool ExistsDirectory(const std::string& path);

/// Deletes the file at `path`. A missing file is not an error; a missing parent folder throws
/// `DirectoryNotFoundError`, a folder at `path` or a failed removal throws `IOError`.
void Delete(const std::string& path);

/// Deletes the folder at `path`; with `recursive` also everything inside it, otherwise the
/// folder must be empty (`IOError` if not). A missing folder throws `DirectoryNotFoundError`, a
/// file at `path` throws `IOError`.
void DeleteDirectory(const std::string& path, bool recursive);

/// Creates or atomically replaces the file at `path` with exactly `bytes` (temporary file in the
/// same folder, flushed with fsync, renamed over the target). A missing parent folder throws
/// `DirectoryNotFoundError`; any other failure throws `IOError` and leaves the old file intact.
/// A replaced file keeps its permission bits; when `path` is a symbolic link, the file it points
/// to is replaced and the link is kept.
void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

/// `WriteAllBytes` of the bytes of `contents`, which is taken to be UTF-8 and written without a
/// byte-order mark.
void WriteAllText(const std::string& path, const std::string& contents);

/// Receives the bytes of a streamed write, piece by piece.
using ByteWriter = std::function<void(std::span<const std::uint8_t>)>;

/// As `WriteAllBytes`, with the bytes made piece by piece: `produce(write)` calls `write` for
/// each piece in order, so the whole file is never held in memory. When `produce` or a write
/// fails, the error propagates, the temporary file is removed and the old file stays.
void WriteStreamed(const std::string& path, const std::function<void(const ByteWriter&)>& produce);

/// Spare capacity `ReadAllBytes` leaves after the data, for readers that parse in place and
/// read a little past the end.
inline constexpr std::size_t kReadPadding = 64;

/// Reads the whole file. A missing file throws `FileNotFoundError`, a missing folder on the way
/// `DirectoryNotFoundError`, a folder at `path` or a read failure `IOError`. The vector's
/// capacity leaves at least `kReadPadding` bytes after the data.
std::vector<std::uint8_t> ReadAllBytes(const std::string& path);

/// Reads the whole file as UTF-8 text. A UTF-8 byte-order mark is dropped; text that starts with
/// a UTF-16 byte-order mark (little or big endian) is converted to UTF-8, with U+FFFD in place of
/// unpaired surrogates and of a trailing odd byte. Without a byte-order mark the bytes are
/// returned unchanged. Fails like `ReadAllBytes`.
std::string ReadAllText(const std::string& path);

/// Creates the folder and any missing parent folders; an existing folder is left alone. Throws
/// `IOError` when a file is in the way or the folder cannot be created.
void CreateDirectory(const std::string& path);

/// Paths of all files directly inside the folder (not of subfolders, not recursive), each formed
/// as `path` + "/" + file name, sorted by file name (byte order) so the result is the same on
/// every run. A missing folder throws `DirectoryNotFoundError`, a file at `path` `IOError`.
std::vector<std::string> GetFiles(const std::string& path);

/// Whether `path` lies inside the folder `folder` (the folder itself only with `orFolder`), both
/// taken as absolute paths with "." and ".." resolved and the symbolic links of what exists
/// followed, so that neither a climbing path nor a linked folder leads out. Never throws; a path
/// that cannot be resolved is outside.
bool IsInside(const std::string& folder, const std::string& path, bool orFolder = false);

}  // namespace FileSystem

/// The host's replaceable file-operation slots and the composite `Save`.
///
/// A slot is replaced by plain assignment of any callable of its shape
/// (`FileUtil::ReadAllBytes = [](const std::string& p) { ... };`); a call in progress keeps the
/// function it started with. Assigning another slot copies its binding, so a saved slot can be
/// put back exactly (`auto saved = FileUtil::Delete; ... FileUtil::Delete = saved;`).
/// The slots that the scripts may read and replace are `ExistsDirectory`, `CreateDirectory`,
/// `ReadAllBytes`, `GetFiles`, `Delete` and `DeleteDirectory`; the others are for host code.
/// All use is on the engine's main thread.
class FileUtil {
public:
    /// (path) → whether something exists there.
    using ExistsDelegate = bool(const std::string& path);
    /// (path): delete the file.
    using DeleteDelegate = void(const std::string& path);
    /// (path, recursive): delete the folder.
    using DeleteDirectoryDelegate = void(const std::string& path, bool recursive);
    /// (path, bytes): create or overwrite the file with exactly these bytes.
    using WriteAllBytesDelegate = void(const std::string& path,
                                       const std::vector<std::uint8_t>& bytes);
    /// (path, contents): create or overwrite the file with the UTF-8 text.
    using WriteAllTextDelegate = void(const std::string& path, const std::string& contents);
    /// (path) → the whole file.
    using ReadAllBytesDelegate = std::vector<std::uint8_t>(const std::string& path);
    /// (path) → the whole file as UTF-8 text.
    using ReadAllTextDelegate = std::string(const std::string& path);
    /// (path): create the folder and its missing parents.
    using CreateDirectoryDelegate = void(const std::string& path);
    /// (path) → paths of the files directly inside the folder.
    using GetFilesDelegate = std::vector<std::string>(const std::string& path);

    FileUtil() = delete;

    /// Whether a file exists at the path. Initially `FileSystem::Exists`.
    static inline constinit Slot<ExistsDelegate> Exists{&FileSystem::Exists};
    /// Whether a folder exists at the path. Initially `FileSystem::ExistsDirectory`.
    static inline constinit Slot<ExistsDelegate> ExistsDirectory{&FileSystem::ExistsDirectory};
    /// Deletes a file. Initially `FileSystem::Delete`.
    static inline constinit Slot<DeleteDelegate> Delete{&FileSystem::Delete};
    /// Deletes a folder. Initially `FileSystem::DeleteDirectory`.
    static inline constinit Slot<DeleteDirectoryDelegate> DeleteDirectory{
        &FileSystem::DeleteDirectory};
    /// Writes a whole file. Initially the atomic `FileSystem::WriteAllBytes`.
    static inline constinit Slot<WriteAllBytesDelegate> WriteAllBytes{&FileSystem::WriteAllBytes};
    /// Writes a whole text file. Initially the atomic `FileSystem::WriteAllText`.
    static inline constinit Slot<WriteAllTextDelegate> WriteAllText{&FileSystem::WriteAllText};
    /// Reads a whole file. Initially `FileSystem::ReadAllBytes`.
    static inline constinit Slot<ReadAllBytesDelegate> ReadAllBytes{&FileSystem::ReadAllBytes};
    /// Reads a whole text file. Initially `FileSystem::ReadAllText`.
    static inline constinit Slot<ReadAllTextDelegate> ReadAllText{&FileSystem::ReadAllText};
    /// Creates a folder with its parents. Initially `FileSystem::CreateDirectory`.
    static inline constinit Slot<CreateDirectoryDelegate> CreateDirectory{
        &FileSystem::CreateDirectory};
    /// Lists the files of a folder. Initially `FileSystem::GetFiles`.
    static inline constinit Slot<GetFilesDelegate> GetFiles{&FileSystem::GetFiles};

    /// Writes `bytes` to `filename`, creating its folder and replacing an existing file:
    /// 1. if the last "/" of `filename` is at a position greater than 0, `CreateDirectory` is
    ///    called with the text before it (a name without "/", or whose only "/" is its first
    ///    character, creates no folder);
    /// 2. if the `WriteAllBytes` slot has been replaced, `Exists(filename)` and, when it answers
    ///    true, `Delete(filename)` are called first, because a replacement may not overwrite an
    ///    existing file. With the initial atomic binding this step is skipped: the rename replaces
    ///    the old file in one step, and deleting it first would lose it if the write then failed;
    /// 3. `WriteAllBytes(filename, bytes)`.
    /// Every step goes through the slots. Nothing is caught.
    static void Save(const std::string& filename, const std::vector<std::uint8_t>& bytes);

    /// `Save(filename, the UTF-8 bytes of s)`, without a byte-order mark.
    static void SaveString(const std::string& filename, const std::string& s);

    /// Puts every slot back to its initial binding.
    static void ResetSlots() noexcept;
};

}  // namespace Corvane::Utils
