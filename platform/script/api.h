#pragma once
// The script-visible API of a domain, read back from its binding tables: every bound class with
// its statics, properties and methods, the value types written in Lua, and the namespaces that
// hold them. Tools turn it into the scripting reference and into editor annotations, so neither
// can drift from the bindings.
//
// Type names are those of `Script::TypeName` ("int", "string", "Action<Engine.GameObject>"),
// with the C++ names of bound classes replaced by their script names. The binding layer knows
// parameter types but not their names: parameters of host members are unnamed; those of the
// Lua-written value types carry their Lua names. Everything is sorted by name, so two readings
// of the same bindings are equal.

#include <string>
#include <vector>

namespace Script {

class Domain;

/// One way to call a function, or the value of a property.
struct ApiSignature {
    /// Type names of the arguments the script passes (the instance of a method excluded).
    std::vector<std::string> parameters;
    /// Parameter names, where known (Lua-written functions); empty otherwise.
    std::vector<std::string> parameterNames;
    /// Type name of the result; empty for none. For a property: its value type.
    std::string result;
    /// Trailing parameters the script may leave out.
    int optional = 0;
    /// Whether more arguments may follow (`...`).
    bool vararg = false;
};

struct ApiMember {
    enum class Kind {
        Static,          ///< `Class.Name(...)`
        Method,          ///< `object:Name(...)`
        Property,        ///< `object.name`
        StaticProperty,  ///< `Class.name`
    };
    std::string name;
    Kind kind = Kind::Static;
    /// Properties: whether scripts may assign it.
    bool writable = false;
    /// Functions: one entry per overload (chosen by argument count). Properties: one entry whose
    /// `result` is the value type (empty when unknown).
    std::vector<ApiSignature> overloads;
};

struct ApiClass {
    enum class Kind {
        Statics,      ///< a class of statics only
        Object,       ///< engine objects: instances are userdata with the members of the bases
        Enumeration,  ///< statics are the values (they travel as their names)
        Value,        ///< a value type written in Lua: instances are tables with `fields`
    };
    std::string name;  ///< "Engine.GameObject"
    Kind kind = Kind::Statics;
    std::string base;                 ///< script name of the base class, or empty
    std::vector<std::string> fields;  ///< value types: the table fields, in order
    std::vector<ApiMember> members;   ///< sorted: statics and static properties, then instance
                                      ///< members, each group by name
};

struct ApiReference {
    /// Every namespace path that holds a class ("Corvane", "Corvane.Core", "Engine"), sorted.
    std::vector<std::string> namespaces;
    /// Every class, sorted by full name.
    std::vector<ApiClass> classes;
};

/// Reads the API bound in `domain` so far. Fails with `DomainReleasedError` for a released
/// domain. Reads only; runs no script code.
ApiReference DescribeApi(const Domain& domain);

}  // namespace Script
