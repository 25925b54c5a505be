/*
 * Binds the attachments of a skeleton JSON document to the images beside it, so that the packed
 * text names assets instead of bare regions. PrepareSkeleton parses the bytes, rewrites each
 * missing or string region through the caller's lookup, then has the skeleton reader check the
 * result. A region without an image, or a document the reader refuses with a FormatError, ends in
 * a PackError that starts with the content path.
 */
#include <nlohmann/json.hpp>

#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/detail/skeletons.h"
#include "corvane/pack/pack.h"
#include "platform/engine/errors.h"
#include "platform/skeleton/skeleton_data.h"

namespace Corvane::Pack::detail {

namespace {

constexpr std::string_view kSkeletonSuffix = ".skeleton.json";

}  // namespace

bool IsSkeletonFile(const std::string& contentPath) {
    // The path must be longer than the suffix, so a bare ".skeleton.json" is refused.
    return contentPath.size() > kSkeletonSuffix.size() && contentPath.ends_with(kSkeletonSuffix);
}

std::vector<std::uint8_t> PrepareSkeleton(const std::string& contentPath,
                                          const std::vector<std::uint8_t>& payload,
                                          const ImageLookup& find) {
    using Json = nlohmann::ordered_json;
    Json j = ParseJsonBytes<Json>(payload, contentPath);
    if (!j.is_object()) throw PackError(contentPath + " is not a JSON object");
    const std::size_t slash = contentPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : contentPath.substr(0, slash + 1);
    if (j.contains("attachments") && j["attachments"].is_object()) {
        for (auto& [slot, list] : j["attachments"].items()) {
            if (!list.is_object()) continue;  // the check below reports it
            for (auto& [name, att] : list.items()) {
                if (!att.is_object()) continue;
                // Without a "region" the attachment's own name counts: "arm" in
                // "ui/hero.skeleton.json" tries "ui/arm.png", then .jpg, then .jpeg, and the first
                // hit wins.
                std::string region = name;
                if (att.contains("region")) {
                    if (!att["region"].is_string()) continue;
                    region = att["region"].get<std::string>();
                }
                std::optional<std::pair<std::string, std::string>> image;
                for (const char* ext : {".png", ".jpg", ".jpeg"}) {
                    if ((image = find(folder + region + ext))) break;
                }
                if (!image)
                    throw PackError(contentPath + ": attachment \"" + name + "\" of slot \"" +
                                    slot + "\" names the region \"" + region +
                                    "\", but there is no image " + folder + region +
                                    ".png beside it");
                att["region"] = {{"asset", image->first},
                                 {"sprite", image->second.empty() ? region : image->second}};
            }
        }
    }
    std::string text = j.dump();
    try {
        // The parsed skeleton is dropped; the call only serves as a check, and the bytes returned
        // are the rewritten JSON text.
        Skeleton::SkeletonData::FromJson(text);
    } catch (const Engine::FormatError& e) {
        throw PackError(contentPath + ": " + e.what());
    }
    return {text.begin(), text.end()};
}

}  // namespace Corvane::Pack::detail
