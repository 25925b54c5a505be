#pragma once
// The build of one navigation tile on Recast, on triangles already in data-local space. Runs on
// any thread: it touches no engine object.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/nav/nav_builder.h"

namespace Engine::detail {

/// Triangles of a build with one Recast area code each (0: not walkable).
struct NavGeometry {
    std::vector<float> vertices;
    std::vector<int> triangles;
    std::vector<unsigned char> areas;
    Bounds bounds;
};

/// The Recast area code of a source's area index.
unsigned char RecastArea(int areaIndex);

/// Appends the triangles of `sources` (meshes and boxes) in the space `worldToLocal` maps to.
/// Walkable triangles steeper than `slope` degrees get area 0.
void AppendSources(const std::vector<NavMeshBuildSource>& sources, const Matrix4x4& worldToLocal,
                   float slope, NavGeometry& geometry);

/// Builds the tile of `geometry` within `bounds` (an empty box: around the geometry). An empty
/// result with no error means nothing walkable was found.
bool BuildTile(const NavGeometry& geometry, const NavMeshBuildSettings& settings, Bounds bounds,
               std::vector<std::uint8_t>& tile, std::string& error);

}  // namespace Engine::detail
