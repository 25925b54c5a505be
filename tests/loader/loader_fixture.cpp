/*
 * Clears the registered UI packages when a loader test ends.
 */
#include "loader/loader_fixture.h"

#include "platform/ui/package.h"

namespace Corvane::LoaderTesting {

void RemoveUiPackages() {
    UI::Package::RemoveAllPackages();
}

}  // namespace Corvane::LoaderTesting
