#pragma once
// The one rule for the names of data files, shared by the content build (which refuses to write
// content under such a name) and the host (which refuses to copy or fetch a file under it): the
// names a version record may list.

#include <string>
#include <string_view>

namespace Corvane::Core {

struct ContentNames {
    ContentNames() = delete;

    /// Longest data-file name, in bytes; its describe and temporary files add a suffix.
    static constexpr std::size_t kMaxNameBytes = 200;

    /// Why `name` cannot name a data file, as a phrase that follows the name in a message
    /// ("is empty", "holds a folder separator", ...); empty when it can. A data-file name is a
    /// plain file name of UTF-8 text, directly inside the content folder: no "/" or "\",
    /// not "." or "..", no control or bidirectional formatting character, not ending in the
    /// describe suffix ".des" or the temporary suffix ".download", and none of the content
    /// folder's own files and folders ("update.txt", "host.json", "WebCache"; compared without
    /// regard to case).
    static std::string DataFileNameProblem(std::string_view name);
    /// Whether `DataFileNameProblem` finds nothing.
    static bool IsDataFileName(std::string_view name) { return DataFileNameProblem(name).empty(); }
};

}  // namespace Corvane::Core
