// Localisation files loaded through the loader facade from packed content: the lookup and
// fallback rules, random variants, what leaves a loader without data, and the static front.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "external/i18n_fixture.h"
#include "platform/engine/random.h"

namespace Corvane::I18NTesting {
namespace {

using External::I18N;
using External::I18NLoader;

TEST_F(I18NTest, LooksUpSectionsAndEntries) {
    auto lang = Loaded("lang");
    const std::pair<const char*, const char*> cases[] = {
        {"hello", "Hello, {0}!"},  // without arguments the braces stay as they are
        {"~/hello", "Hello, {0}!"},
        {"menu/title", "Main menu"},
        {"a/b/c", "deep"},  // split at the first "/" only
        {"a/b", "shallow"},
        {"menu/", "nameless entry"},
        {"/x", "nameless section"},
        {"number", "42"},  // other kinds of node read as their JSON text
        {"flag", "true"},
        {"object", R"({"a":1})"},
        {"Hello", "Hello"},  // keys are case-sensitive
        {"missing", "missing"},
        {"menu/missing", "menu/missing"},
        {"nosuch/title", "nosuch/title"},
        {"words/x", "words/x"},  // a section that is a text
        {"list/0", "list/0"},    // a section that is an array
        {"a", "a"},              // a section name is no entry of "~"
        {"nothing", "nothing"},  // a null entry
        {"empty", "empty"},      // an empty array
        {"", ""},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lang->Load(key), expected);
        EXPECT_EQ(lang->Load(key, {}), expected);
    }
}

TEST_F(I18NTest, ArgumentsFillThePlaceholders) {
    auto lang = Loaded("lang");
    EXPECT_EQ(lang->Load("hello", {"Ann"}), "Hello, Ann!");
    EXPECT_EQ(lang->Load("pair", {"a", "b", "unused"}), "b and a");
    EXPECT_EQ(lang->Load("only", {"me"}), "Only me");
    // A key that answers with itself is never formatted.
    EXPECT_EQ(lang->Load("missing {0}", {"x"}), "missing {0}");
    // Without arguments a malformed text is given as it stands; with them it is an error.
    EXPECT_EQ(lang->Load("bad"), "broken {");
    EXPECT_THROW(lang->Load("bad", {"x"}), Engine::FormatError);
    EXPECT_THROW(lang->Load("plain", {"x"}), Engine::FormatError);
    EXPECT_THROW(lang->Load("pair", {"a"}), Engine::FormatError);
}

TEST_F(I18NTest, VariantsAreDrawnFromTheSharedGenerator) {
    auto lang = Loaded("lang");
    const std::vector<std::string> bye = {"Bye", "See you", "Farewell"};
    // The same seed gives the same draws, so the variants follow the engine's generator.
    Engine::Random::InitState(7);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back(bye[static_cast<std::size_t>(Engine::Random::Range(0, 3))]);
    Engine::Random::InitState(7);
    std::vector<std::string> got;
    for (int i = 0; i < 30; ++i)
        got.push_back(lang->Load("bye"));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
              std::set<std::string>(bye.begin(), bye.end()));

    // A chosen variant is read as its text.
    std::set<std::string> odd;
    for (int i = 0; i < 100; ++i)
        odd.insert(lang->Load("odd"));
    EXPECT_EQ(odd, (std::set<std::string>{"7", "null"}));
}

TEST_F(I18NTest, AnswersWithKeysUntilTheFileHasLoaded) {
    auto lang = std::make_shared<I18NLoader>();
    EXPECT_EQ(lang->Load("menu/title"), "menu/title");
    lang->LoadFile("lang");
    EXPECT_FALSE(lang->IsLoaded());
    EXPECT_EQ(lang->Load("hello", {"Ann"}), "hello");
    ASSERT_TRUE(StepUntil([&] { return lang->IsLoaded(); }));
    EXPECT_EQ(lang->Load("menu/title"), "Main menu");
}

TEST_F(I18NTest, FilesWithoutTextsLeaveTheDataAsItWas) {
    Engine::LogCapture log;
    // A fresh loader stays without data.
    std::map<std::string, std::shared_ptr<I18NLoader>> fresh;
    for (const char* name : {"missing", "empty", "broken"}) {
        fresh[name] = std::make_shared<I18NLoader>();
        fresh[name]->LoadFile(name);
    }
    // A loader that has data keeps it.
    auto kept = Loaded("lang");
    for (const char* name : {"missing", "empty", "broken"})
        kept->LoadFile(name);

    Loaded("alt");  // loaded after every request above has completed
    for (int i = 0; i < 5; ++i)
        player.Step(1.0f / 60);
    for (const auto& [name, loader] : fresh) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loader->IsLoaded());
        EXPECT_EQ(loader->Load("hello", {"x"}), "hello");
    }
    EXPECT_EQ(kept->Load("menu/title"), "Main menu");
    // The text that is not JSON is an error of the completion, logged and not passed on.
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "[I18N] Configs/broken.json is not JSON"), 2);

    // A file whose JSON is null or not an object answers with keys, and replaces earlier data.
    for (const char* name : {"null", "array"}) {
        SCOPED_TRACE(name);
        kept->LoadFile(name);
        ASSERT_TRUE(StepUntil([&] { return kept->Load("menu/title") == "menu/title"; }));
        EXPECT_EQ(kept->Load("hello"), "hello");
        kept = Loaded("lang");
    }
    // A later file replaces the data.
    kept->LoadFile("alt");
    ASSERT_TRUE(StepUntil([&] { return kept->Load("menu/title") == "Menu"; }));
    EXPECT_EQ(kept->Load("a/b"), "a/b");
}

TEST_F(I18NTest, WithoutLoaderComponentTheLoadIsRefused) {
    Engine::Object::DestroyImmediate(game.shared());
    game = {};
    Engine::LogCapture log;
    auto lang = I18N::LoadFile("lang", true);
    EXPECT_TRUE(log.Contains("[Loader] inst is null! uri:Configs/lang.json"));
    for (int i = 0; i < 10; ++i)
        player.Step(1.0f / 60);
    EXPECT_FALSE(lang->IsLoaded());
    EXPECT_EQ(I18N::Load("menu/title"), "menu/title");
}

TEST_F(I18NTest, ALoaderDroppedBeforeItsFileArrivesIsLeftAlone) {
    auto dropped = std::make_shared<I18NLoader>();
    dropped->LoadFile("lang");
    std::weak_ptr<I18NLoader> watch = dropped;
    dropped.reset();
    EXPECT_TRUE(watch.expired());  // the pending load does not keep it alive
    auto destroyed = std::make_shared<I18NLoader>();
    destroyed->LoadFile("lang");
    Engine::Object::DestroyImmediate(destroyed);
    auto other = Loaded("lang");
    EXPECT_FALSE(destroyed->IsLoaded());
    EXPECT_EQ(other->Load("menu/title"), "Main menu");
}

TEST_F(I18NTest, TheFrontForwardsToTheDefaultLoader) {
    EXPECT_EQ(I18N::Load("hello", {"x"}), "hello");  // no default loader yet
    EXPECT_EQ(I18N::DefaultLoader(), nullptr);

    auto lang = I18N::LoadFile("lang", true);
    auto alt = I18N::LoadFile("alt", false);
    EXPECT_FALSE(lang->IsLoaded());  // returned at once, the file arrives later
    EXPECT_EQ(I18N::Load("hello", {"x"}), "hello");
    ASSERT_TRUE(StepUntil([&] { return lang->IsLoaded() && alt->IsLoaded(); }));
    EXPECT_EQ(I18N::DefaultLoader(), lang);
    EXPECT_EQ(I18N::GetLoader("lang"), lang);
    EXPECT_EQ(I18N::GetLoader("alt"), alt);
    EXPECT_EQ(I18N::GetLoader("nosuch"), nullptr);
    EXPECT_EQ(I18N::Load("hello", {"Ann"}), "Hello, Ann!");
    EXPECT_EQ(I18N::Load("menu/title"), "Main menu");
    EXPECT_THROW(I18N::Load("bad", {"x"}), Engine::FormatError);

    // Loading a name again makes a new loader; the old one keeps its data.
    auto alt2 = I18N::LoadFile("alt", true);
    EXPECT_NE(alt2, alt);
    EXPECT_EQ(I18N::GetLoader("alt"), alt2);
    EXPECT_EQ(I18N::Load("menu/title"), "menu/title");  // the new default has no data yet
    ASSERT_TRUE(StepUntil([&] { return alt2->IsLoaded(); }));
    EXPECT_EQ(I18N::Load("hello", {"Bo"}), "Hi, Bo!");
    EXPECT_EQ(alt->Load("menu/title"), "Menu");
    EXPECT_EQ(lang->Load("menu/title"), "Main menu");

    I18N::Reset();
    EXPECT_EQ(I18N::Load("hello", {"Bo"}), "hello");
    EXPECT_EQ(I18N::GetLoader("alt"), nullptr);
}

}  // namespace
}  // namespace Corvane::I18NTesting
