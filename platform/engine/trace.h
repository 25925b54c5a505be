#pragma once
// A frame profiler: scoped markers that, while a trace is being recorded, write one complete
// event each to a file in the trace-event JSON format ({"traceEvents": [...]}, times in
// microseconds, one track per thread) that trace viewers open.
//
// Off (the usual case) a marker costs one atomic load of the recorder pointer and allocates
// nothing; on, a marker takes two clock reads and appends one line under a lock. The file is
// written in pieces as it fills and completed by `Stop`.
//
//   void Load(const std::string& name) {
//       Engine::Trace::Scope scope("load", name);  // the event covers the whole call
//       ...
//   }

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace Engine::Trace {

class Recorder;

namespace detail {
inline std::atomic<Recorder*> recorder{nullptr};
std::int64_t NowMicros() noexcept;
void Complete(Recorder* recorder, const char* category, std::string_view name, std::int64_t start,
              std::int64_t end) noexcept;
}  // namespace detail

/// Whether a trace is being recorded.
inline bool On() noexcept {
    return detail::recorder.load(std::memory_order_acquire) != nullptr;
}

/// Starts recording to `path` (created or replaced). False, with `error` set, when the file
/// cannot be opened or a trace is already being recorded.
bool Start(const std::string& path, std::string& error);
/// Ends the recording and completes the file; false, with `error` set, when writing failed.
/// Does nothing (and returns true) when no trace is being recorded. Markers still open at that
/// point are dropped. Call it when no other thread records markers any more.
bool Stop(std::string& error);
/// Events written since `Start` (the last recording's after `Stop`).
std::int64_t EventCount();

/// One event from construction to destruction, on the calling thread's track. `category` must
/// be a literal (it is kept by pointer); `name` is copied only while recording.
class Scope {
public:
    Scope(const char* category, const char* name) noexcept
        : _recorder(detail::recorder.load(std::memory_order_acquire)) {
        if (_recorder) Open(category, name);
    }
    Scope(const char* category, std::string_view name)
        : _recorder(detail::recorder.load(std::memory_order_acquire)) {
        if (_recorder) {
            _owned.assign(name);
            Open(category, nullptr);
        }
    }
    /// A name made of two parts ("load " + asset), joined only while recording.
    Scope(const char* category, const char* prefix, std::string_view name)
        : _recorder(detail::recorder.load(std::memory_order_acquire)) {
        if (_recorder) {
            _owned.assign(prefix).append(name);
            Open(category, nullptr);
        }
    }
    /// A numbered name ("frame " + 12).
    Scope(const char* category, const char* prefix, std::int64_t number)
        : _recorder(detail::recorder.load(std::memory_order_acquire)) {
        if (_recorder) {
            _owned.assign(prefix).append(std::to_string(number));
            Open(category, nullptr);
        }
    }
    ~Scope() {
        if (_recorder)
            detail::Complete(_recorder, _category, _name ? std::string_view(_name) : _owned, _start,
                             detail::NowMicros());
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    void Open(const char* category, const char* name) noexcept {
        _category = category;
        _name = name;
        _start = detail::NowMicros();
    }
    Recorder* _recorder;
    const char* _category = nullptr;
    const char* _name = nullptr;
    std::string _owned;
    std::int64_t _start = 0;
};

}  // namespace Engine::Trace
