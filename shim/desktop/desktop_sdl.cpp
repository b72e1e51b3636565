// Start and stop, the monitors, the pump, the system windows and the presents they show.
#include "shim/desktop/detail/desktop_state.h"

#include "shim/d3d11/swap_chain_capture.h"
#include "shim/xinput/xinput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktop {
namespace detail {

// The one State that the back end's sources share. As a function-local static it is built on the
// first call, and C++ makes that safe even when two threads call at once.
State& Get() {
    static State state;
    return state;
}

namespace {

// Negative when the rectangle is turned inside out, so CreateMirror and SyncMirror raise it to at
// least 1 before SDL sees it.
LONG Width(const win32::RECT& r) {
    return r.right - r.left;
}
LONG Height(const win32::RECT& r) {
    return r.bottom - r.top;
}

// Keeps the monitors read last while SDL reports none, as can happen between unplugging one screen
// and plugging in the next.
void ReadMonitorsOrKeep() {
    if (SDL_GetNumVideoDisplays() > 0) ReadMonitors();
}

/// Presenting thread: the shown buffer, converted once, replaces what the mailbox held.
void TakePresent(const d3d11::PresentedFrame& frame, void* context) {
    // The context is the State that Start registered together with this function. It is a static
    // object, so the pointer stays valid even for a present that arrives late.
    auto* state = static_cast<State*>(context);
    Mailbox& box = state->mailbox;
    // Nothing is taken without a first subresource of non-zero size, so a held present has a width
    // and height of at least 1.
    const d3d11::SubresourceLayout* layout = frame.buffer != nullptr ? frame.buffer->Layout(0) : nullptr;
    if (layout == nullptr || layout->width == 0 || layout->height == 0) return;
    const size_t bytes = static_cast<size_t>(layout->width) * layout->height * 4;
    // Held through the conversion as well: ShowLatestPresent reads the same pixels on the pump's
    // side and must not see a half-written picture.
    std::lock_guard guard(box.lock);
    // A present whose shown copy is asked for waits to be shown: the newer one gives way.
    if (box.number != 0 && box.shownCopy[0] != '\0') {
        state->presentsDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The buffer only grows. After a 1920 x 1080 present (8294400 bytes) one of 1280 x 720 needs
    // 3686400 and reuses it, so a steady run of presents allocates nothing.
    if (box.capacity < bytes) {
        std::free(box.pixels);
        box.pixels = static_cast<uint8_t*>(std::malloc(bytes));
        box.capacity = box.pixels != nullptr ? bytes : 0;
        if (box.pixels == nullptr) return;
    }
    if (!d3d11::ReadTextureRgba8(frame.buffer, frame.colorSpace, box.pixels,
                                 static_cast<size_t>(layout->width) * 4))
        return;
    // A number other than 0 here means the pump never got to the previous present: it is being
    // replaced unseen and counts as dropped.
    if (box.number != 0) state->presentsDropped.fetch_add(1, std::memory_order_relaxed);
    box.window = frame.window;
    box.width = layout->width;
    box.height = layout->height;
    // The number is what marks the mailbox as full, so it is set only once the pixels have been
    // converted.
    box.number = frame.presentNumber;
    // The path is copied because it is used later, from the pump, when the caller's string may no
    // longer exist. A null path becomes "", which means no copy is wanted.
    std::snprintf(box.shownCopy, sizeof box.shownCopy, "%s",
                  frame.shownCopyPath != nullptr ? frame.shownCopyPath : "");
}

/// What the window shows, read back from its renderer, as PNG.
void WriteShownCopy(SDL_Renderer* renderer, const char* path) {
    int w = 0, h = 0;
    // The renderer's output size is asked for, not the window's: with high-DPI windows the two can
    // differ, and the read below covers the output in pixels.
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const size_t pitch = static_cast<size_t>(w) * 4;
    auto* pixels = static_cast<uint8_t*>(std::malloc(pitch * static_cast<size_t>(h)));
    if (pixels == nullptr) return;
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels, static_cast<int>(pitch)) != 0)
        std::fprintf(stderr, "desktop: the window cannot be read back (%s); \"%s\" is not written\n",
                     SDL_GetError(), path);
    else if (!d3d11::WriteRgba8Png(pixels, static_cast<win32::UINT>(w), static_cast<win32::UINT>(h), pitch,
                                   path))
        std::fprintf(stderr, "desktop: \"%s\" could not be written (%s)\n", path, std::strerror(errno));
    // Reached after success and after both failures, so the buffer has a single place where it is
    // released.
    std::free(pixels);
}

// Free slots have a null window, so a null handle must match nothing; otherwise an event or a
// present without a window would land on an unused slot.
Mirror* FindMirror(win32::HWND window) {
    for (Mirror& mirror : Get().mirrors)
        if (mirror.window == window && window != nullptr) return &mirror;
    return nullptr;
}

// Releases from the inside out: the texture belongs to the renderer and the renderer to the
// window. The reset at the end nulls the window handle, which is what marks the slot as free for
// CreateMirror. Members that are already null are skipped, so a slot that never got a system
// window can be passed too.
void DestroyMirror(Mirror& mirror) {
    if (mirror.texture != nullptr) SDL_DestroyTexture(mirror.texture);
    if (mirror.renderer != nullptr) SDL_DestroyRenderer(mirror.renderer);
    if (mirror.sdl != nullptr) SDL_DestroyWindow(mirror.sdl);
    mirror = Mirror{};
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared. A
// style with WS_BORDER alone has no title bar and counts as borderless.
bool Borderless(const win32::WindowView& view) {
    return (view.style & win32::WS_CAPTION) != win32::WS_CAPTION;
}

/// A borderless window over a whole monitor is the system's full-screen desktop window.
bool CoversMonitor(const win32::WindowView& view) {
    if (!Borderless(view)) return false;
    win32::MONITORINFO info = {};
    // GetMonitorInfo requires the caller to fill in the structure's size first.
    info.cbSize = sizeof info;
    const win32::HMONITOR monitor = win32::MonitorFromWindow(view.handle, win32::MONITOR_DEFAULTTONEAREST);
    // The match must be exact on all four edges of the monitor's full rectangle. A borderless
    // window of 1920 x 1079 on a 1920 x 1080 monitor stays an ordinary window.
    return win32::GetMonitorInfoA(monitor, &info) &&
           std::memcmp(&info.rcMonitor, &view.client, sizeof view.client) == 0;
}

void CreateMirror(const win32::WindowView& view) {
    // Takes the first free slot. With all of them in use the window gets no mirror and its
    // presents are not shown; since nothing is recorded, SyncWindows tries again on the next pump.
    Mirror* slot = nullptr;
    for (Mirror& mirror : Get().mirrors)
        if (mirror.window == nullptr) {
            slot = &mirror;
            break;
        }
    if (slot == nullptr) return;
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    // The program's style decides what the user can do with the system window: without a thick
    // frame it cannot be resized by its edges.
    if (view.style & win32::WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (Borderless(view)) flags |= SDL_WINDOW_BORDERLESS;
    if (CoversMonitor(view)) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL wants the client area's position and size, which is what the view holds, so no frame
    // size has to be added. An empty client area becomes 1 x 1.
    SDL_Window* window =
        SDL_CreateWindow(view.title, view.client.left, view.client.top, std::max<LONG>(Width(view.client), 1),
                         std::max<LONG>(Height(view.client), 1), flags);
    if (window == nullptr) {
        std::fprintf(stderr, "desktop: the window \"%s\" cannot be made (%s); its presents stay headless\n",
                     view.title, SDL_GetError());
        // The slot is claimed with a null SDL window. FindMirror then finds it on later pumps, so
        // CreateMirror is not called again and the message is printed once. The slot becomes free
        // when the program's window is gone.
        slot->window = view.handle; // not tried again
        slot->synced = view;
        return;
    }
    slot->window = view.handle;
    slot->sdl = window;
    WatchDisplayLoss(window);
    // SDL's own software renderer: a present is one upload and one blit to the window, the same on
    // every machine, and no graphics driver's C++ run time allocates inside the program's heaps.
    slot->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    // The window stays open without a renderer; UploadPresent checks for that and refuses each
    // present.
    if (slot->renderer == nullptr)
        std::fprintf(stderr, "desktop: the window \"%s\" has no renderer (%s); its presents stay headless\n",
                     view.title, SDL_GetError());
    else
        SDL_SetRenderDrawColor(slot->renderer, 0, 0, 0, 255);
    // The window was just made from this view, so it is the base that the next SyncMirror compares
    // with.
    slot->synced = view;
}

/// Makes the system window match what the program made of its window since the last pump.
void SyncMirror(Mirror& mirror, const win32::WindowView& view) {
    // Works by difference: SDL is called only for what changed between the view last matched and
    // the current one, so an idle window costs no window-system traffic.
    win32::WindowView& was = mirror.synced;
    // A window that SDL could not make: the view is still recorded, but there is nothing to
    // change.
    if (mirror.sdl == nullptr) {
        was = view;
        return;
    }
    if (std::strcmp(was.title, view.title) != 0) SDL_SetWindowTitle(mirror.sdl, view.title);
    if (Borderless(was) != Borderless(view))
        SDL_SetWindowBordered(mirror.sdl, Borderless(view) ? SDL_FALSE : SDL_TRUE);
    // The exclusive or keeps the bits that differ, so other style changes do not touch the
    // resizing.
    if (((was.style ^ view.style) & win32::WS_THICKFRAME) != 0)
        SDL_SetWindowResizable(mirror.sdl, (view.style & win32::WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    if (was.visible != view.visible) {
        if (view.visible)
            SDL_ShowWindow(mirror.sdl);
        else
            SDL_HideWindow(mirror.sdl);
    }
    if (was.minimised != view.minimised) {
        if (view.minimised)
            SDL_MinimizeWindow(mirror.sdl);
        else
            SDL_RestoreWindow(mirror.sdl);
    }
    // Both are worked out from the old and the new view before anything is moved, as the steps
    // below need to know which way the window is going.
    const bool fullWas = CoversMonitor(was), fullNow = CoversMonitor(view);
    if (!view.minimised && std::memcmp(&was.client, &view.client, sizeof view.client) != 0) {
        // Full screen is left before placing the window and entered after it. A borderless window
        // growing from {100, 100, 1380, 820} to {0, 0, 1920, 1080} on such a monitor is moved to
        // 0, 0, sized 1920 x 1080 and only then made full screen, so SDL picks the monitor the
        // window now lies on.
        if (fullWas && !fullNow) SDL_SetWindowFullscreen(mirror.sdl, 0);
        SDL_SetWindowPosition(mirror.sdl, view.client.left, view.client.top);
        SDL_SetWindowSize(mirror.sdl, std::max<LONG>(Width(view.client), 1),
                          std::max<LONG>(Height(view.client), 1));
        if (fullNow && !fullWas) SDL_SetWindowFullscreen(mirror.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    was = view;
}

void SyncWindows() {
    State& state = Get();
    // Mirrors of windows that are gone go with them.
    for (Mirror& mirror : state.mirrors)
        if (mirror.window != nullptr && !win32::IsWindow(mirror.window)) DestroyMirror(mirror);
    for (win32::HWND window = win32::NextWindow(nullptr); window != nullptr;
         window = win32::NextWindow(window)) {
        win32::WindowView view;
        // Child windows get no system window of their own; only windows without a parent are
        // mirrored.
        if (!win32::GetWindowView(window, &view) || view.parent != nullptr) continue;
        Mirror* mirror = FindMirror(window);
        if (mirror == nullptr) {
            // A window is mirrored once it is first visible. After that it keeps its mirror while
            // hidden, and SyncMirror hides the system window instead of destroying it.
            if (view.visible) CreateMirror(view);
            continue;
        }
        SyncMirror(*mirror, view);
    }
}

/// The latest present, when it is new, drawn into its window's system window, scaled to it.
/// The newest present into its window's texture; false when it cannot be shown.
bool UploadPresent(Mirror* mirror, const Mailbox& box) {
    if (mirror == nullptr || mirror->renderer == nullptr) return false;
    // The texture is kept from present to present and made anew only when the picture's size
    // changes.
    if (mirror->texture == nullptr || mirror->textureWidth != box.width ||
        mirror->textureHeight != box.height) {
        if (mirror->texture != nullptr) SDL_DestroyTexture(mirror->texture);
        mirror->texture =
            SDL_CreateTexture(mirror->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(box.width), static_cast<int>(box.height));
        mirror->textureWidth = mirror->texture != nullptr ? box.width : 0;
        mirror->textureHeight = mirror->texture != nullptr ? box.height : 0;
        if (mirror->texture == nullptr) return false;
        // The picture replaces what is below it. With blending, alpha values left in the program's
        // back buffer would let the cleared black show through.
        SDL_SetTextureBlendMode(mirror->texture, SDL_BLENDMODE_NONE);
    }
    // The rows lie close together, width x 4 bytes each, just as TakePresent had them written.
    return SDL_UpdateTexture(mirror->texture, nullptr, box.pixels, static_cast<int>(box.width * 4)) == 0;
}

/// The latest present, when it is new, drawn into its window's system window, scaled to it.
void ShowLatestPresent() {
    State& state = Get();
    Mailbox& box = state.mailbox;
    // The lock is kept until the picture is on the window, since the upload reads the mailbox's
    // own pixels. A thread that presents meanwhile waits in TakePresent.
    std::lock_guard guard(box.lock);
    if (box.number == 0) return;
    Mirror* mirror = FindMirror(box.window);
    if (!UploadPresent(mirror, box)) {
        if (box.shownCopy[0] != '\0')
            std::fprintf(stderr, "desktop: present %llu has no window to show it; \"%s\" is not written\n",
                         static_cast<unsigned long long>(box.number), box.shownCopy);
        // The present is used up although nothing could be drawn. Left in place, a present with a
        // path would make TakePresent turn away every later one.
        box.shownCopy[0] = '\0';
        box.number = 0;
        return;
    }
    mirror->shown = box.number;
    // Empties the mailbox but keeps its buffer for the next present.
    box.number = 0;
    SDL_RenderClear(mirror->renderer);
    SDL_RenderCopy(mirror->renderer, mirror->texture, nullptr, nullptr);
    // The copy is read before SDL_RenderPresent, because SDL does not promise what the back buffer
    // holds afterwards.
    if (box.shownCopy[0] != '\0') WriteShownCopy(mirror->renderer, box.shownCopy);
    box.shownCopy[0] = '\0';
    SDL_RenderPresent(mirror->renderer);
    state.presentsShown.fetch_add(1, std::memory_order_relaxed);
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
    const win32::HWND window = WindowOfId(event.windowID);
    Mirror* mirror = FindMirror(window);
    // Events can still be queued for a window whose mirror is gone already; they are ignored.
    if (mirror == nullptr) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // The close box: the system command the window manager sends, then WM_CLOSE.
        win32::PostMessageA(window, win32::WM_SYSCOMMAND, win32::SC_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        win32::System_SetFocus(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Focus is cleared only while this window is still the active one. If another window's
        // gain has been handled first, this late loss must not take the focus away from it.
        if (win32::GetActiveWindow() == window) win32::System_SetFocus(nullptr);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        win32::System_Minimise(window);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        win32::System_Restore(window);
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // A minimised window's place is not passed on, so the program's window keeps the rectangle
        // it had.
        if (SDL_GetWindowFlags(mirror->sdl) & SDL_WINDOW_MINIMIZED) break;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(mirror->sdl, &x, &y);
        SDL_GetWindowSize(mirror->sdl, &w, &h);
        // SDL gives a corner and a size, the desktop wants edges: 100, 50 with 800 x 600 becomes
        // {100, 50, 900, 650}.
        win32::System_PlaceClient(window, {x, y, x + w, y + h});
        break;
    }
    case SDL_WINDOWEVENT_LEAVE:
        // The message is sent only to the window that asked for tracking.
        if (win32::GetDesktopState().mouseTracking == window)
            win32::PostMessageA(window, win32::WM_MOUSELEAVE, 0, 0);
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        win32::PostMessageA(window, win32::WM_DEVICECHANGE, 0x1B, 0);
        break;
    default:
        break;
    }
    // What the system did is now what the program's window holds: nothing to send back.
    if (FindMirror(window) == mirror) win32::GetWindowView(window, &mirror->synced);
}

void HandleDisplayEvent() {
    // The monitors are read before the messages are posted, so a program that asks for them in its
    // handler gets the new list.
    ReadMonitorsOrKeep();
    for (const Mirror& mirror : Get().mirrors)
        if (mirror.window != nullptr) win32::PostMessageA(mirror.window, win32::WM_DEVICECHANGE, 0x1B, 0);
}

/// True once the display has gone: from then on nothing touches it, and presents stay headless.
bool DisplayGone(State& state) {
    // Two flags work together: displayLostSeen is atomic and set by the exit handler, while
    // displayLost is the pump's own note that it has acted on it. The sink is thus removed and the
    // message printed once.
    if (state.displayLost) return true;
    if (!state.displayLostSeen.load(std::memory_order_acquire)) return false;
    state.displayLost = true;
    d3d11::SetPresentSink(nullptr, nullptr);
    std::fprintf(stderr, "desktop: the display went away; the run goes on headless\n");
    return true;
}

void Pump(void*) {
    State& state = Get();
    // The loss is checked before any SDL call of this pump, since those calls would go to a
    // display that no longer exists.
    if (!state.started || DisplayGone(state)) return;
    // Brings the system windows up to date first, so the events below are handled against mirrors
    // of windows that exist. The second call further down picks up what changed meanwhile, before
    // the present is drawn.
    SyncWindows();
    SDL_Event event;
    // Bounded: a flood of motion cannot hold the program's pump.
    for (int i = 0; i < 1024 && SDL_PollEvent(&event) != 0; ++i) {
        switch (event.type) {
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window);
            break;
        case SDL_DISPLAYEVENT:
            HandleDisplayEvent();
            break;
        default:
            if (state.settings.input) HandleInputEvent(event);
            break;
        }
    }
    if (state.settings.input) {
        UpdateRumble();
        UpdateCursor();
    }
    SyncWindows();
    ShowLatestPresent();
}

// The caller may pass no buffer. A text longer than the buffer is cut but still ends in a zero.
void SetWhy(char* why, size_t capacity, const char* text) {
    if (why != nullptr && capacity > 0) std::snprintf(why, capacity, "%s", text);
}

} // namespace

void ReadMonitors() {
    const int count = std::min(SDL_GetNumVideoDisplays(), 8);
    if (count <= 0) return;
    win32::HeadlessMonitor monitors[8] = {};
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds = {}, usable = {};
        SDL_GetDisplayBounds(i, &bounds);
        // Some systems cannot tell the area without task bars; the work area is then the whole
        // monitor.
        if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
        win32::HeadlessMonitor& monitor = monitors[i];
        // Turns corner and size into edges in the coordinates of the whole desktop: a 2560 x 1440
        // screen to the right of a 1920 wide one becomes {1920, 0, 4480, 1440}.
        monitor.rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        monitor.work = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        // SDL lists modes largest first; the desktop's list goes from the smallest, each size once.
        const int modes = SDL_GetNumDisplayModes(i);
        for (int m = modes - 1; m >= 0 && monitor.modeCount < win32::kHeadlessMonitorModes; --m) {
            SDL_DisplayMode mode = {};
            if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
            bool seen = false;
            // SDL lists a size again for each refresh rate and pixel format. 1920 x 1080 at 60 and
            // at 144 Hz gives one entry here.
            for (int k = 0; k < monitor.modeCount; ++k)
                seen = seen || (monitor.modes[k].width == mode.w && monitor.modes[k].height == mode.h);
            if (!seen) monitor.modes[monitor.modeCount++] = {mode.w, mode.h};
        }
        // With no mode readable the current size stands in, so each monitor has at least one mode
        // to offer.
        if (monitor.modeCount == 0) monitor.modes[monitor.modeCount++] = {bounds.w, bounds.h};
    }
    win32::SetHeadlessMonitors(monitors, count);
}

} // namespace detail

// A variable that is set but empty counts as not set. Only the environment is looked at; whether
// the display opens is found out in Start.
bool DisplayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool Start(const Settings& settings, char* why, size_t whyCapacity) {
    detail::State& state = detail::Get();
    // A second call changes nothing: it reports success and leaves the first call's settings in
    // force.
    if (state.started) return true;
    // The program keeps its own quit signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // These hints come before SDL_Init because SDL reads several of them while it starts up.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The click that focuses the window also reaches the program as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        char text[256];
        // SDL's message is copied before SDL_Quit, since later SDL calls may change or clear it.
        std::snprintf(text, sizeof text, "no display could be opened (%s)", SDL_GetError());
        detail::SetWhy(why, whyCapacity, text);
        SDL_Quit();
        return false;
    }
    if (SDL_GetNumVideoDisplays() <= 0) {
        detail::SetWhy(why, whyCapacity, "the display has no monitors");
        SDL_Quit();
        return false;
    }
    state.settings = settings;
    state.started = true;
    state.displayLost = false;
    // Both loss flags are cleared, so a start after a lost display does not go headless at the
    // first pump.
    state.displayLostSeen.store(false);
    detail::ReadMonitors();
    if (settings.input) {
        // Neither missing controllers nor an unreadable mapping file makes Start fail: keyboard
        // and mouse work without them.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            std::fprintf(stderr, "desktop: game controllers are not available (%s)\n", SDL_GetError());
        else if (settings.controllerMappings != nullptr && settings.controllerMappings[0] != '\0') {
            const int added = SDL_GameControllerAddMappingsFromFile(settings.controllerMappings);
            if (added < 0)
                std::fprintf(stderr, "desktop: the controller mappings \"%s\" cannot be read (%s); ignored\n",
                             settings.controllerMappings, SDL_GetError());
            else
                std::fprintf(stderr, "desktop: %d controller mapping%s read from \"%s\"\n", added,
                             added == 1 ? "" : "s", settings.controllerMappings);
        }
    }
    // The result is not looked at, so Start succeeds without sound as well.
    if (settings.audio) detail::OpenAudio(settings.audioDevice);
    // The sink and the pump are connected last. From here on a present can arrive on another
    // thread and the pump can run, and both rely on the state set up above.
    d3d11::SetPresentSink(&detail::TakePresent, &state);
    const win32::DesktopBackend backend = {&detail::Pump, nullptr};
    win32::SetDesktopBackend(&backend);
    return true;
}

void Stop() {
    detail::State& state = detail::Get();
    if (!state.started) return;
    // The pump and the sink are disconnected first, so that no new work reaches the windows and
    // the mailbox while they are taken down.
    win32::SetDesktopBackend(nullptr);
    d3d11::SetPresentSink(nullptr, nullptr);
    detail::CloseAudio();
    detail::CloseControllers();
    // Asks both flags: the exit handler may have seen the loss after the last pump ran.
    const bool gone = state.displayLost || state.displayLostSeen.load();
    for (detail::Mirror& mirror : state.mirrors) {
        // A lost display's windows went with it: nothing more is asked of it.
        if (gone) mirror = detail::Mirror{};
        detail::DestroyMirror(mirror);
    }
    {
        // A present that began before the sink was removed may still be inside TakePresent; the
        // lock waits for it before the buffer is freed.
        std::lock_guard guard(state.mailbox.lock);
        std::free(state.mailbox.pixels);
        state.mailbox.pixels = nullptr;
        state.mailbox.capacity = 0;
        state.mailbox.number = 0;
        state.mailbox.shownCopy[0] = '\0';
    }
    state.started = false;
    if (gone) {
        // Only the subsystems that do not need the display are shut down. A full SDL_Quit would
        // also close the video side and talk to the lost display.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_AUDIO);
        return;
    }
    SDL_Quit();
}

bool Started() {
    return detail::Get().started;
}

// Gives "" and not null when stopped or when SDL names no driver, so callers can print it as it
// is.
const char* DriverName() {
    if (!detail::Get().started) return "";
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? name : "";
}

Counts GetCounts() {
    const detail::State& state = detail::Get();
    // Each counter is read on its own, so while other threads are counting the numbers need not
    // belong to one instant. Start and Stop do not reset them.
    Counts counts = {};
    counts.presentsShown = state.presentsShown.load();
    counts.presentsDropped = state.presentsDropped.load();
    counts.keyEvents = state.keyEvents.load();
    counts.mouseButtonEvents = state.mouseButtonEvents.load();
    counts.controllersAdded = state.controllersAdded.load();
    counts.audioFramesQueued = state.audioFramesQueued.load();
    counts.audioFramesDropped = state.audioFramesDropped.load();
    counts.displayLost = state.displayLost;
    return counts;
}

} // namespace desktop
