/*
 * Drives the toolkit's controllers, bars, tweens, transitions, loaders and other widgets, with
 * time and loading under the test's control. Time moves only through the player's Step calls, so
 * values in between can be worked out by hand. Exceptions from change listeners, tween callbacks
 * and transition hooks are expected in the log, while one from a loader's load hook has to reach
 * the caller. ManualLoader stands in for an outside source of textures: a load stays open until
 * the test answers it. The test of tweens across players leaves the fixture out, as it needs
 * stretches with no player running.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "ui_fixture.h"

using namespace UI;

namespace {

// A quarter has an exact binary form, so four steps make exactly one second and the end of a tween
// does not hang on rounding.
constexpr float kDt = 0.25f;

class WidgetsTest : public UITest::UITestBase {};

TEST_F(WidgetsTest, ControllerSelectsPagesAndReportsChanges) {
    auto box = Create<Component>();
    auto state = box->AddController("state", {"idle", "busy", "error"});
    EXPECT_EQ(state->parent().get(), box.get());
    // Names are unique within a component, so the second "state" is refused.
    EXPECT_THROW(box->AddController("state", {}), Engine::ArgumentError);
    std::vector<std::string> seen;
    state->OnChanged([&](Controller& c) {
        seen.push_back(std::to_string(c.previousIndex()) + ">" + c.selectedPage());
    });
    // Registered behind the recorder and throwing on each call. The two reported changes below
    // therefore leave two log entries, and the controller still changes page.
    state->OnChanged([](Controller&) { throw std::runtime_error("listener fault"); });

    state->SetSelectedIndex(1);
    state->SetSelectedIndex(1);  // unchanged: no event
    state->SetSelectedPage("error");
    state->SetSelectedIndexSilently(0);
    // "0>busy" means that index 0 was left for page "busy". The silent change back to 0 is missing
    // although it took effect.
    EXPECT_EQ(seen, (std::vector<std::string>{"0>busy", "1>error"}));
    EXPECT_EQ(state->selectedIndex(), 0);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "listener fault"), 2);

    // Three pages allow 0 to 2. Selecting an unknown page throws, but asking for its index gives
    // -1.
    EXPECT_THROW(state->SetSelectedIndex(3), Engine::IndexError);
    EXPECT_THROW(state->SetSelectedIndex(-1), Engine::IndexError);
    EXPECT_THROW(state->SetSelectedPage("gone"), Engine::ArgumentError);
    EXPECT_EQ(state->GetPageIndex("gone"), -1);
    // A controller without pages is allowed and has nothing selected, which reads as -1.
    EXPECT_EQ(box->AddController("empty", {})->selectedIndex(), -1);

    box->Dispose();
    EXPECT_FALSE(state);
}

TEST_F(WidgetsTest, ProgressBarTweensItsValueOnGameTime) {
    auto bar = BuildMain()->GetChild<ProgressBar>("bar");
    bar->SetValue(0);
    bool done = false;
    auto tween = bar->TweenValue(100, 1);
    // The ease can still be set after the call because the tween first moves in a later frame.
    // Linear makes the value after a quarter second exactly 25.
    tween->SetEase(Ease::Linear).OnComplete([&] { done = true; });
    EXPECT_EQ(bar->value(), 0);  // moves in the Tween phase of the next frames

    player.Step(kDt);
    // 100 * 0.25 = 25, and the title and the bar child (400 * 0.25 = 100) follow in the same
    // frame.
    EXPECT_DOUBLE_EQ(bar->value(), 25);
    EXPECT_EQ(bar->GetChild("title")->text(), "25/100");
    EXPECT_FLOAT_EQ(bar->GetChild("bar")->width(), 100);

    Engine::Time::SetTimeScale(0);  // game time stands still
    // Frames pass but game time does not, so the tween must not advance by counting frames.
    player.StepFrames(3, kDt);
    EXPECT_DOUBLE_EQ(bar->value(), 25);
    Engine::Time::SetTimeScale(1);

    // One step before the pause and three after it make the full second.
    player.StepFrames(3, kDt);
    EXPECT_DOUBLE_EQ(bar->value(), 100);
    EXPECT_TRUE(done);
    EXPECT_FALSE(tween);  // a finished tween reads as absent
    // The finished tween is still held by this reference, so its state can be read.
    EXPECT_TRUE(tween->completed());

    // A new tween replaces the running one; setting the value stops it.
    auto first = bar->TweenValue(0, 1);
    auto second = bar->TweenValue(50, 1);
    // The first tween ends when the second is created, without waiting for a frame.
    EXPECT_TRUE(first->killed());
    EXPECT_EQ(bar->valueTween().get(), second.get());
    player.Step(kDt);
    // If the tween went on, the next step would overwrite the 10.
    bar->SetValue(10);
    EXPECT_FALSE(second);
    player.Step(kDt);
    EXPECT_DOUBLE_EQ(bar->value(), 10);

    // Disposing the bar ends its tween silently.
    auto third = bar->TweenValue(90, 1);
    bar->Dispose();
    EXPECT_FALSE(third);
    // Runs a frame after the disposal, to show that the ended tween no longer touches the bar.
    player.Step(kDt);
}

TEST_F(WidgetsTest, ProgressBarFractionAndTitleFormats) {
    auto bar = Create<ProgressBar>();
    struct Case {
        double min, max, value, percent;
    };
    // percent is (value - min) / (max - min), held within 0 and 1: for {10, 20, 15} it is 5 / 10 =
    // 0.5. With min equal to max the division has no meaning, and the result is 0.
    for (const Case& c : std::vector<Case>{{0, 100, 50, 0.5},
                                           {0, 100, 150, 1},  // the value itself stays 150
                                           {0, 100, -5, 0},
                                           {10, 20, 15, 0.5},
                                           {5, 5, 5, 0}}) {
        bar->SetMin(c.min);
        bar->SetMax(c.max);
        bar->SetValue(c.value);
        EXPECT_DOUBLE_EQ(bar->percent(), c.percent);
        EXPECT_EQ(bar->value(), c.value);
    }
    auto title = Create<TextField>();
    title->SetName("title");
    bar->AddChild(title);
    bar->SetMin(0);
    bar->SetMax(200);
    bar->SetValue(58);
    // 58 / 200 is 0.29, and in doubles 0.29 * 100 comes out just below 29. Cutting off the
    // decimals would show 28%.
    EXPECT_EQ(title->text(), "29%");
    // Changing the format rewrites the title at once, without a new value.
    bar->SetTitleType(ProgressTitle::ValueAndMax);
    EXPECT_EQ(title->text(), "58/200");
    bar->SetTitleType(ProgressTitle::Max);
    EXPECT_EQ(title->text(), "200");
}

TEST_F(WidgetsTest, TweenerDelayEaseCallbacksAndKill) {
    auto t = Tween::To(0, 10, 1);
    t->SetDelay(0.5f).SetEase(Ease::QuadIn);
    std::vector<double> values;
    t->OnUpdate([&](Tweener& self) { values.push_back(self.value()); });
    t->OnComplete([] { throw std::runtime_error("complete fault"); });
    player.Step(kDt);  // in the delay
    EXPECT_TRUE(values.empty());
    // The delay of 0.5 ends after two steps, which gives the first update at 0. The next steps
    // reach progress 0.25 and 0.5, and QuadIn squares them: 10 * 0.0625 = 0.625 and 10 * 0.25 =
    // 2.5.
    player.Step(kDt);  // the delay ends: the tween starts at its start value
    player.Step(kDt);
    player.Step(kDt);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 0);
    EXPECT_NEAR(values[1], 10 * 0.25 * 0.25, 1e-6);
    EXPECT_NEAR(values[2], 10 * 0.5 * 0.5, 1e-6);
    // Killing with true still sends an update with the end value and calls the completion
    // listener, whose exception is logged.
    t->Kill(true);  // jumps to the end and completes
    EXPECT_EQ(values.back(), 10);
    EXPECT_TRUE(t->completed());
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "complete fault"), 1);

    auto target = Create<TextField>();
    auto tied = Tween::To(0, 1, 1);
    // The target ties the tween to an object, so it can be found and killed without holding the
    // tween itself.
    tied->SetTarget(target.shared());
    EXPECT_TRUE(Tween::IsTweening(target.get()));
    Tween::Kill(target.get());
    EXPECT_TRUE(tied->killed());
    EXPECT_FALSE(Tween::IsTweening(target.get()));

    // Each of these curves has to begin at 0 and end at 1, or a tween would miss its start or end
    // value.
    for (Ease ease : {Ease::Linear, Ease::QuadIn, Ease::QuadOut, Ease::QuadInOut, Ease::CubicOut,
                      Ease::SineInOut}) {
        EXPECT_NEAR(Tween::Evaluate(ease, 0), 0, 1e-9);
        EXPECT_NEAR(Tween::Evaluate(ease, 1), 1, 1e-9);
    }
}

TEST(TweenPlayers, TweensEndWithTheirPlayerAndNeedOne) {
    Engine::LogCapture log;
    // Creating a transition needs no player; playing it does.
    auto transition = Create<Transition>("t", 1);
    Ref<Tweener> survivor;
    {
        Engine::Player player;
        survivor = Tween::To(0, 1, 10);
        transition->Play();
        player.Step(0.5f);
        // Half a second of ten is a progress of 0.05. No ease was set, so this also fixes QuadOut
        // as the default.
        EXPECT_DOUBLE_EQ(survivor->value(), Tween::Evaluate(Ease::QuadOut, 0.05));
    }
    EXPECT_FALSE(survivor);  // ended silently with its player
    EXPECT_TRUE(survivor->killed());
    EXPECT_FALSE(transition->playing());
    // With no player there is nothing to move a tween, so starting one is an error.
    EXPECT_THROW(Tween::To(0, 1, 1), Engine::InvalidOperationError);
    EXPECT_THROW(transition->Play(), Engine::InvalidOperationError);
    {
        Engine::Player player;  // a fresh player drives tweens of its own
        bool done = false;
        // The returned reference is dropped at once, so the running player has to keep the tween
        // alive until it completes.
        Tween::To(0, 1, 0.5f)->OnComplete([&] { done = true; });
        player.Step(0.5f);
        EXPECT_TRUE(done);
    }
}

TEST_F(WidgetsTest, TransitionRunsHooksAtLabelsAndCompletes) {
    auto intro = BuildMain()->GetTransition("intro");
    std::vector<std::string> seen;
    intro->SetHook("start", [&] { seen.push_back("start"); });
    intro->SetHook("mid", [&] {
        seen.push_back("mid");
        throw std::runtime_error("hook fault");
    });
    // Hooks can be set only for labels that the transition has.
    EXPECT_THROW(intro->SetHook("nope", [] {}), Engine::ArgumentError);

    // Two cycles of one second: "start" at 0, "mid" at 0.5, "start" again at 1, "mid" at 1.5, and
    // "done" once at 2, not after each cycle.
    intro->Play([&] { seen.push_back("done"); }, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"start"}));  // label at 0 runs in Play
    player.Step(kDt);
    player.Step(kDt);  // reaches 0.5
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "mid"}));
    player.StepFrames(2, kDt);  // end of the first cycle, the second begins
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "mid", "start"}));
    player.StepFrames(4, kDt);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "mid", "start", "mid", "done"}));
    EXPECT_FALSE(intro->playing());
    // "mid" throws in both cycles and the transition runs on, so a faulty hook cannot stop it.
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "hook fault"), 2);

    // Stopping drops the callback unless asked for it; a long frame runs every label it passes.
    seen.clear();
    // With a delay of 0.5 the label at 0 does not run inside Play, so stopping right away leaves
    // nothing recorded.
    intro->Play([&] { seen.push_back("done"); }, 1, 0.5f);
    intro->Stop();
    player.StepFrames(4, kDt);
    EXPECT_TRUE(seen.empty());
    intro->Play([&] { seen.push_back("done"); }, 1, 0.25f);
    // One frame of two seconds covers the delay of 0.25 and the whole second after it. The labels
    // still run in order and before the completion callback.
    player.Step(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "mid", "done"}));
}

/// A loader whose external loads the test completes by hand.
class ManualLoader : public Loader {
public:
    // Addresses handed to the load hook, in order; a refused one is not entered.
    std::vector<std::string> requests;
    // Plain pointers kept for comparing identity. They own nothing and are not followed.
    std::vector<Engine::Object*> freed;
    bool refuse = false;

    // Deliver and Fail give the test access to the loader's answer calls, so it decides when, and
    // whether, a load ends.
    void Deliver(const Ref<Engine::Object>& texture) { OnExternalLoadSuccess(texture); }
    void Fail() { OnExternalLoadFailed(); }

protected:
    // Returns without an answer, which leaves the loader in Loading. Throwing comes first, so a
    // refusal leaves no request behind.
    void LoadExternal() override {
        if (refuse) throw Engine::ArgumentError("bad address " + url());
        requests.push_back(url());
    }
    void FreeExternal(const Ref<Engine::Object>& texture) override {
        freed.push_back(texture.get());
    }
};

Ref<Engine::Object> Texture(const std::string& name) {
    return Ref<Engine::Object>(std::make_shared<PackageTexture>("host", name, 8, 8));
}

TEST_F(WidgetsTest, LoaderHandsExternalAddressesToItsHooks) {
    Package::AddPackageFromText(UITest::kUpdatePackage, "Update");
    auto loader = Create<ManualLoader>();
    loader->SetUrl("icons/a.png");
    EXPECT_EQ(loader->status(), LoaderStatus::Loading);
    EXPECT_EQ(loader->requests, (std::vector<std::string>{"icons/a.png"}));
    auto a = Texture("a");
    loader->Deliver(a);
    EXPECT_EQ(loader->status(), LoaderStatus::Ready);
    EXPECT_EQ(loader->texture().get(), a.get());
    loader->SetUrl("icons/a.png");  // same address: nothing happens
    EXPECT_EQ(loader->requests.size(), 1u);

    // A new address frees the external texture; a late answer for a dropped load is ignored.
    loader->SetUrl("icons/b.png");
    EXPECT_EQ(loader->freed, (std::vector<Engine::Object*>{a.get()}));
    // b was never delivered, so there is no texture to free for it.
    loader->SetUrl("icons/c.png");
    loader->Fail();
    EXPECT_EQ(loader->status(), LoaderStatus::Failed);
    // The load of c has already failed, so no load is open and the texture must not be taken.
    loader->Deliver(Texture("late"));
    EXPECT_FALSE(loader->texture());

    // Package addresses never reach the hooks; an image that is not packed has no texture.
    loader->SetUrl("ui://updi0");
    // A packed image is ready as soon as SetUrl returns, with no answer from outside.
    EXPECT_EQ(loader->status(), LoaderStatus::Ready);
    loader->SetUrl("ui://Update/outside");
    EXPECT_EQ(loader->status(), LoaderStatus::Failed);
    EXPECT_FALSE(loader->texture());
    loader->SetUrl("ui://nothing");
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "ui://nothing"), 1);
    EXPECT_EQ(loader->requests.size(), 3u);
    loader->SetUrl("");
    EXPECT_EQ(loader->status(), LoaderStatus::Empty);

    // An error of the hook reaches whoever set the address.
    loader->refuse = true;
    EXPECT_THROW(loader->SetUrl("bad"), Engine::ArgumentError);
    EXPECT_EQ(loader->status(), LoaderStatus::Failed);

    // Disposal frees external content; a directly set texture belongs to the caller.
    loader->refuse = false;
    loader->SetUrl("icons/d.png");
    auto d = Texture("d");
    loader->Deliver(d);
    // Replacing the delivered texture frees d, as it came from an external load.
    loader->SetTexture(Texture("own"));
    EXPECT_EQ(loader->freed.back(), d.get());
    size_t freedBefore = loader->freed.size();
    loader->Dispose();
    // "own" was set directly, so disposal frees nothing more.
    EXPECT_EQ(loader->freed.size(), freedBefore);
    EXPECT_EQ(loader->icon(), "");

    // The plain loader has no external source.
    auto plain = Create<Loader>();
    // The icon of a loader is its address, so this starts a load that the base class can only
    // fail.
    plain->SetIcon("pic.png");
    EXPECT_EQ(plain->status(), LoaderStatus::Failed);
}

TEST_F(WidgetsTest, LabelForwardsTitleAndIconToItsChildren) {
    auto label = Create<Label>();
    // The label has no title child yet, so it has to keep the text itself.
    label->SetTitle("before");
    EXPECT_EQ(label->text(), "before");
    auto title = Create<TextField>();
    title->SetName("title");
    auto icon = Create<ManualLoader>();
    icon->SetName("icon");
    label->AddChild(title);
    label->AddChild(icon);
    // The children are found by the names "title" and "icon", and changes to the label now go
    // through to them.
    label->SetText("after");
    EXPECT_EQ(title->text(), "after");
    label->SetIcon("art/x.png");
    EXPECT_EQ(icon->url(), "art/x.png");
    EXPECT_EQ(label->icon(), "art/x.png");
    EXPECT_EQ(label->GetIconObject().get(), icon.get());
}

TEST_F(WidgetsTest, GraphShowsAWrappedSceneObject) {
    auto graph = Create<Graph>();
    auto wrapper = Create<SceneWrapper>();
    auto go = Engine::GameObject::Create("hero");
    wrapper->SetTarget(go);
    graph->SetNativeObject(wrapper);
    EXPECT_EQ(graph->nativeObject().get(), wrapper.get());
    EXPECT_EQ(wrapper->owner().get(), graph.get());
    EXPECT_EQ(wrapper->target().get(), go.get());

    // A wrapper is shown by one graph at a time.
    auto other = Create<Graph>();
    other->SetNativeObject(wrapper);
    // Giving the wrapper to another graph takes it from the first, so its owner is never in doubt.
    EXPECT_FALSE(graph->nativeObject());
    EXPECT_EQ(wrapper->owner().get(), other.get());

    Engine::Object::Destroy(go.shared());
    // Destruction waits for the end of the frame, so a step must pass before the wrapper's target
    // reads as absent.
    player.Step(kDt);
    EXPECT_FALSE(wrapper->target());
    other->Dispose();
    EXPECT_FALSE(wrapper->owner());
}

TEST_F(WidgetsTest, SliderKeepsSixtyFourBitValues) {
    auto slider = Create<Slider>();
    // Between 2^53 and 2^54 doubles lie 2 apart, so this value is exact, while a float would round
    // it to 2^53.
    const double big = std::ldexp(1.0, 53) + 2;  // exact only in 64 bits
    slider->SetMax(big * 2);
    slider->SetValue(big);
    EXPECT_EQ(slider->value(), big);
    EXPECT_DOUBLE_EQ(slider->percent(), 0.5);
    // Below the minimum the fraction stops at 0 and does not turn negative.
    slider->SetValue(-1);
    EXPECT_EQ(slider->percent(), 0);
}

}  // namespace
