#include "corvane/loader/atlas.h"

#include <string_view>

#include "corvane/core/chief.h"
#include "corvane/loader/loader.h"

namespace Corvane {

namespace {

bool IsTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

void Atlas::Parser(const std::string& text) {
    if (!_menu) _menu = std::make_unique<Collections::StringMap<std::string>>();
    std::string atlas;
    std::string suffix;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && IsTrailingSpace(line.back()))
            line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.front() == '*') {
            std::string_view header = line.substr(1);
            const std::size_t dollar = header.find('$');
            atlas = std::string(header.substr(0, dollar));
            suffix = dollar == std::string_view::npos ? std::string()
                                                      : std::string(header.substr(dollar));
        } else {
            _menu->Put(atlas + "/" + std::string(line), suffix);
        }
    }
}

std::string Atlas::GetName(const std::string& atlasName, const std::string& file) {
    if (_menu) {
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
    context->completed = [file, action](LoaderContextPtr c) {
        auto atlasPage = Engine::RefCast<Engine::SpriteAtlas>(c->result);
        if (atlasPage && action) action(atlasPage->GetSprite(file));
    };
}

}  // namespace Corvane
