#include "platform/render/display_loss.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace Render {

namespace {

std::atomic<bool> lost{false};
std::atomic<unsigned long> windowId{0};
using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previousErrorHandler = nullptr;

// A request on the window after it was destroyed from outside (the buffer swap of a frame in
// flight) fails before the connection breaks: that too means the window is gone. Errors about
// anything else go to the handler that was in place.
int OnError(Display* display, XErrorEvent* error) {
    if (error && windowId.load() != 0 && error->resourceid == windowId.load()) {
        lost.store(true);
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

void OnDisplayLost(Display* /*display*/, void* /*data*/) {
    lost.store(true);
}

// The default error handler prints the broken connection and exits before the exit handler
// is reached; this one only notes it.
int OnIoError(Display* /*display*/) {
    lost.store(true);
    return 0;
}

}  // namespace

void CatchDisplayLoss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Only an X library already in the process: the handle stays open while SDL keeps it.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return;
    using ExitHandler = void (*)(Display*, void*);
    using SetExitHandler = void (*)(Display*, ExitHandler, void*);
    auto set = reinterpret_cast<SetExitHandler>(dlsym(library, "XSetIOErrorExitHandler"));
    using IoHandler = int (*)(Display*);
    using SetIoHandler = IoHandler (*)(IoHandler);
    auto setIo = reinterpret_cast<SetIoHandler>(dlsym(library, "XSetIOErrorHandler"));
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
    if (!set || !setIo || !setError) return;
    set(info.info.x11.display, &OnDisplayLost, nullptr);
    setIo(&OnIoError);
    windowId.store(info.info.x11.window);
    if (ErrorHandler was = setError(&OnError); was != &OnError) previousErrorHandler = was;
}

bool DisplayLost() {
    return lost.load();
}

}  // namespace Render
