#pragma once
// The nodes of a behaviour tree and the rule by which each answers a tick. Progress is kept in
// the leaves only: every tick walks the tree from the root again, and finished leaves answer from
// memory, so composites hold no cursor. Only a repeater resets anything (its own subtree, once
// that subtree has finished), so a tree without a repeater runs each leaf at most once.
//
// Ownership: a node owns its children; nodes live in `std::shared_ptr` (make them with
// `std::make_shared`). The tree's `BTContext` is owned by whoever built the tree (the
// `BehaviorTree` component); nodes refer to it weakly, because a blackboard entry may keep a
// pull leaf of a dropped tree alive (see `SharedData::usingNode`) and must not keep that tree's
// context with it. A leaf whose context is gone executes as if it had no blackboard and no
// script bridge. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/support/shared_context.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"

namespace Corvane::Support {

/// The result of a tick.
enum class BTStatus : std::int32_t {
    /// The node finished and succeeded.
    Success = 0,
    /// The node finished and failed.
    Failure = 1,
    /// The node has not finished; tick again later.
    InProgress = 2,
};

class BTNode;

/// State shared by every node of one tree.
class BTContext {
public:
    /// A context for the tree on `sceneObject` using the blackboard `shared`; holds no entry and
    /// has no current leaf.
    BTContext(Engine::Ref<Engine::GameObject> sceneObject, std::shared_ptr<SharedContext> shared);

    /// The scene object that carries the tree.
    Engine::Ref<Engine::GameObject> sceneObject;
    /// That object's instance identifier as decimal text: the event type of every action leaf.
    std::string _id;
    /// The blackboard.
    std::shared_ptr<SharedContext> shared;
    /// The entry the tree holds: set by a pull leaf, cleared by a push leaf.
    std::shared_ptr<SharedData> data;
    /// The leaf that most recently began executing (any kind).
    std::weak_ptr<BTNode> current;
};

/// Base of every node.
class BTNode : public std::enable_shared_from_this<BTNode> {
public:
    virtual ~BTNode();
    BTNode(const BTNode&) = delete;
    BTNode& operator=(const BTNode&) = delete;

    /// The tree's context, set by the builder.
    std::weak_ptr<BTContext> context;

    /// Forgets the progress of the subtree, so that its leaves execute again on their next tick.
    virtual void Reset() = 0;
    /// Advances the node by one step and reports its state.
    virtual BTStatus Tick() = 0;

protected:
    BTNode() = default;
};

/// A node with an ordered list of children. The list never holds a null entry.
class BTComposite : public BTNode {
public:
    /// The children, in order.
    std::vector<std::shared_ptr<BTNode>> children;
    /// Resets every child, in order.
    void Reset() override;
};

/// Ticks the children from the first and stops at the first one that does not succeed,
/// returning its result; `Success` when all succeed or there are none.
class BTSequences final : public BTComposite {
public:
    BTStatus Tick() override;
};

/// Ticks the children from the first and stops at the first one that does not fail, returning
/// its result; `Success` (not `Failure`) when all fail or there are none.
class BTSelector final : public BTComposite {
public:
    BTStatus Tick() override;
};

/// A node with a single child, which must be set before the node is ticked or reset.
class BTDecorator : public BTNode {
public:
    /// The child.
    std::shared_ptr<BTNode> child;
    /// Resets the child.
    void Reset() override;
};

/// Ticks the child and resets it whenever it finished; always `InProgress`.
class BTRepeater final : public BTDecorator {
public:
    BTStatus Tick() override;
};

/// Ticks the child; `InProgress` while the child is, otherwise `Success`, also when it failed.
class BTSuccessor final : public BTDecorator {
public:
    BTStatus Tick() override;
};

/// A node that does work. It executes once per activation and answers from `status` until it is
/// reset.
class BTLeaf : public BTNode {
public:
    /// Action: the event's type word; pull: the condition to take; push: the condition to give.
    /// Absent when the description had no "id" attribute.
    std::optional<std::string> id;
    /// Action: the event's data; not consulted by pull and push. Absent without "value".
    std::optional<std::string> value;
    /// Generation counter, raised (wrapping) by every reset; an entry taken by this leaf stays
    /// held only while the tag is unchanged.
    std::int32_t tag = 0;
    /// Whether the leaf began executing since its last reset.
    bool activated = false;
    /// The leaf's result; `InProgress` while its work is outstanding.
    BTStatus status = BTStatus::Success;

    /// Marks the leaf not activated and raises `tag`; `status` keeps its last value.
    void Reset() override;
    /// When activated, returns `status`. Otherwise activates the leaf, sets `status` to
    /// `InProgress`, makes it the context's `current`, runs `Execute` and returns `status`.
    BTStatus Tick() override;
    /// The leaf's work, run once per activation; sets `status` or leaves it `InProgress`.
    virtual void Execute() = 0;
    /// Ends outstanding work: `status` becomes `Success` or `Failure`.
    void Callback(bool success);
};

/// Hands a task to the scripts: `Game.DispatchEvent(context._id, [nil, id, value])` on the live
/// script bridge. Stays `InProgress` until answered through `Callback` (which may happen inside
/// the event delivery); without a bridge the event is dropped.
class BTAction final : public BTLeaf {
public:
    void Execute() override;
};

/// Takes the first free blackboard entry in condition `id`, marks it held by this leaf and
/// stores it as the context's `data` (`Success`); `Failure` when there is none. An entry the
/// tree held before is replaced in `data` but not released.
class BTPull final : public BTLeaf {
public:
    void Execute() override;
};

/// Gives the held entry the condition `id` and frees it, clearing the context's `data`
/// (`Success`); `Failure` when the tree holds no entry.
class BTPush final : public BTLeaf {
public:
    void Execute() override;
};

}  // namespace Corvane::Support
