#pragma once
// The call bindings of the host's classes, through which the scripts reach the engine, the
// loader facade, the bridge and the toolbox.

namespace Script {
class Domain;
}

namespace App {

/// Binds every host class the scripts use into `domain`.
void BindHost(Script::Domain& domain);

/// Everything the boot registers in a new script domain, in the boot's order: the JSON
/// mapper, the delegate groups of `Register`, then `BindHost`. Also what the API reference and
/// live reload see.
void BindScriptApi(Script::Domain& domain);

}  // namespace App
