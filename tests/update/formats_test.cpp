// The version file format, the version-number rule and the texts of the update screen.

#include <gtest/gtest.h>

#include "corvane/update/auto_update.h"
#include "corvane/update/auto_update_config.h"

#include <nlohmann/json.hpp>
#include "platform/engine/application.h"

namespace {

using App::AutoUpdate;
using App::AutoUpdateConfig;
using App::AutoUpdateItem;

// Checks the update code's text and number rules by calling its functions directly, without a
// server or an update run. Most tests walk a table of inputs and print the failing one. The
// version file tests parse a record, look at its members, then write it and parse it again to show
// that nothing drifts. The tests for the progress line and the error text change settings of
// `Engine::Application` that outlive them, so each sets them back at its end.
TEST(VersionRule, FoldsDottedPiecesAndWrapsIn32Bits) {
    struct Case {
        const char* ver;
        std::int32_t expected;
    };
    // Each piece that parses does total = total * 1000 + piece: "1.10" gives 1 * 1000 + 10. A
    // skipped piece does not shift the total, so "1.x.3" equals "1.3". Blanks around a number and
    // a minus sign are accepted: 7 * 1000 - 1 = 6999. The overflowing values are worked out in
    // unsigned arithmetic, since signed overflow is undefined: 3000000000 becomes -1294967296, and
    // the last case -999.
    const Case cases[] = {
        {"", 0},
        {"1.2", 1002},
        {"1.10", 1010},
        {"2.0", 2000},
        {"1.x.3", 1003},  // a piece that does not parse is skipped
        {"1.2.3", 1002003},
        {" 7 .-1", 6999},
        {"1.99999999999", 1},                                 // outside 32 bits: skipped
        {"3.0.0.0", static_cast<std::int32_t>(3000000000u)},  // wraps to a negative number
        {"2147483647.1", static_cast<std::int32_t>(2147483647u * 1000u + 1u)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoUpdate::_VerToInt(c.ver), c.expected) << c.ver;
    EXPECT_LT(AutoUpdate::_VerToInt("3.0.0.0"), 0);
}

TEST(ProgressLine, FileSizesInBytesKilobytesAndMegabytes) {
    EXPECT_EQ(AutoUpdate::_GetFileSize(0), "0");
    // The limits are exclusive: exactly 1024 is still shown in bytes and exactly 1048576 still in
    // kilobytes. Only a larger value moves to the next unit, as 1536 / 1024 = 1.5 does. Byte
    // counts carry no unit.
    EXPECT_EQ(AutoUpdate::_GetFileSize(1024), "1024");
    EXPECT_EQ(AutoUpdate::_GetFileSize(1536), "1.5KB");
    EXPECT_EQ(AutoUpdate::_GetFileSize(1048576), "1024.0KB");
    EXPECT_EQ(AutoUpdate::_GetFileSize(3 * 1048576), "3.0MB");
    EXPECT_EQ(AutoUpdate::_GetFileSize(-5), "-5");

    // The decimal separator is the device's.
    Engine::DeviceProfile profile;
    profile.decimalSeparator = ",";
    Engine::Application::Configure(profile);
    EXPECT_EQ(AutoUpdate::_GetFileSize(1536), "1,5KB");
    EXPECT_EQ(AutoUpdate::_GetFileSize(3 * 1048576), "3,0MB");
    // Back to the default profile, or later tests in the same process would see the comma.
    Engine::Application::Configure(Engine::DeviceProfile{});
}

TEST(ErrorText, LocalisedForChineseOnly) {
    using L = Engine::SystemLanguage;
    // The plain Chinese setting shares the simplified text. For the languages without a
    // translation the expected text is the key itself.
    const std::pair<L, const char*> cases[] = {
        {L::English, "DownloadFail"},
        {L::Japanese, "DownloadFail"},
        {L::Chinese, "网络出现错误，请重试"},
        {L::ChineseSimplified, "网络出现错误，请重试"},
        {L::ChineseTraditional, "網絡出現錯誤，請重試"},
    };
    for (const auto& [language, text] : cases) {
        Engine::Application::SetSystemLanguage(language);
        EXPECT_EQ(AutoUpdate::_GetError("DownloadFail"), text);
    }
    Engine::Application::SetSystemLanguage(L::English);
}

TEST(VersionFile, MapsMembersByNameWithDefaultsAndRefusesWrongTypes) {
    // The input mixes the lenient cases: an unknown member, a null, absent members, a size of -1
    // and a digest in mixed case. All are accepted.
    auto record = AutoUpdateConfig::FromJson(R"({
        "version": "1.0.1", "extra": {"ignored": true}, "tip": null,
        "list": [{"file": "a/b.bin", "size": 12, "ver": "1.0.1"}, {"file": "c.bin", "remote": true,
                  "size": -1, "md5": "0123456789ABCDEF0123456789abcdef", "desSize": 7}]})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "1.0.1");
    // "_" is the default of an absent tag, whereas a null tip reads as empty.
    EXPECT_EQ(record->tag, "_");
    EXPECT_EQ(record->tip, "");
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(record->list.size(), 2u);
    EXPECT_EQ(record->list[0].file, "a/b.bin");
    EXPECT_EQ(record->list[0].size, 12);
    EXPECT_FALSE(record->list[0].remote);
    EXPECT_TRUE(record->list[1].remote);
    EXPECT_EQ(record->list[1].size, -1);
    EXPECT_EQ(record->list[0].md5, "");
    // Digests are brought to lower case on reading, so later comparisons need not care about case.
    EXPECT_EQ(record->list[1].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(record->list[1].desSize, 7);
    EXPECT_EQ(record->list[1].desMd5, "");

    // Written back with the members in their order, and read again unchanged.
    const std::string text = record->ToJson();
    // `rfind` with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind(R"({"version":"1.0.1","list":[{"file":"a/b.bin","size":12,"ver":"1.0.1",)"
                         R"("remote":false},)",
                         0),
              0u);
    // Neither member was in the input, so defaults are written too. If "downloadRoot" were
    // missing, `find` would give `npos`, the largest value, and the check would fail.
    EXPECT_LT(text.find("\"downloadRoot\""), text.find("\"updateURL\""));
    EXPECT_LT(text.find("\"words\""), text.find("\"identifier\""));
    EXPECT_EQ(AutoUpdateConfig::FromJson(text)->ToJson(), text);

    // Covers a wrong outer type, cut-off text, wrong member types, a fraction, 4294967296 (2^32,
    // beyond 32 bits), and digests that are too short or hold a non-hex letter.
    for (const char* bad :
         {"[1]", "{", R"({"version": 1})", R"({"list": {}})", R"({"list": [{"size": "12"}]})",
          R"({"list": [{"size": 1.5}]})", R"({"list": [{"size": 4294967296}]})",
          R"({"words": [1]})", R"({"list": [{"md5": "0123"}]})", R"({"list": [{"desMd5": 5}]})",
          R"({"list": [{"md5": "g123456789abcdef0123456789abcdef"}]})"}) {
        // Fresh for each text, so a message left by the previous one cannot satisfy the check.
        std::string why;
        EXPECT_FALSE(AutoUpdateConfig::FromJson(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    std::string why;
    // The brackets are balanced and sit in a member the reader otherwise ignores, so depth alone
    // is the reason to refuse. The limit has to hold for ignored members as well.
    const std::string deep =
        R"({"extra": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_FALSE(AutoUpdateConfig::FromJson(deep, &why));
    EXPECT_NE(why.find("nesting deeper"), std::string::npos) << why;

    // The installed form may be the Base64 of the JSON text.
    const std::string json = R"({"version": "1.2.3", "identifier": "com.example.game"})";
    const std::string base64 =
        "eyJ2ZXJzaW9uIjogIjEuMi4zIiwgImlkZW50aWZpZXIiOiAiY29tLmV4YW1wbGUuZ2FtZSJ9";
    for (const std::string& form : {json, base64}) {
        auto installed = AutoUpdateConfig::FromInstalled(form);
        ASSERT_TRUE(installed) << form;
        EXPECT_EQ(installed->version, "1.2.3");
        EXPECT_EQ(installed->identifier, "com.example.game");
    }
    // Blanks and "!" lie outside the Base64 alphabet, so both readings fail.
    EXPECT_FALSE(AutoUpdateConfig::FromInstalled("not a record!", &why));
    EXPECT_EQ(why, "neither JSON nor Base64");
    // Text that is JSON but has a wrong member type is refused in the installed form too.
    EXPECT_FALSE(AutoUpdateConfig::FromInstalled(R"({"version": 1})", &why));
}

// The members of an entry's smaller forms are read, written back only when set, and refused
// with the wrong type. A reader that knows none of them (a host from before them) gets the same
// entries from the record as from the record without them: they only add to it.
TEST(VersionFile, TheSmallerFormsOfAnEntryAddToItWithoutChangingIt) {
    // One digest serves for all; `zmd5` is given in mixed case below and must come out like this.
    const char* md5 = "0123456789abcdef0123456789abcdef";
    nlohmann::json record = nlohmann::json::parse(R"({"version": "1.0.1", "list": [
        {"file": "a.bin", "size": 12, "ver": "1.0.1", "md5": "0123456789abcdef0123456789abcdef",
         "desSize": 7, "zsize": 9, "zmd5": "0123456789ABCDEF0123456789abcdef", "desZsize": 5,
         "desZmd5": "0123456789abcdef0123456789abcdef",
         "patch": {"file": "a.bin.patch", "size": 3, "md5": "0123456789abcdef0123456789abcdef",
                   "from": "old.bin", "fromMd5": "0123456789abcdef0123456789abcdef"}},
        {"file": "b.bin", "size": 4, "ver": "1.0.1"}]})");
    auto full = AutoUpdateConfig::FromJson(record.dump());
    ASSERT_TRUE(full);
    const auto& a = full->list[0];
    EXPECT_EQ(a.zsize, 9);
    EXPECT_EQ(a.zmd5, md5);
    EXPECT_EQ(a.desZsize, 5);
    EXPECT_EQ(a.desZmd5, md5);
    ASSERT_TRUE(a.patch);
    EXPECT_EQ(a.patch->file, "a.bin.patch");
    EXPECT_EQ(a.patch->size, 3);
    EXPECT_EQ(a.patch->from, "old.bin");
    EXPECT_EQ(a.patch->fromMd5, md5);
    EXPECT_FALSE(full->list[1].patch);
    EXPECT_EQ(full->list[1].zsize, 0);
    // Kept through the saved record; an entry without them gets none.
    const std::string text = full->ToJson();
    EXPECT_EQ(AutoUpdateConfig::FromJson(text)->ToJson(), text);
    // Compared as parsed values, so spacing and member order do not matter, but a lost or added
    // member of the patch does.
    EXPECT_EQ(nlohmann::json::parse(text)["list"][0]["patch"], record["list"][0]["patch"]);
    // A size of 0 counts as unset and is left out.
    EXPECT_FALSE(nlohmann::json::parse(text)["list"][1].contains("zsize"));

    // The same record without the five newer members stands for what an older reader sees.
    nlohmann::json old = record;
    for (const char* name : {"zsize", "zmd5", "desZsize", "desZmd5", "patch"})
        old["list"][0].erase(name);
    auto before = AutoUpdateConfig::FromJson(old.dump());
    ASSERT_TRUE(before);
    ASSERT_EQ(before->list.size(), full->list.size());
    for (std::size_t i = 0; i < full->list.size(); ++i) {
        AutoUpdateItem stripped = full->list[i];
        // Zero, empty and no patch are the unset states, so the writer omits these members and the
        // two texts can be equal.
        stripped.zsize = stripped.desZsize = 0;
        stripped.zmd5.clear();
        stripped.desZmd5.clear();
        stripped.patch.reset();
        // Each entry is wrapped in a record of its own, because the text of `ToJson` then compares
        // all the members it writes at once.
        AutoUpdateConfig one, other;
        one.list = {stripped};
        other.list = {before->list[i]};
        EXPECT_EQ(one.ToJson(), other.ToJson()) << i;
    }

    for (const char* bad :
         {R"({"list": [{"zsize": "9"}]})", R"({"list": [{"desZmd5": "0123"}]})",
          R"({"list": [{"patch": "a.bin.patch"}]})", R"({"list": [{"patch": {"size": 1.5}}]})",
          R"({"list": [{"patch": {"fromMd5": "xyz"}}]})"}) {
        std::string why;
        EXPECT_FALSE(AutoUpdateConfig::FromJson(bad, &why)) << bad;
        // The message has to name the entry by its index, even when the fault lies inside its
        // patch.
        EXPECT_NE(why.find("list[0]"), std::string::npos) << why;
    }
}

TEST(FileNames, OnlyPlainNamesOfNoOwnFileAreSafe) {
    using Corvane::Support::AssetUpdate;
    // Dots are fine unless they are the whole name, and reserved names and endings count only at
    // the end: "x.des.bin" passes, "x.bin.des" does not.
    for (const char* ok : {"data.bin", "a..b.bin", "..a", "base-1.0.1.bin", "数据.bin",
                           "update.txt.bin", "x.des.bin"})
        EXPECT_TRUE(AssetUpdate::IsSafeFileName(ok)) << ok;
    // Refused are empty and dot names, either kind of slash, the updater's own names and endings
    // in any letter case, text-direction marks, control characters and malformed UTF-8, such as
    // the overlong form of "/" (C0 AF). The literal before "b" is split because `\x85b` would be
    // read as one escape.
    for (const char* bad : {"",
                            ".",
                            "a/.",
                            "a/",
                            "/etc/passwd",
                            "..",
                            "../x",
                            "a/../../x",
                            "a/..",
                            "a\\b",
                            "a/b.bin",
                            "sub/deeper/x.bin",
                            "./x.bin",
                            "WebCache",
                            "webcache",
                            "WebCache/%2fimg.png",
                            "update.txt",
                            "UPDATE.TXT",
                            "host.json",
                            "x.bin.des",
                            "x.bin.DES",
                            "x.bin.download",
                            "evil\u202Egnp.bin",
                            "a\u2066b.bin",
                            "a\u200Fb",
                            "tab\tname",
                            "a\x7f",
                            "a\xc2\x85"
                            "b",
                            "bad\xff.bin",
                            "over\xc0\xafl",
                            "cut\xe2\x80"})
        EXPECT_FALSE(AssetUpdate::IsSafeFileName(bad)) << AssetUpdate::PrintableName(bad);
    // The explicit length keeps the zero byte in the name; from a plain literal the string would
    // end after "a" and pass.
    EXPECT_FALSE(AssetUpdate::IsSafeFileName(std::string("a\0b", 3)));
    EXPECT_FALSE(AssetUpdate::IsSafeFileName(std::string(201, 'n')));
    // 200 is the longest length accepted, 201 the first refused.
    EXPECT_TRUE(AssetUpdate::IsSafeFileName(std::string(200, 'n')));
    EXPECT_EQ(AssetUpdate::PrintableName(std::string("a\0b\n", 4)), "a\\x00b\\x0a");
}

}  // namespace
