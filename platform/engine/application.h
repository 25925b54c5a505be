#pragma once
// Facts about the application and the device it runs on, from a device profile. The defaults
// describe a typical phone; the command line and tests configure their own.

#include <string>

namespace Engine {

enum class RuntimePlatform { Android, IPhonePlayer, WindowsPlayer, OSXPlayer, LinuxPlayer };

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
    /// $CORVANE_DATA_DIR if set, else ~/.local/share/corvane/<identifier>; the installed content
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
};

/// Size of the screen in pixels.
class Screen {
public:
    static int width() { return Application::profile().screenWidth; }
    static int height() { return Application::profile().screenHeight; }
    static float dpi() { return Application::profile().screenDpi; }
    static void SetSize(int width, int height);
};

}  // namespace Engine
