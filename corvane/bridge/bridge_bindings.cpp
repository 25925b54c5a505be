#include "corvane/bridge/bridge_bindings.h"

#include "corvane/bridge/external_interface.h"
#include "corvane/bridge/game.h"
#include "corvane/bridge/view.h"
#include "platform/script/bind.h"

namespace Corvane {

void BindBridge(Script::Domain& domain) {
    using External::ExternalInterface;

    Script::Bind<Game>(domain, "Corvane.Game")
        .StaticField("version", &Game::version)
        .StaticField("project", &Game::project)
        .StaticProperty("sharedGame", [] { return Game::sharedGame; })
        .Static("Quit", &Game::Quit)
        .Field("interval", &Game::interval)
        .Method("StartView",
                [](Game& game, Engine::Ref<View> view) {
                    if (view) game.StartView(*view);
                })
        .Method("CloseView",
                [](Game& game, Engine::Ref<View> view) {
                    if (view) game.CloseView(*view);
                })
        .Method("DispatchMessage", &Game::DispatchMessage)
        .Method("DispatchGlobalException", &Game::DispatchGlobalException)
        .Method("DispatchEvent", &Game::DispatchEvent);

    Script::Bind<View>(domain, "Corvane.View")
        .Property(
            "type", [](View& v) { return static_cast<int>(v.type); },
            [](View& v, int type) { v.type = static_cast<ViewType>(type); })
        .Field("viewName", &View::viewName)
        .Field("viewObjects", &View::viewObjects)
        .Method("Trigger", &View::Trigger)
        .Method("GetViewObject", &View::GetViewObject)
        .Method("PlayAnimatorState", &View::PlayAnimatorState)
        .Method("Exit", &View::Exit)
        .Method("Dispose", &View::Dispose)
        .Method("IsDestroyed", [](View& v) { return v.IsDestroyed(); });

    Script::Bind<ExternalInterface>(domain, "Corvane.External.ExternalInterface")
        .StaticField("_javaClassName", &ExternalInterface::_javaClassName)
        .Static("Call", &ExternalInterface::Call)
        .Static("SendMessage", &ExternalInterface::SendMessage);

    domain.Run(R"lua(
        Corvane.ViewType = { Normal = 0, Bind = 1 }
    )lua",
               "bridge");
}

}  // namespace Corvane
