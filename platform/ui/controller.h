#pragma once
// Controllers: named sets of pages of a component, one selected at a time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace UI {

/// A named list of pages with one selected page. Screens use controllers for their states
/// (objects can be shown only on some pages, see `Object::SetDisplayCondition`).
class Controller : public Engine::Object {
public:
    /// Callback run after the selection changed.
    using ChangedCallback = std::function<void(Controller&)>;

    /// A controller named `name` with `pages` (page 0 selected when there is one).
    Controller(std::string name, std::vector<std::string> pages);

    /// The component the controller belongs to, or empty.
    Ref<Component> parent() const;
    /// Number of pages.
    int pageCount() const { return static_cast<int>(_pages.size()); }
    /// Name of page `index`; `Engine::IndexError` outside the pages.
    const std::string& GetPageName(int index) const;
    /// Index of the page named `name`, or -1.
    int GetPageIndex(std::string_view name) const;

    /// Selected page index; -1 only when there are no pages.
    int selectedIndex() const { return _selected; }
    /// Page index selected before the last change (-1 at first).
    int previousIndex() const { return _previous; }
    /// Selects page `index` and runs the change listeners when the selection changes. Fails
    /// with `Engine::IndexError` outside the pages.
    void SetSelectedIndex(int index);
    /// Name of the selected page (empty without pages).
    std::string selectedPage() const;
    /// Selects the page named `name`; `Engine::ArgumentError` when there is none.
    void SetSelectedPage(std::string_view name);
    /// Selects without running the change listeners.
    void SetSelectedIndexSilently(int index);

    /// Adds a change listener; returns its id. A throwing listener is logged and the others
    /// still run.
    int OnChanged(ChangedCallback callback);
    /// Removes a change listener by the id `OnChanged` returned.
    void RemoveChangedListener(int id);

protected:
    void DestroyNow() override;

private:
    friend class Component;
    void CheckIndex(int index) const;

    Component* _parent = nullptr;
    std::vector<std::string> _pages;
    int _selected = -1;
    int _previous = -1;
    std::vector<std::pair<int, ChangedCallback>> _listeners;
    int _nextId = 1;
};

}  // namespace UI
