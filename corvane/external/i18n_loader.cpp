/*
 * Keeps one parsed JSON tree of texts and answers lookups from it. A load's completion passes its
 * result through `Apply` to `LoadText`, which swaps in the new tree once parsing has succeeded.
 * Lookups read whichever tree is current, so they may be made before, during and after a load.
 */
#include "corvane/external/i18n_loader.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "corvane/external/i18n.h"
#include "corvane/foundation/chief.h"
#include "corvane/loader/loader.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"

namespace Corvane::External {

namespace {

using Json = nlohmann::json;

/// The text of a node as the lookups give it: a text as it stands, anything else as JSON.
std::string TextOf(const Json& node) {
    // Taken directly because `dump` would add quotes and escapes: the text Bye would read "Bye"
    // with its quotes.
    if (node.is_string()) return node.get<std::string>();
    // Compact output; the `replace` handler substitutes invalid UTF-8 instead of throwing during a
    // lookup.
    return node.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

struct I18NLoader::Tree {
    Json json;
};

I18NLoader::I18NLoader() : Engine::Object("I18NLoader") {}

I18NLoader::~I18NLoader() = default;

void I18NLoader::LoadFile(const std::string& filename) {
    // The completion needs a weak pointer to this loader, which exists only under shared
    // ownership.
    std::shared_ptr<Engine::Object> self = weak_from_this().lock();
    if (!self) {
        throw Engine::InvalidOperationError(
            "I18NLoader.LoadFile needs a loader held by a shared pointer");
    }
    // Held weakly so that a pending load does not keep the loader alive.
    std::weak_ptr<I18NLoader> weak = std::static_pointer_cast<I18NLoader>(self);
    const std::string path = Loader::PathOfText + filename + ".json";
    LoaderContextPtr context = Loader::LoadAssetAsync<Engine::TextAsset>(path);
    LoaderContext::Callback completed = [weak, path](std::shared_ptr<LoaderContext> done) {
        if (auto loader = weak.lock(); loader && !loader->IsDestroyed())
            loader->Apply(done->result, path);
    };
    if (context->status == LoaderContext::kPending) {
        context->completed = std::move(completed);
    } else {
        // Completed inside the call (refused, or nothing to load): attaching would be too late,
        // so the result is taken now.
        Chief::Invoke(completed, context);
    }
}

void I18NLoader::Apply(const Engine::Ref<Engine::Object>& result, const std::string& path) {
    // A result that is not a text asset yields none and leaves the data alone.
    auto asset = Engine::RefCast<Engine::TextAsset>(result);
    if (!asset) return;
    LoadText(asset->text(), path);
}

void I18NLoader::LoadText(const std::string& text, const std::string& path) {
    if (text.empty()) return;
    // Parsed into a fresh tree, so a throw below cannot disturb the one in use.
    auto tree = std::make_shared<Tree>();
    try {
        tree->json = Engine::ParseBoundedJson<Json>(text);
    } catch (const Json::exception& e) {
        throw Engine::FormatError("[I18N] " + path + " is not JSON: " + e.what());
    }
    data = std::move(tree);
}

bool I18NLoader::IsLoaded() const {
    return data != nullptr;
}

std::string I18NLoader::Load(const std::string& key, const std::vector<std::string>& args) const {
    if (!data || data->json.is_null()) return key;
    // "menu/b/c" gives section "menu" and name "b/c"; "hello" gives section "~" and name "hello".
    const std::size_t slash = key.find('/');
    const std::string section = slash == std::string::npos ? "~" : key.substr(0, slash);
    const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);

    const Json& root = data->json;
    if (!root.is_object()) return key;
    const auto sectionNode = root.find(section);
    if (sectionNode == root.end() || !sectionNode->is_object()) return key;
    const auto entryNode = sectionNode->find(name);
    if (entryNode == sectionNode->end() || entryNode->is_null()) return key;

    const Json* entry = &*entryNode;
    if (entry->is_array()) {
        if (entry->empty()) return key;
        entry = &(*entry)[I18N::NextIndex(entry->size())];
    }
    std::string format = TextOf(*entry);
    // Without arguments the format is returned raw, so "Hello, {0}!" keeps its placeholder.
    if (args.empty()) return format;
    return FormatComposite(format, args);
}

}  // namespace Corvane::External
