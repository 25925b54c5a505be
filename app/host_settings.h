#pragma once
// The host settings of the installed content ("host.json", written by the content build).

#include <string>
#include <string_view>

namespace App {

/// The "scriptPublicKey" of a host settings text: the Base64 key script assemblies are verified
/// with; empty when the text names none. Throws `Engine::FormatError` for text that is not a
/// JSON object or whose key is not a text.
std::string ScriptKeyOfHostSettings(std::string_view text);

}  // namespace App
