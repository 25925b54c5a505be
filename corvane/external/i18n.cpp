/*
 * Keeps loaders by file name in static storage, plus one default that answers plain lookups. A
 * default stays in use even after another loader takes its file name, until a new default is
 * chosen or `Reset` drops both.
 */
#include "corvane/external/i18n.h"

#include <climits>
#include <utility>

#include "platform/engine/random.h"

namespace Corvane::External {

std::shared_ptr<I18NLoader> I18N::LoadFile(const std::string& filename, bool isDefault) {
    auto created = std::make_shared<I18NLoader>();
    created->LoadFile(filename);
    if (isDefault) loader = created;
    if (!loaders) loaders = std::make_unique<Collections::StringMap<std::shared_ptr<I18NLoader>>>();
    loaders->Put(filename, created);
    return created;
}

std::string I18N::Load(const std::string& key, const std::vector<std::string>& args) {
    if (!loader) return key;
    return loader->Load(key, args);
}

std::shared_ptr<I18NLoader> I18N::GetLoader(const std::string& filename) {
    return loaders ? loaders->Get(filename) : nullptr;
}

void I18N::Reset() {
    loader.reset();
    loaders.reset();
}

std::size_t I18N::NextIndex(std::size_t count) {
    if (count <= 1) return 0;
    // The range takes ints, so larger counts are capped. The upper bound is exclusive: a count of
    // 3 gives 0, 1 or 2.
    const int top = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    return static_cast<std::size_t>(Engine::Random::Range(0, top));
}

}  // namespace Corvane::External
