/*
 * Keeps one table of the attached monitors and the modes of the monitor showing the window, and
 * drives the window's mode, monitor and size from it. EnumerateDisplayModes fills the table, and
 * selecting a mode, moving the window and applying options then work on that snapshot, so they
 * need a walk first. The current choices are mirrored into the live options as they are made. The
 * second part reports video memory, total and used, from adapter and allocation figures, and
 * passes the upscaling mode on to the render target settings.
 */
#include "app/window/display.h"

#include "app/boot/run_report.h"
#include "app/seams.h"
#include "app/window/detail/window_state.h"
#include "app/window/window.h"
#include "core/memory/mem_config.h"
#include "platform/options/options_record.h"
#include "platform/store/store.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_targets.h"
#include "render/streaming/texture_streamer.h"

#include <algorithm>

namespace {

using namespace win32;

// The system offers far fewer; the cap keeps a misbehaving list from walking for ever.
constexpr int32_t kOfferedModeMax = 256;

struct DisplayTable {
    // Only the first monitorCount entries are current; a new walk resets the count and leaves
    // older handles behind it.
    HMONITOR monitors[kDisplayMonitorMax];
    int32_t monitorCount;
    int32_t windowMonitor; // index of the monitor showing the window, -1 before the first walk
    DisplayModeList modes;
    // One-shot: the first walk that reads the monitor's settings selects the desktop's current
    // mode and clears this, so later walks keep the selection.
    bool wantCurrentMode = true;
    // One-shot, set by Display_RequestStoredSize and consumed by the next walk that gets as far as
    // building the mode list.
    bool wantStoredSize;
    int32_t storedWidth, storedHeight;
    // Makes the next Monitor_MoveWindowTo take the full-screen path even for a window that is not
    // borderless; that move clears it.
    bool transitionPending;
    // Back buffer size noted by the last full-screen move, 0 x 0 if there was no back buffer then.
    int32_t restoreWidth, restoreHeight;
};
DisplayTable g_displayTable;

// The stored adapter's dedicated memory, once a walk under a valid placement has seen it.
struct VideoMemoryCache {
    // Held in bytes as the adapter reported it; the rounding to MB happens at each read.
    uint64_t cached;
    bool hasCached;
};
VideoMemoryCache g_videoMemory;

/// The bounds of every monitor together; false without monitors.
BOOL AddMonitorBounds(HMONITOR monitor, HDC, RECT*, LPARAM user) {
    // The caller passes an empty rectangle, which stands for "no monitor seen yet" and is replaced
    // by the first one. Monitors spanning 0..1920 and 1920..4480 in x end up as 0..4480.
    auto* bounds = reinterpret_cast<RECT*>(user);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // TRUE keeps the enumeration going, so a monitor that cannot be read is merely left out of the
    // bounds.
    if (!GetMonitorInfoA(monitor, &info)) return TRUE;
    const RECT& m = info.rcMonitor;
    if (bounds->right <= bounds->left)
        *bounds = m;
    else
        *bounds = {std::min(bounds->left, m.left), std::min(bounds->top, m.top),
                   std::max(bounds->right, m.right), std::max(bounds->bottom, m.bottom)};
    return TRUE;
}

BOOL CollectMonitor(HMONITOR monitor, HDC, RECT*, LPARAM user) {
    auto* table = reinterpret_cast<DisplayTable*>(user);
    // FALSE ends the enumeration: monitors past the table's capacity are dropped instead of
    // written beyond the array.
    if (table->monitorCount >= kDisplayMonitorMax) return FALSE;
    table->monitors[table->monitorCount++] = monitor;
    return TRUE;
}

int32_t IndexOfWindowMonitor(const DisplayTable& table) {
    // The nearest-monitor flag gives an answer even for a window lying off every screen. If that
    // monitor is missing from the table, index 0 is used, and -1 only when the table is empty.
    const HMONITOR shown = MonitorFromWindow(Window_Handle(), MONITOR_DEFAULTTONEAREST);
    for (int32_t i = 0; i < table.monitorCount; ++i)
        if (table.monitors[i] == shown) return i;
    return table.monitorCount > 0 ? 0 : -1;
}

/// The output size the back end applies at its next display update; without `applyToWindow`
/// it is only remembered, for when the window leaves borderless full screen.
void RequestOutputSize(const DisplayModeSize& size, bool applyToWindow) {
    if (applyToWindow)
        DxSetResolution(size.width, size.height);
    else
        DxSetRequestedResolution(size.width, size.height);
}

} // namespace

// Rebuilds the monitor list and the modes of the window's monitor. The result refers to the shared
// table, so the next walk overwrites what a caller still holds. An early return leaves the mode
// list freshly reset and both one-shot requests standing for a later walk.
const DisplayModeList& EnumerateDisplayModes() {
    DisplayTable& t = g_displayTable;
    t.monitorCount = 0;
    EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&t));
    t.windowMonitor = IndexOfWindowMonitor(t);
    // Saved before the list is replaced, because the selection lives inside the list.
    const int32_t keptSelection = t.modes.selected;
    t.modes = DisplayModeList{};
    if (t.windowMonitor < 0) return t.modes;

    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    DEVMODEA current = {};
    current.dmSize = sizeof(current);
    if (!GetMonitorInfoA(t.monitors[t.windowMonitor], &info) ||
        !EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &current))
        return t.modes;
    DisplayModeSize offered[kOfferedModeMax];
    int32_t offeredCount = 0;
    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    // The count doubles as the mode number asked for; the call fails past the last mode, which
    // ends the loop.
    while (offeredCount < kOfferedModeMax &&
           EnumDisplaySettingsA(info.szDevice, static_cast<DWORD>(offeredCount), &mode)) {
        offered[offeredCount++] = {static_cast<int32_t>(mode.dmPelsWidth),
                                   static_cast<int32_t>(mode.dmPelsHeight)};
    }
    DisplayModes_Build(RectWidth(info.rcMonitor), RectHeight(info.rcMonitor), offered, offeredCount,
                       &t.modes);

    // The kept index may exceed the new list: 7 with five modes becomes 4. The inner max keeps the
    // upper bound at 0 for an empty list, as std::clamp needs low <= high.
    int32_t selected = std::clamp(keptSelection, 0, std::max(t.modes.count - 1, 0));
    if (t.wantCurrentMode) {
        const int32_t found = DisplayModes_FindCurrent(t.modes, static_cast<int32_t>(current.dmPelsWidth),
                                                       static_cast<int32_t>(current.dmPelsHeight));
        if (found >= 0) selected = found;
        t.wantCurrentMode = false;
    }
    // Checked after the current mode so that a stored size found in the list wins over it; one not
    // found leaves the selection as it was.
    if (t.wantStoredSize) {
        const int32_t found = DisplayModes_FindStored(t.modes, t.storedWidth, t.storedHeight);
        if (found >= 0) selected = found;
        t.wantStoredSize = false;
    }
    t.modes.selected = selected;
    // This write is why a caller that still needs the option's earlier index must copy it before
    // the walk.
    Options_Live().resolutionIndex = selected;
    return t.modes;
}

const DisplayModeList& Display_Modes() {
    return g_displayTable.modes;
}

// Out-of-range indices are clamped, not refused, and the option receives the clamped value.
void DisplayMode_Select(int32_t index, bool applyToWindow) {
    DisplayModeList& modes = g_displayTable.modes;
    if (modes.count == 0) return; // nothing offered: the size stays
    modes.selected = std::clamp(index, 0, modes.count - 1);
    Options_Live().resolutionIndex = modes.selected;
    RequestOutputSize(modes.modes[modes.selected], applyToWindow);
}

int32_t DisplayMode_GetSelected() {
    return g_displayTable.modes.selected;
}

// Changes nothing at once: the size is looked up in the mode list at the next
// EnumerateDisplayModes.
void Display_RequestStoredSize(int32_t width, int32_t height) {
    g_displayTable.wantStoredSize = true;
    g_displayTable.storedWidth = width;
    g_displayTable.storedHeight = height;
}

// Any non-zero mode means borderless.
void Display_SetWindowMode(int32_t mode) {
    OptionsLive& live = Options_Live();
    // Windowed while a moved borderless window waits to cover its new monitor: it is still
    // borderless, and stays windowed.
    if (mode == 0 && Window_State().fullscreenRestoreFrames > 0) {
        Window_SetFullscreenRestoreFrames(0);
        Window_MutableState().borderless = 1;
    }
    // The window's own state: an applied record has already written the live value.
    const bool wasBorderless = Window_IsBorderless();
    live.borderless = mode != 0;
    Window_SetBorderlessFullscreen(live.borderless);
    // A size picked while borderless may only have been remembered, so leaving that state requests
    // the selected mode again, this time for the window.
    if (wasBorderless && !live.borderless && g_displayTable.modes.count > 0)
        RequestOutputSize(g_displayTable.modes.modes[g_displayTable.modes.selected], true);
}

int32_t Display_GetWindowMode() {
    return Options_Live().borderless ? 1 : 0;
}

int32_t Monitor_GetCount() {
    return g_displayTable.monitorCount;
}

// More than a getter: it asks the system again and writes the index to the table and the live
// options. Without monitors it writes neither and returns 0.
int32_t Monitor_GetCurrent() {
    DisplayTable& t = g_displayTable;
    const int32_t index = IndexOfWindowMonitor(t);
    if (index >= 0) {
        t.windowMonitor = index;
        Options_Live().monitor = index;
    }
    return std::max(index, 0);
}

// Moves the window to the monitor's top left corner, by one of two paths: a borderless or pending
// window is sized to the monitor, a plain window keeps its size where it fits. An unreadable
// monitor leaves everything unchanged.
void Monitor_MoveWindowTo(int32_t index) {
    DisplayTable& t = g_displayTable;
    const HWND window = Window_Handle();
    // The last monitor is count - 1: an index equal to the count names none.
    if (t.monitorCount == 0 || window == nullptr) return;
    index = std::clamp(index, 0, t.monitorCount - 1);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(t.monitors[index], &info)) return;
    const RECT& area = info.rcMonitor;
    LONG width = RectWidth(area), height = RectHeight(area);
    // A borderless window moves as a full-screen transition: it covers the new monitor once
    // the window mode is applied again.
    if (Window_IsBorderless()) {
        t.transitionPending = true;
        Window_MutableState().borderless = 0;
        // The windowed rectangle held for leaving full screen goes along, at the same place on
        // the new monitor as on the old one the window covers.
        WindowState& state = Window_MutableState();
        // The shift is the difference between the two top left corners. Going from a monitor at x
        // = 0 to one at x = 1920, a held rectangle of 100..900 becomes 2020..2820.
        RECT covered = {};
        if (state.windowedRectHeld && GetWindowRect(window, &covered)) {
            const LONG dx = area.left - covered.left, dy = area.top - covered.top;
            state.windowedRect = {state.windowedRect.left + dx, state.windowedRect.top + dy,
                                  state.windowedRect.right + dx, state.windowedRect.bottom + dy};
        }
    }
    if (t.transitionPending) {
        // Read before the window is resized, so it is the size from before the move.
        const DxBackBufferTarget* backBuffer = DxGetBackBufferTarget(1);
        t.restoreWidth = backBuffer != nullptr ? static_cast<int32_t>(backBuffer->width) : 0;
        t.restoreHeight = backBuffer != nullptr ? static_cast<int32_t>(backBuffer->height) : 0;
        // One pixel short of the monitor's width, 1919 on a 1920 monitor, so the window does not
        // yet cover it entirely.
        width -= 1;
    } else {
        RECT frame = {};
        GetWindowRect(window, &frame);
        // Shrinks but never enlarges: a 2560 x 1440 window becomes 1920 x 1080 on a monitor of
        // that size, while a 1280 x 720 one keeps its size.
        width = std::min(width, RectWidth(frame));
        height = std::min(height, RectHeight(frame));
    }
    SetWindowPos(window, nullptr, area.left, area.top, width, height, SWP_NOZORDER);
    if (t.transitionPending) {
        // While this count is above zero, Display_SetWindowMode(0) knows that the window was
        // borderless although the flag was cleared above.
        Window_SetFullscreenRestoreFrames(2);
        t.transitionPending = false;
    }
    t.windowMonitor = index;
    Options_Live().monitor = index;
    // Puts the cursor in the middle of the client area. A client rectangle starts at 0, 0, so half
    // its right and bottom edges, added to the corner's screen position, is the centre.
    RECT client = {};
    POINT corner = {0, 0};
    if (GetClientRect(window, &client) && ClientToScreen(window, &corner))
        SetCursorPos(corner.x + client.right / 2, corner.y + client.bottom / 2);
}

void Display_SelectWindowMonitor() {
    // The walk already reads the window's monitor, so a second one after choosing it would find
    // the same list and keep the same selection.
    EnumerateDisplayModes();
    // Called for its side effect: the walk sets the table's monitor index but not the one in the
    // live options.
    Monitor_GetCurrent();
}

void Display_SetFullscreenTransitionPending(bool pending) {
    g_displayTable.transitionPending = pending;
}

bool Display_IsFullscreenTransitionPending() {
    return g_displayTable.transitionPending;
}

void Display_GetWindowSizeToRestore(int32_t* width, int32_t* height) {
    *width = g_displayTable.restoreWidth;
    *height = g_displayTable.restoreHeight;
}

// Adjusts the rectangle in place and returns true only if something changed; `source` merely
// labels the report line. Without readable monitors only the size is limited, by the device's
// maximum, and the position stays.
bool Display_FitStoredWindow(const char* source, int32_t* left, int32_t* top, int32_t* width,
                             int32_t* height) {
    RECT desktop = {};
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitorBounds, reinterpret_cast<LPARAM>(&desktop));
    const bool monitors = desktop.right > desktop.left && desktop.bottom > desktop.top;
    const int32_t widest =
        monitors ? std::min<int32_t>(RectWidth(desktop), kDxMaximumOutputSize) : kDxMaximumOutputSize;
    const int32_t tallest =
        monitors ? std::min<int32_t>(RectHeight(desktop), kDxMaximumOutputSize) : kDxMaximumOutputSize;
    // The minimum is itself capped by the maximum, since a desktop smaller than the minimum would
    // otherwise give std::clamp a low bound above its high one.
    const int32_t w = std::clamp(*width, std::min(kDxMinimumWindowedSize, widest), widest);
    const int32_t h = std::clamp(*height, std::min(kDxMinimumWindowedSize, tallest), tallest);
    int32_t x = *left, y = *top;
    if (monitors) {
        // The size was limited to the desktop first, so right - w cannot fall below left. On a
        // desktop of 0..1920, a window 800 wide stored at x = 3000 moves to 1120.
        x = std::clamp<int32_t>(x, desktop.left, desktop.right - w);
        y = std::clamp<int32_t>(y, desktop.top, desktop.bottom - h);
    }
    if (x == *left && y == *top && w == *width && h == *height) return false;
    RunReport_Line("%s: the stored window %d x %d at (%d, %d) does not fit the desktop and the device; "
                   "%d x %d at (%d, %d) is used",
                   source, *width, *height, *left, *top, w, h, x, y);
    *left = x;
    *top = y;
    *width = w;
    *height = h;
    return true;
}

// The order matters: monitor first, then the mode list of that monitor, then the resolution index
// into that list, then the window mode, and last the stored placement.
void Display_ApplyOptions(const OptionsLive& live) {
    // Copies: the calls below write the live values.
    const int32_t monitor = live.monitor;
    const int32_t resolution = live.resolutionIndex;
    const bool borderless = live.borderless;
    const bool storedWindow = live.windowWidth != 0 || live.windowHeight != 0;
    int32_t left = live.windowLeft, top = live.windowTop, width = live.windowWidth,
            height = live.windowHeight;
    if (!borderless && width != 0 && height != 0)
        Display_FitStoredWindow("options", &left, &top, &width, &height);
    const RECT normal = {left, top, left + width, top + height};

    EnumerateDisplayModes();
    // An index beyond the attached monitors is ignored. After a move the modes are listed again,
    // because the resolution index refers to the new monitor's list.
    if (monitor != Monitor_GetCurrent() && monitor < Monitor_GetCount()) {
        Monitor_MoveWindowTo(monitor);
        EnumerateDisplayModes();
    }
    // With no modes offered the resolution stays as it is.
    DisplayMode_Select(resolution, !(storedWindow || borderless));
    // Comes after the selection, since leaving borderless requests whatever mode is selected at
    // that moment.
    Display_SetWindowMode(borderless ? 1 : 0);
    // A record without a stored window (a first run) keeps the window where it is, rather than
    // shrinking it to nothing.
    if (!borderless && live.windowWidth != 0 && live.windowHeight != 0 && Window_Handle() != nullptr) {
        WINDOWPLACEMENT placement = {};
        // Zero means success here. Only the normal rectangle is replaced, so the rest of the
        // placement goes back as it was read.
        if (Window_GetPlacement(&placement, sizeof placement) == 0) {
            placement.rcNormalPosition = normal;
            Window_SetPlacement(&placement, sizeof placement);
        }
    }
}

void Display_ReadForStore(OptionsLive* live) {
    if (Window_Handle() == nullptr) return;
    // Before any walk, or without monitors, the stored monitor is kept rather than overwritten
    // with 0.
    if (Monitor_GetCount() > 0) live->monitor = Monitor_GetCurrent();
    WINDOWPLACEMENT placement = {};
    if (Window_GetPlacement(&placement, sizeof placement) != 0) return;
    // In borderless full screen the window covers the monitor: the windowed one is stored.
    RECT r = placement.rcNormalPosition;
    Window_GetWindowedRect(&r);
    live->windowLeft = r.left;
    live->windowTop = r.top;
    // Clamped before narrowing to 16 bits: a width of 65536 would otherwise wrap to 0, which
    // Display_ApplyOptions reads as no stored window.
    live->windowWidth = static_cast<uint16_t>(std::clamp<LONG>(RectWidth(r), 0, 0xFFFF));
    live->windowHeight = static_cast<uint16_t>(std::clamp<LONG>(RectHeight(r), 0, 0xFFFF));
}

// Goes through the adapters in order and returns a figure in bytes. Under a valid placement the
// stored adapter's memory goes out through `cached`, while the return value still follows the size
// rule at the end of the loop. Otherwise a vendor match can end the walk early. With no adapters
// the result is the starting 2 MiB.
uint64_t Video_DedicatedMemoryWalk(const DxAdapterMemory* adapters, int count, const VideoMemoryWalk& walk,
                                   uint64_t* cached, bool* hasCached) {
    uint64_t c = 2 * kMiB;
    for (int i = 0; i < count; ++i) {
        const DxAdapterMemory& a = adapters[i];
        if (walk.placementValid) {
            if (i == walk.storedAdapter) {
                *cached = a.dedicatedVideo;
                *hasCached = true;
            }
        } else {
            const bool preferFirstVendor = walk.forceNvidia || walk.gpuVendor != kDxVendorNvidia;
            bool toLastStep = false;
            if (preferFirstVendor) {
                if (a.vendor == kDxVendorNvidia) {
                    c = std::max(c, a.dedicatedVideo);
                    break;
                }
                // With the force setting on an AMD GPU, an AMD adapter does not end the walk but
                // falls to the size rule, so a later Nvidia adapter can still be reached.
                toLastStep = walk.forceNvidia && walk.gpuVendor == kDxVendorAmd;
            }
            if (!toLastStep && a.vendor == kDxVendorAmd) {
                c = std::max(c, a.dedicatedVideo);
                break;
            }
        }
        // An adapter with at most 512 MiB of its own counts by its shared memory and replaces the
        // figure so far. A larger one is taken only while the figure is still at the 2 MiB start:
        // 8 GiB followed by 4 GiB stays 8 GiB.
        if (a.dedicatedVideo <= 512 * kMiB)
            c = a.sharedSystem;
        else if (c <= 2 * kMiB)
            c = a.dedicatedVideo;
    }
    return c;
}

uint32_t Video_GetDedicatedMemoryMB() {
    // The cache is filled only by a walk under a valid placement; without one, each call queries
    // the adapters again.
    if (g_videoMemory.hasCached) return DxRoundVideoMemoryMB(g_videoMemory.cached);
    DxAdapterMemory adapters[kDxMaxAdapters];
    const int count = DxGetAdapterMemory(adapters, kDxMaxAdapters);
    if (count == 0) return 2;
    const DxSavedDisplay& saved = DxGetSavedDisplay();
    const VideoMemoryWalk walk{saved.present, saved.adapterIndex, DxForceNvidia(), DxGetVendor()};
    return DxRoundVideoMemoryMB(
        Video_DedicatedMemoryWalk(adapters, count, walk, &g_videoMemory.cached, &g_videoMemory.hasCached));
}

// Only gathers the figures; the arithmetic is in Video_UsedMemoryMB, which depends on nothing but
// its argument.
uint32_t Video_GetUsedMemoryMB() {
    const dxgi::DXGI_SWAP_CHAIN_DESC1& desc = DxGetSwapChainDesc();
    VideoUsedMemory figures{};
    figures.configMB = MemConfig_TextureMB();
    figures.renderTargetBytes = renGetResolutionTargetBytes();
    figures.textureBytes = DxTexture_VideoMemoryBytes();
    figures.bufferBytes = DxBuffer_VideoMemoryBytes();
    figures.backBufferWidth = desc.Width;
    figures.backBufferHeight = desc.Height;
    figures.bufferCount = desc.BufferCount;
    figures.backBufferFormat = desc.Format;
    figures.reservedAndSpareBytes = renTextureStreamer_ReservedAndSpareBytes();
    return Video_UsedMemoryMB(figures);
}

uint32_t Video_UsedMemoryMB(const VideoUsedMemory& f) {
    // Each figure below 2^64 / 2^20, so five of them cannot wrap.
    const uint64_t frameBuffers =
        DxBackBufferBytes(f.backBufferWidth, f.backBufferHeight, f.bufferCount, f.backBufferFormat);
    // Each byte figure is cut to whole MiB on its own, so two of 1.5 MiB count as 2, not 3. The
    // configured amount is already in MB.
    const uint64_t used = std::min<uint64_t>(f.configMB, UINT32_MAX) + f.renderTargetBytes / kMiB +
                          f.textureBytes / kMiB + f.bufferBytes / kMiB + frameBuffers / kMiB;
    const uint64_t unused = f.reservedAndSpareBytes / kMiB;
    // The comparison keeps the unsigned subtraction from wrapping: 100 used against 120 reserved
    // and spare gives 0.
    return static_cast<uint32_t>(std::min<uint64_t>(used > unused ? used - unused : 0, UINT32_MAX));
}

int32_t Display_EffectiveQuality(eQuality quality) {
    // The short circuit means the store is queried for kAtmosphere alone.
    return Quality_Effective(quality, quality == eQuality::kAtmosphere && Store_UtilsQuery());
}

// Arms wantCurrentMode again and drops the cached memory figure; the window and the live options
// are not touched.
void Display_Reset() {
    g_displayTable = DisplayTable{};
    g_videoMemory = VideoMemoryCache{};
}

void Display_SyncRendererUpscaling() {
    const int32_t upscaling = DxGetDisplayState().upscalingMode;
    renTargetSettings& targets = renTargetSettingsRef();
    targets.dlss = upscaling == 2;
    targets.fsr = upscaling == 3;
    // Only mode 1 uses the configured percentage. Modes 2 and 3 set their own flag and leave the
    // scale at 100, and any other value clears both flags, also at 100.
    targets.renderScale = upscaling == 1 ? DxGetDisplaySettings().renderScalePercent : 100;
}
