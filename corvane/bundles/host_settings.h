#pragma once
// The host settings of the installed content folder ("host.json"): what the content build and
// the host must agree on for this game. The file ships with the application and updates never
// write it, so a downloaded update cannot change the key its scripts are checked with.
//
//   { "scriptPublicKey": "<Base64 Ed25519 key>", "firstKey": "Qz9!", "platform": "Android",
//     "caFile": "certs/ca.pem" }
//
// Every member is optional; a missing one (or a missing file) keeps its default.

#include <string>
#include <string_view>

#include "corvane/bundles/content_settings.h"

namespace Corvane::Core {

struct HostSettings {
    /// The key that script assemblies must be signed with; empty when none is named.
    std::string scriptPublicKey;
    /// The first key of the describe files (`AssetCollection::SetFirstKey`).
    std::string firstKey = ContentSettings::kDefaultFirstKey;
    /// The name of the manifest bundle (`AssetBundleLoader::Platform`).
    std::string platform = ContentSettings::kDefaultPlatform;
    /// A PEM file of the certificate authorities the host trusts for "https" addresses (in
    /// place of the system's bundle), relative to the installed content folder or absolute;
    /// empty keeps the system's. Lets a game trust its own private authority.
    std::string caFile;
    /// The game's name (its window title); empty when none is named.
    std::string name;

    /// `caFile` as a path: joined to the installed content folder `dir` when relative; empty
    /// when none is named.
    std::string CaFilePath(const std::string& dir) const;

    /// Reads "host.json" of the installed content folder `dir` through the file slots. Fails
    /// with `Engine::FormatError` (naming the file and the reason) for a file that is no JSON
    /// object, a member that is not a text, an empty platform, a first key that is not 4 printable
    /// ASCII characters, or a script key that is not the Base64 text of 32 bytes. The file cannot
    /// be fetched again: damage is reported, never read as other settings.
    static HostSettings Read(const std::string& dir);
    /// The settings of the text of a "host.json" named `file` (for messages); fails as `Read`.
    static HostSettings Parse(std::string_view text, const std::string& file);
};

}  // namespace Corvane::Core
