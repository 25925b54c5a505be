/*
 * Carries host calls into the script entry type and keeps script errors from reaching the frame.
 * Awake resolves the method handles and publishes the bridge; later notifications check CanCall,
 * begin a context, push arguments in parameter order and pass it to the guarded Invoke, which logs
 * failures and reports tagged ones back to the scripts. Handles belong to the domain they were
 * resolved in, so ReplaceDomain must switch the handles and the static domain together, or put
 * both back. OnDestroy clears the domain, which turns later calls into no-ops.
 */
#include "corvane/bridge/game.h"

#include "corvane/bridge/view.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"
#include "platform/script/errors.h"

namespace Corvane {

using Engine::Log;

namespace {

std::string ErrorText(const std::exception& e) {
    if (auto* s = dynamic_cast<const Script::ScriptError*>(&e)) return s->FullText();
    return e.what();
}

}  // namespace

// Writes straight into the bridge's handles, so a result with missing methods leaves them partly
// empty; ReplaceDomain saves them beforehand for that reason. Without the entry type it returns
// before touching any.
bool Game::ResolveEntry(const Script::Domain& domain, Script::MethodHandle& awake,
                        std::vector<std::string>& missing) {
    Script::TypeHandle type = domain.GetType(project + ".Game");
    if (!type) return false;
    // The number is the argument count, and must agree with what the callers push: StartView
    // pushes an id, a name and an object, hence 3.
    awake = type.GetMethod("Awake", 0);
    _methodUpdate = type.GetMethod("Update", 0);
    _methodOnDestroy = type.GetMethod("OnDestroy", 0);
    _methodOnApplicationPause = type.GetMethod("OnApplicationPause", 1);
    _methodStartView = type.GetMethod("StartView", 3);
    _methodCloseView = type.GetMethod("CloseView", 2);
    _methodOnMessage = type.GetMethod("OnMessage", 1);
    _methodOnGlobalException = type.GetMethod("OnGlobalException", 2);
    _methodOnEvent = type.GetMethod("OnEvent", 2);
    // "OnMessage", "OnGlobalException" and "OnEvent" are left out because they are optional; their
    // dispatchers skip an empty handle.
    struct Required {
        const char* name;
        bool found;
    } required[] = {{"Awake", static_cast<bool>(awake)},
                    {"Update", static_cast<bool>(_methodUpdate)},
                    {"OnDestroy", static_cast<bool>(_methodOnDestroy)},
                    {"OnApplicationPause", static_cast<bool>(_methodOnApplicationPause)},
                    {"StartView", static_cast<bool>(_methodStartView)},
                    {"CloseView", static_cast<bool>(_methodCloseView)}};
    for (const auto& r : required)
        if (!r.found) missing.emplace_back(r.name);
    return true;
}

void Game::Awake() {
    Script::MethodHandle awake;
    if (appdomain) {
        std::vector<std::string> missing;
        const bool found = ResolveEntry(appdomain, awake, missing);
        if (!found) Log::Error("[Game] the script assembly has no type {0}.Game", project);
        _entryResolved = found && missing.empty();
        for (const std::string& name : missing)
            Log::Error("[Game] {0}.Game has no entry method {1}", project, name);
    }
    // Published before the scripts' "Awake" runs, so that it can already use `sharedGame`. An
    // unresolved `awake` is empty and is skipped.
    sharedGame = Engine::RefTo(this);
    Invoke(awake);
}

std::string Game::ReplaceDomain(Script::Domain domain) {
    if (!domain) return "the new script domain is not open";
    // The order matters: kept[1] below must stay "OnDestroy".
    Script::MethodHandle* const handles[] = {
        &_methodUpdate,    &_methodOnDestroy, &_methodOnApplicationPause, &_methodStartView,
        &_methodCloseView, &_methodOnMessage, &_methodOnGlobalException,  &_methodOnEvent};
    std::vector<Script::MethodHandle> kept;
    for (auto* h : handles)
        kept.push_back(*h);
    // Undoes the resolution, then releases the new domain. A failing release is only logged, so
    // the caller still gets the original reason.
    auto refuse = [&](std::string why) {
        for (std::size_t i = 0; i < kept.size(); ++i)
            *handles[i] = kept[i];
        try {
            domain.Release();
        } catch (const std::exception& e) {
            Log::Error("[Game] releasing the refused script domain failed: {0}", e.what());
        }
        return why;
    };
    Script::MethodHandle awake;
    std::vector<std::string> missing;
    try {
        if (!ResolveEntry(domain, awake, missing))
            return refuse("the script assembly has no type " + project + ".Game");
    } catch (const std::exception& e) {
        return refuse(ErrorText(e));
    }
    // With "Update" and "CloseView" missing, the reason ends in "Update, CloseView".
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        return refuse(project + ".Game has no entry method " + names);
    }
    // The scripts in force are told they end before the new ones start, so that what they made
    // (a HUD, timers) goes with them instead of piling up with every reload.
    Script::Domain previous = appdomain;
    // Must run while `appdomain` is still the old domain, and from the saved copy, since the
    // member handle already points into the new one.
    Invoke(kept[1]);  // the old "OnDestroy"
    // Switched before the new "Awake", so bridge calls made during it pair the new handles with
    // the new domain.
    appdomain = domain;
    try {
        // Called directly because the guarded Invoke would swallow the exception that decides
        // whether to roll back.
        awake.Invoke();
    } catch (const std::exception& e) {
        // The old scripts go on: they start over, as they were told they ended.
        appdomain = previous;
        // The old domain is already back in place, and refuse restores its handles, so the restart
        // below runs on a matching pair.
        std::string why = refuse(ErrorText(e));
        if (previous) {
            // "Awake" is not kept in a member, so it is looked up again; the catch covers that
            // lookup, as Invoke handles script errors itself.
            try {
                Script::MethodHandle oldAwake;
                if (auto type = previous.GetType(project + ".Game"))
                    oldAwake = type.GetMethod("Awake", 0);
                Invoke(oldAwake);
            } catch (const std::exception& again) {
                Log::Error("[Game] restarting the running scripts failed: {0}", ErrorText(again));
            }
        }
        return why;
    }
    // Released only after the new "Awake" succeeded, because the rollback above needs the old
    // domain open.
    if (previous) {
        try {
            previous.Release();
        } catch (const std::exception& e) {
            Log::Error("[Game] releasing the replaced script domain failed: {0}", e.what());
        }
    }
    return {};
}

void Game::Update() {
    float now = static_cast<float>(Engine::Time::time());
    // With 0.033 and a last run at 10.000, a frame at 10.016 is skipped and one at 10.040 runs.
    // The next wait counts from 10.040, so missed time is not caught up.
    if (now - _lastUpdate < interval) return;
    _lastUpdate = now;
    Invoke(_methodUpdate);
}

void Game::OnDestroy() {
    // The scripts' "OnDestroy" needs the domain open, so it comes before the release.
    Invoke(_methodOnDestroy);
    if (appdomain) {
        try {
            appdomain.Release();
        } catch (const std::exception& e) {
            Log::Error("[Game] releasing the script domain failed: {0}", e.what());
        }
    }
    // Cleared even when the release threw, since CanCall tests only whether a domain is present.
    appdomain = Script::Domain();
}

void Game::OnApplicationPause(bool paused) {
    if (!CanCall(_methodOnApplicationPause)) return;
    auto context = _methodOnApplicationPause.Begin();
    context.PushBool(paused);
    Invoke(context);
}

bool Game::CanCall(const Script::MethodHandle& handle) const {
    // Both tests are needed: the handles stay set after OnDestroy has cleared the domain.
    return static_cast<bool>(appdomain) && static_cast<bool>(handle);
}

void Game::StartView(View& view) {
    if (!CanCall(_methodStartView)) return;
    auto context = _methodStartView.Begin();
    context.PushInt(view.GetInstanceID())
        .PushText(view.viewName)
        .PushObject(Engine::RefTo<Engine::Object>(view.gameObject()));
    Invoke(context, view.viewName);
}

void Game::CloseView(View& view) {
    if (!CanCall(_methodCloseView)) return;
    auto context = _methodCloseView.Begin();
    context.PushInt(view.GetInstanceID()).PushText(view.viewName);
    Invoke(context, view.viewName);
}

void Game::DispatchMessage(const std::string& json) {
    if (!CanCall(_methodOnMessage)) return;
    auto context = _methodOnMessage.Begin();
    context.PushText(json);
    Invoke(context);
}

void Game::DispatchGlobalException(const std::string& eType, const std::string& eData) {
    if (!CanCall(_methodOnGlobalException)) return;
    auto context = _methodOnGlobalException.Begin();
    context.PushText(eType).PushText(eData);
    Invoke(context);
}

void Game::DispatchEvent(const std::string& eType, const Script::Value::Array& eData) {
    if (!CanCall(_methodOnEvent)) return;
    auto context = _methodOnEvent.Begin();
    // The array is wrapped in one value, so "OnEvent" receives two arguments however many elements
    // it has.
    context.PushText(eType).PushValue(Script::Value(eData));
    Invoke(context);
}

void Game::Quit() {
    Engine::Application::Quit();
}

void Game::ReportError(const std::string& text) {
    // A script that fails every frame would fill the log with the same lines: the same error
    // again is written at most once a second, with the number of times it happened meanwhile.
    const double now = Engine::Time::realtimeSinceStartup();
    // An error written at 5.0 and seen again at 5.2 and 5.6 is only counted, to 2. At 6.1 it is
    // written as repeated 3 times, the two held back plus this one.
    if (text == _lastError && now - _lastErrorShown < 1.0) {
        ++_errorRepeats;
        return;
    }
    auto repeated = [](int times, const std::string& what) {
        Log::Error("[Game] repeated {0} {1}: {2}", times, times == 1 ? "time" : "times", what);
    };
    if (text == _lastError) {
        repeated(_errorRepeats + 1, text);
    } else {
        // A different error first writes out the count held for the previous one, so those repeats
        // are not lost.
        if (_errorRepeats > 0) repeated(_errorRepeats, _lastError);
        Log::Error("[Game] {0}", text);
    }
    _lastError = text;
    _lastErrorShown = now;
    _errorRepeats = 0;
}

void Game::Invoke(const Script::MethodHandle& handle, const std::string& tag) {
    if (!CanCall(handle)) return;
    auto context = handle.Begin();
    Invoke(context, tag);
}

void Game::Invoke(Script::InvocationContext& context, const std::string& tag) {
    // The context was already begun by the caller, so it must be released even when the call is
    // dropped.
    if (!appdomain) {
        context.Release();
        return;
    }
    std::string message;
    bool failed = false;
    try {
        context.Invoke();
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
        context.Release();
        ReportError(ErrorText(e));
    }
    context.Release();
    // Reported only after the failed context is released, so the handler runs in a fresh one. It
    // gets the short message and the tag; the log has the full text.
    if (failed && !tag.empty()) DispatchGlobalException(message, tag);
}

}  // namespace Corvane
