#pragma once
// The scripts' view of the host's file slots: `Corvane.Utils.FileUtil` with the six slots the
// scripts may read and replace (`ExistsDirectory`, `CreateDirectory`, `ReadAllBytes`,
// `GetFiles`, `Delete`, `DeleteDirectory`), for example to log or redirect file access:
//
//   local read = Corvane.Utils.FileUtil.ReadAllBytes
//   Corvane.Utils.FileUtil.ReadAllBytes = function(path)
//       Engine.Log.Info("read " .. path)
//       return read(path)
//   end
//
// Reading a slot gives a function bound to what the slot held at that moment. Called from the
// scripts, such a function works only inside the application's folders: reads in the persistent
// data folder or the installed content folder (the folders themselves included), changes below
// the persistent data folder (scripts have no file access of their own). Assigning a script
// function replaces the slot for all host code; assigning nil puts the host's own operation back.
// Once the script domain is released, a replacement made by it steps aside for the binding it
// replaced.

namespace Script {
class Domain;
}

namespace Corvane::Utils {

/// Binds `Corvane.Utils.FileUtil`.
void BindFileUtil(Script::Domain& domain);

}  // namespace Corvane::Utils
