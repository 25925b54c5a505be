#pragma once
// What the host shows: nothing (the default headless run), a desktop window, and a screenshot
// of the finished frame; and where its input comes from (the window or a recorded timeline).

#include <cstdint>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

namespace Engine {
class Player;
}
namespace Render {
class Renderer;
}

namespace Corvane::Tools {

struct DisplayOptions {
    bool window = false;
    std::string screenshot;            ///< PNG file to write
    std::int64_t screenshotFrame = 0;  ///< frame to capture (0: the last)
    std::string input;                 ///< JSON-lines input timeline to replay
    /// Draw every frame off screen even without a window or a screenshot (so that the scripts'
    /// previews and captures hold the scene).
    bool offscreen = false;
};

/// The display flags' texts as typed, checked by `ApplyDisplayFlags`.
struct DisplayFlags {
    std::string screenshot;  ///< FILE[@FRAME]
    std::string size;        ///< WxH
};

/// Adds --window, --screenshot, --input and --size to a subcommand (`withInput` false leaves
/// --input and --size out).
void AddDisplayFlags(CLI::App& command, DisplayOptions& options, DisplayFlags& flags,
                     bool withInput = true);
/// Checks the flags' texts into `options` and the screen size (left as they are when not
/// given). False and `error` set when one is malformed.
[[nodiscard]] bool ApplyDisplayFlags(const DisplayFlags& flags, DisplayOptions& options, int& width,
                                     int& height, std::string& error);

/// Splits "FILE[@FRAME]" into the file and the frame (0 when absent). False and `error` set when
/// the frame is not a positive whole number.
[[nodiscard]] bool ParseScreenshotTarget(const std::string& text, std::string& file,
                                         std::int64_t& frame, std::string& error);
/// Reads "WxH" (each at least 1). False when malformed.
[[nodiscard]] bool ParseSize(const std::string& text, int& width, int& height);

class HostDisplay {
public:
    /// Sets up input and, when a window or a screenshot is asked for, the renderer (run this
    /// after the device profile is configured). False and `error` set for a user's mistake (an
    /// unreadable timeline).
    [[nodiscard]] bool Open(const DisplayOptions& options, std::string& error);
    HostDisplay();
    ~HostDisplay();
    /// Hooks the renderer into the player (when there is one).
    void Attach(Engine::Player& player);
    /// After frame `frame`: takes the screenshot when it is the one asked for.
    void AfterFrame(std::int64_t frame);
    /// At the end of the run: takes the screenshot of the last frame when no frame was named.
    /// False and `error` set when the screenshot could not be written.
    [[nodiscard]] bool Finish(std::string& error);
    bool closeRequested() const;
    /// Frames the renderer drew (0 without a renderer).
    std::int64_t framesRendered() const { return _framesRendered; }

private:
    bool Capture(std::string& error);
    DisplayOptions _options;
    std::unique_ptr<Render::Renderer> _renderer;
    bool _taken = false;
    std::int64_t _framesRendered = 0;
    std::string _captureError;
};

}  // namespace Corvane::Tools
