#pragma once
// Building grids: a building area divided into square cells on the ground plane, each holding a
// small integer code (10 for every cell outside the grid), read from a text asset.
//
// Grid text: one line per row (`gridY`), one character per cell (`gridX`), the cell's code being
// the character code minus 48 ('0'..'9' give 0..9, ':' gives 10). Every row is as wide as the
// first line without its trailing white space; longer lines are cut to that width. `gridX` runs
// along world z, `gridY` along world x.

#include <string>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Corvane::Render {

/// A grid of cell codes and its text form.
class BuildingGridsAsset : public Engine::Object {
public:
    BuildingGridsAsset() : Engine::Object("BuildingGridsAsset") {}
    /// `grids[gridY][gridX]`.
    std::vector<std::vector<int>> grids;

    /// The code of a cell; 10 outside the grid (negative coordinates, past the last row, past
    /// the row's length) and in rows that a failed `Parse` left unset.
    int ValueOf(int gridX, int gridY) const;
    /// Reads a grid text (nothing happens for an empty one). A line shorter than the width
    /// fails with `IndexError` naming the line; the rows from that line on stay unset (empty).
    void Parse(const std::string& value);
    /// The grid text: rows joined by line feeds, each value in decimal without separators.
    std::string Stringify() const;
    /// A grid of `sizeY` rows of `sizeX` zeros.
    static std::shared_ptr<BuildingGridsAsset> Init(int sizeX, int sizeY);
};

/// The grid of one building area, placed in the world at `startPoint`.
class BuildingGrids : public Engine::Behaviour {
public:
    /// Edge length of one cell in world units.
    static inline float CELL = 0.5f;
    Engine::Ref<Engine::TextAsset> asset;
    /// World position of cell (0, 0).
    Engine::Vector3 startPoint{0, 0, 0};
    /// Size in cells, for the scripts.
    glm::ivec2 size{0, 0};
    /// The parsed grid; when set before start, `asset` is not read.
    Engine::Ref<BuildingGridsAsset> data;

    /// The corner of a cell on `startPoint`'s side; coordinates are not limited to the grid.
    Engine::Vector3 ToPosition(int gridX, int gridY) const;
    /// `data.ValueOf(gridX, gridY)`; 10 while there is no grid.
    int GetValue(int gridX, int gridY) const;
    /// Accepts a grid and does nothing (a hook for debugging views).
    void Debug(const std::vector<std::vector<int>>& values);

protected:
    void Start() override;
};

}  // namespace Corvane::Render
