#pragma once
// The blackboard that behaviour trees and scripts share: an ordered list of entries, each a key
// (which thing) with a condition (what state it is in). Scripts add entries or move them to
// another condition (`Push`) and empty the board (`Reset`); a tree's pull leaf takes the first
// free entry in a given condition and holds it until a push leaf of the same tree gives it a new
// condition, or until the pull leaf is reset. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace Corvane::Support {

class BTLeaf;

/// One blackboard entry. It is in use exactly when `usingNode` is set and that leaf's `tag` still
/// equals `usingTag`; a reset of the holding leaf raises its tag and so frees the entry without
/// any write to it. An engine object so that scripts can hold entries that `Pull` hands them.
class SharedData : public Engine::Object {
public:
    /// A free entry.
    SharedData(std::string key, std::optional<std::string> condition);

    /// Identity of the entry; also its text form.
    std::string key;
    /// Current condition, matched by pull leaves. Absent (no text at all) differs from empty.
    std::optional<std::string> condition;
    /// The pull leaf that took the entry, if any. It keeps that leaf alive, also after its tree
    /// was rebuilt, because only the leaf's tag decides whether the entry is still held.
    std::shared_ptr<BTLeaf> usingNode;
    /// The leaf's `tag` at the moment it took the entry.
    std::int32_t usingTag = 0;

    /// Sets `condition` and frees the entry.
    void SetCondition(std::optional<std::string> condition);
    /// False when the entry is in use; otherwise whether `condition` equals the entry's
    /// (ordinal; absent matches absent only).
    bool Test(const std::optional<std::string>& condition) const;
    /// Marks the entry as held by `node` at its current tag.
    void SetUsing(const std::shared_ptr<BTLeaf>& node);
    /// Whether a pull leaf holds the entry (see the class comment).
    bool IsUsed() const;
    /// The text form of the entry: its key.
    std::string ToString() const override { return key; }
};

/// The blackboard itself. An engine object so that scripts can create one and hand it to trees.
class SharedContext : public Engine::Object {
public:
    /// An empty blackboard.
    SharedContext();

    /// Entries in the order they were added. Keys are unique as long as entries are only added
    /// through `Push`.
    std::vector<std::shared_ptr<SharedData>> stacks;

    /// Removes every entry, also those in use.
    void Reset();
    /// Moves the entry `key` to `condition` and frees it; when no entry has that key, appends a
    /// new free one. The entry keeps its place in the list. Fails with
    /// `Engine::ArgumentNullError` (changing nothing) when `key` is absent.
    void Push(const std::optional<std::string>& key, const std::optional<std::string>& condition);
    /// The first entry, in list order, that is free and in `condition` (ordinal comparison;
    /// absent matches absent only), or null. Does not mark the entry.
    std::shared_ptr<SharedData> Pull(const std::optional<std::string>& condition) const;
};

}  // namespace Corvane::Support
