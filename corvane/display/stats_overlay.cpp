/*
 * Collects one sample per frame and draws the recent history as a panel of text and bars.
 * `StatsOverlay::Update` drives everything: it feeds the model, builds the panel if it is absent,
 * keeps it topmost, lays it out, then fills in the text and the graph. That order matters, because
 * `Layout` creates the text fields that the text step writes to. While hidden, only the model is
 * fed, so the history is complete when the panel is shown again.
 */
#include "corvane/display/stats_overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/ui/root.h"

namespace Corvane::Support {

namespace {

// Frame times in seconds at 60 and 30 frames per second. `DrawGraph` places its two marker lines
// at them and picks the bar colours by them.
constexpr double kFrame60 = 1.0 / 60, kFrame30 = 1.0 / 30;
// The graph texture: one column per frame of the history.
constexpr int kGraphHeight = 48;
// The panel's figures in units of the font size.
constexpr float kPadding = 0.5f, kLineHeight = 1.3f, kGraphRows = 3.0f, kWidthEms = 21.0f;

}  // namespace

std::string MemoryText(double bytes) {
    // The unit is chosen before rounding, so one byte below a mebibyte reads "1024 KiB".
    if (bytes < 1024.0 * 1024.0) return Engine::Log::Format("{0:.0f} KiB", bytes / 1024.0);
    return Engine::Log::Format("{0:.1f} MiB", bytes / (1024.0 * 1024.0));
}

void StatsModel::Add(const StatsSample& sample) {
    _latest = sample;
    // A NaN or infinite time would spoil the mean of every line built while it stays in the
    // history, and an infinite one would flatten the graph as well.
    if (!std::isfinite(_latest.frameSeconds) || _latest.frameSeconds < 0) _latest.frameSeconds = 0;
    _times.push_back(_latest.frameSeconds);
    while (_times.size() > kHistory)
        _times.pop_front();
}

double StatsModel::graphTop() const {
    double worst = 0;
    for (double t : _times)
        worst = std::max(worst, t);
    // The lower bound also keeps the result above zero, which `DrawGraph` needs because it divides
    // by it.
    return std::max(2 * kFrame60, worst);
}

// Mean and worst cover the whole history, the other figures only the latest sample. After frames
// of 10 and 20 ms the first line reads "frame 20.00 ms, mean 15.00, worst 20.00". Both branches on
// `rendering` add two lines, so switching it does not change the line count and `Layout` keeps its
// fields.
std::vector<std::string> StatsModel::Lines() const {
    if (_times.empty()) return {};
    double sum = 0, worst = 0;
    for (double t : _times) {
        sum += t;
        worst = std::max(worst, t);
    }
    const StatsSample& s = _latest;
    std::vector<std::string> lines;
    lines.push_back(Engine::Log::Format("frame {0:.2f} ms, mean {1:.2f}, worst {2:.2f}",
                                        1000 * s.frameSeconds, 1000 * sum / _times.size(),
                                        1000 * worst));
    if (s.rendering) {
        lines.push_back(
            Engine::Log::Format("{0} draw calls, {1} triangles", s.drawCalls, s.triangles));
        lines.push_back(Engine::Log::Format("textures {0}, Lua {1}",
                                            MemoryText(static_cast<double>(s.textureBytes)),
                                            MemoryText(static_cast<double>(s.luaBytes))));
    } else {
        lines.push_back("rendering off");
        lines.push_back("Lua " + MemoryText(static_cast<double>(s.luaBytes)));
    }
    lines.push_back(
        Engine::Log::Format("{0} bundles, {1} cache entries", s.bundles, s.cacheEntries));
    lines.push_back(Engine::Log::Format("{0} transfers in flight", s.transfers));
    return lines;
}

StatsOverlay::StatsOverlay() = default;

StatsOverlay::~StatsOverlay() {
    if (auto panel = this->panel()) panel->Dispose();
}

UI::Ref<UI::Component> StatsOverlay::panel() const {
    return _panel ? _panel : UI::Ref<UI::Component>();
}

void StatsOverlay::SetShown(bool shown) {
    _shown = shown;
    // Only an existing panel is touched. If there is none, the flag alone makes the next `Update`
    // build it.
    if (auto panel = this->panel()) panel->SetVisible(shown);
}

void StatsOverlay::Build() {
    auto root = UI::Root::Instance();
    // Without a UI root nothing is made; `Update` then returns early and tries again on the next
    // frame.
    if (!root) return;
    _panel = UI::Create<UI::Component>();
    _panel->SetName("StatsOverlay");
    // The panel shows figures only: the pointer goes through it to the game.
    _panel->SetTouchable(false);
    // The textures outlive the panel and are reused when it is rebuilt on another root. The
    // background is a single translucent black pixel that `Layout` stretches to the panel's size.
    if (!_backgroundTexture) {
        _backgroundTexture = std::make_shared<Engine::Texture2D>(1, 1, "StatsOverlayBackground");
        _backgroundTexture->SetPixel(0, 0, Engine::Color32{0, 0, 0, 215});
        _backgroundTexture->Apply();
        _graphTexture = std::make_shared<Engine::Texture2D>(static_cast<int>(StatsModel::kHistory),
                                                            kGraphHeight, "StatsOverlayGraph");
    }
    _background = UI::Create<UI::Loader>();
    _background->SetTexture(Engine::Ref<Engine::Object>(_backgroundTexture));
    _graph = UI::Create<UI::Loader>();
    _graph->SetTexture(Engine::Ref<Engine::Object>(_graphTexture));
    _panel->AddChild(_background);
    _panel->AddChild(_graph);
    _lines.clear();
    // `Layout` computes a size of at least 12 pixels over a positive scale, so it can't equal 0
    // and the next call lays out the new panel.
    _fontSize = 0;
    for (const auto& child : {_background.shared(), _graph.shared()})
        child->SetTouchable(false);
    root->AddChild(_panel);
}

void StatsOverlay::Layout() {
    auto root = UI::Root::Instance();
    // Legible at any screen size: about a fiftieth of the screen's height, in screen pixels.
    const float pixels = std::clamp(std::round(Engine::Screen::height() / 50.0f), 12.0f, 30.0f);
    const float scale = root && root->scaleY() > 0 ? root->scaleY() : 1.0f;
    // Divided by the root's scale so that the text keeps its size on screen: a height of 1080
    // gives 22 pixels, which at a scale of 2 is a font size of 11.
    const float size = pixels / scale;
    const std::size_t count = _model.Lines().size();
    // The fields are made again only when the font size or line count changes; on other frames
    // they are kept and just get new text.
    if (size == _fontSize && count == _lines.size()) return;
    _fontSize = size;
    for (auto& line : _lines)
        if (line) _panel->RemoveChild(line, true);
    _lines.clear();
    const float pad = kPadding * size, width = kWidthEms * size;
    _panel->SetPosition(pad / 2, pad / 2);
    _graph->SetPosition(pad, pad);
    _graph->SetSize(width - 2 * pad, kGraphRows * size);
    // At size 20 the padding is 10, the graph is 60 high and the text starts at 78. Five lines of
    // 26 end at 208, which makes the panel 218 high and 420 wide.
    float y = pad + (kGraphRows + 0.4f) * size;
    for (std::size_t i = 0; i < count; ++i) {
        auto field = UI::Create<UI::TextField>();
        field->fontSize = size;
        field->color = Engine::Color::White();
        field->SetTouchable(false);
        field->SetPosition(pad, y);
        field->SetSize(width - 2 * pad, kLineHeight * size);
        _panel->AddChild(field);
        _lines.push_back(field);
        y += kLineHeight * size;
    }
    _panel->SetSize(width, y + pad);
    _background->SetSize(width, y + pad);
}

void StatsOverlay::DrawGraph() {
    Engine::Texture2D& t = *_graphTexture;
    const auto& times = _model.frameTimes();
    const double top = _model.graphTop();
    const int columns = t.width(), rows = t.height();
    // Bars are aligned to the right, with the newest frame in the last column. With 30 frames
    // recorded, `first` is 90 and the columns before it have no bar.
    const int first = columns - static_cast<int>(times.size());
    // The row of a time: 0 is the top of the graph.
    auto row = [&](double seconds) {
        // With `top` at 1/30 s, the 60 line falls on row 24 of 48 and the 30 line on row 0. A
        // worst frame of 0.1 s moves them down to rows 40 and 32.
        return rows - static_cast<int>(std::lround(seconds / top * rows));
    };
    const int line60 = row(kFrame60), line30 = row(kFrame30);
    for (int x = 0; x < columns; ++x) {
        // -1 marks a column without a frame; its `barTop` becomes `rows`, so no pixel takes the
        // bar colour.
        const double time = x >= first ? times[static_cast<std::size_t>(x - first)] : -1;
        const Engine::Color32 bar = time > kFrame30   ? Engine::Color32{235, 70, 60, 255}
                                    : time > kFrame60 ? Engine::Color32{240, 200, 60, 255}
                                                      : Engine::Color32{90, 220, 110, 255};
        // A time of 0 maps to row 48, just below the texture; the limit of 47 leaves such a frame
        // a bar one pixel high.
        const int barTop = time >= 0 ? std::min(rows - 1, row(time)) : rows;
        for (int y = 0; y < rows; ++y) {
            Engine::Color32 c{0, 0, 0, 0};
            if (y >= barTop)
                c = bar;
            else if (y == line60 || y == line30)
                c = Engine::Color32{255, 255, 255, 110};
            t.SetPixel(x, y, c);
        }
    }
    t.Apply();
}

void StatsOverlay::Update(const StatsSample& sample) {
    _model.Add(sample);
    // Returning after the model has been fed skips all UI and texture work while the overlay is
    // hidden.
    if (!_shown) return;
    // A new player has a new root: the panel is made again on it.
    if (!panel() || !_graph || !_background) Build();
    auto root = UI::Root::Instance();
    // `Build` may have found no root, so the panel is tested again before it is used.
    if (!panel() || !root) return;
    // Taken off the root by the game: put back.
    if (_panel->parent() != root) root->AddChild(_panel);
    // Above whatever the game added since.
    if (root->GetChildAt(root->numChildren() - 1) != _panel)
        root->SetChildIndex(_panel, root->numChildren() - 1);
    Layout();
    const auto lines = _model.Lines();
    for (std::size_t i = 0; i < lines.size() && i < _lines.size(); ++i)
        _lines[i]->SetText(lines[i]);
    DrawGraph();
}

}  // namespace Corvane::Support
