// The host of the web page: the engine's frame loop on the browser's animation frames, the
// script layer on the page's installed content.
//
// The page (index.html, written by `corvane web`) copies the installed content into the
// in-memory file system under /installed and mounts the persistent data folder /data on the
// browser's IndexedDB before `main` runs. Every log line goes to the browser console and to
// the page's `corvaneLog` array, which the page shows and tests read back.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bundles/asset_collection.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/bundles/host_settings.h"
#include "corvane/foundation/signature.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/durable_storage.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/preferences.h"
#include "platform/script/domain.h"

namespace {

// clang-format off
EM_JS(void, corvane_page_log, (int level, const char* line), {
    var text = UTF8ToString(line);
    globalThis.corvaneLog = globalThis.corvaneLog || [];
    globalThis.corvaneLog.push(text);
    (level >= 2 ? console.error : level == 1 ? console.warn : console.log)(text);
    if (globalThis.corvaneOnLog) globalThis.corvaneOnLog(text);
});
// The page's clock at the end of the first frame (milliseconds since the page began loading).
EM_JS(void, corvane_first_frame, (double now), {
    globalThis.corvaneFirstFrameMs = now;
});
// clang-format on

class PageSink : public Engine::LogSink {
public:
    void Write(const Engine::LogEntry& entry) override {
        std::string line =
            std::string("[") + Engine::LogLevelName(entry.level) + "] " + entry.message;
        corvane_page_log(static_cast<int>(entry.level), line.c_str());
    }
};

// The page's IndexedDB folders (index.html mounts them).
constexpr const char* kDataFolder = "/data";
constexpr const char* kPreferencesFolder = "/preferences";
constexpr const char* kInstalledFolder = "/installed";
// The host's own preference: how often the page started on its stored data.
constexpr const char* kBootsKey = "Corvane.Web.Boots";
// Frames after which the host reports that its loop runs.
constexpr std::int64_t kReportFrame = 30;

struct Host {
    std::unique_ptr<Engine::Player> player;
    Script::Domain domain;
    double last = 0;
    std::int64_t frames = 0;
};

Host* g_host = nullptr;

// A text asset of the installed content, through its bundle; none when it is not there.
std::optional<std::vector<std::uint8_t>> InstalledAsset(
    const Corvane::Core::AssetCollection& collection, const std::string& bundle,
    const std::string& path) {
    auto opened = collection.Load(bundle);
    if (!opened) return std::nullopt;
    auto asset = opened->LoadAsset<Engine::TextAsset>(path);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (asset) bytes = asset->bytes();
    opened->Unload(true);
    return bytes;
}

void Frame() {
    Host& host = *g_host;
    double now = emscripten_get_now();
    // A tab in the background gets no frames: the first frame after it is one long step, capped
    // as the desktop loop caps a late frame.
    float dt = host.last == 0 ? 1.0f / 60 : static_cast<float>((now - host.last) / 1000.0);
    if (dt > 0.25f) dt = 0.25f;
    host.last = now;
    try {
        host.player->Step(dt);
    } catch (const std::exception& e) {
        Engine::Log::Error("[Web] frame failed: {0}", e.what());
        emscripten_cancel_main_loop();
        return;
    }
    if (++host.frames == 1) corvane_first_frame(now);
    if (host.frames == kReportFrame) Engine::Log::Info("[Web] frames: {0}", host.frames);
}

// Reads the script assembly from the installed content, checks its signature against the key
// the content ships with (as the desktop host does) and loads it.
void Boot(Host& host) {
    using Corvane::Core::ContentSettings;
    Corvane::Core::HostSettings settings;
    try {
        settings = Corvane::Core::HostSettings::Read(kInstalledFolder);
        Corvane::Core::AssetCollection::SetFirstKey(settings.firstKey);
    } catch (const std::exception& e) {
        Engine::Log::Error("[Web] {0}", e.what());
        return;
    }
    // Every data file of the installed content with its describe file.
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kInstalledFolder, ec)) {
        const auto path = entry.path();
        if (path.extension() == ".bin" && std::filesystem::exists(path.string() + ".des"))
            files.push_back(path.string());
    }
    std::sort(files.begin(), files.end());
    Corvane::Core::AssetCollection collection;
    collection.Startup(files, [] {});
    // "Configs/script/X.bytes" lies in the bundle "app/configs/script" as
    // "Assets/App/Configs/script/X.bytes".
    const std::string bundle = "app/configs/script";
    const auto assembly = InstalledAsset(
        collection, bundle, std::string("Assets/App/") + ContentSettings::kScriptAssemblyPath);
    const auto signature = InstalledAsset(
        collection, bundle, std::string("Assets/App/") + ContentSettings::kScriptSignaturePath);
    if (!assembly) {
        Engine::Log::Error("[Web] the installed content holds no script assembly");
        return;
    }
    if (settings.scriptPublicKey.empty() || !signature ||
        !Corvane::Utils::Signature::Verify(settings.scriptPublicKey, *assembly,
                                           std::string(signature->begin(), signature->end()))) {
        Engine::Log::Error(
            "[Web] the script assembly's signature does not verify; the scripts are not started");
        return;
    }
    host.domain = Script::Domain::Create();
    try {
        host.domain.LoadAssembly(*assembly);
    } catch (const std::exception& e) {
        Engine::Log::Error("[Web] the scripts are not started: {0}", e.what());
        return;
    }
    auto types = host.domain.LoadedTypes();
    Engine::Log::Info("[Web] signed scripts loaded: {0} types", types.size());
    for (const auto& type : types)
        Engine::Log::Info("[Web] type {0}", type);
}

}  // namespace

int main() {
    Engine::Log::SetConsoleEnabled(false);
    Engine::Log::AddSink(std::make_shared<PageSink>());

    Engine::DeviceProfile profile;
    profile.streamingAssetsPath = kInstalledFolder;
    profile.persistentDataPath = kDataFolder;
    profile.preferencesPath = std::string(kPreferencesFolder) + "/preferences.db";
    profile.platform = Engine::RuntimePlatform::WebBrowser;
    profile.operatingSystem = "Web browser";
    Engine::Application::Configure(profile);

    g_host = new Host;
    g_host->player = std::make_unique<Engine::Player>();
    Engine::Log::Info("[Web] host started ({0})", Engine::PlatformName(profile.platform));
    // The boots of this page's stored data: a reload shows what IndexedDB kept.
    try {
        const int boots = Engine::Preferences::GetInt(kBootsKey) + 1;
        Engine::Preferences::SetInt(kBootsKey, boots);
        Engine::Log::Info("[Web] boot {0} of the stored data", boots);
    } catch (const std::exception& e) {
        Engine::Log::Error("[Web] the preferences cannot be stored: {0}", e.what());
    }
    Boot(*g_host);
    Engine::DurableStorage::Flush();
    emscripten_set_main_loop(Frame, 0, 0);
    return 0;
}
