#include "app/enter.h"

#include "app/host_bindings.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/host_settings.h"
#include "corvane/foundation/signature.h"
#include "corvane/loader/loader.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/unload.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"

namespace App {

using Corvane::Game;
using Corvane::Loader;
using Engine::Log;

namespace {

constexpr const char* kAssemblyName = "script/OstelProject.dll";

// Lua's own collection joins the engine's full collection, once per process.
void RegisterScriptCollector() {
    // The static initialiser makes the registration happen on the first call only. The collector
    // looks up Game::appdomain each time it runs, so it serves whichever domain is set there by
    // then.
    static const int id = Engine::GarbageCollection::AddCollector([] {
        if (Game::appdomain) Game::appdomain.Run("collectgarbage('collect')", "gc");
    });
    (void)id;
}

}  // namespace

std::string Enter::TrustedScriptKey() {
    try {
        return Corvane::Core::HostSettings::Read(Engine::Application::streamingAssetsPath())
            .scriptPublicKey;
    } catch (const std::exception& e) {
        // Unreadable settings end up as an empty key, which VerifyAssembly handles the same way as
        // settings that name no key.
        Log::Error("[Enter] {0}", e.what());
        return {};
    }
}

void Enter::Awake() {
    Loader::Init();
}

void Enter::Start() {
    if (Game::IsLive()) {
        if (view) view->SetEnabled(true);
        SetEnabled(false);
        return;
    }
    StartRoutine(_loadHotFixAssembly());
}

bool Enter::VerifyAssembly(const std::vector<std::uint8_t>& bytes) {
    std::string key = TrustedScriptKey();
    auto signature = Loader::LoadText(kAssemblyName, ".sig");
    if (!key.empty() && signature && Corvane::Utils::Signature::Verify(key, bytes, *signature))
        return true;
    const char* why = key.empty()  ? "the installed content names no script key"
                      : !signature ? "the script assembly is not signed"
                                   : "the script assembly's signature does not verify";
    if (allowUnsignedScripts) {
        Log::Warning("[Enter] {0}; running it anyway (unsigned scripts allowed)", why);
        return true;
    }
    Log::Error("[Enter] {0}; the scripts are not started", why);
    // Signed content whose signature fails is damaged (or tampered with) on the device: the data
    // files of the assembly and of its signature are checked at the next start and fetched again.
    if (!key.empty() && signature) {
        Loader::ReportDamaged(Loader::PathOfText + kAssemblyName + ".bytes");
        Loader::ReportDamaged(Loader::PathOfText + kAssemblyName + ".sig");
    }
    return false;
}

Engine::Routine Enter::_loadHotFixAssembly() {
    _appdomain = Script::Domain::Create();
    auto bytes = Loader::LoadBinary(kAssemblyName, ".bytes");
    co_await Engine::WaitForEndOfFrame();

    if (!bytes) {
        Log::Error("[Enter] the script assembly {0}.bytes cannot be read", kAssemblyName);
        co_return;
    }
    if (!VerifyAssembly(*bytes)) co_return;
    try {
        _appdomain.LoadAssembly(*bytes);
    } catch (const std::exception& e) {
        Log::Error("[Enter] the script assembly does not load: {0}", e.what());
        co_return;
    }
    _initializeInterpreter();
    _onHotFixLoaded();
}

void Enter::_initializeInterpreter() {
    BindScriptApi(_appdomain);
    RegisterScriptCollector();
    // Published last, so that code going through Game::appdomain finds the host API already bound.
    Game::appdomain = _appdomain;
}

void Enter::_onHotFixLoaded() {
    if (!project.empty()) Game::project = project;
    auto game = Engine::GameObject::Create("Game");
    game->AddComponent<Loader>();
    game->AddComponent<Game>();
    Engine::GameObject::DontDestroyOnLoad(game);
    if (view) view->SetEnabled(true);
    SetEnabled(false);
}

}  // namespace App
