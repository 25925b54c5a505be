#pragma once
// The update controller of the first scene. It makes the content current before the game
// starts and shows it on the update screen:
//
//   Reading installed  read the installed version file, record the installed version
//   Reconciling        after a new installation clear the download folder; copy every installed
//                      data file and describe file the download folder lacks, one pair a step
//   Checking           pick the version in force and the version query address
//   Querying           ask the content server for its version record (none without an address)
//   Downloading        fetch every listed file found in neither content folder
//   Error              a failed query or download: "txt_error", "btn_error" tries again,
//                      "btn_reset" clears the download folder and starts over
//   Entering           save the merged record, start the bundle loader, load `nextScene`
//   Halted             the installed version file, the host settings, an installed copy or the
//                      start of the bundle loader failed, or a step raised an error: logged and
//                      shown on the error page ("txt_error"); "btn_reset" starts over
//
// The update screen is the root component of `uiPanel`: texts "txt_loading" and "txt_error",
// buttons "btn_error" and "btn_reset", loader "bg", progress bar "bar" (0 to 100), controllers
// "state" and "is_error"; "txt_ver", "txt_wait" and "first" are optional. Missing children are
// skipped. Stored preferences: "ostel.install_version", "ostel.local", "ostel.remote".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvane/update/asset_update.h"
#include "corvane/update/auto_update_config.h"
#include "platform/engine/object.h"
#include "platform/ui/types.h"

namespace Engine {
class Texture2D;
}
namespace UI {
class Panel;
}

namespace App {

/// The update controller (see the top of this file).
class AutoUpdate : public Corvane::Support::AssetUpdate {
public:
    /// Scene loaded once the update is done; empty loads none.
    std::string nextScene;
    /// Kept for scenes that set it; no operation reads it.
    bool useInEditor = false;
    /// File name of the version file in both content folders; blank means "update.txt".
    std::string configFile = "update.txt";
    /// File name of the optional background image in the installed content folder; blank means
    /// "loading.jpg". An installed folder on the disk without it shows no picture and no warning.
    std::string backgroundImage = "loading.jpg";
    /// The panel whose root component is the update screen.
    Engine::Ref<UI::Panel> uiPanel;
    /// Checks the digest of every listed file that the version record gives one for, at this
    /// start (sizes are checked at every start, digests otherwise only of files a reader
    /// reported damaged). A file that fails is fetched again.
    bool verifyDigests = false;
    /// A PEM file of the certificate authorities to trust for "https" addresses; when set it
    /// takes the place of the host settings' "caFile". Either becomes the trust store of every
    /// request of the process (`Engine::WebRequest::SetDefaultCaFile`) before the version query.
    std::string caFile;

    /// The direct child `s` of the update screen, or none.
    UI::Ref<UI::Object> GetUI(const std::string& s) const;
    /// Selects page `i` of the update screen's controller `s` (nothing when either is missing).
    void SetUIController(const std::string& s, int i);

    /// "btn_error": asks the content server again with the same address and form; the download
    /// then goes on with the files still missing. Does nothing before the version query was
    /// reached or after the game was entered; a query or download in progress is replaced.
    void OnClickTryAgain();
    /// "btn_reset": ends the download in progress, deletes every file directly inside the
    /// download folder and starts over from the installed version file. Does nothing once the
    /// game was entered (the bundle loader then reads those files).
    void OnClickReset();

    /// A dotted version as a number: each piece that parses as a 32-bit integer, in order,
    /// folded as result × 1000 + piece, wrapping in 32 bits; 0 for an empty text.
    static std::int32_t _VerToInt(const std::string& ver);
    /// The text shown for a failure `msg`: the localised notice for Chinese system languages,
    /// else `msg` itself.
    static std::string _GetError(const std::string& msg);
    /// A byte count for the progress line: "3.0MB" above 1 MiB, "1.5KB" above 1 KiB, else the
    /// plain number.
    static std::string _GetFileSize(std::int64_t size);

    /// The free bytes of the file system that holds `folder`, or none when unknown (the check is
    /// then skipped). The file system's own count for unprivileged writers by default; a test or
    /// a platform with its own rules replaces it.
    static std::function<std::optional<std::uint64_t>(const std::string& folder)> freeSpace;
    /// Bytes the files still missing take in the download folder: each data file with its
    /// describe file (a temporary file becomes its file, so it takes no bytes of its own).
    std::uint64_t BytesNeeded() const;

protected:
    /// Reads the start-up settings, connects the buttons and begins the local phase.
    void Start() override;
    /// The progress display while a download is in progress.
    void Update() override;
    /// Ends the requests in progress and destroys the background texture.
    void OnDestroy() override;
    /// Counts the file and goes on with the next missing one.
    void OnDownloaded(const std::string& filename) override;
    /// Shows the error page with the (localised) message.
    void OnFail(const std::string& msg) override;

private:
    using Callback = std::function<void()>;

    void _InitBackground();
    Engine::Routine _ReadBaseData();
    bool _InitBaseData(std::string txt);
    std::string _GetWord();
    void _CheckFilesInInstalledAssets(int index);
    void _CopyFile(const std::string& path, const std::string& downPath,
                   Corvane::Support::DownloadCheck check, Callback callback);
    /// Copies a data file and its describe file from the installed folder on a worker (the
    /// halves the download folder lacks), then goes on with entry `index` + 1.
    void _CopyPair(const std::string& source, const std::string& copy,
                   Corvane::Support::DownloadCheck data, Corvane::Support::DownloadCheck describe,
                   int index);
    bool _DigestsFor(const std::string& path) const;
    void _CheckListedFiles();
    Engine::Routine _WaitCall(Callback callback, float seconds);
    void _CheckRemote();
    Engine::Routine _GetRemoteData();
    void _MergeVersions();
    void _StatsFiles();
    void _DownloadNextFile();
    void _DownloadNextFile(const std::string& filename, int size);
    /// The smaller forms of `entry`'s data file the record offers: its zstd frame, and a patch
    /// whose base is a local content file (the download folder's first).
    Corvane::Support::DownloadForms _FormsOf(const AutoUpdateItem& entry) const;
    void _EnterGame();
    void _EnterGameReady();

    /// Ends the update on a failure: logged, and the error page shows `reason`.
    void _Halt(const std::string& reason);
    /// Runs `routine`; an error that leaves it ends the update with `_Halt`.
    Engine::Routine _Watched(Engine::Routine routine);
    void _DeleteDownloadedFiles();
    std::optional<std::string> _SearchFile(const std::string& filename) const;
    void _SetText(const std::string& child, const std::string& text);
    /// Runs `step` only while the run that made it is still current (no reset came between).
    Callback _Guard(Callback step);

    std::string _key_local = "ostel.local";
    std::string _key_remote = "ostel.remote";
    std::string _key_install_version = "ostel.install_version";
    std::string _text;
    std::string _lastInstallVersion;
    std::string _baseDataPath;
    std::string _currDataPath;
    std::optional<AutoUpdateConfig> _baseData;
    std::optional<AutoUpdateConfig> _lastData;
    std::string _version;
    std::string _remoteURL;
    std::vector<std::pair<std::string, std::string>> _remoteForm;
    std::string _remoteResponse;
    std::optional<AutoUpdateConfig> _remoteData;
    std::string _remoteFile;
    std::int32_t _remoteFileSize = 0;
    std::int32_t _remoteFileTotalSize = 0;
    std::int32_t _remoteFileCount = 0;
    std::int32_t _remoteFileCompleted = 0;
    bool _isDownloadCompleted = false;
    std::string _downloadTip = "{0} {1} ({2}/{3}) {4}/{5}";
    Engine::Ref<Engine::Texture2D> _texBg;

    std::uint64_t _run = 0;     // advanced by a reset; older steps and callbacks end
    bool _remoteReady = false;  // the version query address and form are set
    std::shared_ptr<Engine::WebRequest> _query;  // the version query in flight
    std::vector<std::string> _damaged;  // paths a reader reported damaged (taken at the start)
    std::set<std::string> _uncopied;    // installed files found damaged while copying
    bool _repair = false;  // a listed file is missing or was damaged: fetch even the same version
};

}  // namespace App
