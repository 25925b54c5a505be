#include "corvane/external/i18n.h"

#include <random>
#include <utility>

namespace Corvane::External {

namespace {

std::size_t DefaultIndex(std::size_t count) {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace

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

void I18N::SetRandomIndex(RandomIndex draw) {
    _randomIndex = std::move(draw);
}

std::size_t I18N::NextIndex(std::size_t count) {
    if (count <= 1) return 0;
    if (!_randomIndex) return DefaultIndex(count);
    RandomIndex draw = _randomIndex;  // a replacement made during the call applies next time
    return draw(count) % count;
}

}  // namespace Corvane::External
