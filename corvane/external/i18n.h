#pragma once
// The static front of localisation: creates a loader per localisation file, remembers one of
// them as the default, and forwards plain lookups to it. Also the source of the random choice
// among an entry's variants. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/external/i18n_loader.h"
#include "corvane/foundation/map.h"

namespace Corvane::External {

/// Localisation: loaders by file name and the default loader.
class I18N {
public:
    /// Draws an index uniformly from 0 to `count` - 1 (`count` is at least 1).

    /// Creates a loader, starts its `LoadFile(filename)`, makes it the default when `isDefault`,
    /// enters it under `filename` (replacing an earlier loader of that name, which keeps its
    /// data) and returns it at once; its file arrives later.
    static std::shared_ptr<I18NLoader> LoadFile(const std::string& filename, bool isDefault);

    /// `Load(key, args)` of the default loader; `key` itself while no default loader has been
    /// chosen.
    static std::string Load(const std::string& key, const std::vector<std::string>& args = {});

    /// The default loader, or none.
    static std::shared_ptr<I18NLoader> DefaultLoader() { return loader; }
    /// The loader last created for `filename`, or none.
    static std::shared_ptr<I18NLoader> GetLoader(const std::string& filename);
    /// Forgets the default loader and every loader created (for a restart of the game).
    static void Reset();

    /// An index from 0 to `count` - 1 drawn with the engine's shared generator (0 when `count`
    /// is 0 or 1).
    static std::size_t NextIndex(std::size_t count);

private:
    static inline std::shared_ptr<I18NLoader> loader;
    static inline std::unique_ptr<Collections::StringMap<std::shared_ptr<I18NLoader>>> loaders;
};

}  // namespace Corvane::External
