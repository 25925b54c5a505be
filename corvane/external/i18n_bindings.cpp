/*
 * Exposes localisation to scripts as a loader class and a static front. Small lambdas fill in the
 * arguments a script may leave out, then forward to the C++ methods, so the lookup rules stay in
 * one place.
 */
#include "corvane/external/i18n_bindings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/external/i18n.h"
#include "corvane/external/i18n_loader.h"
#include "platform/script/bind.h"

namespace Corvane::External {

namespace {

using Args = std::optional<std::vector<std::string>>;

const std::vector<std::string>& Or(const Args& args) {
    // The empty list is static because a reference to it is returned and must outlive the call.
    static const std::vector<std::string> none;
    return args ? *args : none;
}

}  // namespace

void BindI18N(Script::Domain& domain) {
    // "New" creates the loader in a shared pointer, since `LoadFile` throws for one that is not
    // held that way.
    Script::Bind<I18NLoader>(domain, "Corvane.External.I18NLoader")
        .Static("New", [] { return Engine::Ref<I18NLoader>(std::make_shared<I18NLoader>()); })
        .Method("LoadFile", &I18NLoader::LoadFile)
        .Method("Load", [](const I18NLoader& loader, const std::string& key,
                           Args args) { return loader.Load(key, Or(args)); })
        .Property("loaded", &I18NLoader::IsLoaded);

    Script::Bind<I18N>(domain, "Corvane.External.I18N")
        .Static(
            "LoadFile",
            [](const std::string& filename, std::optional<bool> isDefault) {
                // A missing `isDefault` counts as false, so the current default loader stays.
                return Engine::Ref<I18NLoader>(I18N::LoadFile(filename, isDefault.value_or(false)));
            })
        .Static("Load", [](const std::string& key, Args args) { return I18N::Load(key, Or(args)); })
        .Static("GetLoader", [](const std::string& filename) {
            return Engine::Ref<I18NLoader>(I18N::GetLoader(filename));
        });
}

}  // namespace Corvane::External
