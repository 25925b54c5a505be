#pragma once
// What a component item is built from, decoded and checked once when the package loads.

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/package.h"

namespace UI::detail {

enum class ElementType { Text, Image, Loader, Graph, List, Component };

struct ElementModel {
    ElementType type = ElementType::Component;
    /// Image and component elements: the item shown; `srcLocal` when it is an item id of the
    /// same package, else a full address.
    std::string src;
    bool srcLocal = false;
    /// Display condition on a controller of the parent item.
    std::string conditionController;
    std::vector<int> conditionPages;
    ElementData data;
};

struct ControllerModel {
    std::string name;
    std::vector<std::string> pages;
    int selected = 0;
};

struct TransitionModel {
    std::string name;
    float duration = 0;
    std::vector<std::pair<std::string, float>> labels;
};

struct ItemModel {
    std::vector<ControllerModel> controllers;
    std::vector<ElementModel> children;
    std::vector<TransitionModel> transitions;
};

}  // namespace UI::detail
