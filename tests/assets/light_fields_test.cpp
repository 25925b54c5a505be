// A light's fields as templates and scenes give them: the kind by name, the reach and the cone,
// with values out of range refused like values of the wrong form.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;

FieldValue Number(double n) {
    FieldValue v;
    v.kind = FieldValue::Kind::Number;
    v.number = n;
    return v;
}
FieldValue Text(const char* t) {
    FieldValue v;
    v.kind = FieldValue::Kind::Text;
    v.text = t;
    return v;
}

TEST(LightFields, TemplatesSetTheKindReachAndConeAndRefuseValuesOutOfRange) {
    Player player;
    auto go = GameObject::Create("Lamp");
    auto component = ComponentRegistry::Create("Light", *go);
    auto* light = dynamic_cast<Light*>(component.get());
    ASSERT_NE(light, nullptr);

    EXPECT_TRUE(ComponentRegistry::SetField("Light", *light, "type", Text("Spot")));
    EXPECT_EQ(light->type, LightType::Spot);
    EXPECT_TRUE(ComponentRegistry::SetField("Light", *light, "range", Number(12.5)));
    EXPECT_EQ(light->range, 12.5f);
    EXPECT_TRUE(ComponentRegistry::SetField("Light", *light, "spotAngle", Number(45)));
    EXPECT_EQ(light->spotAngle, 45.0f);

    struct Case {
        const char* field;
        FieldValue value;
    };
    const Case refused[] = {
        {"type", Text("Area")},          {"type", Number(1)},
        {"range", Number(-1)},           {"range", Number(1e39)},
        {"range", Number(std::nan(""))}, {"spotAngle", Number(0)},
        {"spotAngle", Number(180)},      {"spotAngle", Text("wide")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.field);
        EXPECT_FALSE(ComponentRegistry::SetField("Light", *light, c.field, c.value));
    }
    // Refused values leave the light as it was.
    EXPECT_EQ(light->type, LightType::Spot);
    EXPECT_EQ(light->range, 12.5f);
    EXPECT_EQ(light->spotAngle, 45.0f);
}

}  // namespace
