#pragma once
// Names shared by every header of the UI toolkit: the reference type, the point type and the
// callback shapes that code outside the toolkit (scripts, host components) hands in.

#include <functional>
#include <string>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace UI {

/// Reference to a toolkit object that tests liveness (set only while present and not disposed).
template <class T>
using Ref = Engine::Ref<T>;

/// A point or a size in UI units; x grows to the right, y grows downwards.
using Vec2 = Engine::Vector2;

class Object;
class Component;
class Controller;
class Transition;
class Tweener;
class Root;
class Package;
class PackageItem;
struct EventContext;
class ElementData;

/// Event callback without argument.
using EventCallback0 = std::function<void()>;
/// Event callback that receives the event context (sender, initiator, data, propagation).
using EventCallback1 = std::function<void(EventContext&)>;
/// Fills or updates one list item: (item index, item object).
using ListItemRenderer = std::function<void(int index, Ref<Object> item)>;
/// Chooses the package item a list item is made from: item index → item address ("ui://...").
/// An empty answer means the list's default item.
using ListItemProvider = std::function<std::string(int index)>;
/// Called once when a transition has played to its end.
using PlayCompleteCallback = std::function<void()>;
/// Called when a transition's playback passes one of its labels.
using TransitionHook = std::function<void()>;
/// Tweener callback without argument.
using TweenCallback = std::function<void()>;
/// Tweener callback that receives the tweener.
using TweenCallback1 = std::function<void(Tweener&)>;

/// Creates a toolkit object of type `T`, held by `std::shared_ptr` as the toolkit requires.
template <class T, class... Args>
Ref<T> Create(Args&&... args) {
    return Ref<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

}  // namespace UI
