// The display as the game window sees it: the monitors of the desktop, the display modes offered
// for the monitor that shows the window and the selected one, the window mode (windowed or
// borderless full screen), moving the window to a monitor, the options record's display applied
// to the window, and the video-memory figures of the options menu. The values themselves live
// in the options record's live values (Options_Live: monitor, borderless, resolutionIndex); the
// mode filter and the other settings are platform/options/display_settings.h. Main thread.
//
//   EnumerateDisplayModes();          // after the window exists, and on monitor changes
//   Display_SetWindowMode(1);         // borderless full screen
//   Monitor_MoveWindowTo(1);          // the second monitor
#pragma once

#include "platform/options/display_settings.h"
#include "render/dx11/dx_device.h"

#include <cstdint>

struct OptionsLive;

constexpr int32_t kDisplayMonitorMax = 8;

/// Rebuilds the monitor list and the display modes of the monitor that shows the window. The
/// first call after start selects the mode equal to that monitor's current settings; after
/// Display_RequestStoredSize, the mode that matches the stored size (the largest when none does).
const DisplayModeList& EnumerateDisplayModes();
const DisplayModeList& Display_Modes();
/// Limits the index to the modes (nothing without any), selects it and asks the back end for
/// that output size: the window's too when `applyToWindow`, else the render target's only.
void DisplayMode_Select(int32_t index, bool applyToWindow);
int32_t DisplayMode_GetSelected();
/// The next enumeration selects the mode matching this stored window size.
void Display_RequestStoredSize(int32_t width, int32_t height);

/// 0 windowed, otherwise borderless full screen. Leaving full screen resizes the window to the
/// selected mode.
void Display_SetWindowMode(int32_t mode);
int32_t Display_GetWindowMode();

int32_t Monitor_GetCount();
/// The index of the monitor that now shows the window; it also becomes the chosen monitor.
int32_t Monitor_GetCurrent();
/// Moves the window onto the monitor (the index limited to the list): at its top-left corner, no
/// larger than the window is now (one pixel narrower than the monitor during a full-screen
/// transition, after which the window mode is applied again two pumps later; a borderless
/// window's move is one), and centres the cursor in the client area. The monitor becomes the
/// chosen one.
void Monitor_MoveWindowTo(int32_t index);
/// Re-reads the modes and makes the window's monitor the chosen one (borderless full screen and
/// monitor changes).
void Display_SelectWindowMonitor();
void Display_SetFullscreenTransitionPending(bool pending);
bool Display_IsFullscreenTransitionPending();
/// The back-buffer size recorded by a move during a full-screen transition (0 x 0: none).
void Display_GetWindowSizeToRestore(int32_t* width, int32_t* height);

/// A window rectangle read from settings.ini or game.sav, held to what the desktop and the
/// device allow: a size of at least kDxMinimumWindowedSize, at most the desktop's (the monitors'
/// bounds) and kDxMaximumOutputSize, placed inside the desktop (sizes alone without monitors).
/// `source` names where it came from in the log line; true when something was changed.
bool Display_FitStoredWindow(const char* source, int32_t* left, int32_t* top, int32_t* width,
                             int32_t* height);

/// The options record's display: the chosen monitor and its modes, the resolution (the render
/// target's only when a window size is stored or the mode is borderless), the window mode, and
/// the stored window rectangle (fitted) when windowed.
void Display_ApplyOptions(const OptionsLive& live);
/// What a store of the options reads back from the window: the monitor showing it and its
/// normal rectangle.
void Display_ReadForStore(OptionsLive* live);

/// The chosen adapter's dedicated video memory in MiB, as the options menu shows it: the cached
/// figure once the stored adapter was seen, else the walk over the adapters (2 without any).
uint32_t Video_GetDedicatedMemoryMB();
/// What the walk reads besides the adapters.
struct VideoMemoryWalk {
    bool placementValid; // the stored display placement (and its adapter index) holds
    int32_t storedAdapter;
    bool forceNvidia;
    int32_t gpuVendor; // the chosen adapter's vendor index (3 before a device exists)
};
/// The walk in bytes, from 2 MiB; `*cached` receives the stored adapter's dedicated memory when
/// the placement is valid and that adapter was visited (`*hasCached` tells).
uint64_t Video_DedicatedMemoryWalk(const DxAdapterMemory* adapters, int count, const VideoMemoryWalk& walk,
                                   uint64_t* cached, bool* hasCached);

/// The memory configuration's video-memory figure, the resolution-dependent render targets, the
/// back end's GPU texture and buffer bytes and the frame buffers, in MiB, less the streaming
/// budget's reserved and spare pages.
uint32_t Video_GetUsedMemoryMB();
struct VideoUsedMemory {
    uint64_t configMB;
    uint64_t renderTargetBytes;
    uint64_t textureBytes;
    uint64_t bufferBytes;
    uint32_t backBufferWidth, backBufferHeight, bufferCount;
    dxgi::DXGI_FORMAT backBufferFormat; // 24, 28 and 29 count 4 bytes a pixel, others nothing
    uint64_t reservedAndSpareBytes;
};
/// The sum itself, each figure taken in whole MiB; never below 0 and never wrapping.
uint32_t Video_UsedMemoryMB(const VideoUsedMemory& figures);

/// A quality setting's effective value; the atmosphere reads 0 while the store's utilities
/// query answers yes (its stored value stays as it is).
int32_t Display_EffectiveQuality(eQuality quality);

/// The renderer's targets take the upscaling mode the last display update chose (their special
/// sizes depend on it); before each frame and before a resize re-makes them.
void Display_SyncRendererUpscaling();

/// Tests: the module's state back to its start (the next enumeration selects the current mode).
void Display_Reset();
