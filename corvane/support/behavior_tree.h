#pragma once
// The behaviour-tree component. Scripts attach it to a scene object, hand it a description as
// XML text (`Init`), and it ticks the tree's root on a fixed period. Action leaves hand their
// work to the scripts as events ("OnEvent" through the script bridge) and the scripts report the
// end of that work through `Callback`.
//
// Description format:
//
//   <BehaviourTree>                       the document element; its first child is the root
//     <Repeater>                          decorator: its first child only
//       <Sequences>                       composite: every child, in document order
//         <Pull id="idle"/>               take an entry in condition "idle"
//         <Action id="walk" value="3"/>   event [nil, "walk", "3"] to the scripts
//         <Push id="done"/>               give the held entry the condition "done"
//       </Sequences>
//     </Repeater>
//   </BehaviourTree>
//
// Node elements: "Sequences", "Selector" (composites), "Repeater", "Successor" (decorators),
// "Action", "Pull", "Push" (leaves, attributes "id" and "value"; a missing attribute is absent,
// which differs from an empty one). Names are case-sensitive; an element with any other name
// yields no node and is left out of its composite. Attributes of composites and decorators and
// children of leaves are ignored.
//
// Only elements describe nodes. Comments, processing instructions and the document type are
// not read at all, and text or CDATA inside "BehaviourTree", a composite or a decorator is
// skipped, so none of them ever takes the place of the root or of a decorator's child, and a
// composite never holds an empty child. Whitespace between elements carries no meaning.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/support/bt_node.h"
#include "corvane/support/shared_context.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"

namespace Corvane::Support {

/// The behaviour-tree component (see the file comment).
class BehaviorTree : public Engine::Behaviour {
public:
    /// A component without a tree; it ticks once started and given a root.
    BehaviorTree();
    ~BehaviorTree() override;

    /// Name of the top-level scene object that holds the blackboard shared by every tree whose
    /// `shared` is left empty.
    static constexpr const char* kSharedHolderName = "SharedBehaviorContext";

    /// Period of the automatic tick in seconds; 0 or less switches it off. Read once, when the
    /// component starts (the frame after it became active), so a script that adds the component
    /// and sets the period at once is honoured; later changes have no effect.
    float interval = 1.0f;
    /// The scene object whose `BehaviorTree` component holds the blackboard; found or created on
    /// first need when empty (or destroyed).
    Engine::Ref<Engine::GameObject> shared;
    /// The blackboard in use; filled on first need and then kept.
    std::shared_ptr<SharedContext> sharedContext;
    /// The root node; empty until `Init` succeeds.
    std::shared_ptr<BTNode> root;

    /// Builds a tree from a description and makes it the root, with a fresh context, replacing
    /// any earlier tree. Fails with `Engine::FormatError` (root and context unchanged) for text
    /// that is not well-formed XML, a document element other than "BehaviourTree", a
    /// "BehaviourTree" without a child element, or a decorator without a child node. A first
    /// child that names no node kind succeeds and leaves the tree without a root.
    void Init(std::string_view xml);
    /// Ticks the root once (the result is discarded); nothing without a root. Scripts may call
    /// `Init` or `Callback` from inside the tick (during an action's event).
    void Tick();
    /// Ends the work of the current leaf when it is an action: `Success` when `success`, else
    /// `Failure`. Nothing when there is no root or the current leaf is of another kind.
    void Callback(bool success);
    /// The blackboard, found or created on first use: the `sharedContext` of the `BehaviorTree`
    /// component on `shared` (added, with a new blackboard, when that object has none). Fails
    /// with `Engine::InvalidOperationError` when the holder must be created and no player runs.
    std::shared_ptr<SharedContext> GetSharedContext();
    /// The key of the entry the tree holds, or nothing when it holds none or has no root.
    std::optional<std::string> GetData() const;

    /// Ticks of a root made by this component, automatic and called.
    std::int64_t tickCount() const { return _tickCount; }
    /// Ticks of a root made by every tree since the process started (for run reports).
    static std::int64_t totalTicks() { return _totalTicks; }

    /// The context of the current tree (empty before the first successful `Init`).
    const std::shared_ptr<BTContext>& context() const { return _context; }

protected:
    void Start() override;
    /// Drops the tree, its context and the holder reference. A destroyed scene object keeps its
    /// components, and the context refers back to the tree's scene object (the holder's own
    /// component to the holder), so the references are let go here rather than in the
    /// destructor, which would never run.
    void OnDestroy() override;

private:
    std::shared_ptr<BTContext> _context;
    std::int64_t _tickCount = 0;
    static inline std::int64_t _totalTicks = 0;
};

}  // namespace Corvane::Support
