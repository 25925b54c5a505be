#pragma once
// Script bindings of the engine: the classes scripts reach under `Engine.` (docs/scripting.md
// lists every member).
//
//   Engine.Object        GetInstanceID(), name, ToString(); Destroy, DestroyImmediate, IsAlive
//   Engine.GameObject    new/Create, Find, DontDestroyOnLoad; activeSelf, activeInHierarchy,
//                        SetActive, layer, tag, transform, GetComponent(type),
//                        GetComponents(type), AddComponent(type)
//   Engine.Component     gameObject, transform, GetComponent(type)
//   Engine.Behaviour     enabled, isActiveAndEnabled
//   Engine.Transform     poses, tree, directions, Translate, Rotate, LookAt, point conversion
//   Engine.Animator      StringToHash, Play, HasState, current state, speed
//   Engine.Time, Engine.Log, Engine.Application, Engine.SystemInfo, Engine.Screen,
//   Engine.SceneManager, Engine.Preferences, Engine.Math      statics
//   Engine.Space, Engine.LoadSceneMode                        names of enumeration values
//   Engine.Vector2/3/4, Engine.Quaternion, Engine.Color       value types (value_types.h)
//
// Nothing bound here reaches the file system or other processes: the application's folders
// are texts, preferences are keys of the host's own store, `Application.Quit` asks the player
// to end after the frame.

#include <functional>
#include <string_view>
#include <typeindex>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/script/domain.h"
#include "platform/script/value_types.h"

namespace Script {

/// Binds the engine core classes and value types in `domain`. Call it once per domain, before
/// the assembly's scripts run; a second call does nothing.
void BindEngine(Domain& domain);

/// Binds the asset types (`Engine.TextAsset`, `Engine.Texture2D`, `Engine.Sprite`,
/// `Engine.SpriteAtlas`, `Engine.AudioClip`, `Engine.Material`, `Engine.AssetBundleManifest`,
/// `Engine.ObjectTemplate`) in `domain`. Call it once, after `BindEngine`.
void BindAssets(Domain& domain);

/// Binds the visual types and input: `Engine.Camera`, `Engine.RenderTexture`, `Engine.Light`,
/// `Engine.MeshFilter`, `Engine.MeshRenderer`, `Engine.CameraRenderSettings`,
/// `Engine.ScreenCapture`, `Engine.Input` and the names of `Engine.KeyCode`, `Engine.TouchPhase`,
/// `Engine.CameraClearFlags`. Call it once, after `BindAssets`.
void BindGraphics(Domain& domain);

/// The component types that scripts may create with `gameObject:AddComponent(Engine.X)`
/// (process-wide, like the engine's component registry). `BindEngine` allows
/// `Engine.Animator`; other modules allow their own creatable components. A component type
/// must also be bound to be named by scripts.
class ComponentFactories {
public:
    /// Creates a component on a scene object.
    using Factory = std::function<Engine::Ref<Engine::Component>(Engine::GameObject&)>;

    /// Allows scripts to add components of type `T` (default-constructible).
    template <class T>
    static void Allow() {
        Register(typeid(T), [](Engine::GameObject& go) -> Engine::Ref<Engine::Component> {
            return go.AddComponent<T>();
        });
    }
    /// Registers (or replaces) the factory of `type`.
    static void Register(std::type_index type, Factory factory);
    /// Whether scripts may add components of `type`.
    static bool IsAllowed(std::type_index type);
    /// Adds a component of `type` to `go`; none when the type is not allowed.
    static Engine::Ref<Engine::Component> Create(std::type_index type, Engine::GameObject& go);
};

/// Makes the Lua metamethod `event` ("__pairs", say) of the instances of the bound class
/// `type` call its bound instance method `method` with the instance. Fails with
/// `Engine::ArgumentError` when the class or the method is not bound.
void UseMethodAsMetamethod(const Domain& domain, std::type_index type, std::string_view event,
                           std::string_view method);

}  // namespace Script
