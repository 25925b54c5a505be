#pragma once
// Sprites packed into atlas pages. A sprite name is a folder path and a file name
// ("icon/item/sword"); the atlas is the folder path with "/" → "_" ("icon_item") and the page
// is the atlas name plus the page suffix that the atlas menu gives for the sprite ("$1"), or
// "$0" when the menu does not list it. The page asset is `Loader::PathOfAtlas` + page +
// ".spriteatlas".
//
// The atlas menu (text asset `Loader::PathOfAtlas` + "menu.txt", written by the content build):
// LF-separated lines, trailing white space removed, empty lines skipped; "*name$suffix" (or
// "*name" for an empty suffix) opens a page, every other line is a sprite file name of the last
// page opened. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "corvane/foundation/map.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/object.h"

namespace Corvane {

/// Atlas page names and sprites out of atlas pages.
class Atlas {
public:
    /// Receives a sprite, or none when the page lacks it.
    using SpriteCallback = std::function<void(Engine::Ref<Engine::Sprite>)>;

    Atlas() = delete;

    /// Adds the entries of an atlas menu text; a later entry of the same sprite replaces an
    /// earlier one. The menu lives for the process and is never cleared.
    static void Parser(const std::string& text);
    /// The page name of the sprite `file` of the atlas `atlasName`.
    static std::string GetName(const std::string& atlasName, const std::string& file);
    /// Hands the sprite `name` ("folder/path/file") to `action`: at once when its page is
    /// cached, otherwise once the page has loaded. When the page cannot be loaded, `action` is
    /// never called.
    static void GetSprite(const std::string& name, const SpriteCallback& action);
    /// Whether `name` begins with "icon/": the default of `IsAtlas`.
    static bool IsIconName(const std::string& name) { return name.rfind("icon/", 0) == 0; }
    /// Decides which image names the UI loader takes from atlases; `IsIconName` unless the
    /// scripts replace it.
    static inline std::function<bool(const std::string&)> IsAtlas = &IsIconName;

private:
    static inline std::unique_ptr<Collections::StringMap<std::string>> _menu;
};

}  // namespace Corvane
