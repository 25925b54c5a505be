#pragma once
// The engine log: three levels, numbered placeholders ("{0}") through fmt, and pluggable sinks
// (console, in-memory capture for tests, JSON lines for machines).

#include <fmt/args.h>
#include <fmt/format.h>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class LogLevel { Info, Warning, Error };

/// Lower-case name of a level: "info", "warning", "error".
const char* LogLevelName(LogLevel level);

/// One line of the log, stamped with the game clock and frame count of the moment it was written.
struct LogEntry {
    LogLevel level = LogLevel::Info;
    std::string message;
    double time = 0;
    std::int64_t frame = 0;
};

/// Receives every entry. Sinks are called on the thread that logs; the log serialises calls.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
};

/// Writes "[level] message" lines to a stream (standard error by default).
class ConsoleSink : public LogSink {
public:
    explicit ConsoleSink(std::ostream* out = nullptr);
    void Write(const LogEntry& entry) override;

private:
    std::ostream* _out;
};

/// Writes one JSON object per line: {"time":..,"frame":..,"level":"..","message":".."}.
class JsonLinesSink : public LogSink {
public:
    explicit JsonLinesSink(std::ostream& out);
    void Write(const LogEntry& entry) override;

private:
    std::ostream& _out;
};

/// Keeps every entry in memory.
class CaptureSink : public LogSink {
public:
    void Write(const LogEntry& entry) override;
    std::vector<LogEntry> Entries() const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
};

class Log {
public:
    /// Writes an entry. With arguments, `format` uses fmt placeholders ("{0}", "{}"); a format
    /// that does not match its arguments is written as it stands, marked "(format error)".
    template <class... Args>
    static void Info(std::string_view format, const Args&... args) {
        Write(LogLevel::Info, Format(format, args...));
    }
    template <class... Args>
    static void Warning(std::string_view format, const Args&... args) {
        Write(LogLevel::Warning, Format(format, args...));
    }
    template <class... Args>
    static void Error(std::string_view format, const Args&... args) {
        Write(LogLevel::Error, Format(format, args...));
    }

    static void Write(LogLevel level, std::string message);

    /// Adds a sink; the returned id removes it again.
    static int AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(int id);
    /// Switches the default console sink on or off (it is on at start).
    static void SetConsoleEnabled(bool enabled);
    static bool ConsoleEnabled();
    /// The lowest level the console shows (Info at start); the other sinks get every entry.
    static void SetConsoleLevel(LogLevel level);
    static LogLevel ConsoleLevel();
    /// Whether console lines carry the game time and frame of the entry, as the JSON lines do
    /// (off at start).
    static void SetConsoleStamps(bool stamps);
    /// The console's line of `entry` (without the newline): "[I] message", or with stamps
    /// "[I] 12.500 s #750 message".
    static std::string ConsoleLine(const LogEntry& entry);

    template <class... Args>
    static std::string Format(std::string_view format, const Args&... args) {
        if constexpr (sizeof...(Args) == 0) {
            return std::string(format);
        } else {
            fmt::dynamic_format_arg_store<fmt::format_context> store;
            (store.push_back(args), ...);
            return FormatStore(format, store);
        }
    }

private:
    static std::string FormatStore(std::string_view format,
                                   const fmt::dynamic_format_arg_store<fmt::format_context>& args);
};

/// Captures the log for the lifetime of the object (and silences the console meanwhile unless
/// asked not to). Used by tests to assert on log lines.
class LogCapture {
public:
    explicit LogCapture(bool silenceConsole = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const { return _sink->Entries(); }
    /// Number of entries at `level` whose message contains `text` (any text when empty).
    int Count(LogLevel level, std::string_view text = {}) const;
    /// Whether any entry (at any level) contains `text`.
    bool Contains(std::string_view text) const;
    void Clear() { _sink->Clear(); }

private:
    std::shared_ptr<CaptureSink> _sink;
    int _id;
    bool _consoleWas;
};

}  // namespace Engine
