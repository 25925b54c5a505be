#pragma once
// The host's guarded callback runner: every callback supplied by the scripts or by another part
// runs through `Chief::Invoke`, which logs and swallows whatever it raises.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/engine/object.h"

namespace Corvane {

namespace detail {

/// Text form of a callback argument for the error log.
template <class T>
std::string ToText(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else if constexpr (requires { value->ToString(); }) {
        return value ? value->ToString() : std::string("null");
    } else if constexpr (requires { value.ToString(); }) {
        return value.ToString();
    } else if constexpr (requires { value.has_value(); }) {
        return value ? ToText(*value) : std::string("null");
    } else {
        return typeid(T).name();
    }
}

void LogInvokeError(const std::string& header, const char* what);

}  // namespace detail

class Chief {
public:
    /// Runs `cb` if present; an error it raises is logged ("Invoke(0) ERROR!" and then the error
    /// itself) and not passed on.
    static void Invoke(const std::function<void()>& cb);

    /// Runs `cb(data)` if present; an error it raises is logged ("Invoke(1) ERROR!\n" followed by
    /// the text form of `data`, then the error itself) and not passed on.
    template <class T, class U>
    static void Invoke(const std::function<void(T)>& cb, const U& data) {
        if (!cb) return;
        try {
            cb(data);  // a copy, so the log below still shows the data
        } catch (const std::exception& e) {
            detail::LogInvokeError("Invoke(1) ERROR!\n" + detail::ToText(data), e.what());
        } catch (...) {
            detail::LogInvokeError("Invoke(1) ERROR!\n" + detail::ToText(data), "unknown error");
        }
    }
};

}  // namespace Corvane
