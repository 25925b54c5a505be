// Text fields, images and graphs.

#include "platform/ui/graph.h"
#include "platform/ui/image.h"
#include "platform/ui/package.h"
#include "platform/ui/text_field.h"

#include <string>

namespace UI {

// Attributes that are absent keep the current values, which are passed as the defaults.
void TextField::SetupBeforeAdd(const ElementData& element) {
    Object::SetupBeforeAdd(element);
    if (element.Has("text")) SetText(element.GetString("text"));
    fontSize = static_cast<float>(element.GetNumber("fontSize", fontSize));
    wordWrap = element.GetBool("wordWrap", wordWrap);
    std::string hex = element.GetString("color");
    if (hex.size() == 7 || hex.size() == 9) {
        if (hex[0] == '#' &&
            hex.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            // The digit check above keeps `std::stoi` from throwing. "#FF8000" gives 255/255 = 1,
            // 128/255 = 0.502 and 0, with alpha 1 because the last pair is missing.
            auto channel = [&](std::size_t at) {
                return static_cast<float>(std::stoi(hex.substr(at, 2), nullptr, 16)) / 255.0f;
            };
            color = {channel(1), channel(3), channel(5), hex.size() == 9 ? channel(7) : 1.0f};
        }
    }
}

void Image::SetUrl(const std::string& url) {
    _url = url;
    // Cleared before the lookup, so an address that resolves to nothing shows no leftover texture.
    _texture = nullptr;
    if (url.empty()) return;
    auto item = Package::GetItemByUrl(url);
    if (!item) return;
    if (auto package = item->owner()) _texture = package->GetImageTexture(*item);
}

void Image::SetupBeforeAdd(const ElementData& element) {
    Object::SetupBeforeAdd(element);  // the factory resolves "src" and sets the address
}

// An expired, foreign or destroyed owner counts as none.
Ref<Graph> SceneWrapper::owner() const {
    auto owner = std::dynamic_pointer_cast<Graph>(_owner.lock());
    return owner && !owner->IsDestroyed() ? Ref<Graph>(owner) : Ref<Graph>();
}

// Keeps `_native` and the wrapper's weak `_owner` in step. The old wrapper's link is reset only
// while it still names this graph.
void Graph::SetNativeObject(const Ref<SceneWrapper>& wrapper) {
    if (_native.get() == wrapper.get()) return;
    if (_native.get() && _native->_owner.lock().get() == this) _native->_owner.reset();
    _native = wrapper.IsNull() ? Ref<SceneWrapper>() : wrapper;
    if (_native.get()) {
        // A wrapper is displayed by one graph at a time.
        if (auto previous = _native->owner(); previous && previous.get() != this)
            previous->_native = nullptr;
        _native->_owner = weak_from_this();
    }
}

void Graph::OnDispose() {
    // Unlinks the wrapper before the base class disposes the graph.
    SetNativeObject(nullptr);
    Object::OnDispose();
}

}  // namespace UI
