/*
 * Exposes the host's bridge, views and helpers to one script domain by registering them under
 * `Corvane` names, with small lambdas adapting host signatures to what scripts pass. Script
 * functions handed to `Game:Invoke` go through GuardedInvoke into one of the Game::Invoke
 * overloads, where their errors are caught and logged. The domain is reached through the static
 * Game::appdomain at the moment of each call, so after a reload the answers come from the domain
 * then in force.
 */
#include "corvane/bridge/bridge_bindings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bridge/external_interface.h"
#include "corvane/bridge/game.h"
#include "corvane/bridge/view.h"
#include "corvane/foundation/chief.h"
#include "corvane/foundation/map_bindings.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/script/bind.h"
#include "platform/script/delegates.h"

namespace Corvane {

namespace {

using Collections::ScriptValue;

// What the scripts see of `Game.appdomain`: the domain that holds their assembly. It reads the
// bridge's domain at each call and keeps none itself, so it never holds a released domain open.
class AppDomain final : public Engine::Object {
public:
    AppDomain() : Engine::Object("AppDomain") {}

    // The one instance, or none while the bridge has no domain.
    static Engine::Ref<AppDomain> Current() {
        // The object holds no state, so one serves the whole process; a reference obtained earlier
        // survives the domain, but its calls then throw from Domain().
        static const auto instance = std::make_shared<AppDomain>();
        if (!Game::appdomain) return {};
        return Engine::Ref<AppDomain>(instance);
    }

    // Returns a reference to the static itself, so it should be used at once and not kept across a
    // change of domain.
    static const Script::Domain& Domain() {
        if (!Game::appdomain) throw Engine::InvalidOperationError("the script domain is released");
        return Game::appdomain;
    }
};

// The component of the class `type` on `view`'s object `name`, or none.
Engine::Ref<Engine::Component> ViewComponent(View& view, const Script::TypeArg& type,
                                             const std::string& name) {
    // The type is checked before the name, so a wrong type throws even when the object does not
    // exist, while a missing object or component gives an empty reference.
    if (!type.IsObjectClass())
        throw Engine::ArgumentError(type.name() + " is not a component type");
    auto object = view.GetViewObject(name);
    if (!object) return {};
    // The first match in component order wins; destroyed components still in the list are passed
    // over.
    for (const auto& component : object->components())
        if (!component->IsDestroyed() && type.IsInstance(component.get()))
            return Engine::Ref<Engine::Component>(component);
    return {};
}

// `game:Invoke(fn [, tag [, args]])`: the bridge's guarded call of a script function, with the
// values of `args` as its arguments.
void GuardedInvoke(Game& game, const Script::ScriptRef& function, const std::string& tag,
                   const std::optional<std::vector<ScriptValue>>& args) {
    auto handle = Script::MethodHandle::Of(function, "Corvane.Game.Invoke");
    // An empty function throws to the calling script here, whereas Game::Invoke would silently
    // skip an empty handle.
    if (!handle) throw Engine::ArgumentNullError("handle");
    if (!args || args->empty()) {
        game.Invoke(handle, tag);
        return;
    }
    // Begin must not run without a domain; the branch above gets the same check from CanCall.
    // Values are pushed in list order, so {7, "a"} arrives as 7, then "a".
    if (!Game::appdomain) return;
    auto context = handle.Begin();
    for (const auto& value : *args)
        context.PushValue(value);
    game.Invoke(context, tag);
}

}  // namespace

void BindBridge(Script::Domain& domain) {
    using External::ExternalInterface;
    // These two shapes, no argument and one ScriptValue, are the callback types the
    // `Corvane.Chief` overloads below accept.
    domain.Delegates().RegisterMethod<>();
    domain.Delegates().RegisterMethod<ScriptValue>();

    Script::Bind<AppDomain>(domain, "Corvane.AppDomain")
        .Method("GetType",
                [](const AppDomain&, const std::string& fullName) {
                    // An unknown name yields an empty reference, not an error; only an absent
                    // domain throws.
                    Script::TypeHandle type = AppDomain::Domain().GetType(fullName);
                    return type ? type.AsRef() : Script::ScriptRef();
                })
        .Method("LoadedTypes", [](const AppDomain&) { return AppDomain::Domain().LoadedTypes(); })
        .Property(
            "memoryUsed",
            [](const AppDomain&) { return static_cast<double>(AppDomain::Domain().memoryUsed()); })
        .Property("instructionBudget", [](const AppDomain&) {
            return static_cast<double>(AppDomain::Domain().instructionBudget());
        });

    Script::Bind<Game>(domain, "Corvane.Game")
        .StaticField("version", &Game::version)
        .StaticField("project", &Game::project)
        .StaticProperty("sharedGame", [] { return Game::sharedGame; })
        .StaticProperty("appdomain", &AppDomain::Current)
        .Static("Quit", &Game::Quit)
        .Field("interval", &Game::interval)
        .Method("StartView",
                [](Game& game, Engine::Ref<View> view) {
                    // An empty view is ignored, since the call needs an object to dereference.
                    if (view) game.StartView(*view);
                })
        .Method("CloseView",
                [](Game& game, Engine::Ref<View> view) {
                    if (view) game.CloseView(*view);
                })
        .Method("DispatchMessage", &Game::DispatchMessage)
        .Method("DispatchGlobalException", &Game::DispatchGlobalException)
        .Method("DispatchEvent", &Game::DispatchEvent)
        .Method("Invoke", [](Game& game, Script::ScriptRef function, std::optional<std::string> tag,
                             std::optional<std::vector<ScriptValue>> args) {
            // An omitted tag becomes empty text, which means a failure is logged but not reported
            // to "OnGlobalException".
            GuardedInvoke(game, function, tag.value_or(std::string()), args);
        });

    Script::Bind<Chief>(domain, "Corvane.Chief")
        .Static("Invoke", [](std::function<void()> cb) { Chief::Invoke(cb); })
        .Static("Invoke", [](std::function<void(ScriptValue)> cb, ScriptValue data) {
            Chief::Invoke(cb, data);
        });

    Script::Bind<View>(domain, "Corvane.View")
        .Property(
            "type", [](View& v) { return static_cast<int>(v.type); },
            [](View& v, int type) { v.type = static_cast<ViewType>(type); })
        .Field("viewName", &View::viewName)
        .Field("viewObjects", &View::viewObjects)
        .Method("Trigger", &View::Trigger)
        .Method("GetViewObject", &View::GetViewObject)
        .Method("GetViewComponent", &ViewComponent)
        .Method("PlayAnimatorState", &View::PlayAnimatorState)
        .Method("Exit", &View::Exit)
        .Method("Dispose", &View::Dispose)
        .Method("IsDestroyed", [](View& v) { return v.IsDestroyed(); });

    Script::Bind<ExternalInterface>(domain, "Corvane.External.ExternalInterface")
        .StaticField("_javaClassName", &ExternalInterface::_javaClassName)
        .Static("Call", &ExternalInterface::Call)
        .Static("SendMessage", &ExternalInterface::SendMessage);

    // `type` on a view crosses as a plain integer, so these numbers must equal the host's ViewType
    // values. The chunk assigns into the `Corvane` table, which must exist by then.
    domain.Run(R"lua(
        Corvane.ViewType = { Normal = 0, Bind = 1 }
    )lua",
               "bridge");
}

}  // namespace Corvane
