#pragma once
// The bridge to the activity that hosts the game: outbound requests to its static method
// "call_by_game", inbound messages handed to the scripts' "OnMessage".

#include <memory>
#include <optional>
#include <string>

namespace Engine {
class ActivityClass;
}

namespace Corvane::External {

class ExternalInterface {
public:
    /// Class name of the engine's player activity, completing `_javaClassName`.
    static constexpr const char* kPlayerActivityClassName = "CorvanePlayerActivity";
    /// Fully qualified name of the host activity class. Only the value at the first `Call`
    /// counts: the class is resolved once and kept for the life of the process.
    static inline std::string _javaClassName =
        std::string("com.corvane.ostel.") + kPlayerActivityClassName;

    /// The activity's answer to "call_by_game"(type, data); an absent answer stays absent.
    /// Errors of the activity (class or method missing, a failure inside) pass to the caller.
    static std::optional<std::string> Call(const std::string& type, const std::string& data);
    /// Hands `json` to the scripts' "OnMessage" when the bridge is live; dropped otherwise.
    static void SendMessage(const std::string& json);

    /// Forgets the resolved class (for tests and for a host that restarts the game).
    static void ResetForTesting();

private:
    static inline std::shared_ptr<Engine::ActivityClass> javaClass;
};

}  // namespace Corvane::External
