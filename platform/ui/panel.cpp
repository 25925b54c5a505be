/*
 * Builds the named package component at most once, then ties its visibility and disposal to the
 * behaviour's callbacks.
 */
#include "platform/ui/panel.h"

#include "platform/engine/log.h"
#include "platform/ui/package.h"
#include "platform/ui/root.h"

namespace UI {

Ref<UI::Component> Panel::ui() {
    // An empty package name leaves `_tried` unset, so a name assigned later still works; a failed
    // build is not retried.
    if (_ui || _tried || IsDestroyed() || packageName.empty()) return _ui ? _ui : nullptr;
    _tried = true;
    Ref<UI::Object> made = Package::CreateObject(packageName, componentName);
    _ui = Engine::RefCast<UI::Component>(made);
    if (!_ui) {
        if (made) made->Dispose();
        Engine::Log::Error("[UI] panel: no component '{0}' in package '{1}'", componentName,
                           packageName);
        return {};
    }
    Ref<Root> target = root ? root : Root::Instance();
    target->AddChild(_ui);
    // `ui()` can be called while the behaviour is disabled, so the current state decides
    // visibility here.
    _ui->SetVisible(isActiveAndEnabled());
    return _ui;
}

void Panel::OnEnable() {
    if (_ui) _ui->SetVisible(true);
}

void Panel::Start() {
    ui();
}

void Panel::OnDisable() {
    if (_ui) _ui->SetVisible(false);
}

void Panel::OnDestroy() {
    if (_ui) _ui->Dispose();
    _ui = nullptr;
}

}  // namespace UI
