#pragma once
// Tweens as scripts hold them: `Engine.Tweener` objects (bound by the host's tween bindings)
// around a tween's handle. A host member of type `Tween::Handle` reaches scripts as such an
// object (nil for none); scripts may drop it, the tween runs on regardless.

#include <memory>
#include <string>
#include <utility>

#include "platform/engine/object.h"
#include "platform/script/convert.h"
#include "platform/tween/tween.h"

namespace Script {

/// The engine object behind an `Engine.Tweener`.
class TweenObject : public Engine::Object {
public:
    explicit TweenObject(Tween::Handle handle) : Object("Tweener"), handle(std::move(handle)) {}
    Tween::Handle handle;
};

/// `Tween::Handle` as an `Engine.Tweener` (a new object for each push).
template <>
struct Converter<Tween::Handle> {
    static Tween::Handle Get(lua_State* L, int i) {
        auto object = Converter<Engine::Ref<TweenObject>>::Get(L, i);
        return object ? object->handle : Tween::Handle();
    }
    static void Push(lua_State* L, const Tween::Handle& handle) {
        if (!handle) {
            lua_pushnil(L);
            return;
        }
        Converter<Engine::Ref<TweenObject>>::Push(
            L, Engine::Ref<TweenObject>(std::make_shared<TweenObject>(handle)));
    }
};
template <>
struct TypeName<Tween::Handle> {
    static std::string Get() { return "Engine.Tweener"; }
};

}  // namespace Script
