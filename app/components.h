#pragma once
// Registers the host's components with the engine's component registry, so scenes and object
// templates in the content can place them by type name.

namespace App {

/// "View" (fields "type", "viewName") and "AssetLoader". Safe to call more than once.
void RegisterComponents();

}  // namespace App
