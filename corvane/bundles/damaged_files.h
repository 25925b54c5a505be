#pragma once
// Content files that a reader found damaged (an unreadable describe table, a bundle that does not
// open at its offset). The reports are kept in stored preferences under "ostel.damaged" so that
// the update controller checks those files against their digests at the next start and fetches
// them again.

#include <string>
#include <vector>

namespace Corvane::Core {

/// The damage reports of content files.
class DamagedFiles {
public:
    DamagedFiles() = delete;

    /// Stored-preference key of the reports: the reported paths, one per line.
    static constexpr const char* kKey = "ostel.damaged";
    /// Whether reports are kept; the update controller switches it on when it starts (without
    /// it nobody would read them, and readers used on their own leave the store alone).
    static inline bool enabled = false;

    /// Notes `path` (a data file's path as the reader opened it) as damaged, when `enabled`. A
    /// path already noted is kept once. Errors of the preference store are logged, never raised.
    static void Report(const std::string& path);
    /// The noted paths, in the order of their first report.
    static std::vector<std::string> Reported();
    /// Forgets every report.
    static void Clear();
};

}  // namespace Corvane::Core
