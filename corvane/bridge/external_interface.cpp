/*
 * Links scripts and the host activity: Call goes out through a cached class, SendMessage passes
 * incoming JSON to the shared game.
 */
#include "corvane/bridge/external_interface.h"

#include "corvane/bridge/game.h"
#include "platform/engine/activity_bridge.h"

namespace Corvane::External {

std::optional<std::string> ExternalInterface::Call(const std::string& type,
                                                   const std::string& data) {
    // Once ResetForTesting has emptied the cache, the next call looks the name up again.
    if (!javaClass) javaClass = Engine::ActivityClassBridge::FindClass(_javaClassName);
    return javaClass->CallStatic("call_by_game", {type, data});
}

void ExternalInterface::SendMessage(const std::string& json) {
    if (Game::IsLive()) Game::sharedGame->DispatchMessage(json);
}

void ExternalInterface::ResetForTesting() {
    javaClass.reset();
}

}  // namespace Corvane::External
