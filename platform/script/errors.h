#pragma once
// Error types of the script interpreter layer.

#include <string>

#include "platform/engine/errors.h"

namespace Script {

/// An error raised by script code (or by the interpreter on its behalf): a runtime error, a
/// compile error, an exceeded instruction budget or memory limit. `what()` is the message; the
/// Lua stack traceback at the point of the error is kept apart (empty when there is none, for
/// example for compile errors).
class ScriptError : public Engine::Error {
public:
    /// An error with its message and the traceback (may be empty).
    ScriptError(const std::string& message, std::string traceback)
        : Engine::Error(message), _traceback(std::move(traceback)) {}

    /// The error message, as raised (Lua errors carry their "chunk:line:" position).
    std::string message() const { return what(); }
    /// The Lua stack traceback ("stack traceback:\n\t..."), or empty.
    const std::string& traceback() const { return _traceback; }
    /// Message and traceback on separate lines, for logs.
    std::string FullText() const {
        return _traceback.empty() ? message() : message() + "\n" + _traceback;
    }

private:
    std::string _traceback;
};

/// An operation was applied to a script domain that does not exist or has been released, or to
/// a handle, context, reference or callback of such a domain.
class DomainReleasedError : public Engine::InvalidOperationError {
public:
    using Engine::InvalidOperationError::InvalidOperationError;
};

/// A script value could not be converted to the host type a binding expects ("string expected,
/// got nil"). Custom `Script::Converter` specialisations throw it; the binding layer adds the
/// argument position and the member name before it reaches the script as a Lua error.
class ConversionError : public Engine::ArgumentError {
public:
    using Engine::ArgumentError::ArgumentError;
};

/// A destroyed engine object passed where the host expects a live one. The binding layer adds
/// the argument position and the member name, as for a method called on a destroyed object.
class DestroyedObjectError : public Engine::NullReferenceError {
public:
    using Engine::NullReferenceError::NullReferenceError;
};

}  // namespace Script
