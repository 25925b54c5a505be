// Packages: parsing and checking the JSON description, the registry, element data and textures.

#include "platform/ui/package.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/detail/package_model.h"
#include "platform/ui/object_factory.h"

namespace UI {

using Json = nlohmann::json;

namespace detail {

/// One node of a parsed description; keeps the whole document alive.
struct JsonNode {
    // Shared ownership of the parsed root. Each element or section handed out carries a copy, so
    // the text passed to the parser may go away while the data stays readable.
    std::shared_ptr<const Json> doc;
    // Points into `doc`, so it must never be paired with a different document, and the document
    // must not change after the pointer is taken.
    const Json* node;
};

namespace {

// The JSON types the key table can demand. A new value needs a case in both `KindName` and
// `IsKind`, whose final returns serve only values outside the enum.
enum class Kind { String, Number, Bool, Object, Array };

/// Keys the toolkit reads from elements and items, with the JSON type they must have.
const std::vector<std::pair<const char*, Kind>>& KnownKeys() {
    // Later code leans on this table: once `CheckKnownKeys` has passed, it reads these keys with
    // `get_ref` or `value` without testing the type again. Removing an entry would let a wrong
    // type surface there as a JSON library exception instead of a `FormatError`. Keys not listed
    // are ignored, not rejected.
    static const std::vector<std::pair<const char*, Kind>> keys = {
        {"name", Kind::String},       {"x", Kind::Number},           {"y", Kind::Number},
        {"width", Kind::Number},      {"height", Kind::Number},      {"scaleX", Kind::Number},
        {"scaleY", Kind::Number},     {"visible", Kind::Bool},       {"touchable", Kind::Bool},
        {"data", Kind::String},       {"opaque", Kind::Bool},        {"title", Kind::String},
        {"icon", Kind::String},       {"mode", Kind::String},        {"selected", Kind::Bool},
        {"value", Kind::Number},      {"min", Kind::Number},         {"max", Kind::Number},
        {"titleType", Kind::String},  {"text", Kind::String},        {"url", Kind::String},
        {"src", Kind::String},        {"defaultItem", Kind::String}, {"layout", Kind::String},
        {"lineGap", Kind::Number},    {"virtual", Kind::Bool},       {"showWhen", Kind::Object},
        {"packed", Kind::Bool},       {"controllers", Kind::Array},  {"children", Kind::Array},
        {"transitions", Kind::Array}, {"kind", Kind::String},        {"id", Kind::String},
        {"type", Kind::String},
    };
    return keys;
}

/// Allowed texts of the keys that name a choice.
const std::vector<std::pair<const char*, std::vector<std::string>>>& Choices() {
    // Each key here must also be listed as `Kind::String` in `KnownKeys`, because the check takes
    // the value as a string reference without testing it first.
    static const std::vector<std::pair<const char*, std::vector<std::string>>> choices = {
        {"mode", {"common", "check", "radio"}},
        {"titleType", {"percent", "valueAndMax", "value", "max"}},
        {"layout", {"column", "row"}},
    };
    return choices;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::String:
            return "a text";
        case Kind::Number:
            return "a number";
        case Kind::Bool:
            return "true or false";
        case Kind::Object:
            return "an object";
        case Kind::Array:
            return "an array";
    }
    return "?";
}

bool IsKind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::String:
            return value.is_string();
        case Kind::Number:
            return value.is_number();
        case Kind::Bool:
            return value.is_boolean();
        case Kind::Object:
            return value.is_object();
        case Kind::Array:
            return value.is_array();
    }
    return false;
}

}  // namespace

// Turns one description into a `Package`. The caller sets `packageName`, calls `Build` once and
// then takes `package`. Any error leaves by exception, so a half-filled package is never handed
// out by `Parse`.
struct PackageBuilder {
    std::string packageName;
    std::shared_ptr<const Json> doc;
    std::shared_ptr<Package> package;
    // Item id to its node in `doc`. The first pass fills it and the second pass reads it, which
    // saves searching the array again.
    std::map<std::string, const Json*> itemNodes;

    // Builds the one error format used for descriptions. With package "main", place "items[2]" and
    // text "must be an object" the message is "UI package 'main': items[2]: must be an object"; an
    // empty place drops its colon as well.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw Engine::FormatError("UI package '" + packageName + "': " + where +
                                  (where.empty() ? "" : ": ") + what);
    }

    // `node` must lie inside `doc`, since the result stores its address together with a share of
    // `doc`. No JSON is copied.
    ElementData Data(const Json& node) const {
        return ElementData(std::make_shared<JsonNode>(JsonNode{doc, &node}));
    }

    // Missing, of another type and empty are treated alike, so callers can use the result as a key
    // or name without further tests.
    std::string RequiredText(const Json& node, const char* key, const std::string& where) const {
        auto it = node.find(key);
        if (it == node.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            Fail(where, std::string("\"") + key + "\" must be a non-empty text");
        return it->get<std::string>();
    }

    // Runs on items and on child elements before anything else reads them. Absent keys pass, as
    // whether a key is required is decided by the caller; the order of the three loops matters
    // because the later two rely on the types proved by the first.
    void CheckKnownKeys(const Json& node, const std::string& where) const {
        if (!node.is_object()) Fail(where, "must be an object");
        for (const auto& [key, kind] : KnownKeys()) {
            auto it = node.find(key);
            if (it != node.end() && !IsKind(*it, kind))
                Fail(where, std::string("\"") + key + "\" must be " + KindName(kind));
        }
        for (const auto& [key, allowed] : Choices()) {
            auto it = node.find(key);
            if (it == node.end()) continue;
            // The table loop above has already rejected a value that is not a text, so taking a
            // string reference cannot throw here.
            const auto& text = it->get_ref<const std::string&>();
            if (std::find(allowed.begin(), allowed.end(), text) == allowed.end())
                Fail(where, std::string("\"") + key + "\" has the unknown value \"" + text + "\"");
        }
        // Zero is allowed. The check applies to the raw double, before the value is narrowed to
        // float.
        for (const char* key : {"width", "height"}) {
            auto it = node.find(key);
            if (it != node.end() && it->get<double>() < 0)
                Fail(where, std::string("\"") + key + "\" must not be negative");
        }
    }

    static bool NoSlash(const std::string& text) { return text.find('/') == std::string::npos; }

    // Works in two passes over the items, then looks for cycles. Identities come first because a
    // child may name an item that stands later in the array; contents come second; the cycle
    // search needs the contents of all components.
    void Build(std::string_view text) {
        Json parsed;
        try {
            // Only exceptions of the JSON library are reworded as a `FormatError`; anything else
            // thrown during parsing passes through unchanged.
            parsed = Engine::ParseBoundedJson<Json>(text.begin(), text.end());
        } catch (const Json::exception& e) {
            Fail("", std::string("not valid JSON (") + e.what() + ")");
        }
        // The document gets its final, constant home before the first node address is taken.
        // Moving or editing it later would leave the pointers in `JsonNode` and `itemNodes`
        // dangling.
        doc = std::make_shared<const Json>(std::move(parsed));
        const Json& root = *doc;
        if (!root.is_object()) Fail("", "the description must be a JSON object");
        // The version may be left out. When present it must be the integer 1: both 2 and 1.0 are
        // refused, the latter because it parses as a floating-point number.
        if (auto it = root.find("version"); it != root.end()) {
            if (!it->is_number_integer() || it->get<long long>() != 1)
                Fail("", "unsupported \"version\" (this toolkit reads version 1)");
        }
        package = std::shared_ptr<Package>(new Package(packageName));
        package->_id = root.contains("id") ? RequiredText(root, "id", "") : packageName;
        // `GetItemByUrl` takes a slash as the sign of the "name/item" form, so an id with a slash
        // would make id-form addresses unreadable. The test also covers the fallback, where the id
        // is the package name: a name with a slash needs an explicit "id".
        if (!NoSlash(package->_id)) Fail("", "\"id\" must not contain \"/\"");
        // Only the type is checked. The package keeps the name given by the caller, whatever the
        // description says.
        if (auto it = root.find("name"); it != root.end() && !it->is_string())
            Fail("", "\"name\" must be a text");
        auto items = root.find("items");
        if (items == root.end() || !items->is_array()) Fail("", "\"items\" must be an array");

        // First pass: identity of every item, so that elements can refer to later items.
        for (size_t i = 0; i < items->size(); ++i) {
            const Json& node = (*items)[i];
            // The place text grows as more is known, from "items[3]" to "items[3] ('okButton')"
            // once the name has been read.
            std::string where = "items[" + std::to_string(i) + "]";
            CheckKnownKeys(node, where);
            auto item = std::make_shared<PackageItem>();
            item->_id = RequiredText(node, "id", where);
            item->_name = RequiredText(node, "name", where);
            // Item names follow the last slash of a name-form address, and item ids end an id-form
            // address, so a slash in either would be split at the wrong spot by `GetItemByUrl`.
            if (!NoSlash(item->_id) || !NoSlash(item->_name))
                Fail(where, "item ids and names must not contain \"/\"");
            where += " ('" + item->_name + "')";
            std::string type = RequiredText(node, "type", where);
            if (type == "image")
                item->_type = PackageItemType::Image;
            else if (type == "component")
                item->_type = PackageItemType::Component;
            else
                Fail(where, "unknown item type \"" + type + "\"");
            // The default also applies to images, so the lookup below succeeds for them and their
            // stored kind is `Component`.
            std::string kind = node.value("kind", std::string("component"));
            static const std::map<std::string, ComponentKind> kinds = {
                {"component", ComponentKind::Component},
                {"button", ComponentKind::Button},
                {"label", ComponentKind::Label},
                {"progressBar", ComponentKind::ProgressBar},
                {"slider", ComponentKind::Slider}};
            auto k = kinds.find(kind);
            if (k == kinds.end()) Fail(where, "unknown component kind \"" + kind + "\"");
            // Tests for the presence of the key, not its value, so even "component" is refused on
            // an image.
            if (item->_type == PackageItemType::Image && node.contains("kind"))
                Fail(where, "an image has no \"kind\"");
            item->_kind = k->second;
            item->_width = node.value("width", 0.0f);
            item->_height = node.value("height", 0.0f);
            // An item counts as packed unless it says otherwise; `GetImageTexture` gives nothing
            // for an image that is not packed.
            item->_packed = node.value("packed", true);
            item->_packageId = package->_id;
            item->_packageName = packageName;
            item->_data = Data(node);
            // Held weakly (`PackageItem::owner` locks it), because the package owns its items and
            // a strong link back would keep both alive for good.
            item->_owner = package;
            // `emplace` leaves an existing entry alone and reports false, which is how duplicates
            // are found. Ids and names are separate spaces: one item's id may equal another item's
            // name.
            if (!package->_byId.emplace(item->_id, item).second)
                Fail(where, "item id \"" + item->_id + "\" is used twice");
            if (!package->_byName.emplace(item->_name, item).second)
                Fail(where, "item name \"" + item->_name + "\" is used twice");
            package->_items.push_back(item);
            itemNodes[item->_id] = &node;
        }
        // Second pass: the content of component items.
        for (size_t i = 0; i < package->_items.size(); ++i) {
            // The package hands its items out as constant. The cast gives write access to add the
            // model while the package is still private to the builder.
            auto item = std::const_pointer_cast<PackageItem>(package->_items[i]);
            std::string where = "items[" + std::to_string(i) + "] ('" + item->_name + "')";
            const Json& node = *itemNodes[item->_id];
            // After this loop each component item has a model, even one without children, which
            // `CheckCycles` depends on when it dereferences `_model`.
            if (item->_type == PackageItemType::Component)
                item->_model = BuildModel(node, where);
            else if (node.contains("children") || node.contains("controllers") ||
                     node.contains("transitions"))
                Fail(where, "an image has no children, controllers or transitions");
        }
        CheckCycles();
    }

    // Reads the controllers before the children, since a child's "showWhen" is resolved against
    // the controllers already collected. The order of the keys in the JSON does not matter.
    std::shared_ptr<ItemModel> BuildModel(const Json& node, const std::string& where) {
        auto model = std::make_shared<ItemModel>();
        if (auto it = node.find("controllers"); it != node.end()) {
            for (size_t c = 0; c < it->size(); ++c) {
                const Json& cn = (*it)[c];
                std::string at = where + ".controllers[" + std::to_string(c) + "]";
                if (!cn.is_object()) Fail(at, "must be an object");
                ControllerModel cm;
                cm.name = RequiredText(cn, "name", at);
                for (const auto& other : model->controllers) {
                    if (other.name == cm.name)
                        Fail(at, "controller \"" + cm.name + "\" is defined twice");
                }
                // An empty page list is accepted, but then no "selected" value can be valid.
                auto pages = cn.find("pages");
                if (pages == cn.end() || !pages->is_array())
                    Fail(at, "\"pages\" must be an array of texts");
                for (const auto& p : *pages) {
                    if (!p.is_string()) Fail(at, "\"pages\" must be an array of texts");
                    if (std::find(cm.pages.begin(), cm.pages.end(), p.get<std::string>()) !=
                        cm.pages.end())
                        Fail(at, "page \"" + p.get<std::string>() + "\" is listed twice");
                    cm.pages.push_back(p.get<std::string>());
                }
                // Optional; without it `ControllerModel` keeps its own default. With three pages
                // 0, 1 and 2 are accepted, while 3, -1 and 1.0 fail.
                if (auto s = cn.find("selected"); s != cn.end()) {
                    if (!s->is_number_integer() || s->get<long long>() < 0 ||
                        s->get<long long>() >= static_cast<long long>(cm.pages.size()))
                        Fail(at, "\"selected\" must be the index of one of its pages");
                    cm.selected = s->get<int>();
                }
                model->controllers.push_back(std::move(cm));
            }
        }
        // The partly built model is passed along so that `BuildElement` can look up controllers.
        // `CheckKnownKeys` has already made sure that "children" is an array.
        if (auto it = node.find("children"); it != node.end()) {
            for (size_t c = 0; c < it->size(); ++c)
                model->children.push_back(
                    BuildElement((*it)[c], *model, where + ".children[" + std::to_string(c) + "]"));
        }
        if (auto it = node.find("transitions"); it != node.end()) {
            for (size_t t = 0; t < it->size(); ++t) {
                const Json& tn = (*it)[t];
                std::string at = where + ".transitions[" + std::to_string(t) + "]";
                if (!tn.is_object()) Fail(at, "must be an object");
                TransitionModel tm;
                tm.name = RequiredText(tn, "name", at);
                for (const auto& other : model->transitions) {
                    if (other.name == tm.name)
                        Fail(at, "transition \"" + tm.name + "\" is defined twice");
                }
                auto duration = tn.find("duration");
                if (duration == tn.end() || !duration->is_number() || duration->get<double>() < 0)
                    Fail(at, "\"duration\" must be a number of seconds, 0 or more");
                tm.duration = duration->get<float>();
                // The JSON object keeps its members sorted by key, so labels are stored in name
                // order, not in the order of the text or of their times.
                if (auto labels = tn.find("labels"); labels != tn.end()) {
                    if (!labels->is_object()) Fail(at, "\"labels\" must be an object");
                    for (auto l = labels->begin(); l != labels->end(); ++l) {
                        if (!l->is_number() || l->get<double>() < 0 ||
                            l->get<double>() > tm.duration)
                            Fail(at,
                                 "label \"" + l.key() + "\" must be a time within the duration");
                        tm.labels.emplace_back(l.key(), l->get<float>());
                    }
                }
                model->transitions.push_back(std::move(tm));
            }
        }
        return model;
    }

    // Checks one child and resolves what can be settled now: its type, its source item within this
    // package, and its display condition as page indices. The remaining settings stay in `e.data`
    // for the object's own setup.
    ElementModel BuildElement(const Json& node, const ItemModel& owner, const std::string& where) {
        CheckKnownKeys(node, where);
        ElementModel e;
        e.data = Data(node);
        std::string type = RequiredText(node, "type", where);
        static const std::map<std::string, ElementType> types = {
            {"text", ElementType::Text},     {"image", ElementType::Image},
            {"loader", ElementType::Loader}, {"graph", ElementType::Graph},
            {"list", ElementType::List},     {"component", ElementType::Component}};
        auto t = types.find(type);
        if (t == types.end()) Fail(where, "unknown element type \"" + type + "\"");
        e.type = t->second;
        // The other element types are not required to have "src", and if they do only its type is
        // checked.
        if (e.type == ElementType::Image || e.type == ElementType::Component) {
            e.src = RequiredText(node, "src", where);
            e.srcLocal = !e.src.starts_with("ui://");
            if (e.srcLocal) {
                // Finds later items too, because the first pass has registered them all. The
                // lookup is by id; an item name does not match.
                auto item = package->_byId.find(e.src);
                if (item == package->_byId.end())
                    Fail(where, "\"src\" names no item of this package: \"" + e.src + "\"");
                auto want = e.type == ElementType::Image ? PackageItemType::Image
                                                         : PackageItemType::Component;
                if (item->second->type() != want)
                    Fail(where, std::string("\"src\" must name ") +
                                    (want == PackageItemType::Image ? "an image" : "a component") +
                                    " item");
            }
        }
        // Checked for lists alone. An empty text means no default item, and an address is left
        // unresolved as for "src"; a local id must exist, but may be of either item type.
        if (auto it = node.find("defaultItem"); it != node.end() && e.type == ElementType::List) {
            const auto& url = it->get_ref<const std::string&>();
            if (!url.empty() && !url.starts_with("ui://") && !package->_byId.contains(url))
                Fail(where, "\"defaultItem\" names no item of this package: \"" + url + "\"");
        }
        if (auto it = node.find("showWhen"); it != node.end()) {
            std::string at = where + ".showWhen";
            e.conditionController = RequiredText(*it, "controller", at);
            // Searches the controllers of the enclosing item only, not those of the component the
            // child itself is built from.
            auto controller = std::find_if(
                owner.controllers.begin(), owner.controllers.end(),
                [&](const ControllerModel& c) { return c.name == e.conditionController; });
            if (controller == owner.controllers.end())
                Fail(at, "the item has no controller \"" + e.conditionController +
                             "\" (controllers are listed before the children use them)");
            auto pages = it->find("pages");
            if (pages == it->end() || !pages->is_array() || pages->empty())
                Fail(at, "\"pages\" must be a non-empty array of page indices or names");
            // Pages given by index or by name all end up as indices. With pages "up" and "down",
            // both 1 and "down" give 1, while 2 and "left" leave -1 and fail. Entries are kept in
            // the order given, and a page listed twice is stored twice.
            for (const auto& p : *pages) {
                int index = -1;
                if (p.is_number_integer()) {
                    long long v = p.get<long long>();
                    if (v >= 0 && v < static_cast<long long>(controller->pages.size()))
                        index = static_cast<int>(v);
                } else if (p.is_string()) {
                    auto found = std::find(controller->pages.begin(), controller->pages.end(),
                                           p.get<std::string>());
                    if (found != controller->pages.end())
                        index = static_cast<int>(found - controller->pages.begin());
                }
                if (index < 0) Fail(at, "\"" + p.dump() + "\" is not a page of the controller");
                e.conditionPages.push_back(index);
            }
        }
        return e;
    }

    /// A component that contains itself, directly or through other items of the package,
    /// could never be built.
    void CheckCycles() const {
        // Ids not yet seen read as 0, because `operator[]` adds a zero entry.
        std::map<std::string, int> state;  // 1: on the current path, 2: done
        // Depth-first walk. It is a `std::function` so that the lambda can call itself through the
        // captured reference; `path` holds the names from the starting item down, for the error
        // text.
        std::function<void(const PackageItem&, std::vector<std::string>&)> visit =
            [&](const PackageItem& item, std::vector<std::string>& path) {
                state[item.id()] = 1;
                path.push_back(item.name());
                for (const auto& child : item._model->children) {
                    if (child.type != ElementType::Component || !child.srcLocal) continue;
                    // `at` finds the item, as `BuildElement` has verified the local ids and that
                    // they name components.
                    const auto& next = *package->_byId.at(child.src);
                    int s = state[next.id()];
                    // Meeting an item that is still on the path closes a loop. If A holds B, B
                    // holds C and C holds B, the walk from A reports "component 'B' contains
                    // itself (A > B > C > B)".
                    if (s == 1) {
                        std::string cycle;
                        for (const auto& n : path)
                            cycle += n + " > ";
                        Fail("", "component '" + next.name() + "' contains itself (" + cycle +
                                     next.name() + ")");
                    }
                    if (s == 0) visit(next, path);
                }
                path.pop_back();
                // Marking the item done lets a component shared by several parents be walked once,
                // and keeps such sharing from being taken for a cycle.
                state[item.id()] = 2;
            };
        // Each component not yet reached serves as a start, so loops that no other item leads to
        // are found as well.
        for (const auto& item : package->_items) {
            if (item->type() == PackageItemType::Component && state[item->id()] == 0) {
                std::vector<std::string> path;
                visit(*item, path);
            }
        }
    }
};

}  // namespace detail

// --- element data ------------------------------------------------------------------------------

namespace {

// Common lookup behind the `ElementData` getters. Gives null for empty data, for a node that is
// not an object and for a missing key. The pointer is into the document, so it is valid while
// `node` holds that document.
const Json* Member(const std::shared_ptr<const detail::JsonNode>& node, std::string_view key) {
    if (!node || !node->node->is_object()) return nullptr;
    auto it = node->node->find(std::string(key));
    return it == node->node->end() ? nullptr : &*it;
}

}  // namespace

ElementData::ElementData() = default;

// True for any value, including JSON null or one of an unexpected type, so the typed getters may
// still return their fallback for a key that is present.
bool ElementData::Has(std::string_view key) const {
    return Member(_node, key) != nullptr;
}

// A value of another type gives the fallback too; numbers are not turned into text.
std::string ElementData::GetString(std::string_view key, std::string fallback) const {
    const Json* v = Member(_node, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

double ElementData::GetNumber(std::string_view key, double fallback) const {
    const Json* v = Member(_node, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool ElementData::GetBool(std::string_view key, bool fallback) const {
    const Json* v = Member(_node, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// The section shares the document and does not depend on this object's lifetime. A missing key or
// a value that is not an object gives empty data, whose getters return their fallbacks, so
// sections can be chained without tests.
ElementData ElementData::GetSection(std::string_view key) const {
    const Json* v = Member(_node, key);
    if (!v || !v->is_object()) return {};
    return ElementData(std::make_shared<detail::JsonNode>(detail::JsonNode{_node->doc, v}));
}

std::string ElementData::ToText() const {
    return _node ? _node->node->dump() : std::string();
}

// --- items and textures ------------------------------------------------------------------------

Ref<Package> PackageItem::owner() const {
    // Two tests are needed: the weak link may have expired, or somebody may still hold a package
    // that has already been destroyed.
    auto package = std::static_pointer_cast<Package>(_owner.lock());
    return package && !package->IsDestroyed() ? Ref<Package>(package) : Ref<Package>();
}

// The base is initialised before the members, so the name, such as "main:img1", is put together
// before the two strings are moved from.
PackageTexture::PackageTexture(std::string packageName, std::string itemId, float width,
                               float height)
    : Engine::Object(packageName + ":" + itemId),
      _packageName(std::move(packageName)),
      _itemId(std::move(itemId)),
      _width(width),
      _height(height) {}

// --- registry ----------------------------------------------------------------------------------

namespace {

// Created on first use, so it works during the start-up of other static objects. It keeps the
// order in which packages were added, which `GetItemByUrl` follows.
std::vector<std::shared_ptr<Package>>& Registry() {
    static std::vector<std::shared_ptr<Package>> packages;
    return packages;
}

}  // namespace

Package::Package(std::string name) : Engine::Object(std::move(name)) {}

// Builds and checks a package without registering it, so the registry is untouched whether it
// succeeds or throws.
std::shared_ptr<Package> Package::Parse(std::string_view text, const std::string& name) {
    if (name.empty()) throw Engine::ArgumentError("a UI package needs a name");
    // Skips a UTF-8 byte order mark, which some editors put at the start of a text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    detail::PackageBuilder builder;
    builder.packageName = name;
    builder.Build(text);
    return builder.package;
}

Ref<Package> Package::AddPackage(std::span<const std::uint8_t> bytes, const std::string& name) {
    return AddPackageFromText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
}

// Parsing and the id check come before any change, so a bad description or an id conflict leaves
// an already registered package of the same name in place.
Ref<Package> Package::AddPackageFromText(std::string_view text, const std::string& name) {
    std::shared_ptr<Package> package = Parse(text, name);
    auto& registry = Registry();
    for (const auto& other : registry) {
        // A package of the same name is left out of the comparison because it is about to be
        // replaced, and a reload normally keeps its id.
        if (other->name() != name && other->_id == package->_id)
            throw Engine::ArgumentError("UI package '" + name + "': id '" + package->_id +
                                        "' is already used by package '" + other->name() + "'");
    }
    auto existing = std::find_if(registry.begin(), registry.end(),
                                 [&](const auto& p) { return p->name() == name; });
    if (existing != registry.end()) {
        // The extra pointer keeps the old package alive after its slot is overwritten. The new one
        // is in place before the old one is destroyed, so lookups during the teardown find the new
        // one, and its position in the registry is kept.
        auto old = *existing;
        *existing = package;
        Engine::Object::DestroyImmediate(old);
    } else {
        registry.push_back(package);
    }
    return Ref<Package>(package);
}

bool Package::RemovePackage(std::string_view name) {
    auto& registry = Registry();
    auto it = std::find_if(registry.begin(), registry.end(),
                           [&](const auto& p) { return p->name() == name; });
    if (it == registry.end()) return false;
    // Held here because `erase` drops the registry's share. Erasing before destroying means that
    // lookups made during the teardown no longer find the package.
    auto package = *it;
    registry.erase(it);
    Engine::Object::DestroyImmediate(package);
    return true;
}

void Package::RemoveAllPackages() {
    // The list is taken out first, so code running during the teardown sees an empty registry and
    // cannot disturb the loop. The `clear` is there because a moved-from vector has no guaranteed
    // content.
    auto packages = std::move(Registry());
    Registry().clear();
    for (auto& p : packages)
        Engine::Object::DestroyImmediate(p);
}

Ref<Package> Package::GetByName(std::string_view name) {
    for (const auto& p : Registry()) {
        if (p->name() == name) return Ref<Package>(p);
    }
    return {};
}

// At most one package can match, as `AddPackageFromText` refuses an id held by a package of
// another name.
Ref<Package> Package::GetById(std::string_view id) {
    for (const auto& p : Registry()) {
        if (p->_id == id) return Ref<Package>(p);
    }
    return {};
}

std::vector<Ref<Package>> Package::GetPackages() {
    return {Registry().begin(), Registry().end()};
}

std::shared_ptr<const PackageItem> Package::GetItemByUrl(std::string_view url) {
    if (!url.starts_with("ui://")) return nullptr;
    url.remove_prefix(5);
    // Splits at the last slash, because item names have none while package names may: "a/b/ok" is
    // item "ok" of package "a/b".
    if (size_t slash = url.rfind('/'); slash != std::string_view::npos) {
        auto package = GetByName(url.substr(0, slash));
        return package ? package->GetItemByName(url.substr(slash + 1)) : nullptr;
    }
    for (const auto& p : Registry()) {
        // Nothing separates the two ids, so each package whose id is a proper prefix is tried.
        // With ids "ab" and "abc", "abc1" first asks "ab" for "c1" and, if that fails, asks "abc"
        // for "1".
        if (url.size() > p->_id.size() && url.starts_with(p->_id)) {
            if (auto item = p->GetItem(url.substr(p->_id.size()))) return item;
        }
    }
    return nullptr;
}

// Goes from names to the address the item reports for itself; an unknown package or item gives an
// empty text.
std::string Package::GetItemUrl(std::string_view packageName, std::string_view itemName) {
    auto package = GetByName(packageName);
    auto item = package ? package->GetItemByName(itemName) : nullptr;
    return item ? item->url() : std::string();
}

Ref<UI::Object> Package::CreateObject(std::string_view packageName, std::string_view itemName) {
    auto package = GetByName(packageName);
    return package ? package->CreateObject(itemName) : Ref<UI::Object>();
}

// An address that does not resolve gives an empty reference, whereas errors while building, such
// as nesting that is too deep, come out as exceptions.
Ref<UI::Object> Package::CreateObjectFromUrl(std::string_view url) {
    auto item = GetItemByUrl(url);
    return item ? ObjectFactory::CreateObject(*item) : Ref<UI::Object>();
}

std::shared_ptr<const PackageItem> Package::GetItem(std::string_view id) const {
    auto it = _byId.find(id);
    return it == _byId.end() ? nullptr : it->second;
}

std::shared_ptr<const PackageItem> Package::GetItemByName(std::string_view name) const {
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : it->second;
}

Ref<UI::Object> Package::CreateObject(std::string_view itemName) const {
    auto item = GetItemByName(itemName);
    return item ? ObjectFactory::CreateObject(*item) : Ref<UI::Object>();
}

// Takes effect for images without a live cached texture; those already cached are still returned.
// An empty resolver brings back the plain `PackageTexture` objects.
void Package::SetImageResolver(ImageResolver resolver) {
    _resolver = std::move(resolver);
}

Ref<Engine::Object> Package::GetImageTexture(const PackageItem& item) {
    // The last test compares addresses, not just ids: an item kept from a replaced package can
    // have the same package id and item id, yet must not get a texture from this one.
    if (IsDestroyed() || item.type() != PackageItemType::Image || !item.packed() ||
        item.packageId() != _id || GetItem(item.id()).get() != &item)
        return {};
    // Adds an empty entry on the first request. A cached texture that has since been destroyed
    // reads as absent, so it falls through and is made again.
    Ref<Engine::Object>& cached = _textures[item.id()];
    if (cached) return cached;
    cached = nullptr;
    if (_resolver) {
        Ref<Engine::Object> texture;
        // The result goes to a local first and reaches the cache after the call. An empty result
        // is not remembered as a failure: the next request asks the resolver again.
        detail::Guarded("package image resolver", [&] { texture = _resolver(item); });
        cached = texture;
    } else {
        // Without a resolver the image is represented by an object that carries the names and the
        // size but no pixels.
        cached = Ref<Engine::Object>(
            std::make_shared<PackageTexture>(name(), item.id(), item.width(), item.height()));
    }
    return cached ? cached : nullptr;
}

// Destroys the `PackageTexture` objects and merely lets go of other textures, which came from the
// resolver and may be in use elsewhere. Entries that are empty or already destroyed fail the cast
// and are skipped. The base runs last, after the cache has been emptied.
void Package::DestroyNow() {
    for (auto& [id, texture] : _textures) {
        if (dynamic_cast<PackageTexture*>(texture.get()))
            Engine::Object::DestroyImmediate(texture.shared());
    }
    _textures.clear();
    Engine::Object::DestroyNow();
}

}  // namespace UI
