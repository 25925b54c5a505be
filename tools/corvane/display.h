#pragma once
// What the host shows: every frame is drawn, headless by default (so that the scripts' captures,
// previews and render textures hold the scene) or in a desktop window, unless rendering is
// turned off; a screenshot of the finished frame; and where the input comes from (the window or
// a recorded timeline).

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
    /// Draw nothing (`--no-render`): no graphics context is made, and the scripts' captures
    /// fail with an error.
    bool noRender = false;
    /// The window's title (the game's name).
    std::string title;
    /// A trace of every frame's phases to write (`--trace FILE`, trace-event JSON).
    std::string trace;
    /// One stats line a second (`--stats`), and in a window the stats overlay from the start.
    bool stats = false;
    int quiet = 0;         ///< `-q`: the console shows warnings and errors; `-qq`: errors only
    bool verbose = false;  ///< `-v`: console lines carry the game time and frame
};

/// The display flags' texts as typed, checked by `ApplyDisplayFlags`.
struct DisplayFlags {
    std::string screenshot;  ///< FILE[@FRAME]
    std::string size;        ///< WxH
};

/// Adds --window, --screenshot, --trace, --stats, --no-render, --input and --size to a
/// subcommand (`withInput` false leaves --no-render, --input and --size out).
void AddDisplayFlags(CLI::App& command, DisplayOptions& options, DisplayFlags& flags,
                     bool withInput = true);
/// Checks the flags' texts into `options` and the screen size (left as they are when not
/// given). False and `error` set when one is malformed or --no-render meets --window or
/// --screenshot.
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
    /// Sets up input and, unless rendering is off, the renderer (run this after the device
    /// profile is configured). Where no graphics context can be made the run goes on without
    /// rendering (one warning). False and `error` set for a user's mistake (an unreadable
    /// timeline).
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
    /// What the renderer drew in the last frame and holds on the GPU (zeros without one).
    struct DrawStats {
        bool rendering = false;
        int drawCalls = 0;
        int triangles = 0;
        std::size_t textureBytes = 0;
    };
    DrawStats drawStats() const;

private:
    bool Capture(std::string& error);
    DisplayOptions _options;
    std::unique_ptr<Render::Renderer> _renderer;
    bool _taken = false;
    std::int64_t _framesRendered = 0;
    std::string _captureError;
};

}  // namespace Corvane::Tools
