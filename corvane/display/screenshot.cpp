/*
 * Implements two ways of taking pictures. The `Render` component starts a routine that waits for
 * the end of the frame, copies the screen, hands the picture to `material` and then invokes the
 * callback; it keeps its textures until they are replaced or it is destroyed. The `Support`
 * component renders its cameras into a temporary target within the call and returns the result to
 * the caller, keeping nothing.
 */
#include "corvane/display/screenshot.h"

#include "corvane/foundation/chief.h"
#include "platform/engine/application.h"

namespace Corvane::Render {

void Screenshot::Capture(std::function<void()> callback) {
    // Checked here and not in the routine, so the error is raised in the caller's own call.
    Engine::ScreenCapture::RequireRendering("Screenshot.Capture");
    StartRoutine(_Capture(std::move(callback)));
}

// The callback is taken by value because the routine outlives the call that started it; a
// reference parameter could dangle after the wait.
Engine::Routine Screenshot::_Capture(std::function<void()> callback) {
    co_await Engine::WaitForEndOfFrame{};
    auto previous = _texture;
    _texture = Engine::ScreenCapture::CaptureScreenshotAsTexture();
    if (previous) Engine::Object::Destroy(previous.shared());
    if (material) material->SetMainTexture(_texture);
    Chief::Invoke(callback);
}

void Screenshot::CaptureIntoRenderTexture(std::function<void()> callback) {
    Engine::ScreenCapture::RequireRendering("Screenshot.CaptureIntoRenderTexture");
    // The old texture is only set aside, since `material` may show it until the new one is filled.
    // From here on `GetRenderTexture` returns the new texture, before the screen has been copied
    // into it.
    if (_renderTexture) _replaced.push_back(_renderTexture);
    _renderTexture = Engine::RenderTexture::GetTemporary(
        Engine::Screen::width(), Engine::Screen::height(), 0, Engine::RenderTextureFormat::ARGB32);
    StartRoutine(_CaptureIntoRenderTexture(std::move(callback)));
}

Engine::Routine Screenshot::_CaptureIntoRenderTexture(std::function<void()> callback) {
    auto target = _renderTexture;
    co_await Engine::WaitForEndOfFrame{};
    if (target) Engine::ScreenCapture::CaptureScreenshotIntoRenderTexture(target);
    if (material) material->SetMainTexture(target);
    // Textures replaced before this one hold older pictures: they go back now.
    for (auto& old : _replaced)
        if (!(old == target)) Engine::RenderTexture::ReleaseTemporary(old);
    // If `target` was itself replaced during the wait, it stays listed because `material` has just
    // been given it; a later capture or `OnDestroy` returns it to the pool.
    std::erase_if(_replaced, [&](const auto& old) { return !(old == target); });
    Chief::Invoke(callback);
}

void Screenshot::OnDestroy() {
    if (_texture) Engine::Object::Destroy(_texture.shared());
    _texture = nullptr;
    if (_renderTexture) Engine::RenderTexture::ReleaseTemporary(_renderTexture);
    _renderTexture = nullptr;
    for (auto& old : _replaced)
        Engine::RenderTexture::ReleaseTemporary(old);
    _replaced.clear();
}

}  // namespace Corvane::Render

namespace Corvane::Support {

Engine::Rect Screenshot::ScreenRect() const {
    return {0, 0, static_cast<float>(Engine::Screen::width()),
            static_cast<float>(Engine::Screen::height())};
}

std::shared_ptr<Engine::Texture2D> Screenshot::GetTexture(Engine::Rect rect) {
    if (cameras.empty()) return nullptr;
    Engine::ScreenCapture::RequireRendering("Screenshot.GetTexture");
    // Fractions are cut off, so a width of 0.9 becomes 0 and yields no texture.
    const int width = static_cast<int>(rect.width), height = static_cast<int>(rect.height);
    if (width < 1 || height < 1) return nullptr;
    auto target = std::make_shared<Engine::RenderTexture>(width, height, -1);
    for (auto& camera : cameras) {
        if (!camera) continue;
        // The cameras share one target, so a later camera draws over what earlier ones left there.
        camera->targetTexture = target;
        camera->Render();
    }
    // `ReadPixels` reads from the active render texture, so the target must be active first. The
    // cameras and the active slot let go of it before it is destroyed below.
    Engine::RenderTexture::SetActive(target);
    auto texture =
        std::make_shared<Engine::Texture2D>(width, height, Engine::TextureFormat::RGB24, false);
    texture->ReadPixels(rect, 0, 0);
    texture->Apply();
    for (auto& camera : cameras)
        if (camera) camera->targetTexture = nullptr;
    Engine::RenderTexture::SetActive(nullptr);
    Engine::Object::DestroyImmediate(target);
    return texture;
}

std::shared_ptr<Engine::Sprite> Screenshot::GetSprite(Engine::Rect rect) {
    auto texture = GetTexture(rect);
    if (!texture) return nullptr;
    return Engine::Sprite::Create(
        texture,
        {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
        {0.5f, 0.5f});
}

}  // namespace Corvane::Support
