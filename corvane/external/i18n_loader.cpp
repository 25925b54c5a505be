#include "corvane/external/i18n_loader.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "corvane/core/chief.h"
#include "corvane/external/i18n.h"
#include "corvane/loader/loader.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/detail/bounded_json.h"
#include "platform/engine/errors.h"

namespace Corvane::External {

namespace {

using Json = nlohmann::json;

/// Indices and widths stop here: larger ones are format errors, not huge allocations.
constexpr std::size_t kLimit = 1000000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The number of characters of UTF-8 `text` (bytes that do not continue a character).
std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

[[noreturn]] void Fail(std::string_view format, std::size_t position, const std::string& what) {
    throw Engine::FormatError("format error at position " + std::to_string(position) + " of \"" +
                              std::string(format) + "\": " + what);
}

/// The text of a node as the lookups give it: a text as it stands, anything else as JSON.
std::string TextOf(const Json& node) {
    if (node.is_string()) return node.get<std::string>();
    return node.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string FormatComposite(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            Fail(format, i, "'}' without a matching '{' (write \"}}\" for a brace)");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const std::size_t start = i;
        std::size_t j = i + 1;
        auto skipBlanks = [&] {
            while (j < n && format[j] == ' ')
                ++j;
        };
        auto unclosed = [&] { Fail(format, start, "'{' without a matching '}'"); };

        if (j == n) unclosed();
        if (!IsDigit(format[j]))
            Fail(format, start, "'{' starts no argument index (write \"{{\" for a brace)");
        std::size_t index = 0;
        while (j < n && IsDigit(format[j])) {
            if (index < kLimit) index = index * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        skipBlanks();

        bool leftAligned = false;
        std::size_t width = 0;
        if (j < n && format[j] == ',') {
            ++j;
            skipBlanks();
            if (j < n && format[j] == '-') {
                leftAligned = true;
                ++j;
            }
            if (j == n) unclosed();
            if (!IsDigit(format[j])) Fail(format, start, "the field width is not a number");
            while (j < n && IsDigit(format[j])) {
                if (width < kLimit) width = width * 10 + static_cast<std::size_t>(format[j] - '0');
                ++j;
            }
            if (width >= kLimit) Fail(format, start, "the field width is too large");
            skipBlanks();
        }
        if (j < n && format[j] == ':') {
            // The format text of the placeholder: ignored, the arguments are texts.
            while (j < n && format[j] != '}') {
                if (format[j] == '{') Fail(format, j, "'{' inside a placeholder");
                ++j;
            }
        }
        if (j == n) unclosed();
        if (format[j] != '}') Fail(format, start, "unexpected character in a placeholder");
        if (index >= args.size()) {
            Fail(format, start,
                 "argument index " + (index < kLimit ? std::to_string(index) : "too large") +
                     " with " + std::to_string(args.size()) + " argument(s)");
        }

        const std::string& arg = args[index];
        const std::size_t length = CharacterCount(arg);
        const std::size_t pad = width > length ? width - length : 0;
        if (!leftAligned) out.append(pad, ' ');
        out += arg;
        if (leftAligned) out.append(pad, ' ');
        i = j + 1;
    }
    return out;
}

struct I18NLoader::Tree {
    Json json;
};

I18NLoader::I18NLoader() : Engine::Object("I18NLoader") {}

I18NLoader::~I18NLoader() = default;

void I18NLoader::LoadFile(const std::string& filename) {
    std::shared_ptr<Engine::Object> self = weak_from_this().lock();
    if (!self) {
        throw Engine::InvalidOperationError(
            "I18NLoader.LoadFile needs a loader held by a shared pointer");
    }
    std::weak_ptr<I18NLoader> weak = std::static_pointer_cast<I18NLoader>(self);
    const std::string path = Loader::PathOfText + filename + ".json";
    LoaderContextPtr context = Loader::LoadAssetAsync<Engine::TextAsset>(path);
    LoaderContext::Callback completed = [weak, path](std::shared_ptr<LoaderContext> done) {
        if (auto loader = weak.lock(); loader && !loader->IsDestroyed())
            loader->Apply(done->result, path);
    };
    if (context->status == LoaderContext::kPending) {
        context->completed = std::move(completed);
    } else {
        // Completed inside the call (refused, or nothing to load): attaching would be too late,
        // so the result is taken now.
        Chief::Invoke(completed, context);
    }
}

void I18NLoader::Apply(const Engine::Ref<Engine::Object>& result, const std::string& path) {
    auto asset = Engine::RefCast<Engine::TextAsset>(result);
    if (!asset) return;
    LoadText(asset->text(), path);
}

void I18NLoader::LoadText(const std::string& text, const std::string& path) {
    if (text.empty()) return;
    auto tree = std::make_shared<Tree>();
    try {
        tree->json = Engine::detail::ParseBoundedJson<Json>(text);
    } catch (const Json::exception& e) {
        throw Engine::FormatError("[I18N] " + path + " is not JSON: " + e.what());
    }
    data = std::move(tree);
}

bool I18NLoader::IsLoaded() const {
    return data != nullptr;
}

std::string I18NLoader::Load(const std::string& key, const std::vector<std::string>& args) const {
    if (!data || data->json.is_null()) return key;
    const std::size_t slash = key.find('/');
    const std::string section = slash == std::string::npos ? "~" : key.substr(0, slash);
    const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);

    const Json& root = data->json;
    if (!root.is_object()) return key;
    const auto sectionNode = root.find(section);
    if (sectionNode == root.end() || !sectionNode->is_object()) return key;
    const auto entryNode = sectionNode->find(name);
    if (entryNode == sectionNode->end() || entryNode->is_null()) return key;

    const Json* entry = &*entryNode;
    if (entry->is_array()) {
        if (entry->empty()) return key;
        entry = &(*entry)[I18N::NextIndex(entry->size())];
    }
    std::string format = TextOf(*entry);
    if (args.empty()) return format;
    return FormatComposite(format, args);
}

}  // namespace Corvane::External
