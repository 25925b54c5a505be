#pragma once
// Download handlers that decode the body into engine assets: a texture (PNG or JPEG) and a
// content bundle. A body that does not decode makes the request fail with a data-processing
// error.

#include <memory>
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/web/download_handler.h"

namespace Engine {

class AssetBundle;
class Texture2D;

/// Receives a PNG or JPEG picture and decodes it into a texture once the body is complete.
class DownloadHandlerTexture : public DownloadHandlerBuffer {
public:
    /// A handler whose texture keeps its pixels readable by the program (the engine's textures
    /// always do; the flag states the caller's need).
    explicit DownloadHandlerTexture(bool readable = true) : _readable(readable) {}

    /// The decoded texture; none before the request succeeded.
    Ref<Texture2D> texture() const;
    /// Whether the texture stays readable.
    bool readable() const { return _readable; }

    /// Decodes the body into the texture; false for data that is no readable picture.
    bool Finish(std::string& error) override;

private:
    bool _readable;
    std::shared_ptr<Texture2D> _texture;
};

/// Receives a content bundle and opens it from memory once the body is complete.
class DownloadHandlerAssetBundle : public DownloadHandlerBuffer {
public:
    /// The opened bundle; none before the request succeeded.
    Ref<AssetBundle> assetBundle() const;

    /// Opens the body as a bundle; false for data that is no content bundle.
    bool Finish(std::string& error) override;

private:
    std::shared_ptr<AssetBundle> _bundle;
};

}  // namespace Engine
