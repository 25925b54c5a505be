#pragma once
// The script bridge: the one place where the host calls into the game's script assembly. It
// resolves the scripts' entry type `<project>.Game` and its entry methods once, at creation, and
// forwards the engine's life-cycle calls and the host's notifications to them, every call guarded
// so that a script error never escapes into the frame.

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/script/domain.h"
#include "platform/script/value.h"

namespace Corvane {

class View;

class Game : public Engine::Behaviour {
public:
    /// Version text of the host, readable and writable by the scripts.
    static inline std::string version = "3.3.1";
    /// Namespace of the scripts' entry type; the boot sequence may replace it before the bridge
    /// is created.
    static inline std::string project = "OstelProject";
    /// The single bridge. Set at creation and not cleared at destruction: users test liveness.
    static inline Engine::Ref<Game> sharedGame;
    /// The interpreter domain holding the loaded assembly; released and cleared when the bridge
    /// is destroyed. Every bridge call is a no-op while it is absent.
    static inline Script::Domain appdomain;

    /// Whether `sharedGame` refers to a live bridge.
    static bool IsLive() { return static_cast<bool>(sharedGame); }

    /// Least game-clock time in seconds between two calls of the scripts' "Update".
    float interval = 0.033f;

    /// Whether the scripts' entry type and every required entry method were found when the
    /// bridge was created (false: the scripts did not start).
    bool entryResolved() const { return _entryResolved; }

    /// "StartView"(instance id of the view component, viewName, the view's scene object),
    /// tagged with the view's name.
    void StartView(View& view);
    /// "CloseView"(instance id of the view component, viewName), tagged with the view's name.
    void CloseView(View& view);
    /// "OnMessage"(json); skipped when the scripts have no such method.
    void DispatchMessage(const std::string& json);
    /// "OnGlobalException"(eType, eData); skipped when absent. Untagged, so an error inside it is
    /// only logged.
    void DispatchGlobalException(const std::string& eType, const std::string& eData);
    /// "OnEvent"(eType, eData) with `eData` pushed as one array; skipped when absent. By host
    /// convention `eData` holds the sender, the event type text and the data text.
    void DispatchEvent(const std::string& eType, const Script::Value::Array& eData);
    /// Asks the engine to end the application.
    static void Quit();

    /// Development (live reload): makes `domain`, an assembly loaded and bound the way the boot
    /// does it, the scripts of this running bridge. Resolves `<project>.Game` in it, calls the
    /// scripts in force's "OnDestroy" (so that what they made goes with them) and then the new
    /// "Awake"; the scene is otherwise left as it is. When the entry type or a required entry
    /// method is missing, `domain` is released and the scripts in force keep running untouched;
    /// when the new "Awake" fails, `domain` is released and the scripts in force start over
    /// with their own "Awake".
    /// Returns why the new scripts were refused, or an empty text once they are in force (the
    /// old domain is released then).
    std::string ReplaceDomain(Script::Domain domain);

    /// The guarded call of a method without arguments.
    void Invoke(const Script::MethodHandle& handle, const std::string& tag = {});
    /// The guarded call of a context already filled with arguments: a script error is logged
    /// with its trace (the same error again at most once a second, with its count) and, when `tag`
    /// is not empty, reported to the scripts through `DispatchGlobalException(message, tag)`. The
    /// context is released in every case.
    void Invoke(Script::InvocationContext& context, const std::string& tag = {});

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    /// Finds the entry type in `domain` and resolves the entry methods into the bridge (and
    /// "Awake" into `awake`). False when there is no entry type; `missing` names the required
    /// methods not found.
    bool ResolveEntry(const Script::Domain& domain, Script::MethodHandle& awake,
                      std::vector<std::string>& missing);
    /// Begins a call of `handle`, or returns false when the call must be skipped (no domain, no
    /// such method).
    bool CanCall(const Script::MethodHandle& handle) const;

    /// Logs a script error; the same error again within a second is counted instead, and
    /// written with its count once a second (or when another error comes).
    void ReportError(const std::string& text);

    float _lastUpdate = 0;
    std::string _lastError;      // the last script error logged
    double _lastErrorShown = 0;  // when it was last written (unscaled game clock)
    int _errorRepeats = 0;       // times it came again since then
    bool _entryResolved = false;
    Script::MethodHandle _methodUpdate;
    Script::MethodHandle _methodOnDestroy;
    Script::MethodHandle _methodOnApplicationPause;
    Script::MethodHandle _methodStartView;
    Script::MethodHandle _methodCloseView;
    Script::MethodHandle _methodOnMessage;
    Script::MethodHandle _methodOnGlobalException;
    Script::MethodHandle _methodOnEvent;
};

}  // namespace Corvane
