/*
 * Turns whatever a callback throws into two error log entries, header first.
 */
#include "corvane/foundation/chief.h"

#include "platform/engine/log.h"

namespace Corvane {

namespace detail {

void LogInvokeError(const std::string& header, const char* what) {
    Engine::Log::Error(header);
    Engine::Log::Error(what);
}

}  // namespace detail

void Chief::Invoke(const std::function<void()>& cb) {
    // Calling an empty std::function would throw std::bad_function_call and log an error.
    if (!cb) return;
    try {
        cb();
    } catch (const std::exception& e) {
        detail::LogInvokeError("Invoke(0) ERROR!", e.what());
    } catch (...) {
        // Values not derived from std::exception offer no what() to log.
        detail::LogInvokeError("Invoke(0) ERROR!", "unknown error");
    }
}

}  // namespace Corvane
