/*
 * Follows a package from its text to live objects: validation, the registry, lookup by address and
 * the textures given to images and loaders. The expected ids, sizes and texts come from
 * kUpdatePackage, which a test either registers itself or gets through BuildMain. BuildMain
 * registers the package only when no "Update" exists, so a test can register first, keep the
 * handle and still build from that same package. The registry is shared state, which the base
 * fixture empties after each test.
 */
#include <gmock/gmock.h>

#include "ui_fixture.h"

using namespace UI;
using ::testing::HasSubstr;
using UITest::kUpdatePackage;

namespace {

class PackageTest : public UITest::UITestBase {};

TEST_F(PackageTest, BuildsTheScreenWithChildrenKindsAndSettings) {
    auto main = BuildMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->name(), "Main");
    // The address joins the package id "upd" and the item id "m0" without a separator.
    EXPECT_EQ(main->resourceUrl(), "ui://updm0");
    EXPECT_EQ(main->width(), 1280);
    // Children hidden by a display condition count too: btn_error and txt_error exist from the
    // start, though the first page of is_error does not show them.
    EXPECT_EQ(main->numChildren(), 5);

    auto text = main->GetChild<TextField>("txt_loading");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Loading");
    EXPECT_EQ(text->position(), Vec2(40, 600));

    // The element's title overrides the item's; the title lives in the "title" child.
    auto button = main->GetChild<Button>("btn_error");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(), "Retry");
    EXPECT_EQ(button->GetTextField()->text(), "Retry");
    EXPECT_EQ(button->position(), Vec2(540, 400));
    EXPECT_EQ(button->resourceUrl(), "ui://updb0");

    auto bar = main->GetChild<ProgressBar>("bar");
    ASSERT_TRUE(bar);
    // The package gives the bar no range, so the default of 0 to 100 applies: 25 is a quarter, and
    // 400 * 0.25 = 100 wide.
    EXPECT_EQ(bar->value(), 25);
    EXPECT_EQ(bar->GetChild("bar")->width(), 100);  // a quarter of 400
    EXPECT_EQ(bar->GetChild("title")->text(), "25/100");

    auto bg = main->GetChild<Loader>("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->status(), LoaderStatus::Ready);
    // With no image resolver set, the package supplies a PackageTexture that carries the id and
    // size of the item.
    auto texture = Engine::RefCast<PackageTexture>(bg->texture());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->itemId(), "i0");
    EXPECT_EQ(texture->width(), 1280);

    ASSERT_EQ(main->numControllers(), 2);
    EXPECT_EQ(main->GetController("state")->selectedPage(), "local");
    ASSERT_TRUE(main->GetTransition("intro"));
    EXPECT_EQ(main->GetTransition("intro")->GetLabelTime("mid"), 0.5f);

    // A pointer, because null tells "no data given" apart from a text. It must be checked before
    // it is followed.
    const std::string* data = main->GetChild("txt_error")->dataText();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data, "url=/a.png; scale = 2");
    EXPECT_EQ(text->dataText(), nullptr);  // no data given

    // Two objects from one item are independent.
    auto other = BuildMain();
    // The second screen comes from the package already registered, so both share the same item;
    // changing a child of one must not reach the other.
    other->GetChild("txt_loading")->SetText("changed");
    EXPECT_EQ(text->text(), "Loading");
}

TEST_F(PackageTest, DisplayConditionFollowsTheController) {
    auto main = BuildMain();
    auto isError = main->GetController("is_error");
    auto button = main->GetChild("btn_error");
    auto error = main->GetChild("txt_error");
    // is_error starts on "no". IsShown joins the object's own flag, its display condition and its
    // parents, while visible() reads the own flag alone.
    EXPECT_FALSE(button->IsShown());
    EXPECT_FALSE(error->IsShown());
    EXPECT_TRUE(button->visible());  // its own flag is untouched

    // The button's condition names the page "yes" and the text's gives its index 1. Both mean the
    // same page, so one change shows both.
    isError->SetSelectedPage("yes");
    EXPECT_TRUE(button->IsShown());
    EXPECT_TRUE(error->IsShown());

    // The condition still holds here; the object's own flag is enough to hide it.
    button->SetVisible(false);
    EXPECT_FALSE(button->IsShown());
    main->SetVisible(false);
    EXPECT_FALSE(error->IsShown());  // a hidden parent hides its children
}

TEST_F(PackageTest, FindsItemsByEitherAddressForm) {
    Package::AddPackageFromText(kUpdatePackage, "Update");
    // The id form runs the ids together (upd, b0), while the name form puts a slash between
    // package name and item name.
    auto byId = Package::GetItemByUrl("ui://updb0");
    auto byName = Package::GetItemByUrl("ui://Update/Button");
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId, byName);
    EXPECT_EQ(byId->kind(), ComponentKind::Button);
    EXPECT_EQ(Package::GetItemUrl("Update", "Bar"), "ui://updp0");
    // An unknown name gives an empty address and does not throw.
    EXPECT_EQ(Package::GetItemUrl("Update", "Nope"), "");
    // In order: an unknown item of a known package, an unknown package, the bare prefix, ids
    // without the prefix, and no text. Each gives an absent item without an exception.
    for (const char* missing : {"ui://updzz", "ui://Other/Button", "ui://", "updb0", ""})
        EXPECT_FALSE(Package::GetItemByUrl(missing)) << missing;

    auto image = Engine::RefCast<Image>(Package::CreateObjectFromUrl("ui://Update/loading"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->texture());
    // An unknown item and an unknown package both give an absent object, so callers have to test
    // the result.
    EXPECT_FALSE(Package::CreateObject("Update", "Nope"));
    EXPECT_FALSE(Package::CreateObject("Nope", "Main"));
}

struct BadCase {
    const char* text;
    const char* message;
};

TEST_F(PackageTest, MalformedTextFailsClearlyAndLeavesTheRegistryUnchanged) {
    // Registered first so that each bad text can also be tried as a replacement for a package in
    // use.
    auto kept = Package::AddPackageFromText(kUpdatePackage, "Update");
    const std::string comp = R"("type": "component")";
    // Wraps the given fields in a package with one component, so a case shows just its faulty
    // part. A body of "width": -1 becomes {"id": "x", "items": [{"id": "c", "name": "C", "type":
    // "component", "width": -1}]}.
    auto item = [&](const std::string& body) {
        return R"({"id": "x", "items": [{"id": "c", "name": "C", )" + comp + ", " + body + "}]}";
    };
    // Each pair holds a text and a fragment that the error message must contain; the rest of the
    // message is left open.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{not json", "not valid JSON"},
        {"93e998", "not valid JSON"},  // a number beyond double once escaped as another error
        {"[1, 2]", "must be a JSON object"},
        {R"({"id": "x"})", "\"items\" must be an array"},
        {R"({"version": 2, "items": []})", "unsupported \"version\""},
        {R"({"id": "a/b", "items": []})", "must not contain \"/\""},
        {R"({"items": [{"name": "A", "type": "image"}]})", "\"id\" must be a non-empty text"},
        {R"({"items": [{"id": "a", "name": "A", "type": "sound"}]})", "unknown item type"},
        {R"({"items": [{"id": "a", "name": "A", "type": "image"},
                       {"id": "a", "name": "B", "type": "image"}]})",
         "item id \"a\" is used twice"},
        {R"({"items": [{"id": "a", "name": "A", "type": "image"},
                       {"id": "b", "name": "A", "type": "image"}]})",
         "item name \"A\" is used twice"},
        {item(R"("kind": "dial")"), "unknown component kind"},
        {item(R"("width": -1)"), "\"width\" must not be negative"},
        {item(R"("children": [{"type": "text", "x": "10"}])"),
         "children[0]: \"x\" must be a number"},
        {item(R"("children": [{"type": "video"}])"), "unknown element type"},
        {item(R"("children": [{"type": "component"}])"), "\"src\" must be a non-empty text"},
        {item(R"("children": [{"type": "component", "src": "zz"}])"), "names no item"},
        {item(R"("children": [{"type": "image", "src": "c"}])"), "must name an image item"},
        {item(R"("children": [{"type": "text", "mode": "toggle"}])"), "unknown value \"toggle\""},
        {item(R"("controllers": [{"name": "s", "pages": ["a", "a"]}])"), "listed twice"},
        {item(R"("controllers": [{"name": "s", "pages": ["a"], "selected": 1}])"),
         "\"selected\" must be the index"},
        {item(R"("children": [{"type": "text", "showWhen": {"controller": "s", "pages": [0]}}])"),
         "no controller \"s\""},
        {item(R"("controllers": [{"name": "s", "pages": ["a"]}],
                 "children": [{"type": "text", "showWhen": {"controller": "s", "pages": ["b"]}}])"),
         "is not a page"},
        {item(R"("transitions": [{"name": "t", "duration": 1, "labels": {"end": 2}}])"),
         "within the duration"},
        {R"({"items": [
              {"id": "a", "name": "A", "type": "component", "children": [{"type": "component", "src": "b"}]},
              {"id": "b", "name": "B", "type": "component", "children": [{"type": "component", "src": "a"}]}]})",
         "contains itself (A > B > A)"},
        // Deep nesting is refused while reading: the element's data would be copied recursively.
        {item(R"("children": [{"type": "text", "data": )" + std::string(200'000, '[') +
              std::string(200'000, ']') + "}]"),
         "nesting deeper than 512 levels"},
    };
    for (const auto& [text, message] : cases) {
        // "Fresh" tries the text as a new package, "Update" as a replacement, since either way
        // could leave something behind.
        for (const std::string name : {"Fresh", "Update"}) {
            // Caught by hand so the message can be examined. ADD_FAILURE records an accepted text
            // without ending the test, so the remaining cases still run. An exception of another
            // type is not caught here and fails the test.
            try {
                Package::AddPackageFromText(text, name);
                ADD_FAILURE() << "accepted: " << text;
            } catch (const Engine::FormatError& e) {
                EXPECT_THAT(e.what(), HasSubstr(message)) << text;
                // The message has to carry the name passed in, not the id found in the text.
                EXPECT_THAT(e.what(), HasSubstr("UI package '" + name + "'"));
            }
        }
    }
    // One package means that no failed "Fresh" was left registered.
    ASSERT_EQ(Package::GetPackages().size(), 1u);
    EXPECT_TRUE(kept);  // a failed replacement keeps the package in place
    EXPECT_EQ(Package::GetByName("Update").get(), kept.get());
}

TEST_F(PackageTest, RegistryAddsFromBytesReplacesAndRemoves) {
    // The three bytes of the UTF-8 mark are not JSON, so AddPackage has to pass over them before
    // parsing.
    std::string text = std::string("\xEF\xBB\xBF") + kUpdatePackage;  // with a byte-order mark
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto first = Package::AddPackage(bytes, "Update");
    ASSERT_TRUE(first);
    // The id comes from the text, the name from the argument.
    EXPECT_EQ(first->id(), "upd");
    EXPECT_EQ(Package::GetById("upd").get(), first.get());
    auto built = BuildMain();
    // Held across the replacement below to show what survives it: the built objects do, the
    // package's texture does not.
    auto texture = built->GetChild<Loader>("bg")->texture();
    ASSERT_TRUE(texture);

    // Same name again: the new package takes the place, the old reads as destroyed, and what
    // was built from it stays usable.
    auto second = Package::AddPackageFromText(kUpdatePackage, "Update");
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(Package::GetPackages().size(), 1u);
    EXPECT_EQ(built->GetChild("txt_loading")->text(), "Loading");
    EXPECT_FALSE(texture);  // the old package's stand-in textures went with it

    // The id is taken by another name.
    EXPECT_THROW(Package::AddPackageFromText(kUpdatePackage, "Copy"), Engine::ArgumentError);
    EXPECT_THROW(Package::AddPackageFromText(kUpdatePackage, ""), Engine::ArgumentError);
    EXPECT_EQ(Package::GetPackages().size(), 1u);

    EXPECT_TRUE(Package::RemovePackage("Update"));
    // Removing a name that is gone reports false and does not throw, and addresses into the
    // package stop resolving.
    EXPECT_FALSE(Package::RemovePackage("Update"));
    EXPECT_FALSE(second);
    EXPECT_FALSE(Package::GetItemByUrl("ui://updb0"));
}

TEST_F(PackageTest, ImageResolverSuppliesTexturesOnce) {
    auto package = Package::AddPackageFromText(kUpdatePackage, "Update");
    // Counts how often the package asks the resolver.
    int calls = 0;
    auto texture = Ref<Engine::Object>(std::make_shared<PackageTexture>("host", "tex", 1, 1));
    package->SetImageResolver([&](const PackageItem& item) {
        ++calls;
        EXPECT_EQ(item.name(), "loading");
        return texture;
    });
    // BuildMain finds "Update" registered and so builds from the package that has the resolver.
    // Two screens and one call show that the package keeps the first answer for an item.
    EXPECT_EQ(BuildMain()->GetChild<Loader>("bg")->texture().get(), texture.get());
    EXPECT_EQ(BuildMain()->GetChild<Loader>("bg")->texture().get(), texture.get());
    EXPECT_EQ(calls, 1);
    // Not packed: no texture, and the resolver is not asked.
    EXPECT_FALSE(package->GetImageTexture(*package->GetItemByName("outside")));
    EXPECT_EQ(calls, 1);
}

}  // namespace
