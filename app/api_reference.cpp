#include "app/api_reference.h"

#include <set>
#include <sstream>

#include "app/host_bindings.h"
#include "platform/engine/errors.h"
#include "platform/script/domain.h"

namespace App {

namespace {

using Script::ApiClass;
using Script::ApiMember;
using Script::ApiReference;
using Script::ApiSignature;

bool IsStatic(ApiMember::Kind kind) {
    return kind == ApiMember::Kind::Static || kind == ApiMember::Kind::StaticProperty;
}
bool IsFunction(ApiMember::Kind kind) {
    return kind == ApiMember::Kind::Static || kind == ApiMember::Kind::Method;
}

std::string NamespaceOf(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string RootOf(const std::string& name) {
    return name.substr(0, name.find('.'));
}

// ---- Markdown ----------------------------------------------------------------------------------

// "(string, int?) → bool"; Lua-written functions show their parameter names.
std::string Parameters(const ApiSignature& s) {
    std::string out = "(";
    for (std::size_t i = 0; i < s.parameters.size(); ++i) {
        if (i) out += ", ";
        out += i < s.parameterNames.size() ? s.parameterNames[i] : s.parameters[i];
    }
    if (s.vararg) out += s.parameters.empty() ? "..." : ", ...";
    out += ")";
    if (!s.result.empty()) out += " → " + s.result;
    return out;
}

std::string KindText(const ApiClass& c) {
    std::string kind;
    switch (c.kind) {
        case ApiClass::Kind::Statics:
            kind = "statics";
            break;
        case ApiClass::Kind::Object:
            kind = "engine object class";
            break;
        case ApiClass::Kind::Enumeration:
            kind = "enumeration (values travel as their names)";
            break;
        case ApiClass::Kind::Value:
            kind = "value type";
            break;
    }
    if (!c.base.empty()) kind += ", extends `" + c.base + "`";
    return kind;
}

std::string MemberKindText(const ApiMember& m) {
    switch (m.kind) {
        case ApiMember::Kind::Static:
            return "static";
        case ApiMember::Kind::Method:
            return "method";
        case ApiMember::Kind::Property:
            return m.writable ? "property, read/write" : "property, read-only";
        case ApiMember::Kind::StaticProperty:
            break;
    }
    return m.writable ? "static property, read/write" : "static property, read-only";
}

void WriteClass(std::ostringstream& out, const ApiClass& c) {
    out << "#### `" << c.name << "`\n\n" << KindText(c) << ".";
    if (!c.fields.empty()) {
        out << " Fields:";
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            out << (i ? ", `" : " `") << c.fields[i] << "`";
        out << ".";
    }
    out << "\n\n";
    if (c.members.empty()) return;
    out << "| member | kind | signature or type |\n|---|---|---|\n";
    for (const ApiMember& m : c.members) {
        out << "| `" << (m.kind == ApiMember::Kind::Method ? ":" : "") << m.name << "` | "
            << MemberKindText(m) << " | ";
        std::string cell;
        for (const ApiSignature& s : m.overloads) {
            std::string text = IsFunction(m.kind) ? Parameters(s) : s.result;
            if (text.empty()) continue;
            cell += (cell.empty() ? "`" : "<br>`") + text + "`";
        }
        out << cell << " |\n";
    }
    out << "\n";
}

// ---- Lua language-server annotations ------------------------------------------------------------

// Turns a binding type name into a language-server type.
class LuaTypes {
public:
    explicit LuaTypes(const ApiReference& api) {
        for (const ApiClass& c : api.classes) {
            _classes.insert(c.name);
            if (c.kind == ApiClass::Kind::Enumeration) _enumerations.insert(c.name);
        }
    }
    std::string operator()(const std::string& type) const {
        std::size_t at = 0;
        std::string out = Parse(type, at);
        return out.empty() ? "any" : out;
    }

private:
    static std::string Wrap(const std::string& t) {
        return t.rfind("fun(", 0) == 0 || t.find('|') != std::string::npos ? "(" + t + ")" : t;
    }
    std::string Parse(const std::string& s, std::size_t& i) const {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t end = s.find_first_of("<>,[]? ", i);
        if (end == std::string::npos) end = s.size();
        std::string name = s.substr(i, end - i);
        i = end;
        std::vector<std::string> args;
        if (i < s.size() && s[i] == '<') {
            ++i;
            for (;;) {
                args.push_back(Parse(s, i));
                while (i < s.size() && s[i] == ' ')
                    ++i;
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                break;
            }
            if (i < s.size() && s[i] == '>') ++i;
        }
        std::string t;
        if (name == "byte" && s.compare(i, 2, "[]") == 0) {  // bytes travel as strings
            t = "string";
            i += 2;
        } else {
            t = Map(name, args);
        }
        while (i < s.size()) {
            if (s.compare(i, 2, "[]") == 0) {
                t = Wrap(t) + "[]";
                i += 2;
            } else if (s[i] == '?') {
                t = Wrap(t) + "?";
                ++i;
            } else {
                break;
            }
        }
        return t;
    }
    std::string Map(const std::string& name, const std::vector<std::string>& args) const {
        static const std::set<std::string> integers = {"sbyte", "byte", "short", "ushort",
                                                       "int",   "uint", "long",  "ulong"};
        if (name == "Action" || name == "Func") {
            std::size_t n = args.size() - (name == "Func" && !args.empty() ? 1 : 0);
            std::string f = "fun(";
            for (std::size_t k = 0; k < n; ++k)
                f += (k ? ", a" : "a") + std::to_string(k + 1) + ": " + args[k];
            f += ")";
            if (name == "Func" && !args.empty()) f += ": " + args.back();
            return f;
        }
        if (name == "bool") return "boolean";
        if (integers.count(name)) return "integer";
        if (name == "float" || name == "double") return "number";
        if (name == "string") return "string";
        if (name == "type") return "table";
        // Enumeration values travel as their names.
        if (_enumerations.count(name)) return name + "|string";
        if (_classes.count(name)) return name;
        return "any";
    }
    std::set<std::string> _classes;
    std::set<std::string> _enumerations;
};

bool IsIdentifier(const std::string& name) {
    static const std::set<std::string> keywords = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    if (name.empty() || keywords.count(name) || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char ch : name)
        if (!(ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
              (ch >= '0' && ch <= '9')))
            return false;
    return true;
}

bool IsOptional(const ApiSignature& s, std::size_t i) {
    return static_cast<int>(i) >= static_cast<int>(s.parameters.size()) - s.optional;
}

std::string ParamName(const ApiSignature& s, std::size_t i) {
    if (i < s.parameterNames.size() && IsIdentifier(s.parameterNames[i]))
        return s.parameterNames[i];
    return "arg" + std::to_string(i + 1);
}

// The type of parameter `i`; an optional one is marked on its name, not on its type.
std::string ParamType(const ApiSignature& s, std::size_t i, const LuaTypes& lua) {
    std::string type = lua(s.parameters[i]);
    if (IsOptional(s, i) && type.size() > 1 && type.back() == '?') type.pop_back();
    return type;
}

std::string FunType(const ApiSignature& s, const LuaTypes& lua) {
    std::string f = "fun(";
    for (std::size_t i = 0; i < s.parameters.size(); ++i)
        f += (i ? ", " : "") + ParamName(s, i) + (IsOptional(s, i) ? "?: " : ": ") +
             ParamType(s, i, lua);
    if (s.vararg) f += std::string(s.parameters.empty() ? "" : ", ") + "...: any";
    f += ")";
    if (!s.result.empty()) f += ": " + lua(s.result);
    return f;
}

void WriteFunction(std::ostringstream& out, const ApiClass& c, const ApiMember& m,
                   const LuaTypes& lua) {
    if (m.overloads.empty()) return;
    // The overload with the most parameters is declared; the others are listed as overloads.
    std::size_t main = 0;
    for (std::size_t k = 1; k < m.overloads.size(); ++k)
        if (m.overloads[k].parameters.size() >= m.overloads[main].parameters.size()) main = k;
    const ApiSignature& s = m.overloads[main];
    std::string names;
    for (std::size_t i = 0; i < s.parameters.size(); ++i) {
        out << "---@param " << ParamName(s, i) << (IsOptional(s, i) ? "? " : " ")
            << ParamType(s, i, lua) << "\n";
        names += (i ? ", " : "") + ParamName(s, i);
    }
    if (s.vararg) {
        out << "---@param ... any\n";
        names += names.empty() ? "..." : ", ...";
    }
    if (!s.result.empty()) out << "---@return " << lua(s.result) << "\n";
    for (std::size_t k = 0; k < m.overloads.size(); ++k)
        if (k != main) out << "---@overload " << FunType(m.overloads[k], lua) << "\n";
    const bool method = m.kind == ApiMember::Kind::Method;
    if (IsIdentifier(m.name)) {
        out << "function " << c.name << (method ? ":" : ".") << m.name << "(" << names
            << ") end\n\n";
    } else {
        out << c.name << "[\"" << m.name << "\"] = function(" << (method ? "self" : "")
            << (method && !names.empty() ? ", " : "") << names << ") end\n\n";
    }
}

void WriteLuaClass(std::ostringstream& out, const ApiClass& c, const LuaTypes& lua) {
    out << "---@class " << c.name;
    if (!c.base.empty()) out << " : " << c.base;
    out << "\n";
    for (const std::string& f : c.fields)
        out << "---@field " << f << " number\n";
    for (const ApiMember& m : c.members) {
        if (IsFunction(m.kind) || !IsIdentifier(m.name)) continue;
        std::string type = m.overloads.empty() ? std::string() : m.overloads.front().result;
        out << "---@field " << m.name << " " << (type.empty() ? "any" : lua(type));
        if (!m.writable && c.kind != ApiClass::Kind::Value) out << " read-only";
        if (IsStatic(m.kind))
            out << (m.writable || c.kind == ApiClass::Kind::Value ? "" : ",") << " static";
        out << "\n";
    }
    out << c.name << " = {}\n\n";
    for (const ApiMember& m : c.members)
        if (IsFunction(m.kind)) WriteFunction(out, c, m, lua);
}

std::pair<std::size_t, std::size_t> SectionBounds(const std::string& document) {
    std::size_t begin = document.find(kApiBeginMarker);
    std::size_t end = document.find(kApiEndMarker);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        throw Engine::ArgumentError(std::string("the document has no ") + kApiBeginMarker +
                                    " ... " + kApiEndMarker + " section");
    return {begin + std::string(kApiBeginMarker).size(), end};
}

}  // namespace

ApiReference HostApi() {
    Script::Domain domain = Script::Domain::Create();
    BindScriptApi(domain);
    ApiReference api = Script::DescribeApi(domain);
    domain.Release();
    return api;
}

std::string ApiMarkdown(const ApiReference& api) {
    std::ostringstream out;
    out << "\n<!-- Generated from the bindings by `corvane api --write docs/scripting.md`; "
           "do not edit by hand. -->\n\n";
    out << "Namespaces:";
    for (std::size_t i = 0; i < api.namespaces.size(); ++i)
        out << (i ? ", `" : " `") << api.namespaces[i] << "`";
    out << ".\n\n";
    std::string ns;
    for (const ApiClass& c : api.classes) {
        std::string here = NamespaceOf(c.name);
        if (here != ns || (&c == &api.classes.front())) {
            ns = here;
            out << "### " << (ns.empty() ? "(global)" : ns) << "\n\n";
        }
        WriteClass(out, c);
    }
    return out.str();
}

std::string ApiSection(const std::string& document) {
    auto [begin, end] = SectionBounds(document);
    return document.substr(begin, end - begin);
}

std::string ReplaceApiSection(const std::string& document, const std::string& reference) {
    auto [begin, end] = SectionBounds(document);
    return document.substr(0, begin) + reference + document.substr(end);
}

std::map<std::string, std::string> ApiLuaAnnotations(const ApiReference& api) {
    const LuaTypes lua(api);
    std::map<std::string, std::ostringstream> files;
    auto file = [&](const std::string& root) -> std::ostringstream& {
        auto [it, added] = files.try_emplace(root + ".lua");
        if (added)
            it->second << "---@meta\n-- Scripting API of the host, generated from the bindings "
                          "by `corvane api --lua-ls`; do not edit.\n\n";
        return it->second;
    };
    for (const std::string& ns : api.namespaces) {
        std::ostringstream& out = file(RootOf(ns));
        out << ns << " = {}\n";
    }
    for (auto& [name, out] : files)
        out << "\n";
    for (const ApiClass& c : api.classes)
        WriteLuaClass(file(RootOf(c.name)), c, lua);
    std::map<std::string, std::string> texts;
    for (auto& [name, out] : files)
        texts.emplace(name, out.str());
    return texts;
}

}  // namespace App
