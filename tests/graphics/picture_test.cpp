// Reference scenes rendered headless and compared with the pictures in references/ (see
// support/picture.h for the tolerance and how to update them).

#include <filesystem>

#include "graphics/render_fixture.h"
#include "graphics/support/picture.h"
#include "platform/skeleton/skeleton.h"
#include "platform/ui/text_field.h"

namespace RenderTest {
namespace {

class PictureTest : public RenderFixture {
protected:
    /// A text field over the whole screen of `width` × `height`, inset by 4 pixels.
    Ref<UI::TextField> Text(int width, int height, const std::string& text, float size = 32,
                            Engine::Color color = Engine::Color::White()) {
        Screen::SetSize(width, height);
        auto field = UI::Create<UI::TextField>();
        field->SetPosition(4, 4);
        field->SetSize(static_cast<float>(width - 8), static_cast<float>(height - 8));
        field->SetText(text);
        field->fontSize = size;
        field->color = color;
        UI::Root::Instance()->AddChild(field);
        return field;
    }
};

TEST_F(PictureTest, ShapedTextMatchesItsReferences) {
    struct Scene {
        const char* name;
        int width, height;
        const char* text;
        float size = 32;
    };
    const Scene scenes[] = {
        // Kerned pairs: A and V, T and o, W and A close up.
        {"text_kerning", 288, 48, "AVATAR To WAVE"},
        // Joined letters, read from the right, the line at the field's right edge.
        {"text_arabic", 256, 56,
         "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
        {"text_hebrew", 256, 56, "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
        // Marks after their base letters, drawn over (or under) them.
        {"text_combining", 256, 56, "e\u0301 a\u0308 o\u0302 n\u0303 A\u030a c\u0327"},
        // Four scripts, and a line mixing directions and numbers.
        {"text_four_scripts", 256, 200,
         "Latin "
         "AVATAR\n\u0627\u0644\u0639\u0631\u0628\u064a\u0629\n\u05e2\u05d1\u05e8\u05d9\u05ea\n"
         "\u4e2d\u6587\u5b57\u4f53\nabc \u05e9\u05dc\u05d5\u05dd 123!",
         24},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        auto field = Text(s.width, s.height, s.text, s.size);
        EXPECT_TRUE(MatchesReference(*Frame(), s.name));
        field->RemoveFromParent();
    }
}

TEST_F(PictureTest, WrappedTextBreaksWhereTheRulesAllow) {
    // Latin breaks at spaces; Chinese between ideographs (never before the closing full stop).
    auto field = Text(
        160, 160,
        "The quick brown fox jumps over\n\u4f60\u597d\u4e16\u754c\u4e2d\u6587\u5b57\u4f53\u3002",
        24);
    field->wordWrap = true;
    EXPECT_TRUE(MatchesReference(*Frame(), "text_wrapped"));
}

TEST_F(PictureTest, UiAndSkeletonSceneMatchesItsReference) {
    Screen::SetSize(128, 96);
    auto camera = MakeCamera("cam", {0, 0, 0}, true, {0.1f, 0.1f, 0.3f, 1});
    camera->orthographicSize = 1;
    auto quadrants = Quadrants();
    auto sprite = std::make_shared<Sprite>("q", quadrants, Rect{0, 0, 2, 2}, Vector2{1, 1});
    auto data = Skeleton::SkeletonData::FromJson(
        R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 60, "rotation": 45}],
            "slots": [{"name": "s", "bone": "root", "attachment": "q"},
                      {"name": "t", "bone": "arm", "attachment": "q"}],
            "attachments": {"s": {"q": {"width": 60, "height": 60}},
                            "t": {"q": {"width": 30, "height": 30}}}})",
        [&](const std::string&, const std::string&) { return Ref<Sprite>(sprite); });
    ASSERT_TRUE(data);
    auto go = GameObject::Create("skeleton");
    go->transform()->SetPosition({-0.3f, 0, 5});
    go->AddComponent<Skeleton::SkeletonAnimation>()->SetSkeletonData(data);
    auto box = Box(24, Quadrants());
    box->SetPosition(100, 4);
    auto label = UI::Create<UI::TextField>();
    label->SetPosition(4, 70);
    label->SetSize(120, 24);
    label->SetText("Score 42");
    label->fontSize = 16;
    label->color = {1, 0.8f, 0.2f, 1};
    UI::Root::Instance()->AddChild(label);
    EXPECT_TRUE(MatchesReference(*Frame(), "ui_skeleton"));
}

TEST_F(PictureTest, AChangedInputFailsAndLeavesItsPictures) {
    // The kerning scene with one letter changed must not pass for its reference, and the
    // failure leaves the rendered and the difference pictures behind.
    namespace fs = std::filesystem;
    const fs::path dir = PictureOutputDir();
    std::error_code ec;
    fs::remove(dir / "text_kerning.actual.png", ec);
    fs::remove(dir / "text_kerning.diff.png", ec);
    Text(288, 48, "AVATAR Ta WAVE");
    auto result = MatchesReference(*Frame(), "text_kerning", {}, /*mayUpdate=*/false);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("text_kerning.diff.png"), std::string::npos)
        << result.message();
    EXPECT_TRUE(fs::is_regular_file(dir / "text_kerning.actual.png"));
    EXPECT_TRUE(fs::is_regular_file(dir / "text_kerning.diff.png"));
}

}  // namespace
}  // namespace RenderTest
