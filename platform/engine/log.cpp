/*
 * Carries log messages from any caller to the console and to the registered sinks. `Log::Write`
 * stamps a message with game time and frame, then hands the entry to the console sink if the
 * console settings let it through, and to the added sinks whatever those settings are. One shared
 * state holds the sinks and settings, and its mutex is held while sinks write. `LogCapture` builds
 * on this by registering a sink of its own for its lifetime and searching what it collected.
 */
#include "platform/engine/log.h"

#include <algorithm>
#include <atomic>
#include <iostream>

#include "platform/engine/text.h"
#include "platform/engine/time.h"

namespace Engine {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    return "info";
}

ConsoleSink::ConsoleSink(std::ostream* out) : _out(out ? out : &std::cerr) {}

void ConsoleSink::Write(const LogEntry& entry) {
    *_out << Log::ConsoleLine(entry) << '\n';
}

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// `mutex` guards the sink list, `nextId` and `consoleEnabled`. The level and the stamps flag are
// atomic instead, because they are read and set without the lock; `ConsoleLine` reads the flag
// while `Log::Write` already holds it.
struct LogState {
    std::mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<LogSink>>> sinks;
    std::shared_ptr<ConsoleSink> console = std::make_shared<ConsoleSink>();
    bool consoleEnabled = true;
    std::atomic<LogLevel> consoleLevel{LogLevel::Info};
    std::atomic<bool> consoleStamps{false};
    int nextId = 1;
};

// Built on first use, so logging also works from the initialisers of other static objects.
LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

JsonLinesSink::JsonLinesSink(std::ostream& out) : _out(out) {}

void JsonLinesSink::Write(const LogEntry& entry) {
    // Doubled braces are literal ones in a format string. An info entry "hi" at 1.5 s in frame 90
    // becomes {"time":1.500000,"frame":90,"level":"info","message":"hi"}.
    std::string line =
        fmt::format("{{\"time\":{:.6f},\"frame\":{},\"level\":\"{}\",\"message\":", entry.time,
                    entry.frame, LogLevelName(entry.level));
    AppendJsonString(line, Text::SanitizeUtf8(entry.message));  // JSON text is UTF-8
    line += "}\n";
    _out << line;
    // Flushed line by line, so that a reader of the stream sees each entry as soon as it is
    // logged.
    _out.flush();
}

void CaptureSink::Write(const LogEntry& entry) {
    std::lock_guard lock(_mutex);
    _entries.push_back(entry);
}

// Returns a copy, so callers can walk the entries while other threads go on logging.
std::vector<LogEntry> CaptureSink::Entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

void CaptureSink::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

void Log::Write(LogLevel level, std::string message) {
    LogEntry entry{level, std::move(message), Time::time(), Time::frameCount()};
    LogState& state = State();
    // Held across all the writes, which keeps entries from several threads whole and in the same
    // order in each sink. The mutex is not recursive, so a sink must not log, nor add or remove
    // sinks, from its `Write`.
    std::lock_guard lock(state.mutex);
    if (state.consoleEnabled && level >= state.consoleLevel.load()) state.console->Write(entry);
    for (auto& [id, sink] : state.sinks)
        sink->Write(entry);
}

void Log::SetConsoleLevel(LogLevel level) {
    State().consoleLevel.store(level);
}

LogLevel Log::ConsoleLevel() {
    return State().consoleLevel.load();
}

void Log::SetConsoleStamps(bool stamps) {
    State().consoleStamps.store(stamps);
}

std::string Log::ConsoleLine(const LogEntry& entry) {
    // Indexed by the numeric value of the level, so the tags must stay in the order of the
    // enumerators. With stamps on, a warning "low" at 1.5 s in frame 90 reads "[W] 1.500 s #90
    // low".
    static const char* const tags[] = {"[I] ", "[W] ", "[E] "};
    std::string line = tags[static_cast<int>(entry.level)];
    if (State().consoleStamps.load()) line += fmt::format("{:.3f} s #{} ", entry.time, entry.frame);
    return line + entry.message;
}

int Log::AddSink(std::shared_ptr<LogSink> sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // Ids count up and are not reused, so removing a sink twice cannot hit a later one; an unknown
    // id removes nothing.
    int id = state.nextId++;
    state.sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    std::erase_if(state.sinks, [id](const auto& s) { return s.first == id; });
}

void Log::SetConsoleEnabled(bool enabled) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.consoleEnabled = enabled;
}

bool Log::ConsoleEnabled() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    return state.consoleEnabled;
}

std::string Log::FormatStore(std::string_view format,
                             const fmt::dynamic_format_arg_store<fmt::format_context>& args) {
    try {
        return fmt::vformat(fmt::string_view(format.data(), format.size()), args);
    } catch (const fmt::format_error&) {
        // A line whose placeholders do not match is still worth having.
        return std::string(format) + " (format error)";
    }
}

LogCapture::LogCapture(bool silenceConsole)
    : _sink(std::make_shared<CaptureSink>()),
      _id(Log::AddSink(_sink)),
      _consoleWas(Log::ConsoleEnabled()) {
    if (silenceConsole) Log::SetConsoleEnabled(false);
}

LogCapture::~LogCapture() {
    Log::RemoveSink(_id);
    // Restores the setting found at construction, so nested captures must end in reverse order: an
    // inner one inside a silenced outer one puts back "off", and the outer one then puts back
    // "on".
    Log::SetConsoleEnabled(_consoleWas);
}

// Matching is a case-sensitive substring search; an empty `text` counts every entry of the level.
int LogCapture::Count(LogLevel level, std::string_view text) const {
    auto entries = _sink->Entries();
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const LogEntry& e) {
        return e.level == level && e.message.find(text) != std::string::npos;
    }));
}

bool LogCapture::Contains(std::string_view text) const {
    auto entries = _sink->Entries();
    return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& e) {
        return e.message.find(text) != std::string::npos;
    });
}

}  // namespace Engine
