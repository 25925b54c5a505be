#pragma once
// Where the renderer gets its OpenGL 3.3 core context: headless EGL on Mesa's surfaceless
// platform (tests, CI, screenshots; the frame lives in framebuffer objects) or an SDL2 desktop
// window. Both render the frame into an off-screen framebuffer; a window shows it scaled.

#include <memory>
#include <string>

#include "platform/engine/input.h"

namespace Render {

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    /// "headless" or "window".
    virtual const char* kind() const = 0;
    /// Size of what the user sees (the window's drawable; the frame size when headless).
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    /// Shows the colour texture `texture` (`width` × `height`) scaled to fit the view, keeping its
    /// aspect. Headless: does nothing.
    virtual void Present(unsigned texture, int width, int height) = 0;
    /// Whether the user asked to close the window.
    virtual bool closeRequested() const { return false; }
    /// Keeps the desktop's screen saver off (or lets it run again).
    virtual void KeepAwake(bool) {}
    /// The input driver of the window: the left mouse button is touch 0 (and Mouse0), a right
    /// button drag moves touch 1 while touch 0 holds still at the centre of the screen (a
    /// two-finger pivot), a wheel notch is a short pinch about the centre, and keys map to
    /// `Engine::KeyCode` (the Android back key to Escape). Null when headless.
    virtual std::unique_ptr<Engine::InputDriver> CreateInputDriver() { return nullptr; }

    /// A headless context; null and `error` set when EGL or its surfaceless platform is missing.
    static std::unique_ptr<GraphicsContext> CreateHeadless(std::string& error);
    /// A window of `width` × `height` (scaled down to fit the desktop, keeping the aspect); null
    /// and `error` set when there is no display.
    static std::unique_ptr<GraphicsContext> CreateWindow(int width, int height,
                                                         const std::string& title,
                                                         std::string& error);
};

}  // namespace Render
