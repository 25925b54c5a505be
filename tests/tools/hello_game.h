#pragma once
// The smallest game a command-line test packs: its entry type logs the text asset "hello" with
// the "[Demo] " tag and quits at once.

namespace ToolsTest {

inline constexpr const char* kHelloGameScript = R"lua(
local Game = {}
function Game.Awake()
    Engine.Log.Info("[Demo] " .. Corvane.Loader.LoadText("hello", ".txt"))
    Engine.Application.Quit()
end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";

}  // namespace ToolsTest
