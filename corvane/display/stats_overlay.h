#pragma once
// The stats overlay of a run (`corvane run --stats`, toggled with F3): over the frame, a panel
// with a graph of the last frames' work and lines of what the frame drew and what the game
// holds (draw calls, triangles, texture and script memory, bundles, loader cache entries, web
// transfers in flight). `StatsModel` holds the figures and the lines; `StatsOverlay` shows them
// as UI objects on top of the running player's UI root, which the renderer draws over the
// frame. Main thread only.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/loader.h"
#include "platform/ui/text_field.h"

namespace Engine {
class Texture2D;
}

namespace Corvane::Support {

/// What one frame cost and what the game holds after it.
struct StatsSample {
    double frameSeconds = 0;  ///< the frame's work (not the wait that keeps pace with the clock)
    bool rendering = false;   ///< a renderer draws (else the draw figures are left out)
    int drawCalls = 0;
    int triangles = 0;
    std::size_t textureBytes = 0;  ///< textures on the GPU
    std::size_t luaBytes = 0;      ///< the scripts' Lua state
    int bundles = 0;               ///< open content bundles
    int cacheEntries = 0;          ///< entries of the loader's cache
    int transfers = 0;             ///< web requests in flight
};

/// "40 KiB" below a mebibyte, else "1.5 MiB".
std::string MemoryText(double bytes);

/// The figures of the overlay: the last frames' work and the latest sample.
class StatsModel {
public:
    /// Frames the graph shows.
    static constexpr std::size_t kHistory = 120;

    /// Adds a frame; the oldest one leaves the graph once it holds `kHistory`. A frame time that
    /// is not a finite number of 0 or more counts as 0.
    void Add(const StatsSample& sample);
    /// The graph's frame times in seconds, oldest first.
    const std::deque<double>& frameTimes() const { return _times; }
    const StatsSample& latest() const { return _latest; }
    /// The top of the graph in seconds: two frames at 60 per second, or the worst frame shown
    /// when that is longer.
    double graphTop() const;
    /// The lines of text the overlay shows, top to bottom (none before the first frame).
    std::vector<std::string> Lines() const;

private:
    std::deque<double> _times;
    StatsSample _latest;
};

class StatsOverlay {
public:
    StatsOverlay();
    ~StatsOverlay();
    StatsOverlay(const StatsOverlay&) = delete;
    StatsOverlay& operator=(const StatsOverlay&) = delete;

    bool shown() const { return _shown; }
    /// Shows or hides the panel (its objects are made on the first update while shown).
    void SetShown(bool shown);
    void Toggle() { SetShown(!_shown); }
    /// Adds the frame to the model and, while shown, brings the panel up to date on the UI
    /// root of the running player, above everything else on it.
    void Update(const StatsSample& sample);
    const StatsModel& model() const { return _model; }
    /// The panel while it exists on the current root (tests), else empty.
    UI::Ref<UI::Component> panel() const;

private:
    void Build();
    void Layout();
    void DrawGraph();

    StatsModel _model;
    bool _shown = false;
    UI::Ref<UI::Component> _panel;
    UI::Ref<UI::Loader> _background;
    UI::Ref<UI::Loader> _graph;
    std::vector<UI::Ref<UI::TextField>> _lines;
    std::shared_ptr<Engine::Texture2D> _backgroundTexture;
    std::shared_ptr<Engine::Texture2D> _graphTexture;
    float _fontSize = 0;
};

}  // namespace Corvane::Support
