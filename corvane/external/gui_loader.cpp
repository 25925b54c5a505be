#include "corvane/external/gui_loader.h"

#include <typeinfo>

#include "corvane/external/gui_extends.h"
#include "corvane/external/gui_holder.h"
#include "corvane/loader/atlas.h"
#include "corvane/loader/loader.h"
#include "platform/engine/errors.h"
#include "platform/ui/component.h"

namespace Corvane::External {

void GUILoader::SetIcon(const std::string& icon) {
    SetUrl(icon);
    const auto owner = parent();
    const UI::Component* holder = owner.get();
    if (holder && typeid(*holder) == typeid(GUIHolder)) return;
    OutsideLookup();
}

// The custom data is read last, so its "url" replaces the address chosen by the package or by the
// outside lookup.
void GUILoader::SetupAfterAdd(const UI::ElementData& element) {
    UI::Loader::SetupAfterAdd(element);
    OutsideLookup();
    GUIExtends::Parser(*this, [this](const std::string& key, const std::string& value) {
        if (key == "url") SetUrl(value);
    });
}

void GUILoader::OutsideLookup() {
    if (texture()) return;  // the package supplied the image
    if (auto path = GUIExtends::GetAssetURL(url())) SetUrl(*path);
}

// Clearing the pointer after the release makes a second call harmless; without it the same load
// would be released twice.
void GUILoader::ReleaseContext() {
    if (_context) _context->Release();
    _context = nullptr;
}

void GUILoader::LoadExternal() {
    const std::string address = url();
    std::size_t dot = address.rfind('.');
    if (dot == std::string::npos || dot == 0)
        throw Engine::ArgumentError("GUILoader: the address '" + address +
                                    "' has no extension after a name");
    std::string base = address.substr(0, dot);
    std::string extension = address.substr(dot);
    if (base.starts_with('/')) base.erase(0, 1);

    sprite = nullptr;
    ReleaseContext();

    // Each load has its number: only the latest may land (an atlas request cannot be released).
    const std::uint64_t load = ++_loads;
    if (Atlas::IsAtlas && Atlas::IsAtlas(base)) {
        std::weak_ptr<Engine::Object> weak = weak_from_this();
        Atlas::GetSprite(base, [weak, load](Engine::Ref<Engine::Sprite> found) {
            auto self = std::static_pointer_cast<GUILoader>(weak.lock());
            if (!self || self->IsDisposed() || !self->IsCurrent(load)) return;
            if (!found) {
                self->OnExternalLoadFailed();
                return;
            }
            self->OnExternalLoadSuccess(Engine::RefCast<Engine::Object>(found));
        });
        return;
    }

    const std::string path = Corvane::Loader::PathOfArts + base + extension;
    _context = useSprite ? Corvane::Loader::LoadAssetAsync<Engine::Sprite>(path)
                         : Corvane::Loader::LoadAssetAsync<Engine::Texture2D>(path);
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    _context->completed = [weak, load](LoaderContextPtr c) {
        auto self = std::static_pointer_cast<GUILoader>(weak.lock());
        if (self && self->IsCurrent(load)) self->OnCompleted(c);
    };
    // A refused load, or one the facade finished inside the call, is complete already.
    if (_context->status != LoaderContext::kPending) _context->DoCompleted();
}

bool GUILoader::IsCurrent(std::uint64_t load) {
    // The address may have moved on without a new external load: to a package image, to
    // nothing, or to a texture set directly. The load is stale then; it is let go unseen.
    if (load == _loads && status() == UI::LoaderStatus::Loading) return true;
    if (load == _loads) ReleaseContext();
    return false;
}

// A texture result leaves `sprite` empty, as `LoadExternal` cleared it, and is not positioned
// because it has no pivot.
void GUILoader::OnCompleted(const LoaderContextPtr& context) {
    if (IsDisposed()) return;
    if (auto s = Engine::RefCast<Engine::Sprite>(context->result)) {
        sprite = s;
        OnExternalLoadSuccess(Engine::RefCast<Engine::Object>(s));
        auto owner = parent();
        if (owner && (axis.x != 0 || axis.y != 0)) {
            // The engine measures the pivot from the sprite's lower left corner; the rect's
            // pivot here counts from its top.
            auto tex = s->texture();
            float texW = tex ? static_cast<float>(tex->width()) : s->rect().width;
            float texH = tex ? static_cast<float>(tex->height()) : s->rect().height;
            float pivotX = s->pivot().x;
            float pivotY = s->rect().height - s->pivot().y;
            // With `axis.x` 0.5, a parent 200 wide and a loader 40 wide showing a 40-wide texture
            // with its pivot at 10, x is 100 - 40 * 10 / 40 = 90. A width of zero drops the pivot
            // term instead of dividing by it.
            float x = owner->width() * axis.x - width() * (texW > 0 ? pivotX / texW : 0);
            float y = owner->height() * axis.y - height() * (1 - (texH > 0 ? pivotY / texH : 0));
            SetPosition(x, y);
        }
    } else if (auto t = Engine::RefCast<Engine::Texture2D>(context->result)) {
        OnExternalLoadSuccess(Engine::RefCast<Engine::Object>(t));
    } else {
        // An empty result and one of another type both count as failure, and `onLoaded` does not
        // run.
        OnExternalLoadFailed();
        return;
    }
    if (onLoaded) onLoaded();
}

void GUILoader::FreeExternal(const Engine::Ref<Engine::Object>& texture) {
    (void)texture;
    sprite = nullptr;
    ReleaseContext();
}

}  // namespace Corvane::External
