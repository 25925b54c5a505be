#pragma once
// Internal: skeleton data files of the project ("<name>.skeleton.json", the JSON form of
// docs/content.md). The build checks each one and rewrites the atlas region of every
// attachment, named by an image file beside the skeleton file, to the page asset and sprite
// that hold the image, so the runtime finds it inside the content.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvane::Pack::detail {

/// Whether `contentPath` names a skeleton data file.
bool IsSkeletonFile(const std::string& contentPath);

/// The asset path inside a bundle and the sprite name (empty for a plain sprite asset) of the
/// image at `contentPath`, or none when the project has no such image.
using ImageLookup =
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string&)>;

/// The checked and rewritten skeleton data. A region "arm" of the skeleton file
/// "Atlas/hero/hero.skeleton.json" is the image "Atlas/hero/arm.png" (or .jpg, .jpeg). Fails
/// with `PackError` naming the file for malformed data and for regions without an image.
std::vector<std::uint8_t> PrepareSkeleton(const std::string& contentPath,
                                          const std::vector<std::uint8_t>& payload,
                                          const ImageLookup& find);

}  // namespace Corvane::Pack::detail
