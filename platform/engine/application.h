#pragma once
// Facts about the application and the device it runs on, from a device profile. The defaults
// describe a typical phone; the command line and tests configure their own.

#include <string>
#include <vector>

namespace Engine {

/// The platform the game runs on. `WebBrowser` is a game running inside a web page, whose touch
/// input reports occasional spurious jumps (the slide gesture filters them).
enum class RuntimePlatform {
    Android,
    IPhonePlayer,
    WindowsPlayer,
    OSXPlayer,
    LinuxPlayer,
    WebBrowser
};

enum class SystemLanguage {
    Unknown,
    English,
    ChineseSimplified,
    ChineseTraditional,
    Chinese,
    Japanese,
    Korean,
    French,
    German,
    Spanish,
    Portuguese,
    Russian,
    Italian,
    Thai,
    Vietnamese,
    Indonesian,
    Arabic,
    Turkish,
};

/// English name of a platform ("Android", "IPhonePlayer", ...).
const char* PlatformName(RuntimePlatform platform);
/// The platform of an English name (the names of `PlatformName`); false for any other text.
bool PlatformFromName(const std::string& name, RuntimePlatform& platform);
/// English name of a language ("English", "ChineseSimplified", ...).
const char* LanguageName(SystemLanguage language);
/// The language of an English name; `Unknown` for any other text.
SystemLanguage LanguageFromName(const std::string& name);

struct DeviceProfile {
    /// The installed, read-only content folder that comes with the application.
    std::string streamingAssetsPath;
    /// The writable persistent data folder (the download folder).
    std::string persistentDataPath;
    /// The stored-preferences database; never inside `persistentDataPath`.
    std::string preferencesPath;
    std::string identifier = "com.corvane.game";
    RuntimePlatform platform = RuntimePlatform::Android;
    SystemLanguage systemLanguage = SystemLanguage::English;
    std::string deviceName = "Corvane Handset";
    std::string deviceModel = "Corvane Reference Phone";
    std::string graphicsDeviceName = "Corvane Software Renderer";
    bool supportsAstc6x6 = true;
    std::string operatingSystem = "Android OS 13 / API-33";
    int screenWidth = 1080;
    int screenHeight = 1920;
    float screenDpi = 440;
    /// The decimal separator of the device's number format ("." or "," for most languages).
    std::string decimalSeparator = ".";
};

class Application {
public:
    /// The current profile. Until `Configure` is called, folders lie under the data root:
    /// $CORVANE_DATA_DIR if set, else $XDG_DATA_HOME/corvane/<identifier> (when absolute), else
    /// ~/.local/share/corvane/<identifier>; the installed content
    /// is "content" in the working folder.
    static const DeviceProfile& profile();
    /// Replaces the profile; empty folder paths are filled with the defaults above.
    static void Configure(DeviceProfile profile);

    static const std::string& streamingAssetsPath() { return profile().streamingAssetsPath; }
    static const std::string& persistentDataPath() { return profile().persistentDataPath; }
    static const std::string& preferencesPath() { return profile().preferencesPath; }
    static const std::string& identifier() { return profile().identifier; }
    static RuntimePlatform platform() { return profile().platform; }
    static SystemLanguage systemLanguage() { return profile().systemLanguage; }
    static void SetSystemLanguage(SystemLanguage language);

    /// Asks the running player to end after the current frame.
    static void Quit();
    /// Whether a player is running.
    static bool isPlaying();
};

/// Device and graphics facts.
class SystemInfo {
public:
    static const std::string& deviceName() { return Application::profile().deviceName; }
    static const std::string& deviceModel() { return Application::profile().deviceModel; }
    static const std::string& graphicsDeviceName() {
        return Application::profile().graphicsDeviceName;
    }
    static const std::string& operatingSystem() { return Application::profile().operatingSystem; }
    static bool SupportsAstc6x6() { return Application::profile().supportsAstc6x6; }
    /// The decimal separator of the device's number format.
    static const std::string& decimalSeparator() { return Application::profile().decimalSeparator; }
    /// The largest width and height of a texture, a render texture and the screen, in pixels:
    /// the graphics context's limit (its texture, renderbuffer and viewport sizes) while a
    /// renderer runs, else `kDefaultMaxTextureSize`.
    static int maxTextureSize();
    static constexpr int kDefaultMaxTextureSize = 16384;
    /// Sets the limit (the renderer, from its context); 0 or less goes back to the default.
    static void SetMaxTextureSize(int size);
    /// Fails with `ArgumentError` "<what> W x H is not a size of 1 to <max> pixels a side" unless
    /// both sides are from 1 to `maxTextureSize()`.
    static void CheckTextureSize(const char* what, long long width, long long height);
};

/// The values of `Screen::sleepTimeout` that are not seconds.
struct SleepTimeout {
    static constexpr int NeverSleep = -1;     ///< keep the screen awake
    static constexpr int SystemSetting = -2;  ///< the device's own setting (the default)
};

/// The screen: its size in pixels is the render resolution (the device profile's size until
/// `SetResolution` lowers it; a window scales the frame to its own size).
class Screen {
public:
    static int width() { return Application::profile().screenWidth; }
    static int height() { return Application::profile().screenHeight; }
    static float dpi() { return Application::profile().screenDpi; }
    /// Sets the render size (tools and tests; no log line).
    static void SetSize(int width, int height);
    /// Whether the game runs full screen (true on a device, the default).
    static bool fullScreen();
    static void SetFullScreen(bool fullScreen);
    /// Renders at `width` × `height` from the next frame on; a window keeps its size and shows
    /// the frame scaled. Sizes below 1 or above `SystemInfo::maxTextureSize()` are refused with
    /// `ArgumentError`.
    static void SetResolution(int width, int height, bool fullScreen);
    /// The current resolution as text: "W x H @ 60Hz".
    static std::string currentResolution();
    /// Seconds of no input before the device dims the screen, or one of `SleepTimeout`'s
    /// values. A window honours `SleepTimeout::NeverSleep` by keeping the desktop's screen saver
    /// off.
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
};

/// The graphics quality levels, lowest first. The renderer draws shadows only above level 0.
class QualitySettings {
public:
    /// The names of the levels ("Low", "Medium", "High").
    static const std::vector<std::string>& names();
    /// The current level (the highest until changed).
    static int GetQualityLevel();
    /// Sets the level, clamped to the range of `names()`.
    static void SetQualityLevel(int level, bool applyExpensiveChanges = true);
};

}  // namespace Engine
