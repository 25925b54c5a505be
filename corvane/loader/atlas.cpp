#include "corvane/loader/atlas.h"

#include <string_view>

#include "corvane/foundation/chief.h"
#include "corvane/loader/content_lists.h"
#include "corvane/loader/loader.h"

namespace Corvane {

void Atlas::Parser(const std::string& text) {
    if (!_menu) _menu = std::make_unique<Collections::StringMap<std::string>>();
    ReadAtlasMenu(text, [](const std::string& sprite, const std::string& suffix) {
        _menu->Put(sprite, suffix);
    });
}

std::string Atlas::GetName(const std::string& atlasName, const std::string& file) {
    if (_menu) {
        // The key must be joined just as `ReadAtlasMenu` joins it: the lines "*icon_item$1" and
        // "sword" store "$1" under "icon_item/sword", which gives the page "icon_item$1".
        if (const std::string* suffix = _menu->Data().Find(atlasName + "/" + file))
            return atlasName + *suffix;
    }
    return atlasName + "$0";
}

void Atlas::GetSprite(const std::string& name, const SpriteCallback& action) {
    // A name without "/" is outside the contract; it reads as a file of the atlas "".
    const std::size_t slash = name.rfind('/');
    std::string atlas = slash == std::string::npos ? std::string() : name.substr(0, slash);
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : atlas) {
        if (c == '/') c = '_';
    }
    const std::string page = Loader::PathOfAtlas + GetName(atlas, file) + ".spriteatlas";

    if (auto cached = Loader::cacheManager.Read<Engine::SpriteAtlas>(page)) {
        if (action) Chief::Invoke(action, cached->GetSprite(file));
        return;
    }
    auto context = Loader::LoadAssetAsync<Engine::SpriteAtlas>(page);
    // `file` and `action` are captured by value because the load can finish after this call has
    // returned.
    context->completed = [file, action](LoaderContextPtr c) {
        auto atlasPage = Engine::RefCast<Engine::SpriteAtlas>(c->result);
        if (atlasPage && action) action(atlasPage->GetSprite(file));
    };
}

}  // namespace Corvane
