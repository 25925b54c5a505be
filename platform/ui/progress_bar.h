#pragma once
// Progress bars, with their own value tween.

#include "platform/ui/component.h"

namespace UI {

/// How a progress bar writes its "title" child.
enum class ProgressTitle {
    Percent,      ///< "57%"
    ValueAndMax,  ///< "57/100"
    Value,        ///< "57"
    Max,          ///< "100"
};

/// A component showing a value between `min` and `max` (default 0 to 100). Its child "bar", when
/// present, is resized to the filled part (the width it had when built is the full width); its
/// child "title", when present, shows the value as `titleType` says. The value itself is not
/// clamped; the filled fraction is. Package items of kind "progressBar" become progress bars.
class ProgressBar : public Component {
public:
    /// The current value.
    double value() const { return _value; }
    /// Sets the value at once (and stops a running value tween).
    void SetValue(double value);
    /// The value shown as empty.
    double min() const { return _min; }
    /// See `min`.
    void SetMin(double min);
    /// The value shown as full.
    double max() const { return _max; }
    /// See `max`.
    void SetMax(double max);
    /// The filled fraction: (value − min) / (max − min), clamped to [0, 1]; 0 when max ≤ min.
    double percent() const;
    /// How the "title" child shows the value.
    ProgressTitle titleType() const { return _titleType; }
    /// See `titleType`.
    void SetTitleType(ProgressTitle type);

    /// Moves the value from its current value to `value` over `duration` seconds of game time
    /// (replacing a running value tween) and returns the tween. Fails with
    /// `Engine::InvalidOperationError` when no player runs.
    Ref<Tweener> TweenValue(double value, float duration);
    /// The running value tween, or empty.
    Ref<Tweener> valueTween() const;

    void ConstructExtension(const PackageItem& item) override;
    void SetupAfterAdd(const ElementData& element) override;

private:
    void Apply(const ElementData& data);
    void Show(double value);

    double _value = 0, _min = 0, _max = 100;
    ProgressTitle _titleType = ProgressTitle::Percent;
    float _barFullWidth = -1;
    std::weak_ptr<Tweener> _tween;
};

}  // namespace UI
