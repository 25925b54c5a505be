#pragma once
// Error types of the engine and the host. Operations documented as "fails with an error" throw
// one of these; callers catch the base `Engine::Error` or a specific kind.

#include <stdexcept>
#include <string>

namespace Engine {

/// Base of every error the engine and the host raise on purpose.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An argument broke the operation's contract.
class ArgumentError : public Error {
public:
    using Error::Error;
};

/// A required argument was null or empty where that is not allowed.
class ArgumentNullError : public ArgumentError {
public:
    explicit ArgumentNullError(const std::string& param)
        : ArgumentError("Value cannot be null. (Parameter '" + param + "')") {}
};

/// An index or count lies outside the valid range.
class IndexError : public Error {
public:
    using Error::Error;
};

/// Text or data did not have the expected format.
class FormatError : public Error {
public:
    using Error::Error;
};

/// A file-system or stream operation failed.
class IOError : public Error {
public:
    using Error::Error;
};

/// A file that should exist does not.
class FileNotFoundError : public IOError {
public:
    using IOError::IOError;
};

/// A folder that should exist does not.
class DirectoryNotFoundError : public IOError {
public:
    using IOError::IOError;
};

/// The object is not in a state that allows the operation (for example, a collection changed
/// while it was being walked).
class InvalidOperationError : public Error {
public:
    using Error::Error;
};

/// An operation was applied to an absent object.
class NullReferenceError : public Error {
public:
    using Error::Error;
};

/// A value does not fit into its target type.
class OverflowError : public Error {
public:
    using Error::Error;
};

/// The caller may not reach what it asked for (a file outside the folders it may use).
class UnauthorizedAccessError : public Error {
public:
    using Error::Error;
};

}  // namespace Engine
