#pragma once
// The scripts' view of the UI toolkit: objects made from loaded packages, their children,
// controllers and widgets, and click and other events.
//
//   local hud = UI.Package.CreateObject("Hud", "Main")
//   UI.Root.Instance():AddChild(hud)
//   hud:GetChild("btn_ok"):OnClick(function() ... end)
//   hud:GetController("state").selectedIndex = 1

namespace Script {
class Domain;
}

namespace App {

/// Binds `UI.Object`, `UI.Component`, `UI.Controller`, `UI.Label`, `UI.Button`,
/// `UI.ProgressBar`, `UI.Slider`, `UI.TextField`, `UI.List`, `UI.Loader`, `UI.Root` and
/// `UI.Package`.
void BindUI(Script::Domain& domain);

}  // namespace App
