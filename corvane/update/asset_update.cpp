#include "corvane/update/asset_update.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/content_names.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "corvane/loader/loader.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "platform/engine/async_operation.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/text.h"
#include "platform/engine/time.h"
#include "platform/engine/web/download_handler.h"
#include "platform/engine/web/web_request.h"

namespace Corvane::Support {

namespace {

namespace fs = std::filesystem;
using Utils::FileUtil;

// Suffix of the temporary file a download is written to before it is renamed into place.
constexpr const char* kPartialSuffix = Core::ContentSettings::kPartialSuffix;
// Appended to a temporary file's name for the file that keeps the server's validator of its
// bytes ("<name>.download.download"). A name that ends in the temporary suffix twice is never a
// content file's, nor the temporary file of one.
constexpr const char* kValidatorSuffix = Core::ContentSettings::kPartialSuffix;

// The validator kept in `path`; empty when there is none or it is not one header value.
std::string ReadValidator(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + length, sizeof buffer - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof buffer) break;
    }
    ::close(fd);
    if (length == 0 || length == sizeof buffer) return {};
    std::string value(buffer, length);
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return {};
    return value;
}

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

using Engine::Text::IsBlank;

// Renames the finished temporary file into place; removes it when that fails.
void MoveIntoPlace(const std::string& partial, const std::string& path,
                   void (*remove)(const std::string&)) {
    std::error_code ec;
    fs::rename(partial, path, ec);
    if (!ec) return;
    try {
        remove(partial);
    } catch (const std::exception&) {
        // The rename's failure is the one worth reporting.
    }
    throw Engine::IOError("Could not move " + partial + " to " + path + ": " + ec.message());
}

// Whether the file slots a save goes through are the host's own. Only then does a body stream
// into its file on the transfer thread (with the file-system functions themselves, never through
// the slots, which belong to the main thread); replaced slots may call into the scripts and get
// the whole body on the main thread.
bool SystemWriters();

}  // namespace

bool AssetUpdate::HostWriters() {
    return SystemWriters();
}

namespace {

bool SystemWriters() {
    return FileUtil::WriteAllBytes.IsBoundTo(&Utils::FileSystem::WriteAllBytes) &&
           FileUtil::CreateDirectory.IsBoundTo(&Utils::FileSystem::CreateDirectory) &&
           FileUtil::Delete.IsBoundTo(&Utils::FileSystem::Delete);
}

// Makes a rename in `folder` durable, on a worker: the renamed file itself is flushed already,
// so nothing waits for this.
void FlushFolderOnWorker(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    auto flush = [folder] {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        (void)::fsync(fd);
        ::close(fd);
    };
    if (Engine::Player* player = Engine::Player::Current()) {
        player->RunOnWorker(flush, [] {});
    } else {
        flush();
    }
}

// Whether the file at `path` has the MD5 digest `md5`; read through a mapping, not copied.
bool FileMatchesDigest(const std::string& path, const std::string& md5) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (map == MAP_FAILED) return false;
    (void)::madvise(map, size, MADV_SEQUENTIAL);
    const bool same =
        Utils::HashUtil::MD5Hash(std::span(static_cast<const std::uint8_t*>(map), size)) == md5;
    if (map) ::munmap(map, size);
    return same;
}

}  // namespace

std::string AssetUpdate::CopyToTemporary(const std::string& source, const std::string& path,
                                         const DownloadCheck& check, bool& damaged) {
    damaged = false;
    const std::string partial = path + kPartialSuffix;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "Could not read " + source + ": " + std::strerror(errno);
    std::string failure;
    if (const fs::path folder = fs::path(partial).parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        failure = "Could not write " + partial + ": " + std::strerror(errno);
        ::close(in);
        return failure;
    }
    // The kernel copies between the files (sharing extents where the file system can); where
    // it cannot (another file system, an old kernel) the bytes go through a large buffer.
    std::uint64_t copied = 0;
    bool kernel = true;
    std::vector<std::uint8_t> buffer;
    for (;;) {
        ssize_t n = 0;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EPERM) &&
                copied == 0) {
                kernel = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
            n = ::read(in, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w =
                    ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = "Could not copy " + source + " to " + partial + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
    }
    ::close(in);
    if (failure.empty() && ::fsync(out) != 0)
        failure = "Could not write " + partial + ": " + std::strerror(errno);
    if (::close(out) != 0 && failure.empty())
        failure = "Could not write " + partial + ": " + std::strerror(errno);
    if (failure.empty()) {
        // What was written is checked, not what was meant to be.
        const bool sized = check.size <= 0 || copied == static_cast<std::uint64_t>(check.size);
        const std::string md5 = check.sign.value_or("");
        damaged = !sized || (!md5.empty() && !FileMatchesDigest(partial, md5));
        if (damaged) failure = source + " does not match its version record";
    }
    if (!failure.empty()) RemoveQuietly(partial);
    return failure;
}

void AssetUpdate::MoveCopyIntoPlace(const std::string& path) {
    MoveIntoPlace(path + kPartialSuffix, path,
                  [](const std::string& p) { Utils::FileSystem::Delete(p); });
    FlushFolderOnWorker(path);
}

std::string AssetUpdate::PrintableName(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// Whether `inner` is `outer` or lies below it; both lexically normal and absolute.
bool IsWithin(const fs::path& outer, const fs::path& inner) {
    auto o = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first;
    // A trailing separator of `outer` shows up as an empty last element.
    return o == outer.end() || (std::next(o) == outer.end() && o->empty());
}

// Whether the relative path `name` stays inside the folder it is joined to, lexically: not
// absolute, no ".." segment, not a folder, no backslash or NUL, not in the web cache's folder.
bool StaysInside(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    bool leading = true;  // before the first segment that names something ("./a//b": "a")
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        // ".." leaves the folder, an empty or "." last segment names a folder ("", ".", "a/"),
        // and the web cache's folder belongs to the loader facade.
        const std::string_view segment = name.substr(start, slash - start);
        if (segment == "..") return false;
        if (slash == name.size() && (segment.empty() || segment == ".")) return false;
        if (leading && segment == Loader::WebCache) return false;
        if (!segment.empty() && segment != ".") leading = false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

bool AssetUpdate::IsSafeFileName(std::string_view name) {
    // The content build's rule, and the web cache's folder under the name it has now.
    return Core::ContentNames::IsDataFileName(name) && name != Loader::WebCache;
}

std::optional<std::string> AssetUpdate::ResolveInside(const std::string& folder,
                                                      const std::string& name) {
    if (!StaysInside(name) || folder.empty()) return std::nullopt;
    std::string joined = folder.back() == '/' ? folder + name : folder + "/" + name;
    // Follow the symbolic links of what exists already: a linked subfolder must not lead out.
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return std::nullopt;
    fs::path full = fs::weakly_canonical(fs::absolute(joined, ec), ec);
    if (ec) return std::nullopt;
    if (!IsWithin(base, full) || full == base) return std::nullopt;
    return joined;
}

void AssetUpdate::SaveWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Replaced writers may not write the real disk (nor rename on it): they get the plain
    // sequence of `Save`, every step through the slots.
    if (SystemWriters()) {
        const std::string partial = path + kPartialSuffix;
        const std::size_t slash = partial.rfind('/');
        if (slash != std::string::npos && slash > 0)
            Utils::FileSystem::CreateDirectory(partial.substr(0, slash));
        Utils::FileSystem::WriteAllBytes(partial, bytes);
        MoveIntoPlace(partial, path, [](const std::string& p) { Utils::FileSystem::Delete(p); });
    } else {
        FileUtil::Save(path, bytes);
    }
}

namespace {

// The form a file travels in.
enum class Form { Plain, Zstd, Patch };

// The smallest form `forms` offers that this host can take.
Form FormOf(const DownloadForms& forms) {
    if (!SystemWriters()) return Form::Plain;  // replaced writers get the plain body
    if (forms.patch) return Form::Patch;
    return forms.zsize > 0 ? Form::Zstd : Form::Plain;
}

const char* NameOf(Form form) {
    switch (form) {
        case Form::Zstd:
            return "compressed ";
        case Form::Patch:
            return "patch ";
        default:
            return "";
    }
}

}  // namespace

struct AssetUpdate::Fetch {
    std::string url;
    Form form = Form::Plain;
    std::string filename;
    int size = 0;
    std::optional<std::string> sign;
    std::string target;     // the final path
    std::string partial;    // the temporary file, with the host's own writers
    std::string validator;  // beside it, the server's validator of its bytes
    std::shared_ptr<Engine::WebRequest> request;
    std::shared_ptr<Engine::DownloadHandlerFile> file;      // the host's own writers
    std::shared_ptr<Engine::DownloadHandlerBuffer> buffer;  // replaced writers
    std::shared_ptr<Utils::Md5Hasher> hasher;
    // A compressed body or a patch: the digest of the bytes that travelled, when known.
    std::shared_ptr<Utils::Md5Hasher> bodyHasher;
    std::optional<std::string> bodySign;
    std::shared_ptr<Engine::AsyncOperation> operation;
    std::string failure;  // why it could not be sent
    float sentTime = 0;
    bool finished = false;              // renamed into place or discarded
    std::optional<std::string> digest;  // taken once the transfer ended
    std::optional<std::string> bodyDigest;
    // A describe file fetched ahead: the data file to fetch once it has arrived.
    std::optional<PendingFile> then;

    bool Matches(const std::string& u, const std::string& f, int n,
                 const std::optional<std::string>& d, Form k) const {
        return url == u && filename == f && size == n && sign == d && form == k;
    }
    /// The digest of the whole body (taken once: the hasher starts over after it).
    const std::string& Digest() {
        if (!digest) digest = hasher ? hasher->Final() : std::string();
        return *digest;
    }
    /// The digest of the body as it travelled (compressed), taken once.
    const std::string& BodyDigest() {
        if (!bodyDigest) bodyDigest = bodyHasher ? bodyHasher->Final() : std::string();
        return *bodyDigest;
    }
    /// Whether the transfer ended with a body that passes its checks (not yet saved).
    bool Arrived() {
        if (!failure.empty() || !request || !operation || !operation->isDone()) return false;
        if (request->result() != Engine::WebRequestResult::Success) return false;
        if (size > 0 && length() != static_cast<std::uint64_t>(size)) return false;
        if (bodySign && BodyDigest() != *bodySign) return false;
        return !sign || Digest() == *sign;
    }

    Engine::DownloadHandler& handler() const {
        return file ? static_cast<Engine::DownloadHandler&>(*file) : *buffer;
    }
    std::uint64_t length() const { return file ? file->length() : buffer->bytes().size(); }

    /// Stops the transfer. The temporary file is kept for a later attempt to resume when `keep`,
    /// it holds bytes and the server's validator of them is kept beside it; otherwise it is
    /// removed with its validator (unless it was renamed into place).
    void Discard(bool keep = true) {
        if (request) request->Dispose();
        if (finished) return;
        finished = true;
        if (file) {
            file->Close();
            std::error_code ec;
            if (keep && fs::file_size(partial, ec) > 0 && !ec && fs::exists(validator, ec)) return;
            RemoveQuietly(validator);
            try {
                Utils::FileSystem::Delete(partial);
            } catch (const std::exception&) {
                // A temporary file that cannot be removed is emptied by the next attempt.
            }
        }
    }
};

std::shared_ptr<AssetUpdate::Fetch> AssetUpdate::_StartFetch(const std::string& url,
                                                             const std::string& filename, int size,
                                                             const std::optional<std::string>& sign,
                                                             const std::string& target,
                                                             const DownloadForms& forms) {
    auto f = std::make_shared<Fetch>();
    f->url = url;
    f->form = FormOf(forms);
    f->filename = filename;
    f->size = size;
    f->sign = sign;
    f->target = target;
    // Nothing else may write the same temporary file.
    std::erase_if(_ahead, [&](const std::shared_ptr<Fetch>& other) {
        if (other->target != target) return false;
        other->Discard();
        return true;
    });
    // The digest is taken while the bytes arrive, so checking it costs no second pass.
    Engine::DownloadHandler::StreamHook hook;
    if (sign) {
        f->hasher = std::make_shared<Utils::Md5Hasher>();
        hook = [hasher = f->hasher](std::span<const std::uint8_t> piece) { hasher->Update(piece); };
    }
    std::shared_ptr<Engine::DownloadHandler> handler;
    if (SystemWriters()) {
        f->partial = target + kPartialSuffix;
        f->validator = f->partial + kValidatorSuffix;
        try {
            const std::string folder = fs::path(f->partial).parent_path().string();
            if (!folder.empty()) Utils::FileSystem::CreateDirectory(folder);
            if (f->form != Form::Plain) {
                // Decompressed while it arrives, into a file emptied first. Never resumed, so no
                // validator is kept for it (and one of an earlier plain transfer is dropped).
                RemoveQuietly(f->validator);
                Engine::DownloadHandlerFile::Decode decode;
                decode.zstd = true;
                decode.outputLimit = size > 0 ? size : -1;
                f->bodySign = f->form == Form::Patch ? forms.patch->sign : forms.zsign;
                if (f->bodySign) {
                    f->bodyHasher = std::make_shared<Utils::Md5Hasher>();
                    decode.bodyHook = [hasher =
                                           f->bodyHasher](std::span<const std::uint8_t> piece) {
                        hasher->Update(piece);
                    };
                }
                if (f->form == Form::Patch) {
                    decode.base = forms.patch->base;
                    decode.checkBase =
                        [want = forms.patch->baseSign](std::span<const std::uint8_t> bytes) {
                            return !want.empty() && Utils::HashUtil::MD5Hash(bytes) == want;
                        };
                }
                f->file = std::make_shared<Engine::DownloadHandlerFile>(f->partial, std::move(hook),
                                                                        std::move(decode));
            } else {
                // What an earlier, cut transfer left is continued when the server still has the
                // same file; a kept part as long as the expected size or longer starts over.
                Engine::DownloadHandlerFile::Resume resume;
                resume.validatorPath = f->validator;
                resume.validator = ReadValidator(f->validator);
                std::error_code ec;
                const auto kept = fs::file_size(f->partial, ec);
                resume.keep = !resume.validator.empty() && !ec && kept > 0 &&
                              (size <= 0 || kept < static_cast<std::uintmax_t>(size));
                f->file = std::make_shared<Engine::DownloadHandlerFile>(f->partial, std::move(hook),
                                                                        std::move(resume));
            }
        } catch (const std::exception& e) {
            f->failure = std::string("[AssetUpdate] save error:") + e.what();
            f->finished = true;
            return f;
        }
        handler = f->file;
    } else {
        f->buffer = std::make_shared<Engine::DownloadHandlerBuffer>(std::move(hook));
        handler = f->buffer;
    }
    // A body longer than expected is stopped as soon as it passes the size.
    std::string address = url;
    if (f->form == Form::Zstd) {
        address += ".zst";
        handler->SetLengthLimit(forms.zsize);
    } else if (f->form == Form::Patch) {
        address = forms.patch->url;
        if (forms.patch->size > 0) handler->SetLengthLimit(forms.patch->size);
    } else if (size > 0) {
        handler->SetLengthLimit(size);
    }
    f->request = Engine::WebRequest::Create(address, "GET");
    f->request->SetDownloadHandler(std::move(handler));
    if (f->file && f->file->keptLength() > 0) {
        f->request->SetRequestHeader("Range", f->file->RangeHeader());
        f->request->SetRequestHeader("If-Range", f->file->validator());
    }
    f->request->SetStallTimeout(stallTimeout);
    NetWorkCertificateHandler::Init(*f->request);
    f->sentTime = static_cast<float>(Engine::Time::time());
    try {
        f->operation = f->request->Send();
    } catch (const std::exception& e) {
        f->failure = std::string("[AssetUpdate] error:") + e.what();
    }
    return f;
}

void AssetUpdate::DownloadAndSave(const std::string& url, const std::string& filename, int size,
                                  std::optional<std::string> sign, DownloadCheck describe,
                                  DownloadForms forms) {
    _EndChain();
    if (IsBlank(url)) {
        OnFail("UrlEmpty");
        return;
    }
    downloadSpeed = 0;
    downloadSize = 0;
    failCount = 0;
    savePath = Core::AssetBundleLoader::DownloadDir();
    // Both names are checked before anything is fetched: a refused data file gets no describe
    // file either.
    if (!IsSafeFileName(filename) || !ResolveInside(savePath, filename) ||
        !ResolveInside(savePath, filename + ".des")) {
        Engine::Log::Error("[AssetUpdate] refused file name: {0}", PrintableName(filename));
        OnFail("DownloadFail");
        return;
    }
    Engine::Log::Info("[AssetUpdate] {0} -> {1}", url, savePath);
    auto next = [this, url, filename, size, sign, forms] {
        StartRoutine(Download(
            url, filename, size, sign, [this, filename] { OnDownloaded(filename); }, forms));
    };
    StartRoutine(Download(url + ".des", filename + ".des", describe.size, std::move(describe.sign),
                          next, DownloadForms{describe.zsize, std::move(describe.zsign), {}}));
}

void AssetUpdate::_FollowWhenArrived(const std::shared_ptr<Fetch>& des) {
    if (!des->operation) return;  // never sent: its turn reports the failure
    std::weak_ptr<Fetch> weak = des;
    std::weak_ptr<int> alive = _alive;
    des->operation->OnCompleted([this, weak, alive](Engine::AsyncOperation&) {
        auto f = weak.lock();
        if (alive.expired() || !f || f->finished || !f->then) return;
        // Only while it still waits among the files fetched ahead: a describe file whose turn
        // came has its data file fetched by the chain.
        auto at = std::find(_ahead.begin(), _ahead.end(), f);
        if (at == _ahead.end() || !f->Arrived()) return;
        const PendingFile p = *f->then;
        const std::string folder = Core::AssetBundleLoader::DownloadDir();
        const auto target = ResolveInside(folder, p.filename);
        if (!target) return;
        auto data = _StartFetch(p.url, p.filename, p.size, p.sign, *target, p.forms);
        at = std::find(_ahead.begin(), _ahead.end(), f);  // _StartFetch may have erased entries
        _ahead.insert(at == _ahead.end() ? _ahead.end() : std::next(at), std::move(data));
    });
}

void AssetUpdate::Prefetch(const std::vector<PendingFile>& upcoming) {
    if (prefetchCount <= 0 || !SystemWriters() || !Engine::Player::Current()) {
        _DiscardAhead();
        return;
    }
    const std::string folder = Core::AssetBundleLoader::DownloadDir();
    std::vector<std::shared_ptr<Fetch>> window;
    const auto count = static_cast<std::size_t>(prefetchCount);
    auto take = [&](const PendingFile& one) -> std::shared_ptr<Fetch> {
        auto kept = std::find_if(_ahead.begin(), _ahead.end(), [&](const auto& f) {
            return f->Matches(one.url, one.filename, one.size, one.sign, FormOf(one.forms));
        });
        if (kept == _ahead.end()) return nullptr;
        auto f = *kept;
        _ahead.erase(kept);
        return f;
    };
    // The first `count` files are fetched whole; the describe files of the `count` after them
    // too (small), so that a data file can start as soon as its file's turn in the window
    // comes. Never more than twice `count` transfers at once.
    const std::size_t ahead = std::min(upcoming.size(), 2 * count);
    for (std::size_t i = 0; i < ahead; ++i) {
        const PendingFile& p = upcoming[i];
        // A refused name fails the chain at its turn: nothing after it is fetched.
        if (IsBlank(p.url) || !IsSafeFileName(p.filename) || !ResolveInside(folder, p.filename) ||
            !ResolveInside(folder, p.filename + ".des"))
            break;
        // The describe file first; its data file only once the describe file has arrived, so
        // that a describe file that keeps failing costs no download of its data file.
        const PendingFile describe{p.url + ".des",
                                   p.filename + ".des",
                                   p.describe.size,
                                   p.describe.sign,
                                   {},
                                   DownloadForms{p.describe.zsize, p.describe.zsign, {}}};
        std::shared_ptr<Fetch> des = take(describe);
        if (!des)
            des = _StartFetch(describe.url, describe.filename, describe.size, describe.sign,
                              *ResolveInside(folder, describe.filename), describe.forms);
        window.push_back(des);
        if (i >= count) continue;  // the data file waits for the window
        if (auto data = take(p)) {
            window.push_back(std::move(data));
        } else if (des->Arrived()) {
            window.push_back(_StartFetch(p.url, p.filename, p.size, p.sign,
                                         *ResolveInside(folder, p.filename), p.forms));
        } else if (!des->then) {
            des->then = p;
            _FollowWhenArrived(des);
        } else {
            des->then = p;
        }
    }
    _DiscardAhead();
    _ahead = std::move(window);
}

Engine::Routine AssetUpdate::Download(std::string url, std::string filename, int size,
                                      std::optional<std::string> sign,
                                      std::function<void()> handler, DownloadForms forms) {
    const std::uint64_t chain = _chain;
    const std::optional<std::string> target = ResolveInside(savePath, filename);
    if (!target) {
        Engine::Log::Error("[AssetUpdate] refused file name: {0}", PrintableName(filename));
        _DiscardAhead();
        OnFail("DownloadFail");
        co_return;
    }
    const Form form = FormOf(forms);
    Engine::Log::Info("[AssetUpdate] download:" + (form == Form::Zstd    ? url + ".zst"
                                                   : form == Form::Patch ? forms.patch->url
                                                                         : url));

    // What was fetched ahead for exactly this file is used in place of a new request.
    std::shared_ptr<Fetch> f;
    if (auto ahead = std::find_if(_ahead.begin(), _ahead.end(),
                                  [&](const auto& a) {
                                      return a->target == *target &&
                                             a->Matches(url, filename, size, sign, form);
                                  });
        ahead != _ahead.end()) {
        f = *ahead;
        _ahead.erase(ahead);
    } else {
        f = _StartFetch(url, filename, size, sign, *target, forms);
    }
    _adopted = f;
    current = f->request;
    currentTime = f->sentTime;
    // A fetch that finished ahead of its turn goes on at once.
    if (f->operation && !f->operation->isDone()) co_await Engine::WaitFor(f->operation);
    if (chain != _chain) {  // cancelled, or replaced by a newer chain
        f->Discard();
        co_return;
    }

    bool saved = false;
    bool badData = false;  // what arrived is wrong: nothing of it is worth resuming
    std::string failure = f->failure;
    const std::uint64_t length = f->request ? f->length() : 0;
    if (failure.empty()) {
        const Engine::WebRequest& request = *f->request;
        if (request.result() != Engine::WebRequestResult::Success) {
            badData = request.result() == Engine::WebRequestResult::DataProcessingError;
            if (f->handler().exceededLimit()) {
                failure =
                    Engine::Log::Format("[AssetUpdate] {0}size error {1}/{2}", NameOf(form),
                                        f->handler().exceededLength(), f->handler().lengthLimit());
            } else {
                failure = "[AssetUpdate] error:" + request.error();
            }
        } else if (size > 0 && length != static_cast<std::uint64_t>(size)) {
            badData = true;
            failure = Engine::Log::Format("[AssetUpdate] size error {0}/{1}", length, size);
        } else if (f->bodySign && f->BodyDigest() != *f->bodySign) {
            badData = true;
            failure = Engine::Log::Format("[AssetUpdate] {0}sign error", NameOf(form));
        } else if (sign && f->Digest() != *sign) {
            badData = true;
            failure = "[AssetUpdate] sign error";
        } else {
            try {
                if (f->file) {
                    // Written and flushed on the way; only the rename is left.
                    MoveIntoPlace(f->partial, *target,
                                  [](const std::string& p) { Utils::FileSystem::Delete(p); });
                    f->finished = true;
                    RemoveQuietly(f->validator);
                    FlushFolderOnWorker(*target);
                } else {
                    SaveWhole(*target, f->buffer->bytes());
                }
                downloadSize += static_cast<std::int32_t>(length);
                Engine::Log::Info("[AssetUpdate] save:{0} size:{1}", *target, length);
                saved = true;
            } catch (const std::exception& e) {
                failure = std::string("[AssetUpdate] save error:") + e.what();
            }
        }
    }
    current.reset();
    f->Discard(!badData);
    if (_adopted == f) _adopted.reset();

    if (saved) {
        if (handler) handler();
        co_return;
    }
    Engine::Log::Warning(failure);
    if (form == Form::Patch) {
        // A patch that cannot be used (another local file, a wrong result, a failed transfer)
        // makes way for the whole file; that is no failed attempt of the file itself.
        Engine::Log::Warning(
            "[AssetUpdate] the patch of {0} is not used; the whole file is "
            "fetched",
            PrintableName(filename));
        forms.patch.reset();
        StartRoutine(Download(std::move(url), std::move(filename), size, std::move(sign),
                              std::move(handler), std::move(forms)));
        co_return;
    }
    ++failCount;
    if (failCount < maxFileCount) {
        StartRoutine(Download(std::move(url), std::move(filename), size, std::move(sign),
                              std::move(handler), std::move(forms)));
    } else {
        _DiscardAhead();
        OnFail("DownloadFail");
    }
}

void AssetUpdate::_EndChain() {
    ++_chain;
    if (auto request = std::move(current)) request->Abort();
    current.reset();
    if (auto adopted = std::move(_adopted)) adopted->Discard();
}

void AssetUpdate::_DiscardAhead() {
    auto ahead = std::move(_ahead);
    _ahead.clear();
    for (auto& f : ahead)
        f->Discard();
}

void AssetUpdate::CancelDownload() {
    _EndChain();
    _DiscardAhead();
}

std::int32_t AssetUpdate::DownloadSize() const {
    if (!current) return downloadSize;
    // A frame or a patch moves fewer bytes than its file gets: count the file's bytes, so the
    // sum stays in the plain sizes the progress is measured against.
    const bool decoded =
        _adopted && _adopted->request == current && _adopted->file && _adopted->form != Form::Plain;
    const std::uint64_t bytes = decoded ? _adopted->file->length() : current->downloadedBytes();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(downloadSize) +
                                     static_cast<std::int64_t>(bytes));
}

std::int32_t AssetUpdate::DownloadSpeed() {
    if (!current) return downloadSpeed;
    const double elapsed = Engine::Time::time() - currentTime;
    if (elapsed <= 0) return downloadSpeed;
    const double v = std::floor(static_cast<double>(current->downloadedBytes()) / elapsed);
    const auto now = static_cast<std::int64_t>(std::min(v, 2147483647.0));
    downloadSpeed = static_cast<std::int32_t>(downloadSpeed > 0 ? (downloadSpeed + now) / 2 : now);
    return downloadSpeed;
}

void AssetUpdate::OnDownloaded(const std::string& filename) {
    Engine::Log::Info("[AssetUpdate] download complete: " + filename);
}

void AssetUpdate::OnFail(const std::string& msg) {
    Engine::Log::Info("[AssetUpdate] " + msg);
}

void AssetUpdate::OnDestroy() {
    CancelDownload();
}

}  // namespace Corvane::Support
