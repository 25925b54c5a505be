/*
 * Gives scripts the asset loader component together with the two enumerations that its fields use.
 */
#include "corvane/support/asset_loader_bindings.h"

#include "corvane/support/asset_loader.h"
#include "platform/script/bind.h"
#include "platform/script/convert.h"

using Corvane::Support::AssetLoaderAction;
using Corvane::Support::AssetType;
// Scripts see the names listed here, so a new enumerator needs its own pair before a script can
// name it.
CORVANE_SCRIPT_ENUMERATION(AssetType, "Corvane.Support.AssetType",
                           {"Template", AssetType::Template}, {"Audio", AssetType::Audio},
                           {"Sprite", AssetType::Sprite})
CORVANE_SCRIPT_ENUMERATION(AssetLoaderAction, "Corvane.Support.AssetLoaderAction",
                           {"Instantiate", AssetLoaderAction::Instantiate},
                           {"Replace", AssetLoaderAction::Replace},
                           {"Union", AssetLoaderAction::Union},
                           {"Assign", AssetLoaderAction::Assign})

namespace Corvane::Support {

void BindAssetLoader(Script::Domain& domain) {
    // The enumerations are bound ahead of the component, whose assetType and completedAction
    // fields have these types.
    Script::Bind<AssetType>(domain, "Corvane.Support.AssetType");
    Script::Bind<AssetLoaderAction>(domain, "Corvane.Support.AssetLoaderAction");
    // Writing uri as a field only stores the path; Load is the call that acts on a changed
    // address.
    Script::Bind<AssetLoader>(domain, "Corvane.Support.AssetLoader")
        .Field("uri", &AssetLoader::uri)
        .Field("assetType", &AssetLoader::assetType)
        .Field("completedAction", &AssetLoader::completedAction)
        .Field("onLoaded", &AssetLoader::onLoaded)
        .Method("Load", &AssetLoader::Load)
        .Method("InstantiateAsync", &AssetLoader::InstantiateAsync);
}

}  // namespace Corvane::Support
