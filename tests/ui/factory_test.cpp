/*
 * Checks how the UI factory picks the class of the objects it builds from package data, and how it
 * copes with failing creators and broken references. Two packages are loaded from JSON text before
 * each test, and one refers to an item of the other. A slider subclass and a recording loader play
 * the classes an application would register through ObjectFactory. The final test covers Panel,
 * which puts a package component on the UI root.
 */
#include <gmock/gmock.h>

#include "ui_fixture.h"

using namespace UI;

namespace {

// Form gives its stepper a value of 9 where the item says 4, plus the key "step" that Stepper
// reads. Its other child lives in the package Update.
const char* kStepperPackage = R"({
  "id": "st",
  "items": [
    {"id": "s0", "name": "Stepper", "type": "component", "kind": "slider", "width": 300,
     "height": 40, "min": 0, "max": 10, "value": 4,
     "children": [{"type": "component", "name": "subtract", "src": "b0"},
                  {"type": "component", "name": "add", "src": "b0", "x": 200},
                  {"type": "loader", "name": "icon", "url": "art/plus.png"}]},
    {"id": "b0", "name": "Knob", "type": "component", "kind": "button", "width": 40, "height": 40},
    {"id": "f0", "name": "Form", "type": "component", "width": 400, "height": 100,
     "children": [{"type": "component", "name": "count", "src": "s0", "value": 9, "step": 3},
                  {"type": "component", "name": "shared", "src": "ui://Update/Button"}]}
  ]
})";

/// A slider with a subtract and an add button that move the value by a step, built the way an
/// extension of the toolkit is: its kind-specific construction finds the children, and the
/// element's own key "step" is read in the after-add setup.
class Stepper : public Slider {
public:
    double step = 1;
    int afterAdd = 0;

    void ConstructExtension(const PackageItem& item) override {
        Slider::ConstructExtension(item);
        // The click handlers belong to the stepper's own children; a strong pointer in them would
        // keep the stepper alive through its own buttons.
        std::weak_ptr<Engine::Object> weak = weak_from_this();
        auto self = [weak] { return std::static_pointer_cast<Stepper>(weak.lock()); };
        if (auto minus = GetChild("subtract"))
            minus->OnClick([self] {
                auto s = self();
                // Moves only when a whole step fits: with min 0 and step 3, a value of 3 goes to 0
                // and a value of 2 stays.
                if (s->value() >= s->min() + s->step) s->SetValue(s->value() - s->step);
            });
        if (auto plus = GetChild("add"))
            plus->OnClick([self] {
                auto s = self();
                if (s->value() <= s->max() - s->step) s->SetValue(s->value() + s->step);
            });
    }
    void SetupAfterAdd(const ElementData& element) override {
        Slider::SetupAfterAdd(element);
        ++afterAdd;
        // An element without the key keeps the current step.
        step = element.GetNumber("step", step);
    }
};

/// A loader class substituted for every loader the factory makes.
class HostLoader : public Loader {
public:
    std::vector<std::string> requests;

protected:
    // Records the address instead of loading anything, so a test can see what was asked for and
    // how often.
    void LoadExternal() override { requests.push_back(url()); }
};

class FactoryTest : public UITest::UITestBase {
protected:
    void SetUp() override {
        Package::AddPackageFromText(UITest::kUpdatePackage, "Update");
        Package::AddPackageFromText(kStepperPackage, "Steppers");
    }
};

TEST_F(FactoryTest, ItemExtensionsAndTheLoaderCreatorChooseTheClasses) {
    ObjectFactory::SetPackageItemExtension("ui://Steppers/Stepper",
                                           [] { return Create<Stepper>(); });
    ObjectFactory::SetLoaderCreator([] { return Create<HostLoader>(); });

    auto form = Engine::RefCast<Component>(Package::CreateObject("Steppers", "Form"));
    auto stepper = form->GetChild<Stepper>("count");
    ASSERT_TRUE(stepper);
    EXPECT_EQ(stepper->afterAdd, 1);
    EXPECT_EQ(stepper->step, 3);
    EXPECT_EQ(stepper->value(), 9);  // the element's value over the item's
    EXPECT_EQ(stepper->max(), 10);

    auto icon = stepper->GetChild<HostLoader>("icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->requests, (std::vector<std::string>{"art/plus.png"}));
    EXPECT_TRUE(Engine::RefCast<HostLoader>(ObjectFactory::NewLoader()));

    // 9 + 3 would pass the maximum: nothing changes; the value is never clamped to a bound.
    stepper->GetChild("add")->FireClick();
    EXPECT_EQ(stepper->value(), 9);
    // The value goes 9, 6, 3, 0: the last step lands exactly on the minimum, which the handler's
    // check still allows.
    for (int i = 0; i < 3; ++i)
        stepper->GetChild("subtract")->FireClick();
    EXPECT_EQ(stepper->value(), 0);
    stepper->SetValue(2);
    stepper->GetChild("subtract")->FireClick();  // 2 is below 0 + 3
    EXPECT_EQ(stepper->value(), 2);

    // The item is reached from another package as well, and its id-form address also works.
    auto shared = form->GetChild<Button>("shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->title(), "OK");
    // A null creator takes the name-form entry back, so that the id-form entry alone can produce
    // the Stepper. That address joins the package id "st" and the item id "s0".
    ObjectFactory::SetPackageItemExtension("ui://Steppers/Stepper", nullptr);
    ObjectFactory::SetPackageItemExtension("ui://sts0", [] { return Create<Stepper>(); });
    EXPECT_TRUE(Engine::RefCast<Stepper>(Package::CreateObject("Steppers", "Stepper")));

    ObjectFactory::ClearExtensions();
    auto plain = Package::CreateObject("Steppers", "Stepper");
    EXPECT_FALSE(Engine::RefCast<Stepper>(plain));
    EXPECT_TRUE(Engine::RefCast<Slider>(plain));
    EXPECT_FALSE(Engine::RefCast<HostLoader>(ObjectFactory::NewLoader()));
}

// The counts follow the build: one throwing stepper creator, two knobs for its subtract and add
// children, one loader for its icon. Each failure is logged and the default class takes over.
TEST_F(FactoryTest, FailingCreatorsFallBackToTheDefaultClass) {
    ObjectFactory::SetPackageItemExtension("ui://Steppers/Stepper", []() -> Ref<Component> {
        throw std::runtime_error("creator fault");
    });
    ObjectFactory::SetPackageItemExtension("ui://Steppers/Knob", [] { return Ref<Component>(); });
    ObjectFactory::SetLoaderCreator([] { return Ref<Loader>(); });

    auto stepper = Package::CreateObject("Steppers", "Stepper");
    EXPECT_TRUE(Engine::RefCast<Slider>(stepper));
    EXPECT_TRUE(Engine::RefCast<Button>(Engine::RefCast<Component>(stepper)->GetChild("add")));
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "creator fault"), 1);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "made no component"), 2);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "made no loader"), 1);
}

TEST_F(FactoryTest, MissingAndCyclicReferencesAcrossPackages) {
    Package::RemovePackage("Update");  // "Form" refers to an item of it
    // The missing child is left out and logged; the rest of the form is still built.
    auto form = Engine::RefCast<Component>(Package::CreateObject("Steppers", "Form"));
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->GetChild("shared"));
    EXPECT_TRUE(form->GetChild("count"));
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "ui://Update/Button"), 1);

    // A can be added although B does not exist yet, since references are looked up when an object
    // is created.
    Package::AddPackageFromText(R"({"id": "ca", "items": [{"id": "a", "name": "A",
        "type": "component", "children": [{"type": "component", "src": "ui://B/B"}]}]})",
                                "A");
    Package::AddPackageFromText(R"({"id": "cb", "items": [{"id": "b", "name": "B",
        "type": "component", "children": [{"type": "component", "src": "ui://A/A"}]}]})",
                                "B");
    // Caught by hand so that the message can be checked as well as the type.
    try {
        Package::CreateObject("A", "A");
        ADD_FAILURE() << "a cycle through two packages was built";
    } catch (const Engine::FormatError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("contains itself"));
    }
}

TEST_F(FactoryTest, PanelPutsAPackageComponentOnTheRoot) {
    auto go = Engine::GameObject::Create("screen");
    auto panel = go->AddComponent<Panel>();
    panel->packageName = "Update";
    panel->componentName = "Main";
    // The two names have to be set before this step, because Start uses them to build the
    // component.
    player.Step(0.1f);  // made at Start
    auto ui = panel->ui();
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->parent().get(), Root::Instance().get());
    EXPECT_TRUE(ui->visible());

    go->SetActive(false);
    EXPECT_FALSE(ui->visible());
    go->SetActive(true);
    EXPECT_TRUE(ui->visible());
    Engine::Object::Destroy(go.shared());
    player.Step(0.1f);
    // The held reference tests false once its object is destroyed, so the panel took its UI with
    // it.
    EXPECT_FALSE(ui);

    auto broken = Engine::GameObject::Create("broken")->AddComponent<Panel>();
    broken->packageName = "Update";
    broken->componentName = "Nope";
    // No frame has run since this panel was added, so ui() itself tries to build the component.
    // The failed attempt is not repeated: the second call logs no second error.
    EXPECT_FALSE(broken->ui());
    EXPECT_FALSE(broken->ui());
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "no component 'Nope'"), 1);
}

}  // namespace
