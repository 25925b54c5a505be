#pragma once
// The scripts' view of the UI package extensions and the host's UI components, and the
// registration of component classes with the UI toolkit's object factory.
//
//   Corvane.External.GUIExtends.Initial()
//   UI.ObjectFactory.SetLoaderExtension(Corvane.External.GUILoader)
//   UI.ObjectFactory.SetPackageItemExtension("ui://bagh0", Corvane.External.GUIHolder)
//   UI.ObjectFactory.SetPackageItemExtension("ui://Bag/Count", Corvane.External.GUINumericStepper)

namespace Script {
class Domain;
}

namespace Corvane::External {

/// Binds `Corvane.External.GUIExtends`, `GUILoader`, `GUIHolder`, `GUINumericStepper` and
/// `UI.ObjectFactory`. Needs the UI bindings (`UI.Loader`, `UI.Label`, `UI.Slider`) and the
/// skeleton bindings (`Skeleton.TrackEntry`) of the same domain.
void BindGUI(Script::Domain& domain);

}  // namespace Corvane::External
