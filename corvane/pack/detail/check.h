#pragma once
// Internal: the checks of the content build that find every fault of a kind at once, so one
// build (or `corvane check`) names them all: Lua modules that do not compile, templates and
// scenes with unknown component types or object references that point nowhere, and UI package
// descriptions the toolkit would refuse.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Pack::detail {

/// Whether the host can build a component of this type name.
using ComponentTypeCheck = std::function<bool(const std::string& type)>;

/// Compiles every "*.lua" below `scriptsDir` in a bare Lua state (nothing runs), in the order
/// of their paths; one "`shown`/relative.lua:LINE: message" per file that does not compile.
std::vector<std::string> CheckLuaSyntax(const std::filesystem::path& scriptsDir,
                                        const std::string& shown);

/// The faults of a template (`scene` false) or scene in the JSON scene-object form: component
/// types that `known` does not know (none checked when it is empty), and `{"ref": path}` values
/// that name no object below their top object, or a component that object lacks. Each names
/// `shown` and the object's path.
std::vector<std::string> CheckObjectForms(const nlohmann::ordered_json& doc, bool scene,
                                          const std::string& shown,
                                          const ComponentTypeCheck& known);

/// The fault of a UI package description as the toolkit reads it (JSON errors with line and
/// column), or "" when it reads.
std::string CheckUiPackage(std::string_view text, const std::string& package,
                           const std::string& shown);

}  // namespace Corvane::Pack::detail
