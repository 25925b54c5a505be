// Progress bars and sliders.

#include <algorithm>
#include <cmath>

#include "platform/ui/package.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/slider.h"
#include "platform/ui/tweener.h"

namespace UI {
namespace {

// Shared by both widgets. With min 20 and max 70, a value of 45 gives 0.5 and 80 gives 1.2,
// clamped to 1. The negated comparison also returns 0 when a limit is NaN, and avoids dividing by
// zero.
double Fraction(double value, double min, double max) {
    if (!(max > min)) return 0;
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

}  // namespace

void ProgressBar::SetValue(double value) {
    // Killed first, or the tween's next step would overwrite the value set here.
    if (auto tween = _tween.lock()) tween->Kill();
    _tween.reset();
    Show(value);
}

void ProgressBar::SetMin(double min) {
    _min = min;
    Show(_value);
}

void ProgressBar::SetMax(double max) {
    _max = max;
    Show(_value);
}

double ProgressBar::percent() const {
    return Fraction(_value, _min, _max);
}

void ProgressBar::SetTitleType(ProgressTitle type) {
    _titleType = type;
    Show(_value);
}

// Every change of value, range or title type ends here, so the children stay in step with the
// fields. Only the fraction is clamped: 120 of 100 fills the bar and reads "100%", but "120/100"
// as ValueAndMax.
void ProgressBar::Show(double value) {
    _value = value;
    double fraction = percent();
    // The width is always computed from the full width, not the present one, so repeated calls do
    // not shrink the bar further. A negative full width means none was recorded, and the bar is
    // left alone.
    if (auto bar = GetChild("bar"); bar && _barFullWidth >= 0)
        bar->SetSize(static_cast<float>(_barFullWidth * fraction), bar->height());
    if (auto title = GetChild("title")) {
        auto whole = [](double v) { return std::to_string(static_cast<long long>(std::round(v))); };
        switch (_titleType) {
            case ProgressTitle::Percent:
                title->SetText(whole(fraction * 100) + "%");
                break;
            case ProgressTitle::ValueAndMax:
                title->SetText(whole(_value) + "/" + whole(_max));
                break;
            case ProgressTitle::Value:
                title->SetText(whole(_value));
                break;
            case ProgressTitle::Max:
                title->SetText(whole(_max));
                break;
        }
    }
}

Ref<Tweener> ProgressBar::TweenValue(double value, float duration) {
    // The old tween stops where it is, and the new one starts from that value.
    if (auto tween = _tween.lock()) tween->Kill();
    Ref<Tweener> tween = Tween::To(_value, value, duration);
    // Ends the tween with the progress bar and lets Tween::Kill find it by this object.
    tween->SetTarget(shared_from_this());
    // A strong reference in the callback would let the tween keep the progress bar alive.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    // Setting OnUpdate with a Tweener& callback on the returned tween replaces this one, and the
    // bar stops following; the form without argument does not.
    tween->OnUpdate([weak](Tweener& t) {
        if (auto self = std::static_pointer_cast<ProgressBar>(weak.lock())) self->Show(t.value());
    });
    _tween = tween.shared();
    return tween;
}

Ref<Tweener> ProgressBar::valueTween() const {
    auto tween = _tween.lock();
    return tween && !tween->IsDestroyed() ? Ref<Tweener>(tween) : Ref<Tweener>();
}

void ProgressBar::Apply(const ElementData& data) {
    // The current values serve as fallbacks, and an unknown title type changes nothing. Show comes
    // last so that it draws with the new range.
    _min = data.GetNumber("min", _min);
    _max = data.GetNumber("max", _max);
    std::string type = data.GetString("titleType");
    if (type == "percent") _titleType = ProgressTitle::Percent;
    if (type == "valueAndMax") _titleType = ProgressTitle::ValueAndMax;
    if (type == "value") _titleType = ProgressTitle::Value;
    if (type == "max") _titleType = ProgressTitle::Max;
    Show(data.GetNumber("value", _value));
}

void ProgressBar::ConstructExtension(const PackageItem& item) {
    Component::ConstructExtension(item);
    // Must be read before Apply, which resizes the bar: at 50 of 100, a bar 200 wide would
    // otherwise be recorded as 100.
    if (auto bar = GetChild("bar")) _barFullWidth = bar->width();
    Apply(item.data());
}

void ProgressBar::SetupAfterAdd(const ElementData& element) {
    Component::SetupAfterAdd(element);
    Apply(element);
}

double Slider::percent() const {
    return Fraction(_value, _min, _max);
}

// Only stores the numbers; a value outside the range is kept and clamped later by percent().
void Slider::Apply(const ElementData& data) {
    _min = data.GetNumber("min", _min);
    _max = data.GetNumber("max", _max);
    _value = data.GetNumber("value", _value);
}

void Slider::ConstructExtension(const PackageItem& item) {
    Component::ConstructExtension(item);
    Apply(item.data());
}

void Slider::SetupAfterAdd(const ElementData& element) {
    Component::SetupAfterAdd(element);
    Apply(element);
}

}  // namespace UI
