/*
 * Parses the settings text and turns JSON library exceptions into `Engine::FormatError`, giving
 * callers one error type.
 */
#include "app/host_settings.h"

#include "platform/engine/detail/bounded_json.h"
#include "platform/engine/errors.h"

namespace App {

std::string ScriptKeyOfHostSettings(std::string_view text) {
    try {
        auto settings = Engine::detail::ParseBoundedJson(text);
        if (!settings.is_object())
            throw Engine::FormatError("the host settings are no JSON object");
        // A key that is no string makes `value` throw, which the handler converts.
        return settings.value("scriptPublicKey", std::string());
    } catch (const nlohmann::json::exception& e) {
        throw Engine::FormatError(e.what());
    }
}

}  // namespace App
