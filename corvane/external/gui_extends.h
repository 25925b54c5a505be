#pragma once
// Outside images of UI packages and the custom-data parser of UI objects.
//
// Some images of a UI package are not packed into it but stored as loose pictures in the
// content ("outside" images). The text asset `Loader::PathOfText` + "outside.txt" (the UI
// editor's package description) maps each such item's address ("ui://" + package id + item id)
// to the loose file's path; `Initial` loads it and `GetAssetURL` answers from it. Designers also
// attach small settings texts to objects as their custom data: "key=value" pieces separated by
// ";", which `Parser` hands out. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvane/foundation/map.h"

namespace UI {
class Object;
}

namespace Corvane::External {

class GUIExtends {
public:
    /// Receives one setting of a custom-data text: key and value, both trimmed.
    using Handler = std::function<void(const std::string& key, const std::string& value)>;

    GUIExtends() = delete;

    /// Starts over with an empty table and loads "outside.txt" into it. The table fills when the
    /// load completes, also when it completes inside the load call (a cached description); a
    /// failed load leaves it empty and logs the error.
    static void Initial();
    /// Reads a description text into `map`: a line containing "packageDescription" sets the
    /// current package id (`<packageDescription id="(\w+)">`), any other line containing
    /// "image" adds "ui://" + package id + item id → folder path + file name
    /// (`<image id="(\w+)" name="([^"]+)" path="([^"]+)"[^>]*>`). `\w` takes letters of every
    /// script; lines that do not match are skipped; a later entry replaces an earlier one.
    static void ParserXML(const std::string& xml, Collections::StringMap<std::string>& map);
    /// Calls `handle(key, value)` for every "key=value" piece of `obj`'s custom data (pieces
    /// separated by ";", both parts trimmed); pieces without exactly one "=" are skipped, and
    /// nothing happens when the data is not a text or is empty. An error of `handle` reaches the
    /// caller.
    static void Parser(const UI::Object& obj, const Handler& handle);
    /// The loose file path of the item address `url`; none before the table has loaded, for an
    /// empty address and for an address without an entry.
    static std::optional<std::string> GetAssetURL(const std::string& url);

private:
    static inline std::shared_ptr<Collections::StringMap<std::string>> _assets;
};

}  // namespace Corvane::External
