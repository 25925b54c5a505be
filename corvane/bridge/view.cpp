/*
 * Ties a screen's life to the script bridge and serves its animations and sub-objects. Start plays
 * the opening state before announcing a bound view, and OnDestroy sends the matching close call;
 * events are relayed whatever the view's type. The bridge is tested for liveness before each use,
 * since it may be destroyed before the view.
 */
#include "corvane/bridge/view.h"

#include "corvane/bridge/game.h"
#include "platform/engine/animator.h"
#include "platform/engine/transform.h"

namespace Corvane {

void View::Start() {
    PlayAnimatorState("Open", 0);
    if (type == ViewType::Bind && Game::IsLive()) Game::sharedGame->StartView(*this);
}

void View::OnDestroy() {
    _isDestroyed = true;
    if (type == ViewType::Bind && Game::IsLive()) Game::sharedGame->CloseView(*this);
}

void View::Trigger(const Engine::Ref<Engine::GameObject>& sender, const std::string& type,
                   const std::string& data) {
    if (!Game::IsLive() || !gameObject()) return;
    Game::sharedGame->DispatchEvent(
        std::to_string(gameObject()->GetInstanceID()),
        {Script::Value(sender), Script::Value(type), Script::Value(data)});
}

Engine::Ref<Engine::GameObject> View::GetViewObject(const std::string& name) {
    if (name.empty() || !gameObject()) return {};
    if (name.find('/') == std::string::npos && !viewObjects.empty()) {
        if (!_viewMap) {
            // Built once, so later changes to `viewObjects` are not seen. Empty elements are
            // skipped, and a name missing here falls through to the transform search.
            _viewMap.emplace();
            for (const auto& object : viewObjects) {
                if (object) (*_viewMap)[object->name()] = object;
            }
        }
        if (auto it = _viewMap->find(name); it != _viewMap->end()) return it->second;
    }
    Engine::Transform* found = transform()->Find(name);
    return found ? Engine::RefTo(found->gameObject()) : Engine::Ref<Engine::GameObject>();
}

bool View::PlayAnimatorState(const std::string& name, int layerIndex) {
    auto animator = GetComponent<Engine::Animator>();
    if (!animator) return false;
    int hash = Engine::Animator::StringToHash(name);
    if (!animator->HasState(layerIndex, hash)) return false;
    animator->Play(hash, layerIndex, 0);
    return true;
}

void View::Exit() {
    // A played "Close" state leaves the object alive; only a missing animator or state disposes of
    // it here.
    if (!PlayAnimatorState("Close", 0)) Dispose();
}

void View::Dispose() {
    if (Engine::GameObject* go = gameObject()) Engine::Object::Destroy(go->shared_from_this());
}

}  // namespace Corvane
