/*
 * Tells a script domain's delegate registry which function signatures and host callback types
 * script functions may take on. Two kinds of entry work together: RegisterMethod and
 * RegisterFunction name plain signatures, while Convert ties a host callback type to the
 * std::function of the same signature. The groups keep no state of their own; what they share is
 * the registry of the domain they are given. Some conversions use signatures that another group
 * registers, so the groups belong together, as All runs them.
 */
#include "app/register.h"

#include "app/callback_types.h"
#include "app/detail/converter_slot.h"
#include "corvane/loader/loader_context.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/game_object.h"
#include "platform/script/delegates.h"
#include "platform/script/domain.h"

namespace App {

namespace {

using detail::Convert;
using Engine::Ref;
using Script::ScriptRef;

}  // namespace

void Register::Base(Script::Domain& domain) {
    auto r = domain.Delegates();
    // RegisterMethod lists the arguments of a callback that returns nothing: this one is void(int,
    // Ref<GameObject>).
    r.RegisterMethod<int, Ref<Engine::GameObject>>();
    r.RegisterMethod<std::string, std::string>();
    r.RegisterMethod<Ref<Engine::GameObject>, std::string, std::string>();
    r.RegisterMethod<Ref<Engine::GameObject>>();
    r.RegisterMethod<Ref<Engine::Texture2D>>();
    r.RegisterMethod<Ref<Engine::Sprite>>();
    r.RegisterMethod<Ref<Engine::Material>>();
    r.RegisterMethod<Ref<Engine::AudioClip>>();
    r.RegisterMethod<Ref<Engine::AssetBundle>>();
    r.RegisterMethod<Ref<Engine::TimelineDirector>>();
    r.RegisterMethod<Ref<Corvane::LoaderContext>>();
    r.RegisterMethod<Engine::Vector2>();
    r.RegisterMethod<Engine::Vector3>();
    r.RegisterMethod<Engine::Color>();
    r.RegisterMethod<std::vector<std::uint8_t>>();
    r.RegisterMethod<float>();
    r.RegisterMethod<int>();
    r.RegisterMethod<std::string>();
    r.RegisterMethod<Ref<Engine::Object>>();
    r.RegisterMethod<ScriptRef>();
    // RegisterFunction puts the return type first: <std::string, int> below is std::string(int),
    // and <float> is a getter without arguments.
    r.RegisterFunction<int, int, int>();
    r.RegisterFunction<std::string, int>();
    r.RegisterFunction<float>();
    r.RegisterFunction<int>();
    r.RegisterFunction<std::string>();
    r.RegisterFunction<Engine::Color>();
}

void Register::Comparison(Script::Domain& domain) {
    auto r = domain.Delegates();
    r.RegisterFunction<int, ScriptRef, ScriptRef>();
    Convert<App::Comparison<ScriptRef>, std::function<int(ScriptRef, ScriptRef)>>(r);
    // The plain int(int, int) signature behind this conversion is registered in Base, not here.
    Convert<App::Comparison<int>, std::function<int(int, int)>>(r);
}

void Register::Events(Script::Domain& domain) {
    auto r = domain.Delegates();
    // The signature without arguments is registered in Tweening; those of the other callbacks in
    // this group are in Base.
    Convert<EventCallback<>, std::function<void()>>(r);
    Convert<EventCallback<float>, std::function<void(float)>>(r);
    Convert<EventCallback<int>, std::function<void(int)>>(r);
    Convert<EventCallback<std::string>, std::function<void(std::string)>>(r);
    Convert<EventCallback<Engine::Vector2>, std::function<void(Engine::Vector2)>>(r);
    Convert<EventCallback<Engine::Vector3>, std::function<void(Engine::Vector3)>>(r);
    Convert<EventCallback<Ref<Engine::TimelineDirector>>,
            std::function<void(Ref<Engine::TimelineDirector>)>>(r);
}

void Register::Tweening(Script::Domain& domain) {
    // The tweening layer takes plain getters, setters and callbacks; these make sure each of its
    // shapes is known even where no other group registers it.
    auto r = domain.Delegates();
    // After Base, RegisterMethod<>() is the one new signature in this group. The others repeat
    // entries, so registering a signature twice has to be harmless.
    r.RegisterFunction<Engine::Color>();
    r.RegisterMethod<Engine::Color>();
    r.RegisterMethod<>();
    r.RegisterMethod<std::string>();
    r.RegisterFunction<std::string>();
    r.RegisterMethod<float>();
    r.RegisterFunction<float>();
}

void Register::All(Script::Domain& domain) {
    Base(domain);
    Comparison(domain);
    Events(domain);
    Tweening(domain);
    Widgets(domain);
    Skeletons(domain);
}

}  // namespace App
