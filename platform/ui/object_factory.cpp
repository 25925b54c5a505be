/*
 * Turns a package item into a live object tree. `CreateObject` makes the component, adds
 * controllers, then children, then transitions, and finishes with the kind-specific construction;
 * a component child leads back into `CreateObject`, so nesting is recursion. File-level state
 * holds the loader creator, the item extensions and the current depth, shared by all calls without
 * a lock, so setup and building must not run on two threads at once. A creator that throws a
 * `std::exception` or returns nothing falls back to the default class, while an error during
 * building disposes the half-built component and reaches the caller.
 */
#include "platform/ui/object_factory.h"

#include <map>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/ui/button.h"
#include "platform/ui/controller.h"
#include "platform/ui/detail/package_model.h"
#include "platform/ui/graph.h"
#include "platform/ui/image.h"
#include "platform/ui/list.h"
#include "platform/ui/loader.h"
#include "platform/ui/package.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "platform/ui/transition.h"

namespace UI {
namespace {

constexpr int kMaxDepth = 32;

ObjectFactory::LoaderCreator g_loaderCreator;
std::map<std::string, ObjectFactory::ComponentCreator> g_extensions;
int g_depth = 0;

// Counts one level for as long as a `CreateObject` call runs. The check comes before the increment
// and a throwing constructor runs no destructor, so a refused level leaves the count balanced:
// with 32 levels open, the 33rd call throws and `g_depth` stays 32 until the outer calls unwind.
struct DepthGuard {
    explicit DepthGuard(const PackageItem& item) {
        if (g_depth >= kMaxDepth)
            throw Engine::FormatError("UI package '" + item.packageName() + "': building '" +
                                      item.name() + "' nests components more than " +
                                      std::to_string(kMaxDepth) +
                                      " levels deep (a component contains itself)");
        ++g_depth;
    }
    ~DepthGuard() { --g_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

Ref<Component> NewComponent(const PackageItem& item) {
    // The id address is tried before the name address, and the first registration found decides:
    // when it fails, the `break` below goes to the default class without trying the other address.
    for (const std::string& url : {item.url(), "ui://" + item.packageName() + "/" + item.name()}) {
        auto it = g_extensions.find(url);
        if (it == g_extensions.end()) continue;
        Ref<Component> made;
        try {
            made = it->second();
            if (!made)
                Engine::Log::Error(
                    "[UI] extension of '{0}' made no component; using the default class", url);
        } catch (const std::exception& e) {
            Engine::Log::Error("[UI] extension of '{0}' failed: {1}; using the default class", url,
                               e.what());
        }
        if (made) return made;
        break;
    }
    switch (item.kind()) {
        case ComponentKind::Button:
            return Create<Button>();
        case ComponentKind::Label:
            return Create<Label>();
        case ComponentKind::ProgressBar:
            return Create<ProgressBar>();
        case ComponentKind::Slider:
            return Create<Slider>();
        case ComponentKind::Component:
            break;
    }
    return Create<Component>();
}

/// The item an element refers to: an item id of the element's own package, or an address.
std::shared_ptr<const PackageItem> Resolve(const PackageItem& owner, const std::string& src,
                                           bool local) {
    if (!local) return Package::GetItemByUrl(src);
    // `owner()` is empty once the package is destroyed; the address form then looks through the
    // registered packages, which may hold a replacement with the same id.
    if (auto package = owner.owner()) return package->GetItem(src);
    return Package::GetItemByUrl("ui://" + owner.packageId() + src);
}

void BuildElement(const PackageItem& owner, const detail::ElementModel& e, Component& parent) {
    Ref<Object> obj;
    std::shared_ptr<const PackageItem> source;
    if (e.type == detail::ElementType::Image || e.type == detail::ElementType::Component) {
        source = Resolve(owner, e.src, e.srcLocal);
        if (!source) {
            Engine::Log::Error("[UI] building '{0}': no package item at '{1}'; element skipped",
                               owner.name(), e.src);
            return;
        }
    }
    switch (e.type) {
        case detail::ElementType::Text:
            obj = Create<TextField>();
            break;
        case detail::ElementType::Image:
            obj = Create<Image>();
            // Item name and size go in first, so that settings of the element applied by
            // `SetupBeforeAdd` come last.
            obj->SetName(source->name());
            obj->SetSize(source->width(), source->height());
            break;
        case detail::ElementType::Loader:
            obj = ObjectFactory::NewLoader();
            break;
        case detail::ElementType::Graph:
            obj = Create<Graph>();
            break;
        case detail::ElementType::List:
            obj = Create<List>();
            break;
        case detail::ElementType::Component:
            obj = ObjectFactory::CreateObject(*source);
            break;
    }
    obj->SetupBeforeAdd(e.data);
    if (auto image = Engine::RefCast<Image>(obj); image && source) image->SetUrl(source->url());
    if (auto list = Engine::RefCast<List>(obj)) {
        const std::string& item = list->defaultItem();
        if (!item.empty() && !item.starts_with("ui://"))
            list->SetDefaultItem("ui://" + owner.packageId() + item);
    }
    parent.AddChild(obj);
    // The lookup works because `CreateObject` adds the controllers before any child.
    if (!e.conditionController.empty())
        obj->SetDisplayCondition(parent.GetController(e.conditionController), e.conditionPages);
    obj->SetupAfterAdd(e.data);
}

}  // namespace

void ObjectFactory::SetLoaderCreator(LoaderCreator creator) {
    g_loaderCreator = std::move(creator);
}

Ref<Loader> ObjectFactory::NewLoader() {
    if (g_loaderCreator) {
        Ref<Loader> made;
        try {
            made = g_loaderCreator();
            if (!made)
                Engine::Log::Error("[UI] loader creator made no loader; using the plain loader");
        } catch (const std::exception& e) {
            Engine::Log::Error("[UI] loader creator failed: {0}; using the plain loader", e.what());
        }
        if (made) return made;
    }
    return Create<Loader>();
}

void ObjectFactory::SetPackageItemExtension(const std::string& url, ComponentCreator creator) {
    // An empty function erases the entry, since a stored empty one would be called by
    // `NewComponent` and log an error at each build.
    if (creator)
        g_extensions[url] = std::move(creator);
    else
        g_extensions.erase(url);
}

void ObjectFactory::ClearExtensions() {
    g_loaderCreator = nullptr;
    g_extensions.clear();
}

Ref<Object> ObjectFactory::CreateObject(const PackageItem& item) {
    DepthGuard depth(item);
    if (item.type() == PackageItemType::Image) {
        auto image = Create<Image>();
        image->SetName(item.name());
        image->SetSize(item.width(), item.height());
        image->SetUrl(item.url());
        image->SetResourceUrl(item.url());
        return image;
    }
    Ref<Component> component = NewComponent(item);
    try {
        component->SetName(item.name());
        component->SetSize(item.width(), item.height());
        component->SetResourceUrl(item.url());
        // The fallback is the component's present value, so an extension class keeps its own
        // default when the item has no "opaque".
        component->SetOpaque(item.data().GetBool("opaque", component->opaque()));
        const detail::ItemModel& model = *item._model;
        for (const auto& c : model.controllers) {
            auto controller = component->AddController(c.name, c.pages);
            // Without pages there is no index to select.
            if (!c.pages.empty()) controller->SetSelectedIndexSilently(c.selected);
        }
        for (const auto& e : model.children)
            BuildElement(item, e, *component);
        for (const auto& t : model.transitions)
            component->AddTransition(Create<Transition>(t.name, t.duration, t.labels));
        component->ConstructExtension(item);
    } catch (...) {
        // Disposing takes the children added so far with it; the error then goes on to the caller,
        // up through each enclosing build, which does the same.
        component->Dispose();
        throw;
    }
    return component;
}

}  // namespace UI
