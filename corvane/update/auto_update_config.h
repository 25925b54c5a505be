#pragma once
// The version file ("update.txt"): the record of one content version, as installed with the
// application, as answered by the content server and as saved in the download folder after an
// update. It is a JSON object whose members are matched to the fields below by name; the
// installed file may also be stored as the Base64 (RFC 4648) form of its UTF-8 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace App {

/// A patch of a version record's entry ("patch"): a zstd frame that, with the data file `from`
/// as its prefix dictionary, decompresses to the entry's data file.
struct AutoUpdatePatch {
    /// Name of the patch file relative to the download root ("file").
    std::string file;
    /// Byte length of the patch file ("size"); 0 or less: not checked.
    std::int32_t size = 0;
    /// MD5 digest of the patch file ("md5"); empty when the record gives none.
    std::string md5;
    /// Name of the data file the patch applies to ("from").
    std::string from;
    /// MD5 digest that data file must have ("fromMd5"); a patch without one is never applied.
    std::string fromMd5;
};

/// One content file of a version record: a data file and its describe file (name + ".des").
struct AutoUpdateItem {
    /// Name of the data file relative to a content folder (may contain "/").
    std::string file;
    /// Byte length of the data file. Negative: never copied from the installed content folder,
    /// and its download has no size check.
    std::int32_t size = 0;
    /// Dotted version of the entry; a server entry is merged only when it is above the installed
    /// version.
    std::string ver;
    /// True: never copied from the installed content folder.
    bool remote = false;
    /// Lower-case hexadecimal MD5 digest of the data file ("md5"); empty when the record gives
    /// none, and the file's bytes are then not checked.
    std::string md5;
    /// Byte length of the describe file ("desSize"); 0 or less: not checked.
    std::int32_t desSize = 0;
    /// MD5 digest of the describe file ("desMd5"), like `md5`.
    std::string desMd5;
    /// Byte length of the data file's zstd frame "<file>.zst" ("zsize"); 0 or less: the server
    /// has none, and the plain file is fetched.
    std::int32_t zsize = 0;
    /// MD5 digest of that frame ("zmd5").
    std::string zmd5;
    /// Byte length of the describe file's zstd frame "<file>.des.zst" ("desZsize"), like `zsize`.
    std::int32_t desZsize = 0;
    /// MD5 digest of that frame ("desZmd5").
    std::string desZmd5;
    /// A patch that makes the data file from an earlier one ("patch"); none when not given.
    std::optional<AutoUpdatePatch> patch;
};

/// A version record. Members are written in this order; the optional "md5", "desSize",
/// "desMd5", "zsize", "zmd5", "desZsize", "desZmd5" and "patch" of an entry only when set.
struct AutoUpdateConfig {
    /// Content version of the record (dotted decimal numbers).
    std::string version;
    /// The content files of this version.
    std::vector<AutoUpdateItem> list;
    /// Address prefix of downloads: a file's address is this text followed by its "file".
    std::string downloadRoot;
    /// Address of the version query; empty means there is none.
    std::string updateURL;
    /// Sent with the version query and to the host activity.
    std::string tag = "_";
    /// Tip texts of the update screen.
    std::vector<std::string> words;
    /// Android package name of the host activity; empty means the application's own.
    std::string identifier;
    /// When not empty, the format of the update screen's progress line.
    std::string tip;

    /// Maps JSON text onto a record: members by name, missing or null members keep their
    /// defaults, unknown members are ignored. None when the text is no JSON object or a member
    /// has the wrong type (a size outside 32 bits included); `error` then says why.
    static std::optional<AutoUpdateConfig> FromJson(std::string_view text,
                                                    std::string* error = nullptr);
    /// Reads an installed record in either of its forms (JSON, or the Base64 of its UTF-8
    /// bytes) with `FromJson`. None when it is neither or cannot be read; `error` then says why.
    static std::optional<AutoUpdateConfig> FromInstalled(std::string_view text,
                                                         std::string* error = nullptr);
    /// The record as compact JSON, members in declaration order.
    std::string ToJson() const;
};

}  // namespace App
