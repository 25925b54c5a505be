// glTF 2.0 models in the content build: packed as meshes in the engine's frame, and models the
// build cannot take refused with their name.

#include <gtest/gtest.h>

#include "corvane/bundles/content_settings.h"
#include "packed_project.h"
#include "platform/engine/animator.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "skinned_gltf.h"

namespace {

namespace fs = std::filesystem;
using namespace Corvane;

// One triangle (0,0,0) (1,0,0) (0,1,0) facing +Z, uvs (0,0) (1,0) (0,1), on a node moved 2 along
// +Z; its buffer embedded.
std::string Triangle(const std::string& bufferUri) {
    // The buffer holds 36 bytes of positions, 36 of normals, 24 of texture coordinates and 6 of
    // indices (three 16-bit numbers). That is 102 bytes, and byteLength rounds it up to 104. The
    // offsets in the views depend on this order, so a buffer passed in through bufferUri must keep
    // it.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"mesh": 0, "translation": [0, 0, 2]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                              "indices": 3}]}],
  "buffers": [{"byteLength": 104, "uri": ")" +
           bufferUri + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 72, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 96, "byteLength": 6}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
     "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
}

// A data URI carries the buffer inside the model text, so the model needs no second file. Its
// bytes have to match the views and counts written in Triangle; change the two together.
const char* kEmbedded =
    "data:application/octet-stream;base64,"
    "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAAAAAAAAAAAAI"
    "A/AAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAABAAIAAAA=";

// Packs a project with one model, opens the result through the bundle loader and compares the mesh
// with the numbers given for Triangle.
TEST(GltfPack, AModelBecomesAMeshInTheEnginesFrame) {
    Engine::Player player;
    auto content = Testing::PackProject([](const fs::path& p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        Testing::Put(p / "content/Models/tri.gltf", Triangle(kEmbedded));
    });
    Testing::TempFolder download;
    ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
    auto* loader = Core::AssetBundleLoader::Instance();
    // Both names come from the model's path below content: DerivedBundleName turns it into the
    // bundle's name, and the asset keeps the path behind the prefix Assets/App/.
    auto bundle = loader->Load(Pack::DerivedBundleName("Models/tri.gltf"));
    ASSERT_TRUE(bundle);
    auto mesh = bundle->LoadAsset<Engine::Mesh>("Assets/App/Models/tri.gltf");
    ASSERT_TRUE(mesh);
    // z mirrored (the node's +2 becomes −2), the winding reversed, texture rows from the bottom.
    EXPECT_EQ(mesh->vertices, (std::vector<Engine::Vector3>{{0, 0, -2}, {1, 0, -2}, {0, 1, -2}}));
    // Mirroring a single axis turns a triangle's front to its back, so two corners are swapped to
    // keep the outer side visible: 0, 1, 2 becomes 0, 2, 1.
    EXPECT_EQ(mesh->triangles, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(mesh->normals[0], Engine::Vector3(0, 0, -1));
    // Each v becomes 1 - v while u stays: (0,0) gives (0,1), and (0,1) gives (0,0).
    EXPECT_EQ(mesh->uv, (std::vector<Engine::Vector2>{{0, 1}, {1, 1}, {0, 0}}));
    // The loader instance and the IsUsing flag are static and outlive this test, so both are put
    // back for the next test that starts a loader in the same process.
    loader->UnLoadAll(std::nullopt, false, 0);
    Core::AssetBundleLoader::ResetInstance();
    Core::AssetBundleLoader::IsUsing = false;
}

// A binary model (.glb) holding `json` and no binary chunk.
std::string Glb(std::string json) {
    // Chunks of a binary glTF are aligned to 4 bytes, and a JSON chunk is filled up with spaces.
    // Ten bytes get 2 more; for twelve the outer % 4 turns 4 into 0. This comes first because the
    // lengths below count the padding.
    json.append((4 - json.size() % 4) % 4, ' ');
    // Four bytes, lowest first, as the format stores its numbers whatever the machine's own byte
    // order.
    auto u32 = [](std::size_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    // The 20 is the 12-byte file header (magic, version, total length) plus the 8-byte chunk
    // header (length, type).
    return "glTF" + u32(2) + u32(20 + json.size()) + u32(json.size()) + "JSON" + json;
}

TEST(GltfPack, ModelsTheBuildCannotTakeAreRefusedByName) {
    // A real file outside the project, holding the triangle's buffer: a binary model naming it
    // must not make the build read it.
    Testing::TempFolder outside;
    const std::string buffer = (outside.Path() / "tri.bin").string();
    // As long as the byteLength that Triangle declares, so a refusal cannot come from a missing or
    // short file.
    Testing::Put(buffer, std::string(104, '\0'));
    struct Case {
        const char* name;
        const char* file;
        std::string model;
        std::string message;
    };
    // A chain of `count` nodes, each the only child of the one before.
    auto chain = [](int count) {
        std::string nodes;
        for (int i = 0; i < count; ++i) {
            if (i > 0) nodes += ",";
            // The last node has no children, which ends the chain: chain(3) gives nodes 0 and 1
            // naming 1 and 2, then an empty node 2.
            nodes += i + 1 < count ? R"({"children": [)" + std::to_string(i + 1) + "]}" : "{}";
        }
        return R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [)" + nodes +
               "]}";
    };
    // chain(66) makes nodes 0 to 65. With the root at level 0, node 64 lies at level 64 and node
    // 65 is the first one past the limit, which is why the message names it.
    const Case cases[] = {
        {"nodes too deep", "Models/bad.gltf", chain(66), "node 65 lies deeper than 64 levels"},
        {"a loop of nodes", "Models/bad.gltf",
         R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
             "nodes": [{"children": [1]}, {"children": [0]}]})",
         "form a loop"},
        {"outside file", "Models/bad.gltf", Triangle("tri.bin"), "refers to the file tri.bin"},
        {"outside file of a .glb", "Models/bad.glb", Glb(Triangle(buffer)),
         "refers to the file " + buffer},
        {"more indices than their buffer holds", "Models/bad.gltf",
         [] {
             auto model = nlohmann::json::parse(Triangle(kEmbedded));
             // Accessor 3 is the index list. It now claims 1,073,741,824 indices of 2 bytes each
             // from a view of 6 bytes.
             model["accessors"][3]["count"] = 1u << 30;
             return model.dump();
         }(),
         "a triangle index lies outside its mesh"},
        {"not glTF", "Models/bad.gltf", "{oops", "line 1, column 2: parse error"},
        {"no triangles", "Models/bad.gltf", R"({"asset": {"version": "2.0"}})",
         "holds no triangles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Testing::PackProject([&](const fs::path& p) {
                Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
                Testing::Put(p / "content" / c.file, c.model);
            });
            // Reached when the pack raised no error. The failure is recorded without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "packed";
        } catch (const Pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// One skinned file has to yield a plain mesh and a template. The template is instantiated and
// stepped, to show that bones, skin, material and animation are joined to each other.
TEST(GltfPack, ASkinnedModelBecomesACharacterTemplate) {
    Engine::Player player;
    auto content = Testing::PackProject([](const fs::path& p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        Testing::Put(p / "content/Prefabs/body.gltf", Testing::BodyGltf());
    });
    Testing::TempFolder download;
    ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
    auto* loader = Core::AssetBundleLoader::Instance();
    auto bundle = loader->Load("app/prefabs");
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->LoadAsset<Engine::Mesh>("Assets/App/Prefabs/body.gltf"));  // as before
    // The template shares the model's path, with the extension .gltf replaced by the template's
    // own.
    auto tmpl = bundle->LoadAsset<Engine::ObjectTemplate>(
        std::string("Assets/App/Prefabs/body") + Core::ContentSettings::kTemplateExtension);
    ASSERT_TRUE(tmpl);
    auto body = tmpl->Instantiate();
    Engine::Transform* arm = body->transform()->Find("Bip001/Arm");
    ASSERT_TRUE(arm);
    EXPECT_TRUE(Engine::Math::Approximately(arm->localPosition(), {0, 1, 0}));

    auto r = body->transform()
                 ->Find("BodyMesh")
                 ->gameObject()
                 ->GetComponent<Engine::SkinnedMeshRenderer>();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->bones.size(), 2u);
    // Bones are compared by pointer: they must be the transforms of this instance, or moving Arm
    // would not move the skin.
    EXPECT_EQ(r->bones[1].get(), arm);
    EXPECT_EQ(r->rootBone.get(), body->transform()->Find("Bip001"));
    ASSERT_TRUE(r->sharedMesh);
    // The index counts into the bones list above, so vertex 2 follows bone 1, which is Arm.
    EXPECT_EQ(r->sharedMesh->boneWeights[2].boneIndex[0], 1);
    // The bind pose of Arm, mirrored like everything else: still one unit down.
    EXPECT_FLOAT_EQ(r->sharedMesh->bindposes[1][3][1], -1);
    ASSERT_TRUE(r->material);
    EXPECT_EQ(r->material->shader, "Unlit/Color");
    EXPECT_EQ(r->material->color.r, 1);

    auto animator = body->GetComponent<Engine::Animator>();
    ASSERT_TRUE(animator);
    // No state was started here; the template itself must bring an animator already in its state.
    EXPECT_EQ(animator->GetCurrentStateName(0), "wave");
    player.Step(0.5f);  // halfway: Arm at x 0.75
    EXPECT_TRUE(Engine::Math::Approximately(arm->localPosition(), {0.75f, 1, 0}));
    // Skinned: the top of the quad went with Arm.
    EXPECT_TRUE(Engine::Math::Approximately(r->CurrentMesh()->vertices[2], {1.25f, 2, 0}));
    loader->UnLoadAll(std::nullopt, false, 0);
    Core::AssetBundleLoader::ResetInstance();
    Core::AssetBundleLoader::IsUsing = false;
}

TEST(GltfPack, ASkinNamingJointsItLacksIsRefused) {
    nlohmann::json model = nlohmann::json::parse(Testing::BodyGltf());
    // Joint numbers count from 0, so a list of one joint leaves 0 as the single valid number.
    model["skins"][0]["joints"] = {0};  // the top vertices name joint 1
    try {
        Testing::PackProject([&](const fs::path& p) {
            Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
            Testing::Put(p / "content/Models/bad.gltf", model.dump());
        });
        ADD_FAILURE() << "packed";
    } catch (const Pack::PackError& e) {
        // The message must give the file, the joint asked for and the number of joints the skin
        // has.
        EXPECT_NE(
            std::string(e.what()).find("Models/bad.gltf: a vertex names joint 1 of a skin with 1"),
            std::string::npos)
            << e.what();
    }
}

}  // namespace
