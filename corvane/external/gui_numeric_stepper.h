#pragma once
// `GUINumericStepper`: a slider with a subtract and an add button (its children "subtract"
// and "add", either may be missing) that move the value by `step`. A click that would pass the
// minimum or maximum changes nothing; the value is never clamped.

#include "platform/ui/slider.h"

namespace Corvane::External {

class GUINumericStepper : public UI::Slider {
public:
    /// Amount added or subtracted per click.
    double step = 1;

    /// value − step, when value ≥ min + step.
    void SubtractClick();
    /// value + step, when value ≤ max − step.
    void AddClick();

    /// The slider's construction, then the click handlers of "subtract" and "add".
    void ConstructExtension(const UI::PackageItem& item) override;
};

}  // namespace Corvane::External
