// The real desktop behind the layers, over SDL2: the display's monitors and modes become the
// headless desktop's, each top-level window the program shows gets a system window that shows
// its swap chain's presents, and the system's window, keyboard, mouse and game-controller events
// reach the layers as the messages, raw-input records and XInput users they already serve
// (shim/win32, shim/rawinput, shim/xinput); the sound kit's mix plays on an audio device
// (shim/soundkit). Without Start nothing here runs and the layers stay headless. Main thread.
//
//   char why[128];
//   if (!desktop::Start({}, why, sizeof why)) ...   // headless, `why` says why
//   ...                                              // PeekMessageA pumps the system's events
//   desktop::Stop();
#pragma once

#include <cstddef>
#include <cstdint>

namespace desktop {

struct Settings {
    /// Keyboard, mouse and controllers reach the layers (false while an input replay drives them:
    /// the window's own events still do).
    bool input = true;
    bool audio = true;
    /// A game-controller mapping database (SDL's text form) to add; null: none. A file that cannot
    /// be read, or lines naming no device present, are logged and ignored.
    const char* controllerMappings = nullptr;
    /// The audio output device by name; null or empty: the system's default. A name no device has
    /// is logged and the default is used.
    const char* audioDevice = nullptr;
};

/// What the command line asks: nothing, a window (`--window`) or headless (`--headless`).
enum class Request : uint8_t { kDefault, kWindow, kHeadless };
struct Choice {
    bool window;
    char reason[160]; // why, for the start-up line
};
/// The desktop a run gets: headless when the command line says so; else a window when the
/// command line or the settings ("Desktop" = "Window", `settingsValue`) ask for one and a display
/// is named; headless otherwise.
Choice Choose(Request request, const char* settingsValue, bool displayNamed);

/// Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY set and not empty).
bool DisplayNamed();
/// Opens the display and installs the back ends. False, with the reason in `why`, when no display
/// can be opened; the layers then stay headless.
bool Start(const Settings& settings, char* why, size_t whyCapacity);
/// Closes the system windows, controllers and the audio device; the layers are headless again.
void Stop();
bool Started();
/// The video driver in use ("x11", "wayland", "dummy", ...), "" when not started.
const char* DriverName();

struct Counts {
    uint64_t presentsShown;   // presents drawn into a system window
    uint64_t presentsDropped; // presents a newer one replaced before the window showed them
    uint64_t keyEvents;       // key presses and releases handed on
    uint64_t mouseButtonEvents;
    uint64_t controllersAdded;
    uint64_t audioFramesQueued;
    uint64_t audioFramesDropped; // mixed frames the device had no room for
    bool displayLost;            // the display went away; presents stay headless
};
Counts GetCounts();

} // namespace desktop
