#pragma once
// The contact handlers found among an object's components, remembered until the object's
// components change.

#include <utility>
#include <vector>

namespace Engine {
class Component;
class ContactHandler;
class GameObject;
}  // namespace Engine

namespace Engine::detail {

struct HandlerCache {
    const GameObject* object = nullptr;
    unsigned version = 0;
    std::vector<std::pair<Component*, ContactHandler*>> handlers;
};

}  // namespace Engine::detail
