// The web build: the persistent folders are mounted on IndexedDB (the page does that before the
// host starts); a flush writes the in-memory changes through. The file system lives on the
// page's main thread, so a flush asked for on another thread is queued there.
#include <emscripten.h>
#include <emscripten/threading.h>

#include "platform/engine/durable_storage.h"

namespace Engine::DurableStorage {

namespace {

// clang-format off
EM_JS(void, corvane_flush_storage, (), {
    var state = globalThis.corvaneStorage;
    if (!state) state = globalThis.corvaneStorage = {running: false, again: false, flushes: 0};
    if (state.running) { state.again = true; return; }
    state.running = true;
    var run = function() {
        FS.syncfs(false, function(error) {
            if (error) console.error("[Storage] the data could not be stored: " + error);
            state.flushes++;
            if (state.again) { state.again = false; run(); return; }
            state.running = false;
        });
    };
    run();
});
// clang-format on

void FlushOnMainThread() {
    corvane_flush_storage();
}

}  // namespace

void Flush() {
    if (emscripten_is_main_runtime_thread())
        FlushOnMainThread();
    else
        emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &FlushOnMainThread);
}

}  // namespace Engine::DurableStorage
