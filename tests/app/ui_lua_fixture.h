#pragma once
// A script domain with the engine classes, the delegate shapes and the UI toolkit bound, and the
// update screen's package loaded, for the tests of the UI's script side.

#include <gtest/gtest.h>

#include "app/register.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"
#include "platform/ui/ui_bindings.h"
#include "ui/ui_fixture.h"

namespace AppTesting {

class UILuaTest : public UITest::UITestBase {
protected:
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        Script::BindEngine(domain);
        App::Register::All(domain);
        UI::BindUI(domain);
        UI::Package::AddPackageFromText(UITest::kUpdatePackage, "Update");
    }
};

}  // namespace AppTesting
