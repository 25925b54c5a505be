#pragma once
// The delegate registrations of a script domain: every callback shape and host callback type
// that script functions may become. The boot sequence calls the six groups in this order, after
// loading the script assembly and before the scripts' "Awake".

namespace Script {
class Domain;
}

namespace App {

class Register {
public:
    /// Plain shapes used across the host (loads, events, UI text, timers).
    static void Base(Script::Domain& domain);
    /// Comparisons for sorting script objects and integers.
    static void Comparison(Script::Domain& domain);
    /// The engine's event callbacks.
    static void Events(Script::Domain& domain);
    /// Getters, setters and callbacks of the tweening layer.
    static void Tweening(Script::Domain& domain);
    /// The UI toolkit's callbacks (list items, events, transitions, tweeners).
    static void Widgets(Script::Domain& domain);
    /// The skeletal animation runtime's callbacks.
    static void Skeletons(Script::Domain& domain);
    /// All six groups in order.
    static void All(Script::Domain& domain);
};

}  // namespace App
