/*
 * Publishes the tween makers to scripts as static functions of `Engine.Tween`, and running tweens
 * as `Engine.Tweener` objects. A maker converts its script arguments, calls the native function of
 * the tween layer and returns the resulting handle wrapped in a `ScriptTween`. The methods of that
 * object forward to the handle, and the configuring ones return the same object so that calls can
 * be chained. Optional arguments get their defaults here, before the native call.
 */
#include "platform/tween/tween_bindings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/errors.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"
#include "platform/script/bind.h"
#include "platform/script/checked.h"
#include "platform/script/value_types.h"
#include "platform/tween/tween.h"
#include "platform/tween/tween_object.h"

namespace Tween {

namespace {

using Engine::Ref;

using ScriptTween = Script::TweenObject;

// Each call makes a new script object, so wrapping one handle twice gives two objects that share a
// tween. `std::make_shared` matters: the chaining methods call `shared_from_this`, which throws on
// an object that no shared pointer owns.
Ref<ScriptTween> Wrap(Tween::Handle handle) {
    return Ref<ScriptTween>(std::make_shared<ScriptTween>(std::move(handle)));
}

// A `Ref` tests false for a destroyed object as well as for null, so both end in the same error.
// The returned pointer is borrowed from the reference.
Engine::Transform* TransformOf(const Ref<Engine::Transform>& transform) {
    if (!transform) throw Engine::ArgumentNullError("transform");
    return transform.get();
}

}  // namespace

// Tweens write their values into transforms each frame, past the transforms' own checks: the
// end values and times are checked here (platform/script/checked.h).
using Number = Script::Checked<float>;
using Seconds = Script::Checked<float>;
using Scale = Script::Checked<float, Script::Range::Extent>;
using Scale3 = Script::Checked<Engine::Vector3, Script::Range::Extent>;
using Position = Script::Checked<Engine::Vector3, Script::Range::Coordinate>;

void BindTweens(Script::Domain& domain) {
    // An empty tag to bind under: `Engine.Tween` has static functions only.
    struct Tweens {};
    Script::Bind<Tweens>(domain, "Engine.Tween")
        .Static("To",
                [](std::function<float()> getter, std::function<void(float)> setter, Number end,
                   Seconds duration) {
                    return Wrap(Tween::To(std::move(getter), std::move(setter), end, duration));
                })
        .Static("ToColor",
                [](std::function<Engine::Color()> getter, std::function<void(Engine::Color)> setter,
                   Engine::Color end, Seconds duration) {
                    // Script functions carry no signature that could tell a float getter from a
                    // colour getter, so colours have a name of their own; the `Engine::Color`
                    // callbacks then select the overload.
                    return Wrap(Tween::To(std::move(getter), std::move(setter), end, duration));
                })
        .Static("Scale",
                [](Ref<Engine::Transform> transform, Scale3 end, Seconds duration) {
                    return Wrap(Tween::DoScale(TransformOf(transform), end, duration));
                })
        .Static("ScaleUniform",
                [](Ref<Engine::Transform> transform, Scale end, Seconds duration) {
                    // A single number selects the overload for all three axes: 1.2 gives the end
                    // scale (1.2, 1.2, 1.2).
                    return Wrap(Tween::DoScale(TransformOf(transform), end, duration));
                })
        .Static("LocalMove",
                [](Ref<Engine::Transform> transform, Position end, Seconds duration) {
                    return Wrap(Tween::DoLocalMove(TransformOf(transform), end, duration));
                })
        .Static("Kill",
                [](Ref<Engine::Object> target, std::optional<bool> complete) {
                    // A nil target stops here with a count of 0. Passed on, it would become a
                    // `Target` with a null key, the same key as that of a tween without a target.
                    return target ? Tween::Kill(Tween::Target(target), complete.value_or(false))
                                  : 0;
                })
        .Static("KillAll", [](std::optional<bool> complete) {
            return Tween::KillAll(complete.value_or(false));
        });

    // The members below dereference `handle` unchecked, so a `ScriptTween` must not be built
    // around an empty handle.
    Script::Bind<ScriptTween>(domain, "Engine.Tweener")
        .Method("SetEase",
                [](ScriptTween& t, const std::string& ease) {
                    t.handle->SetEase(Tween::EaseNamed(ease));
                    // Returns the object the script already holds; wrapping the handle from
                    // `SetEase` instead would make another object at each link of the chain.
                    return Ref<ScriptTween>(
                        std::static_pointer_cast<ScriptTween>(t.shared_from_this()));
                })
        .Method("SetDelay",
                [](ScriptTween& t, Seconds seconds) {
                    t.handle->SetDelay(seconds);
                    return Ref<ScriptTween>(
                        std::static_pointer_cast<ScriptTween>(t.shared_from_this()));
                })
        .Method("SetLoops",
                [](ScriptTween& t, int loops, std::optional<std::string> type) {
                    Tween::LoopType kind = Tween::LoopType::Restart;
                    // Names are case-sensitive, and an unknown one throws before the tween is
                    // changed. With "Yoyo" and 2 loops the tween ends back on its start value.
                    if (type && *type == "Yoyo") {
                        kind = Tween::LoopType::Yoyo;
                    } else if (type && *type != "Restart") {
                        throw Engine::ArgumentError("unknown loop type \"" + *type + "\"");
                    }
                    t.handle->SetLoops(loops, kind);
                    return Ref<ScriptTween>(
                        std::static_pointer_cast<ScriptTween>(t.shared_from_this()));
                })
        .Method("OnComplete",
                [](ScriptTween& t, std::optional<std::function<void()>> callback) {
                    t.handle->OnComplete(callback ? *callback : std::function<void()>());
                    return Ref<ScriptTween>(
                        std::static_pointer_cast<ScriptTween>(t.shared_from_this()));
                })
        .Method("Kill",
                [](ScriptTween& t, std::optional<bool> complete) {
                    // Returns nothing, so `Kill` can only end a chain.
                    t.handle->Kill(complete.value_or(false));
                })
        .Method("Pause", [](ScriptTween& t) { t.handle->Pause(); })
        .Method("Play", [](ScriptTween& t) { t.handle->Play(); })
        .Property("isActive", [](const ScriptTween& t) { return t.handle->IsActive(); })
        .Property("isPlaying", [](const ScriptTween& t) { return t.handle->IsPlaying(); })
        .Property("duration", [](const ScriptTween& t) { return t.handle->duration(); });
}

}  // namespace Tween
