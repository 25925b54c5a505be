#pragma once
// One localisation file and the lookups into it.
//
// A localisation file is the text asset `Loader::PathOfText` + file name + ".json" (for
// "lang": "Configs/lang.json"), holding one JSON object:
//
//   { "~":    { "hello": "Hello, {0}!", "bye": ["Bye", "See you", "Farewell"] },
//     "menu": { "title": "Main menu", "b/c": "entry names may hold slashes" } }
//
// Each top-level member is a section (a name mapped to an object); each member of a section is
// an entry: a format text, or an array of variants of which one is chosen at random on every
// lookup. A key "section/entry" is split at its first "/" only; a key without "/" names an
// entry of the section "~". Whatever cannot be found answers with the key itself, so a missing
// translation shows its key instead of failing.
//
// Lookups with arguments replace the placeholders of the format text by composite formatting
// (`FormatComposite`). Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/foundation/composite_format.h"
#include "platform/engine/object.h"

namespace Corvane::External {

/// Composite formatting of the lookups (see composite_format.h).
using Utils::FormatComposite;

/// One localisation file: loads it asynchronously through the loader facade and answers
/// lookups by key. Hold it in a `std::shared_ptr` (as `I18N::LoadFile` and the scripts do).
class I18NLoader : public Engine::Object {
public:
    /// A loader without data: every lookup answers with its key.
    I18NLoader();
    /// Destroys the loader; a load still pending for it completes without effect.
    ~I18NLoader() override;

    /// Starts loading the text asset `Loader::PathOfText` + `filename` + ".json" with
    /// `Loader::LoadAssetAsync`. When the load completes with a live text asset whose text is
    /// not empty, the text is parsed and becomes the loader's data; otherwise the data stays as
    /// it was. A text that is not JSON is an error of the completion, logged by `Chief::Invoke`,
    /// and leaves the data as it was. Throws `Engine::InvalidOperationError` when the loader is
    /// not held by a `std::shared_ptr`.
    void LoadFile(const std::string& filename);

    /// The text of `key`: the entry's format text (one variant chosen at random when the entry
    /// is an array), with its placeholders replaced by `args` when `args` is not empty
    /// (`FormatComposite`, whose format errors propagate). `key` itself when there is no data,
    /// the section is missing or not an object, the entry is missing or null, or the entry is an
    /// empty array. An entry that is neither a text nor an array reads as its JSON text.
    std::string Load(const std::string& key, const std::vector<std::string>& args = {}) const;

    /// What a completed load does with the file's text: a text that is not empty becomes the
    /// loader's data; one that is not JSON throws `Engine::FormatError` naming `path` and leaves
    /// the data as it was.
    void LoadText(const std::string& text, const std::string& path);

    /// Whether a file has loaded and parsed (lookups answer from it from then on).
    bool IsLoaded() const;

private:
    struct Tree;
    void Apply(const Engine::Ref<Engine::Object>& result, const std::string& path);

    std::shared_ptr<const Tree> data;
};

}  // namespace Corvane::External
