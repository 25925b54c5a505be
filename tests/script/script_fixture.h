#pragma once
// Shared pieces of the script tests: assemblies built from module sources with the writer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/assembly.h"
#include "platform/script/detail/state.h"
#include "platform/script/domain.h"

namespace ScriptTest {

using Bytes = std::vector<std::uint8_t>;
using Modules = std::vector<Script::AssemblyModule>;

inline Bytes Assembly(const Modules& modules) {
    return Script::WriteAssembly(modules);
}

/// A fresh domain with `modules` loaded.
inline Script::Domain DomainWith(const Modules& modules, Script::DomainOptions options = {}) {
    Script::Domain domain = Script::Domain::Create(options);
    domain.LoadAssembly(Assembly(modules));
    return domain;
}

/// The method `type.name` taking `count` parameters; fails the test when missing.
inline Script::MethodHandle Method(const Script::Domain& domain, const std::string& type,
                                   const std::string& name, int count) {
    Script::TypeHandle t = domain.GetType(type);
    EXPECT_TRUE(t) << type;
    Script::MethodHandle m = t ? t.GetMethod(name, count) : Script::MethodHandle();
    EXPECT_TRUE(m) << type << "." << name << "/" << count;
    return m;
}

/// Height of the domain's main Lua stack: 1 (the message handler) whenever no call is open.
inline int StackTop(const Script::Domain& domain) {
    return lua_gettop(Script::detail::Access::State(domain).L);
}

/// The message of the `ScriptError` that `f` throws (fails the test when it throws nothing).
template <class F>
std::string ScriptErrorOf(F&& f) {
    try {
        f();
    } catch (const Script::ScriptError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ScriptError";
    return {};
}

}  // namespace ScriptTest
