// The update screen: read from the installed content when it ships one, else the built-in one;
// the progress line while a file downloads.

#include "update/update_fixture.h"

namespace UpdateTest {
namespace {

class UpdateScreenTest : public UpdateFixture {};

TEST_F(UpdateScreenTest, TheInstalledPackageIsUsedAndTheBuiltInOneStandsIn) {
    PackInstalled(false);
    const std::string custom = R"({"version": 1, "id": "mine", "items": [
        {"id": "m", "name": "Main", "type": "component", "width": 100, "height": 100,
         "controllers": [{"name": "state", "pages": ["a", "b"]},
                         {"name": "is_error", "pages": ["no", "yes"]}],
         "children": [{"type": "text", "name": "txt_loading", "text": "Custom screen"}]}]})";
    struct Case {
        const char* what;
        std::optional<std::string> file;
        const char* id;
        bool errorLogged;
    };
    const Case cases[] = {
        {"shipped", custom, "mine", false},
        {"missing", std::nullopt, "update", false},
        {"malformed", std::string("{\"items\": 3}"), "update", true},
        {"without Main", std::string(R"({"items": []})"), "update", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(installed / App::kUpdateScreenFile);
        if (c.file) WriteFile(installed / App::kUpdateScreenFile, *c.file);
        NewRun();
        // Whatever the screen lacks is skipped: the update runs to its end on any of them.
        ASSERT_EQ(RunUpdate(), Outcome::Entered);
        ASSERT_FALSE(trace.loadingTexts.empty());
        EXPECT_EQ(trace.loadingTexts.front(), c.file == custom ? "Custom screen" : "Loading...");
        EXPECT_EQ(log.Count(Engine::LogLevel::Error, "update screen"), c.errorLogged ? 1 : 0);
        auto package = UI::Package::GetByName(App::kUpdateScreenPackage);
        ASSERT_TRUE(package);
        EXPECT_EQ(package->id(), c.id);
    }
}

// The background picture is optional: absent, it is no warning; present, it is loaded (and a
// damaged one is reported).
TEST_F(UpdateScreenTest, AnAbsentBackgroundPictureIsNoWarning) {
    PackInstalled(false);
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "damaged" : "absent");
        fs::remove(installed / "loading.jpg");
        if (present) WriteFile(installed / "loading.jpg", "not a picture");
        NewRun();
        ASSERT_EQ(RunUpdate(), Outcome::Entered);
        player->StepFrames(3, 0.05f);
        EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "loading.jpg"), present ? 1 : 0);
    }
}

TEST_F(UpdateScreenTest, TheBuiltInScreenHasEveryPartTheControllerUses) {
    auto package = UI::Package::AddPackageFromText(App::DefaultUpdateScreenPackage(), "Check");
    auto main = Engine::RefCast<UI::Component>(package->CreateObject(App::kUpdateScreenComponent));
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->GetChild<UI::TextField>("txt_loading"));
    EXPECT_TRUE(main->GetChild<UI::TextField>("txt_error"));
    EXPECT_TRUE(main->GetChild<UI::Button>("btn_error"));
    EXPECT_TRUE(main->GetChild<UI::Button>("btn_reset"));
    EXPECT_TRUE(main->GetChild<UI::Loader>("bg"));
    EXPECT_TRUE(main->GetChild<UI::ProgressBar>("bar"));
    for (const char* optional : {"txt_ver", "txt_wait", "first"})
        EXPECT_TRUE(main->GetChild(optional)) << optional;
    ASSERT_TRUE(main->GetController("state"));
    ASSERT_TRUE(main->GetController("is_error"));
    EXPECT_EQ(main->GetController("is_error")->pageCount(), 2);
    // The buttons show on the error page only.
    EXPECT_FALSE(main->GetChild("btn_error")->IsShown());
    main->GetController("is_error")->SetSelectedIndex(1);
    EXPECT_TRUE(main->GetChild("btn_error")->IsShown());
    EXPECT_TRUE(main->GetChild("btn_reset")->IsShown());
}

TEST_F(UpdateScreenTest, TheProgressLineFollowsTheDownload) {
    PackInstalled(true);
    PackUpdate();
    // The tip of the record replaces the line's format (composite formatting, field widths
    // included); the words are the tips.
    EditServerRecord([](nlohmann::json& r) { r["words"] = {"first tip", "second tip"}; });
    auto record = nlohmann::json::parse(ReadFile(installed / "update.txt"));
    record["tip"] = "{0}|{1,-16}|{2}|{3}|{4,2}/{5}";
    WriteFile(installed / "update.txt", record.dump());
    server->SetFault("base-1.0.1.bin", {.stall = true});

    Engine::SceneManager::LoadScene("Update");
    for (int i = 0; i < 4000 && !server->stalled(); ++i) {
        player->Step(0.05f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(server->stalled());
    auto screen = Screen();
    ASSERT_TRUE(screen);
    const auto size = static_cast<std::int32_t>(fs::file_size(serverRoot / "base-1.0.1.bin"));
    auto expected = [&] {
        return "|base-1.0.1.bin  |" +
               App::AutoUpdate::_GetFileSize(Controller()->DownloadSize()) + "|" +
               App::AutoUpdate::_GetFileSize(size) + "| 0/1";
    };
    // The bytes sent before the stall reach the main thread from the transfer thread some
    // frames later (how many depends on the machine's load); the line follows in the frame after.
    std::string line;
    for (int i = 0; i < 4000; ++i) {
        player->Step(0.05f);
        line = screen->GetChild("txt_loading")->text();
        if (i >= 4 && line.substr(line.find('|')) == expected()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(Page("state"), 1);
    EXPECT_EQ(Page("is_error"), 0);
    EXPECT_EQ(line.substr(line.find('|')), expected());
    EXPECT_EQ(line.substr(0, line.find('|')), "first tip");  // less than 1 MiB received
    auto bar = screen->GetChild<UI::ProgressBar>("bar");
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), 100);

    server->Release();
    EXPECT_EQ(Drive(), Outcome::Entered);
}

}  // namespace
}  // namespace UpdateTest
