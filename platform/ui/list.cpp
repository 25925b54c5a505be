/*
 * Keeps a list's children in step with an item count by making, reusing and pooling objects made
 * from package items. An item's address is resolved first, then a pooled object is taken or a new
 * one made, added as a child, handed to the renderer and positioned. In virtual mode `Fill` is the
 * central step: it measures one item, clamps the scroll, picks the range in view and reconciles
 * the children with it. Pool buckets and the comparison of old with wanted children both rely on
 * an item's `resourceUrl` equalling its canonical address.
 */
#include "platform/ui/list.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/package.h"

namespace UI {
namespace {

/// The canonical address of `url` ("ui://" + package id + item id) when the item exists.
std::string Canonical(const std::string& url) {
    auto item = url.empty() ? nullptr : Package::GetItemByUrl(url);
    return item ? item->url() : url;
}

}  // namespace

List::List() = default;

void List::SetLayout(ListLayout layout) {
    _layout = layout;
    // A negative extent means "not measured". The cached value depends on the axis, so the next
    // `Fill` must measure again.
    _itemExtent = -1;
    if (_virtual)
        Fill();
    else
        Layout();
}

void List::SetLineGap(float gap) {
    _lineGap = gap;
    // The cached extent includes the gap, so a new gap makes it stale.
    _itemExtent = -1;
    if (_virtual)
        Fill();
    else
        Layout();
}

void List::SetVirtual() {
    if (_virtual) return;
    // Taken before `Fill`, which may pool children out of view and so lower `numChildren`.
    _numItems = numChildren();
    _virtual = true;
    _itemExtent = -1;
    Fill();
}

int List::numItems() const {
    return _virtual ? _numItems : numChildren();
}

std::string List::UrlFor(int index) const {
    std::string url;
    // A provider that throws leaves `url` empty, so the default item is used.
    if (_provider) detail::Guarded("list item provider", [&] { url = _provider(index); });
    if (url.empty()) url = _defaultItem;
    return Canonical(url);
}

void List::Render(int index, const Ref<Object>& item) {
    if (_renderer && item) detail::Guarded("list item renderer", [&] { _renderer(index, item); });
}

Ref<Object> List::TakeFromPool(const std::string& url) {
    std::string key = Canonical(url.empty() ? _defaultItem : url);
    auto& pooled = _pool[key];
    while (!pooled.empty()) {
        auto obj = pooled.back();
        pooled.pop_back();
        // Pooled objects destroyed in the meantime are dropped here and the search goes on.
        if (!obj->IsDestroyed()) return Ref<Object>(obj);
    }
    Ref<Object> obj = key.empty() ? Ref<Object>() : Package::CreateObjectFromUrl(key);
    if (!obj) {
        Engine::Log::Error("[UI] list '{0}': no package item at '{1}'", name(), key);
        obj = Create<Component>();
        // Gives the placeholder the wanted address, so it counts as a match on the next pass and
        // returns to the same bucket.
        obj->SetResourceUrl(key);
    }
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    // Attached once, when the object is made, and kept while it is pooled. The weak pointer keeps
    // the item from owning its list, and the parent check ignores clicks while the item is not a
    // child of this list.
    obj->OnClick([weak](EventContext& context) {
        auto list = std::static_pointer_cast<List>(weak.lock());
        if (!list || list->IsDestroyed() || context.sender->parent().get() != list.get()) return;
        EventContext item;
        item.type = Events::ClickItem;
        item.related = context.sender;
        item.position = context.position;
        // Looked up at click time because a reused item can stand for another index.
        item.data =
            std::to_string(list->ChildIndexToItemIndex(list->GetChildIndex(context.sender)));
        list->DispatchEvent(item);
    });
    return obj;
}

Ref<Object> List::AddItemFromPool(const std::string& url) {
    Ref<Object> obj = TakeFromPool(url);
    AddChild(obj);
    Layout();
    return obj;
}

void List::RemoveChildToPool(const Ref<Object>& child) {
    if (child.IsNull() || child->parent().get() != this) return;
    RemoveChild(child);
    _pool[child->resourceUrl()].push_back(child.shared());
}

void List::RemoveChildrenToPool() {
    for (auto& child : TakeChildren())
        _pool[child->resourceUrl()].push_back(child);
}

void List::SetNumItems(int count) {
    count = std::max(count, 0);
    if (_virtual) {
        _numItems = count;
        Fill();
        return;
    }
    while (numChildren() > count)
        RemoveChildToPool(GetChildAt(numChildren() - 1));
    for (int i = 0; i < count; ++i) {
        std::string url = UrlFor(i);
        if (i < numChildren()) {
            Ref<Object> child = GetChildAt(i);
            // A child that already has the right address stays; any other is pooled and replaced
            // at the same index.
            if (child->resourceUrl() == url) continue;
            RemoveChildToPool(child);
        }
        AddChildAt(TakeFromPool(url), i);
    }
    // The child count is tested on each pass because a renderer may remove children.
    for (int i = 0; i < count && i < numChildren(); ++i)
        Render(i, GetChildAt(i));
    Layout();
}

void List::RefreshVirtualList() {
    if (_virtual) {
        Fill();
        return;
    }
    for (int i = 0; i < numChildren(); ++i)
        Render(i, GetChildAt(i));
}

float List::ViewExtent() const {
    return _layout == ListLayout::SingleColumn ? height() : width();
}

float List::ItemExtent() const {
    return _itemExtent;
}

void List::ClampScroll() {
    float content = 0;
    if (_virtual) {
        // The extent includes a gap, so the one after the last item is taken off: 10 items of 20
        // with gap 5 give 10 * 25 - 5 = 245.
        content = _numItems > 0 ? _numItems * std::max(_itemExtent, 0.0f) - _lineGap : 0;
    } else {
        for (const auto& child : GetChildren())
            content +=
                (_layout == ListLayout::SingleColumn ? child->height() : child->width()) + _lineGap;
        if (numChildren() > 0) content -= _lineGap;
    }
    // The inner `max` keeps the upper bound from falling below 0 when the content is shorter than
    // the view.
    _scroll = std::clamp(_scroll, 0.0f, std::max(0.0f, content - ViewExtent()));
}

void List::Fill() {
    if (!_virtual) return;
    if (_itemExtent < 0 && _numItems > 0) {
        // Every item of a virtual list has the size of the first one.
        Ref<Object> probe = TakeFromPool(UrlFor(0));
        _itemExtent =
            (_layout == ListLayout::SingleColumn ? probe->height() : probe->width()) + _lineGap;
        // The probe was only measured; pooling it lets the loop below take it as a real item.
        _pool[probe->resourceUrl()].push_back(probe.shared());
    }
    ClampScroll();
    float extent = std::max(_itemExtent, 0.0f);
    int first = 0, count = _numItems;
    // With a zero extent no range can be computed, so all items become children.
    if (extent > 0) {
        first = std::clamp(static_cast<int>(std::floor(_scroll / extent)), 0,
                           std::max(_numItems - 1, 0));
        // The extra item covers a view that starts partway through one. With extent 25, view 100
        // and scroll 60, `first` is 2 and `inView` is 5, so items 2 to 6 cover 50 to 175.
        int inView = static_cast<int>(std::ceil(ViewExtent() / extent)) + 1;
        count = std::clamp(_numItems - first, 0, inView);
    }
    while (numChildren() > count)
        RemoveChildToPool(GetChildAt(numChildren() - 1));
    for (int j = 0; j < count; ++j) {
        std::string url = UrlFor(first + j);
        if (j < numChildren()) {
            Ref<Object> child = GetChildAt(j);
            if (child->resourceUrl() == url) continue;
            RemoveChildToPool(child);
        }
        AddChildAt(TakeFromPool(url), j);
    }
    // Set before rendering and layout, since index conversion and positions depend on it. Kept
    // children are rendered too, as they may now stand for other items.
    _first = first;
    for (int j = 0; j < numChildren(); ++j)
        Render(first + j, GetChildAt(j));
    Layout();
}

void List::Layout() {
    float offset = 0;
    int index = 0;
    for (const auto& child : GetChildren()) {
        // Virtual positions come from the item index: item 2 with extent 25 and scroll 60 sits at
        // -10, partly above the view.
        float along = _virtual ? (_first + index) * std::max(_itemExtent, 0.0f) : offset;
        if (_layout == ListLayout::SingleColumn) {
            child->SetPosition(0, along - _scroll);
            offset += child->height() + _lineGap;
        } else {
            child->SetPosition(along - _scroll, 0);
            offset += child->width() + _lineGap;
        }
        ++index;
    }
}

void List::SetScrollPosition(float position) {
    _scroll = position;
    ClampScroll();
    if (_virtual)
        Fill();
    else
        Layout();
}

void List::ScrollToView(int index) {
    if (_virtual) {
        SetScrollPosition(index * std::max(_itemExtent, 0.0f));
        return;
    }
    float offset = 0;
    auto children = GetChildren();
    for (int i = 0; i < index && i < static_cast<int>(children.size()); ++i)
        offset +=
            (_layout == ListLayout::SingleColumn ? children[i]->height() : children[i]->width()) +
            _lineGap;
    SetScrollPosition(offset);
}

int List::ChildIndexToItemIndex(int childIndex) const {
    if (childIndex < 0 || childIndex >= numChildren()) return -1;
    return _virtual ? _first + childIndex : childIndex;
}

int List::ItemIndexToChildIndex(int itemIndex) const {
    int child = _virtual ? itemIndex - _first : itemIndex;
    return child >= 0 && child < numChildren() ? child : -1;
}

void List::SetupBeforeAdd(const ElementData& element) {
    Component::SetupBeforeAdd(element);
    if (element.Has("defaultItem")) SetDefaultItem(element.GetString("defaultItem"));
    if (element.GetString("layout") == "row") _layout = ListLayout::SingleRow;
    if (element.GetString("layout") == "column") _layout = ListLayout::SingleColumn;
    _lineGap = static_cast<float>(element.GetNumber("lineGap", _lineGap));
    // Comes last because it fills at once, using the default item, layout and gap read above.
    if (element.GetBool("virtual")) SetVirtual();
}

void List::OnDispose() {
    // Pooled objects are not children, so they are disposed here. Moving the pool out first keeps
    // the loop independent of changes to `_pool` during disposal.
    auto pool = std::move(_pool);
    _pool.clear();
    for (auto& [url, objects] : pool) {
        for (auto& obj : objects)
            obj->Dispose();
    }
    Component::OnDispose();
}

}  // namespace UI
