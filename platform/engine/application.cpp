/*
 * Keeps the process-wide device profile and a few settings beside it, and converts platforms and
 * languages to and from their names. One `DeviceProfile` is built on first use and read through
 * `Application::profile()`; `Configure` replaces it whole, while the language and screen size
 * setters change it in place. Full screen, sleep timeout, texture limit and quality level live in
 * separate globals, so `Configure` leaves them as they are. No lock guards this state, so a call
 * that changes it must not overlap another that uses it.
 */
#include "platform/engine/application.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/engine/errors.h"
#include "platform/engine/player.h"

namespace Engine {

namespace {

struct LanguageEntry {
    SystemLanguage language;
    const char* name;
};

// One table serves both directions, so a language added to the enum needs a row here. Without it,
// `LanguageName` gives "Unknown" and the language's text is not recognised.
constexpr LanguageEntry kLanguages[] = {
    {SystemLanguage::Unknown, "Unknown"},
    {SystemLanguage::English, "English"},
    {SystemLanguage::ChineseSimplified, "ChineseSimplified"},
    {SystemLanguage::ChineseTraditional, "ChineseTraditional"},
    {SystemLanguage::Chinese, "Chinese"},
    {SystemLanguage::Japanese, "Japanese"},
    {SystemLanguage::Korean, "Korean"},
    {SystemLanguage::French, "French"},
    {SystemLanguage::German, "German"},
    {SystemLanguage::Spanish, "Spanish"},
    {SystemLanguage::Portuguese, "Portuguese"},
    {SystemLanguage::Russian, "Russian"},
    {SystemLanguage::Italian, "Italian"},
    {SystemLanguage::Thai, "Thai"},
    {SystemLanguage::Vietnamese, "Vietnamese"},
    {SystemLanguage::Indonesian, "Indonesian"},
    {SystemLanguage::Arabic, "Arabic"},
    {SystemLanguage::Turkish, "Turkish"},
};

// Fills just those of the three paths that are empty, so a caller may set one and leave the
// others. The environment is read again at every call.
void FillDefaults(DeviceProfile& p) {
    namespace fs = std::filesystem;
    fs::path root;
    if (const char* dir = std::getenv("CORVANE_DATA_DIR"); dir && *dir) {
        // Used as it stands, without the identifier: /tmp/run gives /tmp/run/files and
        // /tmp/run/preferences.db, so two games given the same folder share both.
        root = dir;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        // The desktop's data folder where it is set (only an absolute one counts).
        root = fs::path(xdg) / "corvane" / p.identifier;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        root = fs::path(home) / ".local" / "share" / "corvane" / p.identifier;
    } else {
        root = fs::temp_directory_path() / "corvane" / p.identifier;
    }
    if (p.streamingAssetsPath.empty())
        p.streamingAssetsPath = (fs::current_path() / "content").string();
    if (p.persistentDataPath.empty()) p.persistentDataPath = (root / "files").string();
    // Lies beside the "files" folder, not in it, so emptying the default download folder leaves
    // the preferences alone.
    if (p.preferencesPath.empty()) p.preferencesPath = (root / "preferences.db").string();
}

DeviceProfile& Current() {
    static DeviceProfile profile = [] {
        DeviceProfile p;
        FillDefaults(p);
        return p;
    }();
    return profile;
}

}  // namespace

const char* PlatformName(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::Android:
            return "Android";
        case RuntimePlatform::IPhonePlayer:
            return "IPhonePlayer";
        case RuntimePlatform::WindowsPlayer:
            return "WindowsPlayer";
        case RuntimePlatform::OSXPlayer:
            return "OSXPlayer";
        case RuntimePlatform::LinuxPlayer:
            return "LinuxPlayer";
        case RuntimePlatform::WebBrowser:
            return "WebBrowser";
    }
    // Reached for a value that is no enumerator, such as one cast from an integer. The switch has
    // no default label, so compilers can warn when a new platform lacks a case.
    return "Android";
}

bool PlatformFromName(const std::string& name, RuntimePlatform& platform) {
    // A new platform must join this list as well as the switch above, or its name is refused. On
    // failure `platform` keeps the value it had.
    for (auto p :
         {RuntimePlatform::Android, RuntimePlatform::IPhonePlayer, RuntimePlatform::WindowsPlayer,
          RuntimePlatform::OSXPlayer, RuntimePlatform::LinuxPlayer, RuntimePlatform::WebBrowser}) {
        if (name == PlatformName(p)) {
            platform = p;
            return true;
        }
    }
    return false;
}

const char* LanguageName(SystemLanguage language) {
    for (const auto& e : kLanguages) {
        if (e.language == language) return e.name;
    }
    return "Unknown";
}

// The match is exact, so "english" gives `Unknown`. The text "Unknown" gives the same result, so a
// caller cannot tell it from a failed lookup.
SystemLanguage LanguageFromName(const std::string& name) {
    for (const auto& e : kLanguages) {
        if (name == e.name) return e.language;
    }
    return SystemLanguage::Unknown;
}

const DeviceProfile& Application::profile() {
    return Current();
}

void Application::Configure(DeviceProfile profile) {
    // Runs on the argument before the swap, so default folders are built from the new profile's
    // identifier, not the old one's.
    FillDefaults(profile);
    Current() = std::move(profile);
}

void Application::SetSystemLanguage(SystemLanguage language) {
    Current().systemLanguage = language;
}

void Application::Quit() {
    if (Player* p = Player::Current()) p->RequestQuit();
}

bool Application::isPlaying() {
    return Player::Current() != nullptr;
}

void Screen::SetSize(int width, int height) {
    Current().screenWidth = width;
    Current().screenHeight = height;
}

namespace {
bool g_fullScreen = true;
int g_sleepTimeout = SleepTimeout::SystemSetting;
int g_quality = 2;
}  // namespace

bool Screen::fullScreen() {
    return g_fullScreen;
}

void Screen::SetFullScreen(bool fullScreen) {
    g_fullScreen = fullScreen;
}

namespace {
int g_maxTextureSize = SystemInfo::kDefaultMaxTextureSize;
}  // namespace

int SystemInfo::maxTextureSize() {
    return g_maxTextureSize;
}

void SystemInfo::SetMaxTextureSize(int size) {
    g_maxTextureSize = size > 0 ? size : kDefaultMaxTextureSize;
}

// The sides are `long long` so that a caller's product or sum can arrive unwrapped and be refused
// here.
void SystemInfo::CheckTextureSize(const char* what, long long width, long long height) {
    const int max = maxTextureSize();
    if (width < 1 || height < 1 || width > max || height > max)
        throw ArgumentError(std::string(what) + " " + std::to_string(width) + " x " +
                            std::to_string(height) + " is not a size of 1 to " +
                            std::to_string(max) + " pixels a side");
}

void Screen::SetResolution(int width, int height, bool fullScreen) {
    // Throws before anything is stored, so a refused size leaves the old resolution and the
    // full-screen flag in place.
    SystemInfo::CheckTextureSize("resolution", width, height);
    SetSize(width, height);
    g_fullScreen = fullScreen;
}

std::string Screen::currentResolution() {
    return std::to_string(width()) + " x " + std::to_string(height()) + " @ 60Hz";
}

int Screen::sleepTimeout() {
    return g_sleepTimeout;
}

void Screen::SetSleepTimeout(int value) {
    g_sleepTimeout = value;
}

const std::vector<std::string>& QualitySettings::names() {
    static const std::vector<std::string> levels{"Low", "Medium", "High"};
    return levels;
}

int QualitySettings::GetQualityLevel() {
    return g_quality;
}

void QualitySettings::SetQualityLevel(int level, bool) {
    // With three names the range is 0 to 2: level 7 becomes 2 and level -1 becomes 0.
    g_quality = std::clamp(level, 0, static_cast<int>(names().size()) - 1);
}

}  // namespace Engine
