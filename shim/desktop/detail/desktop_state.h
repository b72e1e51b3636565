// Shared by the SDL sources of the desktop back end: its state and the steps the pump runs.
#pragma once

#include "shim/desktop/desktop.h"
#include "shim/win32/desktop_backend.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace desktop::detail {
using win32::LONG;

constexpr int kMaxMirroredWindows = 8;
constexpr uint32_t kMaxControllers = 4;

/// The latest present of a window, converted to RGBA8 on the presenting thread.
struct Mailbox {
    std::mutex lock;
    win32::HWND window = nullptr;
    uint8_t* pixels = nullptr; // malloc'ed, width x height x 4
    uint32_t width = 0, height = 0;
    size_t capacity = 0;
    uint64_t number = 0;       // the present it holds; 0: none
    char shownCopy[4096] = {}; // where what the window shows of it goes ("" for none)
};

/// A program window and the system window that mirrors it.
struct Mirror {
    win32::HWND window = nullptr;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t textureWidth = 0, textureHeight = 0;
    win32::WindowView synced = {}; // the view the system window was last made to match
    uint64_t shown = 0;            // the present last drawn
};

struct Controller {
    SDL_GameController* device = nullptr;
    SDL_JoystickID instance = -1;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbs[4] = {}; // LX, LY, RX, RY in XInput's sense (y upwards)
    uint16_t motors[2] = {};
    uint64_t motorsSentAt = 0;
};

struct State {
    bool started = false;
    Settings settings;
    Mirror mirrors[kMaxMirroredWindows];
    Mailbox mailbox;
    Controller controllers[kMaxControllers];
    SDL_AudioDeviceID audio = 0;
    std::atomic<uint64_t> presentsShown{0}, presentsDropped{0}, keyEvents{0}, mouseButtonEvents{0},
        controllersAdded{0}, audioFramesQueued{0}, audioFramesDropped{0};
    bool displayLost = false;                 // the pump has stopped using the display
    std::atomic<bool> displayLostSeen{false}; // set by Xlib's exit handler
};
State& Get();

/// Watches the window's X display: its loss marks displayLostSeen instead of ending the process.
void WatchDisplayLoss(SDL_Window* window);
/// Puts the display's monitors and their modes into the headless desktop.
void ReadMonitors();

// Input (input_sdl.cpp).
/// Hands one system event on to the layers; false when it is not an input event.
bool HandleInputEvent(const SDL_Event& event);
/// The window a system window id mirrors (null when none).
win32::HWND WindowOfId(uint32_t windowId);
/// Screen point of a position inside a system window (scaled to the client size).
win32::POINT ScreenPoint(win32::HWND window, int x, int y);
/// Relative motion while the program owns the mouse; the pointer shown as its count says.
void UpdateCursor();
/// Sends the motors' speeds that XInputSetState set to the controllers.
void UpdateRumble();
void CloseControllers();
/// The SDL scan code's set-1 make code (0xE0nn for E0 keys, 0xE11D for Pause); 0 when none.
uint32_t MakeCodeOf(SDL_Scancode code);

// Audio (audio_sdl.cpp).
bool OpenAudio(const char* deviceName);
void CloseAudio();

} // namespace desktop::detail
