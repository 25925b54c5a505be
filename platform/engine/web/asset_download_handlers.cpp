/*
 * Decodes a completely buffered body into a texture or a bundle in `Finish`, which reports failure
 * through `error`. The result member is set only on success, so the getters give none after a
 * failed decode.
 */
#include "platform/engine/web/asset_download_handlers.h"

#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"

namespace Engine {

Ref<Texture2D> DownloadHandlerTexture::texture() const {
    return _texture;
}

bool DownloadHandlerTexture::Finish(std::string& error) {
    auto texture = std::make_shared<Texture2D>(0, 0);
    if (!texture->LoadImage(bytes())) {
        error = "The received data is not a readable picture";
        return false;
    }
    _texture = std::move(texture);
    return true;
}

Ref<AssetBundle> DownloadHandlerAssetBundle::assetBundle() const {
    return _bundle;
}

bool DownloadHandlerAssetBundle::Finish(std::string& error) {
    // Moves the body out, so the handler's buffer is empty afterwards even when opening fails.
    Ref<AssetBundle> bundle = AssetBundle::LoadFromMemory(TakeBytes());
    if (!bundle) {
        error = "The received data is not a content bundle";
        return false;
    }
    _bundle = bundle.shared();
    return true;
}

}  // namespace Engine
