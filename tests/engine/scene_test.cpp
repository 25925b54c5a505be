/*
 * Checks how scenes replace or join each other and which objects can be found afterwards. The
 * fixture registers two small scenes by name; loading one runs its builder, and the tests then
 * look at its roots, the active scene and path searches. A synchronous load builds its objects
 * before it returns, while an asynchronous one needs a player step, as does the removal of a
 * replaced scene's objects.
 */
#include <gtest/gtest.h>

#include "recorder.h"

using namespace Engine;

namespace {

constexpr float kDt = 0.1f;

class SceneTest : public ::testing::Test {
protected:
    EngineTest::Journal journal;
    LogCapture log;
    Player player;

    void SetUp() override {
        // The builder runs when the scene is loaded, not here; the objects it creates become roots
        // of that scene.
        SceneManager::RegisterBuiltIn("Menu", [](Scene&) {
            GameObject::Create("Title");
            GameObject::Create("Buttons");
        });
        SceneManager::RegisterBuiltIn("Level", [](Scene&) { GameObject::Create("World"); });
    }
};

std::vector<std::string> RootNames(Scene* s) {
    std::vector<std::string> names;
    for (auto& r : s->GetRootGameObjects())
        names.push_back(r->name());
    return names;
}

TEST_F(SceneTest, LoadSingleReplacesAndPersistentObjectsSurvive) {
    Scene* menu = SceneManager::LoadScene("Menu");
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    EXPECT_EQ(RootNames(menu), (std::vector<std::string>{"Title", "Buttons"}));

    auto keeper = GameObject::Create("Game");
    keeper->AddComponent<EngineTest::Recorder>(&journal, "game");
    // The object was created while Menu was active; left there, it would be destroyed by the next
    // single load.
    GameObject::DontDestroyOnLoad(keeper);
    auto title = GameObject::Find("/Title");
    ASSERT_TRUE(title);

    Scene* level = SceneManager::LoadScene("Level");
    // The scene counts as unloaded at once, while its objects live until the end of the next step.
    EXPECT_FALSE(menu->isLoaded());
    EXPECT_EQ(SceneManager::GetActiveScene(), level);
    player.Step(kDt);
    EXPECT_FALSE(title);  // destroyed at the end of the frame of the load
    EXPECT_TRUE(keeper);
    EXPECT_TRUE(GameObject::Find("/Game"));
    EXPECT_TRUE(GameObject::Find("/World"));
    EXPECT_FALSE(GameObject::Find("/Title"));
    EXPECT_EQ(keeper->scene(), SceneManager::PersistentScene());
    EXPECT_EQ(SceneManager::GetSceneByName("Level"), level);
    EXPECT_EQ(SceneManager::GetSceneByName("Menu"), nullptr);
}

TEST_F(SceneTest, AdditiveKeepsTheActiveScene) {
    Scene* menu = SceneManager::LoadScene("Menu");
    Scene* level = SceneManager::LoadScene("Level", LoadSceneMode::Additive);
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    EXPECT_EQ(SceneManager::GetLoadedScenes(), (std::vector<Scene*>{menu, level}));
    EXPECT_TRUE(GameObject::Find("Title"));
    EXPECT_TRUE(GameObject::Find("/World"));
}

TEST_F(SceneTest, FindWithPathsAndInactiveObjects) {
    SceneManager::LoadScene("Menu");
    auto label = GameObject::Create("Label");
    // Reparenting takes Label off the root level, so its full path now runs through Buttons.
    label->transform()->SetParent(GameObject::Find("/Buttons")->transform());
    EXPECT_EQ(GameObject::Find("/Buttons/Label"), label);
    EXPECT_EQ(GameObject::Find("Label"), label);
    EXPECT_FALSE(GameObject::Find("/Label"));  // not top-level
    label->SetActive(false);
    EXPECT_FALSE(GameObject::Find("Label"));  // search without "/" sees active objects only
}

// The name refers to the caller's temporary string. It is read before the first await, while that
// string still exists; after the await it would dangle.
Routine LoadAndWait(const std::string& name, EngineTest::Journal* j) {
    auto op = SceneManager::LoadSceneAsync(name);
    j->push_back("requested");
    co_await WaitFor(op);
    j->push_back("loaded " + SceneManager::GetActiveScene()->name());
}

TEST_F(SceneTest, AsyncLoadBuildsAndResumesInTheCompletionPhaseOfTheFrame) {
    auto go = GameObject::Create("loader");
    // Keeps the loader and its waiting routine out of the scene that the load replaces.
    GameObject::DontDestroyOnLoad(go);
    auto host = go->AddComponent<EngineTest::Quiet>();
    host->StartRoutine(LoadAndWait("Level", &journal));
    EXPECT_EQ(journal, (EngineTest::Journal{"requested"}));
    EXPECT_FALSE(GameObject::Find("/World"));
    player.Step(kDt);
    EXPECT_TRUE(GameObject::Find("/World"));
    EXPECT_EQ(journal.back(), "loaded Level");
}

TEST_F(SceneTest, UnknownSceneIsAnError) {
    EXPECT_THROW(SceneManager::LoadScene("Nowhere"), ArgumentError);
    // The asynchronous form does not throw: it logs one error and returns null.
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    EXPECT_EQ(log.Count(LogLevel::Error, "Nowhere"), 1);
}

}  // namespace
