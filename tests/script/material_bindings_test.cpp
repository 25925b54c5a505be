// Scripts read and set a material's metallic-roughness inputs: numbers checked as finite, the
// alpha mode by name, textures as texture objects.

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/script/engine_bindings.h"
#include "script_fixture.h"

namespace {

// Each test gets a fresh fixture, so a global such as m set by one Run call stays visible to later
// calls in the same test but never reaches another test. SetUp binds the engine and asset APIs
// before any script runs. Members are destroyed in reverse order, so the domain goes before the
// player and the log capture.
class MaterialBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script::BindEngine(domain);
        Script::BindAssets(domain);
    }
    Script::Value Run(const std::string& code) { return domain.Run(code); }

    Engine::LogCapture log;
    Engine::Player player;
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(MaterialBindingsTest, ScriptsReadAndSetEveryInput) {
    Run(R"(
        m = Engine.Material.New()
        normal = Engine.Texture2D.New(2, 2)
        normal.linear = true
        m.metallic, m.roughness = 0.25, 0.75
        m.normalTexture, m.normalScale = normal, 0.5
        m.metallicRoughnessTexture = normal
        m.occlusionTexture, m.occlusionStrength = normal, 0.3
        m.emissive = Engine.Color.new(1, 0.5, 0, 1)
        m.emissiveTexture = Engine.Texture2D.New(1, 1)
        m.alphaMode, m.alphaCutoff = Engine.AlphaMode.Mask, 0.2
        m.doubleSided = true
    )");
    EXPECT_EQ(Run("return m.alphaMode").AsText(), "Mask");
    // 0.25, 0.75 and 0.5 are exact in binary, so == holds even if they are stored as floats. The
    // width of 1 tells the emissive texture apart from the 2x2 one shared by the other slots.
    EXPECT_TRUE(Run("return m.metallic == 0.25 and m.roughness == 0.75 and m.normalScale == 0.5 "
                    "and m.normalTexture.linear and m.occlusionTexture == normal and "
                    "m.emissive.g == 0.5 and m.emissiveTexture.width == 1 and m.doubleSided")
                    .AsBool());
    // 0.2 has no exact binary form and may come back rounded, hence the tolerance.
    EXPECT_NEAR(Run("return m.alphaCutoff").AsNumber(), 0.2, 1e-6);
    // A plain string works for the mode as well as the Engine.AlphaMode entry used above, and nil
    // empties a texture slot.
    Run("m.alphaMode = 'Blend'  m.normalTexture = nil");
    EXPECT_EQ(Run("return m.alphaMode").AsText(), "Blend");
    EXPECT_TRUE(Run("return m.normalTexture == nil").AsBool());
}

TEST_F(MaterialBindingsTest, BadValuesAreScriptErrorsNamingTheMember) {
    Run("m = Engine.Material.New()");
    // 0/0 gives NaN and math.huge infinity. The colour case must fail on assignment to emissive,
    // since the error has to name that member.
    const std::pair<const char*, const char*> cases[] = {
        {"m.metallic = 0/0", "Engine.Material.metallic"},
        {"m.roughness = math.huge", "Engine.Material.roughness"},
        {"m.normalScale = -math.huge", "Engine.Material.normalScale"},
        {"m.occlusionStrength = 0/0", "Engine.Material.occlusionStrength"},
        {"m.alphaCutoff = 0/0", "Engine.Material.alphaCutoff"},
        {"m.emissive = Engine.Color.new(0/0, 0, 0, 1)", "Engine.Material.emissive"},
        {"m.alphaMode = 'Glow'", "Engine.Material.alphaMode"},
        {"m.normalTexture = Engine.Material.New()", "Engine.Material.normalTexture"},
    };
    for (const auto& [call, member] : cases) {
        SCOPED_TRACE(call);
        // pcall turns the script error into text. An assignment that wrongly succeeds yields
        // 'accepted', which contains no member name, so the search below fails.
        const std::string error = Run(std::string("local ok, e = pcall(function() ") + call +
                                      " end) return ok and 'accepted' or tostring(e)")
                                      .AsText();
        EXPECT_NE(error.find(member), std::string::npos) << error;
    }
    // All cases share one m, so these defaults also prove that a rejected assignment leaves the
    // old value in place; a stored NaN would compare unequal to 0.
    EXPECT_TRUE(Run("return m.metallic == 0 and m.roughness == 1 and m.emissive.r == 0 and "
                    "m.alphaMode == 'Opaque' and m.normalTexture == nil")
                    .AsBool());
}

}  // namespace
