/*
 * Exercises the replaceable file functions of FileUtil against real files in a temporary folder.
 * The slots are static and shared by the whole process, so the fixture resets them after each
 * test. Files are mostly prepared and inspected with the raw helpers below, which bypass the
 * slots. Failing writes are provoked by a lowered file size limit, and folder listings show
 * whether a temporary file was left behind. The Save tests swap slots for recording functions to
 * observe which calls are made and in what order.
 */
#include "corvane/foundation/file_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "temp_folder.h"

namespace {

using Corvane::Testing::TempFolder;
using Corvane::Utils::FileUtil;
using Corvane::Utils::FileSystem::Exists;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Reads in binary and without FileUtil, so a mistake in its reading cannot hide one in its
// writing.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const std::string& path, const std::string& contents) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << contents;
}

// Every entry of a folder, hidden ones included, by name.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, while the tests compare the names in sequence.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own folder and leaves the slots as it found them.
class FileUtilTest : public ::testing::Test {
protected:
    // Runs after a failed expectation too, so a lambda that captured locals of one test is not
    // called by the next.
    void TearDown() override { FileUtil::ResetSlots(); }
    TempFolder dir;
};

// Makes writes beyond `limit` bytes fail with EFBIG, as a full storage would, until destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // The default action of SIGXFSZ ends the process. Ignoring it makes the write return EFBIG
        // instead, which is what the tests need to see.
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_old);
        rlimit lowered = _old;
        // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may
        // raise the soft one again in the destructor.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is restored before the signal handler, so no write in between can exceed the low
    // limit with the default action active. Both settings apply to the whole process, so keep such
    // an object in a narrow scope.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }

private:
    rlimit _old{};
    void (*_oldHandler)(int);
};

// --- Slots -----------------------------------------------------------------------------------

TEST_F(FileUtilTest, SlotsTakeAnyCallableAndRestoreExactly) {
    // A copy of the slot, including its present binding, which later assignments to the slot do
    // not touch.
    auto saved = FileUtil::ReadAllText;
    EXPECT_TRUE(FileUtil::WriteAllBytes.IsBoundTo(&Corvane::Utils::FileSystem::WriteAllBytes));

    int calls = 0;
    FileUtil::ReadAllText = [&calls](const std::string& path) {
        ++calls;
        return "redirected:" + path;
    };
    EXPECT_EQ(FileUtil::ReadAllText("x"), "redirected:x");
    FileUtil::ReadAllText = std::function<std::string(const std::string&)>(
        [](const std::string&) { return std::string("function"); });
    EXPECT_EQ(FileUtil::ReadAllText("x"), "function");
    FileUtil::ReadAllText = +[](const std::string&) { return std::string("pointer"); };
    EXPECT_EQ(FileUtil::ReadAllText("x"), "pointer");

    // Putting a saved slot back restores the very binding, not a wrapper of it.
    FileUtil::ReadAllText = saved;
    EXPECT_TRUE(FileUtil::ReadAllText.IsBoundTo(&Corvane::Utils::FileSystem::ReadAllText));
    // Only the first lambda counts, and it was called once; a higher number would mean that a
    // later assignment still reached it.
    EXPECT_EQ(calls, 1);

    // Calling an emptied slot has to raise an error that can be caught, not crash.
    FileUtil::ReadAllText = nullptr;
    EXPECT_THROW(FileUtil::ReadAllText("x"), Engine::NullReferenceError);
}

TEST_F(FileUtilTest, CallInProgressKeepsItsFunctionWhenSlotIsReassigned) {
    // The first binding replaces itself during its call and then still uses its own captured
    // state; were the binding destroyed by the reassignment, this would read freed memory.
    auto state = std::make_shared<std::string>("first");
    FileUtil::ReadAllText = [state](const std::string&) {
        FileUtil::ReadAllText = [](const std::string&) { return std::string("second"); };
        return *state + "-still-alive";
    };
    // Drops the test's own reference, leaving the captured one as the only owner. Otherwise the
    // string would survive the reassignment regardless and the test would prove nothing.
    state.reset();
    EXPECT_EQ(FileUtil::ReadAllText("a"), "first-still-alive");
    EXPECT_EQ(FileUtil::ReadAllText("a"), "second");
}

// --- Plain file-system bindings --------------------------------------------------------------

TEST_F(FileUtilTest, BytesAndTextRoundTrip) {
    // Zero bytes at the start and in the middle expose any handling as a C string, and 0xFF any
    // handling as text.
    Bytes bytes{0x00, 0xFF, 0x10, 0x00, 0x7F};
    FileUtil::WriteAllBytes(dir / "b.bin", bytes);
    EXPECT_EQ(FileUtil::ReadAllBytes(dir / "b.bin"), bytes);

    FileUtil::WriteAllText(dir / "t.txt", "h\xC3\xA9llo");
    EXPECT_EQ(ReadRaw(dir / "t.txt"), "h\xC3\xA9llo");  // UTF-8, no byte-order mark
    EXPECT_EQ(FileUtil::ReadAllText(dir / "t.txt"), "h\xC3\xA9llo");

    FileUtil::WriteAllBytes(dir / "empty", {});
    EXPECT_TRUE(FileUtil::Exists(dir / "empty"));
    EXPECT_TRUE(FileUtil::ReadAllBytes(dir / "empty").empty());
}

TEST_F(FileUtilTest, ReadsLargeFileWhole) {
    // The odd 17 bytes keep the size from being a multiple of a usual block, so the last read is a
    // partial one.
    Bytes big(3 * 1024 * 1024 + 17);
    // The values run 7, 38, 69 and so on, and repeat only after 256 bytes, so lost or shifted
    // bytes show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 31 + 7);
    FileUtil::WriteAllBytes(dir / "big", big);
    EXPECT_EQ(FileUtil::ReadAllBytes(dir / "big"), big);
}

TEST_F(FileUtilTest, ExistsTellsFilesFromFolders) {
    WriteRaw(dir / "file", "x");
    fs::create_directory(dir / "folder");
    struct Case {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {dir / "file", true, false},
        {dir / "folder", false, true},
        {dir / "missing", false, false},
        {dir / "file/below", false, false},
        {"", false, false},
    };
    // Exists is true for files only and ExistsDirectory for folders only. A path below a file and
    // the empty path give false from both rather than an error.
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtil::Exists(c.path), c.file) << c.path;
        EXPECT_EQ(FileUtil::ExistsDirectory(c.path), c.folder) << c.path;
    }
}

TEST_F(FileUtilTest, ReadErrorsNameWhatIsMissing) {
    fs::create_directory(dir / "folder");
    EXPECT_THROW(FileUtil::ReadAllBytes(dir / "missing.bin"), Engine::FileNotFoundError);
    // A missing parent folder is reported as a different error from a missing file in an existing
    // folder.
    EXPECT_THROW(FileUtil::ReadAllBytes(dir / "nope/missing.bin"), Engine::DirectoryNotFoundError);
    EXPECT_THROW(FileUtil::ReadAllText(dir / "missing.txt"), Engine::FileNotFoundError);
    try {
        // The handler for the missing file comes first, so that error fails the test while another
        // IOError passes. An exception of any other type leaves the test and fails it as well.
        FileUtil::ReadAllBytes(dir / "folder");
        ADD_FAILURE() << "reading a folder must fail";
    } catch (const Engine::FileNotFoundError&) {
        ADD_FAILURE() << "a folder is not a missing file";
    } catch (const Engine::IOError&) {
    }
}

TEST_F(FileUtilTest, WriteIntoMissingFolderFails) {
    EXPECT_THROW(FileUtil::WriteAllBytes(dir / "nope/x.bin", {1}), Engine::DirectoryNotFoundError);
    EXPECT_THROW(FileUtil::WriteAllText(dir / "nope/x.txt", "x"), Engine::DirectoryNotFoundError);
}

TEST_F(FileUtilTest, DeleteFile) {
    WriteRaw(dir / "f", "x");
    FileUtil::Delete(dir / "f");
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_NO_THROW(FileUtil::Delete(dir / "f"));  // already gone
    EXPECT_THROW(FileUtil::Delete(dir / "nope/f"), Engine::DirectoryNotFoundError);
    fs::create_directory(dir / "folder");
    EXPECT_THROW(FileUtil::Delete(dir / "folder"), Engine::IOError);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(FileUtilTest, DeleteDirectoryRespectsRecursiveFlag) {
    fs::create_directories(dir / "tree/sub");
    WriteRaw(dir / "tree/sub/f", "x");
    // A refused deletion must also leave the content alone, which the next line checks.
    EXPECT_THROW(FileUtil::DeleteDirectory(dir / "tree", false), Engine::IOError);
    EXPECT_TRUE(fs::exists(dir / "tree/sub/f"));
    FileUtil::DeleteDirectory(dir / "tree", true);
    EXPECT_FALSE(fs::exists(dir / "tree"));

    fs::create_directory(dir / "empty");
    FileUtil::DeleteDirectory(dir / "empty", false);
    EXPECT_FALSE(fs::exists(dir / "empty"));

    EXPECT_THROW(FileUtil::DeleteDirectory(dir / "missing", true), Engine::DirectoryNotFoundError);
    WriteRaw(dir / "file", "x");
    EXPECT_THROW(FileUtil::DeleteDirectory(dir / "file", true), Engine::IOError);
    EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST_F(FileUtilTest, DeleteDirectoryRemovesLinkNotItsTarget) {
    fs::create_directory(dir / "real");
    WriteRaw(dir / "real/keep", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    FileUtil::DeleteDirectory(dir / "link", true);
    // symlink_status looks at the link itself and does not follow it, so even a dangling link
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "real/keep"));
}

TEST_F(FileUtilTest, CreateDirectoryMakesParentsAndToleratesExisting) {
    FileUtil::CreateDirectory(dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_NO_THROW(FileUtil::CreateDirectory(dir / "a/b/c"));
    // The trailing slash names an empty last component, which must not count as a further folder
    // to make.
    EXPECT_NO_THROW(FileUtil::CreateDirectory(dir / "a/b/"));
    WriteRaw(dir / "file", "x");
    EXPECT_THROW(FileUtil::CreateDirectory(dir / "file"), Engine::IOError);
    EXPECT_THROW(FileUtil::CreateDirectory(dir / "file/sub"), Engine::IOError);
}

TEST_F(FileUtilTest, GetFilesListsDirectFilesSortedByName) {
    for (const char* name : {"b.bin", "a.txt", "C.dat", ".hidden"})
        WriteRaw(dir / name, "x");
    fs::create_directories(dir / "sub");
    WriteRaw(dir / "sub/nested.bin", "x");

    const std::string root = dir.Path().string();
    // The order is by byte value: "." is 0x2E, "C" is 0x43 and "a" is 0x61, so the capital comes
    // before the small letters. The nested file and the folder sub itself are not listed.
    std::vector<std::string> expected = {root + "/.hidden", root + "/C.dat", root + "/a.txt",
                                         root + "/b.bin"};
    EXPECT_EQ(FileUtil::GetFiles(root), expected);
    EXPECT_EQ(FileUtil::GetFiles(root + "/"), expected);  // no doubled separator
    EXPECT_EQ(FileUtil::GetFiles(dir / "sub"), std::vector<std::string>{dir / "sub/nested.bin"});

    EXPECT_THROW(FileUtil::GetFiles(dir / "missing"), Engine::DirectoryNotFoundError);
    EXPECT_THROW(FileUtil::GetFiles(dir / "a.txt"), Engine::IOError);
}

TEST_F(FileUtilTest, ReadAllTextFollowsByteOrderMark) {
    // The UTF-16 texts contain zero bytes, so their lengths are given explicitly: 2 bytes of mark
    // and five units of 2 bytes make 12. The emoji U+1F600 minus 0x10000 is 0xF600, which splits
    // into D83D and DE00. A lone surrogate or a leftover byte becomes U+FFFD, the bytes EF BF BD,
    // and does not raise an error.
    struct Case {
        const char* what;
        std::string raw;
        std::string text;
    } cases[] = {
        {"no mark", "plain \xC3\xA9", "plain \xC3\xA9"},
        {"utf-8 mark dropped", "\xEF\xBB\xBFhi", "hi"},
        {"utf-8 mark only", "\xEF\xBB\xBF", ""},
        // "Aé€😀" in UTF-16; the emoji is a surrogate pair.
        {"utf-16 le",
         std::string("\xFF\xFE"
                     "A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE",
                     12),
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"utf-16 be",
         std::string("\xFE\xFF"
                     "\0A\0\xE9\x20\xAC\xD8\x3D\xDE\x00",
                     12),
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone high surrogate",
         std::string("\xFF\xFE\x3D\xD8"
                     "B\0",
                     6),
         "\xEF\xBF\xBD"
         "B"},
        {"lone low surrogate", std::string("\xFF\xFE\x00\xDE", 4), "\xEF\xBF\xBD"},
        {"odd trailing byte",
         std::string("\xFF\xFE"
                     "A\0B",
                     5),
         "A\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        WriteRaw(dir / "t.txt", c.raw);
        EXPECT_EQ(FileUtil::ReadAllText(dir / "t.txt"), c.text) << c.what;
    }
}

// --- Atomic replacement ----------------------------------------------------------------------

TEST_F(FileUtilTest, WriteReplacesWholeFileAndLeavesNoTemporary) {
    // The old content is longer than the new, so writing over it without truncation would leave a
    // visible tail.
    WriteRaw(dir / "f", "a much longer old content");
    FileUtil::WriteAllBytes(dir / "f", ToBytes("new"));
    EXPECT_EQ(ReadRaw(dir / "f"), "new");
    FileUtil::WriteAllText(dir / "f", "text");
    EXPECT_EQ(ReadRaw(dir / "f"), "text");
    EXPECT_THAT(Entries(dir.Path()), ::testing::ElementsAre("f"));
}

TEST_F(FileUtilTest, ReplacedFileKeepsPermissions) {
    WriteRaw(dir / "f", "old");
    // Mode 0640 differs from the 0644 or 0600 that new files usually get, so a replacement that
    // does not take over the old mode is noticed.
    fs::permissions(dir / "f",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FileUtil::WriteAllBytes(dir / "f", ToBytes("new"));
    EXPECT_EQ(fs::status(dir / "f").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileUtilTest, WriteThroughLinkReplacesTargetAndKeepsLink) {
    fs::create_directory(dir / "real");
    WriteRaw(dir / "real/f", "old");
    fs::create_symlink(dir / "real/f", dir / "link");
    // A rename onto the path of the link would put a plain file in its place, so the write has to
    // go to the path the link points to.
    FileUtil::WriteAllBytes(dir / "link", ToBytes("new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadRaw(dir / "real/f"), "new");
    EXPECT_THAT(Entries(dir / "real"), ::testing::ElementsAre("f"));
}

TEST_F(FileUtilTest, FailedWriteLeavesOldFileAndNoTemporary) {
    WriteRaw(dir / "f", "old content");
    // 64 KiB is well above the 4 KiB limit set below.
    Bytes large(64 * 1024, 0xAB);
    {
        // The write stops with "file too large" after 4 KiB, midway through the temporary file.
        FileSizeLimit limit(4096);
        EXPECT_THROW(FileUtil::WriteAllBytes(dir / "f", large), Engine::IOError);
        EXPECT_THROW(FileUtil::WriteAllText(dir / "f", std::string(large.size(), 'x')),
                     Engine::IOError);
    }
    // Checked after the limit has been lifted by the end of the block.
    EXPECT_EQ(ReadRaw(dir / "f"), "old content");
    EXPECT_THAT(Entries(dir.Path()), ::testing::ElementsAre("f"));
}

TEST_F(FileUtilTest, WriteOverFolderFailsAndLeavesNoTemporary) {
    // The folder inside makes the target non-empty, so the last checks show that neither it nor
    // its content was touched.
    fs::create_directories(dir / "target/inside");
    EXPECT_THROW(FileUtil::WriteAllBytes(dir / "target", ToBytes("x")), Engine::IOError);
    EXPECT_THROW(FileUtil::WriteAllBytes(dir / "target/", ToBytes("x")), Engine::IOError);
    EXPECT_TRUE(fs::is_directory(dir / "target/inside"));
    EXPECT_THAT(Entries(dir.Path()), ::testing::ElementsAre("target"));
}

// --- Save ------------------------------------------------------------------------------------

TEST_F(FileUtilTest, SaveCreatesFolderOnlyBeforeALaterSlash) {
    // folders lists the expected arguments of CreateDirectory. In "x/y/z.bin" the last slash is at
    // index 3, giving "x/y"; in "/z.bin" it is at index 0, so no folder is requested.
    struct Case {
        std::string filename;
        std::vector<std::string> folders;
    } cases[] = {
        {"x/y/z.bin", {"x/y"}},
        {"z.bin", {}},
        {"/z.bin", {}},
        {"/a/z.bin", {"/a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> folders;
        std::vector<std::string> written;
        // All slots that Save reaches here are replaced, so a path such as "/a/z.bin" never
        // touches the real root. Exists answers false, which keeps Save from calling the Delete
        // slot, still bound to the real function.
        FileUtil::CreateDirectory = [&](const std::string& p) { folders.push_back(p); };
        FileUtil::Exists = [](const std::string&) { return false; };
        FileUtil::WriteAllBytes = [&](const std::string& p, const Bytes&) { written.push_back(p); };
        FileUtil::Save(c.filename, ToBytes("data"));
        EXPECT_EQ(folders, c.folders) << c.filename;
        EXPECT_EQ(written, std::vector<std::string>{c.filename});
    }
}

TEST_F(FileUtilTest, SaveMakesNestedFoldersAndReplacesLongerFile) {
    const std::string target = dir / "one/two/f.bin";
    FileUtil::Save(target, ToBytes("first, longer content"));
    EXPECT_EQ(ReadRaw(target), "first, longer content");
    FileUtil::SaveString(target, "short");
    EXPECT_EQ(ReadRaw(target), "short");
    EXPECT_THAT(Entries(dir / "one/two"), ::testing::ElementsAre("f.bin"));
}

TEST_F(FileUtilTest, SaveWithAtomicWriteDoesNotDeleteFirst) {
    WriteRaw(dir / "f", "old");
    int deletes = 0;
    // Only Delete is wrapped. WriteAllBytes keeps its standard binding, which is the condition for
    // Save to skip the deletion.
    FileUtil::Delete = [&deletes](const std::string& p) {
        ++deletes;
        Corvane::Utils::FileSystem::Delete(p);
    };
    FileUtil::Save(dir / "f", ToBytes("new"));
    EXPECT_EQ(ReadRaw(dir / "f"), "new");
    EXPECT_EQ(deletes, 0);
}

TEST_F(FileUtilTest, FailedSaveKeepsOldFile) {
    WriteRaw(dir / "f", "old content");
    {
        FileSizeLimit limit(4096);
        // The parentheses matter: this is 65536 bytes of value 1, whereas braces would list two
        // elements.
        EXPECT_THROW(FileUtil::Save(dir / "f", Bytes(64 * 1024, 1)), Engine::IOError);
    }
    EXPECT_EQ(ReadRaw(dir / "f"), "old content");
    EXPECT_THAT(Entries(dir.Path()), ::testing::ElementsAre("f"));
}

TEST_F(FileUtilTest, SaveWithReplacedWriteDeletesExistingFileFirst) {
    // A replaced write may not overwrite, so Save clears the way through the slots.
    std::vector<std::string> calls;
    FileUtil::Exists = [&calls](const std::string& p) {
        calls.push_back("Exists");
        // The unqualified name is the file system function from the using declaration above, not
        // the slot, so the lambda does not call itself.
        return Exists(p);
    };
    FileUtil::Delete = [&calls](const std::string& p) {
        calls.push_back("Delete");
        Corvane::Utils::FileSystem::Delete(p);
    };
    FileUtil::WriteAllBytes = [&calls](const std::string& p, const Bytes& b) {
        calls.push_back("WriteAllBytes");
        EXPECT_FALSE(fs::exists(p)) << "the old file must be gone before this write";
        // Opened for appending, so an old file still in place would give "old and longnew" instead
        // of "new".
        std::ofstream(p, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };

    WriteRaw(dir / "f", "old and long");
    FileUtil::Save(dir / "f", ToBytes("new"));
    EXPECT_EQ(ReadRaw(dir / "f"), "new");
    EXPECT_THAT(calls, ::testing::ElementsAre("Exists", "Delete", "WriteAllBytes"));

    calls.clear();
    // Without an existing file Save asks Exists but makes no Delete call.
    FileUtil::Save(dir / "g", ToBytes("fresh"));
    EXPECT_THAT(calls, ::testing::ElementsAre("Exists", "WriteAllBytes"));
}

TEST_F(FileUtilTest, SaveStringWritesUtf8WithoutMark) {
    FileUtil::SaveString(dir / "s.txt", "\xE2\x82\xAC");
    EXPECT_EQ(ReadRaw(dir / "s.txt"), "\xE2\x82\xAC");
}

TEST_F(FileUtilTest, SavePropagatesSlotErrors) {
    FileUtil::CreateDirectory = [](const std::string&) -> void {
        throw Engine::IOError("storage full");
    };
    bool wrote = false;
    // Records a write without performing it. Save must let the error of the folder step through
    // and stop there, so the flag stays false.
    FileUtil::WriteAllBytes = [&wrote](const std::string&, const Bytes&) { wrote = true; };
    EXPECT_THROW(FileUtil::Save(dir / "a/f", ToBytes("x")), Engine::IOError);
    EXPECT_FALSE(wrote);
}

}  // namespace
