#pragma once
// The call bindings of the host's classes, through which the scripts reach the engine, the
// loader facade, the bridge and the toolbox.

namespace Script {
class Domain;
}

namespace App {

/// Binds every host class the scripts use into `domain`.
void BindHost(Script::Domain& domain);

}  // namespace App
