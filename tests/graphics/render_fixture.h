#pragma once
// A player with the headless renderer attached, and small scene builders for pixel tests.
// Tests skip when the machine has no headless OpenGL.

#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"

namespace RenderTest {

using namespace Engine;

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetSize(64, 64);
        player = std::make_unique<Player>();
        renderer = Render::Renderer::Create();
        if (!renderer) GTEST_SKIP() << "no headless OpenGL on this machine";
        renderer->Attach(*player);
    }
    void TearDown() override {
        if (renderer) renderer->Detach();
        player.reset();
        renderer.reset();
        RenderTexture::ClearTemporaryPool();
        Screen::SetSize(1080, 1920);
    }

    /// A camera at `position` looking along +Z.
    static Ref<Camera> MakeCamera(const char* name, Vector3 position, bool orthographic,
                                  Color background = Color::Black()) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        auto camera = go->AddComponent<Camera>();
        camera->orthographic = orthographic;
        camera->backgroundColor = background;
        return camera;
    }

    /// A 2 × 2 texture: red top left, green top right, blue bottom left, white bottom right.
    static std::shared_ptr<Texture2D> Quadrants() {
        auto t = std::make_shared<Texture2D>(2, 2, "quadrants");
        t->SetPixel(0, 0, {255, 0, 0, 255});
        t->SetPixel(1, 0, {0, 255, 0, 255});
        t->SetPixel(0, 1, {0, 0, 255, 255});
        t->SetPixel(1, 1, {255, 255, 255, 255});
        t->Apply();
        return t;
    }

    /// A 1 × 1 texture of `colour`.
    static std::shared_ptr<Texture2D> Plain(Color32 colour) {
        auto t = std::make_shared<Texture2D>(1, 1);
        t->SetPixel(0, 0, colour);
        t->Apply();
        return t;
    }

    /// A UI loader of `size` × `size` at the top left of the screen showing `texture`.
    static Ref<UI::Loader> Box(float size, const Ref<Object>& texture) {
        auto box = UI::Create<UI::Loader>();
        box->SetSize(size, size);
        box->SetTexture(texture);
        UI::Root::Instance()->AddChild(box);
        return box;
    }

    /// A square of side 2 facing −Z, centred on its object, with uvs over the whole texture.
    static std::shared_ptr<Mesh> Square() {
        auto mesh = std::make_shared<Mesh>("square");
        mesh->vertices = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
        mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        mesh->triangles = {0, 1, 2, 0, 2, 3};
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        return mesh;
    }

    /// An unlit textured (or plain coloured) square at `position`.
    static Ref<GameObject> MakeQuad(const char* name, Vector3 position,
                                    std::shared_ptr<Texture2D> texture,
                                    Color color = Color::White()) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        go->AddComponent<MeshFilter>()->mesh = Square();
        auto renderer = go->AddComponent<MeshRenderer>();
        auto material = std::make_shared<Material>("unlit");
        material->shader = "Unlit/Texture";
        material->mainTexture = texture;
        material->color = color;
        renderer->material = material;
        return go;
    }

    /// Runs one frame and returns the finished screen.
    std::shared_ptr<Texture2D> Frame() {
        player->Step(1.0f / 60);
        return renderer->ReadScreen();
    }

    std::unique_ptr<Player> player;
    std::unique_ptr<Render::Renderer> renderer;
};

/// Whether two colours differ by at most `tolerance` per channel.
inline bool Near(Color32 a, Color32 b, int tolerance = 8) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance && d(a.b, b.b) <= tolerance &&
           d(a.a, b.a) <= tolerance;
}

inline constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

}  // namespace RenderTest

namespace Engine {
inline std::ostream& operator<<(std::ostream& out, const Color32& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
}  // namespace Engine
