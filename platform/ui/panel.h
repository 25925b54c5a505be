#pragma once
// Panels: the scene component that puts a package component on the UI root.

#include <string>

#include "platform/engine/component.h"
#include "platform/ui/types.h"

namespace UI {

/// A behaviour that shows one component of a package on a root: `packageName` and
/// `componentName` name the package item. The component is made on first use (`ui()`, or at
/// `Start`), shown while the behaviour is enabled, hidden while it is disabled and disposed
/// with it.
class Panel : public Engine::Behaviour {
public:
    /// Registered name of the package.
    std::string packageName;
    /// Name of the component item in it.
    std::string componentName;
    /// The root to show on; empty: `Root::Instance()` at the time the component is made.
    Ref<Root> root;

    /// The component shown, made on first use; empty while `packageName` is empty, and when the
    /// package item cannot be found or is not a component (an error is logged once).
    Ref<UI::Component> ui();

protected:
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    Ref<UI::Component> _ui;
    bool _tried = false;
};

}  // namespace UI
