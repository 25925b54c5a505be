// The update controller's remote phase against a real content server on loopback: the version
// query, the merge, the downloads, the error screen with try again and reset, and what reaches
// the disk when downloads go wrong.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "corvane/foundation/base64.h"
#include "update/raw_server.h"
#include "update/update_fixture.h"

namespace UpdateTest {
namespace {

using Engine::Preferences;

// Each test starts from installed content and a newer packed update on the loopback server. It
// drives the controller to an outcome, Entered or Error, and then compares what the server was
// asked, what the screen and log showed, and what lies in the download folder.
class RemotePhaseTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // The installed record is packed as Base64, so tests that change it decode it first and
        // then write it back.
        PackInstalled(/*withQuery=*/true, /*base64=*/true);
        PackUpdate();
    }
    /// The data files of a completed update 1.0.1, as the bundle loader must get them.
    std::vector<std::string> UpdatedFiles() const {
        // The order counts, because the tests compare this list with the started files by vector
        // equality: installed files first, then the one the update adds.
        return {D("base.bin"), D("data.bin"), D("base-1.0.1.bin")};
    }
    /// Files of the download folder that are not content (temporary names of writes).
    std::vector<std::string> Leftovers() const {
        // A name is a leftover if it contains ".download" anywhere or starts with a dot. Finished
        // content such as "base-1.0.1.bin.des" matches neither, so an empty result means that no
        // temporary file remains.
        std::vector<std::string> out;
        for (const auto& name : FileNames(data))
            if (name.find(".download") != std::string::npos || name.front() == '.')
                out.push_back(name);
        return out;
    }
};

TEST_F(RemotePhaseTest, ANewerServerVersionDownloadsTheMissingFilesAndSavesTheMergedRecord) {
    // A server entry not above the installed version is never downloaded.
    EditServerRecord([](nlohmann::json& r) {
        // Version 0.9 is below the installed 1.0.0. The entry must therefore be missing both from
        // the downloads and from the merged record checked further down.
        r["list"].push_back({{"file", "old.bin"}, {"size", 3}, {"ver", "0.9"}});
    });
    // Read after the edit above, so that it is the exact text the server sends; the stored
    // "ostel.remote" is compared with it character for character.
    const std::string answer = ReadFile(serverRoot / "update.txt");

    ASSERT_EQ(RunUpdate(), Outcome::Entered);

    // The query.
    auto requests = server->Requests();
    // A fatal check, because front() on an empty list would be undefined behaviour.
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(requests.front().method, "POST");
    const auto& form = requests.front().params;
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(field("platform"), "Android");
    EXPECT_EQ(field("tag"), "beta");
    EXPECT_EQ(field("ver"), "1.0.0");
    EXPECT_EQ(field("ver_persistent"), "1.0.0");
    EXPECT_EQ(field("lang"), "English");
    EXPECT_EQ(field("device"), Engine::SystemInfo::deviceName());
    EXPECT_EQ(field("graphics"), Engine::SystemInfo::graphicsDeviceName());
    EXPECT_EQ(field("astc"), "True");
    EXPECT_EQ(field("package_name"), "com.corvane.test");
    EXPECT_GT(std::stoll(field("time")), 0);

    // The installed record was Base64; it is stored decoded.
    EXPECT_EQ(Preferences::GetString("ostel.local").front(), '{');
    EXPECT_EQ(Preferences::GetString("ostel.remote"), answer);

    // Only the new file, describe file first, whole and under its own name.
    // (Both are fetched at once; the describe file is checked and saved first.)
    EXPECT_THAT(server->Downloads(), testing::UnorderedElementsAre("/files/base-1.0.1.bin.des",
                                                                   "/files/base-1.0.1.bin"));
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), ReadFile(serverRoot / "base-1.0.1.bin"));
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin.des"), ReadFile(serverRoot / "base-1.0.1.bin.des"));
    EXPECT_TRUE(Leftovers().empty());
    // The logged count and size cover the data file alone: the describe file is fetched as well
    // but adds to neither, hence 1 file and the size of "base-1.0.1.bin".
    const auto size = fs::file_size(serverRoot / "base-1.0.1.bin");
    EXPECT_TRUE(log.Contains("Files to download:1 (" + std::to_string(size) + ")"));
    EXPECT_TRUE(trace.statePages.count(1));  // the download page was shown

    // Installed entries first, then the server's newer ones.
    auto saved = SavedRecord();
    EXPECT_EQ(saved.version, "1.0.1");
    EXPECT_EQ(FilesOf(saved), (std::vector<std::string>{"base.bin", "data.bin", "base-1.0.1.bin"}));
    EXPECT_EQ(AssetBundleLoader::Version, "1.0.1");
    EXPECT_EQ(StartedFiles(), UpdatedFiles());
    EXPECT_EQ(Hello(), "hello again");

    // The next start is current: it asks with the saved version and downloads nothing.
    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    // The server's list runs on across both starts. The 2 are the describe file and the data file
    // of the first start, so an unchanged total means that nothing was fetched this time.
    EXPECT_EQ(server->Downloads().size(), 2u);
    EXPECT_EQ(server->Requests().back().params.find("ver_persistent")->second, "1.0.1");
    EXPECT_TRUE(log.Contains("LastVersion:1.0.1"));
    EXPECT_EQ(StartedFiles(), UpdatedFiles());
    EXPECT_EQ(Hello(), "hello again");
}

TEST_F(RemotePhaseTest, TheSameVersionDownloadsNothingEvenWhenFilesAreMissing) {
    // The server's version equals the installed 1.0.0, although its list names a file at 1.0.1.
    // The record's own version decides whether downloads start, not the versions of its entries.
    server->SetVersionReply(200, R"({"version": "1.0.0", "list": [
        {"file": "later.bin", "size": 5, "ver": "1.0.1", "remote": false}]})");
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_TRUE(server->Downloads().empty());
    EXPECT_FALSE(trace.statePages.count(1));
    // The entry is still merged into the saved record, but as "later.bin" was not fetched, it is
    // missing from the started files below.
    EXPECT_EQ(FilesOf(SavedRecord()),
              (std::vector<std::string>{"base.bin", "data.bin", "later.bin"}));
    EXPECT_EQ(StartedFiles(), (std::vector<std::string>{D("base.bin"), D("data.bin")}));
    EXPECT_EQ(Hello(), "hello");
}

TEST_F(RemotePhaseTest, AFailedQueryShowsItsErrorAndTryAgainCompletesTheUpdate) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        Engine::SystemLanguage language;
        const char* shown;  // the text of "txt_error" (contained in it for HTTP errors)
        bool stored;        // whether the answer is kept under "ostel.remote"
    };
    using L = Engine::SystemLanguage;
    // `stored` separates two kinds of failure. An answer that is no usable record leaves no
    // "ostel.remote"; one that parses as a record but has a missing or blank version is kept and
    // fails afterwards. The language cases show that both kinds get the translated text.
    const Case cases[] = {
        {"HTTP error", 500, "boom", L::English, "500", false},
        {"no record", 200, "<html>oops</html>", L::English, "RemoteError", false},
        {"empty answer", 200, "", L::English, "RemoteError", false},
        {"a record of the wrong shape", 200, R"({"version": 2})", L::English, "RemoteError", false},
        {"no version", 200, R"({"list": []})", L::English, "RemoteVersionError", true},
        {"blank version", 200, R"({"version": "  "})", L::English, "RemoteVersionError", true},
        {"Chinese Traditional", 200, "oops", L::ChineseTraditional, "網絡出現錯誤，請重試", false},
        {"Chinese Simplified", 500, "boom", L::ChineseSimplified, "网络出现错误，请重试", false},
        {"Chinese", 200, R"({"list": []})", L::Chinese, "网络出现错误，请重试", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended with a completed update. Its files and saved preferences have to
        // go before the new run, or this case would start from 1.0.1 instead of a fresh device.
        fs::remove_all(data);
        Preferences::DeleteAll();
        Engine::Application::SetSystemLanguage(c.language);
        server->SetVersionReply(c.status, c.body);
        NewRun();
        // Downloads add up over the cases, so the check after the failure compares with this count
        // instead of zero.
        const auto downloads = server->Downloads().size();

        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_NE(trace.errorText.find(c.shown), std::string::npos) << trace.errorText;
        EXPECT_TRUE(trace.buttonsShownOnError);
        EXPECT_EQ(Page("state"), 0);
        EXPECT_EQ(Preferences::HasKey("ostel.remote"), c.stored);
        EXPECT_EQ(server->Downloads().size(), downloads);
        EXPECT_FALSE(AssetBundleLoader::Instance()->assetCollection);

        // The fixed reply has to be gone before the click, because try again sends a new query and
        // would otherwise get the same bad answer.
        server->ClearVersionReply();
        Click("btn_error");
        EXPECT_TRUE(log.Contains("AutoUpdate -> OnClickTryAgain"));
        EXPECT_EQ(Page("is_error"), 0);
        // Drive carries on in the same run after the click, so this covers recovery from the error
        // screen, not a restart.
        ASSERT_EQ(Drive(), Outcome::Entered);
        EXPECT_EQ(StartedFiles(), UpdatedFiles());
        EXPECT_EQ(Hello(), "hello again");
    }
}

TEST_F(RemotePhaseTest, AServerThatCannotBeReachedShowsTheConnectionError) {
    auto record =
        nlohmann::json::parse(*Corvane::Utils::DecodeBase64(ReadFile(installed / "update.txt")));
    record["updateURL"] = "http://127.0.0.1:1/version";  // nothing listens on port 1
    // Written back as plain JSON, not Base64: the installed record is read in both forms.
    WriteFile(installed / "update.txt", record.dump());
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_FALSE(trace.errorText.empty());
    // Rules out "RemoteError" and "RemoteVersionError", which stand for an answer that arrived but
    // could not be used. Here no answer came at all.
    EXPECT_EQ(trace.errorText.find("Remote"), std::string::npos);
}

// The version query gives up on a server that stops sending after the same stall time as every
// download, not after its whole time limit.
TEST_F(RemotePhaseTest, AStalledVersionQueryFailsAfterTheStallTime) {
    // The header announces 100 body bytes, but only the 10 of {"version" are sent before the
    // connection goes quiet. The client has a valid status and a started body and still waits for
    // 90 bytes.
    RawServer raw([](RawServer::Connection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\"");
        connection.Stall(60);
    });
    auto record =
        nlohmann::json::parse(*Corvane::Utils::DecodeBase64(ReadFile(installed / "update.txt")));
    record["updateURL"] = raw.Url("/version");
    WriteFile(installed / "update.txt", record.dump());
    // The scene is loaded by hand because the stall time can be set only once the controller
    // exists, and it has to be set before the query goes out.
    Engine::SceneManager::LoadScene("Update");
    // Short frames: the query waits for the local phase, which takes 0.2 s of game time.
    for (int i = 0; i < 100 && !Controller(); ++i) {
        // At most 100 frames of 0.001 s make 0.1 s of game time, which is below the 0.2 s of the
        // local phase. The query is therefore not yet under way when the loop ends.
        player->Step(0.001f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(Controller());
    Controller()->stallTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Drive(100'000), Outcome::Error);
    // Measured in real time. The server would hold the connection for 60 s, so an error within 20
    // s comes from the client giving up, not from the server closing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(trace.errorText.find("Transfer stalled: nothing received for 1 s"), std::string::npos)
        << trace.errorText;
}

TEST_F(RemotePhaseTest, AFileFailingThreeTimesReportsDownloadFailAndTryAgainResumes) {
    // Three failures use up exactly the three attempts of the first pass. The fourth request
    // succeeds, so try again works without clearing the fault.
    server->SetFault("base-1.0.1.bin", {.failures = 3});
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_EQ(trace.errorText, "DownloadFail");
    // The data file is fetched only once its describe file arrived.
    EXPECT_EQ(server->Downloads(),
              (std::vector<std::string>{"/files/base-1.0.1.bin.des", "/files/base-1.0.1.bin",
                                        "/files/base-1.0.1.bin", "/files/base-1.0.1.bin"}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "[AssetUpdate] error:"), 3);
    EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));  // the error page's body is not saved
    EXPECT_TRUE(fs::exists(data / "base-1.0.1.bin.des"));

    Click("btn_error");
    ASSERT_EQ(Drive(), Outcome::Entered);
    // Try again starts with a new version query instead of going straight back to the failed
    // download.
    EXPECT_EQ(server->Queries(), 2);
    // Both passes count one file: the describe file saved by the first pass does not make its data
    // file count as present.
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "Files to download:1"), 2);
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), ReadFile(serverRoot / "base-1.0.1.bin"));
    EXPECT_EQ(StartedFiles(), UpdatedFiles());
    EXPECT_EQ(Hello(), "hello again");
}

TEST_F(RemotePhaseTest, AnUpdateThatDoesNotFitWritesNothingAndTryAgainChecksAgain) {
    // The free space function is shared by the whole program. The destructor puts it back even
    // when a fatal check leaves the test early; otherwise later tests would call a lambda that
    // refers to a local variable that is gone.
    struct Restore {
        decltype(App::AutoUpdate::freeSpace) saved = App::AutoUpdate::freeSpace;
        ~Restore() { App::AutoUpdate::freeSpace = saved; }
    } restore;
    std::optional<std::uint64_t> free = 10;
    // `free` is captured by reference, so assigning to it later changes what the controller is
    // told without setting the function again.
    App::AutoUpdate::freeSpace = [&free](const std::string&) { return free; };
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_TRUE(trace.errorText.starts_with("Not enough free space: ")) << trace.errorText;
    EXPECT_TRUE(trace.errorText.ends_with(" needed, 10 free")) << trace.errorText;
    // The space check comes before the first request, so neither the describe file nor the data
    // file was asked for.
    EXPECT_TRUE(server->Downloads().empty());
    EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));
    EXPECT_TRUE(Leftovers().empty());

    free = std::nullopt;  // unknown: the update goes on
    Click("btn_error");
    ASSERT_EQ(Drive(), Outcome::Entered);
    EXPECT_EQ(server->Queries(), 2);
    EXPECT_EQ(StartedFiles(), UpdatedFiles());
}

TEST_F(RemotePhaseTest, ACutShortDataFileIsNeverSavedUnderItsName) {
    struct Case {
        const char* what;
        bool closeEarly;
        const char* warning;
    };
    const Case cases[] = {
        {"shorter body with its own length", false, "size error"},
        {"connection closed with bytes owed", true, "[AssetUpdate] error:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        // The fault stays in place for the whole run, so all three attempts end short. In the
        // first case the announced length matches the short body, and only the size in the record
        // shows the loss; in the second the transfer itself fails.
        server->SetFault("base-1.0.1.bin", {.cut = 100, .closeEarly = c.closeEarly});
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_EQ(trace.errorText, "DownloadFail");
        EXPECT_EQ(log.Count(Engine::LogLevel::Warning, c.warning), 3);
        EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));
        // The streamed front() is evaluated only when the check fails, and then the list is not
        // empty.
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();

        server->ClearFaults();
        Click("btn_error");
        ASSERT_EQ(Drive(), Outcome::Entered);
        EXPECT_EQ(fs::file_size(data / "base-1.0.1.bin"),
                  fs::file_size(serverRoot / "base-1.0.1.bin"));
        EXPECT_EQ(Hello(), "hello again");
    }
}

TEST_F(RemotePhaseTest, TheRecordsDigestsAndDescribeSizeCatchDamagedDownloads) {
    const fs::path file = serverRoot / "base-1.0.1.bin";
    const fs::path des = serverRoot / "base-1.0.1.bin.des";
    const std::string goodData = ReadFile(file), goodDes = ReadFile(des);
    // XOR with a nonzero value is certain to change the middle byte while the length stays the
    // same, so a size check passes and only the digest can tell. The input must not be empty.
    auto flipped = [](std::string bytes) {
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        return bytes;
    };
    struct Case {
        const char* what;
        fs::path damaged;
        std::string bytes;
        const char* warning;
    };
    const Case cases[] = {
        {"data file, same size", file, flipped(goodData), "sign error"},
        {"describe file, same size", des, flipped(goodDes), "sign error"},
        {"describe file, longer", des, goodDes + "x", "size error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are restored before one is damaged, so a case never inherits the damage of
        // the case before it.
        WriteFile(file, goodData);
        WriteFile(des, goodDes);
        WriteFile(c.damaged, c.bytes);
        fs::remove_all(data);
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_EQ(trace.errorText, "DownloadFail");
        // Two cases in a row expect exactly 3 "sign error" warnings, which holds because the log
        // starts afresh with NewRun; without that the second would count 6.
        EXPECT_EQ(log.Count(Engine::LogLevel::Warning, c.warning), 3);
        // This holds for a damaged describe file too: the data file is not saved while its
        // describe file is refused.
        EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));
    }
    // A record without digests and describe size takes the same-size damage as before.
    WriteFile(file, flipped(goodData));
    WriteFile(des, goodDes);
    EditServerRecord([](nlohmann::json& r) {
        for (auto& entry : r["list"]) {
            // An MD5 digest is 128 bits, or 32 hex digits. Checking it before the removal proves
            // that the record did carry digests, so the run below differs from the cases above by
            // their absence.
            EXPECT_EQ(entry["md5"].get<std::string>().size(), 32u);
            entry.erase("md5");
            entry.erase("desMd5");
            entry.erase("desSize");
        }
    });
    fs::remove_all(data);
    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    // With "size" still in the entry and matching, the flipped file passes and is saved as it
    // came.
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), flipped(goodData));
}

TEST_F(RemotePhaseTest, ResetEndsTheDownloadClearsTheDownloadFolderAndStartsOver) {
    WriteFile(data / "WebCache/keep.txt", "cached");
    server->SetFault("base-1.0.1.bin", {.stall = true});
    Engine::SceneManager::LoadScene("Update");
    // The data file is fetched ahead while its describe file is saved.
    for (int i = 0; i < 4000 && !(server->stalled() && fs::exists(data / "base-1.0.1.bin.des"));
         ++i) {
        // Each round advances 0.05 s of game time and then sleeps briefly, so that the server's
        // and the transfer's threads get real time to work. The loop ends once the data transfer
        // hangs and the describe file is on disk.
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(server->stalled());
    // A transfer must be in progress at the click; otherwise the reset would have nothing to end.
    ASSERT_TRUE(Controller()->current);

    Click("btn_reset");
    EXPECT_TRUE(log.Contains("AutoUpdate -> OnClickReset"));
    for (const char* name : {"base.bin", "data.bin", "base-1.0.1.bin.des"})
        EXPECT_TRUE(log.Contains("Delete:" + D(name))) << name;
    // The reset deletes the content files but leaves the web cache folder inside the download
    // folder alone.
    EXPECT_TRUE(fs::exists(data / "WebCache/keep.txt"));
    EXPECT_EQ(Page("state"), 0);
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();

    // The fault is cleared before the held connection is released, so that the new run's request
    // for the same file does not stall again.
    server->ClearFaults();
    server->Release();
    ASSERT_EQ(Drive(), Outcome::Entered);
    // The ended download was neither retried nor reported; the new run copied and fetched anew.
    EXPECT_FALSE(log.Contains("DownloadFail"));
    // Once for the run before the reset and once for the run after it; the log is not cleared in
    // between, as there is no NewRun.
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "BaseVersion:1.0.0"), 2);
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), ReadFile(serverRoot / "base-1.0.1.bin"));
    EXPECT_EQ(StartedFiles(), UpdatedFiles());
    EXPECT_EQ(Hello(), "hello again");
}

TEST_F(RemotePhaseTest, AKilledUpdateLeavesNoPartialFileAndTheNextStartCompletesIt) {
    server->SetFault("base-1.0.1.bin", {.stall = true});
    // The stall gives a fixed moment for the kill: the child is in the middle of the data file,
    // with bytes still owed.
    ASSERT_TRUE(KillAChildRunOnceStalled());
    EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));

    server->ClearFaults();
    server->Release();
    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_EQ(ReadFile(data / "base-1.0.1.bin"), ReadFile(serverRoot / "base-1.0.1.bin"));
    // The copies made from the installed folder must be whole as well, whether the killed child or
    // this start made them.
    for (const char* name : {"base.bin", "data.bin"})
        EXPECT_EQ(ReadFile(data / name), ReadFile(installed / name)) << name;
    EXPECT_EQ(Hello(), "hello again");
}

// The child of the test above: the same device starts the update and runs until it is killed.
TEST(ChildRun, DISABLED_UpdateUntilKilled) {
    // The folder is handed over by the parent test. Without it the test skips, so running disabled
    // tests by hand does not end up in the endless loop below.
    const fs::path dir = ChildDir();
    if (dir.empty()) GTEST_SKIP() << "runs as a child of a test";
    UpdateFixture::ConfigureDevice(dir, std::make_shared<Activity>());
    Engine::Player player;
    Engine::SceneManager::LoadScene("Update");
    // There is no way out except the kill, so no destructor or shutdown code tidies the disk
    // before the parent looks at it.
    for (;;) {
        player.Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST_F(RemotePhaseTest, ADownloadRootOnTheLocalDiskIsNeverRead) {
    for (const std::string& root :
         {"file://" + serverRoot.string() + "/", "FILE://localhost" + serverRoot.string() + "/",
          serverRoot.string() + "/"}) {
        SCOPED_TRACE(root);
        // All three roots lead to the folder where the files really exist: a file URL, one with an
        // upper-case scheme and a host, and a bare path. A client that read local files would
        // succeed here, so the failure shows that the root was refused.
        EditServerRecord([&](nlohmann::json& r) { r["downloadRoot"] = root; });
        fs::remove_all(data);
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_EQ(trace.errorText, "DownloadFail");
        EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin"));
        EXPECT_FALSE(fs::exists(data / "base-1.0.1.bin.des"));
    }
}

TEST_F(RemotePhaseTest, UnsafeFileNamesFromTheServerAreRefusedAndNeverWritten) {
    // This folder lies beside the download folder, as the target for names that climb out, and the
    // link made below leads into it from within.
    fs::create_directories(tmp.Path() / "outside");
    fs::create_directories(data);
    fs::create_directory_symlink(tmp.Path() / "outside", data / "link");
    struct Case {
        const char* what;
        std::string file;
        fs::path wouldBe;  // where a careless write would land
    };
    // For example, "sub/../../outside/up2.bin" goes into "sub", back to the download folder, up to
    // its parent and then into "outside". The NUL name is built as a std::string so that the part
    // after the zero byte survives; as a C string it would end at "nul.bin".
    const Case cases[] = {
        {"absolute", (tmp.Path() / "outside/abs.bin").string(), tmp.Path() / "outside/abs.bin"},
        {"climbing out", "../outside/up.bin", tmp.Path() / "outside/up.bin"},
        {"climbing out later", "sub/../../outside/up2.bin", tmp.Path() / "outside/up2.bin"},
        {"backslash", "..\\outside\\bs.bin", tmp.Path() / "outside/bs.bin"},
        {"NUL", std::string("nul.bin") + '\0' + "/../../outside/nul.bin",
         tmp.Path() / "outside/nul.bin"},
        {"through a linked folder", "link/linked.bin", tmp.Path() / "outside/linked.bin"},
        // Folders, not files: neither their describe file nor anything else is fetched.
        {"empty", "", tmp.Path() / "outside/empty"},
        {"dot", ".", tmp.Path() / "outside/dot"},
        {"trailing slash", "sub/", tmp.Path() / "outside/sub"},
        {"the web cache", "WebCache", data / "WebCache"},
        {"inside the web cache", "WebCache/%2fimg.png", data / "WebCache/%2fimg.png"},
        // Names the content build refuses: the host agrees.
        {"in new folders", "sub/deeper/x.bin", data / "sub"},
        {"the saved record's own name", "update.txt", data / "update.txt"},
        {"a describe file's name", "x.bin.des", data / "x.bin.des"},
        {"a bidirectional control", "evil\u202Enib.exe", data / "evil\u202Enib.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused entry comes first, so nothing else is downloaded before it fails.
        EditServerRecord([&](nlohmann::json& r) {
            auto& list = r["list"];
            // In the first round this drops a 1.0.1 entry at the front of the packed list, and in
            // later rounds the entry the previous case inserted. The list thus holds one refused
            // name at a time. The version 1.0.1 is above the installed one, so the entry is due
            // for download.
            if (list.front()["ver"] == "1.0.1") list.erase(list.begin());
            list.insert(list.begin(),
                        nlohmann::json{{"file", c.file}, {"size", 10}, {"ver", "1.0.1"}});
        });
        // Unlike the other loops, this one does not empty the download folder between cases,
        // because the link in it is needed for "link/linked.bin".
        NewRun();
        const auto before = server->Downloads().size();
        ASSERT_EQ(RunUpdate(), Outcome::Error);
        EXPECT_EQ(trace.errorText, "DownloadFail");
        EXPECT_GE(log.Count(Engine::LogLevel::Error, "refused file name"), 1);
        // The name is refused before any request is made, so even the describe file is not asked
        // for.
        EXPECT_EQ(server->Downloads().size(), before);
        EXPECT_FALSE(fs::exists(c.wouldBe));
        EXPECT_FALSE(fs::exists(c.wouldBe.string() + ".des"));
    }
    // Catches a write under a name that the checks for single paths above did not foresee.
    EXPECT_TRUE(fs::is_empty(tmp.Path() / "outside"));
}

}  // namespace
}  // namespace UpdateTest
