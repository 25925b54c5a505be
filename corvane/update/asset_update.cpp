#include "corvane/update/asset_update.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "corvane/loader/loader.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "platform/engine/async_operation.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/engine/web/download_handler.h"
#include "platform/engine/web/web_request.h"

namespace Corvane::Support {

namespace {

namespace fs = std::filesystem;
using Utils::FileUtil;

// Suffix of the temporary file a download is written to before it is renamed into place.
constexpr const char* kPartialSuffix = ".download";

// Bodies from this size on are saved on a worker thread. A smaller one is saved at once: its
// write takes less than the frame that waiting for a worker would add.
constexpr std::size_t kWorkerSaveBytes = 256 * 1024;

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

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

// Whether the file slots a save goes through are the host's own. Only then does the save run on
// a worker thread (with the file-system functions themselves, never through the slots, which
// belong to the main thread); replaced slots may call into the scripts and run where they are.
bool SystemWriters() {
    return FileUtil::WriteAllBytes.IsBoundTo(&Utils::FileSystem::WriteAllBytes) &&
           FileUtil::CreateDirectory.IsBoundTo(&Utils::FileSystem::CreateDirectory) &&
           FileUtil::Delete.IsBoundTo(&Utils::FileSystem::Delete);
}

// `SaveWhole` with the system writers, callable from any thread.
void SaveWholeWithSystemWriters(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string partial = path + kPartialSuffix;
    const std::size_t slash = partial.rfind('/');
    if (slash != std::string::npos && slash > 0)
        Utils::FileSystem::CreateDirectory(partial.substr(0, slash));
    Utils::FileSystem::WriteAllBytes(partial, bytes);
    MoveIntoPlace(partial, path, [](const std::string& p) { Utils::FileSystem::Delete(p); });
}

}  // namespace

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

}  // namespace

bool AssetUpdate::IsSafeFileName(std::string_view name) {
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

std::optional<std::string> AssetUpdate::ResolveInside(const std::string& folder,
                                                      const std::string& name) {
    if (!IsSafeFileName(name) || folder.empty()) return std::nullopt;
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
    const std::string partial = path + kPartialSuffix;
    FileUtil::Save(partial, bytes);
    MoveIntoPlace(partial, path, [](const std::string& p) { FileUtil::Delete(p); });
}

void AssetUpdate::DownloadAndSave(const std::string& url, const std::string& filename, int size,
                                  std::optional<std::string> sign, DownloadCheck describe) {
    CancelDownload();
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
    if (!ResolveInside(savePath, filename) || !ResolveInside(savePath, filename + ".des")) {
        Engine::Log::Error("[AssetUpdate] refused file name: {0}", PrintableName(filename));
        OnFail("DownloadFail");
        return;
    }
    Engine::Log::Info("[AssetUpdate] {0} -> {1}", url, savePath);
    auto next = [this, url, filename, size, sign] {
        StartRoutine(
            Download(url, filename, size, sign, [this, filename] { OnDownloaded(filename); }));
    };
    StartRoutine(
        Download(url + ".des", filename + ".des", describe.size, std::move(describe.sign), next));
}

Engine::Routine AssetUpdate::Download(std::string url, std::string filename, int size,
                                      std::optional<std::string> sign,
                                      std::function<void()> handler) {
    const std::uint64_t chain = _chain;
    const std::optional<std::string> target = ResolveInside(savePath, filename);
    if (!target) {
        Engine::Log::Error("[AssetUpdate] refused file name: {0}", PrintableName(filename));
        OnFail("DownloadFail");
        co_return;
    }
    Engine::Log::Info("[AssetUpdate] download:" + url);

    // The digest is taken while the bytes arrive, so checking it costs no second pass.
    std::shared_ptr<Utils::Md5Hasher> hasher;
    auto buffer = std::make_shared<Engine::DownloadHandlerBuffer>();
    if (sign) {
        hasher = std::make_shared<Utils::Md5Hasher>();
        buffer->SetStreamHook(
            [hasher](std::span<const std::uint8_t> piece) { hasher->Update(piece); });
    }
    auto request = Engine::WebRequest::Create(url, "GET");
    request->SetDownloadHandler(buffer);
    NetWorkCertificateHandler::Init(*request);
    current = request;
    currentTime = static_cast<float>(Engine::Time::time());

    std::string failure;
    std::shared_ptr<Engine::AsyncOperation> operation;
    try {
        operation = request->Send();
    } catch (const std::exception& e) {
        failure = std::string("[AssetUpdate] error:") + e.what();
    }
    if (operation) co_await Engine::WaitFor(operation);
    if (chain != _chain) {  // cancelled, or replaced by a newer chain
        request->Dispose();
        co_return;
    }

    bool saved = false;
    if (failure.empty()) {
        const std::vector<std::uint8_t>& body = buffer->bytes();
        if (request->result() != Engine::WebRequestResult::Success) {
            failure = "[AssetUpdate] error:" + request->error();
        } else if (size > 0 && body.size() != static_cast<std::size_t>(size)) {
            failure = Engine::Log::Format("[AssetUpdate] size error {0}/{1}", body.size(), size);
        } else if (sign && hasher->Final() != *sign) {
            failure = "[AssetUpdate] sign error";
        } else {
            std::string error;
            Engine::Player* player = Engine::Player::Current();
            if (player && body.size() >= kWorkerSaveBytes && SystemWriters()) {
                // Writing and flushing megabytes takes longer than a frame: a worker does it,
                // and the frames go on meanwhile.
                auto result = std::make_shared<std::string>();
                auto finished = std::make_shared<Engine::AsyncOperation>();
                player->RunOnWorker(
                    [buffer, result, path = *target] {
                        try {
                            SaveWholeWithSystemWriters(path, buffer->bytes());
                        } catch (const std::exception& e) {
                            *result = e.what()[0] ? e.what() : "unknown error";
                        }
                    },
                    [finished] { finished->Complete(); });
                co_await Engine::WaitFor(finished);
                if (chain != _chain) {  // cancelled while the file was written
                    request->Dispose();
                    co_return;
                }
                error = *result;
            } else {
                try {
                    SaveWhole(*target, body);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
            if (error.empty()) {
                downloadSize += static_cast<std::int32_t>(body.size());
                Engine::Log::Info("[AssetUpdate] save:{0} size:{1}", *target, body.size());
                saved = true;
            } else {
                failure = "[AssetUpdate] save error:" + error;
            }
        }
    }
    current.reset();
    request->Dispose();

    if (saved) {
        if (handler) handler();
        co_return;
    }
    Engine::Log::Warning(failure);
    ++failCount;
    if (failCount < maxFileCount) {
        StartRoutine(Download(std::move(url), std::move(filename), size, std::move(sign),
                              std::move(handler)));
    } else {
        OnFail("DownloadFail");
    }
}

void AssetUpdate::CancelDownload() {
    ++_chain;
    if (auto request = std::move(current)) request->Abort();
    current.reset();
}

std::int32_t AssetUpdate::DownloadSize() const {
    if (!current) return downloadSize;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(downloadSize) +
                                     static_cast<std::int64_t>(current->downloadedBytes()));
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
