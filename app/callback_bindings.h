#pragma once
// Host APIs that take the engine's event callbacks and the comparisons of the delegate
// registrations (register.h), so that scripts can hand the host those callbacks:
//
//   Engine.Events.Event, FloatEvent, IntEvent, StringEvent, Vector2Event, Vector3Event,
//   DirectorEvent     New(), AddListener(fn), RemoveListener(fn), RemoveAllListeners(),
//                     Invoke([argument]), listenerCount
//   Corvane.Collections.Sorting   Sort(list, comparison), SortIntegers(list, comparison)
//
// `Invoke` runs the listeners in the order they were added, each guarded (an error is logged and
// the next listener still runs); listeners added or removed meanwhile count from the next
// `Invoke`. `Sort` returns a new array sorted stably by `comparison(a, b)` (negative, zero or
// positive); an error raised by the comparison ends the sort as a script error.

namespace Script {
class Domain;
}

namespace App {

/// Binds the event classes and `Corvane.Collections.Sorting` in `domain`.
void BindCallbackApis(Script::Domain& domain);

}  // namespace App
