/*
 * Gives each engine object an increasing id and carries out destruction: Destroy hands the object
 * to the running player's queue, or calls DestroyNow at once when no player runs.
 */
#include "platform/engine/object.h"

#include <atomic>
#include <typeinfo>

#include "platform/engine/player.h"

namespace Engine {

namespace {
std::atomic<int> g_nextInstanceId{1};
}

Object::Object(std::string name) : _instanceId(g_nextInstanceId++), _name(std::move(name)) {}

Object::~Object() = default;

void Object::Destroy(const std::shared_ptr<Object>& object) {
    if (!object || object->_destroyed || object->_destroyPending) return;
    // Set before queueing, so a second Destroy in the same frame returns above and the object is
    // queued once.
    object->_destroyPending = true;
    if (Player* player = Player::Current()) {
        player->ScheduleDestroy(object);
    } else {
        object->DestroyNow();
    }
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& object) {
    if (!object || object->_destroyed) return;
    object->_destroyPending = true;
    object->DestroyNow();
}

void Object::DestroyNow() {
    _destroyed = true;
}

std::string Object::ToString() const {
    const char* type = typeid(*this).name();
    return _name.empty() ? std::string(type) : _name + " (" + type + ")";
}

}  // namespace Engine
