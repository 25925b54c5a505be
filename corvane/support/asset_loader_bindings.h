#pragma once
// The scripts' view of the asset loader component: `Corvane.Support.AssetLoader` with its
// `AssetType` and `AssetLoaderAction` enumerations.

namespace Script {
class Domain;
}

namespace Corvane::Support {

/// Binds `Corvane.Support.AssetType`, `Corvane.Support.AssetLoaderAction` and
/// `Corvane.Support.AssetLoader`.
void BindAssetLoader(Script::Domain& domain);

}  // namespace Corvane::Support
