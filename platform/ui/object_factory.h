#pragma once
// The object factory: builds objects from package items, with extension points for the classes
// it creates.

#include <functional>
#include <string>

#include "platform/ui/types.h"

namespace UI {

class Loader;

/// Builds toolkit objects from package items. Two extension points let code substitute its own
/// classes: the creator used for every loader (elements of type "loader" and `NewLoader`), and
/// creators per package item address, used whenever that item is built (its class must derive
/// from the class of the item's kind for the kind's setup to apply). A creator that throws or
/// returns nothing is logged and the default class is used.
class ObjectFactory {
public:
    /// Makes the loader object used wherever the toolkit needs a loader.
    using LoaderCreator = std::function<Ref<Loader>()>;
    /// Makes the component object for one package item (before it is built).
    using ComponentCreator = std::function<Ref<Component>()>;

    /// Sets the creator of loaders; an empty one restores the plain `Loader`.
    static void SetLoaderCreator(LoaderCreator creator);
    /// A new loader, made by the loader creator.
    static Ref<Loader> NewLoader();

    /// Registers the class built for the item at `url` ("ui://" + package id + item id, or
    /// "ui://" + package name + "/" + item name; the package need not be added yet). An empty
    /// creator removes the registration.
    static void SetPackageItemExtension(const std::string& url, ComponentCreator creator);
    /// Removes the loader creator and every item extension.
    static void ClearExtensions();

    /// Builds an object from `item`: for a component, the component with its controllers,
    /// children (each set up from its element description) and transitions, then its
    /// kind-specific construction; for an image, an `Image`. Nesting deeper than 32 levels
    /// (a cycle through other packages) fails with `Engine::FormatError`.
    static Ref<Object> CreateObject(const PackageItem& item);
};

}  // namespace UI
