#pragma once
// A window's X server connection that breaks (the window destroyed from outside, the server
// gone) makes the X library call exit(1). With the handler installed the library returns
// instead, and the window counts as closed.

struct SDL_Window;

namespace Render {

/// Installs the X library's I/O error exit handler on the display of `window` (SDL2 on X11;
/// does nothing elsewhere or with an X library older than 1.7). The function is looked up at
/// run time in the X library SDL already loaded, so the host links no X library of its own.
void CatchDisplayLoss(SDL_Window* window);

/// Whether the X connection of a window broke.
bool DisplayLost();

}  // namespace Render
