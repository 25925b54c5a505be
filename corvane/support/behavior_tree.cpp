#include "corvane/support/behavior_tree.h"

#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <utility>

#include "platform/engine/errors.h"

namespace Corvane::Support {

namespace {

// The first child of `parent` that is an element; text, CDATA and anything else that is not an
// element is skipped (comments and processing instructions are never parsed).
pugi::xml_node FirstElement(const pugi::xml_node& parent) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) return child;
    }
    return {};
}

std::optional<std::string> Attribute(const pugi::xml_node& element, const char* name) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) return std::nullopt;
    return std::string(attribute.value());
}

bool Named(const pugi::xml_node& element, const char* name) {
    return std::strcmp(element.name(), name) == 0;
}

// Deepest nesting of nodes a description may have. Building, ticking and releasing a tree
// recurse through its levels, so an outside description must not choose the stack's depth.
constexpr int kMaxDepth = 256;

// Builds the node an element describes, with its subtree; null for a name outside the format.
// `depth` is the element's level, the first node being level 1.
std::shared_ptr<BTNode> CreateNode(const pugi::xml_node& element,
                                   const std::shared_ptr<BTContext>& context, int depth) {
    if (depth > kMaxDepth) {
        throw Engine::FormatError("behaviour tree description: nodes nested deeper than " +
                                  std::to_string(kMaxDepth) + " levels (at offset " +
                                  std::to_string(element.offset_debug()) + ")");
    }
    std::shared_ptr<BTNode> node;
    std::shared_ptr<BTComposite> composite;
    std::shared_ptr<BTDecorator> decorator;
    std::shared_ptr<BTLeaf> leaf;
    if (Named(element, "Sequences")) {
        node = composite = std::make_shared<BTSequences>();
    } else if (Named(element, "Selector")) {
        node = composite = std::make_shared<BTSelector>();
    } else if (Named(element, "Repeater")) {
        node = decorator = std::make_shared<BTRepeater>();
    } else if (Named(element, "Successor")) {
        node = decorator = std::make_shared<BTSuccessor>();
    } else if (Named(element, "Action")) {
        node = leaf = std::make_shared<BTAction>();
    } else if (Named(element, "Pull")) {
        node = leaf = std::make_shared<BTPull>();
    } else if (Named(element, "Push")) {
        node = leaf = std::make_shared<BTPush>();
    } else {
        return nullptr;
    }

    if (composite) {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (auto built = CreateNode(child, context, depth + 1))
                composite->children.push_back(built);
        }
    } else if (decorator) {
        pugi::xml_node first = FirstElement(element);
        if (first) decorator->child = CreateNode(first, context, depth + 1);
        if (!decorator->child) {
            throw Engine::FormatError(
                std::string("behaviour tree description: \"") + element.name() + "\" at offset " +
                std::to_string(element.offset_debug()) +
                (first ? " holds no node kind as its first child" : " has no child node"));
        }
    } else {
        leaf->id = Attribute(element, "id");
        leaf->value = Attribute(element, "value");
    }
    node->context = context;
    return node;
}

}  // namespace

BehaviorTree::BehaviorTree() {
    SetName("BehaviorTree");
}

BehaviorTree::~BehaviorTree() = default;

void BehaviorTree::Start() {
    if (interval > 0)
        InvokeRepeating(
            "Tick", [this] { Tick(); }, interval, interval);
}

void BehaviorTree::OnDestroy() {
    root.reset();
    _context.reset();
    shared = nullptr;
}

void BehaviorTree::Init(std::string_view xml) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw Engine::FormatError("behaviour tree description is not well-formed XML (offset " +
                                  std::to_string(parsed.offset) + "): " + parsed.description());
    }
    std::shared_ptr<SharedContext> board = GetSharedContext();
    Engine::Ref<Engine::GameObject> object;
    if (gameObject()) object = Engine::RefTo(gameObject());
    auto context = std::make_shared<BTContext>(std::move(object), std::move(board));

    pugi::xml_node top = document.document_element();
    if (!Named(top, "BehaviourTree")) {
        throw Engine::FormatError(
            std::string("behaviour tree description: the document element is \"") + top.name() +
            "\", not \"BehaviourTree\"");
    }
    pugi::xml_node first = FirstElement(top);
    if (!first) throw Engine::FormatError("behaviour tree description: \"BehaviourTree\" is empty");
    std::shared_ptr<BTNode> built = CreateNode(first, context, 1);

    root = std::move(built);
    _context = std::move(context);
}

void BehaviorTree::Tick() {
    // Scripts may rebuild the tree or destroy this component from inside an action's event; the
    // local references keep the tree that is being ticked, its context and this component alive
    // until the tick is over.
    std::shared_ptr<Engine::Object> self = weak_from_this().lock();
    std::shared_ptr<BTNode> ticked = root;
    std::shared_ptr<BTContext> context = _context;
    if (!ticked) return;
    ++_tickCount;
    ++_totalTicks;
    ticked->Tick();
}

void BehaviorTree::Callback(bool success) {
    if (!root || !_context) return;
    std::shared_ptr<BTNode> current = _context->current.lock();
    if (auto* action = dynamic_cast<BTAction*>(current.get())) action->Callback(success);
}

std::shared_ptr<SharedContext> BehaviorTree::GetSharedContext() {
    if (sharedContext) return sharedContext;
    if (!shared) {
        shared = Engine::GameObject::Find(std::string("/") + kSharedHolderName);
        if (!shared) shared = Engine::GameObject::Create(kSharedHolderName);
    }
    Engine::Ref<BehaviorTree> holder = shared->GetComponent<BehaviorTree>();
    if (!holder) {
        holder = shared->AddComponent<BehaviorTree>();
        holder->shared = shared;
        holder->sharedContext = std::make_shared<SharedContext>();
    } else if (!holder->sharedContext) {
        // A holder component placed without a blackboard gets one, so that every tree that
        // shares it has a blackboard to pull from.
        holder->sharedContext = std::make_shared<SharedContext>();
    }
    sharedContext = holder->sharedContext;
    return sharedContext;
}

std::optional<std::string> BehaviorTree::GetData() const {
    if (!root || !_context || !_context->data) return std::nullopt;
    return _context->data->ToString();
}

}  // namespace Corvane::Support
