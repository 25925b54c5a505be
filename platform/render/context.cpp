/*
 * Creates the OpenGL context the renderer draws with, either without any surface through EGL or in
 * an SDL window, and turns the window's events into simulated touches and keys. The two Create
 * functions fill in a context object step by step and return null with `error` set when a step
 * fails; the object's destructor then undoes what was already done. For a window, Present copies a
 * finished texture to the back buffer and swaps, while the input driver drains SDL's event queue
 * and sets the `quit` flag that closeRequested reads. The driver keeps a reference to its window
 * context, so the context has to outlive it.
 */
#include "platform/render/context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/render/display_loss.h"

namespace Render {

namespace {

// Holds an EGL context that is current without a surface. There is no view to measure, so both
// view sizes are 0 whatever the frame size.
class HeadlessContext final : public GraphicsContext {
public:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~HeadlessContext() override {
        if (display != EGL_NO_DISPLAY) {
            // Released before it is destroyed: EGL only marks a context that is still current for
            // deletion and frees it later.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
            // The display stays initialised: terminating it unloads the driver, and the next
            // context of the process would pay for loading it again.
        }
    }
    const char* kind() const override { return "headless"; }
    int viewWidth() const override { return 0; }
    int viewHeight() const override { return 0; }
    void Present(unsigned, int, int) override {}
};

// Holds one reference on SDL's video subsystem besides the window and its context. Create an
// instance only after SDL_InitSubSystem succeeded, because the destructor gives that reference
// back.
class WindowContext final : public GraphicsContext {
public:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    unsigned blitFbo = 0;
    ~WindowContext() override {
        // With the display gone every X request fails; the window and its context went with
        // the connection, so nothing is left to release.
        if (DisplayLost()) return;
        // The framebuffer lives in the context and the context draws to the window, so they are
        // released in this order. A null or zero member means creation stopped earlier or nothing
        // was presented yet.
        if (blitFbo) glDeleteFramebuffers(1, &blitFbo);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    const char* kind() const override { return "window"; }
    // Drawable pixels, which can outnumber the window units of SDL_GetWindowSize on a high-DPI
    // desktop. Present works in these, while the mouse mapping works in window units.
    int viewWidth() const override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        return w;
    }
    int viewHeight() const override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        return h;
    }
    void Present(unsigned texture, int width, int height) override {
        if (DisplayLost()) return;
        int vw = viewWidth(), vh = viewHeight();
        // Made at the first frame and kept. The texture is attached anew on each call, so the
        // caller may pass a different one every frame.
        if (!blitFbo) glGenFramebuffers(1, &blitFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, blitFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                               0);
        // Framebuffer 0 is the window's back buffer. It is cleared to black first, so the bars
        // beside or above the frame hold no remains of earlier frames.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glViewport(0, 0, vw, vh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Letterboxed: the frame keeps its aspect inside the window.
        double scale = std::min(static_cast<double>(vw) / width, static_cast<double>(vh) / height);
        // A 400 × 200 frame in an 800 × 600 drawable gets the scale min(2, 3) = 2, so it covers
        // 800 × 400 at x = 0, y = 100.
        int w = static_cast<int>(width * scale), h = static_cast<int>(height * scale);
        int x = (vw - w) / 2, y = (vh - h) / 2;
        glBlitFramebuffer(0, 0, width, height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Both the read and the draw binding end at the window, so code that renders off-screen
        // has to bind its own framebuffer again after this.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        SDL_GL_SwapWindow(window);
    }
    // A lost display counts as a close request, since no quit event can be relied on once the
    // connection is gone.
    bool closeRequested() const override { return quit || DisplayLost(); }
    std::unique_ptr<Engine::InputDriver> CreateInputDriver() override;
    // Set by WindowInput::Poll on SDL_QUIT and not cleared here, so a close request is noticed
    // only while the driver is being polled.
    bool quit = false;
    void KeepAwake(bool awake) override {
        if (awake)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }
};

// Maps by physical key position, not by the character the layout puts there. The three ranges are
// computed by offset, which relies on both enums listing these keys consecutively; D, for example,
// is A + 3 on both sides.
Engine::KeyCode KeyOf(SDL_Scancode code) {
    using K = Engine::KeyCode;
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<K>(static_cast<int>(K::A) + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<K>(static_cast<int>(K::Alpha1) + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
        return static_cast<K>(static_cast<int>(K::F1) + (code - SDL_SCANCODE_F1));
    switch (code) {
        // SDL numbers 0 after 9, outside the range handled above, so it needs its own case.
        case SDL_SCANCODE_0:
            return K::Alpha0;
        case SDL_SCANCODE_BACKSPACE:
            return K::Backspace;
        case SDL_SCANCODE_TAB:
            return K::Tab;
        case SDL_SCANCODE_RETURN:
            return K::Return;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK:
            return K::Escape;
        case SDL_SCANCODE_SPACE:
            return K::Space;
        case SDL_SCANCODE_DELETE:
            return K::Delete;
        case SDL_SCANCODE_UP:
            return K::UpArrow;
        case SDL_SCANCODE_DOWN:
            return K::DownArrow;
        case SDL_SCANCODE_LEFT:
            return K::LeftArrow;
        case SDL_SCANCODE_RIGHT:
            return K::RightArrow;
        case SDL_SCANCODE_LSHIFT:
            return K::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return K::RightShift;
        case SDL_SCANCODE_LCTRL:
            return K::LeftControl;
        case SDL_SCANCODE_RCTRL:
            return K::RightControl;
        case SDL_SCANCODE_LALT:
            return K::LeftAlt;
        case SDL_SCANCODE_RALT:
            return K::RightAlt;
        case SDL_SCANCODE_MENU:
            return K::Menu;
        default:
            return K::None;
    }
}

// Mouse and keyboard of the window as touches and keys.
class WindowInput final : public Engine::InputDriver {
public:
    explicit WindowInput(WindowContext& window) : _window(window) {}
    // Runs at most one queued pinch step, then drains the event queue. A pinch queued by this call
    // therefore starts with the next one, and its down, move and up are seen by three separate
    // polls.
    void Poll() override {
        using Engine::Input;
        // A pinch in progress goes one step per frame: fingers down, apart or together, up.
        if (!_pinch.empty()) {
            _pinch.front()();
            _pinch.pop_front();
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    _window.quit = true;
                    break;
                case SDL_MOUSEMOTION: {
                    auto p = Map(e.motion.x, e.motion.y);
                    Input::SimulateMouseMove(p);
                    // A touch follows the pointer only while its button is held. During a right
                    // drag touch 1 moves and touch 0 stays where the press put it.
                    if (_left) Input::SimulateTouchMove(0, p);
                    if (_right) Input::SimulateTouchMove(1, p);
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    bool down = e.type == SDL_MOUSEBUTTONDOWN;
                    auto p = Map(e.button.x, e.button.y);
                    // The press position is reported as a move first, so the pointer is already
                    // there when the button changes.
                    Input::SimulateMouseMove(p);
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        Input::SimulateKey(Engine::KeyCode::Mouse0, down);
                        if (down)
                            Input::SimulateTouchDown(0, p);
                        else
                            Input::SimulateTouchUp(0, p);
                        _left = down;
                    } else if (e.button.button == SDL_BUTTON_RIGHT) {
                        Input::SimulateKey(Engine::KeyCode::Mouse1, down);
                        if (_left) break;
                        Engine::Vector2 centre = Centre();
                        if (down) {
                            Input::SimulateTouchDown(0, centre);
                            Input::SimulateTouchDown(1, p);
                        } else {
                            Input::SimulateTouchUp(1, p);
                            Input::SimulateTouchUp(0, centre);
                        }
                        _right = down;
                    } else if (e.button.button == SDL_BUTTON_MIDDLE) {
                        Input::SimulateKey(Engine::KeyCode::Mouse2, down);
                    }
                    break;
                }
                case SDL_MOUSEWHEEL: {
                    // The scroll value is passed on even when no pinch follows from it. A notch
                    // that arrives while a button is down or a pinch is still running adds no
                    // second gesture, because both would use touches 0 and 1.
                    Input::SimulateScroll({0, static_cast<float>(e.wheel.y)});
                    if (_left || _right || !_pinch.empty() || e.wheel.y == 0) break;
                    Engine::Vector2 c = Centre();
                    // Half the distance between the two fingers, in frame pixels. Scrolling up
                    // spreads them from 200 to 240 apart (a factor of 1.2), scrolling down closes
                    // them to 160 (0.8). Only the sign of the wheel step counts, not its size.
                    float from = 100, to = e.wheel.y > 0 ? 120.0f : 80.0f;
                    // The steps run in later polls, so they capture the centre by value; all three
                    // then use the same one even if the screen size changes in between.
                    _pinch.push_back([c, from] {
                        Input::SimulateTouchDown(0, c - Engine::Vector2{from, 0});
                        Input::SimulateTouchDown(1, c + Engine::Vector2{from, 0});
                    });
                    _pinch.push_back([c, to] {
                        Input::SimulateTouchMove(0, c - Engine::Vector2{to, 0});
                        Input::SimulateTouchMove(1, c + Engine::Vector2{to, 0});
                    });
                    _pinch.push_back([c, to] {
                        Input::SimulateTouchUp(0, c - Engine::Vector2{to, 0});
                        Input::SimulateTouchUp(1, c + Engine::Vector2{to, 0});
                    });
                    break;
                }
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    // SDL repeats the key-down event while a key is held; only the first press and
                    // the release go through. A key that KeyOf does not know is passed on as None.
                    if (!e.key.repeat)
                        Input::SimulateKey(KeyOf(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
                    break;
                default:
                    break;
            }
        }
    }

private:
    static Engine::Vector2 Centre() {
        return {Engine::Screen::width() * 0.5f, Engine::Screen::height() * 0.5f};
    }
    // Window points (origin top left, window units) to frame pixels (origin bottom left),
    // through the letterbox of `Present`.
    Engine::Vector2 Map(int x, int y) const {
        // Mouse events come in window units, so the letterbox is rebuilt from the window size
        // instead of the drawable size.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(_window.window, &ww, &wh);
        const float fw = static_cast<float>(Engine::Screen::width()),
                    fh = static_cast<float>(Engine::Screen::height());
        // A window without area would make the scale 0 and the division below meaningless.
        if (ww <= 0 || wh <= 0) return {0, 0};
        float scale = std::min(ww / fw, wh / fh);
        float ox = (ww - fw * scale) * 0.5f, oy = (wh - fh * scale) * 0.5f;
        // For a 400 × 200 frame in an 800 × 800 window the scale is 2, ox is 0 and oy is 200. The
        // point (100, 200) becomes (50, 200), the frame's top edge. Points on the bars land
        // outside the frame; nothing clamps them.
        return {(x - ox) / scale, fh - (y - oy) / scale};
    }
    WindowContext& _window;
    // Which button currently drives the simulated touches.
    bool _left = false, _right = false;
    // The steps still to run of the wheel's pinch, one per poll; empty when no pinch is under way.
    std::deque<std::function<void()>> _pinch;
};

// Defined here because WindowInput has to be a complete type. The driver refers to this object and
// must be destroyed before it.
std::unique_ptr<Engine::InputDriver> WindowContext::CreateInputDriver() {
    return std::make_unique<WindowInput>(*this);
}

}  // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::CreateHeadless(std::string& error) {
    // Asked without a display, EGL lists its client extensions, or returns null if it does not
    // support such a query. The platform call below depends on the extension being there.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        error = "EGL has no surfaceless platform";
        return nullptr;
    }
    auto ctx = std::make_unique<HeadlessContext>();
    ctx->display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (ctx->display == EGL_NO_DISPLAY || !eglInitialize(ctx->display, &major, &minor)) {
        // Resetting the display keeps the destructor from making EGL calls on one that was never
        // initialised.
        ctx->display = EGL_NO_DISPLAY;
        error = "cannot open the surfaceless EGL display";
        return nullptr;
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so this has to come before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind OpenGL";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // No framebuffer configuration is chosen, since the context never gets a surface to match.
    ctx->context = eglCreateContext(ctx->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (ctx->context == EGL_NO_CONTEXT) {
        error = "EGL cannot create an OpenGL 3.3 core context";
        return nullptr;
    }
    if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context)) {
        error = "EGL cannot make the context current";
        return nullptr;
    }
    return ctx;
}

std::unique_ptr<GraphicsContext> GraphicsContext::CreateWindow(int width, int height,
                                                               const std::string& title,
                                                               std::string& error) {
    // The host handles SIGINT and SIGTERM itself; left to the library, a signal that arrives
    // while the window opens would become a quit event and end the run as a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    auto ctx = std::make_unique<WindowContext>();
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Fit the window inside the desktop, keeping the device's aspect.
    SDL_Rect usable{0, 0, width, height};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // At most 90 % of the usable desktop, and never enlarged. A 1080 × 1920 frame on a 1920 ×
        // 1080 desktop gets min(1, 1.6, 0.506), which makes a window of about 546 × 972.
        double scale = std::min({1.0, 0.9 * usable.w / width, 0.9 * usable.h / height});
        width = std::max(1, static_cast<int>(width * scale));
        height = std::max(1, static_cast<int>(height * scale));
    }
    ctx->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!ctx->window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    // From the moment the window exists it can be destroyed from outside: the loss is caught
    // before the (slow, in software) context is made, not after.
    CatchDisplayLoss(ctx->window);
    ctx->context = SDL_GL_CreateContext(ctx->window);
    if (!ctx->context) {
        error = std::string("cannot create an OpenGL 3.3 context: ") + SDL_GetError();
        return nullptr;
    }
    // Swaps do not wait for the screen's refresh, so Present does not pace the frames.
    SDL_GL_SetSwapInterval(0);
    return ctx;
}

}  // namespace Render
