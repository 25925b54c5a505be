#pragma once
// The scripts' view of the loader facade and the bundle storage: `Corvane.LoaderContext`,
// `Corvane.Loader`, `Corvane.Core.AssetBundleLoader` (with the two sources the scripts may set for
// bundles that are not packed) and `Corvane.Atlas`.

namespace Script {
class Domain;
}

namespace Corvane {

/// Binds `Corvane.LoaderContext`, `Corvane.Loader`, `Corvane.Core.AssetBundleLoader` and
/// `Corvane.Atlas`.
void BindLoader(Script::Domain& domain);

}  // namespace Corvane
