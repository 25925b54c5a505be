/*
 * Turns the display flags of a command into options and carries them out around a run. Some flags
 * bind straight to the options; the screenshot target and the size arrive as raw text, which
 * ApplyDisplayFlags parses once the command line is read. HostDisplay then keeps a copy of the
 * options in Open, which has to come first, since the later calls read that copy and the renderer
 * made there. AfterFrame and Finish share one capture state, so a run takes at most one screenshot
 * and a failure during a frame is reported at the end.
 */
#include "tools/corvane/display.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"

namespace Corvane::Tools {

// Splits at the last '@': "shot.png@120" gives shot.png and frame 120. Without an '@' the frame
// stays 0, which Finish takes as the last frame.
bool ParseScreenshotTarget(const std::string& text, std::string& file, std::int64_t& frame,
                           std::string& error) {
    file = text;
    frame = 0;
    auto at = text.rfind('@');
    if (at == std::string::npos) return true;
    const std::string number = text.substr(at + 1);
    file = text.substr(0, at);
    // The digit and length tests come before std::stoll, so it can neither throw nor overflow.
    // Frame 0 is refused because 0 already stands for "no frame given".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 15 || std::stoll(number) < 1) {
        error = "the screenshot frame in \"" + text + "\" must be a whole number from 1 on";
        return false;
    }
    frame = std::stoll(number);
    if (file.empty()) {
        error = "no screenshot file in \"" + text + "\"";
        return false;
    }
    return true;
}

// Takes "1080x1920" or "1080X1920". A second x ends up in the height text and fails the digit
// test, and five digits at most keep std::stoi in range. For "0x5" the outputs are already
// overwritten when false is returned, so use them only on success.
bool ParseSize(const std::string& text, int& width, int& height) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 5 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(w) || !digits(h)) return false;
    width = std::stoi(w);
    height = std::stoi(h);
    return width >= 1 && height >= 1;
}

// The parser writes into `options` and `flags` when the command line is parsed, after this
// function has returned, so both must live until then.
void AddDisplayFlags(CLI::App& command, DisplayOptions& options, DisplayFlags& flags,
                     bool withInput) {
    command.add_flag("--window", options.window,
                     "Show the game in a desktop window (mouse = touches, keys = keys)");
    command.add_option("--screenshot", flags.screenshot,
                       "Write a PNG of the finished frame: FILE[@FRAME] (default: the last frame)");
    command.add_option("--trace", options.trace,
                       "Write a trace of every frame's phases to FILE (trace-event JSON, for a "
                       "trace viewer; see docs/tools.md)");
    command.add_flag("--stats", options.stats,
                     "A stats line a second (frame time, draw calls, triangles, texture and Lua "
                     "memory, bundles, cache entries, transfers in flight); in a window also the "
                     "stats overlay, which F3 shows and hides");
    command.add_flag("-q,--quiet", options.quiet,
                     "Quieter console: -q shows warnings and errors, -qq errors only (the "
                     "--log-json file still gets every line)");
    // excludes() looks its option up by name, so --quiet has to be registered before this one.
    command
        .add_flag("-v,--verbose", options.verbose,
                  "Each console line with the game time and frame it was written at")
        ->excludes("--quiet");
    // Commands that pass false, as the demo does, keep the defaults for rendering, input and size.
    if (!withInput) return;
    command.add_flag("--no-render", options.noRender,
                     "Draw nothing: no graphics context (the scripts' captures then fail)");
    command.add_option("--input", options.input,
                       "Replay a recorded input timeline (JSON lines, see docs/scripting.md)");
    command.add_option("--size", flags.size, "Screen size of the device profile: WxH");
}

// Width and height are left as the caller set them when no size was given.
bool ApplyDisplayFlags(const DisplayFlags& flags, DisplayOptions& options, int& width, int& height,
                       std::string& error) {
    if (!flags.screenshot.empty() && !ParseScreenshotTarget(flags.screenshot, options.screenshot,
                                                            options.screenshotFrame, error))
        return false;
    // Has to follow the parsing above, which fills options.screenshot.
    if (options.noRender && (options.window || !options.screenshot.empty())) {
        error = std::string("--no-render draws nothing, so there is no ") +
                (options.window ? "--window" : "--screenshot") + " to show";
        return false;
    }
    if (!flags.size.empty() && !ParseSize(flags.size, width, height)) {
        error = "--size must be WxH in whole pixels, like 1080x1920 (got \"" + flags.size + "\")";
        return false;
    }
    return true;
}

bool HostDisplay::Open(const DisplayOptions& options, std::string& error) {
    _options = options;
    // A screenshot that cannot be written is found before the run, not after it: the temporary
    // file it is written under is made and removed once.
    if (!options.screenshot.empty()) {
        const std::string probe = options.screenshot + ".part";
        // Append mode creates the file if needed without touching the target itself, so an earlier
        // screenshot survives a run that fails later.
        std::ofstream out(probe, std::ios::binary | std::ios::app);
        const bool writable = static_cast<bool>(out);
        out.close();
        if (!writable) {
            error =
                "cannot write the screenshot " + options.screenshot + ": " + std::strerror(errno);
            return false;
        }
        std::remove(probe.c_str());
    }
    if (!options.input.empty()) {
        try {
            Engine::Input::SetDriver(Engine::InputTimeline::Load(options.input));
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    // A null renderer is not an error here; the other methods test for it and go on without
    // drawing.
    if (!options.noRender) {
        Render::RendererOptions ro;
        ro.window = options.window;
        ro.title = options.title.empty() ? "Corvane" : options.title;
        _renderer = Render::Renderer::Create(ro);
        // A recorded timeline wins over the window's live input, which would otherwise replace the
        // driver set above.
        if (_renderer && options.window && options.input.empty())
            Engine::Input::SetDriver(_renderer->context().CreateInputDriver());
    }
    return true;
}

HostDisplay::HostDisplay() = default;

// This body runs before the members are destroyed, so the driver made from the renderer's context
// is unset while that context still exists.
HostDisplay::~HostDisplay() {
    if (_renderer) _renderer->Detach();
    Engine::Input::SetDriver(nullptr);
    Engine::Input::Reset();
}

void HostDisplay::Attach(Engine::Player& player) {
    if (_renderer) _renderer->Attach(player);
}

bool HostDisplay::Capture(std::string& error) {
    // Set before the attempt, so a failed capture is not tried again on a later frame or in
    // Finish.
    _taken = true;
    std::shared_ptr<Engine::Texture2D> shot;
    try {
        shot = Engine::ScreenCapture::CaptureScreenshotAsTexture();
    } catch (const std::exception& e) {
        error = "cannot take the screenshot " + _options.screenshot + ": " + e.what();
        return false;
    }
    auto png = shot->EncodeToPNG();
    // Written whole under a temporary name, then renamed over the target.
    const std::string temp = _options.screenshot + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
        // An empty encoding leaves the stream in a good state, so it needs its own test.
        if (!out || png.empty()) {
            std::remove(temp.c_str());
            error = "cannot write the screenshot " + _options.screenshot;
            return false;
        }
    }
    // The block above has closed the file, so its buffered bytes are written out before the
    // rename.
    if (std::rename(temp.c_str(), _options.screenshot.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write the screenshot " + _options.screenshot;
        return false;
    }
    Engine::Log::Info("[Host] screenshot {0} ({1} x {2}) written to {3}",
                      Engine::Time::frameCount(), shot->width(), shot->height(),
                      _options.screenshot);
    return true;
}

// Counts each frame when there is a renderer, whether or not a screenshot is due. A failed capture
// does not stop the run; its message waits in _captureError.
void HostDisplay::AfterFrame(std::int64_t frame) {
    if (_renderer) ++_framesRendered;
    if (_options.screenshot.empty() || _taken || _options.screenshotFrame != frame) return;
    Capture(_captureError);
}

HostDisplay::DrawStats HostDisplay::drawStats() const {
    DrawStats s;
    if (!_renderer) return s;
    s.rendering = true;
    s.drawCalls = _renderer->stats().drawCalls;
    s.triangles = _renderer->stats().triangles;
    s.textureBytes = _renderer->textureMemory();
    return s;
}

// Call after the last frame, while the renderer is still there, since a target without a frame is
// captured here. With "@500" and a run that ends at frame 300, nothing was taken and the result is
// an error.
bool HostDisplay::Finish(std::string& error) {
    if (_options.screenshot.empty()) return true;
    if (!_taken && _options.screenshotFrame == 0) Capture(_captureError);
    if (!_captureError.empty()) {
        error = _captureError;
        return false;
    }
    if (!_taken) {
        error = "the run ended before frame " + std::to_string(_options.screenshotFrame) +
                "; no screenshot was taken";
        return false;
    }
    return true;
}

// Without a renderer this is false, so such a run must end some other way.
bool HostDisplay::closeRequested() const {
    return _renderer && _renderer->closeRequested();
}

}  // namespace Corvane::Tools
