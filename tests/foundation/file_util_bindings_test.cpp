// The host's file slots as the scripts see them, through real Lua: wrapping a slot, the reach of
// the functions read from slots, putting the host's own operation back, and a released domain's
// replacement stepping aside.

#include "corvane/foundation/file_util_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvane/foundation/file_util.h"
#include "foundation/temp_folder.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Utils::FileUtil;
namespace FileSystem = Corvane::Utils::FileSystem;

// Builds a throwaway tree with the two application folders side by side and a file beside them
// that belongs to neither. Because outside.txt is a sibling of data, a path that climbs out of
// data with ".." reaches it, which the reach test needs.
class FileUtilBindingsTest : public ::testing::Test {
protected:
    Corvane::Testing::TempFolder root;
    Engine::LogCapture log;
    Script::Domain domain = Script::Domain::Create();
    std::string data, installed, outside;

    void SetUp() override {
        data = root / "data";
        installed = root / "installed";
        outside = root / "outside.txt";
        fs::create_directories(data);
        fs::create_directories(installed);
        std::ofstream(data + "/save.txt") << "saved";
        std::ofstream(installed + "/shipped.txt") << "shipped";
        std::ofstream(outside) << "secret";
        Engine::DeviceProfile profile;
        profile.persistentDataPath = data;
        profile.streamingAssetsPath = installed;
        Engine::Application::Configure(profile);
        Script::BindEngine(domain);
        Corvane::Utils::BindFileUtil(domain);
    }

    // The slots are static and outlive the fixture, so the host's operations are put back here for
    // later tests, and the empty profile drops the temporary paths. One test has already released
    // the domain by this point, so Release has to accept a second call.
    void TearDown() override {
        domain.Release();
        FileUtil::ReadAllBytes = &FileSystem::ReadAllBytes;
        FileUtil::WriteAllBytes = &FileSystem::WriteAllBytes;
        Engine::Application::Configure({});
    }

    // AsText supplies the result, so the scripts turn booleans and counts into strings first, with
    // tostring or by appending ''.
    std::string Eval(const std::string& code) {
        Script::Value v = domain.Run(code);
        return v.IsNil() ? "nil" : v.AsText();
    }
    static std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
};

TEST_F(FileUtilBindingsTest, ScriptsWrapASlotAndTheHostReadsThroughTheirFunction) {
    // The script keeps the old function in a local before it fills the slot; looking the slot up
    // inside the replacement would make it call itself without end. The match keeps the part after
    // the last "/", so the recorded names don't depend on the temporary folder.
    domain.Run(R"lua(
        reads = {}
        local read = Corvane.Utils.FileUtil.ReadAllBytes
        Corvane.Utils.FileUtil.ReadAllBytes = function(path)
            reads[#reads + 1] = path:match("[^/]+$")
            return read(path)
        end
    )lua");
    EXPECT_EQ(Text(FileUtil::ReadAllBytes(data + "/save.txt")), "saved");
    EXPECT_EQ(Text(FileUtil::ReadAllBytes(installed + "/shipped.txt")), "shipped");
    EXPECT_EQ(Eval("return table.concat(reads, ',')"), "save.txt,shipped.txt");

    // nil puts the host's own operation back.
    domain.Run("Corvane.Utils.FileUtil.ReadAllBytes = nil");
    EXPECT_TRUE(FileUtil::ReadAllBytes.IsBoundTo(&FileSystem::ReadAllBytes));
}

TEST_F(FileUtilBindingsTest, FunctionsReadFromSlotsReachOnlyTheApplicationsFolders) {
    // select(2, pcall(...)) gives the error message when the call is refused and the file's
    // content when it succeeds, so a read that slips through also fails the search for the
    // message.
    const std::string read = "return select(2, pcall(Corvane.Utils.FileUtil.ReadAllBytes, '";
    EXPECT_EQ(Eval("return Corvane.Utils.FileUtil.ReadAllBytes('" + data + "/save.txt')"), "saved");
    // Four ways out: the sibling file by its own path, the same file through "..", a system path,
    // and the parent that holds both application folders.
    for (const std::string& path :
         {outside, data + "/../outside.txt", std::string("/etc/hostname"), root.Path().string()}) {
        EXPECT_NE(Eval(read + path + "'))").find("only inside the application's folders"),
                  std::string::npos)
            << path;
    }
    // The installed content is for reading only.
    const std::string del = "return select(2, pcall(Corvane.Utils.FileUtil.Delete, '";
    EXPECT_NE(Eval(del + installed + "/shipped.txt'))").find("scripts change files only"),
              std::string::npos);
    // The message alone doesn't prove that nothing happened; the file must still be there after
    // the refusal.
    EXPECT_TRUE(fs::exists(installed + "/shipped.txt"));
    domain.Run("Corvane.Utils.FileUtil.Delete('" + data + "/save.txt')");
    EXPECT_FALSE(fs::exists(data + "/save.txt"));
    // The folders themselves may be read, not changed.
    EXPECT_EQ(Eval("return tostring(Corvane.Utils.FileUtil.ExistsDirectory('" + data + "'))"),
              "true");
    EXPECT_EQ(Eval("return #Corvane.Utils.FileUtil.GetFiles('" + installed + "') .. ''"), "1");
    EXPECT_NE(Eval("return select(2, pcall(Corvane.Utils.FileUtil.DeleteDirectory, '" + data +
                   "', true))")
                  .find("scripts change files only"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(data));
    // Writes take a Lua string of bytes and land only below the persistent data folder.
    domain.Run("Corvane.Utils.FileUtil.WriteAllBytes('" + data + "/shot.bin', 'a\\0b')");
    // Lua turns the \0 escape into a zero byte. The length 3 is given because a std::string built
    // from the bare literal would stop at that byte and hold just "a".
    EXPECT_EQ(Text(FileSystem::ReadAllBytes(data + "/shot.bin")), std::string("a\0b", 3));
    const std::string write = "return select(2, pcall(Corvane.Utils.FileUtil.WriteAllBytes, '";
    for (const std::string& path : {installed + "/shipped.txt", outside})
        EXPECT_NE(Eval(write + path + "', 'x'))").find("scripts change files only"),
                  std::string::npos)
            << path;
    // Read through FileSystem directly, since the limits apply to functions that scripts take from
    // the slots and not to the host's own operation.
    EXPECT_EQ(Text(FileSystem::ReadAllBytes(outside)), "secret");
}

TEST_F(FileUtilBindingsTest, AReleasedDomainsReplacementStepsAside) {
    domain.Run(
        "Corvane.Utils.FileUtil.ReadAllBytes = function(path) return 'from the scripts' end");
    EXPECT_EQ(Text(FileUtil::ReadAllBytes(data + "/save.txt")), "from the scripts");
    // Nothing assigns the slot after this, yet the next read must give the file's content: the
    // replacement has to notice that its domain is gone and let the host's operation answer.
    domain.Release();
    EXPECT_EQ(Text(FileUtil::ReadAllBytes(data + "/save.txt")), "saved");
}

}  // namespace
