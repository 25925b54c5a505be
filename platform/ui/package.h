#pragma once
// Packages: UI descriptions loaded from JSON text, their items, and the registry of packages.
// The format is described in docs/ui.md.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace UI {

namespace detail {
struct JsonNode;
struct ItemModel;
struct PackageBuilder;
}  // namespace detail

/// What a package item is.
enum class PackageItemType { Image, Component };

/// Which class a component item is built as (unless an extension is registered for it).
enum class ComponentKind { Component, Button, Label, ProgressBar, Slider };

/// Read-only view of one element (or item) description of a package, for setup code and for
/// extensions that read keys of their own. A missing key, or a value of another type, reads as
/// the default.
class ElementData {
public:
    /// An empty description: every key is missing.
    ElementData();

    /// Whether there is no description at all.
    bool empty() const { return _node == nullptr; }
    /// Whether `key` is present (with any value).
    bool Has(std::string_view key) const;
    /// The text under `key`, or `fallback`.
    std::string GetString(std::string_view key, std::string fallback = {}) const;
    /// The number under `key`, or `fallback`.
    double GetNumber(std::string_view key, double fallback = 0) const;
    /// The boolean under `key`, or `fallback`.
    bool GetBool(std::string_view key, bool fallback = false) const;
    /// The nested object under `key` (empty when missing or not an object).
    ElementData GetSection(std::string_view key) const;
    /// The description as compact JSON text ("" when empty).
    std::string ToText() const;

private:
    friend struct detail::PackageBuilder;
    explicit ElementData(std::shared_ptr<const detail::JsonNode> node) : _node(std::move(node)) {}
    std::shared_ptr<const detail::JsonNode> _node;
};

/// One item of a package: an image or a component.
class PackageItem {
public:
    /// Identifier, unique within the package.
    const std::string& id() const { return _id; }
    /// Name, unique within the package.
    const std::string& name() const { return _name; }
    /// Image or component.
    PackageItemType type() const { return _type; }
    /// The class a component item is built as (`ComponentKind::Component` for images).
    ComponentKind kind() const { return _kind; }
    /// Width of the item as designed.
    float width() const { return _width; }
    /// Height of the item as designed.
    float height() const { return _height; }
    /// Images: whether the picture is packed into the package (false: it is stored elsewhere
    /// and the package has no texture for it).
    bool packed() const { return _packed; }
    /// Id of the package the item belongs to.
    const std::string& packageId() const { return _packageId; }
    /// Registered name of that package.
    const std::string& packageName() const { return _packageName; }
    /// The item's address: "ui://" + package id + item id.
    std::string url() const { return "ui://" + _packageId + _id; }
    /// The package the item belongs to; empty once that package is gone.
    Ref<Package> owner() const;
    /// The item's whole description.
    const ElementData& data() const { return _data; }

private:
    friend struct detail::PackageBuilder;
    friend class ObjectFactory;
    std::string _id, _name, _packageId, _packageName;
    PackageItemType _type = PackageItemType::Component;
    ComponentKind _kind = ComponentKind::Component;
    float _width = 0, _height = 0;
    bool _packed = true;
    ElementData _data;
    std::weak_ptr<Engine::Object> _owner;
    std::shared_ptr<const detail::ItemModel> _model;
};

/// The toolkit's stand-in texture for a packed image: which image of which package, and its
/// size. Packages hand these out unless an image resolver supplies real textures.
class PackageTexture : public Engine::Object {
public:
    /// The stand-in for the image `itemId` of the package `packageName`.
    PackageTexture(std::string packageName, std::string itemId, float width, float height);
    /// The package of the image.
    const std::string& packageName() const { return _packageName; }
    /// The image item's id.
    const std::string& itemId() const { return _itemId; }
    /// Width of the image.
    float width() const { return _width; }
    /// Height of the image.
    float height() const { return _height; }

private:
    std::string _packageName, _itemId;
    float _width, _height;
};

/// A loaded package, and (through the statics) the registry of added packages. Packages are
/// added from their description text or its bytes under a name (the host names them after
/// their content bundle, "gui/<name>"). Main thread only.
class Package : public Engine::Object {
public:
    /// Supplies the texture of a packed image item (for example from the package's bundle).
    using ImageResolver = std::function<Ref<Engine::Object>(const PackageItem&)>;

    // --- registry ------------------------------------------------------------------------------

    /// Parses the description bytes (UTF-8, a leading byte-order mark is skipped) and registers
    /// the package under `name`, replacing a package of the same name (which then reads as
    /// destroyed; objects made from it stay). Fails with `Engine::FormatError` for malformed
    /// text, with `Engine::ArgumentError` for an empty name or a package id that another
    /// package already uses; on failure the registry is unchanged.
    static Ref<Package> AddPackage(std::span<const std::uint8_t> bytes, const std::string& name);
    /// Same from text.
    static Ref<Package> AddPackageFromText(std::string_view text, const std::string& name);
    /// Removes the package `name`; returns whether there was one. Its stand-in textures are
    /// destroyed.
    static bool RemovePackage(std::string_view name);
    /// Removes every package (as `RemovePackage` does).
    static void RemoveAllPackages();
    /// The package registered under `name`, or empty.
    static Ref<Package> GetByName(std::string_view name);
    /// The registered package with the id `id`, or empty.
    static Ref<Package> GetById(std::string_view id);
    /// The registered packages in the order they were added.
    static std::vector<Ref<Package>> GetPackages();

    /// The item at `url`: "ui://" + package id + item id, or "ui://" + package name + "/" +
    /// item name. Null when there is none.
    static std::shared_ptr<const PackageItem> GetItemByUrl(std::string_view url);
    /// Address of the item `itemName` of the package `packageName`; empty when either is
    /// missing.
    static std::string GetItemUrl(std::string_view packageName, std::string_view itemName);
    /// Builds an object from the item `itemName` of the package `packageName`; empty when
    /// either is missing.
    static Ref<UI::Object> CreateObject(std::string_view packageName, std::string_view itemName);
    /// Builds an object from the item at `url`; empty when there is none.
    static Ref<UI::Object> CreateObjectFromUrl(std::string_view url);

    // --- one package ---------------------------------------------------------------------------

    /// The package id (the description's "id", else its registered name).
    const std::string& id() const { return _id; }
    /// The items in the order of the description.
    std::vector<std::shared_ptr<const PackageItem>> items() const { return _items; }
    /// The item with the id `id`, or null.
    std::shared_ptr<const PackageItem> GetItem(std::string_view id) const;
    /// The item named `name`, or null.
    std::shared_ptr<const PackageItem> GetItemByName(std::string_view name) const;
    /// Builds an object from the item `itemName`; empty when there is none.
    Ref<UI::Object> CreateObject(std::string_view itemName) const;

    /// Sets where packed image textures come from; empty: `PackageTexture` stand-ins.
    void SetImageResolver(ImageResolver resolver);
    /// The texture of a packed image item of this package, made once and kept while it lives;
    /// empty for items that are not packed images.
    Ref<Engine::Object> GetImageTexture(const PackageItem& item);

    /// Parses description text into a package without registering it (same errors as
    /// `AddPackageFromText`).
    static std::shared_ptr<Package> Parse(std::string_view text, const std::string& name);

protected:
    void DestroyNow() override;

private:
    friend struct detail::PackageBuilder;
    explicit Package(std::string name);

    std::string _id;
    std::vector<std::shared_ptr<const PackageItem>> _items;
    std::map<std::string, std::shared_ptr<const PackageItem>, std::less<>> _byId, _byName;
    ImageResolver _resolver;
    std::map<std::string, Ref<Engine::Object>> _textures;
};

}  // namespace UI
