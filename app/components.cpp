#include "app/components.h"

#include "corvane/bridge/view.h"
#include "corvane/display/audio_visualization.h"
#include "corvane/display/fps.h"
#include "corvane/support/anims.h"
#include "corvane/support/asset_loader.h"
#include "corvane/support/audio_player.h"
#include "corvane/world/world_bindings.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/skeleton/skeleton_animation.h"

namespace App {

void RegisterComponents() {
    using Corvane::View;
    // viewName is bound directly as a field; type needs a setter because it arrives as an int that
    // has to be cast to the ViewType enumeration.
    Engine::ComponentRegistry::Register<View>("View")
        .Setter<int>(
            "type", [](View& v, const int& type) { v.type = static_cast<Corvane::ViewType>(type); })
        .Field("viewName", &View::viewName);
    Corvane::Support::AssetLoader::RegisterComponent();
    Corvane::Support::AudioPlayer::RegisterComponent();
    Corvane::Support::Anims::RegisterComponent();
    Corvane::Support::FPS::RegisterComponent();
    Corvane::Render::AudioVisualization::RegisterComponent();
    Corvane::Render::RegisterWorldComponents();
    Skeleton::SkeletonAnimation::RegisterComponent();
}

}  // namespace App
