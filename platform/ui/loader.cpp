/*
 * Moves a loader between its states. A new address or texture first drops the old content through
 * ClearContent; package addresses are then resolved at once, others go to the LoadExternal hook.
 * That hook may report during the call or later, and a report counts only while the status is
 * Loading. Externally supplied textures are flagged, so only they are handed to FreeExternal.
 */
#include "platform/ui/loader.h"

#include "platform/engine/log.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/package.h"

namespace UI {

bool Loader::IsPackageUrl(std::string_view url) {
    return url.starts_with("ui://");
}

void Loader::SetUrl(const std::string& url) {
    if (url == _url) return;
    // Runs before the address changes, so FreeExternal still sees the address its texture came
    // from.
    ClearContent();
    _url = url;
    if (_url.empty()) return;
    if (IsPackageUrl(_url)) {
        LoadFromPackage();
        return;
    }
    // Must precede the hook, because a report made inside it is ignored in any other state.
    _status = LoaderStatus::Loading;
    try {
        LoadExternal();
    } catch (...) {
        // The hook may have reported a result before it threw; that result stands.
        if (_status == LoaderStatus::Loading) _status = LoaderStatus::Failed;
        throw;
    }
}

void Loader::SetTexture(const Ref<Engine::Object>& texture) {
    ClearContent();
    _texture = texture;
    _status = _texture ? LoaderStatus::Ready : LoaderStatus::Empty;
}

void Loader::LoadFromPackage() {
    auto item = Package::GetItemByUrl(_url);
    auto package = item ? item->owner() : Ref<Package>();
    if (!item || !package) {
        Engine::Log::Warning("[UI] loader '{0}': no package item at '{1}'", name(), _url);
        _status = LoaderStatus::Failed;
        return;
    }
    _texture = package->GetImageTexture(*item);
    // An image that is not packed has no texture here; its picture lives elsewhere.
    _status = _texture ? LoaderStatus::Ready : LoaderStatus::Failed;
}

void Loader::ClearContent() {
    // The fields are reset before the hook runs, so a hook that looks at the loader finds it empty
    // and cannot free the same texture twice.
    auto texture = std::move(_texture);
    _texture = nullptr;
    bool external = _externalContent;
    _externalContent = false;
    _status = LoaderStatus::Empty;
    if (external && !texture.IsNull())
        detail::Guarded("loader external-free hook", [&] { FreeExternal(texture); });
}

void Loader::LoadExternal() {
    OnExternalLoadFailed();
}

void Loader::FreeExternal(const Ref<Engine::Object>& texture) {
    (void)texture;
}

void Loader::OnExternalLoadSuccess(const Ref<Engine::Object>& texture) {
    if (_status != LoaderStatus::Loading || IsDestroyed()) return;
    _texture = texture;
    _externalContent = true;
    _status = LoaderStatus::Ready;
}

void Loader::OnExternalLoadFailed() {
    if (_status != LoaderStatus::Loading || IsDestroyed()) return;
    _status = LoaderStatus::Failed;
}

void Loader::SetupBeforeAdd(const ElementData& element) {
    Object::SetupBeforeAdd(element);
    if (element.Has("url")) SetUrl(element.GetString("url"));
}

void Loader::OnDispose() {
    ClearContent();
    _url.clear();
    Object::OnDispose();
}

}  // namespace UI
