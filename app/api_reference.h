#pragma once
// The scripting API reference, generated from the binding tables: the Markdown reference kept
// in docs/scripting.md and the annotation files of Lua language servers (`corvane api`).

#include <map>
#include <string>

#include "platform/script/api.h"

namespace App {

/// The lines that enclose the generated reference in a Markdown document.
inline constexpr const char* kApiBeginMarker = "<!-- api-reference:begin -->";
inline constexpr const char* kApiEndMarker = "<!-- api-reference:end -->";

/// The API the boot gives the scripts: a new domain with `BindScriptApi`, read back.
Script::ApiReference HostApi();

/// The Markdown reference: namespaces, then each class with its members and signatures.
std::string ApiMarkdown(const Script::ApiReference& api);

/// `document` with the text between its markers replaced by `reference`. Fails with
/// `Engine::ArgumentError` when the markers are missing or out of order.
std::string ReplaceApiSection(const std::string& document, const std::string& reference);
/// The text between the markers of `document`. Fails like `ReplaceApiSection`.
std::string ApiSection(const std::string& document);

/// Lua language-server annotation files (`---@class`, `---@field`, `---@param`, `---@return`):
/// file name → Lua text, one file per namespace ("Engine.lua", "Corvane.Core.lua"). Each file
/// is valid Lua that declares the namespace and class tables and empty functions.
std::map<std::string, std::string> ApiLuaAnnotations(const Script::ApiReference& api);

}  // namespace App
