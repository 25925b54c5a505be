/*
 * Shows an instance of a loaded template inside a UI label. SetUrl drops the old object and starts
 * a load; OnCompleted then instantiates the template, scales it, puts it into the scene wrapper
 * and starts the requested animation. Scale and animation are kept in fields, so both can be set
 * before the object exists. SetupAfterAdd connects the wrapper to the label and takes the first
 * address from the outside-image table or else from the custom data.
 */
#include "corvane/external/gui_holder.h"

#include <charconv>

#include "corvane/external/gui_extends.h"
#include "corvane/loader/loader.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"

namespace Corvane::External {

namespace {

float ParseDecimal(const std::string& text) {
    float value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus but no plus, so a leading plus is stepped over. It also
    // ignores the locale: the decimal sign is a dot everywhere.
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || ptr != last)
        throw Engine::FormatError("GUIHolder: \"scale\" is not a decimal number: '" + text + "'");
    return value;
}

}  // namespace

GUIHolder::GUIHolder() : _wrapper(std::make_shared<UI::SceneWrapper>()) {
    SetTargetScale(100);
}

void GUIHolder::SetTargetScale(float scale) {
    targetScale = {scale, scale, scale};
    if (_target) _target->transform()->SetLocalScale(targetScale);
}

Engine::Ref<Engine::GameObject> GUIHolder::Find(const std::string& n) const {
    if (!_target) return {};
    Engine::Transform* found = _target->transform()->Find(n);
    if (!found) return {};
    return Engine::RefTo(found->gameObject());
}

Engine::Ref<Skeleton::SkeletonAnimation> GUIHolder::Animation() {
    // The result is cached per target, which is why DropTarget and OnCompleted both clear `_ani`.
    if (!_ani && _target) _ani = _target->GetComponentInChildren<Skeleton::SkeletonAnimation>();
    return _ani ? _ani : Engine::Ref<Skeleton::SkeletonAnimation>();
}

Engine::Ref<Skeleton::TrackEntry> GUIHolder::SetAnimation(
    int trackIndex, const std::optional<std::string>& animationName, bool loop) {
    if (!animationName) return {};
    // Remembered even when nothing can play yet, because OnCompleted repeats the request from
    // these fields. They also outlast a change of address, so the next object starts with the same
    // animation.
    _trackIndex = trackIndex;
    _animationName = animationName;
    _loop = loop;
    if (auto ani = Animation()) return ani->SetAnimation(trackIndex, *animationName, loop);
    return {};
}

void GUIHolder::ClearTracks() {
    // Without this, an object still loading would start the old animation on arrival.
    _animationName.reset();
    if (auto ani = Animation()) ani->ClearTracks();
}

void GUIHolder::DropTarget() {
    if (_target) Engine::Object::Destroy(_target.shared());
    _target = nullptr;
    _ani = nullptr;
    if (_wrapper) _wrapper->SetTarget(nullptr);
    if (_context) _context->Release();
    _context = nullptr;
}

void GUIHolder::SetUrl(const std::string& value) {
    // The same address is not loaded again, even after a failed load; setting an empty text in
    // between forces a new attempt.
    if (value == _url) return;
    _url = value;
    DropTarget();
    if (value.empty()) return;
    _context = Loader::LoadAssetAsync<Engine::ObjectTemplate>(Loader::PathOfTemplate + value +
                                                              Loader::kTemplateExtension);
    // A weak reference, so a running load does not keep the holder alive.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    _context->completed = [weak](LoaderContextPtr c) {
        if (auto self = std::static_pointer_cast<GUIHolder>(weak.lock())) self->OnCompleted(c);
    };
    // A refused load, or one the facade finished inside the call, is complete already.
    if (_context->status != LoaderContext::kPending) _context->DoCompleted();
}

void GUIHolder::OnCompleted(const LoaderContextPtr& context) {
    // Scripts may still hold a disposed holder, so being alive is not enough to go on.
    if (IsDisposed()) return;
    auto tmpl = Engine::RefCast<Engine::ObjectTemplate>(context->result);
    if (!tmpl) return;
    _target = tmpl->Instantiate();
    _target->transform()->SetLocalScale(targetScale);
    _ani = nullptr;
    _wrapper->SetTarget(_target);
    if (_animationName) SetAnimation(_trackIndex, _animationName, _loop);
    // Called last, so the callback finds the object scaled, in place and animated. A load without
    // a template returns earlier and does not call it.
    if (onLoaded) onLoaded();
}

void GUIHolder::SetupAfterAdd(const UI::ElementData& element) {
    UI::Label::SetupAfterAdd(element);
    _holderObject = GetChild<UI::Graph>("holder");
    if (_holderObject) {
        _holderObject->SetNativeObject(_wrapper);
    } else {
        Engine::Log::Warning("[GUIHolder] '{0}' has no graph child \"holder\"; nothing is shown",
                             name());
    }
    if (auto iconObject = GetIconObject()) iconObject->SetVisible(false);

    if (auto path = GUIExtends::GetAssetURL(icon())) {
        std::string name = *path;
        // SetUrl appends the template extension itself, so the picture's extension and leading
        // slash go: "/pics/hero.png" becomes "pics/hero".
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
        if (name.starts_with('/')) name.erase(0, 1);
        SetUrl(name);
        return;
    }
    // The order of the two keys does not matter, since a scale read after the address reaches a
    // shown object or waits for a loading one. A malformed scale throws out of SetupAfterAdd.
    GUIExtends::Parser(*this, [this](const std::string& key, const std::string& value) {
        if (key == "url") SetUrl(value);
        if (key == "scale") SetTargetScale(ParseDecimal(value));
    });
}

void GUIHolder::OnDispose() {
    // The shown object is destroyed and its load released before the base class disposes of the
    // label.
    DropTarget();
    if (_holderObject) _holderObject->SetNativeObject(nullptr);
    UI::Label::OnDispose();
}

}  // namespace Corvane::External
