#pragma once
// The scripts' view of the HTTP component and of the request scrambler.
//
//   local net = Corvane.Network.SharedNetwork()
//   net:Load(url, function(bytes) ... end, function(err) ... end)
//   net:Post(url, json, onText, onFail [, timeout [, scramble]])
//   local s = Corvane.NetWorkEncryption.New(); s.keys = {{...}, ...}; net.encryption = s
//
// Scripts have no file access of their own, so `Upload` takes only files inside the
// application's persistent data folder (a relative path is taken from there).

namespace Script {
class Domain;
}

namespace Corvane {

/// Binds `Corvane.Network` and `Corvane.NetWorkEncryption`.
void BindNetwork(Script::Domain& domain);

}  // namespace Corvane
