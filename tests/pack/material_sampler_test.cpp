// glTF materials in the content build, on the repository's material sampler
// (examples/art/material_sampler): the rigid model's template keeps its hierarchy and transforms,
// every material input reaches the loaded material, images become textures marked colour or
// data, and models naming what is not there are refused by file and member.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "corvane/bundles/content_settings.h"
#include "packed_project.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/media_check.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"

namespace {

namespace fs = std::filesystem;
using namespace Corvane;

// Reads one file of the sample folder as raw bytes. A file that cannot be opened gives an empty
// vector, not an error, because the stream iterator then starts at its end.
std::vector<std::uint8_t> SamplerFile(const char* name) {
    const fs::path path = fs::path(CORVANE_SOURCE_DIR) / "examples/art/material_sampler" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares by the length of the difference, so the error of all three axes together must stay
// under 1e-4. That leaves room for float rounding in rotations and matrices while a wrong sign or
// axis still fails.
bool Near(Engine::Vector3 a, Engine::Vector3 b) {
    return glm::length(a - b) < 1e-4f;
}

// The parameter is a file name inside the sample folder. The same test body runs on each form of
// the model, so both forms must give equal results.
class MaterialSampler : public ::testing::TestWithParam<const char*> {};

TEST_P(MaterialSampler, PacksAsATemplateWithEveryMaterialInput) {
    const std::string file = GetParam();
    const std::vector<std::uint8_t> model = SamplerFile(file.c_str());
    ASSERT_FALSE(model.empty());
    // Declared before the bundle, the template and the instance, so it is destroyed after all of
    // them when the test ends.
    Engine::Player player;
    auto content = Testing::PackProject([&](const fs::path& p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        // The model keeps its own file name and extension here. The folder `Models` gives the
        // bundle `app/models` and the asset paths under `Assets/App/Models/` used below.
        Testing::Put(p / "content/Models" / file, model);
    });
    Testing::TempFolder download;
    ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
    auto* loader = Core::AssetBundleLoader::Instance();
    auto bundle = loader->Load("app/models");
    ASSERT_TRUE(bundle);
    // The template's name is the model's name without its extension, so the `.glb` and the `.gltf`
    // form are found under the same path.
    auto tmpl = bundle->LoadAsset<Engine::ObjectTemplate>(
        std::string("Assets/App/Models/material_sampler") +
        Core::ContentSettings::kTemplateExtension);
    ASSERT_TRUE(tmpl);
    auto top = tmpl->Instantiate();
    ASSERT_TRUE(top);

    // The hierarchy and local transforms, z mirrored into the engine's frame.
    Engine::Transform* sampler = top->transform()->Find("Sampler");
    Engine::Transform* ball = top->transform()->Find("Sampler/Ball");
    Engine::Transform* leaf = top->transform()->Find("Sampler/Leaf");
    Engine::Transform* glass = top->transform()->Find("Sampler/Glass");
    Engine::Transform* pin = top->transform()->Find("Sampler/Glass/Pin");
    // Every node is looked up before any is used: one missing name ends the test here, where the
    // lines below would follow a null pointer.
    ASSERT_TRUE(sampler && ball && leaf && glass && pin);
    EXPECT_TRUE(Near(sampler->localPosition(), {0, 1, 0}));
    EXPECT_TRUE(Near(ball->localPosition(), {-1.25f, 0, 0}));
    // With z mirrored, -0.25 here stands for +0.25 along z in the glTF file; x and y keep their
    // sign.
    EXPECT_TRUE(Near(leaf->localPosition(), {0, 0, -0.25f}));
    // A turn of about 41.4 degrees about y: glTF's x axis goes to (cos, 0, -sin), mirrored.
    EXPECT_TRUE(Near(leaf->localRotation() * Engine::Vector3(1, 0, 0), {0.75f, 0, 0.661438f}));
    // A scale has no direction, so mirroring z leaves it as it is.
    EXPECT_TRUE(Near(glass->localScale(), {0.8f, 0.8f, 0.8f}));
    // The pin's matrix: lifted 0.75, its x axis along glTF's −z (the engine's +z).
    EXPECT_TRUE(Near(pin->localPosition(), {0, 0.75f, 0}));
    EXPECT_TRUE(Near(pin->localRotation() * Engine::Vector3(1, 0, 0), {0, 0, 1}));

    // Gives an empty reference when the object has no renderer, so the caller's assertion reports
    // it and the lambda itself does not fail.
    auto materialOf = [](Engine::Transform* t) {
        auto r = t->gameObject()->GetComponent<Engine::MeshRenderer>();
        return r ? r->material : Engine::Ref<Engine::Material>();
    };
    auto m = materialOf(ball);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader, "Standard");
    EXPECT_FLOAT_EQ(m->color.g, 0.95f);
    // The four factors checked from here on have different values (0.9, 0.8, 0.75, 0.6), so two of
    // them swapped on the way to the material would fail.
    EXPECT_FLOAT_EQ(m->metallic, 0.9f);
    EXPECT_FLOAT_EQ(m->roughness, 0.8f);
    EXPECT_FLOAT_EQ(m->normalScale, 0.75f);
    EXPECT_FLOAT_EQ(m->occlusionStrength, 0.6f);
    EXPECT_FLOAT_EQ(m->emissive.g, 0.5f);
    EXPECT_EQ(m->alphaMode, Engine::AlphaMode::Opaque);
    EXPECT_FALSE(m->doubleSided);
    // Colour images are sampled as sRGB, data images linear.
    const std::pair<Engine::Ref<Engine::Texture2D>, bool> textures[] = {
        {m->mainTexture, false},
        {m->metallicRoughnessTexture, true},
        {m->normalTexture, true},
        {m->occlusionTexture, true},
        {m->emissiveTexture, false}};
    // The flag has to match for each use of an image. A data image read as sRGB would have its
    // numbers bent by the colour curve.
    for (const auto& [texture, linear] : textures) {
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->linear, linear) << texture->name();
        EXPECT_EQ(texture->width(), 64);
    }
    // The normal map's flat areas point straight out of the surface.
    EXPECT_NEAR(m->normalTexture->GetPixel(0, 0).b, 255, 2);

    auto leafMaterial = materialOf(leaf);
    ASSERT_TRUE(leafMaterial);
    EXPECT_EQ(leafMaterial->alphaMode, Engine::AlphaMode::Mask);
    // In mask mode a pixel is either drawn or dropped by comparing its alpha with this cutoff, so
    // the corner pixel tested below, with alpha 0, falls under 0.4 and is dropped.
    EXPECT_FLOAT_EQ(leafMaterial->alphaCutoff, 0.4f);
    EXPECT_TRUE(leafMaterial->doubleSided);
    ASSERT_TRUE(leafMaterial->mainTexture);
    EXPECT_EQ(leafMaterial->mainTexture->GetPixel(0, 0).a, 0);  // outside the disc
    auto glassMaterial = materialOf(glass);
    ASSERT_TRUE(glassMaterial);
    EXPECT_EQ(glassMaterial->alphaMode, Engine::AlphaMode::Blend);
    EXPECT_FLOAT_EQ(glassMaterial->color.a, 0.35f);
    // Without a texture the glass has its transparency from the colour's alpha of 0.35 alone.
    EXPECT_FALSE(glassMaterial->mainTexture);
    EXPECT_FLOAT_EQ(materialOf(pin)->metallic, 1.0f);

    // The ball's mesh: in its node's space, with a unit tangent per vertex, across its normal.
    auto filter = ball->gameObject()->GetComponent<Engine::MeshFilter>();
    ASSERT_TRUE(filter && filter->mesh);
    const Engine::Mesh& mesh = *filter->mesh;
    // The loop below indexes normals and tangents together, so a missing or short tangent array
    // must end the test first.
    ASSERT_EQ(mesh.tangents.size(), mesh.vertices.size());
    // Checks a sample of the vertices. A step of 37 over rows of 25 moves to another column each
    // time (0, 12, 24, 11 and so on), so the checks are not all on one line of the ball.
    for (std::size_t i = 0; i < mesh.tangents.size(); i += 37) {
        const Engine::Vector3 t(mesh.tangents[i]);
        EXPECT_NEAR(glm::length(t), 1, 1e-4f);
        EXPECT_NEAR(glm::dot(t, mesh.normals[i]), 0, 1e-4f);
        // The fourth component is a handedness sign, exactly 1 or -1, and takes no part in the
        // length checked above.
        EXPECT_EQ(std::abs(mesh.tangents[i].w), 1);
    }
    // Distance 0.5 from the origin shows that the node transforms are not baked in. Moved by its
    // nodes to (-1.25, 1, 0), the ball's centre would lie 1.6 away and no vertex could be nearer
    // than 1.1.
    EXPECT_NEAR(glm::length(mesh.vertices[40]), 0.5f, 1e-4f);
    // The bitangent, cross(normal, tangent) × w, points where v grows: towards the row above
    // (the ball's rows run from the top, 25 vertices each).
    for (std::size_t i : {65u, 200u, 300u}) {
        // The indices 65, 200 and 300 lie in rows 2, 8 and 12, so `i - 25` is a valid vertex: for
        // 65 it is 40, the same column one row up.
        const Engine::Vector3 bitangent =
            glm::cross(mesh.normals[i], Engine::Vector3(mesh.tangents[i])) * mesh.tangents[i].w;
        // Only the sign is checked, since the step to the row above is a chord of the ball and not
        // exactly parallel to the bitangent.
        EXPECT_GT(glm::dot(bitangent, mesh.vertices[i - 25] - mesh.vertices[i]), 0) << i;
        // Confirms what the check above rests on: v really is larger in the row above.
        EXPECT_GT(mesh.uv[i - 25].y, mesh.uv[i].y);
    }
    // The whole model as one mesh, placed by its nodes: the tangents travel along.
    auto whole = bundle->LoadAsset<Engine::Mesh>("Assets/App/Models/" + file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->tangents.size(), whole->vertices.size());
    // The loader instance and `IsUsing` are shared by the whole process. They are put back here so
    // that the next test or parameter does not start on this test's bundles.
    loader->UnLoadAll(std::nullopt, false, 0);
    Core::AssetBundleLoader::ResetInstance();
    Core::AssetBundleLoader::IsUsing = false;
}

INSTANTIATE_TEST_SUITE_P(BinaryAndEmbedded, MaterialSampler,
                         ::testing::Values("material_sampler.glb", "material_sampler.gltf"));

// Points two inputs of one material at the same image, one read as colour and one as data. The
// build must then give two textures with the same pixels that differ in their `linear` mark and
// their name.
TEST(MaterialSamplerImages, AnImageReadAsColourAndAsDataIsPackedOnceForEach) {
    const std::vector<std::uint8_t> text = SamplerFile("material_sampler.gltf");
    nlohmann::json model = nlohmann::json::parse(text.begin(), text.end());
    // Only the parsed copy is changed. The sample file on disk stays as it is, and the result is
    // packed under the new name `shared.gltf`.
    model["materials"][0]["emissiveTexture"]["index"] = 1;  // the metallic-roughness image
    Engine::Player player;
    auto content = Testing::PackProject([&](const fs::path& p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        Testing::Put(p / "content/Models/shared.gltf", model.dump());
    });
    Testing::TempFolder download;
    ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
    auto* loader = Core::AssetBundleLoader::Instance();
    auto bundle = loader->Load("app/models");
    ASSERT_TRUE(bundle);
    // A material can also be loaded by itself, under the model's name, an underscore and the
    // material's name.
    auto m = bundle->LoadAsset<Engine::Material>("Assets/App/Models/shared_Ball.mat");
    ASSERT_TRUE(m && m->metallicRoughnessTexture && m->emissiveTexture);
    EXPECT_TRUE(m->metallicRoughnessTexture->linear);
    EXPECT_FALSE(m->emissiveTexture->linear);
    // The colour copy takes the suffix `_srgb`, which keeps the two textures of one image apart by
    // name.
    EXPECT_EQ(m->emissiveTexture->name(), "shared_MetallicRoughness_srgb");
    // The pixels are equal byte for byte: being marked as colour changes how they are to be read,
    // not what is stored.
    EXPECT_EQ(m->emissiveTexture->pixels(), m->metallicRoughnessTexture->pixels());
    loader->UnLoadAll(std::nullopt, false, 0);
    Core::AssetBundleLoader::ResetInstance();
    Core::AssetBundleLoader::IsUsing = false;
}

// A PNG of only a header claiming `width` by `height` (chunks whole, checksums right).
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // PNG numbers are stored highest byte first. Each cast keeps the low eight bits, so 9000
    // (0x2328) becomes 00 00 23 28.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // A chunk is length, tag, data and checksum. The length counts the data alone, while the
    // checksum covers the tag and the data.
    auto chunk = [&](const std::string& tag, const std::string& data) {
        const std::string body = tag + data;
        const auto crc =
            Engine::Crc32(0, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
    };
    // The explicit length of 5 is needed because the literal contains zero bytes, at which a plain
    // C string would end. With the two sizes this makes the 13 bytes of an IHDR chunk.
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // There is no pixel data at all, so a reader can refuse this image for its size only by
    // looking at the header before it decodes.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// Turns each three bytes into four digits of six bits, padding the last group with `=`. For
// example "Ma" gives v = 0x4D6100 and the text "TWE=".
std::string Base64(const std::string& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte matters: where `char` is signed, a byte such as 0x89 would
        // otherwise widen to a negative number and set the high bits of `v`.
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// Makes one change at a time to a sound model and expects the build to throw an error that names
// both the file and the member at fault.
TEST(MaterialSamplerRefused, ModelsNamingWhatIsNotThereAreRefusedByFileAndMember) {
    const std::vector<std::uint8_t> text = SamplerFile("material_sampler.gltf");
    const nlohmann::json sampler = nlohmann::json::parse(text.begin(), text.end());
    using Change = std::function<void(nlohmann::json&)>;
    struct Case {
        const char* name;
        Change change;
        std::string message;
    };
    // The indices 9, 40 and 99 lie past the ends of the sample's arrays. The text "AAAA" is valid
    // base64 for three zero bytes, so that case gets past the decoding and fails on the image
    // check. Node 4 takes node 0 as its child, which closes the loop.
    const Case cases[] = {
        {"external image",
         [](nlohmann::json& g) {
             g["images"][0] = {{"uri", "ball.png"}};
         },
         "refers to the file ball.png"},
        {"bad texture index",
         [](nlohmann::json& g) { g["materials"][0]["normalTexture"]["index"] = 9; },
         "materials[0].normalTexture.index 9 out of range"},
        {"bad image index", [](nlohmann::json& g) { g["textures"][2]["source"] = 40; },
         "textures[2].source 40 out of range"},
        {"image view out of range",
         [](nlohmann::json& g) {
             g["images"][1] = {{"bufferView", 99}, {"mimeType", "image/png"}};
         },
         "images[1].bufferView 99 out of range"},
        {"image view past its buffer",
         [](nlohmann::json& g) {
             // A new view, just past the buffer's end.
             g["bufferViews"].push_back({{"buffer", 0},
                                         {"byteOffset", g["buffers"][0]["byteLength"]},
                                         {"byteLength", 64}});
             // Uses the index of the view just added, so the index itself is in range and only the
             // view's 64 bytes, which start where the buffer ends, are wrong.
             g["images"][1] = {{"bufferView", g["bufferViews"].size() - 1},
                               {"mimeType", "image/png"}};
         },
         "images[1].bufferView names a view outside its buffer"},
        {"oversize image",
         [](nlohmann::json& g) {
             // Only the width is over the limit, and 9000 by 16 is a small area, so this shows
             // that each side is checked and not just the number of pixels.
             g["images"][3]["uri"] = "data:image/png;base64," + Base64(PngHeaderOnly(9000, 16));
         },
         "images[3] is 9000x16, larger than 8192x8192"},
        {"not an image",
         [](nlohmann::json& g) { g["images"][0]["uri"] = "data:image/png;base64,AAAA"; },
         "images[0] is not a PNG or JPEG image"},
        {"cyclic nodes", [](nlohmann::json& g) { g["nodes"][4]["children"] = {0}; }, "form a loop"},
        {"unknown alpha mode", [](nlohmann::json& g) { g["materials"][1]["alphaMode"] = "GLOW"; },
         "materials[1].alphaMode \"GLOW\" is none of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's damage does not reach the next.
        nlohmann::json model = sampler;
        c.change(model);
        try {
            Testing::PackProject([&](const fs::path& p) {
                Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
                Testing::Put(p / "content/Models/bad.gltf", model.dump());
            });
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "packed";
        } catch (const Pack::PackError& e) {
            // The path in the message is relative to the content folder and comes as a prefix,
            // ahead of the member checked next.
            EXPECT_NE(std::string(e.what()).find("Models/bad.gltf: "), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
