/*
 * Moves a slider by one step per click, through two optional child buttons wired up at
 * construction.
 */
#include "corvane/external/gui_numeric_stepper.h"

namespace Corvane::External {

void GUINumericStepper::SubtractClick() {
    // With min 0 and step 5, a value of 5 goes to 0, but 3 stays at 3.
    if (value() >= min() + step) SetValue(value() - step);
}

void GUINumericStepper::AddClick() {
    if (value() <= max() - step) SetValue(value() + step);
}

void GUINumericStepper::ConstructExtension(const UI::PackageItem& item) {
    UI::Slider::ConstructExtension(item);
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    // The handlers hold the stepper weakly, so its own buttons cannot keep it alive.
    auto on = [weak](void (GUINumericStepper::*click)()) {
        return [weak, click] {
            if (auto self = std::static_pointer_cast<GUINumericStepper>(weak.lock()))
                ((*self).*click)();
        };
    };
    if (auto subtract = GetChild("subtract"))
        subtract->OnClick(on(&GUINumericStepper::SubtractClick));
    if (auto add = GetChild("add")) add->OnClick(on(&GUINumericStepper::AddClick));
}

}  // namespace Corvane::External
