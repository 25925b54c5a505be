#pragma once
// Graphs and the wrapper that shows a scene object inside the UI.

#include "platform/engine/game_object.h"
#include "platform/ui/object.h"

namespace UI {

class Graph;

/// Shows a live scene object inside the UI. A graph displays the wrapper
/// (`Graph::SetNativeObject`); the wrapper knows the UI object that shows it (`owner`).
class SceneWrapper : public Engine::Object {
public:
    /// A wrapper showing nothing.
    SceneWrapper() = default;
    /// A wrapper showing `target`.
    explicit SceneWrapper(Ref<Engine::GameObject> target) : _target(std::move(target)) {}

    /// The scene object shown; empty when none is set or it has been destroyed.
    Ref<Engine::GameObject> target() const { return _target ? _target : nullptr; }
    /// Shows `target` (an empty reference shows nothing).
    void SetTarget(Ref<Engine::GameObject> target) { _target = std::move(target); }
    /// The graph that displays this wrapper, or empty.
    Ref<Graph> owner() const;

private:
    friend class Graph;
    Ref<Engine::GameObject> _target;
    std::weak_ptr<Engine::Object> _owner;
};

/// An object that draws simple shapes or displays a native object: here, a `SceneWrapper`.
/// Package elements of type "graph" become graphs.
class Graph : public Object {
public:
    /// The wrapper displayed, or empty.
    Ref<SceneWrapper> nativeObject() const { return _native ? _native : nullptr; }
    /// Displays `wrapper` (replacing the previous one); an empty reference clears it.
    void SetNativeObject(const Ref<SceneWrapper>& wrapper);

protected:
    void OnDispose() override;

private:
    Ref<SceneWrapper> _native;
};

}  // namespace UI
