/*
 * Keeps text settings in a one-table SQLite database, with integer and float access as conversions
 * of the stored text. The public calls share one process-wide connection with three prepared
 * statements, guarded by one mutex. Reads go through `Find` and typed writes through `SetString`;
 * both open the default database when none is open. Writes, deletions and `Save` end with
 * `DurableStorage::Flush`, and SQLite failures surface as `IOError`.
 */
#include "platform/engine/preferences.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/engine/application.h"
#include "platform/engine/durable_storage.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"

namespace Engine {

namespace {

// `db` is null while closed, and `path` is set only once opening has fully succeeded. The struct
// takes no lock itself; the functions below hold `g_mutex` while using it.
struct Database {
    sqlite3* db = nullptr;
    std::string path;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;

    ~Database() { Close(); }

    void Close() {
        // Statements go before the connection, because `sqlite3_close` refuses with `SQLITE_BUSY`
        // while one remains. Finalizing null does nothing, so a half-opened database can be closed
        // here too.
        for (sqlite3_stmt** s : {&get, &set, &del}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db) sqlite3_close(db);
        db = nullptr;
        path.clear();
    }

    void Check(int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw IOError(std::string("preferences: ") + what + ": " + sqlite3_errmsg(db));
    }

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string message = err ? err : "unknown error";
            sqlite3_free(err);
            throw IOError("preferences: " + message);
        }
    }

    // The old database is closed first, so a failed open leaves none open and the next read or
    // write goes to the default path.
    void Open(const std::string& file) {
        Close();
        std::error_code ec;
        auto parent = std::filesystem::path(file).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // SQLite usually returns a handle even when opening fails; its message must be copied
            // before `Close` releases it.
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            Close();
            throw IOError("preferences: cannot open " + file + ": " + message);
        }
        try {
            Exec(
                "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT "
                "NULL);");
            Check(
                sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &get, nullptr),
                "prepare");
            Check(sqlite3_prepare_v2(db,
                                     "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON "
                                     "CONFLICT(key) DO UPDATE SET value = excluded.value",
                                     -1, &set, nullptr),
                  "prepare");
            Check(sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr),
                  "prepare");
        } catch (...) {
            Close();
            throw;
        }
        path = file;
    }
};

// Not recursive: `HasKey`, `GetString` and the typed accessors take no lock themselves and leave
// that to `Find` and `SetString`.
std::mutex g_mutex;

Database& Instance() {
    static Database database;
    return database;
}

/// The open database, opening the default one first when none is open.
Database& Ensure() {
    Database& d = Instance();
    if (!d.db) d.Open(Application::preferencesPath());
    return d;
}

// `index` counts from 1. SQLite rejects binding to a statement that is still being stepped, hence
// the reset before each use. `SQLITE_TRANSIENT` makes it copy `text`, which need not outlive the
// call.
void Bind(Database& d, sqlite3_stmt* s, int index, const std::string& text) {
    d.Check(
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "bind");
}

}  // namespace

void Preferences::Open(const std::string& path) {
    std::lock_guard lock(g_mutex);
    Instance().Open(path);
}

void Preferences::Close() {
    std::lock_guard lock(g_mutex);
    Instance().Close();
}

std::string Preferences::path() {
    std::lock_guard lock(g_mutex);
    return Instance().path;
}

std::optional<std::string> Preferences::Find(const std::string& key) {
    std::lock_guard lock(g_mutex);
    Database& d = Ensure();
    // Also clears a statement left unreset by an earlier read that threw.
    sqlite3_reset(d.get);
    Bind(d, d.get, 1, key);
    int rc = sqlite3_step(d.get);
    d.Check(rc, "read");
    std::optional<std::string> value;
    if (rc == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(d.get, 0));
        // The length comes from SQLite, not from a terminator, so text with embedded zero bytes
        // comes back whole.
        value = std::string(text ? text : "", sqlite3_column_bytes(d.get, 0));
    }
    sqlite3_reset(d.get);
    return value;
}

bool Preferences::HasKey(const std::string& key) {
    return Find(key).has_value();
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
    return Find(key).value_or(defaultValue);
}

void Preferences::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(g_mutex);
    Database& d = Ensure();
    sqlite3_reset(d.set);
    Bind(d, d.set, 1, key);
    Bind(d, d.set, 2, value);
    int rc = sqlite3_step(d.set);
    // Reset before the check, so that a failed write does not leave the statement active when
    // `Check` throws.
    sqlite3_reset(d.set);
    d.Check(rc, "write");
    DurableStorage::Flush();
}

int Preferences::GetInt(const std::string& key, int defaultValue) {
    auto text = Find(key);
    if (!text) return defaultValue;
    // A value that is not a whole number in range (a string stored under the key, say) reads
    // as the default.
    int value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text must be consumed: "12" gives 12, while "12abc" and "1.5" stop early and empty
    // text fails, so these give the default.
    return ec == std::errc() && ptr == end ? value : defaultValue;
}

void Preferences::SetInt(const std::string& key, int value) {
    SetString(key, std::to_string(value));
}

float Preferences::GetFloat(const std::string& key, float defaultValue) {
    auto text = Find(key);
    if (!text) return defaultValue;
    // Likewise for a value that is not a finite number.
    float value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value) ? value : defaultValue;
}

void Preferences::SetFloat(const std::string& key, float value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same float, 0.1f as "0.1", which fits the
    // buffer. Infinity is stored as "inf", for which `GetFloat` returns its default.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    SetString(key, std::string(buffer, result.ptr));
}

void Preferences::DeleteKey(const std::string& key) {
    std::lock_guard lock(g_mutex);
    Database& d = Ensure();
    sqlite3_reset(d.del);
    Bind(d, d.del, 1, key);
    int rc = sqlite3_step(d.del);
    sqlite3_reset(d.del);
    d.Check(rc, "delete");
    DurableStorage::Flush();
}

void Preferences::DeleteAll() {
    std::lock_guard lock(g_mutex);
    Ensure().Exec("DELETE FROM prefs;");
    DurableStorage::Flush();
}

void Preferences::Save() {
    std::lock_guard lock(g_mutex);
    // A passive checkpoint does not wait for other connections, so part of the log may stay behind
    // if one is using it.
    Ensure().Exec("PRAGMA wal_checkpoint(PASSIVE);");
    DurableStorage::Flush();
}

}  // namespace Engine
