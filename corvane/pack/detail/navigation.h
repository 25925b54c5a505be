#pragma once
// Navigation data built by the content build from the ground meshes of a scene (the project
// file's "navigation" list, docs/content.md).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/nav/nav_mesh.h"

namespace Corvane::Pack::detail {

/// One entry of the project file's "navigation" list.
struct NavigationRule {
    std::string scene;  ///< content path of the scene
    /// Paths of scene objects ("Area/Ground", names from a root object down) whose meshes, and
    /// those of every object below them, are the ground; empty: every mesh of the scene.
    std::vector<std::string> ground;
    Engine::NavMeshBuildSettings settings;
};

/// The content path of the navigation asset built for `scenePath` ("Scenes/Main.navmesh").
std::string NavigationAssetPath(const std::string& scenePath);

/// Builds the navigation data of `rule` from the scene's JSON form and returns its payload.
/// `meshJson` gives the mesh JSON of a content path named by a mesh filter, or null when the
/// path is not a mesh of the project. Fails with `PackError` naming the scene.
std::vector<std::uint8_t> BuildSceneNavigation(
    const NavigationRule& rule, const std::vector<std::uint8_t>& sceneJson,
    const std::function<const std::vector<std::uint8_t>*(const std::string&)>& meshJson);

}  // namespace Corvane::Pack::detail
