#pragma once
// Internal: the parsed JSON scene-object form shared by object templates and scenes.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/assets/assets.h"

namespace Engine {

struct ObjectTemplate::Data {
    /// One object description (template) or {"objects": [...]} (scene), already checked.
    nlohmann::json root;
    bool isScene = false;
};

namespace detail {

/// Checks the shape of an object description (recursively); false with `error` set.
[[nodiscard]] bool CheckObjectForm(const nlohmann::json& node, std::string& error, int depth = 0);
/// Checks a scene description {"objects": [...]}.
[[nodiscard]] bool CheckSceneForm(const nlohmann::json& node, std::string& error);

/// Creates the objects of one description under `parent`; returns the top object.
Ref<GameObject> InstantiateForm(const nlohmann::json& node, Transform* parent,
                                const AssetBundle* bundle);

}  // namespace detail
}  // namespace Engine
