#include "platform/engine/trace.h"

#include <charconv>

#include <cstdio>
#include <mutex>

namespace Engine::Trace {

class Recorder {
public:
    std::FILE* file = nullptr;
    std::string buffer;
    std::int64_t events = 0;
    int nextThread = 1;
    bool failed = false;
    // A marker of a recording that has ended must not reach the next one.
    std::uint64_t generation = 0;

    void Flush() {
        if (buffer.empty()) return;
        if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) failed = true;
        buffer.clear();
    }
};

namespace {

std::mutex g_control;
Recorder* g_active = nullptr;
std::int64_t g_lastCount = 0;
std::uint64_t g_generation = 0;
const auto g_epoch = std::chrono::steady_clock::now();

struct ThreadTrack {
    std::uint64_t generation = 0;
    int id = 0;
};
thread_local ThreadTrack t_track;

void AppendEscaped(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", c);
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

void AppendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The calling thread's track in `r` (its first event also names the track). Under g_control.
int TrackOf(Recorder& r) {
    if (t_track.generation != r.generation) {
        t_track.generation = r.generation;
        t_track.id = r.nextThread++;
        r.buffer +=
            ",\n{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(t_track.id) +
            ",\"name\":\"thread_name\",\"args\":{\"name\":\"" +
            (t_track.id == 1 ? std::string("main") : "worker " + std::to_string(t_track.id - 1)) +
            "\"}}";
    }
    return t_track.id;
}

}  // namespace

namespace detail {

std::int64_t NowMicros() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 g_epoch)
        .count();
}

void Complete(Recorder* recorder, const char* category, std::string_view name, std::int64_t start,
              std::int64_t end) noexcept {
    // The recorder is only freed under g_control by `Stop`, after the pointer was cleared; a
    // marker that began before the stop and ends after it is dropped here.
    std::lock_guard control(g_control);
    if (recorder != g_active) return;
    Recorder& r = *recorder;
    try {
        const int tid = TrackOf(r);
        std::string& b = r.buffer;
        b += ",\n{\"ph\":\"X\",\"pid\":1,\"tid\":";
        AppendNumber(b, tid);
        b += ",\"ts\":";
        AppendNumber(b, start);
        b += ",\"dur\":";
        AppendNumber(b, end > start ? end - start : 0);
        b += ",\"cat\":\"";
        b += category;
        b += "\",\"name\":\"";
        AppendEscaped(r.buffer, name);
        r.buffer += "\"}";
        ++r.events;
        if (r.buffer.size() >= (1u << 20)) r.Flush();
    } catch (...) {
        r.failed = true;  // out of memory: the trace is incomplete, the game goes on
    }
}

}  // namespace detail

bool Start(const std::string& path, std::string& error) {
    std::lock_guard control(g_control);
    if (g_active) {
        error = "a trace is already being recorded";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write the trace " + path;
        return false;
    }
    auto* r = new Recorder;
    r->file = file;
    r->generation = ++g_generation;
    // The first line opens the list with a metadata event, so every event after it starts
    // with a comma.
    r->buffer =
        "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n{\"ph\":\"M\",\"pid\":1,"
        "\"name\":\"process_name\",\"args\":{\"name\":\"corvane\"}}";
    // The starting thread is the main track.
    r->nextThread = 1;
    TrackOf(*r);
    g_active = r;
    detail::recorder.store(r, std::memory_order_release);
    return true;
}

bool Stop(std::string& error) {
    std::lock_guard control(g_control);
    Recorder* r = g_active;
    if (!r) return true;
    detail::recorder.store(nullptr, std::memory_order_release);
    g_active = nullptr;
    r->buffer += "\n]}\n";
    r->Flush();
    if (std::fclose(r->file) != 0) r->failed = true;
    const bool ok = !r->failed;
    g_lastCount = r->events;
    delete r;
    if (!ok) error = "writing the trace failed";
    return ok;
}

std::int64_t EventCount() {
    std::lock_guard control(g_control);
    return g_active ? g_active->events : g_lastCount;
}

}  // namespace Engine::Trace
