#pragma once
// Script bindings of the script bridge, the views and the host activity bridge.

namespace Script {
class Domain;
}

namespace Corvane {

/// Binds `Corvane.Game`, `Corvane.View`, `Corvane.ViewType` and
/// `Corvane.External.ExternalInterface` into `domain`.
void BindBridge(Script::Domain& domain);

}  // namespace Corvane
