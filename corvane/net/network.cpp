#include "corvane/net/network.h"

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"

namespace Corvane {

Engine::Ref<Network> Network::SharedNetwork() {
    if (Engine::Object::IsAlive(_shared)) return Engine::RefTo(_shared);
    if (!Engine::Player::Current()) return {};
    auto go = Engine::GameObject::Create("Network");
    Engine::GameObject::DontDestroyOnLoad(go);
    auto network = go->AddComponent<Network>();
    _shared = network.get();
    return network;
}

void Network::OnDestroy() {
    if (_shared == this) _shared = nullptr;
}

}  // namespace Corvane
