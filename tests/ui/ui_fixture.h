#pragma once
// Shared test fixture of the UI toolkit: a fresh player and log capture per test, and a clean
// package registry and factory afterwards.

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/engine.h"
#include "platform/ui/ui.h"

namespace UITest {

/// A screen like the host's update screen: a background loader, texts, a button shown only on
/// an error page, a progress bar, two controllers and a transition.
inline const char* kUpdatePackage = R"({
  "version": 1, "id": "upd", "name": "Update",
  "items": [
    {"id": "i0", "name": "loading", "type": "image", "width": 1280, "height": 720},
    {"id": "i1", "name": "outside", "type": "image", "width": 64, "height": 64, "packed": false},
    {"id": "b0", "name": "Button", "type": "component", "kind": "button", "width": 200,
     "height": 60, "title": "OK",
     "children": [{"type": "text", "name": "title", "width": 200, "height": 60}]},
    {"id": "p0", "name": "Bar", "type": "component", "kind": "progressBar", "width": 400,
     "height": 20, "titleType": "valueAndMax",
     "children": [{"type": "graph", "name": "bar", "width": 400, "height": 20},
                  {"type": "text", "name": "title"}]},
    {"id": "m0", "name": "Main", "type": "component", "width": 1280, "height": 720,
     "opaque": false,
     "controllers": [{"name": "state", "pages": ["local", "download"]},
                     {"name": "is_error", "pages": ["no", "yes"]}],
     "children": [
       {"type": "loader", "name": "bg", "url": "ui://updi0", "width": 1280, "height": 720,
        "touchable": false},
       {"type": "text", "name": "txt_loading", "x": 40, "y": 600, "width": 800, "height": 40,
        "text": "Loading"},
       {"type": "component", "name": "btn_error", "src": "b0", "x": 540, "y": 400,
        "title": "Retry", "showWhen": {"controller": "is_error", "pages": ["yes"]}},
       {"type": "component", "name": "bar", "src": "p0", "x": 440, "y": 660, "value": 25},
       {"type": "text", "name": "txt_error", "data": "url=/a.png; scale = 2",
        "showWhen": {"controller": "is_error", "pages": [1]}}
     ],
     "transitions": [{"name": "intro", "duration": 1, "labels": {"start": 0, "mid": 0.5}}]}
  ]
})";

class UITestBase : public ::testing::Test {
protected:
    Engine::LogCapture log;
    Engine::Player player;  // destroyed first

    void TearDown() override {
        UI::Package::RemoveAllPackages();
        UI::ObjectFactory::ClearExtensions();
    }

    UI::Ref<UI::Component> BuildMain() {
        if (!UI::Package::GetByName("Update"))
            UI::Package::AddPackageFromText(kUpdatePackage, "Update");
        return Engine::RefCast<UI::Component>(UI::Package::CreateObject("Update", "Main"));
    }
};

}  // namespace UITest
