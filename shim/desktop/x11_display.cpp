// An X display that goes away (its server ends, its connection breaks): Xlib would end the
// process; the exit handler instead marks the display lost, and the pump stops using it.
// A file of its own: Xlib's names stay out of the other sources.
#include "shim/desktop/detail/desktop_state.h"

#include <SDL2/SDL_syswm.h>

#include <cstdio>

namespace desktop::detail {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// The error handler comes first, then the exit handler; returning from both leaves the display
// dead, every later request on it failing at once.
int OnIoError(Display*) {
    Get().displayLostSeen.store(true, std::memory_order_release);
    return 0;
}
void OnDisplayLost(Display*, void*) {
    Get().displayLostSeen.store(true, std::memory_order_release);
}
#endif

} // namespace

void WatchDisplayLoss(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    static Display* watched = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    if (info.info.x11.display == watched) return;
    watched = info.info.x11.display;
    XSetIOErrorHandler(&OnIoError);
    XSetIOErrorExitHandler(watched, &OnDisplayLost, nullptr);
#else
    (void)window;
#endif
}

} // namespace desktop::detail
