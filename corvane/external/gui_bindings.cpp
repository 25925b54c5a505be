/*
 * Exposes the UI extension classes to one script domain and turns script types into creators for
 * the toolkit's object factory. A registration call sends its type argument through a lookup that
 * returns a creator or raises an argument error, and only then reaches the factory. Where a
 * binding takes an optional text, nil is mapped to the empty string, except for an animation name,
 * which stays absent.
 */
#include "corvane/external/gui_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "corvane/external/gui_extends.h"
#include "corvane/external/gui_holder.h"
#include "corvane/external/gui_loader.h"
#include "corvane/external/gui_numeric_stepper.h"
#include "corvane/foundation/map_bindings.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/ui/ui.h"

namespace Corvane::External {

namespace {

using Engine::Ref;

// Creators are built from C++ types at compile time, so the choice is a closed list: a component
// class that scripts should be able to register needs its own test here as well as its binding.
UI::ObjectFactory::ComponentCreator ComponentClass(const Script::TypeArg& type) {
    // The tag carries a type without constructing a component. The returned creator captures
    // nothing, so it stays usable after this call and after the script's type argument is gone,
    // and it makes a new instance on each call.
    auto make = [](auto tag) -> UI::ObjectFactory::ComponentCreator {
        using T = typename decltype(tag)::type;
        return [] { return Ref<UI::Component>(std::make_shared<T>()); };
    };
    if (type.Is<GUIHolder>()) return make(std::type_identity<GUIHolder>{});
    if (type.Is<GUINumericStepper>()) return make(std::type_identity<GUINumericStepper>{});
    if (type.Is<UI::Component>()) return make(std::type_identity<UI::Component>{});
    if (type.Is<UI::Label>()) return make(std::type_identity<UI::Label>{});
    if (type.Is<UI::Button>()) return make(std::type_identity<UI::Button>{});
    if (type.Is<UI::ProgressBar>()) return make(std::type_identity<UI::ProgressBar>{});
    if (type.Is<UI::Slider>()) return make(std::type_identity<UI::Slider>{});
    // Must raise rather than return an empty creator, because an empty creator is what the
    // registration below passes on for nil.
    throw Engine::ArgumentError(type.name() + " is not a component class of the UI toolkit");
}

UI::ObjectFactory::LoaderCreator LoaderClass(const Script::TypeArg& type) {
    if (type.Is<GUILoader>()) return [] { return Ref<UI::Loader>(std::make_shared<GUILoader>()); };
    if (type.Is<UI::Loader>())
        return [] { return Ref<UI::Loader>(std::make_shared<UI::Loader>()); };
    throw Engine::ArgumentError(type.name() + " is not a loader class of the UI toolkit");
}

}  // namespace

void BindGUI(Script::Domain& domain) {
    using Handler = std::function<void(std::string, std::string)>;
    Script::Bind<GUIExtends>(domain, "Corvane.External.GUIExtends")
        .Static("Initial", &GUIExtends::Initial)
        .Static("ParserXML",
                [](const std::optional<std::string>& xml, Ref<Collections::ScriptStringMap> map) {
                    // Checked before parsing, since the loop below dereferences the map.
                    if (!map) throw Engine::ArgumentNullError("map");
                    // The parser fills a map of plain strings while the script's map holds script
                    // values, so entries go through this temporary and are wrapped one by one. The
                    // script's map is not cleared first.
                    Collections::StringMap<std::string> parsed;
                    GUIExtends::ParserXML(xml.value_or(std::string()), parsed);
                    for (const auto& key : parsed.CopyKeys())
                        map->map.Put(key, Collections::ScriptValue(Script::Value(parsed.Get(key))));
                })
        .Static("Parser",
                [](Ref<UI::Object> obj, Handler handle) {
                    if (!obj) throw Engine::ArgumentNullError("obj");
                    // Capturing `handle` by reference relies on the parser making its calls before
                    // it returns.
                    GUIExtends::Parser(
                        *obj, [&](const std::string& k, const std::string& v) { handle(k, v); });
                })
        .Static("GetAssetURL", [](const std::optional<std::string>& url) {
            return GUIExtends::GetAssetURL(url.value_or(std::string()));
        });

    // `useSprite` is read when a load starts and `axis` when it completes, so scripts set both,
    // and `onLoaded`, before the address; a load may complete inside the call that starts it.
    Script::Bind<GUILoader>(domain, "Corvane.External.GUILoader")
        .Extends<UI::Loader>()
        .Static("new", [] { return Ref<GUILoader>(std::make_shared<GUILoader>()); })
        .Field("useSprite", &GUILoader::useSprite)
        .Field("sprite", &GUILoader::sprite)
        .Field("axis", &GUILoader::axis)
        .Field("onLoaded", &GUILoader::onLoaded);

    Script::Bind<GUIHolder>(domain, "Corvane.External.GUIHolder")
        .Extends<UI::Label>()
        .Static("new", [] { return Ref<GUIHolder>(std::make_shared<GUIHolder>()); })
        .Property("url", &GUIHolder::url,
                  [](GUIHolder& h, const std::optional<std::string>& url) {
                      // Goes through the setter so that the old instance and its load are dropped;
                      // nil acts as the empty name, which starts no new load.
                      h.SetUrl(url.value_or(std::string()));
                  })
        .Field("targetScale", &GUIHolder::targetScale)
        .Field("onLoaded", &GUIHolder::onLoaded)
        .Method("SetTargetScale", &GUIHolder::SetTargetScale)
        .Method("GetDisplayObject", &GUIHolder::GetDisplayObject)
        .Method("GetTarget", &GUIHolder::GetTarget)
        .Method("Find", &GUIHolder::Find)
        .Method(
            "SetAnimation",
            [](GUIHolder& h, int track, std::optional<std::string> name, std::optional<bool> loop) {
                // An omitted `loop` plays once through, while an omitted name is handed on as
                // absent instead of becoming an empty name.
                return h.SetAnimation(track, name, loop.value_or(false));
            })
        .Method("ClearTracks", &GUIHolder::ClearTracks);

    Script::Bind<GUINumericStepper>(domain, "Corvane.External.GUINumericStepper")
        .Extends<UI::Slider>()
        .Field("step", &GUINumericStepper::step);

    // Needed for the object that `GetDisplayObject` returns to scripts.
    Script::Bind<UI::SceneWrapper>(domain, "UI.SceneWrapper")
        .Property("target", &UI::SceneWrapper::target);

    Script::Bind<UI::ObjectFactory>(domain, "UI.ObjectFactory")
        .Static("SetLoaderExtension",
                [](std::optional<Script::TypeArg> type) {
                    // The type is resolved before the factory is called, so an unsuitable class
                    // raises and leaves the earlier registration in place. Nil passes an empty
                    // creator.
                    UI::ObjectFactory::SetLoaderCreator(type ? LoaderClass(*type)
                                                             : UI::ObjectFactory::LoaderCreator());
                })
        .Static("SetPackageItemExtension",
                [](const std::string& url, std::optional<Script::TypeArg> type) {
                    UI::ObjectFactory::SetPackageItemExtension(
                        url, type ? ComponentClass(*type) : UI::ObjectFactory::ComponentCreator());
                })
        .Static("Clear", &UI::ObjectFactory::ClearExtensions);
}

}  // namespace Corvane::External
