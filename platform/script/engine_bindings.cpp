// Script bindings of the engine core, the value types and the asset types.

#include "platform/script/engine_bindings.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/assets/text_element.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/script/bind.h"
#include "platform/script/checked.h"
#include "platform/script/detail/state.h"

namespace Script {

namespace detail {
// The value types' classes and instance metatables (value_types.lua, embedded at build time).
extern const std::string_view kValueTypesSource;
}  // namespace detail

namespace {

using Engine::Component;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;

using Position = Checked<Vector3, Range::Coordinate>;
using Coordinate = Checked<float, Range::Coordinate>;
using Rotation = Checked<Engine::Quaternion, Range::Rotation>;
using Angles = Checked<Vector3>;
/// Game-clock speed: negative values count as 0 (the clock holds).
struct TimeScale {
    // The lower bound is that of Range::Finite rather than 0, so a negative scale passes this
    // check and reaches Time::SetTimeScale, while a value such as 1001 is refused before the
    // setter runs. The text in what is worded to describe the upper limit, so change the two
    // together.
    static constexpr double min = Range::Finite::min, max = 1000;
    static constexpr const char* what = "a time scale of at most 1000";
};

/// Binding tag of `Engine.Math` (the functions of the engine's `Engine::Math` namespace).
struct MathStatics {};

// Runs the value types' source and keeps their metatables in the registry for the converters.
void BindValueTypes(detail::DomainState& st) {
    detail::CallSite site = detail::OpenCall(&st, 8);
    // The destructor runs CloseCall on every way out of the function: the normal return, the
    // ScriptError thrown below, and an exception leaving detail::Call. Nothing further down
    // therefore has to tidy the Lua stack itself.
    struct Close {
        const detail::CallSite& site;
        ~Close() { detail::CloseCall(site); }
    } close{site};
    lua_State* L = site.L;
    // Mode "t" makes Lua accept source text and refuse precompiled chunks. The leading "=" in the
    // chunk name tells Lua to show the rest of the name as it stands in error messages. On success
    // the compiled chunk is left on top of the stack, ready to be called.
    if (luaL_loadbufferx(L, detail::kValueTypesSource.data(), detail::kValueTypesSource.size(),
                         "=Engine value types", "t") != LUA_OK) {
        // lua_tostring returns null when the error value is neither a string nor a number, hence
        // the fallback text. The pointer is tied to the value on the Lua stack, so it is used
        // before the guard closes the call.
        const char* message = lua_tostring(L, -1);
        throw ScriptError(message ? message : "the value types do not compile", "");
    }
    // Builds the chunk's two arguments above it: the global table is pushed, Engine is read from
    // it, and the global table is removed, leaving chunk, Engine. Engine.Math is then pushed on
    // top. lua_rawget needs a real table under the key, so the Engine table must already exist
    // when this runs.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "Engine");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_pushliteral(L, "Math");
    lua_rawget(L, -2);
    // Calls the chunk with the two arguments, Engine and Engine.Math, and asks for five results,
    // one metatable for each entry of keys below.
    detail::Call(site, 2, 5);
    // The registry keys are the addresses of these variables, not their contents. The array order
    // must match the order in which the Lua source returns its metatables: a swap would file one
    // type's metatable under another type's key without any error here.
    static const void* const keys[] = {&detail::kVector2Meta, &detail::kVector3Meta,
                                       &detail::kVector4Meta, &detail::kQuaternionMeta,
                                       &detail::kColorMeta};
    // The five results are the topmost slots, so the first is four below the top: with the top at
    // 7, first is 3 and the loop reads slots 3 to 7.
    int first = lua_gettop(L) - 4;
    for (int i = 0; i < 5; ++i) {
        // lua_rawsetp pops the value it stores, so a copy is pushed for it. The originals stay in
        // place and first + i remains the right index in each round.
        lua_pushvalue(L, first + i);
        lua_rawsetp(L, LUA_REGISTRYINDEX, keys[i]);
    }
}

// The bound class named by a type argument; fails for a class that is not an engine object.
const detail::ClassInfo& ObjectClassOf(detail::DomainState* st, const TypeArg& type) {
    // Two cases fail alike: a type with no bound class, and a bound class without an isInstance
    // test. Callers may therefore call info.isInstance without checking it.
    const detail::ClassInfo* info = detail::FindClass(st, type.type());
    if (!info || !info->isInstance)
        throw Engine::ArgumentError(type.name() + " is not a component type");
    return *info;
}

// The class is resolved before the null test, so a wrong type argument raises an error even when
// there is no game object to search. Otherwise the first component, in the object's own order,
// that is not destroyed and passes the class test wins. No match gives an empty Ref, not an error.
Ref<Component> FindComponent(detail::DomainState* st, const GameObject* go, const TypeArg& type) {
    const detail::ClassInfo& info = ObjectClassOf(st, type);
    if (!go) return {};
    for (const auto& c : go->components())
        if (!c->IsDestroyed() && info.isInstance(c.get())) return Ref<Component>(c);
    return {};
}

// Applies the same filter as FindComponent but keeps every match, in the object's component order.
// A null object or no match gives an empty list, while an unsuitable type argument still throws.
std::vector<Ref<Component>> FindComponents(detail::DomainState* st, const GameObject* go,
                                           const TypeArg& type) {
    const detail::ClassInfo& info = ObjectClassOf(st, type);
    std::vector<Ref<Component>> out;
    if (!go) return out;
    for (const auto& c : go->components())
        if (!c->IsDestroyed() && info.isInstance(c.get())) out.emplace_back(c);
    return out;
}

// The space named by an optional argument (the local axes when absent).
Engine::Space SpaceOf(const std::optional<Value>& value, int position, const char* member) {
    // Absence is a valid choice and differs from a value of the wrong kind, which fails in the
    // conversion below.
    if (!value) return Engine::Space::Self;
    try {
        return EnumOf<Engine::Space>(*value);
    } catch (const ConversionError& e) {
        // The conversion error does not say which argument it concerns, so it is rethrown with the
        // position and member added. For position 3 and Engine.Transform.Rotate the text starts
        // "bad argument #3 to 'Engine.Transform.Rotate'", followed by the converter's own message
        // in brackets.
        throw Engine::ArgumentError("bad argument #" + std::to_string(position) + " to '" + member +
                                    "' (" + e.what() + ")");
    }
}

// Text of a log message: texts as they are, other values in their short text form.
std::string MessageText(const Value& message) {
    return message.kind() == Value::Kind::Text ? message.AsText() : message.ToString();
}

// A scene as scripts see it: a plain table, or nil for none.
Value SceneValue(const Engine::Scene* scene) {
    if (!scene) return {};
    // The fields are read at the moment of the call. A table that a script keeps does not follow
    // later changes of the scene, and a fresh one has to be requested to see a new rootCount or
    // isLoaded.
    return Value::MakeTable({{"name", scene->name()},
                             {"handle", scene->handle()},
                             {"isLoaded", scene->isLoaded()},
                             {"rootCount", scene->rootCount()}});
}

// A local static is built on first use, so a Register call made during static initialisation of
// another source file still finds a constructed map. The map belongs to the process and not to a
// Domain: a type registered once can be added from every domain.
std::unordered_map<std::type_index, ComponentFactories::Factory>& Factories() {
    static std::unordered_map<std::type_index, ComponentFactories::Factory> factories;
    return factories;
}

// The live engine object a script value holds, or none.
Ref<Engine::Object> LiveObject(const Value& value) {
    // The kind is tested first so that AsObject is asked only of object values. Numbers, texts,
    // tables and nil thus end up as the same empty Ref as an object reference that tests false,
    // and the callers need a single check.
    if (value.kind() != Value::Kind::Object || !value.AsObject()) return {};
    return value.AsObject();
}

// The component lookups bound here capture st as a raw pointer. The DomainState must therefore
// stay alive, at the same address, for as long as scripts can call these methods.
void BindObjects(Domain& domain, detail::DomainState* st) {
    using Engine::Object;
    Bind<Object>(domain, "Engine.Object")
        // These three take any value: a destroyed object (or none) is no error here.
        .Static("Destroy",
                [](const Value& object) {
                    // An empty result is skipped silently, so destroying the same object twice
                    // from a script, or passing nil, does nothing here the second time.
                    if (auto o = LiveObject(object)) Object::Destroy(o.shared());
                })
        .Static("DestroyImmediate",
                [](const Value& object) {
                    if (auto o = LiveObject(object)) Object::DestroyImmediate(o.shared());
                })
        .Static("IsAlive",
                [](const Value& object) { return static_cast<bool>(LiveObject(object)); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .Method("ToString", &Object::ToString)
        .Property("name", &Object::name, &Object::SetName);

    // Shared by the "new" and "Create" entries, so both treat an omitted name alike and fall back
    // to the text "GameObject". The optional is this lambda's own copy, which is why its string
    // may be moved out.
    auto create = [](std::optional<std::string> name) {
        return GameObject::Create(name ? std::move(*name) : "GameObject");
    };
    Bind<GameObject>(domain, "Engine.GameObject")
        .Static("new", create)
        .Static("Create", create)
        .Static("Find", &GameObject::Find)
        .Static("DontDestroyOnLoad", &GameObject::DontDestroyOnLoad)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Method("SetActive", &GameObject::SetActive)
        .Field("layer", &GameObject::layer)
        .Field("tag", &GameObject::tag)
        .Property("transform", &GameObject::transform)
        .Method("GetComponent",
                [st](GameObject& go, TypeArg type) { return FindComponent(st, &go, type); })
        .Method("GetComponents",
                [st](GameObject& go, TypeArg type) { return FindComponents(st, &go, type); })
        .Method("AddComponent", [](GameObject& go, TypeArg type) {
            // Being bound does not make a class addable: it must also have a factory. The test
            // comes first because ComponentFactories::Create answers an unknown type with an empty
            // Ref, which a script would meet later as a missing component instead of an error
            // naming the type.
            if (!ComponentFactories::IsAllowed(type.type()))
                throw Engine::InvalidOperationError(type.name() + " cannot be added by scripts");
            return ComponentFactories::Create(type.type(), go);
        });

    // The lookups on a component go through its game object to the same helpers, so a component
    // can find its siblings and also itself. A null gameObject() is acceptable, since the helpers
    // test for it after checking the type.
    Bind<Component>(domain, "Engine.Component")
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Method(
            "GetComponent",
            [st](Component& c, TypeArg type) { return FindComponent(st, c.gameObject(), type); })
        .Method("GetComponents", [st](Component& c, TypeArg type) {
            return FindComponents(st, c.gameObject(), type);
        });

    Bind<Engine::Behaviour>(domain, "Engine.Behaviour")
        .Extends<Component>()
        .Property("enabled", &Engine::Behaviour::enabled, &Engine::Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Engine::Behaviour::isActiveAndEnabled);
}

void BindTransform(Domain& domain) {
    using Engine::Space;
    Bind<Space>(domain, "Engine.Space");

    // The setters are lambdas because the check lives in the parameter type: the script value has
    // to become a Position, Rotation, Angles or extent before the body runs, so a refused value
    // leaves the transform untouched. lossyScale, the direction vectors, root and childCount are
    // bound without a setter.
    Bind<Transform>(domain, "Engine.Transform")
        .Extends<Component>()
        // Transforms carry colliders into the physics worlds and are combined with their
        // parents': positions, rotations and scales are checked (checked.h).
        .Property("position", &Transform::position,
                  [](Transform& t, Position p) { t.SetPosition(p); })
        .Property("localPosition", &Transform::localPosition,
                  [](Transform& t, Position p) { t.SetLocalPosition(p); })
        .Property("rotation", &Transform::rotation,
                  [](Transform& t, Rotation q) { t.SetRotation(q); })
        .Property("localRotation", &Transform::localRotation,
                  [](Transform& t, Rotation q) { t.SetLocalRotation(q); })
        .Property("eulerAngles", &Transform::eulerAngles,
                  [](Transform& t, Angles a) { t.SetEulerAngles(a); })
        .Property("localEulerAngles", &Transform::localEulerAngles,
                  [](Transform& t, Angles a) { t.SetLocalEulerAngles(a); })
        .Property("localScale", &Transform::localScale,
                  [](Transform& t, Checked<Vector3, Range::Extent> s) { t.SetLocalScale(s); })
        .Property("lossyScale", &Transform::lossyScale)
        .Property("forward", &Transform::forward)
        .Property("up", &Transform::up)
        .Property("right", &Transform::right)
        .Property("parent", &Transform::parent,
                  [](Transform& t, Transform* parent) { t.SetParent(parent); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("SetParent",
                [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
                    // An omitted flag counts as true here. Assigning the parent property takes
                    // another route: it calls SetParent with one argument and so follows the
                    // default declared by the engine.
                    t.SetParent(parent, worldPositionStays.value_or(true));
                })
        .Method("Find", &Transform::Find)
        .Method("GetChild", &Transform::GetChild)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("Translate",
                [](Transform& t, Position translation, std::optional<Space> relativeTo) {
                    // The vector form and the three-number form below share one script name and
                    // one default, so Translate(v) and Translate(x, y, z) both move along the
                    // local axes unless a space is given.
                    t.Translate(translation, relativeTo.value_or(Space::Self));
                })
        .Method("Translate",
                [](Transform& t, Coordinate x, Coordinate y, Coordinate z,
                   std::optional<Space> relativeTo) {
                    // Each number has passed the coordinate range on its own before the vector is
                    // put together, which gives this form the same limits as the Position form.
                    t.Translate(Vector3{x, y, z}, relativeTo.value_or(Space::Self));
                })
        // Rotate(eulerAngles [, space]) or Rotate(axis, degrees [, space]).
        .Method("Rotate",
                [](Transform& t, Angles v, std::optional<Script::Value> second,
                   std::optional<Script::Value> third) {
                    // Both forms start with a vector, so one binding takes the rest as raw values
                    // and lets the kind of the second decide. Rotate(v, 90) turns by 90 degrees
                    // about the axis v, while Rotate(v, Space.World) reads v as Euler angles. This
                    // relies on a space value having a kind other than Integer or Number.
                    const char* name = "Engine.Transform.Rotate";
                    if (second && (second->kind() == Script::Value::Kind::Integer ||
                                   second->kind() == Script::Value::Kind::Number)) {
                        const double degrees = second->AsNumber();
                        // A zero-length axis has no direction to turn about, so it is refused
                        // along with an angle outside the finite range. Both are tested before the
                        // engine call, and both report argument 2, since that is what selected
                        // this form.
                        if (!InRange<Range::Finite>(degrees) || glm::length(Vector3(v)) == 0)
                            throw Engine::ArgumentError(
                                std::string("bad argument #2 to '") + name +
                                "' (a finite angle about a non-zero axis expected, got " +
                                NumberText(degrees) + ")");
                        // The space is the third argument in this form, and the position passed to
                        // SpaceOf must say so for its error text to point at the right value.
                        t.Rotate(v, static_cast<float>(degrees), SpaceOf(third, 3, name));
                        return;
                    }
                    // Reached when the second argument is missing or not a number. A third
                    // argument belongs to the axis form alone, so Rotate(v, nil, space) fails here
                    // instead of quietly dropping the space.
                    if (third)
                        throw Engine::ArgumentError(std::string("bad argument #2 to '") + name +
                                                    "' (degrees expected before the space)");
                    // In the Euler form the space is the second argument. When it is missing too,
                    // SpaceOf returns the local axes, which covers the plain Rotate(v).
                    t.Rotate(v, SpaceOf(second, 2, name));
                })
        .Method("LookAt",
                [](Transform& t, Position target, std::optional<Checked<Vector3>> worldUp) {
                    // The checked vector is converted explicitly so that both branches of the
                    // conditional have the same type. Without an up vector the engine's Math::Up
                    // is used.
                    t.LookAt(target, worldUp ? Vector3(*worldUp) : Engine::Math::Up);
                })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection);
}

// A state or parameter given by name or by name hash.
int HashArgument(const Script::Value& v, const char* method, const char* what = "parameter") {
    // Text is hashed on each call, while an integer is taken as a hash already computed, for
    // example by Engine.Animator.StringToHash, and is not hashed again. A value of kind Number is
    // refused even when it is whole. The method and what parameters serve the error text alone.
    if (v.kind() == Script::Value::Kind::Text) return Engine::Animator::StringToHash(v.AsText());
    // The range is tested before the narrowing cast. 2147483647 passes, while 2147483648 is
    // refused instead of turning into a different hash that could name another state or parameter.
    if (v.kind() == Script::Value::Kind::Integer &&
        v.AsInteger() >= std::numeric_limits<int>::min() &&
        v.AsInteger() <= std::numeric_limits<int>::max())
        return static_cast<int>(v.AsInteger());
    // The position is fixed as argument 1, so a method using this helper must take the name or
    // hash as its first script argument.
    throw Engine::ArgumentError(std::string("bad argument #1 to 'Engine.Animator.") + method +
                                "' (" + what + " name or hash expected, got " + v.ToString() + ")");
}

void BindAnimator(Domain& domain) {
    using Engine::Animator;
    using Engine::AnimatorOverrideController;
    using Engine::RuntimeAnimatorController;
    using Value = Script::Value;
    Bind<Engine::AnimationClip>(domain, "Engine.AnimationClip")
        .Field("length", &Engine::AnimationClip::length)
        .Field("loop", &Engine::AnimationClip::loop);
    Bind<RuntimeAnimatorController>(domain, "Engine.RuntimeAnimatorController")
        .Property("animationClips", [](const RuntimeAnimatorController& c) {
            // Converts the controller's clips into Refs that scripts can hold. The list is built
            // anew on each read, so a script that changes its list does not change the controller,
            // and a loop should read the property once and keep the result.
            std::vector<Ref<Engine::AnimationClip>> clips;
            for (auto& clip : c.animationClips())
                clips.emplace_back(clip);
            return clips;
        });
    Bind<AnimatorOverrideController>(domain, "Engine.AnimatorOverrideController")
        .Extends<RuntimeAnimatorController>()
        .Static(
            "New",
            [](Ref<RuntimeAnimatorController> controller) {
                // The name is derived from the source: a controller called Hero gives "Hero
                // (override)", and an empty reference gives just "override". The base controller
                // is handed over as a shared pointer and may be null.
                return Ref<AnimatorOverrideController>(std::make_shared<AnimatorOverrideController>(
                    controller ? controller->name() + " (override)" : "override",
                    controller.shared()));
            })
        .Property("runtimeAnimatorController",
                  [](const AnimatorOverrideController& c) {
                      return Ref<RuntimeAnimatorController>(c.runtimeAnimatorController());
                  })
        .Method("SetOverride",
                [](AnimatorOverrideController& c, const std::string& slot,
                   std::optional<Ref<Engine::AnimationClip>> clip) {
                    // An omitted clip is passed on as a null pointer, so the script can name a
                    // slot without a replacement. The engine's return value goes back to the
                    // script.
                    return c.SetOverride(slot, clip ? clip->shared() : nullptr);
                })
        .Method("GetOverride",
                [](const AnimatorOverrideController& c, const std::string& slot) {
                    return Ref<Engine::AnimationClip>(c.GetOverride(slot));
                })
        .Property("overridesCount", &AnimatorOverrideController::overridesCount);
    Bind<Animator>(domain, "Engine.Animator")
        .Extends<Engine::Behaviour>()
        .Static("StringToHash", &Animator::StringToHash)
        // Play(stateNameOrHash [, layer [, normalizedTime]]); layer −1 (the default) is the first
        // layer that has the state.
        .Method("Play",
                [](Animator& a, const Value& state, std::optional<int> layer,
                   std::optional<Checked<float>> normalizedTime) {
                    // Play("Run") becomes a call with the hash of "Run", layer -1 and time 0. The
                    // third argument to HashArgument replaces the word "parameter" in the error
                    // text, since a state is expected here.
                    a.Play(HashArgument(state, "Play", "state"), layer.value_or(-1),
                           normalizedTime ? float(*normalizedTime) : 0.0f);
                })
        .Property(
            "runtimeAnimatorController",
            [](const Animator& a) {
                return Ref<RuntimeAnimatorController>(a.runtimeAnimatorController());
            },
            [](Animator& a, std::optional<Ref<RuntimeAnimatorController>> c) {
                // The optional lets a script assign nil, which reaches the engine as a null
                // controller instead of failing in the argument conversion.
                a.SetRuntimeAnimatorController(c ? c->shared() : nullptr);
            })
        .Method("SetInteger", [](Animator& a, const Value& p,
                                 int v) { a.SetInteger(HashArgument(p, "SetInteger"), v); })
        .Method("GetInteger",
                [](const Animator& a, const Value& p) {
                    return a.GetInteger(HashArgument(p, "GetInteger"));
                })
        .Method("SetFloat", [](Animator& a, const Value& p,
                               float v) { a.SetFloat(HashArgument(p, "SetFloat"), v); })
        .Method("GetFloat", [](const Animator& a,
                               const Value& p) { return a.GetFloat(HashArgument(p, "GetFloat")); })
        .Method("SetBool", [](Animator& a, const Value& p,
                              bool v) { a.SetBool(HashArgument(p, "SetBool"), v); })
        .Method("GetBool", [](const Animator& a,
                              const Value& p) { return a.GetBool(HashArgument(p, "GetBool")); })
        .Method("SetTrigger",
                [](Animator& a, const Value& p) { a.SetTrigger(HashArgument(p, "SetTrigger")); })
        .Method(
            "ResetTrigger",
            [](Animator& a, const Value& p) { a.ResetTrigger(HashArgument(p, "ResetTrigger")); })
        .Method("HasState", &Animator::HasState)
        .Method("GetCurrentStateHash", &Animator::GetCurrentStateHash)
        .Method("GetCurrentStateName", &Animator::GetCurrentStateName)
        .Method("GetNormalizedTime", &Animator::GetNormalizedTime)
        .Method("IsInTransition", &Animator::IsInTransition)
        // SetLayerWeight(layer, weight): clamped to [0, 1].
        .Method("SetLayerWeight", [](Animator& a, int layer,
                                     Checked<float> weight) { a.SetLayerWeight(layer, weight); })
        .Method("GetLayerWeight", &Animator::GetLayerWeight)
        .Property("layerCount", &Animator::layerCount)
        .Property("speed", &Animator::speed,
                  [](Animator& a, Checked<float, Range::Extent> speed) { a.speed = speed; });
    // Lets AddComponent accept this class. Without the call scripts could still use animators they
    // find on an object, but adding one would raise the InvalidOperationError from BindObjects.
    ComponentFactories::Allow<Animator>();
}

void BindStatics(Domain& domain) {
    using Engine::Application;
    using Engine::Time;
    // timeScale is the one entry here with a setter; the other clock values are bound for reading.
    // Its argument goes through the TimeScale range before SetTimeScale sees it.
    Bind<Time>(domain, "Engine.Time")
        .StaticProperty("time", &Time::time)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("timeScale", &Time::timeScale,
                        [](Checked<float, TimeScale> scale) { Time::SetTimeScale(scale); })
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("frameCount", &Time::frameCount);

    // Makes one handler per severity. The level is captured by value because the handler lives on
    // in the binding long after this call has returned.
    auto write = [](Engine::LogLevel level) {
        return [level](const Script::Value& message) {
            Engine::Log::Write(level, MessageText(message));
        };
    };
    Bind<Engine::Log>(domain, "Engine.Log")
        .Static("Info", write(Engine::LogLevel::Info))
        .Static("Warning", write(Engine::LogLevel::Warning))
        .Static("Error", write(Engine::LogLevel::Error));

    // The platform and the system language are handed out as their names in text form, so scripts
    // compare them with strings and do not depend on the numeric order of the engine's
    // enumerations.
    Bind<Application>(domain, "Engine.Application")
        .StaticProperty("platform",
                        [] { return std::string(Engine::PlatformName(Application::platform())); })
        .StaticProperty(
            "systemLanguage",
            [] { return std::string(Engine::LanguageName(Application::systemLanguage())); })
        .StaticProperty("persistentDataPath", &Application::persistentDataPath)
        .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
        .StaticProperty("identifier", &Application::identifier)
        .StaticProperty("isPlaying", &Application::isPlaying)
        .Static("Quit", &Application::Quit);

    using Engine::SystemInfo;
    Bind<SystemInfo>(domain, "Engine.SystemInfo")
        .StaticProperty("deviceName", &SystemInfo::deviceName)
        .StaticProperty("deviceModel", &SystemInfo::deviceModel)
        .StaticProperty("graphicsDeviceName", &SystemInfo::graphicsDeviceName)
        .StaticProperty("maxTextureSize", &SystemInfo::maxTextureSize)
        .StaticProperty("operatingSystem", &SystemInfo::operatingSystem)
        .Static("SupportsAstc6x6", &SystemInfo::SupportsAstc6x6);

    using Engine::Screen;
    Bind<Screen>(domain, "Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("fullScreen", &Screen::fullScreen, &Screen::SetFullScreen)
        .StaticProperty("currentResolution", &Screen::currentResolution)
        .StaticProperty("sleepTimeout", &Screen::sleepTimeout, &Screen::SetSleepTimeout)
        // Bounded by the graphics context (`SystemInfo.maxTextureSize`): a frame and every
        // screenshot are made at this size.
        .Static("SetResolution", [](int width, int height, std::optional<bool> fullScreen) {
            // An omitted flag keeps the current mode, read at the time of the call:
            // SetResolution(1280, 720) made in full screen asks for full screen again.
            Screen::SetResolution(width, height, fullScreen.value_or(Screen::fullScreen()));
        });
    Bind<Engine::SleepTimeout>(domain, "Engine.SleepTimeout")
        .StaticProperty("NeverSleep", [] { return Engine::SleepTimeout::NeverSleep; })
        .StaticProperty("SystemSetting", [] { return Engine::SleepTimeout::SystemSetting; });
    using Engine::QualitySettings;
    Bind<QualitySettings>(domain, "Engine.QualitySettings")
        .StaticProperty("names", &QualitySettings::names)
        .Static("GetQualityLevel", &QualitySettings::GetQualityLevel)
        .Static("SetQualityLevel", [](int level, std::optional<bool> expensive) {
            // An omitted second argument counts as true, so a script must pass false explicitly to
            // ask for the other behaviour.
            QualitySettings::SetQualityLevel(level, expensive.value_or(true));
        });

    using Engine::LoadSceneMode;
    using Engine::SceneManager;
    Bind<LoadSceneMode>(domain, "Engine.LoadSceneMode");
    Bind<SceneManager>(domain, "Engine.SceneManager")
        .Static("LoadScene",
                [](const std::string& name, std::optional<LoadSceneMode> mode) {
                    // Loads with LoadSceneMode::Single when no mode is given. A null result from
                    // the scene manager becomes nil, which is how a script can tell that it got no
                    // scene.
                    return SceneValue(
                        SceneManager::LoadScene(name, mode.value_or(LoadSceneMode::Single)));
                })
        .Static("GetActiveScene", [] { return SceneValue(SceneManager::GetActiveScene()); })
        .Static(
            "GetSceneByName",
            [](std::string_view name) { return SceneValue(SceneManager::GetSceneByName(name)); })
        .Static("CanLoad", &SceneManager::CanLoad);

    using Engine::Preferences;
    // The three typed getters take an optional default. If it is omitted they pass an empty text,
    // 0 or 0.0, so the engine function receives a fallback of its own type in each case.
    Bind<Preferences>(domain, "Engine.Preferences")
        .Static("HasKey", &Preferences::HasKey)
        .Static("GetString",
                [](const std::string& key, std::optional<std::string> defaultValue) {
                    return Preferences::GetString(key, defaultValue.value_or(std::string()));
                })
        .Static("SetString", &Preferences::SetString)
        .Static("GetInt",
                [](const std::string& key, std::optional<int> defaultValue) {
                    return Preferences::GetInt(key, defaultValue.value_or(0));
                })
        .Static("SetInt", &Preferences::SetInt)
        .Static("GetFloat",
                [](const std::string& key, std::optional<float> defaultValue) {
                    return Preferences::GetFloat(key, defaultValue.value_or(0.0f));
                })
        .Static("SetFloat", &Preferences::SetFloat)
        .Static("DeleteKey", &Preferences::DeleteKey)
        .Static("DeleteAll", &Preferences::DeleteAll)
        .Static("Save", &Preferences::Save);

    namespace Math = Engine::Math;
    // A namespace cannot be a template argument, so the empty tag type stands for it. This binding
    // also has to exist before BindValueTypes runs, because the value types' source receives the
    // Engine.Math table as its second argument.
    Bind<MathStatics>(domain, "Engine.Math")
        .Static("Euler", [](Vector3 degrees) { return Math::Euler(degrees); })
        .Static("Euler", [](float x, float y, float z) { return Math::Euler(x, y, z); })
        .Static("EulerAngles", &Math::EulerAngles)
        .Static("AngleAxis", &Math::AngleAxis)
        .Static("LookRotation",
                [](Vector3 forward, std::optional<Vector3> up) {
                    return Math::LookRotation(forward, up.value_or(Math::Up));
                })
        .Static("Angle", &Math::Angle)
        .Static("Approximately", [](Vector3 a, Vector3 b, std::optional<float> epsilon) {
            // Without an explicit epsilon the comparison uses 0.0001. A script working at a much
            // larger or smaller scale should pass its own tolerance.
            return Math::Approximately(a, b, epsilon.value_or(1e-4f));
        });
}

}  // namespace

// Registering a type again replaces its earlier factory, so the last call wins. Components already
// made are not affected.
void ComponentFactories::Register(std::type_index type, Factory factory) {
    Factories()[type] = std::move(factory);
}

// The lookup is by exact type. Allowing a derived class does not allow its base, nor the other way
// round, so each class that scripts may add needs its own entry.
bool ComponentFactories::IsAllowed(std::type_index type) {
    return Factories().count(type) != 0;
}

// An unregistered type gives an empty Ref and no exception. Callers that want an error, such as
// AddComponent, ask IsAllowed first.
Engine::Ref<Engine::Component> ComponentFactories::Create(std::type_index type,
                                                          Engine::GameObject& go) {
    auto it = Factories().find(type);
    if (it == Factories().end()) return {};
    return it->second(go);
}

// Lua reads metamethods raw from an object's metatable and does not follow the member lookup, so a
// bound method has to be stored there under the event's name. The function is copied as it is now:
// the method must be bound before this call, and binding it anew later does not update the
// metamethod.
void UseMethodAsMetamethod(const Domain& domain, std::type_index type, std::string_view event,
                           std::string_view method) {
    detail::DomainState& st = detail::Access::State(domain);
    st.CheckOpen();
    const detail::ClassInfo* info = detail::FindClass(&st, type);
    // A class may be known and still have no instance metatable, and then there is nowhere to
    // store the metamethod. Both cases end in the same error, before the Lua stack is touched.
    if (!info || info->metatableRef == LUA_NOREF)
        throw Engine::ArgumentError("no bound engine object class for the metamethod '" +
                                    std::string(event) + "'");
    lua_State* L = st.current;
    if (!lua_checkstack(L, 4)) throw ScriptError("script stack overflow", "");
    // The height on entry is kept so that the success path and the failed lookup both leave the
    // stack as they found it.
    int top = lua_gettop(L);
    bool found = false;
    // Searches the class first and then its bases, so the nearest definition wins: for
    // Engine.Animator the order is Animator, Behaviour, Component. Resetting the top in each round
    // drops the member table and the value left by the previous miss. A member that is not a
    // function is passed over. After a hit the member table and the function remain on the stack.
    for (const detail::ClassInfo* c = info; c && !found; c = c->base) {
        lua_settop(L, top);
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->membersRef);
        lua_pushlstring(L, method.data(), method.size());
        found = lua_rawget(L, -2) == LUA_TFUNCTION;
    }
    if (!found) {
        lua_settop(L, top);
        throw Engine::ArgumentError("'" + info->name + "' has no bound method '" +
                                    std::string(method) + "'");
    }
    // Only the requested class's metatable is written, even when the method was found in a base,
    // so the base keeps its own behaviour.
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
    lua_pushlstring(L, event.data(), event.size());
    // The stack now holds function, metatable, event from the bottom up, so -3 is the function.
    // Once its copy is pushed, -3 is the metatable, which is the index lua_rawset needs with the
    // key and value above it.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

void BindEngine(Domain& domain) {
    detail::DomainState& st = detail::Access::State(domain);
    st.CheckOpen();
    // GameObject serves as the marker that the engine is already bound to this domain, which makes
    // a repeated call return without rebinding anything.
    if (detail::FindClass(&st, typeid(GameObject))) return;
    // The order matters. BindObjects comes first because it binds Component and Behaviour, which
    // the transform and animator classes extend. BindValueTypes comes last because it looks up
    // Engine and Engine.Math in the script's globals, and Engine.Math is bound in BindStatics.
    BindObjects(domain, &st);
    BindTransform(domain);
    BindAnimator(domain);
    BindStatics(domain);
    BindValueTypes(st);
}

namespace {

// The asset kind a script names with a class table (`Engine.Texture2D`), for bundle loads.
Engine::AssetBundle::Kind BundleKindOf(const TypeArg& type) {
    using namespace Engine;
    // Maps the class table to the kind the bundle loader works with. A class without a branch here
    // ends in the error below, even if it is bound, so a further asset type needs its own line
    // before LoadAsset can be asked for it.
    if (type.Is<TextAsset>()) return AssetTypeOf<TextAsset>::kind;
    if (type.Is<Texture2D>()) return AssetTypeOf<Texture2D>::kind;
    if (type.Is<Sprite>()) return AssetTypeOf<Sprite>::kind;
    if (type.Is<SpriteAtlas>()) return AssetTypeOf<SpriteAtlas>::kind;
    if (type.Is<AudioClip>()) return AssetTypeOf<AudioClip>::kind;
    if (type.Is<ObjectTemplate>()) return AssetTypeOf<ObjectTemplate>::kind;
    if (type.Is<Material>()) return AssetTypeOf<Material>::kind;
    if (type.Is<Mesh>()) return AssetTypeOf<Mesh>::kind;
    if (type.Is<AssetBundleManifest>()) return AssetTypeOf<AssetBundleManifest>::kind;
    if (type.Is<NavMeshData>()) return AssetTypeOf<NavMeshData>::kind;
    if (type.Is<Object>()) return AssetTypeOf<Object>::kind;
    throw Engine::ArgumentError(type.name() + " is not an asset type a bundle holds");
}

}  // namespace

void BindAssets(Domain& domain) {
    using namespace Engine;
    // The classes below that extend Behaviour need it bound already, and BindEngine does that, so
    // BindEngine belongs before this function.
    Bind<AssetBundle>(domain, "Engine.AssetBundle")
        .Static("LoadFromMemory",
                [](std::vector<std::uint8_t> bytes) {
                    // The bytes arrive as this lambda's own vector, so they can be moved into the
                    // bundle without a second copy of what may be a large buffer.
                    return AssetBundle::LoadFromMemory(std::move(bytes));
                })
        .Static("GetAllLoadedAssetBundles", &AssetBundle::GetAllLoadedAssetBundles)
        .Method("Contains",
                [](const AssetBundle& b, const std::string& path) { return b.Contains(path); })
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("GetAllScenePaths", &AssetBundle::GetAllScenePaths)
        .Method("LoadAsset",
                [](AssetBundle& b, TypeArg type, const std::string& path) {
                    // Scripts give the type first and the path second, while the engine call takes
                    // them the other way round. An unsuitable type throws in BundleKindOf before
                    // the bundle is asked for anything.
                    return b.LoadAssetOfType(path, BundleKindOf(type));
                })
        .Method("Unload", &AssetBundle::Unload);
    Bind<TextAsset>(domain, "Engine.TextAsset")
        .Property("text", &TextAsset::text)
        .Property("bytes", &TextAsset::bytes);
    Bind<Texture2D>(domain, "Engine.Texture2D")
        .Static("New",
                [](int width, int height, std::optional<bool> withAlpha) {
                    // Runs before the multiplication below, so that the cast to an unsigned type
                    // is applied to dimensions that have passed the size check.
                    SystemInfo::CheckTextureSize("Engine.Texture2D.New: size", width, height);
                    // Widening the width first makes the product unsigned and wide: 50000 by 50000
                    // is 2500000000, more than an int holds. Four is passed as the element size
                    // for both formats, so a texture without alpha is budgeted like one with it.
                    CheckHostAllocation(static_cast<std::size_t>(width) * height, 4,
                                        "Engine.Texture2D.New");
                    return Ref<Texture2D>(std::make_shared<Texture2D>(
                        width, height,
                        withAlpha.value_or(true) ? TextureFormat::RGBA32 : TextureFormat::RGB24,
                        false));
                })
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .Field("linear", &Texture2D::linear)
        .Method("GetPixels", &Texture2D::GetPixels)
        .Method("SetPixels",
                [](Texture2D& t, const std::vector<Engine::Color>& colors) { t.SetPixels(colors); })
        .Method("GetPixel",
                [](Texture2D& t, int x, int y) {
                    // Rows from the bottom, as `GetPixels` orders them.
                    Engine::Color32 c = t.GetPixel(x, t.height() - 1 - y);
                    // Colour bytes from 0 to 255 become fractions from 0 to 1, so 51 gives 0.2.
                    // For the row flip above, in a texture 4 high a script's y of 0 reads stored
                    // row 3, and y of 3 reads row 0.
                    return Engine::Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
                })
        .Method("ReadPixels", &Texture2D::ReadPixels)
        .Method("Apply", &Texture2D::Apply)
        .Method("EncodeToPNG", &Texture2D::EncodeToPNG);
    Bind<Sprite>(domain, "Engine.Sprite")
        .Static("Create",
                [](Ref<Engine::Object> source, Engine::Rect rect,
                   std::optional<Engine::Vector2> pivot) -> Ref<Sprite> {
                    const Engine::Vector2 p = pivot.value_or(Engine::Vector2{0.5f, 0.5f});
                    // The source is declared as a plain object because two classes are accepted. A
                    // render texture makes its own sprite; anything else is cast to Texture2D and
                    // handed to Sprite::Create with the same rectangle and pivot.
                    if (auto rt = Engine::RefCast<Engine::RenderTexture>(source))
                        return Ref<Sprite>(rt->CreateSprite(rect, p));
                    return Ref<Sprite>(Sprite::Create(Engine::RefCast<Texture2D>(source), rect, p));
                })
        .Property("texture", &Sprite::texture)
        .Property("rect", &Sprite::rect)
        .Property("pivot", &Sprite::pivot);
    Bind<SpriteAtlas>(domain, "Engine.SpriteAtlas")
        .Property("tag", &SpriteAtlas::tag)
        .Property("spriteCount", &SpriteAtlas::spriteCount)
        .Property("texture", &SpriteAtlas::texture)
        .Method("GetSprite", &SpriteAtlas::GetSprite)
        .Method("GetSpriteNames", &SpriteAtlas::GetSpriteNames);
    Bind<AudioClip>(domain, "Engine.AudioClip")
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency)
        .Property("samples", &AudioClip::samples)
        .Property("length", &AudioClip::length);
    // Volume and time go through the engine's setters, while pitch is assigned straight to the
    // member. For pitch, the Range::Pitch parameter is therefore the one check on the way from
    // script to component.
    Bind<AudioSource>(domain, "Engine.AudioSource")
        .Extends<Behaviour>()
        .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
        // The mixer only ever sees finite volumes, pitches and positions.
        .Property("volume", &AudioSource::volume,
                  [](AudioSource& s, Checked<float> volume) { s.SetVolume(volume); })
        .Property("pitch", &AudioSource::pitch,
                  [](AudioSource& s, Checked<float, Range::Pitch> pitch) { s.pitch = pitch; })
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time,
                  [](AudioSource& s, Checked<float> seconds) { s.SetTime(seconds); })
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("PlayOneShot",
                [](AudioSource& s, Ref<AudioClip> clip,
                   std::optional<Checked<float, Range::Extent>> volumeScale) {
                    // An omitted scale plays the clip at 1.0. The clip reference is this lambda's
                    // own copy, so it is moved on to the source.
                    s.PlayOneShot(std::move(clip), volumeScale ? float(*volumeScale) : 1.0f);
                })
        .Method("GetOutputData",
                [](const AudioSource& s, int samples, int channel) {
                    // Checked before the buffer is made: a script must not size host memory.
                    if (samples < 0 || samples > AudioSource::kHistoryFrames)
                        throw Engine::ArgumentError(
                            "bad argument #1 to 'Engine.AudioSource.GetOutputData' (a sample "
                            "count from 0 to " +
                            std::to_string(AudioSource::kHistoryFrames) + " expected, got " +
                            std::to_string(samples) + ")");
                    // The range test above also makes this cast valid, since a negative count
                    // would turn into a huge unsigned size. A count of 0 passes and gives an empty
                    // list. The engine fills the buffer in place, so its length is what tells it
                    // how many samples to write.
                    std::vector<float> out(static_cast<std::size_t>(samples));
                    s.GetOutputData(out, channel);
                    return out;
                })
        .Method("GetSpectrumData", [](const AudioSource& s, int samples, int channel,
                                      std::optional<Audio::FFTWindow> window) {
            // Has to stay ahead of the allocation: the count comes from the script and sets the
            // size of the buffer. Without a window argument the BlackmanHarris window is used.
            Audio::CheckSpectrumSize(samples);
            std::vector<float> out(static_cast<std::size_t>(samples));
            s.GetSpectrumData(out, channel, window.value_or(Audio::FFTWindow::BlackmanHarris));
            return out;
        });
    // Binding and permission to add are separate steps, so each component class in this function
    // that scripts may create is followed by its own Allow call.
    ComponentFactories::Allow<AudioSource>();
    Bind<Audio::FFTWindow>(domain, "Engine.FFTWindow");
    Bind<Text>(domain, "Engine.Text")
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("color", &Text::color);
    ComponentFactories::Allow<Text>();
    Bind<SpriteRenderer>(domain, "Engine.SpriteRenderer")
        .Extends<Behaviour>()
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    ComponentFactories::Allow<SpriteRenderer>();
    Bind<Material>(domain, "Engine.Material")
        .Static("New",
                [](std::optional<std::string> shader) {
                    // A new material is named "Material" and uses the shader called "Standard"
                    // unless the script names another. It is returned inside a Ref, which shares
                    // ownership with the script.
                    auto m = std::make_shared<Material>("Material");
                    m->shader = shader.value_or("Standard");
                    return Ref<Material>(m);
                })
        .Field("shader", &Material::shader)
        .Property("mainTexture", &Material::GetMainTexture, &Material::SetMainTexture)
        .Field("color", &Material::color)
        .Property("metallic", &Material::metallic,
                  [](Material& m, Checked<float> v) { m.metallic = v; })
        .Property("roughness", &Material::roughness,
                  [](Material& m, Checked<float> v) { m.roughness = v; })
        .Field("metallicRoughnessTexture", &Material::metallicRoughnessTexture)
        .Field("normalTexture", &Material::normalTexture)
        .Property("normalScale", &Material::normalScale,
                  [](Material& m, Checked<float> v) { m.normalScale = v; })
        .Field("occlusionTexture", &Material::occlusionTexture)
        .Property("occlusionStrength", &Material::occlusionStrength,
                  [](Material& m, Checked<float> v) { m.occlusionStrength = v; })
        .Property("emissive", &Material::emissive,
                  [](Material& m, const Engine::Color& c) {
                      // The colour is not wrapped in a Checked type, so its four components are
                      // tested one by one. The assignment comes after the loop: if any component
                      // is refused, the material keeps its former emissive colour.
                      for (float v : {c.r, c.g, c.b, c.a})
                          CheckNumber<Range::Finite>(v);
                      m.emissive = c;
                  })
        .Field("emissiveTexture", &Material::emissiveTexture)
        .Field("alphaMode", &Material::alphaMode)
        .Property("alphaCutoff", &Material::alphaCutoff,
                  [](Material& m, Checked<float> v) { m.alphaCutoff = v; })
        .Field("doubleSided", &Material::doubleSided);
    Bind<AlphaMode>(domain, "Engine.AlphaMode");
    Bind<Mesh>(domain, "Engine.Mesh")
        .Static("New", [] { return Ref<Mesh>(std::make_shared<Mesh>("Mesh")); })
        .Method("RecalculateBounds", &Mesh::RecalculateBounds)
        .Method("RecalculateNormals", &Mesh::RecalculateNormals)
        .Field("vertices", &Mesh::vertices)
        .Field("normals", &Mesh::normals)
        .Field("uv", &Mesh::uv)
        .Field("triangles", &Mesh::triangles);
    Bind<AssetBundleManifest>(domain, "Engine.AssetBundleManifest")
        .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies);
    Bind<ObjectTemplate>(domain, "Engine.ObjectTemplate")
        .Method("Instantiate", [](ObjectTemplate& t, std::optional<Ref<Transform>> parent) {
            // The optional covers an omitted argument and the inner test an empty reference;
            // either way the template is instantiated with a null parent. Both tests are needed,
            // since a present optional may still hold an empty Ref.
            return t.Instantiate(parent && *parent ? parent->get() : nullptr);
        });
}

}  // namespace Script
