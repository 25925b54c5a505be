/*
 * Exposes character assembly to scripts by binding the component's methods and a few of its fields
 * by name. The load, part and bone maps are not bound, so scripts change them only through the
 * methods.
 */
#include "corvane/support/anims_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "corvane/support/anims.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Support {

void BindAnims(Script::Domain& domain) {
    using Engine::Ref;
    Script::Bind<Anims>(domain, "Corvane.Support.Anims")
        .Field("rootBone", &Anims::rootBone)
        .Field("source", &Anims::source)
        .Property(
            "onLoaded", [](const Anims& a) { return a.onLoaded; },
            [](Anims& a, std::optional<std::function<void()>> callback) {
                // Nil from a script arrives as an empty optional and becomes an empty function,
                // which clears the callback.
                a.onLoaded = callback ? *callback : std::function<void()>();
            })
        .Field("animator", &Anims::animator)
        .Field("aoc", &Anims::aoc)
        .Field("bone", &Anims::bone)
        .Method("LoadAsync", &Anims::LoadAsync)
        .Method("Combine", &Anims::Combine)
        .Method("CombineObject", &Anims::CombineObject)
        .Method("IsLoading", &Anims::IsLoading)
        .Method("SetInteger", &Anims::SetInteger)
        .Method("Play", &Anims::Play)
        .Method("GetBoneTransform", &Anims::GetBoneTransform);
    // Binding the type is separate from letting scripts add it to an object, which this line
    // permits.
    Script::ComponentFactories::Allow<Anims>();
}

}  // namespace Corvane::Support
