#include "corvane/foundation/file_util.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/engine/durable_storage.h"
#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Corvane::Utils {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

void RequirePath(const std::string& path) {
    if (path.empty()) throw Engine::ArgumentError("The path is empty.");
}

[[noreturn]] void ThrowIO(const std::string& action, const std::string& path, int error) {
    throw Engine::IOError(action + " " + Quoted(path) + ": " + std::strerror(error));
}

[[noreturn]] void ThrowMissingFolder(const std::string& path) {
    throw Engine::DirectoryNotFoundError("Could not find the folder of " + Quoted(path) + ".");
}

// Whether the folder that should hold `path` exists; used to tell a missing file from a missing
// folder on the way to it.
bool ParentExists(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    return fs::is_directory(parent, ec);
}

// Throws the error that fits a path that was not found: a missing file when its folder exists,
// a missing folder otherwise.
[[noreturn]] void ThrowNotFound(const std::string& path) {
    if (ParentExists(fs::path(path))) {
        throw Engine::FileNotFoundError("Could not find file " + Quoted(path) + ".");
    }
    ThrowMissingFolder(path);
}

bool IsMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Closes a file descriptor and removes the temporary file of an unfinished atomic write.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : _fd(fd), _path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (_fd >= 0) ::close(_fd);
        if (!_committed) ::unlink(_path.c_str());
    }

    int Fd() const { return _fd; }
    const std::string& Path() const { return _path; }

    // Closes the descriptor; returns the errno of a failed close, or 0.
    int Close() {
        int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

    void Commit() { _committed = true; }

private:
    int _fd;
    std::string _path;
    bool _committed = false;
};

// Creates a new, unique temporary file in `folder` for replacing `name`. The file is created with
// mode 0666 so the process's umask applies, as for any newly created file.
TemporaryFile CreateTemporaryNextTo(const fs::path& folder, const std::string& name,
                                    const std::string& target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        // The name is shortened so the temporary name stays within the file-name length limit.
        std::string tempName =
            fmt::format(".{}.tmp-{}-{}-{}", name.substr(0, 100), ::getpid(), counter.fetch_add(1),
                        static_cast<unsigned long long>(tick) % 1000000);
        std::string tempPath = (folder / tempName).string();
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TemporaryFile(fd, tempPath);
        if (errno != EEXIST) ThrowIO("Could not write", target, errno);
    }
    ThrowIO("Could not write", target, EEXIST);
}

// Writes a file so that it is either the old file or the whole new one at every moment: the bytes
// go to a temporary file in the same folder, which is flushed to the storage and renamed over the
// target. On failure the temporary file is removed and the old file stays as it was.
void WriteAtomically(const std::string& path,
                     const std::function<void(const FileSystem::ByteWriter&)>& produce) {
    RequirePath(path);
    fs::path target(path);
    std::error_code ec;

    // Replace the file a symbolic link points to, not the link itself.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw Engine::IOError("Could not write " + Quoted(path) + ": the path names a folder.");
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) ThrowMissingFolder(path);

    struct stat old {};
    bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) ThrowIO("Could not write", path, EISDIR);

    TemporaryFile temp = CreateTemporaryNextTo(folder, name, path);
    // A replaced file keeps its permission bits. Failing to copy them does not stop the write.
    if (replacing) (void)::fchmod(temp.Fd(), old.st_mode & 07777);

    auto write = [&](std::span<const std::uint8_t> bytes) {
        const std::uint8_t* data = bytes.data();
        std::size_t size = bytes.size(), written = 0;
        while (written < size) {
            std::size_t chunk = std::min<std::size_t>(size - written, std::size_t{1} << 30);
            ssize_t n = ::write(temp.Fd(), data + written, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowIO("Could not write", path, errno);
            }
            written += static_cast<std::size_t>(n);
        }
    };
    produce(write);
    if (::fsync(temp.Fd()) != 0) ThrowIO("Could not write", path, errno);
    if (int error = temp.Close(); error != 0) ThrowIO("Could not write", path, error);
    if (::rename(temp.Path().c_str(), target.c_str()) != 0) {
        ThrowIO("Could not write", path, errno);
    }
    temp.Commit();

    // Make the rename itself durable. The new file is already in place, so a failure here is not
    // reported as a failed write.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    Engine::DurableStorage::Flush();
}

// Converts UTF-16 code units (after the byte-order mark) to UTF-8. Unpaired surrogates and a
// trailing odd byte become U+FFFD.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size, bool bigEndian) {
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint8_t hi = data[2 * i + (bigEndian ? 0 : 1)];
        const std::uint8_t lo = data[2 * i + (bigEndian ? 1 : 0)];
        units[i] = static_cast<char16_t>((hi << 8) | lo);
    }
    std::string out = Engine::Text::Utf16ToUtf8(units);
    if (size % 2 != 0) out += Engine::Text::kReplacementUtf8;
    return out;
}

}  // namespace

namespace FileSystem {

bool Exists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool ExistsDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void Delete(const std::string& path) {
    RequirePath(path);
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        if (!ParentExists(fs::path(path))) ThrowMissingFolder(path);
        if (ec && !IsMissing(ec)) ThrowIO("Could not delete", path, ec.value());
        return;
    }
    if (fs::is_directory(status)) ThrowIO("Could not delete", path, EISDIR);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowIO("Could not delete", path, errno);
}

void DeleteDirectory(const std::string& path, bool recursive) {
    RequirePath(path);
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) ThrowMissingFolder(path);
    if (fs::is_symlink(status)) {
        // A link to a folder is removed as a link; what it points to is left alone.
        if (!fs::is_directory(path, ec)) ThrowIO("Could not delete folder", path, ENOTDIR);
        if (::unlink(path.c_str()) != 0) ThrowIO("Could not delete folder", path, errno);
        return;
    }
    if (!fs::is_directory(status)) ThrowIO("Could not delete folder", path, ENOTDIR);
    if (recursive) {
        fs::remove_all(path, ec);
    } else {
        fs::remove(path, ec);
    }
    if (ec) ThrowIO("Could not delete folder", path, ec.value());
}

void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteAtomically(path, [&](const ByteWriter& write) { write(bytes); });
}

void WriteAllText(const std::string& path, const std::string& contents) {
    WriteAtomically(path, [&](const ByteWriter& write) {
        write({reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()});
    });
}

void WriteStreamed(const std::string& path, const std::function<void(const ByteWriter&)>& produce) {
    // Small pieces are gathered so that the file is written in large blocks.
    constexpr std::size_t kBlock = 1 << 20;
    WriteAtomically(path, [&](const ByteWriter& write) {
        std::vector<std::uint8_t> block;
        block.reserve(kBlock);
        produce([&](std::span<const std::uint8_t> bytes) {
            if (block.size() + bytes.size() > kBlock && !block.empty()) {
                write(block);
                block.clear();
            }
            if (bytes.size() >= kBlock) {
                write(bytes);
            } else {
                block.insert(block.end(), bytes.begin(), bytes.end());
            }
        });
        if (!block.empty()) write(block);
    });
}

std::vector<std::uint8_t> ReadAllBytes(const std::string& path) {
    RequirePath(path);
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        if (!ec || IsMissing(ec)) ThrowNotFound(path);
        ThrowIO("Could not read", path, ec.value());
    }
    if (fs::is_directory(status)) ThrowIO("Could not read", path, EISDIR);

    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) ThrowIO("Could not read", path, errno != 0 ? errno : EIO);
    // Read in one go when the size is known (one byte more, so the end is seen at once), and
    // grow by doubling for files whose size is not known in advance. The capacity leaves
    // `kReadPadding` bytes after the data, so a parser that reads past the end can use the
    // bytes in place.
    std::uintmax_t expected = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
    std::vector<std::uint8_t> data;
    data.reserve(ec ? 64 * 1024 : static_cast<std::size_t>(expected) + kReadPadding);
    data.resize(ec ? 64 * 1024 : static_cast<std::size_t>(expected) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == data.size()) {
            data.reserve(data.size() * 2 + kReadPadding);
            data.resize(data.size() * 2);
        }
        in.read(reinterpret_cast<char*>(data.data() + used),
                static_cast<std::streamsize>(data.size() - used));
        used += static_cast<std::size_t>(in.gcount());
        if (!in) break;
    }
    if (in.bad() || !in.eof()) ThrowIO("Could not read", path, errno != 0 ? errno : EIO);
    data.resize(used);
    return data;
}

std::string ReadAllText(const std::string& path) {
    std::vector<std::uint8_t> bytes = ReadAllBytes(path);
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        return std::string(reinterpret_cast<const char*>(data + 3), size - 3);
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        return Utf16ToUtf8(data + 2, size - 2, false);
    }
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        return Utf16ToUtf8(data + 2, size - 2, true);
    }
    return std::string(reinterpret_cast<const char*>(data), size);
}

void CreateDirectory(const std::string& path) {
    RequirePath(path);
    std::error_code ec;
    fs::create_directories(path, ec);
    std::error_code checkEc;
    if (fs::is_directory(path, checkEc)) return;
    ThrowIO("Could not create folder", path, ec ? ec.value() : EEXIST);
}

std::vector<std::string> GetFiles(const std::string& path) {
    RequirePath(path);
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        if (!ec || IsMissing(ec)) ThrowMissingFolder(path);
        ThrowIO("Could not list", path, ec.value());
    }
    if (!fs::is_directory(status)) ThrowIO("Could not list", path, ENOTDIR);

    std::vector<std::string> names;
    fs::directory_iterator it(path, ec);
    if (ec) ThrowIO("Could not list", path, ec.value());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (!it->is_directory(entryEc)) names.push_back(it->path().filename().string());
    }
    if (ec) ThrowIO("Could not list", path, ec.value());
    std::sort(names.begin(), names.end());

    std::string prefix = path.back() == '/' ? path : path + "/";
    std::vector<std::string> files;
    files.reserve(names.size());
    for (const std::string& name : names)
        files.push_back(prefix + name);
    return files;
}

bool IsInside(const std::string& folder, const std::string& path, bool orFolder) {
    if (folder.empty() || path.empty()) return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    auto [baseEnd, at] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    // A trailing separator of `base` shows up as an empty last element.
    if (baseEnd != base.end() && !(std::next(baseEnd) == base.end() && baseEnd->empty()))
        return false;
    const bool same = at == full.end() || (std::next(at) == full.end() && at->empty());
    return !same || orFolder;
}

}  // namespace FileSystem

void FileUtil::Save(const std::string& filename, const std::vector<std::uint8_t>& bytes) {
    std::size_t slash = filename.rfind('/');
    if (slash != std::string::npos && slash > 0) CreateDirectory(filename.substr(0, slash));
    if (!WriteAllBytes.IsBoundTo(&FileSystem::WriteAllBytes)) {
        if (Exists(filename)) Delete(filename);
    }
    WriteAllBytes(filename, bytes);
}

void FileUtil::SaveString(const std::string& filename, const std::string& s) {
    Save(filename, std::vector<std::uint8_t>(s.begin(), s.end()));
}

void FileUtil::ResetSlots() noexcept {
    Exists = &FileSystem::Exists;
    ExistsDirectory = &FileSystem::ExistsDirectory;
    Delete = &FileSystem::Delete;
    DeleteDirectory = &FileSystem::DeleteDirectory;
    WriteAllBytes = &FileSystem::WriteAllBytes;
    WriteAllText = &FileSystem::WriteAllText;
    ReadAllBytes = &FileSystem::ReadAllBytes;
    ReadAllText = &FileSystem::ReadAllText;
    CreateDirectory = &FileSystem::CreateDirectory;
    GetFiles = &FileSystem::GetFiles;
}

}  // namespace Corvane::Utils
