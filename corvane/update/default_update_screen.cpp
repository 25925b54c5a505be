// The built-in update screen. A game replaces it by shipping its own package at
// "gui/Update.json" in the installed content (`corvane pack` writes this one there).

#include "corvane/update/update_scene.h"

namespace App {

namespace {

// Portrait 1080×1920. "state": page 0 while installed content is checked, 1 while downloading;
// "is_error": page 1 shows the failure text and the two buttons.
constexpr const char kPackage[] = R"json({
  "version": 1,
  "id": "update",
  "name": "Update",
  "items": [
    {"id": "btn", "name": "Button", "type": "component", "kind": "button",
     "width": 360, "height": 96,
     "children": [{"type": "text", "name": "title", "width": 360, "height": 96}]},
    {"id": "prog", "name": "ProgressBar", "type": "component", "kind": "progressBar",
     "width": 900, "height": 24, "titleType": "percent",
     "children": [{"type": "graph", "name": "bar", "width": 900, "height": 24},
                  {"type": "text", "name": "title", "width": 900, "height": 24}]},
    {"id": "main", "name": "Main", "type": "component", "width": 1080, "height": 1920,
     "controllers": [{"name": "state", "pages": ["local", "download"], "selected": 0},
                     {"name": "is_error", "pages": ["no", "yes"], "selected": 0}],
     "children": [
       {"type": "loader", "name": "bg", "width": 1080, "height": 1920, "touchable": false},
       {"type": "text", "name": "txt_ver", "x": 40, "y": 40, "width": 400, "height": 40},
       {"type": "text", "name": "first", "x": 90, "y": 1560, "width": 900, "height": 40,
        "visible": false,
        "text": "Preparing the game content for its first start. This happens only once."},
       {"type": "text", "name": "txt_wait", "x": 90, "y": 1620, "width": 900, "height": 40},
       {"type": "component", "name": "bar", "src": "prog", "x": 90, "y": 1700},
       {"type": "text", "name": "txt_loading", "x": 90, "y": 1740, "width": 900, "height": 40,
        "text": "Loading..."},
       {"type": "text", "name": "txt_error", "x": 90, "y": 1380, "width": 900, "height": 80,
        "showWhen": {"controller": "is_error", "pages": ["yes"]}},
       {"type": "component", "name": "btn_error", "src": "btn", "x": 140, "y": 1480,
        "title": "Try again", "showWhen": {"controller": "is_error", "pages": ["yes"]}},
       {"type": "component", "name": "btn_reset", "src": "btn", "x": 580, "y": 1480,
        "title": "Reset", "showWhen": {"controller": "is_error", "pages": ["yes"]}}
     ]}
  ]
})json";

}  // namespace

std::string_view DefaultUpdateScreenPackage() {
    return {kPackage, sizeof(kPackage) - 1};
}

}  // namespace App
