#pragma once
// Images: objects that show an image of a package.

#include <string>

#include "platform/ui/object.h"

namespace UI {

/// An object showing a packed image of a package. Package elements of type "image" become
/// images; the texture is the package's texture for the image item (see
/// `Package::GetImageTexture`).
class Image : public Object {
public:
    /// Address of the image item shown ("ui://..."), or empty.
    const std::string& url() const { return _url; }
    /// Shows the image item at `url`; an unknown address leaves the image without texture.
    void SetUrl(const std::string& url);
    /// The texture shown, or empty.
    const Ref<Engine::Object>& texture() const { return _texture; }
    void SetupBeforeAdd(const ElementData& element) override;

private:
    std::string _url;
    Ref<Engine::Object> _texture;
};

}  // namespace UI
