#include "app/host_bindings.h"

#include "app/callback_bindings.h"
#include "app/json_bindings.h"
#include "app/register.h"
#include "corvane/bridge/bridge_bindings.h"
#include "corvane/display/audio_display_bindings.h"
#include "corvane/display/screenshot_bindings.h"
#include "corvane/external/database_bindings.h"
#include "corvane/external/gui_bindings.h"
#include "corvane/external/i18n_bindings.h"
#include "corvane/foundation/file_util_bindings.h"
#include "corvane/foundation/map_bindings.h"
#include "corvane/loader/loader_bindings.h"
#include "corvane/net/network_bindings.h"
#include "corvane/support/anims_bindings.h"
#include "corvane/support/asset_loader.h"
#include "corvane/support/asset_loader_bindings.h"
#include "corvane/support/audio_player_bindings.h"
#include "corvane/support/behavior_tree.h"
#include "corvane/support/behavior_tree_bindings.h"
#include "corvane/support/display_bindings.h"
#include "corvane/support/gesture_bindings.h"
#include "corvane/support/relay_bindings.h"
#include "corvane/world/world_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/physics_bindings.h"
#include "platform/skeleton/skeleton_bindings.h"
#include "platform/tween/tween_bindings.h"
#include "platform/ui/ui_bindings.h"

namespace App {

void BindHost(Script::Domain& domain) {
    // Components the scripts may add to scene objects themselves.
    Script::ComponentFactories::Allow<Corvane::Support::BehaviorTree>();
    Script::ComponentFactories::Allow<Corvane::Support::AssetLoader>();
    Script::BindEngine(domain);
    Script::BindAssets(domain);
    Script::BindGraphics(domain);
    Script::BindPhysics(domain);
    Corvane::BindBridge(domain);
    Corvane::BindLoader(domain);
    Corvane::Support::BindAssetLoader(domain);
    Corvane::BindNetwork(domain);
    Corvane::Utils::BindFileUtil(domain);
    Tween::BindTweens(domain);
    UI::BindUI(domain);
    Skeleton::BindSkeleton(domain);
    Corvane::External::BindGUI(domain);
    BindCallbackApis(domain);
    Corvane::Support::BindBehaviorTrees(domain);
    Corvane::Support::BindAudioPlayer(domain);
    Corvane::Support::BindSceneRelays(domain);
    Corvane::Support::BindAnims(domain);
    Corvane::Render::BindAudioDisplays(domain);
    Corvane::Support::BindDisplay(domain);
    Corvane::Support::BindGestures(domain);
    Corvane::Render::BindScreenshots(domain);
    Corvane::Render::BindWorld(domain);
    Corvane::External::BindDatabase(domain);
    Corvane::External::BindI18N(domain);
    Corvane::Collections::BindMaps(domain);
}

void BindScriptApi(Script::Domain& domain) {
    // The JSON mapper first: script types are Lua tables, which it fills and reads as they are.
    BindJson(domain);
    Register::Base(domain);
    Register::Comparison(domain);
    Register::Events(domain);
    Register::Tweening(domain);
    Register::Widgets(domain);
    Register::Skeletons(domain);
    // Comes after the `Register` groups, so the shared delegate signatures are in place before
    // host members that take callbacks are bound. `BindLoader` adds the few signatures of its own.
    BindHost(domain);
}

}  // namespace App
