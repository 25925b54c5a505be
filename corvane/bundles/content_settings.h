#pragma once
// Settings that the content build (`corvane pack`) and the host must agree on. The build writes
// content with them and the host reads it with them; both start from these defaults.

namespace Corvane::Core {

/// Defaults shared by the content build and the host.
struct ContentSettings {
    /// The 4-character ASCII first key that scrambles the per-file key of every describe file.
    /// A project may choose its own (project file member "firstKey"); the content build writes
    /// it into the host settings and the update controller sets it with
    /// `AssetCollection::SetFirstKey` before the bundle loader starts.
    static constexpr const char* kDefaultFirstKey = "Cv4k";
    /// The name of the manifest bundle when the project names no "platform".
    static constexpr const char* kDefaultPlatform = "Android";
    /// Suffix that turns a data-file path into its describe-file path.
    static constexpr const char* kDescribeExtension = ".des";
    /// Prefix of every bundle name derived from an asset path.
    static constexpr const char* kBundlePrefix = "app/";
    /// Prefix of every asset path inside a bundle.
    static constexpr const char* kAssetRoot = "Assets/App/";
    /// The version file of installed and downloaded content.
    static constexpr const char* kVersionFile = "update.txt";
    /// Suffix of the temporary file a download is written to before it is renamed into place.
    static constexpr const char* kPartialSuffix = ".download";
    /// The loader facade's cache folder of web files in the download folder.
    static constexpr const char* kWebCacheFolder = "WebCache";
    /// Folder of object templates in the content tree, and their file extension.
    static constexpr const char* kTemplatesFolder = "Prefabs";
    static constexpr const char* kTemplateExtension = ".prefab";
    /// Host settings of the installed content folder (`HostSettings`: the key that script
    /// assemblies must be signed with, the first key, the platform). It ships with the
    /// application; updates never write it.
    static constexpr const char* kHostSettingsFile = "host.json";
    /// The script assembly and its signature, as content paths.
    static constexpr const char* kScriptAssemblyPath = "Configs/script/OstelProject.dll.bytes";
    static constexpr const char* kScriptSignaturePath = "Configs/script/OstelProject.dll.sig";
};

}  // namespace Corvane::Core
