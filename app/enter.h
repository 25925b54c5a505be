#pragma once
// The boot component of the boot scene: initialises the loader facade, reads the script
// assembly out of the content, verifies its signature, starts the interpreter on it with every
// registration and binding, and creates the persistent "Game" object with the loader component
// and the script bridge. A later visit to the boot scene boots nothing.

#include <string>
#include <vector>

#include "corvane/bridge/view.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"
#include "platform/script/domain.h"

namespace App {

class Enter : public Engine::Behaviour {
public:
    /// When not empty, replaces `Game::project` (the namespace of the scripts' entry type).
    std::string project;
    /// The boot scene's first view, kept disabled until the boot is done; may be empty.
    Engine::Ref<Corvane::View> view;

    /// Development setting: run a script assembly that is unsigned or whose signature does not
    /// verify (with a warning). Off by default; the content's assembly must be signed.
    static inline bool allowUnsignedScripts = false;

    /// The public key the assembly must be signed with: the "scriptPublicKey" of the installed
    /// content folder's host settings (empty when there is none).
    static std::string TrustedScriptKey();

protected:
    void Awake() override;
    void Start() override;

private:
    Engine::Routine _loadHotFixAssembly();
    void _initializeInterpreter();
    void _onHotFixLoaded();
    [[nodiscard]] bool VerifyAssembly(const std::vector<std::uint8_t>& bytes);

    Script::Domain _appdomain;
};

}  // namespace App
