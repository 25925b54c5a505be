#pragma once
// A view marks the root scene object of one screen that the scripts control. A `Bind` view
// announces itself to the scripts when it starts and when it is destroyed; every view relays its
// relay components' events, finds its named sub-objects and plays its "Open"/"Close" animator
// states.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"

namespace Corvane {

enum class ViewType : std::int32_t { Normal = 0, Bind = 1 };

class View : public Engine::Behaviour {
public:
    /// Whether the view is announced to the scripts.
    ViewType type = ViewType::Normal;
    /// The name under which the scripts know the view; also the error tag of its announcements.
    std::string viewName;
    /// Sub-objects that the scripts look up by name.
    std::vector<Engine::Ref<Engine::GameObject>> viewObjects;

    /// Relays an event to the scripts: "OnEvent"(instance id of the view's scene object as text,
    /// [sender, type, data]). Dropped when no bridge is live.
    void Trigger(const Engine::Ref<Engine::GameObject>& sender, const std::string& type,
                 const std::string& data);
    /// A name without "/" is looked up in `viewObjects` (indexed by name on first use; a later
    /// element of the same name wins); otherwise, or when not indexed, as a path below the view.
    Engine::Ref<Engine::GameObject> GetViewObject(const std::string& name);
    /// The component of type `T` on `GetViewObject(name)`, or none.
    template <class T>
    Engine::Ref<T> GetViewComponent(const std::string& name) {
        auto object = GetViewObject(name);
        return object ? object->GetComponent<T>() : Engine::Ref<T>();
    }
    /// Plays the animator state `name` on `layerIndex` from its beginning; false when there is no
    /// animator or no such state.
    bool PlayAnimatorState(const std::string& name, int layerIndex);
    /// Plays "Close" when the animator has it (whoever ends it calls `Dispose`); otherwise
    /// disposes at once.
    void Exit();
    /// Destroys the view's scene object.
    void Dispose();
    /// True from the moment the engine destroys the view.
    bool IsDestroyed() const { return _isDestroyed || Engine::Object::IsDestroyed(); }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    std::optional<std::unordered_map<std::string, Engine::Ref<Engine::GameObject>>> _viewMap;
    bool _isDestroyed = false;
};

}  // namespace Corvane
