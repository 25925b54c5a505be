/*
 * Turns grid text into rows of integer cell codes and back, and answers lookups by cell
 * coordinates. The component parses its text asset on start unless a grid was already supplied,
 * and then forwards lookups to that grid. Positions are computed from the start point and cell
 * size alone, so they work without a grid.
 */
#include "corvane/world/building_grids.h"

#include <fmt/format.h>

#include "platform/engine/errors.h"

namespace Corvane::Render {

namespace {

constexpr int kOutside = 10;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

int BuildingGridsAsset::ValueOf(int gridX, int gridY) const {
    // The column is checked against its own row, since rows may differ in length, for example
    // after a failed `Parse`.
    if (gridX < 0 || gridY < 0 || gridY >= static_cast<int>(grids.size())) return kOutside;
    const auto& row = grids[static_cast<std::size_t>(gridY)];
    if (gridX >= static_cast<int>(row.size())) return kOutside;
    return row[static_cast<std::size_t>(gridX)];
}

void BuildingGridsAsset::Parse(const std::string& value) {
    if (value.empty()) return;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = value.find('\n', from);
        lines.push_back(
            value.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    // Only the first line decides the width: "0120\r" gives 4, which also cuts the carriage return
    // from later lines.
    std::size_t width = lines.front().size();
    while (width > 0 && IsSpace(lines.front()[width - 1]))
        --width;
    // Old rows are dropped before any line is checked, so a failed parse never leaves a mix of old
    // and new cells.
    grids.assign(lines.size(), {});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < width)
            throw Engine::IndexError(fmt::format(
                "BuildingGridsAsset.Parse: line {0} has {1} characters, fewer than the width {2}",
                i + 1, line.size(), width));
        auto& row = grids[i];
        row.resize(width);
        // The cast to unsigned keeps bytes above 127 from turning into negative character codes.
        for (std::size_t j = 0; j < width; ++j)
            row[j] = static_cast<int>(static_cast<unsigned char>(line[j])) - 48;
    }
}

std::string BuildingGridsAsset::Stringify() const {
    std::string out;
    for (std::size_t i = 0; i < grids.size(); ++i) {
        if (i > 0) out += '\n';
        for (int v : grids[i])
            out += std::to_string(v);
    }
    return out;
}

std::shared_ptr<BuildingGridsAsset> BuildingGridsAsset::Init(int sizeX, int sizeY) {
    auto grid = std::make_shared<BuildingGridsAsset>();
    // Negative sizes count as 0, as a negative value cast to `std::size_t` would become a huge
    // count.
    grid->grids.assign(static_cast<std::size_t>(std::max(sizeY, 0)),
                       std::vector<int>(static_cast<std::size_t>(std::max(sizeX, 0)), 0));
    return grid;
}

// The axes are crossed: with a cell size of 0.5 and a start point of zero, `gridX` 2 and `gridY` 4
// give x 2.0 and z 1.0.
Engine::Vector3 BuildingGrids::ToPosition(int gridX, int gridY) const {
    return {startPoint.x + CELL * static_cast<float>(gridY), startPoint.y,
            startPoint.z + CELL * static_cast<float>(gridX)};
}

int BuildingGrids::GetValue(int gridX, int gridY) const {
    return data ? data->ValueOf(gridX, gridY) : kOutside;
}

void BuildingGrids::Debug(const std::vector<std::vector<int>>&) {}

void BuildingGrids::Start() {
    if (data) return;
    if (!asset || asset->text().empty()) return;
    auto grid = std::make_shared<BuildingGridsAsset>();
    // Assigned before parsing, so that rows read ahead of a bad line stay available when `Parse`
    // throws.
    data = grid;
    grid->Parse(asset->text());
}

}  // namespace Corvane::Render
