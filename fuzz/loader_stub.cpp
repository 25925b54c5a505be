// The loader facade is not part of the localisation target: a localisation file comes in as
// text there, so loads through the facade only need to link.

#include "corvane/loader/loader.h"

namespace Corvane {

LoaderContextPtr Loader::LoadAssetAsync(const std::string& uri, const AssetKind&) {
    return LoaderContext::Create(uri);
}

}  // namespace Corvane
