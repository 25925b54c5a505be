/*
 * Exposes the character component to scripts as Corvane.Support.Anims. Simple fields and eight of
 * the methods are bound straight to their members, while the four map members have getters only,
 * each building a fresh script map on every read. The two bone steps go through wrappers that
 * check the skeleton and the argument before forwarding the call.
 */
#include "corvane/support/anims_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "corvane/foundation/map_bindings.h"
#include "corvane/support/anims.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Support {

namespace {

using Engine::Ref;

// A script map holding a copy of one of the character's maps as it is now (nil while the map
// has not been made); `convert` turns each value into a script value.
template <class Target, class Source, class Convert>
Ref<Target> Snapshot(const std::shared_ptr<Source>& source, const char* name,
                     Collections::ValueType type, Convert convert) {
    // An empty Ref, not an empty map, so a script can tell a map that was never made from one that
    // holds nothing.
    if (!source) return {};
    auto copy = std::make_shared<Target>(name);
    copy->valueType = type;
    // Entries are copied one by one, so edits to the result never reach the character, and later
    // changes there never reach the result: a snapshot read as {1: 5} still says 5 after the
    // character stores 6 under key 1.
    for (const auto& [key, value] : source->Data())
        copy->map.Put(key, Collections::ScriptValue(convert(value)));
    return Ref<Target>(copy);
}

// Conversion step for "parts": keeps the order of the list, so a layer with three placed objects
// becomes an array of three transform references.
Script::Value TransformList(const std::vector<Anims::TransformRef>& list) {
    Script::Value::Array out;
    for (const auto& t : list)
        out.emplace_back(t);
    return Script::Value(std::move(out));
}

// The bone steps work on the skeleton's bone map, made by the first skinned part.
void RequireSkeleton(const Anims& a, const char* member) {
    // The member name leads the message, as in "Anims.MapBones: the character has no skeleton
    // yet".
    if (!a.boneMap)
        throw Engine::InvalidOperationError(std::string("Anims.") + member +
                                            ": the character has no skeleton yet");
}

}  // namespace

void BindAnims(Script::Domain& domain) {
    Script::Bind<Anims>(domain, "Corvane.Support.Anims")
        .Field("rootBone", &Anims::rootBone)
        .Field("source", &Anims::source)
        .Property(
            "onLoaded", [](const Anims& a) { return a.onLoaded; },
            [](Anims& a, std::optional<std::function<void()>> callback) {
                // A missing callback is stored as an empty function, which lets a script clear an
                // earlier one by assigning nil.
                a.onLoaded = callback ? *callback : std::function<void()>();
            })
        .Field("animator", &Anims::animator)
        .Field("aoc", &Anims::aoc)
        .Field("bone", &Anims::bone)
        .Property("intValues",
                  [](const Anims& a) {
                      return Snapshot<Collections::ScriptIngeterMap>(
                          a.intValues, "IngeterMap", Collections::ValueType::Int,
                          [](int v) { return Script::Value(v); });
                  })
        .Property(
            "loaders",
            [](const Anims& a) {
                // Only the map is a copy; its values refer to the character's own load contexts,
                // so their progress stays visible through an old snapshot.
                return Snapshot<Collections::ScriptIngeterMap>(
                    a.loaders, "IngeterMap", Collections::ValueType::Object,
                    [](const LoaderContextPtr& c) { return Script::Value(Ref<LoaderContext>(c)); });
            })
        .Property("parts",
                  [](const Anims& a) {
                      return Snapshot<Collections::ScriptIngeterMap>(
                          a.parts, "IngeterMap", Collections::ValueType::Object, &TransformList);
                  })
        .Property("boneMap",
                  [](const Anims& a) {
                      return Snapshot<Collections::ScriptStringMap>(
                          a.boneMap, "StringMap", Collections::ValueType::Object,
                          [](const Anims::TransformRef& t) { return Script::Value(t); });
                  })
        .Method("LoadAsync", &Anims::LoadAsync)
        .Method("Combine", &Anims::Combine)
        .Method("CombineObject", &Anims::CombineObject)
        .Method("IsLoading", &Anims::IsLoading)
        .Method("SetInteger", &Anims::SetInteger)
        .Method("Play", &Anims::Play)
        .Method("GetBoneTransform", &Anims::GetBoneTransform)
        .Method("ApplyOverrides", &Anims::ApplyOverrides)
        .Method("MapBones",
                [](Anims& a, Engine::Transform* newBone) {
                    // The skeleton is checked first, so a call that lacks both skeleton and bone
                    // reports the skeleton.
                    RequireSkeleton(a, "MapBones");
                    if (!newBone) throw Engine::ArgumentNullError("newBone");
                    a.MapBones(newBone);
                })
        .Method("CombineChildren", [](Anims& a, Engine::Transform* parent) {
            RequireSkeleton(a, "CombineChildren");
            if (!parent) throw Engine::ArgumentNullError("parent");
            a.CombineChildren(parent);
        });
    // Lets scripts add the component with go:AddComponent.
    Script::ComponentFactories::Allow<Anims>();
}

}  // namespace Corvane::Support
