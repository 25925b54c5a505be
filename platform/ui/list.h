#pragma once
// Lists: components whose children are items made from package items, filled by callbacks.

#include <map>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace UI {

/// How a list lays out its items.
enum class ListLayout { SingleColumn, SingleRow };

/// A list of items. Items are made from package items (`defaultItem`, or the address the item
/// provider gives for an index) and kept in a pool for reuse. Setting `numItems` makes the items
/// and calls the item renderer for each, so code fills them on request.
///
/// In virtual mode only the items in view exist as children: the view is the list's size, every
/// item has the size of the first one made, and the scroll position chooses the first item in
/// view. Child index and item index then differ (`ChildIndexToItemIndex`). Lists hit only inside
/// their own rectangle. A click on an item the list made also raises `Events::ClickItem` on the
/// list.
class List : public Component {
public:
    /// An empty, non-virtual list in a single column.
    List();

    /// Address of the package item used when the provider gives none.
    const std::string& defaultItem() const { return _defaultItem; }
    /// See `defaultItem`.
    void SetDefaultItem(std::string url) { _defaultItem = std::move(url); }
    /// Called with (item index, item) whenever an item is filled.
    void SetItemRenderer(ListItemRenderer renderer) { _renderer = std::move(renderer); }
    /// Chooses the package item for an index; empty answer or no provider: `defaultItem`.
    void SetItemProvider(ListItemProvider provider) { _provider = std::move(provider); }

    /// How the items are laid out.
    ListLayout layout() const { return _layout; }
    /// Changes the layout and lays the items out again.
    void SetLayout(ListLayout layout);
    /// Space between two items, in UI units.
    float lineGap() const { return _lineGap; }
    /// Changes the gap and lays the items out again.
    void SetLineGap(float gap);

    /// Whether the list is in virtual mode.
    bool IsVirtual() const { return _virtual; }
    /// Switches to virtual mode (keeping the number of items).
    void SetVirtual();

    /// Number of items (in virtual mode more than the children).
    int numItems() const;
    /// Sets the number of items, makes or pools children as needed and renders the items (all of
    /// them, or those in view in virtual mode). Items whose package item cannot be found are
    /// logged and stand as empty components, so indices stay aligned.
    void SetNumItems(int count);
    /// Renders the items again (those in view in virtual mode).
    void RefreshVirtualList();

    /// Scroll offset along the layout axis, in UI units (clamped to the content).
    float scrollPosition() const { return _scroll; }
    /// Scrolls to `position` and renders the items now in view (virtual mode).
    void SetScrollPosition(float position);
    /// Scrolls so that item `index` is the first in view (as far as the content allows).
    void ScrollToView(int index);
    /// Index of the first item in view (0 when not virtual).
    int firstVisibleIndex() const { return _virtual ? _first : 0; }

    /// Item index of the child at `childIndex` (-1 outside the children).
    int ChildIndexToItemIndex(int childIndex) const;
    /// Child index of item `itemIndex` (-1 when that item is not a child now).
    int ItemIndexToChildIndex(int itemIndex) const;

    /// Makes (or takes from the pool) an item of `url` (empty: the default item) and adds it.
    Ref<Object> AddItemFromPool(const std::string& url = {});
    /// Removes `child` and keeps it in the pool.
    void RemoveChildToPool(const Ref<Object>& child);
    /// Removes every child into the pool.
    void RemoveChildrenToPool();

    void SetupBeforeAdd(const ElementData& element) override;

protected:
    bool HitsOutside() const override { return false; }
    void OnDispose() override;

private:
    Ref<Object> TakeFromPool(const std::string& url);
    std::string UrlFor(int index) const;
    void Render(int index, const Ref<Object>& item);
    void Layout();
    void Fill();
    float ItemExtent() const;
    float ViewExtent() const;
    void ClampScroll();

    std::string _defaultItem;
    ListItemRenderer _renderer;
    ListItemProvider _provider;
    ListLayout _layout = ListLayout::SingleColumn;
    float _lineGap = 0;
    bool _virtual = false;
    int _numItems = 0;
    int _first = 0;
    float _scroll = 0;
    float _itemExtent = -1;  // virtual mode: size of one item along the layout axis
    std::map<std::string, std::vector<std::shared_ptr<Object>>> _pool;
};

}  // namespace UI
