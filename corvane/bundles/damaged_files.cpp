/*
 * Keeps the paths of damaged content files as line-separated text in the preference store. Report
 * appends to that text and Reported splits it again; nothing is cached in between, so both work
 * from what the store holds.
 */
#include "corvane/bundles/damaged_files.h"

#include <algorithm>
#include <exception>

#include "platform/engine/log.h"
#include "platform/engine/preferences.h"

namespace Corvane::Core {

void DamagedFiles::Report(const std::string& path) {
    // A line break separates the entries, so a path containing one would read back as two.
    if (!enabled || path.empty() || path.find('\n') != std::string::npos) return;
    try {
        std::vector<std::string> paths = Reported();
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
        std::string text = Engine::Preferences::GetString(kKey);
        text += path + "\n";
        Engine::Preferences::SetString(kKey, text);
        Engine::Preferences::Save();
        Engine::Log::Warning("[AssetBundleLoader] {0} is damaged; it is checked at the next start",
                             path);
    } catch (const std::exception& e) {
        Engine::Log::Error("[AssetBundleLoader] cannot note the damaged file {0}: {1}", path,
                           e.what());
    }
}

std::vector<std::string> DamagedFiles::Reported() {
    std::vector<std::string> paths;
    const std::string text = Engine::Preferences::GetString(kKey);
    // Empty lines are skipped, and a last line without a line break still counts: the lines a,
    // empty, b give a and b.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

void DamagedFiles::Clear() {
    Engine::Preferences::DeleteKey(kKey);
}

}  // namespace Corvane::Core
