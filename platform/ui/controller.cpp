/*
 * Keeps a list of page names with one selected index and tells listeners when the selection
 * changes. Selecting by name looks up the index and then takes the same path as selecting by
 * index; the silent variant updates the same state but skips the listeners. Listeners are stored
 * with an id, which is how they are removed.
 */
#include "platform/ui/controller.h"

#include <algorithm>

#include "platform/engine/errors.h"
#include "platform/ui/component.h"
#include "platform/ui/detail/guard.h"

namespace UI {

// The selection reads the member list, not the moved-from parameter; this works because _pages is
// declared before _selected.
Controller::Controller(std::string name, std::vector<std::string> pages)
    : Engine::Object(std::move(name)),
      _pages(std::move(pages)),
      _selected(_pages.empty() ? -1 : 0) {}

Ref<Component> Controller::parent() const {
    return _parent ? Engine::RefTo(_parent) : Ref<Component>();
}

// Without pages every index fails, so -1 can never be selected by a caller.
void Controller::CheckIndex(int index) const {
    if (index < 0 || index >= pageCount())
        throw Engine::IndexError("page index " + std::to_string(index) + " is outside the " +
                                 std::to_string(pageCount()) + " pages of controller '" + name() +
                                 "'");
}

const std::string& Controller::GetPageName(int index) const {
    CheckIndex(index);
    return _pages[index];
}

int Controller::GetPageIndex(std::string_view name) const {
    auto it = std::find(_pages.begin(), _pages.end(), name);
    return it == _pages.end() ? -1 : static_cast<int>(it - _pages.begin());
}

void Controller::SetSelectedIndex(int index) {
    CheckIndex(index);
    // Selecting the current page again runs no listener and keeps the previous index.
    if (index == _selected) return;
    _previous = _selected;
    _selected = index;
    // Snapshot: listeners may add or remove listeners, or change the selection again.
    auto listeners = _listeners;
    for (auto& listener : listeners) {
        const auto& id = listener.first;
        auto& call = listener.second;
        // A listener may destroy the controller, which ends the round.
        if (IsDestroyed()) return;
        // A listener removed by an earlier one in this round is skipped although the snapshot
        // still has it; one added during the round waits for the next change.
        bool present = std::any_of(_listeners.begin(), _listeners.end(),
                                   [&](const auto& l) { return l.first == id; });
        if (present) detail::Guarded("controller change listener", [&] { call(*this); });
    }
}

std::string Controller::selectedPage() const {
    return _selected < 0 ? std::string() : _pages[_selected];
}

void Controller::SetSelectedPage(std::string_view name) {
    int index = GetPageIndex(name);
    if (index < 0)
        throw Engine::ArgumentError("controller '" + this->name() + "' has no page '" +
                                    std::string(name) + "'");
    SetSelectedIndex(index);
}

// Moves the previous index along as well, so it stays right for later readers.
void Controller::SetSelectedIndexSilently(int index) {
    CheckIndex(index);
    if (index == _selected) return;
    _previous = _selected;
    _selected = index;
}

int Controller::OnChanged(ChangedCallback callback) {
    // Ids count up and are not reused, so an old id cannot remove a newer listener.
    int id = _nextId++;
    _listeners.emplace_back(id, std::move(callback));
    return id;
}

void Controller::RemoveChangedListener(int id) {
    std::erase_if(_listeners, [&](const auto& l) { return l.first == id; });
}

void Controller::DestroyNow() {
    _listeners.clear();
    Engine::Object::DestroyNow();
}

}  // namespace UI
