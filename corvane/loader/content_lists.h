#pragma once
// The two line-based lists of the content build: the bundle dependency list and the atlas menu.
// Both are groups of lines under a header line that begins with "*".
//
//   dependency list:  "*app/ui/main"  then one dependency bundle name per line; a blank line or
//                     the next header ends the group
//   atlas menu:       "*icon$1"       (atlas name, then the page suffix from "$" on) then one
//                     sprite path per line; trailing white space of a line is ignored

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane {

/// Calls `group(name, dependencies)` for each group of a dependency list, in order. Lines before
/// the first header are ignored.
void ReadDependencyList(
    std::string_view text,
    const std::function<void(const std::string&, std::vector<std::string>)>& group);

/// Calls `entry(atlas + "/" + sprite, suffix)` for each sprite line of an atlas menu, in order.
/// Sprite lines before the first header belong to the atlas "" without a suffix.
void ReadAtlasMenu(std::string_view text,
                   const std::function<void(const std::string&, const std::string&)>& entry);

}  // namespace Corvane
