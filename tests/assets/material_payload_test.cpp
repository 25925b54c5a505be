// Material and texture payloads across versions: a material of the first payload form loads with
// the defaults of the newer inputs, a material of the newer form read the way the first reader
// did still gives its shader, main texture and colour, the newer inputs load in full, and a
// newer input of the wrong form is refused naming it.

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <nlohmann/json.hpp>

#include "foundation/sample_media.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"

using namespace Engine;

namespace {

// The payload is the text's characters one for one, with no terminating zero added.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Four different opaque pixels, row by row: red and green, then blue and near-black. Since no two
// are alike, reading the wrong pixel or mixing up rows shows in a single GetPixel.
std::vector<std::uint8_t> Png2x2() {
    const std::uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    std::vector<std::uint8_t> out;
    // The last argument is the length of a row in bytes: 2 pixels of 4 channels make 8. The
    // encoder hands its output to the callback along with the pointer to out, so out is filled
    // when the call returns.
    stbi_write_png_to_func(&Corvane::Testing::AppendBytes, &out, 2, 2, 4, px, 8);
    return out;
}

// A material of every newer input, as the content build writes it from a model.
const char* kNewMaterial = R"({"shader": "Standard", "color": [1, 0.5, 0.25, 1],
  "mainTexture": {"asset": "Assets/App/Models/base.png"},
  "metallic": 0.9, "roughness": 0.2,
  "metallicRoughnessTexture": {"asset": "Assets/App/Models/mr.png"},
  "normalTexture": {"asset": "Assets/App/Models/normal.png"}, "normalScale": 0.5,
  "occlusionTexture": {"asset": "Assets/App/Models/mr.png"}, "occlusionStrength": 0.25,
  "emissive": [1, 0.5, 0, 1], "emissiveTexture": {"asset": "Assets/App/Models/base.png"},
  "alphaMode": "Mask", "alphaCutoff": 0.3, "doubleSided": true})";

// Every material under test sits beside the same three textures, so it may name any of them. Only
// mr.png and normal.png carry the linear flag, and the checks of linear below depend on that. The
// material text goes in unchecked, so a faulty one is met when the asset is loaded, not while the
// bundle is built.
Ref<AssetBundle> Bundle(const std::string& material) {
    BundleWriter w("app/models");
    w.Add("Assets/App/Models/base.png", AssetType::Texture, Png2x2());
    w.Add("Assets/App/Models/mr.png", AssetType::Texture, Png2x2(), BundleFormat::kFlagLinear);
    w.Add("Assets/App/Models/normal.png", AssetType::Texture, Png2x2(), BundleFormat::kFlagLinear);
    w.Add("Assets/App/Models/m.mat", AssetType::Material, Bytes(material));
    return AssetBundle::LoadFromMemory(w.ToBytes());
}

TEST(MaterialPayload, AMaterialOfTheFirstFormLoadsWithTheDefaultsOfTheNewerInputs) {
    Player player;
    auto bundle = Bundle(
        R"({"shader":"Unlit","mainTexture":{"asset":"Assets/App/Models/base.png"},"color":[1,0,0,1]})");
    ASSERT_TRUE(bundle);
    auto m = bundle->LoadAsset<Material>("Assets/App/Models/m.mat");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader, "Unlit");
    ASSERT_TRUE(m->mainTexture);
    EXPECT_FALSE(m->mainTexture->linear);
    EXPECT_EQ(m->color, (Color{1, 0, 0, 1}));
    // The expected values come from a freshly made Material instead of literals: an input absent
    // from the payload must stay as the constructor left it, whatever that default is.
    const Material defaults("defaults");
    EXPECT_EQ(m->metallic, defaults.metallic);
    EXPECT_EQ(m->roughness, defaults.roughness);
    EXPECT_EQ(m->normalScale, defaults.normalScale);
    EXPECT_EQ(m->occlusionStrength, defaults.occlusionStrength);
    EXPECT_EQ(m->emissive, defaults.emissive);
    // Unlike the numbers above, the opaque mode is written out, as is single-sidedness below.
    // Changing either default in Material fails here, because old materials would then be drawn
    // differently.
    EXPECT_EQ(m->alphaMode, AlphaMode::Opaque);
    EXPECT_EQ(m->alphaCutoff, defaults.alphaCutoff);
    EXPECT_FALSE(m->doubleSided);
    EXPECT_FALSE(m->metallicRoughnessTexture || m->normalTexture || m->occlusionTexture ||
                 m->emissiveTexture);
}

TEST(MaterialPayload, EveryNewerInputLoadsAndDataTexturesAreLinear) {
    Player player;
    auto bundle = Bundle(kNewMaterial);
    ASSERT_TRUE(bundle);
    auto m = bundle->LoadAsset<Material>("Assets/App/Models/m.mat");
    ASSERT_TRUE(m);
    // 0.5 and 0.25 are exact in binary, so plain equality will do for the colours. Values such as
    // 0.9 and 0.2 are rounded on the way to float, hence the tolerant comparison below.
    EXPECT_EQ(m->color, (Color{1, 0.5f, 0.25f, 1}));
    EXPECT_FLOAT_EQ(m->metallic, 0.9f);
    EXPECT_FLOAT_EQ(m->roughness, 0.2f);
    EXPECT_FLOAT_EQ(m->normalScale, 0.5f);
    EXPECT_FLOAT_EQ(m->occlusionStrength, 0.25f);
    EXPECT_EQ(m->emissive, (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(m->alphaMode, AlphaMode::Mask);
    EXPECT_FLOAT_EQ(m->alphaCutoff, 0.3f);
    EXPECT_TRUE(m->doubleSided);
    // An assertion that ends the test, since the lines below dereference these textures.
    ASSERT_TRUE(m->mainTexture && m->metallicRoughnessTexture && m->normalTexture &&
                m->occlusionTexture && m->emissiveTexture);
    // The flag follows the bundle entry: base.png was added without it and serves both the main
    // and the emissive slot.
    EXPECT_FALSE(m->mainTexture->linear);
    EXPECT_FALSE(m->emissiveTexture->linear);
    EXPECT_TRUE(m->metallicRoughnessTexture->linear);
    EXPECT_TRUE(m->normalTexture->linear);
    // One texture asset behind both slots that name it.
    EXPECT_EQ(m->occlusionTexture.get(), m->metallicRoughnessTexture.get());
    // Pixel (1, 0) is the second one of the first row handed to the encoder, bytes 4 to 7, which
    // is green. With the rows flipped it would be 9, 9, 9.
    EXPECT_EQ(m->normalTexture->GetPixel(1, 0), (Color32{0, 255, 0, 255}));
}

// The material reader of the first payload form, as it stood: "shader", "mainTexture" (a
// reference or a path) and "color" of four numbers; everything else passed over.
struct FirstFormMaterial {
    // These initial values are what remains when a key is absent or of the wrong type: empty
    // strings and opaque white.
    std::string shader, mainTexture;
    std::array<float, 4> color{1, 1, 1, 1};
};
// Fails only on text that is not JSON or whose root is not an object. A known key of the wrong
// type is passed over silently, and out keeps its earlier value for it.
bool ReadFirstForm(const std::string& text, FirstFormMaterial& out) {
    // The last argument turns exceptions off, so bad text gives a discarded value that has to be
    // tested before use.
    const auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return false;
    // root is const, and looking up a missing key with [] on a const object is undefined, so
    // contains must come first.
    if (root.contains("shader") && root["shader"].is_string()) out.shader = root["shader"];
    if (root.contains("mainTexture")) {
        const auto& t = root["mainTexture"];
        if (t.is_object() && t.contains("asset") && t["asset"].is_string())
            out.mainTexture = t["asset"];
        else if (t.is_string())
            out.mainTexture = t.get<std::string>();
    }
    // Without the key, c is a null value, which fails the array test. Size and element types are
    // checked before anything is written, so the colour is never half filled: [1, "x", 0, 1]
    // leaves all four at 1.
    const auto& c = root.contains("color") ? root["color"] : nlohmann::json();
    if (c.is_array() && c.size() == 4 &&
        std::all_of(c.begin(), c.end(), [](const auto& v) { return v.is_number(); }))
        for (std::size_t i = 0; i < 4; ++i)
            out.color[i] = c[i].get<float>();
    return true;
}

TEST(MaterialPayload, TheFirstReaderTakesWhatItKnowsFromANewerMaterial) {
    FirstFormMaterial m;
    ASSERT_TRUE(ReadFirstForm(kNewMaterial, m));
    EXPECT_EQ(m.shader, "Standard");
    EXPECT_EQ(m.mainTexture, "Assets/App/Models/base.png");
    EXPECT_EQ(m.color, (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
}

TEST(MaterialPayload, ANewerInputOfTheWrongFormIsRefusedByName) {
    // Each material has one faulty input, paired with a part of the expected message. 1e39 is a
    // valid double but lies beyond the largest float, about 3.4e38, so it counts as not finite.
    // The number 1 is not taken for true.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"metallic": "shiny"})", "\"metallic\" is not a finite number"},
        {R"({"roughness": 1e39})", "\"roughness\" is not a finite number"},
        {R"({"normalTexture": 5})", "\"normalTexture\" is not an asset reference"},
        {R"({"emissive": [1, 2]})", "\"emissive\" is not a colour of 3 or 4 numbers"},
        {R"({"alphaMode": "Glow"})", "\"alphaMode\" is none of"},
        {R"({"doubleSided": 1})", "\"doubleSided\" is not true or false"},
    };
    Player player;
    for (const auto& [material, message] : cases) {
        SCOPED_TRACE(material);
        auto bundle = Bundle(material);
        // The bundle itself must load despite the faulty material, so the refusal checked below
        // comes from loading the asset.
        ASSERT_TRUE(bundle);
        // Made anew for each case, so the count of exactly one belongs to this material alone.
        LogCapture log;
        EXPECT_FALSE(bundle->LoadAsset<Material>("Assets/App/Models/m.mat"));
        EXPECT_EQ(log.Count(LogLevel::Error, message), 1);
    }
}

}  // namespace
