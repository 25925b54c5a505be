#pragma once
// `GUILoader`: the UI loader of the host. Package addresses show package images as the
// toolkit's loader does; package images listed as outside images ("outside.txt", see
// `GUIExtends`) and every other address are loaded from the content: names that `Atlas::IsAtlas`
// accepts from sprite atlases, the rest from `Loader::PathOfArts` through the loader facade.
//
// Scripts make it the toolkit's loader class (`UI.ObjectFactory.SetLoaderExtension(
// "Corvane.External.GUILoader")`), so every loader of a package built from then on is one.

#include <cstdint>
#include <functional>

#include "corvane/loader/loader_context.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/math.h"
#include "platform/ui/loader.h"

namespace Corvane::External {

class GUILoader : public UI::Loader {
public:
    /// Load loose art as a sprite (true) or as a texture (false, the default).
    bool useSprite = false;
    /// The sprite shown when the last loose-art load delivered one; cleared at every new
    /// external load and when the content is dropped.
    Engine::Ref<Engine::Sprite> sprite;
    /// Anchor in the parent, as fractions of its width and height, at which a loaded sprite's
    /// pivot is placed; (0, 0) places nothing.
    Engine::Vector2 axis{0, 0};
    /// Runs after a successful loose-art load (not guarded here).
    std::function<void()> onLoaded;

    /// Sets the address as the toolkit's loader does, then, unless the parent is a `GUIHolder`,
    /// looks the address up among the outside images.
    void SetIcon(const std::string& icon) override;
    /// The package's setup, the outside lookup, then the custom data: "url=<address>" sets the
    /// address.
    void SetupAfterAdd(const UI::ElementData& element) override;

    /// The load in flight or last completed, or none.
    const LoaderContextPtr& context() const { return _context; }

protected:
    /// Splits the address at its last "." (an address without one, or with it first, is an
    /// `Engine::ArgumentError`), then asks the atlas or the loader facade for it.
    void LoadExternal() override;
    /// Clears `sprite` and releases the load; the texture belongs to the loader cache.
    void FreeExternal(const Engine::Ref<Engine::Object>& texture) override;

private:
    void OutsideLookup();
    void OnCompleted(const LoaderContextPtr& context);
    void ReleaseContext();
    /// Whether load number `load` is the one the loader still waits for; a stale current load
    /// is released.
    bool IsCurrent(std::uint64_t load);
    LoaderContextPtr _context;
    std::uint64_t _loads = 0;  ///< number of the latest external load
};

}  // namespace Corvane::External
