#pragma once
// Script bindings and scene registrations of the world components:
//
//   Corvane.Render.BuildingGrids       CELL, asset, startPoint, size, data, ToPosition(x, y),
//                                      GetValue(x, y), Debug(values)
//   Corvane.Render.BuildingGridsAsset  grids, ValueOf(x, y), Parse(text), Stringify(), Init(x, y)
//   Corvane.Render.BuildingNav         data, bounds, agentRadius/Height/Slope/Climb,
//                                      UpdateDataAsync([boxes]), InitSources(), rebuildPending
//   Corvane.Render.BuildingUnit        isSubUnit, isLand, isEdit, box, nav, lands, desks, actions
//   Corvane.Render.Lighting            sceneName, oneRenderer, lightmap, lightmapDir,
//                                      lightmapColor, shadowMask, lightProbes, ambient,
//                                      ambientLight, FindIndex()
//   Corvane.Render.Sector              fov, quality, clipMin, clipMax, Render()
//   Engine.NavMesh                     CalculatePath(from, to[, mask]), SamplePosition(p, d[,
//   mask]) Engine.BoxCollider, Engine.LightmapSettings, Engine.LightProbes, Engine.NavMeshData

#include "platform/script/domain.h"

namespace Corvane::Render {

/// Binds the world components and the navigation and lighting services in `domain`.
void BindWorld(Script::Domain& domain);
/// Registers the world components for templates and scenes.
void RegisterWorldComponents();

}  // namespace Corvane::Render
