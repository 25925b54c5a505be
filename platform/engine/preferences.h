#pragma once
// Stored preferences: text values by key, kept in a SQLite database (WAL mode) at
// `Application::preferencesPath()`, opened on first use. Every change is written through at
// once, so a value set survives a crash; `Save` additionally folds the write-ahead log into the
// database file.

#include <optional>
#include <string>

namespace Engine {

class Preferences {
public:
    /// Opens (creating if needed) the database at `path`, closing a previously open one.
    /// Fails with `IOError` when the file cannot be opened.
    static void Open(const std::string& path);
    /// Closes the database; the next use opens `Application::preferencesPath()` again.
    static void Close();
    /// The path of the open database (empty when closed).
    static std::string path();

    static bool HasKey(const std::string& key);
    /// The stored text, or `defaultValue` when the key has none.
    static std::string GetString(const std::string& key, const std::string& defaultValue = {});
    static std::optional<std::string> Find(const std::string& key);
    static void SetString(const std::string& key, const std::string& value);
    /// Integer and float views of the same text values (0 when the text is not a number).
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();
};

}  // namespace Engine
