/*
 * Makes both screenshot components available to scripts and allows scripts to add them. The
 * lambdas adapt optional script arguments to the C++ signatures: a missing callback becomes an
 * empty `std::function`, and a missing rectangle becomes the whole screen. Pictures returned as
 * shared pointers are wrapped in `Engine::Ref`, the handle type the other component's getters
 * already return.
 */
#include "corvane/display/screenshot_bindings.h"

#include <functional>
#include <optional>

#include "corvane/display/screenshot.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Render {

void BindScreenshots(Script::Domain& domain) {
    using Shot = Corvane::Render::Screenshot;
    Script::Bind<Shot>(domain, "Corvane.Render.Screenshot")
        .Extends<Engine::Behaviour>()
        .Field("material", &Shot::material)
        .Method("GetTexture", &Shot::GetTexture)
        .Method("GetRenderTexture", &Shot::GetRenderTexture)
        .Method("Capture",
                [](Shot& s, std::optional<std::function<void()>> callback) {
                    s.Capture(callback.value_or(nullptr));
                })
        .Method("CaptureIntoRenderTexture",
                [](Shot& s, std::optional<std::function<void()>> callback) {
                    s.CaptureIntoRenderTexture(callback.value_or(nullptr));
                });
    Script::ComponentFactories::Allow<Shot>();

    using CameraShot = Corvane::Support::Screenshot;
    // Both classes are called `Screenshot`, and inside this namespace the bare name means the
    // `Render` one, hence the full qualification in the alias.
    Script::Bind<CameraShot>(domain, "Corvane.Support.Screenshot")
        .Extends<Engine::Behaviour>()
        .Field("cameras", &CameraShot::cameras)
        .Property("ScreenRect", &CameraShot::ScreenRect)
        .Method(
            "GetTexture",
            [](CameraShot& s, std::optional<Engine::Rect> rect) {
                // The default is worked out at each call, so it follows the current screen size.
                // The explicit argument also selects the overload of `GetTexture` that takes a
                // rectangle.
                return Engine::Ref<Engine::Texture2D>(s.GetTexture(rect.value_or(s.ScreenRect())));
            })
        .Method("GetSprite", [](CameraShot& s, std::optional<Engine::Rect> rect) {
            return Engine::Ref<Engine::Sprite>(s.GetSprite(rect.value_or(s.ScreenRect())));
        });
    Script::ComponentFactories::Allow<CameraShot>();
}

}  // namespace Corvane::Render
