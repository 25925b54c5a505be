#include "corvane/update/auto_update.h"

#include <fmt/args.h>
#include <fmt/format.h>
#include <malloc.h>

#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/bridge/external_interface.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/time_util.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "corvane/net/network.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene.h"
#include "platform/engine/web/web_request.h"
#include "platform/ui/component.h"
#include "platform/ui/controller.h"
#include "platform/ui/loader.h"
#include "platform/ui/panel.h"
#include "platform/ui/progress_bar.h"

namespace App {

namespace {

// Sends `request`. A request that cannot even start gives no operation and its reason in
// `error`.
std::shared_ptr<Engine::AsyncOperation> SendRequest(Engine::WebRequest& request,
                                                    std::string& error) {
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

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The request address of a content file: an address with a scheme as it stands, a file path as
// its absolute path (which a web request reads as the file's URI).
std::string AddressOf(const std::string& path) {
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
    if (piece.empty()) return std::nullopt;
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
    if (!uiPanel) return {};
    auto root = uiPanel->ui();
    return root ? root->GetChild(s) : UI::Ref<UI::Object>();
}

void AutoUpdate::SetUIController(const std::string& s, int i) {
    if (!uiPanel) return;
    auto root = uiPanel->ui();
    if (!root) return;
    auto controller = root->GetController(s);
    if (controller && i >= 0 && i < controller->pageCount()) controller->SetSelectedIndex(i);
}

void AutoUpdate::_SetText(const std::string& child, const std::string& text) {
    if (auto object = GetUI(child)) object->SetText(text);
}

AutoUpdate::Callback AutoUpdate::_Guard(Callback step) {
    return [this, self = weak_from_this(), run = _run, step = std::move(step)] {
        auto alive = self.lock();
        if (!alive || alive->IsDestroyed() || run != _run) return;
        if (step) step();
    };
}

void AutoUpdate::_Halt(const std::string& reason) {
    Log::Error(reason);
}

// --- local phase ---------------------------------------------------------------------------------

void AutoUpdate::Start() {
    if (auto loading = GetUI("txt_loading")) _text = loading->text();
    _lastInstallVersion = Engine::Preferences::GetString(_key_install_version, "");
    Log::Info("Local InstallVersion:" + _lastInstallVersion);
    Engine::Screen::SetSleepTimeout(Engine::SleepTimeout::NeverSleep);
    const std::string name = IsBlank(configFile) ? kDefaultConfigFile : configFile;
    _baseDataPath = Join(AssetBundleLoader::Dir(), name);
    _currDataPath = Join(AssetBundleLoader::DownloadDir(), name);
    Log::Info("DataPath:" + _currDataPath);

    auto self = weak_from_this();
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
    StartRoutine(_ReadBaseData());
}

void AutoUpdate::_InitBackground() {
    auto bg = Engine::RefCast<UI::Loader>(GetUI("bg"));
    if (!bg) return;
    auto network = Network::SharedNetwork();
    if (!network) return;
    const std::string image = IsBlank(backgroundImage) ? kDefaultBackground : backgroundImage;
    network->LoadTexture(
        AddressOf(Join(AssetBundleLoader::Dir(), image)),
        [this, self = weak_from_this(), bg](Engine::Ref<Engine::Texture2D> texture) {
            auto alive = self.lock();
            if (!alive || alive->IsDestroyed() || !texture) return;
            _texBg = texture;
            if (bg) bg->SetTexture(texture);
        },
        nullptr);
}

Engine::Routine AutoUpdate::_ReadBaseData() {
    const std::uint64_t run = _run;
    auto request = Engine::WebRequest::Get(AddressOf(_baseDataPath));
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
    std::string text = request->text();
    request->Dispose();
    if (!_InitBaseData(std::move(text))) co_return;
    StartRoutine(_WaitCall(_Guard([this] { _CheckFilesInInstalledAssets(0); }), 0.2f));
}

bool AutoUpdate::_InitBaseData(std::string txt) {
    if (txt.find('{') == std::string::npos) {
        Log::Info("Read profile (by Base64) ...");
        auto decoded = DecodeBase64(txt);
        if (!decoded) {
            _Halt("[AssetUpdate] " + _baseDataPath + " is neither JSON nor Base64");
            return false;
        }
        txt = std::move(*decoded);
    }
    Engine::Preferences::SetString(_key_local, txt);
    std::string why;
    _baseData = AutoUpdateConfig::FromJson(txt, &why);
    if (!_baseData) {
        _Halt("[AssetUpdate] " + _baseDataPath + " cannot be read: " + why);
        return false;
    }
    Log::Info("BaseVersion:" + _baseData->version);
    Engine::Preferences::SetString(_key_install_version, _baseData->version);
    _SetText("txt_ver", "App " + _baseData->version);
    if (!_baseData->words.empty() && GetUI("txt_wait")) _SetText("txt_wait", _GetWord());
    if (!_baseData->tip.empty()) _downloadTip = _baseData->tip;
    if (auto first = GetUI("first")) first->SetVisible(_lastInstallVersion.empty());
    const std::string& identifier =
        _baseData->identifier.empty() ? Engine::Application::identifier() : _baseData->identifier;
    ExternalInterface::_javaClassName =
        identifier + "." + ExternalInterface::kPlayerActivityClassName;
    ExternalInterface::Call("Init", _baseData->tag);
    return true;
}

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
    const std::int64_t mib = DownloadSize() / 1048576;
    return (*words)[static_cast<std::size_t>(((mib % count) + count) % count)];
}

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
    if (index == 0 && _lastInstallVersion != _baseData->version) _DeleteDownloadedFiles();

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
        const auto target = Corvane::Support::AssetUpdate::ResolveInside(download, entry.file);
        if (!target) {
            _Halt("[AssetUpdate] refused file name: " +
                  Corvane::Support::AssetUpdate::PrintableName(entry.file));
            return;
        }
        // A pair counts as present only when both halves are: a run that ended between the two
        // copies goes on with the describe file.
        if (FileUtil::Exists(*target) && FileUtil::Exists(*target + ".des")) continue;
        ExternalInterface::Call("CopyFile", entry.file);
        const std::string source = Join(installed, entry.file);
        const std::string copy = *target;
        _CopyFile(source, copy, [this, source, copy, index] {
            _CopyFile(source + ".des", copy + ".des",
                      [this, index] { _CheckFilesInInstalledAssets(index + 1); });
        });
        return;
    }

    ExternalInterface::Call("Auto", _baseData->tag);
    ::malloc_trim(0);  // hand the memory of the copies back before the game loads
    _CheckRemote();
}

void AutoUpdate::_CopyFile(const std::string& path, const std::string& downPath,
                           Callback callback) {
    callback = _Guard(std::move(callback));
    if (FileUtil::Exists(downPath)) {
        StartRoutine(_WaitCall(std::move(callback), 0));
        return;
    }
    auto network = Network::SharedNetwork();
    if (!network) return;
    const std::uint64_t run = _run;
    auto current = [this, self = weak_from_this(), run] {
        auto alive = self.lock();
        return alive && !alive->IsDestroyed() && run == _run;
    };
    network->Load(
        AddressOf(path),
        [this, current, downPath, callback](const std::vector<std::uint8_t>& bytes) {
            if (!current()) return;
            Log::Info("[AssetUpdate] copy:{0} size:{1}", downPath, bytes.size());
            try {
                Corvane::Support::AssetUpdate::SaveWhole(downPath, bytes);
            } catch (const std::exception& e) {
                _Halt(downPath + " -> " + e.what());
                return;
            }
            callback();
        },
        [current, path](const std::string& error) {
            if (current()) Log::Error(path + " -> " + error);
        });
}

Engine::Routine AutoUpdate::_WaitCall(Callback callback, float seconds) {
    if (seconds <= 0) {
        co_await Engine::WaitForEndOfFrame();
    } else {
        co_await Engine::WaitForSeconds(seconds);
    }
    if (callback) callback();
}

std::int32_t AutoUpdate::_VerToInt(const std::string& ver) {
    if (ver.empty()) return 0;
    std::uint32_t result = 0;  // unsigned: the fold wraps around in 32 bits
    std::string_view rest = ver;
    for (;;) {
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
    _version = _lastData && !IsBlank(_lastData->version) ? _lastData->version : _baseData->version;
    _remoteURL =
        _lastData && !IsBlank(_lastData->updateURL) ? _lastData->updateURL : _baseData->updateURL;

    AssetBundleLoader::IsUsing = true;
    AssetBundleLoader::DebugLog = true;
    AssetBundleLoader::Platform = "Android";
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
        StartRoutine(_GetRemoteData());
    }
}

Engine::Routine AutoUpdate::_GetRemoteData() {
    const std::uint64_t run = _run;
    if (auto previous = std::move(_query)) previous->Abort();  // a newer query replaces it
    auto request = Engine::WebRequest::PostForm(_remoteURL, _remoteForm);
    Corvane::NetWorkCertificateHandler::Init(*request);
    request->SetTimeout(60);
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
    if (same) {
        _EnterGame();
    } else {
        _StatsFiles();
        _DownloadNextFile();
    }
}

void AutoUpdate::_MergeVersions() {
    std::vector<AutoUpdateItem> merged = _baseData->list;
    const std::int32_t installed = _VerToInt(_baseData->version);
    for (const auto& entry : _remoteData->list) {
        if (_VerToInt(entry.ver) > installed) merged.push_back(entry);
    }
    _remoteData->list = std::move(merged);
    _remoteResponse = _remoteData->ToJson();
}

std::optional<std::string> AutoUpdate::_SearchFile(const std::string& filename) const {
    if (!Corvane::Support::AssetUpdate::IsSafeFileName(filename)) {
        Log::Error("[AssetUpdate] refused file name: {0}",
                   Corvane::Support::AssetUpdate::PrintableName(filename));
        return std::nullopt;
    }
    return AssetBundleLoader::Instance()->SearchFile(filename);
}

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
    for (const auto& entry : _remoteData->list) {
        if (!_SearchFile(entry.file)) {
            _DownloadNextFile(entry.file, entry.size);
            return;
        }
    }
    _EnterGame();
}

void AutoUpdate::_DownloadNextFile(const std::string& filename, int size) {
    _remoteFile = filename;
    _remoteFileSize = size;
    DownloadAndSave(_remoteData->downloadRoot + filename, filename, size, std::nullopt);
}

void AutoUpdate::OnDownloaded(const std::string& filename) {
    AssetUpdate::OnDownloaded(filename);
    ++_remoteFileCompleted;
    _DownloadNextFile();
}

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
    CancelDownload();
    StartRoutine(_GetRemoteData());
}

void AutoUpdate::OnClickReset() {
    Log::Info("AutoUpdate -> OnClickReset");
    // The bundle loader reads the content files once the game was entered.
    if (_isDownloadCompleted) return;
    ++_run;  // every step of the run so far ends
    CancelDownload();
    if (auto query = std::move(_query)) query->Abort();
    _remoteReady = false;
    _remoteData.reset();
    SetUIController("is_error", 0);
    SetUIController("state", 0);
    _DeleteDownloadedFiles();
    StartRoutine(_ReadBaseData());
}

void AutoUpdate::_EnterGame() {
    _isDownloadCompleted = true;
    if (_remoteData) {
        AssetBundleLoader::Version = _remoteData->version;
        try {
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
        if (auto path = _SearchFile(entry.file)) paths.push_back(std::move(*path));
    }
    AssetBundleLoader::Instance()->Startup(paths, _Guard([this] { _EnterGameReady(); }));
}

void AutoUpdate::_EnterGameReady() {
    if (!nextScene.empty()) Engine::SceneManager::LoadSceneAsync(nextScene);
}

void AutoUpdate::Update() {
    if (!current || _isDownloadCompleted) return;
    if (auto bar = Engine::RefCast<UI::ProgressBar>(GetUI("bar")))
        bar->SetValue(static_cast<double>(current->downloadProgress()) * 100);
    if (!GetUI("txt_loading")) return;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    args.push_back(_GetWord());
    args.push_back(_remoteFile);
    args.push_back(_GetFileSize(DownloadSize()));
    args.push_back(_GetFileSize(_remoteFileSize));
    args.push_back(_remoteFileCompleted);
    args.push_back(_remoteFileCount);
    std::string line;
    try {
        line = fmt::vformat(_downloadTip, args);
    } catch (const fmt::format_error&) {
        line = _downloadTip;  // a tip from the record that is no valid format shows as written
    }
    _SetText("txt_loading", line);
}

void AutoUpdate::OnDestroy() {
    AssetUpdate::OnDestroy();
    if (auto query = std::move(_query)) query->Abort();
    if (_texBg) Engine::Object::Destroy(_texBg.shared());
    _texBg.Reset();
}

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

std::string AutoUpdate::_GetFileSize(std::int32_t size) {
    if (size > 1048576)
        return fmt::format("{:.1f}MB", static_cast<float>(size) / 1024.0f / 1024.0f);
    if (size > 1024) return fmt::format("{:.1f}KB", static_cast<float>(size) / 1024.0f);
    return std::to_string(size);
}

}  // namespace App
