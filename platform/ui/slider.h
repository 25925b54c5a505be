#pragma once
// Sliders: a value between a minimum and a maximum, in 64-bit floating point.

#include "platform/ui/component.h"

namespace UI {

/// A component holding a value between `min` and `max` (default 0 to 100). Setting the value
/// stores it as given; `percent` clamps. Package items of kind "slider" become sliders.
class Slider : public Component {
public:
    /// The current value.
    double value() const { return _value; }
    /// Sets the value as given (no clamping, no event).
    void SetValue(double value) { _value = value; }
    /// The lowest value.
    double min() const { return _min; }
    /// See `min`.
    void SetMin(double min) { _min = min; }
    /// The highest value.
    double max() const { return _max; }
    /// See `max`.
    void SetMax(double max) { _max = max; }
    /// (value − min) / (max − min), clamped to [0, 1]; 0 when max ≤ min.
    double percent() const;

    void ConstructExtension(const PackageItem& item) override;
    void SetupAfterAdd(const ElementData& element) override;

private:
    void Apply(const ElementData& data);
    double _value = 0, _min = 0, _max = 100;
};

}  // namespace UI
