#pragma once
// The page's persistent folders: the data folder and the preferences folder live in the
// browser's IndexedDB (the page mounts them before the host starts and loads what they held).
// Writes land in memory first; `FlushStorage` writes them through to IndexedDB, where the
// desktop host makes its writes durable.

namespace Web {

inline constexpr const char* kDataFolder = "/data";
inline constexpr const char* kPreferencesFolder = "/preferences";

/// Starts writing the persistent folders through to IndexedDB (asynchronous; a flush asked for
/// while one runs follows it).
void FlushStorage();

}  // namespace Web
