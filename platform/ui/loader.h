#pragma once
// Loaders: objects that show a picture given by an address.

#include <string>
#include <string_view>

#include "platform/ui/object.h"

namespace UI {

/// Where a loader stands with its current address.
enum class LoaderStatus {
    Empty,    ///< no address and no texture
    Loading,  ///< an external load is in progress
    Ready,    ///< a texture is shown
    Failed,   ///< the address could not be shown (the error state)
};

/// Shows the picture at an address. A package address ("ui://" + package id + item id, or
/// "ui://" + package name + "/" + item name) shows that package image. Any other address is
/// handed to `LoadExternal`, which subclasses implement (the base has no source of its own and
/// reports failure); they report back through `OnExternalLoadSuccess` / `OnExternalLoadFailed`,
/// and `FreeExternal` is called when content they supplied is dropped. The texture is an
/// `Engine::Object`, so any texture type of the host fits. The object factory can substitute the
/// class created for loaders (`ObjectFactory::SetLoaderCreator`).
class Loader : public Object {
public:
    /// Whether `url` is a package address (begins with "ui://").
    static bool IsPackageUrl(std::string_view url);

    /// The address shown.
    const std::string& url() const { return _url; }
    /// Drops the current content and shows `url` (nothing for an empty address). Setting the
    /// same address again does nothing. An exception of `LoadExternal` reaches the caller and
    /// leaves the loader `Failed`.
    void SetUrl(const std::string& url);
    /// The icon of a loader is its address.
    std::string icon() const override { return _url; }
    /// Same as `SetUrl`.
    void SetIcon(const std::string& icon) override { SetUrl(icon); }

    /// The texture shown; empty when there is none or it has been destroyed.
    Ref<Engine::Object> texture() const { return _texture ? _texture : nullptr; }
    /// Shows `texture` directly (the address stays; external content is dropped first). The
    /// caller keeps ownership of the texture.
    void SetTexture(const Ref<Engine::Object>& texture);
    /// Where the loader stands with its address.
    LoaderStatus status() const { return _status; }

    void SetupBeforeAdd(const ElementData& element) override;

protected:
    /// Loads the current non-package address. The base reports failure at once.
    virtual void LoadExternal();
    /// Drops `texture`, which `LoadExternal` supplied. The base does nothing.
    virtual void FreeExternal(const Ref<Engine::Object>& texture);
    /// Reports that the external load delivered `texture`. Ignored unless a load is in progress
    /// (the address changed or the loader was disposed meanwhile).
    void OnExternalLoadSuccess(const Ref<Engine::Object>& texture);
    /// Reports that the external load failed; the loader shows its error state.
    void OnExternalLoadFailed();

    void OnDispose() override;

private:
    void ClearContent();
    void LoadFromPackage();

    std::string _url;
    Ref<Engine::Object> _texture;
    LoaderStatus _status = LoaderStatus::Empty;
    bool _externalContent = false;
};

}  // namespace UI
