/*
 * Saves the page's mounted folders to IndexedDB, one sync at a time.
 */
#include "web/page_storage.h"

#include <emscripten.h>

namespace Web {

namespace {

// clang-format off
EM_JS(void, corvane_flush_storage, (), {
    var state = globalThis.corvaneStorage = globalThis.corvaneStorage || {running: false, again: false};
    if (state.running) { state.again = true; return; }
    state.running = true;
    var run = function() {
        // `false` copies memory out to storage; `true` would load storage over memory.
        FS.syncfs(false, function(error) {
            if (error) console.error("[Web] storage flush failed: " + error);
            // Three requests during one sync share this flag and cause a single further sync, even
            // after an error.
            if (state.again) { state.again = false; run(); return; }
            state.running = false;
        });
    };
    run();
});
// clang-format on

}  // namespace

void FlushStorage() {
    corvane_flush_storage();
}

}  // namespace Web
