#pragma once
// The download engine: a component that fetches one content file at a time from the content
// server into the download folder. Every content file travels as a pair, first its describe
// file (the address and name with ".des" appended), then the data file, which must match an
// expected size and, when one is given, an expected MD5 digest. A failed attempt is repeated at
// once; the third failed attempt of one `DownloadAndSave` call (both files together) ends it
// with `OnFail("DownloadFail")`.
//
// What reaches the disk: a body is hashed while its bytes arrive and goes to a temporary name next
// to its target (".download" appended); only once it passed its checks is it renamed into place,
// so a file under its real name is always complete, also after a failed attempt or a killed
// process. With the host's own file writers the body streams straight into that file on the
// transfer thread and is flushed to the storage on a worker, so an update holds no body in memory
// whatever the file sizes; with replaced writers (scripts) the body is kept in memory and saved
// through `FileUtil::Save` on the main thread. A body that passes the expected size is stopped
// there (a failed attempt), and so is a transfer that receives nothing for `stallTimeout`.
// A transfer cut short (reset, stall, cancel, a closed app) keeps its temporary file and the
// server's validator of it ("<name>.download.download"); the next attempt asks for the rest with
// "Range" and "If-Range" (see `Engine::DownloadHandlerFile`). A body that fails its size or digest
// check is removed with its validator.
//
// Smaller forms (`DownloadForms`): a data file's zstd frame (address + ".zst") or a patch against
// a local file travels in place of the plain file and is decompressed into the temporary file
// while it arrives; the checks are the plain file's. Such transfers are never resumed. A patch
// whose base has another digest, or that gives a wrong file, makes way for the whole file.
//
// Fetching ahead: given the list of files still to download (`Prefetch`), the engine fetches the
// next few pairs into their temporary files while the current one is checked and saved, and the
// describe files of as many files after them; a data file is requested only once its own
// describe file has arrived whole and passed its checks. What
// was fetched ahead is used only when its turn comes, with the same log lines, checks, saves,
// retries and reports, one file after the other in the list's order; a reset, a failure or a list
// that moved on discards it. File names come from the network: a name that is absolute, contains
// "..", a backslash or a NUL, or resolves outside the download folder is refused and never written
// (the call fails).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/routine.h"

namespace Engine {
class WebRequest;
}

namespace Corvane::Support {

/// What a fetched file must match: `size` > 0 its length, `sign` its digest. `zsize` > 0: the
/// server also has the file's zstd frame (the address + ".zst", this long), which is fetched
/// in its place.
struct DownloadCheck {
    int size = 0;
    std::optional<std::string> sign;
    int zsize = 0;
    std::optional<std::string> zsign = std::nullopt;  ///< the frame's digest, when known
};

/// A patch that makes a data file from a local one: a zstd frame whose prefix dictionary is the
/// local file's bytes.
struct DownloadPatch {
    std::string url;                  ///< the patch's address
    int size = 0;                     ///< its length; > 0 caps the transfer
    std::optional<std::string> sign;  ///< its digest, when known
    std::string base;                 ///< the local file it applies to
    std::string baseSign;  ///< the digest that file must have (else the patch is not used)
};

/// Smaller forms of a data file than its plain bytes. The file is still checked against its own
/// size and digest; a patch that cannot be used, or gives a wrong file, makes way for the whole
/// file (its zstd frame when there is one) without counting as a failed attempt.
struct DownloadForms {
    int zsize = 0;                     ///< > 0: the zstd frame at the address + ".zst", this long
    std::optional<std::string> zsign;  ///< that frame's digest, when known
    std::optional<DownloadPatch> patch;
};

/// The download engine (see the top of this file). Derive from it and override `OnDownloaded`
/// and `OnFail` to drive a file list. Main thread only; one `DownloadAndSave` chain runs at a
/// time (starting another ends the one in progress without a report).
class AssetUpdate : public Engine::Behaviour {
public:
    /// Folder that downloads are written to; the bundle loader's download folder, taken at the
    /// start of each `DownloadAndSave`.
    std::string savePath;
    /// Failed attempts in the current `DownloadAndSave` call (describe and data file together).
    std::int32_t failCount = 0;
    /// The request in progress, or none.
    std::shared_ptr<Engine::WebRequest> current;
    /// Game-clock time at which `current` was sent.
    float currentTime = 0;
    /// Latest speed value in bytes per second.
    std::int32_t downloadSpeed = 0;
    /// Bytes saved in the current `DownloadAndSave` call.
    std::int32_t downloadSize = 0;
    /// Attempts allowed per `DownloadAndSave` call, the first one included.
    std::int32_t maxFileCount = 3;
    /// Seconds without a received byte after which an attempt fails, counted like any failed
    /// attempt; 0 or less for none. There is no limit on a transfer that keeps moving.
    std::int32_t stallTimeout = 30;
    /// Files that `Prefetch` fetches at once, the next one to download included; the describe
    /// files of as many files after them are fetched too, so at most twice as many transfers run
    /// at once. 0 or less turns fetching ahead off.
    std::int32_t prefetchCount = 3;

    /// One file still to download, as it will be passed to `DownloadAndSave`.
    struct PendingFile {
        std::string url;
        std::string filename;
        int size = 0;
        std::optional<std::string> sign;
        DownloadCheck describe;  ///< the checks of its describe file
        DownloadForms forms = {};  ///< the data file's smaller forms
    };

    /// Fetches `url` + ".des" into `filename` + ".des", then `url` into `filename`, both under
    /// the download folder. `size` > 0 is the data file's expected length, `sign` its expected
    /// digest (32 lower-case hexadecimal digits; an empty one never matches); `describe` the
    /// same for the describe file. Reports `OnDownloaded(filename)`, or `OnFail("UrlEmpty")`
    /// for a blank address and `OnFail("DownloadFail")` once the attempts are used up or the
    /// name is refused.
    /// `forms` are the data file's smaller forms the server offers (a zstd frame, a patch):
    /// they travel in place of the plain file, decompressed while the bytes arrive, only with
    /// the host's own file writers.
    void DownloadAndSave(const std::string& url, const std::string& filename, int size,
                         std::optional<std::string> sign = std::nullopt,
                         DownloadCheck describe = {}, DownloadForms forms = {});
    /// One fetch of `url` into `filename` with its checks and its retry decision; `handler`
    /// runs after a successful save.
    Engine::Routine Download(std::string url, std::string filename, int size,
                             std::optional<std::string> sign, std::function<void()> handler,
                             DownloadForms forms = {});
    /// Ends the chain in progress: its request is aborted and nothing more of it is reported.
    /// Everything fetched ahead is discarded.
    void CancelDownload();
    /// Starts fetching the first `prefetchCount` files of `upcoming` (the files still to
    /// download, in the order they will be passed to `DownloadAndSave`) into their temporary
    /// files, and the describe files of the `prefetchCount` files after them; what is fetched
    /// already for them is kept, fetches of files no longer among them are discarded. Only with
    /// the host's own file writers and a running player; otherwise it does nothing and every file
    /// is fetched at its turn.
    void Prefetch(const std::vector<PendingFile>& upcoming);

    /// Bytes received so far in the current `DownloadAndSave` call.
    std::int32_t DownloadSize() const;
    /// Bytes per second of the request in progress (averaged with the previous value), or the
    /// latest value when none is in progress or no time has passed since it was sent.
    std::int32_t DownloadSpeed();

    /// Whether `name` may name a data file of content: the content build's rule
    /// (`Core::ContentNames::IsDataFileName`: a plain file name directly in the content folder,
    /// none of its own files), and not the web cache's folder (`Loader::WebCache`).
    static bool IsSafeFileName(std::string_view name);
    /// `name` fit for a log line: control characters, a NUL included, written as "\xNN".
    static std::string PrintableName(std::string_view name);
    /// `folder` joined with `name` when `name` (a data file's name, or a describe file's) is a
    /// relative path that stays inside `folder` and the result, with symbolic links of
    /// existing folders followed, stays inside `folder`; none otherwise.
    static std::optional<std::string> ResolveInside(const std::string& folder,
                                                    const std::string& name);
    /// Writes `bytes` to `path`. With the host's own file slots it writes a temporary file next
    /// to it and renames that into place (removed when anything fails), so an existing file at
    /// `path` stays as it was when the save fails (`Engine::IOError`). When any writer slot was
    /// replaced, it is `FileUtil::Save(path, bytes)`, every step through the slots.
    static void SaveWhole(const std::string& path, const std::vector<std::uint8_t>& bytes);
    /// Whether saves go through the host's own file slots (none was replaced): only then may a
    /// file be written on another thread, with the file-system functions themselves.
    static bool HostWriters();
    /// Copies the file `source` to the temporary name of `path` (".download" appended): in the
    /// kernel where the file systems allow it (`copy_file_range`, else read and write in large
    /// blocks), flushed to the storage, then checked against `check` (its size when > 0, its
    /// digest when given). Any thread; with `HostWriters` only. Empty when the copy is ready to be
    /// renamed into place (`MoveCopyIntoPlace`), else why not; `damaged` then tells whether the
    /// copy did not match its check (the temporary file is removed either way).
    static std::string CopyToTemporary(const std::string& source, const std::string& path,
                                       const DownloadCheck& check, bool& damaged);
    /// Renames the temporary file of `path` into place; throws `Engine::IOError` when that fails
    /// (the temporary file is removed). Main thread.
    static void MoveCopyIntoPlace(const std::string& path);

protected:
    /// A file pair was saved. The base logs "[AssetUpdate] download complete: " + `filename`.
    virtual void OnDownloaded(const std::string& filename);
    /// The chain failed with `msg`. The base logs "[AssetUpdate] " + `msg`.
    virtual void OnFail(const std::string& msg);
    /// Aborts the request in progress.
    void OnDestroy() override;

private:
    struct Fetch;  // one transfer into its temporary file or buffer, with its digest

    std::shared_ptr<Fetch> _StartFetch(const std::string& url, const std::string& filename,
                                       int size, const std::optional<std::string>& sign,
                                       const std::string& target, const DownloadForms& forms);
    /// Ends the chain in progress without touching what was fetched ahead.
    void _EndChain();
    /// Aborts and removes everything fetched ahead.
    void _DiscardAhead();
    /// Starts the data file of a describe file fetched ahead once that has arrived (while it is
    /// still waiting for its turn).
    void _FollowWhenArrived(const std::shared_ptr<Fetch>& des);

    std::uint64_t _chain = 0;  // identifies the chain in progress; a routine of an older one ends
    std::vector<std::shared_ptr<Fetch>> _ahead;  // fetched ahead, in the list's order
    std::shared_ptr<Fetch> _adopted;             // the fetch the current attempt works on
    std::shared_ptr<int> _alive = std::make_shared<int>(0);  // expires with the component
};

}  // namespace Corvane::Support
