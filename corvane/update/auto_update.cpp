#include "corvane/update/auto_update.h"

#include <fmt/format.h>
#include <malloc.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/bridge/external_interface.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/damaged_files.h"
#include "corvane/bundles/host_settings.h"
#include "corvane/foundation/base64.h"
#include "corvane/foundation/composite_format.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/time_util.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "corvane/net/network.h"
#include "corvane/update/content_check.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene.h"
#include "platform/engine/text.h"
#include "platform/engine/web/web_request.h"
#include "platform/ui/component.h"
#include "platform/ui/controller.h"
#include "platform/ui/loader.h"
#include "platform/ui/panel.h"
#include "platform/ui/progress_bar.h"

namespace App {

namespace {

// A digest of the version record as the download engine takes it: none when the record names
// none.
std::optional<std::string> DigestOf(const std::string& md5) {
    // An empty string handed on as a digest would match no file and fail the download; `nullopt`
    // leaves the digest unchecked.
    if (md5.empty()) return std::nullopt;
    return md5;
}

// Sends `request`. A request that cannot even start gives no operation and its reason in
// `error`.
std::shared_ptr<Engine::AsyncOperation> SendRequest(Engine::WebRequest& request,
                                                    std::string& error) {
    // Turning the exception into text lets callers handle a failed start like a failed transfer:
    // they skip the wait on a null operation and then test `error`.
    try {
        return request.Send();
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

using Corvane::Network;
using Corvane::Core::AssetBundleLoader;
using Corvane::External::ExternalInterface;
using Corvane::Utils::FileUtil;
using Engine::Log;

constexpr const char* kDefaultConfigFile = "update.txt";
constexpr const char* kDefaultBackground = "loading.jpg";

using Engine::Text::IsBlank;

// "a" and "a/" joined with "b" both give "a/b"; an empty `dir` leaves the name relative.
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The request address of a content file: an address with a scheme as it stands, a file path as
// its absolute path (which a web request reads as the file's URI).
std::string AddressOf(const std::string& path) {
    // The path is made absolute and its "." and ".." parts are folded as text, without following
    // links. If no absolute path can be had, the path goes out as given.
    if (path.find("://") != std::string::npos) return path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Whether a 32-bit integer is written in `piece`: optional white space, an optional sign and
// decimal digits.
std::optional<std::int32_t> ParseInt32(std::string_view piece) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!piece.empty() && space(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && space(piece.back()))
        piece.remove_suffix(1);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // Blank text or a lone sign is no number, which differs from the number 0.
    if (piece.empty()) return std::nullopt;
    // The 64-bit value is tested after each digit, so it cannot overflow. 2147483648 passes inside
    // the loop because it is valid with a minus sign; the test after the sign is applied refuses
    // it as a positive number.
    std::int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// --- screen --------------------------------------------------------------------------------------

UI::Ref<UI::Object> AutoUpdate::GetUI(const std::string& s) const {
    // An empty reference stands for a missing panel or child. Callers test it, so a screen may
    // lack some of the named parts.
    if (!uiPanel) return {};
    auto root = uiPanel->ui();
    return root ? root->GetChild(s) : UI::Ref<UI::Object>();
}

void AutoUpdate::SetUIController(const std::string& s, int i) {
    if (!uiPanel) return;
    auto root = uiPanel->ui();
    if (!root) return;
    auto controller = root->GetController(s);
    // An index outside the controller's pages is ignored, so a screen with fewer pages keeps the
    // page it shows.
    if (controller && i >= 0 && i < controller->pageCount()) controller->SetSelectedIndex(i);
}

void AutoUpdate::_SetText(const std::string& child, const std::string& text) {
    if (auto object = GetUI(child)) object->SetText(text);
}

// Binds a step to the present run. If it is wrapped while `_run` is 4 and a reset makes it 5
// before the call, the step does nothing. The weak pointer keeps a waiting step from prolonging
// this object's life, and an exception from the step ends on the error screen.
AutoUpdate::Callback AutoUpdate::_Guard(Callback step) {
    return [this, self = weak_from_this(), run = _run, step = std::move(step)] {
        auto alive = self.lock();
        // The lifetime tests must come first: `_run` is a member and may be read only while the
        // object exists.
        if (!alive || alive->IsDestroyed() || run != _run) return;
        if (!step) return;
        try {
            step();
        } catch (const std::exception& e) {
            _Halt(std::string("[AssetUpdate] ") + e.what());
        }
    };
}

// Awaits the inner routine within a try block, so an exception is caught even when it comes after
// a suspension. `_CopyFile` starts `_WaitCall` without this wrapper because its callback is
// guarded already.
Engine::Routine AutoUpdate::_Watched(Engine::Routine routine) {
    // An error that ends a step of the update would otherwise end it without a word.
    std::string failure;
    try {
        co_await std::move(routine);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) _Halt("[AssetUpdate] " + failure);
}

// Shows the error but stops nothing by itself: the chain ends because the caller returns without
// starting the next step. A new caller has to do the same.
void AutoUpdate::_Halt(const std::string& reason) {
    Log::Error(reason);
    // The reason stays on the screen; "btn_reset" starts over from the installed version file.
    SetUIController("is_error", 1);
    SetUIController("state", 0);
    _SetText("txt_error", reason);
}

// --- local phase ---------------------------------------------------------------------------------

void AutoUpdate::Start() {
    // The label's original text is kept as the fallback of `_GetWord` for records without words.
    if (auto loading = GetUI("txt_loading")) _text = loading->text();
    // Must be read before `_InitBaseData` stores the new version under the same key; the
    // comparison that decides whether old downloads are deleted needs the previous value.
    _lastInstallVersion = Engine::Preferences::GetString(_key_install_version, "");
    Log::Info("Local InstallVersion:" + _lastInstallVersion);
    Engine::Screen::SetSleepTimeout(Engine::SleepTimeout::NeverSleep);
    const std::string name = IsBlank(configFile) ? kDefaultConfigFile : configFile;
    // One name in two folders: the installed record is read at the start of a run, while the one
    // in the download folder is written by `_EnterGame` and read back by `_CheckRemote`.
    _baseDataPath = Join(AssetBundleLoader::Dir(), name);
    _currDataPath = Join(AssetBundleLoader::DownloadDir(), name);
    Log::Info("DataPath:" + _currDataPath);
    Corvane::Core::DamagedFiles::enabled = true;
    // Files listed here get their digest checked even when `verifyDigests` is off. A reset keeps
    // the list as read here.
    _damaged = Corvane::Core::DamagedFiles::Reported();

    auto self = weak_from_this();
    // The click handlers test the object's life but not `_run`, unlike `_Guard`, so the buttons
    // keep working after a reset.
    auto alive = [self] {
        auto p = self.lock();
        return p && !p->IsDestroyed();
    };
    if (auto button = GetUI("btn_error")) {
        button->OnClick([this, alive] {
            if (alive()) OnClickTryAgain();
        });
    }
    if (auto button = GetUI("btn_reset")) {
        button->OnClick([this, alive] {
            if (alive()) OnClickReset();
        });
    }
    _InitBackground();
    StartRoutine(_Watched(_ReadBaseData()));
}

void AutoUpdate::_InitBackground() {
    auto bg = Engine::RefCast<UI::Loader>(GetUI("bg"));
    if (!bg) return;
    auto network = Network::SharedNetwork();
    if (!network) return;
    const std::string image = IsBlank(backgroundImage) ? kDefaultBackground : backgroundImage;
    const std::string address = AddressOf(Join(AssetBundleLoader::Dir(), image));
    // The picture is optional: an installed folder on the disk without it shows the screen as
    // designed, with no warning. (Inside a package, an address is tried as it stands.)
    std::error_code ec;
    if (address.find("://") == std::string::npos && !std::filesystem::is_regular_file(address, ec))
        return;
    network->LoadInstalledTexture(
        address,
        [this, self = weak_from_this(), bg](Engine::Ref<Engine::Texture2D> texture) {
            auto alive = self.lock();
            if (!alive || alive->IsDestroyed() || !texture) return;
            _texBg = texture;
            if (bg) bg->SetTexture(texture);
        },
        nullptr);
}

Engine::Routine AutoUpdate::_ReadBaseData() {
    // Copied before the wait. If a reset raises `_run` meanwhile, the comparison afterwards ends
    // this routine before it touches the state of the new run.
    const std::uint64_t run = _run;
    // A new run tries the installed files again that an earlier one found damaged.
    _uncopied.clear();
    auto request = Engine::WebRequest::Get(AddressOf(_baseDataPath));
    // The installed folder is the host's own (it may lie inside the application package); no
    // address that a script or the server gives reaches files.
    request->SetAllowedProtocols(Engine::WebProtocols::NetworkAndFile);
    std::string error;
    if (auto operation = SendRequest(*request, error)) co_await Engine::WaitFor(operation);
    if (run != _run) {
        request->Dispose();
        co_return;
    }
    if (error.empty() && request->result() != Engine::WebRequestResult::Success)
        error = request->error();
    if (!error.empty()) {
        // Without the installed record there is nothing to update against: stop here.
        request->Dispose();
        _Halt(Log::Format("[AssetUpdate] {0}: {1}", _baseDataPath, error));
        co_return;
    }
    // The text is taken out before the request is disposed of.
    std::string text = request->text();
    request->Dispose();
    // On false the error is on the screen already, so returning is enough.
    if (!_InitBaseData(std::move(text))) co_return;
    // The guard is made now, not after the delay, so a reset within the 0.2 seconds cancels the
    // copy phase.
    StartRoutine(_Watched(_WaitCall(_Guard([this] { _CheckFilesInInstalledAssets(0); }), 0.2f)));
}

bool AutoUpdate::_InitBaseData(std::string txt) {
    if (txt.find('{') == std::string::npos) Log::Info("Read profile (by Base64) ...");
    auto decoded = Corvane::Utils::JsonOrBase64(txt);
    if (!decoded) {
        _Halt("[AssetUpdate] " + _baseDataPath + " is neither JSON nor Base64");
        return false;
    }
    txt = std::move(*decoded);
    // The decoded text is stored, so this entry holds the same form whether the file was JSON or
    // Base64.
    Engine::Preferences::SetString(_key_local, txt);
    std::string why;
    _baseData = AutoUpdateConfig::FromJson(txt, &why);
    if (!_baseData) {
        _Halt("[AssetUpdate] " + _baseDataPath + " cannot be read: " + why);
        return false;
    }
    Log::Info("BaseVersion:" + _baseData->version);
    // Overwrites the stored version; `_lastInstallVersion` still holds the one from before.
    Engine::Preferences::SetString(_key_install_version, _baseData->version);
    _SetText("txt_ver", "App " + _baseData->version);
    if (!_baseData->words.empty() && GetUI("txt_wait")) _SetText("txt_wait", _GetWord());
    if (!_baseData->tip.empty()) _downloadTip = _baseData->tip;
    if (auto first = GetUI("first")) first->SetVisible(_lastInstallVersion.empty());
    // The record's identifier takes precedence over the application's own. The class name built
    // from it is set before the bridge is first called in a run.
    const std::string& identifier =
        _baseData->identifier.empty() ? Engine::Application::identifier() : _baseData->identifier;
    ExternalInterface::_javaClassName =
        identifier + "." + ExternalInterface::kPlayerActivityClassName;
    ExternalInterface::Call("Init", _baseData->tag);
    return true;
}

// Picks the waiting text: words of the server's record first, then those of the installed one,
// then the label's original text.
std::string AutoUpdate::_GetWord() {
    const std::vector<std::string>* words = nullptr;
    if (_remoteData && !_remoteData->words.empty()) {
        words = &_remoteData->words;
    } else if (_baseData) {
        words = &_baseData->words;
    }
    if (!words || words->empty()) return _text;
    if (words->size() == 1) return words->front();
    const auto count = static_cast<std::int64_t>(words->size());
    // The word changes with each mebibyte: with 3 words and 5 MiB received, 5 % 3 = 2 selects the
    // third. Adding `count` keeps a negative value in range: -1 % 3 is -1, which becomes index 2.
    const std::int64_t mib = DownloadSize() / 1048576;
    return (*words)[static_cast<std::size_t>(((mib % count) + count) % count)];
}

// The saved version record lies in the download folder too. Once it is deleted, `_CheckRemote`
// falls back on the installed version and address.
void AutoUpdate::_DeleteDownloadedFiles() {
    const std::string dir = AssetBundleLoader::DownloadDir();
    if (!FileUtil::ExistsDirectory(dir)) return;
    for (const auto& path : FileUtil::GetFiles(dir)) {
        Log::Info("Delete:" + path);
        FileUtil::Delete(path);
    }
}

void AutoUpdate::_CheckFilesInInstalledAssets(int index) {
    if (!_baseData) return;
    const auto& list = _baseData->list;
    // An absent version (never stored, or missing from the record) differs from every other,
    // itself included.
    if (index == 0 && (_lastInstallVersion.empty() || _baseData->version.empty() ||
                       _lastInstallVersion != _baseData->version))
        _DeleteDownloadedFiles();

    if (auto bar = Engine::RefCast<UI::ProgressBar>(GetUI("bar"))) {
        const auto count = static_cast<int>(list.size());
        if (count == 0) {
            bar->SetValue(100);
        } else {
            bar->SetValue(index * 100 / count);
            if (index < count) bar->TweenValue((index + 1) * 100 / count, 1);
        }
    }

    const std::string installed = AssetBundleLoader::Dir();
    const std::string download = AssetBundleLoader::DownloadDir();
    for (const auto& entry : list) {
        if (entry.size < 0 || entry.remote) continue;
        const auto target = Corvane::Support::AssetUpdate::IsSafeFileName(entry.file)
                                ? Corvane::Support::AssetUpdate::ResolveInside(download, entry.file)
                                : std::nullopt;
        if (!target) {
            _Halt("[AssetUpdate] refused file name: " +
                  Corvane::Support::AssetUpdate::PrintableName(entry.file));
            return;
        }
        // A pair counts as present only when both halves are: a run that ended between the two
        // copies goes on with the describe file.
        if (FileUtil::Exists(*target) && FileUtil::Exists(*target + ".des")) {
            // A copy is trusted only while it matches the record; a damaged one is copied anew.
            if (EntryMatches(*target, entry, _DigestsFor(*target))) continue;
            Log::Warning("[AssetUpdate] {0} is damaged; copying it again", *target);
            FileUtil::Delete(*target);
            FileUtil::Delete(*target + ".des");
        }
        const std::string source = Join(installed, entry.file);
        if (_uncopied.contains(source)) continue;  // damaged in the installed folder
        ExternalInterface::Call("CopyFile", entry.file);
        const std::string copy = *target;
        Corvane::Support::DownloadCheck data{entry.size, DigestOf(entry.md5)};
        Corvane::Support::DownloadCheck describe{entry.desSize, DigestOf(entry.desMd5)};
        // An installed folder on the disk is copied file to file on a worker; one that only a
        // request can read (an address) goes through memory.
        std::error_code ec;
        if (Corvane::Support::AssetUpdate::HostWriters() && Engine::Player::Current() &&
            source.find("://") == std::string::npos &&
            std::filesystem::is_regular_file(source, ec)) {
            _CopyPair(source, copy, std::move(data), std::move(describe), index);
            return;
        }
        _CopyFile(source, copy, data, [this, source, copy, describe, index] {
            _CopyFile(source + ".des", copy + ".des", describe,
                      [this, index] { _CheckFilesInInstalledAssets(index + 1); });
        });
        return;
    }

    ExternalInterface::Call("Auto", _baseData->tag);
    ::malloc_trim(0);  // hand the memory of the copies back before the game loads
    _CheckRemote();
}

// The callback runs after a copy, for a target that exists already and for a damaged source; a
// load or save error halts the run instead.
void AutoUpdate::_CopyFile(const std::string& path, const std::string& downPath,
                           Corvane::Support::DownloadCheck check, Callback callback) {
    callback = _Guard(std::move(callback));
    if (FileUtil::Exists(downPath)) {
        // The callback runs from a routine at the end of the frame, not nested inside this call.
        StartRoutine(_WaitCall(std::move(callback), 0));
        return;
    }
    auto network = Network::SharedNetwork();
    if (!network) return;
    const std::uint64_t run = _run;
    // The load handlers use members before they reach the guarded `callback`, so they need this
    // test of their own.
    auto current = [this, self = weak_from_this(), run] {
        auto alive = self.lock();
        return alive && !alive->IsDestroyed() && run == _run;
    };
    network->LoadInstalled(
        AddressOf(path),
        [this, current, path, downPath, check, callback](const std::vector<std::uint8_t>& bytes) {
            if (!current()) return;
            if (!BytesMatch(bytes, check.size, check.sign.value_or(""))) {
                // Not copied: the file then counts as missing and is fetched from the server.
                Log::Error("[AssetUpdate] the installed file {0} is damaged; it is not copied",
                           path);
                _uncopied.insert(path);
                // `_CheckFilesInInstalledAssets` looks up the data file's path. Damage in
                // "a.bin.des" therefore also enters "a.bin", with the 4 characters of ".des" cut
                // off.
                _uncopied.insert(path.ends_with(".des") ? path.substr(0, path.size() - 4) : path);
                // Damage does not stop the chain; the remaining files still get their turn.
                callback();
                return;
            }
            Log::Info("[AssetUpdate] copy:{0} size:{1}", downPath, bytes.size());
            try {
                // An existing target counts as copied, so a half-written file must not appear
                // under the real name. With the host's own file slots `SaveWhole` renames the
                // finished file into place.
                Corvane::Support::AssetUpdate::SaveWhole(downPath, bytes);
            } catch (const std::exception& e) {
                _Halt(downPath + " -> " + e.what());
                return;
            }
            callback();
        },
        [this, current, path](const std::string& error) {
            if (current()) _Halt(path + " -> " + error);
        });
}

void AutoUpdate::_CopyPair(const std::string& source, const std::string& copy,
                           Corvane::Support::DownloadCheck data,
                           Corvane::Support::DownloadCheck describe, int index) {
    using Corvane::Support::AssetUpdate;
    struct Half {
        std::string from, to;
        Corvane::Support::DownloadCheck check;
        bool wanted = false;
        std::string error;
        bool damaged = false;
    };
    auto halves = std::make_shared<std::array<Half, 2>>();
    (*halves)[0] = {source, copy, std::move(data), !FileUtil::Exists(copy), {}, false};
    (*halves)[1] = {source + ".des", copy + ".des", std::move(describe),
                    !FileUtil::Exists(copy + ".des"), {}, false};
    Engine::Player::Current()->RunOnWorker(
        [halves] {
            for (Half& half : *halves) {
                if (half.wanted)
                    half.error =
                        AssetUpdate::CopyToTemporary(half.from, half.to, half.check, half.damaged);
                if (!half.error.empty() && !half.damaged) break;  // the other one is not tried
            }
        },
        _Guard([this, halves, index] {
            for (const Half& half : *halves) {
                if (!half.wanted) continue;
                if (half.damaged) {
                    // Not copied: the file then counts as missing and is fetched from the server.
                    Log::Error("[AssetUpdate] the installed file {0} is damaged; it is not copied",
                               half.from);
                    _uncopied.insert(half.from);
                    _uncopied.insert(half.from.ends_with(".des")
                                         ? half.from.substr(0, half.from.size() - 4)
                                         : half.from);
                    continue;
                }
                if (!half.error.empty()) {
                    _Halt(half.to + " -> " + half.error);
                    return;
                }
                // The data file first: a pair is present only with both halves.
                AssetUpdate::MoveCopyIntoPlace(half.to);
                std::error_code ec;
                Log::Info("[AssetUpdate] copy:{0} size:{1}", half.to,
                          std::filesystem::file_size(half.to, ec));
            }
            _CheckFilesInInstalledAssets(index + 1);
        }));
}

// Zero or less still waits, until the end of the current frame, so the callback is not called at
// once.
Engine::Routine AutoUpdate::_WaitCall(Callback callback, float seconds) {
    if (seconds <= 0) {
        co_await Engine::WaitForEndOfFrame();
    } else {
        co_await Engine::WaitForSeconds(seconds);
    }
    if (callback) callback();
}

// Folds the parts in base 1000: "1.2.3" becomes 1, 1002, 1002003. A part that is no integer is
// left out without shifting the value, so "1.x.3" gives 1003. Versions to be compared need the
// same number of parts: "1.2" gives 1002 but "1.2.0" gives 1002000.
std::int32_t AutoUpdate::_VerToInt(const std::string& ver) {
    if (ver.empty()) return 0;
    std::uint32_t result = 0;  // unsigned: the fold wraps around in 32 bits
    std::string_view rest = ver;
    for (;;) {
        // For the last part `dot` is `npos`, and `substr` then takes all that is left.
        const std::size_t dot = rest.find('.');
        if (auto piece = ParseInt32(rest.substr(0, dot)))
            result = result * 1000u + static_cast<std::uint32_t>(*piece);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return static_cast<std::int32_t>(result);
}

// --- remote phase --------------------------------------------------------------------------------

void AutoUpdate::_CheckRemote() {
    // Only the saved record on disk now counts (a reset deleted it).
    _lastData.reset();
    if (FileUtil::Exists(_currDataPath)) {
        std::string why;
        _lastData = AutoUpdateConfig::FromJson(FileUtil::ReadAllText(_currDataPath), &why);
        if (_lastData) {
            Log::Info("LastVersion:" + _lastData->version);
        } else {
            Log::Warning("[AssetUpdate] " + _currDataPath + " is ignored: " + why);
        }
    }
    _CheckListedFiles();
    _version = _lastData && !IsBlank(_lastData->version) ? _lastData->version : _baseData->version;
    _remoteURL =
        _lastData && !IsBlank(_lastData->updateURL) ? _lastData->updateURL : _baseData->updateURL;

    // The installed host settings say how the content was packed: its first key and the name
    // of its manifest bundle.
    const auto settings = Corvane::Core::HostSettings::Read(AssetBundleLoader::Dir());
    Corvane::Core::AssetCollection::SetFirstKey(settings.firstKey);
    // The certificate authorities to trust: the run's own, else the host settings'.
    if (const std::string ca =
            !caFile.empty() ? caFile : settings.CaFilePath(AssetBundleLoader::Dir());
        !ca.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(ca, ec)) {
            _Halt("[AssetUpdate] the certificate authorities file " + ca + " does not exist");
            return;
        }
        Engine::WebRequest::SetDefaultCaFile(ca);
        Log::Info("[AssetUpdate] trusted certificate authorities: " + ca);
    }
    AssetBundleLoader::IsUsing = true;
    AssetBundleLoader::DebugLog = true;
    AssetBundleLoader::Platform = settings.platform;
    AssetBundleLoader::Version = _version;

    std::string lang = Engine::LanguageName(Engine::Application::systemLanguage());
    std::erase(lang, ' ');
    _remoteForm = {
        {"platform", AssetBundleLoader::Platform},
        {"tag", _baseData->tag},
        {"ver", _baseData->version},
        {"ver_persistent", _version},
        {"lang", lang},
        {"device", Engine::SystemInfo::deviceName()},
        {"graphics", Engine::SystemInfo::graphicsDeviceName()},
        {"astc", Engine::SystemInfo::SupportsAstc6x6() ? "True" : "False"},
        {"time", std::to_string(Corvane::Utils::TimeUtil::GetSecond())},
        {"package_name", Engine::Application::identifier()},
    };
    nlohmann::ordered_json form = nlohmann::ordered_json::object();
    for (const auto& [name, value] : _remoteForm)
        form[name] = value;
    Log::Info("RemoteURL:" + _remoteURL);
    Log::Info("RemoteForm:" + form.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    if (_remoteURL.empty()) {
        _remoteData = _baseData;
        _MergeVersions();
        _EnterGame();
    } else {
        _remoteReady = true;
        StartRoutine(_Watched(_GetRemoteData()));
    }
}

Engine::Routine AutoUpdate::_GetRemoteData() {
    const std::uint64_t run = _run;
    if (auto previous = std::move(_query)) previous->Abort();  // a newer query replaces it
    auto request = Engine::WebRequest::PostForm(_remoteURL, _remoteForm);
    Corvane::NetWorkCertificateHandler::Init(*request);
    request->SetTimeout(60);
    // A server that stops sending is given up on after the stall time of every transfer.
    request->SetStallTimeout(stallTimeout);
    _query = request;
    std::string error;
    if (auto operation = SendRequest(*request, error)) co_await Engine::WaitFor(operation);
    if (run != _run || _query != request) {
        request->Dispose();
        co_return;
    }
    _query.reset();
    if (error.empty() && request->result() != Engine::WebRequestResult::Success)
        error = request->error();
    if (!error.empty()) {
        request->Dispose();
        OnFail(error);
        co_return;
    }
    const std::string t = request->text();
    request->Dispose();
    Log::Info("[AssetUpdate] " + t);
    if (t.empty() || t.front() != '{') {
        OnFail("RemoteError");
        co_return;
    }
    std::string why;
    auto record = AutoUpdateConfig::FromJson(t, &why);
    if (!record) {
        // Begins like a record but is none: as unusable as any other wrong answer.
        Log::Warning("[AssetUpdate] the version record cannot be read: " + why);
        OnFail("RemoteError");
        co_return;
    }
    Engine::Preferences::SetString(_key_remote, t);
    _remoteResponse = t;
    _remoteData = std::move(record);
    if (IsBlank(_remoteData->version)) {
        OnFail("RemoteVersionError");
        co_return;
    }
    const bool same = _remoteData->version == _version;
    _MergeVersions();
    if (same && !_repair) {
        _EnterGame();
    } else {
        _StatsFiles();
        // Nothing is written unless the whole update fits; a retry checks again.
        const std::uint64_t needed = BytesNeeded();
        const auto free = freeSpace ? freeSpace(AssetBundleLoader::DownloadDir()) : std::nullopt;
        if (free && needed > *free) {
            Log::Warning("Not enough space for the update: needs {0} bytes, {1} free", needed,
                         *free);
            SetUIController("is_error", 1);
            SetUIController("state", 0);
            _SetText("txt_error",
                     "Not enough free space: " + _GetFileSize(static_cast<std::int64_t>(needed)) +
                         " needed, " + _GetFileSize(static_cast<std::int64_t>(*free)) + " free");
            co_return;
        }
        _DownloadNextFile();
    }
}

std::function<std::optional<std::uint64_t>(const std::string&)> AutoUpdate::freeSpace =
    [](const std::string& folder) -> std::optional<std::uint64_t> {
    // The folder may not exist yet: its nearest existing parent holds it then.
    std::error_code ec;
    std::filesystem::path at =
        folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    while (!std::filesystem::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    const auto info = std::filesystem::space(at, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
};

std::uint64_t AutoUpdate::BytesNeeded() const {
    std::uint64_t needed = 0;
    if (!_remoteData) return needed;
    for (const auto& entry : _remoteData->list) {
        if (_SearchFile(entry.file)) continue;
        needed += static_cast<std::uint64_t>(std::max(entry.size, 0));
        needed += static_cast<std::uint64_t>(std::max(entry.desSize, 0));
    }
    return needed;
}

// Decides whether a file's digest is checked: for all files under `verifyDigests`, otherwise for
// those reported damaged. The reported path must equal `path` exactly as text.
bool AutoUpdate::_DigestsFor(const std::string& path) const {
    return verifyDigests || std::find(_damaged.begin(), _damaged.end(), path) != _damaged.end();
}

void AutoUpdate::_CheckListedFiles() {
    // Every file of the saved record was there when the update that wrote it completed: one
    // that is missing now, or no longer matches its size (or, where checked, its digest), is
    // fetched again, even when the server's version equals the version in force.
    _repair = false;
    if (_lastData) {
        const std::string download = AssetBundleLoader::DownloadDir();
        for (const auto& entry : _lastData->list) {
            if (!Corvane::Support::AssetUpdate::IsSafeFileName(entry.file)) continue;
            const auto path = AssetBundleLoader::Instance()->SearchFile(entry.file);
            if (!path) {
                Log::Warning("[AssetUpdate] {0} is missing; it is fetched again", entry.file);
                _repair = true;
                continue;
            }
            if (EntryMatches(*path, entry, _DigestsFor(*path))) continue;
            // The download folder is searched first: a copy there is the file that was found.
            const auto copy = Corvane::Support::AssetUpdate::ResolveInside(download, entry.file);
            // No copy in the download folder means that the installed file itself is the damaged
            // one. It is logged and left in place, without setting `_repair`.
            if (!copy || !FileUtil::Exists(*copy)) {
                Log::Error("[AssetUpdate] the installed file {0} is damaged", *path);
                continue;
            }
            Log::Warning("[AssetUpdate] {0} is damaged; it is fetched again", *copy);
            // `_DownloadNextFile` asks whether a file is found, not whether it is intact, so the
            // damaged copy has to be removed before it can be fetched again.
            FileUtil::Delete(*copy);
            FileUtil::Delete(*copy + ".des");
            _repair = true;
        }
    }
    // Comes after the loop, once the checks have made use of the reports.
    if (!_damaged.empty()) Corvane::Core::DamagedFiles::Clear();
}

// Keeps the whole installed list and appends the server's entries newer than the installed
// version. With "1.0.2" installed (1000002) an entry of "1.0.3" (1000003) is added and one of
// "1.0.2" is dropped. An entry without a version counts as 0.
void AutoUpdate::_MergeVersions() {
    std::vector<AutoUpdateItem> merged = _baseData->list;
    const std::int32_t installed = _VerToInt(_baseData->version);
    for (const auto& entry : _remoteData->list) {
        if (_VerToInt(entry.ver) > installed) merged.push_back(entry);
    }
    _remoteData->list = std::move(merged);
    // The merged record replaces the raw answer as the text to be saved, so the next start checks
    // the installed entries along with the server's.
    _remoteResponse = _remoteData->ToJson();
}

// A refused name gives the same result as a missing file. `_DownloadNextFile` therefore queues it,
// and `DownloadAndSave` then refuses it with a failure report.
std::optional<std::string> AutoUpdate::_SearchFile(const std::string& filename) const {
    if (!Corvane::Support::AssetUpdate::IsSafeFileName(filename)) {
        Log::Error("[AssetUpdate] refused file name: {0}",
                   Corvane::Support::AssetUpdate::PrintableName(filename));
        return std::nullopt;
    }
    return AssetBundleLoader::Instance()->SearchFile(filename);
}

// Decides what is missing by `_SearchFile`, the same test that `_DownloadNextFile` uses to choose
// files.
void AutoUpdate::_StatsFiles() {
    std::uint32_t total = 0;  // wraps like the 32-bit field it ends in
    _remoteFileTotalSize = 0;
    _remoteFileCount = 0;
    _remoteFileCompleted = 0;
    for (const auto& entry : _remoteData->list) {
        if (_SearchFile(entry.file)) continue;
        ++_remoteFileCount;
        total += static_cast<std::uint32_t>(entry.size);
    }
    _remoteFileTotalSize = static_cast<std::int32_t>(total);
    Log::Info("Files to download:{0} ({1})", _remoteFileCount, _remoteFileTotalSize);
}

void AutoUpdate::_DownloadNextFile() {
    SetUIController("is_error", 0);
    SetUIController("state", 1);
    _SetText("txt_loading", _GetWord());
    // The files still missing, in the list's order: the first is downloaded now, the next few
    // are fetched ahead meanwhile.
    std::vector<PendingFile> missing;
    for (const auto& entry : _remoteData->list) {
        // An unsafe name ends the window before it is looked at: its own turn reports it.
        if (!missing.empty() && !IsSafeFileName(entry.file)) break;
        if (!_SearchFile(entry.file))
            missing.push_back(
                {_remoteData->downloadRoot + entry.file,
                 entry.file,
                 entry.size,
                 DigestOf(entry.md5),
                 {entry.desSize, DigestOf(entry.desMd5), entry.desZsize, DigestOf(entry.desZmd5)},
                 _FormsOf(entry)});
        // The window's files and as many again, whose describe files are fetched ahead.
        if (missing.size() >= 2 * static_cast<std::size_t>(std::max(prefetchCount, 1))) break;
    }
    if (missing.empty()) {
        _EnterGame();
        return;
    }
    Prefetch(missing);
    _DownloadNextFile(missing.front().filename, missing.front().size);
}

void AutoUpdate::_DownloadNextFile(const std::string& filename, int size) {
    _remoteFile = filename;
    _remoteFileSize = size;
    // The entry's digests and describe size, where the record gives them.
    std::optional<std::string> sign;
    Corvane::Support::DownloadCheck describe;
    Corvane::Support::DownloadForms forms;
    for (const auto& entry : _remoteData->list) {
        if (entry.file != filename) continue;
        sign = DigestOf(entry.md5);
        describe = {entry.desSize, DigestOf(entry.desMd5), entry.desZsize, DigestOf(entry.desZmd5)};
        forms = _FormsOf(entry);
        break;
    }
    DownloadAndSave(_remoteData->downloadRoot + filename, filename, size, std::move(sign),
                    std::move(describe), std::move(forms));
}

Corvane::Support::DownloadForms AutoUpdate::_FormsOf(const AutoUpdateItem& entry) const {
    Corvane::Support::DownloadForms forms;
    forms.zsize = entry.zsize;
    forms.zsign = DigestOf(entry.zmd5);
    const auto& patch = entry.patch;
    // Only a patch whose base is known by its digest and is a content file here; whether the
    // file still has that digest is checked before the patch is applied.
    if (!patch || patch->fromMd5.empty() || IsBlank(patch->file) || patch->from == entry.file ||
        !IsSafeFileName(patch->from))
        return forms;
    const auto base = AssetBundleLoader::Instance()->SearchFile(patch->from);
    if (!base) return forms;
    forms.patch =
        Corvane::Support::DownloadPatch{_remoteData->downloadRoot + patch->file, patch->size,
                                        DigestOf(patch->md5), *base, patch->fromMd5};
    return forms;
}

// The pair is on disk by now, so the new scan passes over it and goes on to the next missing file.
void AutoUpdate::OnDownloaded(const std::string& filename) {
    AssetUpdate::OnDownloaded(filename);
    ++_remoteFileCompleted;
    _DownloadNextFile();
}

// Reached from the download engine and, for a failed query or an unusable answer, from
// `_GetRemoteData`. The log gets `msg` itself, the screen the text from `_GetError`.
void AutoUpdate::OnFail(const std::string& msg) {
    AssetUpdate::OnFail(msg);
    SetUIController("is_error", 1);
    SetUIController("state", 0);
    _SetText("txt_error", _GetError(msg));
}

void AutoUpdate::OnClickTryAgain() {
    Log::Info("AutoUpdate -> OnClickTryAgain");
    // Before the query address is known there is nothing to ask; once the game was entered
    // the content is in use.
    if (!_remoteReady || _isDownloadCompleted) return;
    SetUIController("is_error", 0);
    // Ends the download chain but leaves `_run` as it is, so the retry belongs to the same run. A
    // query still in flight is replaced by `_GetRemoteData`.
    CancelDownload();
    StartRoutine(_Watched(_GetRemoteData()));
}

void AutoUpdate::OnClickReset() {
    Log::Info("AutoUpdate -> OnClickReset");
    // The bundle loader reads the content files once the game was entered.
    if (_isDownloadCompleted) return;
    ++_run;  // every step of the run so far ends
    // Ended before the folder is emptied below, so the old chain does not go on saving files into
    // it.
    CancelDownload();
    if (auto query = std::move(_query)) query->Abort();
    // Disables the retry button until `_CheckRemote` has set up the address and form again.
    _remoteReady = false;
    _remoteData.reset();
    SetUIController("is_error", 0);
    SetUIController("state", 0);
    _DeleteDownloadedFiles();
    StartRoutine(_Watched(_ReadBaseData()));
}

void AutoUpdate::_EnterGame() {
    // Set first: from now on both buttons and `Update` do nothing.
    _isDownloadCompleted = true;
    if (_remoteData) {
        AssetBundleLoader::Version = _remoteData->version;
        try {
            // The record is written last, when the files it lists have been dealt with. A run that
            // ends earlier keeps the previous record, so the next start still reports the old
            // version to the server.
            FileUtil::SaveString(_currDataPath, _remoteResponse);
        } catch (const std::exception& e) {
            // The content is complete; the next start only asks the server once more.
            Log::Error("[AssetUpdate] {0} cannot be saved: {1}", _currDataPath, e.what());
        }
    }
    if (!AssetBundleLoader::IsUsing) {
        _EnterGameReady();
        return;
    }
    const AutoUpdateConfig& record = _remoteData ? *_remoteData
                                     : _lastData ? *_lastData
                                                 : *_baseData;
    std::vector<std::string> paths;
    for (const auto& entry : record.list) {
        // A file that cannot be found is left out of the list and does not stop the start.
        if (auto path = _SearchFile(entry.file)) paths.push_back(std::move(*path));
    }
    auto* loader = AssetBundleLoader::Instance();
    loader->Startup(paths, _Guard([this] { _EnterGameReady(); }));
    if (!loader->startupError.empty())
        _Halt("[AssetUpdate] the content cannot be opened: " + loader->startupError);
}

void AutoUpdate::_EnterGameReady() {
    if (!nextScene.empty()) Engine::SceneManager::LoadSceneAsync(nextScene);
}

void AutoUpdate::Update() {
    // `current` is none between two requests; bar and text then keep their last state.
    if (!current || _isDownloadCompleted) return;
    if (auto bar = Engine::RefCast<UI::ProgressBar>(GetUI("bar")))
        bar->SetValue(static_cast<double>(current->downloadProgress()) * 100);
    if (!GetUI("txt_loading")) return;
    // The order is fixed by the placeholders of the record's tip: {0} word, {1} file name, {2}
    // bytes received, {3} size of the file, {4} files completed, {5} files to download. Moving an
    // argument would change the meaning of existing tips.
    const std::vector<std::string> args = {_GetWord(),
                                           _remoteFile,
                                           _GetFileSize(DownloadSize()),
                                           _GetFileSize(_remoteFileSize),
                                           std::to_string(_remoteFileCompleted),
                                           std::to_string(_remoteFileCount)};
    std::string line;
    try {
        line = Corvane::Utils::FormatComposite(_downloadTip, args);
    } catch (const Engine::FormatError&) {
        line = _downloadTip;  // a tip from the record that is no valid format shows as written
    }
    _SetText("txt_loading", line);
}

void AutoUpdate::OnDestroy() {
    // The base aborts the file request; the version query belongs to this class and is aborted
    // separately.
    AssetUpdate::OnDestroy();
    if (auto query = std::move(_query)) query->Abort();
    if (_texBg) Engine::Object::Destroy(_texBg.shared());
    _texBg.Reset();
}

// Chinese systems get one general network message whatever the cause; other languages show the raw
// text, such as "DownloadFail".
std::string AutoUpdate::_GetError(const std::string& msg) {
    switch (Engine::Application::systemLanguage()) {
        case Engine::SystemLanguage::Chinese:
        case Engine::SystemLanguage::ChineseSimplified:
            return "网络出现错误，请重试";
        case Engine::SystemLanguage::ChineseTraditional:
            return "網絡出現錯誤，請重試";
        default:
            return msg;
    }
}

std::string AutoUpdate::_GetFileSize(std::int64_t size) {
    // One decimal, written with the device's decimal separator.
    auto decimal = [](float value, const char* unit) {
        std::string text = fmt::format("{:.1f}", value);
        const auto dot = text.find('.');
        if (dot != std::string::npos) text.replace(dot, 1, Engine::SystemInfo::decimalSeparator());
        return text + unit;
    };
    if (size > 1048576) return decimal(static_cast<float>(size) / 1024.0f / 1024.0f, "MB");
    if (size > 1024) return decimal(static_cast<float>(size) / 1024.0f, "KB");
    return std::to_string(size);
}

}  // namespace App
