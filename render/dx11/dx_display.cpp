/*
 * Once per display check, turns the saved display settings, the window's size and the DLSS state
 * into a render size, an output rectangle and texture LOD biases, then rebuilds the swap chain
 * when one of the compared inputs has moved. Setters only store values in one global record;
 * DxUpdateDisplay reads them, and the resulting state stays readable until the next rebuild. A
 * resolution passes from requested to pending and is cleared once applied. Nothing here takes a
 * lock, so setters and the update belong on the same thread, and the render thread is drained
 * before the window or buffers change.
 */
#include "render/dx11/dx_display.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_shader_cache.h"

#include <algorithm>

namespace {

// Indexed by the aspect setting. Entry 0 holds 0.0, which means automatic: DxUpdateDisplay
// replaces it through DxAutoAspect during a rebuild.
constexpr float kDxAspectTable[] = {0.0f, 1.6f, 1.7777778f, 2.3333333f};
constexpr float kDxDefaultGlobalBias = -0.25f;

// Snapshot of the inputs behind the last rebuild. DxUpdateDisplay fills it by position, so a new
// field needs the same place in that initialiser and its own term in the comparison.
struct DxDisplayInputsSeen {
    bool valid; // false until the first update that did its work
    int32_t requestWidth, requestHeight;
    int32_t clientWidth, clientHeight;
    float aspect;
    int32_t renderScale;
    bool tripleLatency;
    int32_t dlssMode;
    bool dlssActive;
    bool fsrEnabled;
    float fsrScale;
    bool dlssSharpness;
    int32_t upscalingMode;
};

struct DxDisplay {
    DxDisplaySettings settings = kDxDefaultDisplaySettings;
    bool hdr = false;
    // Sticky: stays set through updates without a usable size and is cleared only by a rebuild or
    // a reset.
    bool hdrChangeRequested = false;
    bool render4K = false;
    bool secondRender4K = false;
    int32_t requestedWidth = 0, requestedHeight = 0;
    // Applied when both are non-zero, then zeroed; DxIsResolutionSettled reads zero as nothing
    // left to do.
    int32_t pendingWidth = 0, pendingHeight = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    bool latencySet = false; // the latency flag of the last update (frame latency 3 when set)
    DxDisplayInputsSeen seen = {};
    DxDisplayState state = {0, 0, 0, 0, 0, 0, kDxDefaultGlobalBias, 0.0f, false, 0, 0.0f, false, 2};
    DxDisplayChangeCallback changeCallback = nullptr;
    uint64_t changes = 0;
};

DxDisplay g_dxDisplay;

/// Sizes are rounded the one way throughout: add a half, truncate.
uint32_t DxRoundSize(float value) {
    // 1279.6 gives 1280 and 1279.4 gives 1279. Zero and negative values give 0, which also keeps
    // the unsigned cast defined.
    return value <= 0.0f ? 0u : static_cast<uint32_t>(value + 0.5f);
}

// Without the service the caller's values stay as they were.
void DxReadClientSize(int32_t* width, int32_t* height) {
    const DxWindowServices& window = DxGetWindowServices();
    if (window.clientSize != nullptr) window.clientSize(width, height);
}

// A selected mode is not enough: it must also have been queried, be available and have a non-zero
// render size. Otherwise the update falls back to FSR or plain scaling.
bool DxDlssIsActive() {
    DxDlss& dlss = DxDlss_Get();
    if (dlss.support != kDxDlssSupported || !dlss.enabled) return false;
    if (dlss.selectedMode < 0 || dlss.selectedMode >= kDxDlssModeCount) return false;
    const DxDlssQualityMode& mode = dlss.modes[dlss.selectedMode];
    return mode.queried != 0 && mode.available != 0 && mode.renderWidth != 0 && mode.renderHeight != 0;
}

} // namespace

// Render size per axis as a fraction of the output: 0.5, about 0.588, 0.667 and 0.769.
// Out-of-range qualities take the nearest end.
float DxFsrScale(int32_t quality) {
    if (quality <= 0) return 0.5f;
    if (quality == 1) return 1.0f / 1.7f;
    if (quality == 2) return 1.0f / 1.5f;
    return 1.0f / 1.3f;
}

// Picks a supported shape for the requested size: 1024x768 (1.333) gives 1.6, 1920x1080 gives
// 1.7777778, 2560x1080 (2.370) gives 2.3333333 and 3440x1440 gives 2.3888888.
float DxAutoAspect(float ratio) {
    if (ratio <= 1.6f) return 1.6f;
    if (ratio < 2.3333333f) return 1.7777778f;
    if (ratio < 2.3888888f) return 2.3333333f;
    return 2.3888888f;
}

void DxSetDisplaySettings(const DxDisplaySettings& settings) {
    g_dxDisplay.settings = settings;
}

const DxDisplaySettings& DxGetDisplaySettings() {
    return g_dxDisplay.settings;
}

// The value alone does not trigger a rebuild; it is handed to the swap chain at the next one. The
// request flag forces that rebuild, and a later call with false cannot withdraw it.
void DxSetHdr(bool on, bool changeRequested) {
    g_dxDisplay.hdr = on;
    g_dxDisplay.hdrChangeRequested = g_dxDisplay.hdrChangeRequested || changeRequested;
}

bool DxGetHdr() {
    return g_dxDisplay.hdr;
}

// The result is on XOR the second flag: asking for true while the second flag is set stores false.
// It is worked out here only, so changing the second flag later leaves it alone.
void DxRequestRender4K(bool on) {
    g_dxDisplay.render4K = on != g_dxDisplay.secondRender4K;
}

bool DxGetRender4K() {
    return g_dxDisplay.render4K;
}

void DxSetSecondRender4K(bool on) {
    g_dxDisplay.secondRender4K = on;
}

bool DxGetSecondRender4K() {
    return g_dxDisplay.secondRender4K;
}

void DxSetResolution(int32_t width, int32_t height) {
    g_dxDisplay.requestedWidth = width;
    g_dxDisplay.requestedHeight = height;
    g_dxDisplay.pendingWidth = width;
    g_dxDisplay.pendingHeight = height;
}

// Stores the choice without touching the window; DxApplyRequestedResolution makes it pending.
void DxSetRequestedResolution(int32_t width, int32_t height) {
    g_dxDisplay.requestedWidth = width;
    g_dxDisplay.requestedHeight = height;
}

void DxApplyRequestedResolution() {
    g_dxDisplay.pendingWidth = g_dxDisplay.requestedWidth;
    g_dxDisplay.pendingHeight = g_dxDisplay.requestedHeight;
}

bool DxIsResolutionSettled() {
    return g_dxDisplay.pendingWidth == 0 && g_dxDisplay.pendingHeight == 0;
}

void DxGetClientSize(int32_t* width, int32_t* height) {
    *width = g_dxDisplay.clientWidth;
    *height = g_dxDisplay.clientHeight;
}

const DxDisplayState& DxGetDisplayState() {
    return g_dxDisplay.state;
}

void DxSetDisplayChangeCallback(DxDisplayChangeCallback callback) {
    g_dxDisplay.changeCallback = callback;
}

uint64_t DxDisplay_ChangeCount() {
    return g_dxDisplay.changes;
}

// Clearing the snapshot makes the next update with a usable size rebuild everything. The callback
// survives because it is registered separately from the settings.
void DxDisplay_Reset() {
    const DxDisplayChangeCallback callback = g_dxDisplay.changeCallback;
    g_dxDisplay = DxDisplay{};
    g_dxDisplay.changeCallback = callback;
}

// Returns false once the pump has seen the quit message; the rest of the update still runs in that
// case.
bool DxUpdateDisplay() {
    DxDisplay& d = g_dxDisplay;
    const DxWindowServices& window = DxGetWindowServices();
    DxGetShaderCache().UpdateProgress();

    // A resolution the settings asked for. The window is touched only once the render thread
    // has drained its ring.
    DxReadClientSize(&d.clientWidth, &d.clientHeight);
    int32_t requestWidth = d.clientWidth, requestHeight = d.clientHeight;
    if (d.pendingWidth != 0 && d.pendingHeight != 0) {
        DxGetRenderThread().WaitIdle();
        // Sizes come from settings files: held to what a swap chain can be in either mode.
        const int32_t width = std::clamp(d.pendingWidth, kDxMinimumWindowedSize, kDxMaximumOutputSize);
        const int32_t height = std::clamp(d.pendingHeight, kDxMinimumWindowedSize, kDxMaximumOutputSize);
        // A borderless window is not resized: the clamped request goes straight into the fit
        // below.
        if (window.isBorderless != nullptr && window.isBorderless()) {
            requestWidth = width;
            requestHeight = height;
        } else {
            if (window.setClientSize != nullptr) window.setClientSize(width, height);
            // The window may end up at another size than asked for, so the size it reports is
            // used.
            DxReadClientSize(&d.clientWidth, &d.clientHeight);
            requestWidth = d.clientWidth;
            requestHeight = d.clientHeight;
        }
        d.pendingWidth = 0;
        d.pendingHeight = 0;
    }

    const float fsrScale = DxFsrScale(d.settings.fsrQuality);
    const int32_t aspectIndex = d.settings.aspectIndex;
    // An index outside the table gives a square 1.0, not the automatic choice.
    float aspect = aspectIndex >= 0 && aspectIndex < 4 ? kDxAspectTable[aspectIndex] : 1.0f;

    const bool borderless = window.isBorderless != nullptr && window.isBorderless();
    // Frame latency and buffer count rise from 2 to 3 together, and only for a borderless window
    // with vertical sync and the setting on.
    const bool tripleLatency = borderless && DxGetVSync() && d.settings.tripleBuffering;
    if (tripleLatency != d.latencySet) {
        DxSetMaximumFrameLatency(tripleLatency ? 3u : 2u);
        d.latencySet = tripleLatency;
    }
    const uint32_t bufferCount = tripleLatency ? 3u : 2u;

    DxDlss& dlss = DxDlss_Get();
    const bool dlssActive = DxDlssIsActive();
    // The bias is refreshed on each update while DLSS is active, since it is not among the
    // compared inputs. The old snapshot's flag lets the defaults return after DLSS stops;
    // otherwise the biases of the scaling modes are left alone.
    if (d.seen.dlssActive || dlssActive) {
        d.state.upscalingLodBias = dlssActive ? dlss.lodBias : 0.0f;
        d.state.globalLodBias = dlssActive ? dlss.lodBias : kDxDefaultGlobalBias;
    }
    const int32_t renderScale = d.settings.renderScalePercent;
    int32_t mode = 0;
    // DLSS wins over FSR, and FSR over the render scale. Scales outside 50 to 99 stay in mode 0,
    // which may still scale.
    if (dlssActive) mode = 2;
    else if (d.settings.fsrEnabled) mode = 3;
    else if (renderScale >= 50 && renderScale <= 99) mode = 1;

    uint32_t pumpFlags = 0;
    const bool open = window.pumpMessages == nullptr || window.pumpMessages(&pumpFlags, kDxDisplayPumpBudget);
    // Read again because the pump may have handled a resize. The request size was taken before it,
    // so it follows in the next update and counts as a further change there.
    DxReadClientSize(&d.clientWidth, &d.clientHeight);

    const DxDisplayInputsSeen now = {true,        requestWidth, requestHeight,  d.clientWidth,
                                     d.clientHeight, aspect,    renderScale,    tripleLatency,
                                     dlss.selectedMode, dlssActive, d.settings.fsrEnabled, fsrScale,
                                     dlss.sharpness != 0, mode};
    const DxDisplayInputsSeen& was = d.seen;
    // Exact float comparison works because both floats come from fixed tables. The aspect is
    // compared before automatic is resolved, so it stays 0.0 here.
    const bool changed = d.hdrChangeRequested || (pumpFlags & 1u) != 0 || !was.valid ||
                         now.requestWidth != was.requestWidth || now.requestHeight != was.requestHeight ||
                         now.clientWidth != was.clientWidth || now.clientHeight != was.clientHeight ||
                         now.aspect != was.aspect || now.upscalingMode != was.upscalingMode ||
                         now.dlssMode != was.dlssMode || now.dlssActive != was.dlssActive ||
                         now.fsrEnabled != was.fsrEnabled || now.fsrScale != was.fsrScale ||
                         now.dlssSharpness != was.dlssSharpness || now.renderScale != was.renderScale ||
                         now.tripleLatency != was.tripleLatency;
    // A minimised window has no size to fit: nothing is recorded, so the restored size counts
    // as a change.
    const bool sized = requestWidth > 0 && requestHeight > 0 && d.clientWidth > 0 && d.clientHeight > 0;
    if (changed && sized) {
        d.seen = now;
        d.hdrChangeRequested = false;
        // DxDlss_UpdateFeature runs before DxResizeSwapChain does its own wait, so the ring is
        // drained here first.
        DxGetRenderThread().WaitIdle();

        if (aspect <= 0.0f) aspect = DxAutoAspect(static_cast<float>(requestWidth) / static_cast<float>(requestHeight));
        // Fits by height, then by width if that is too wide. For 1920x1200 at 1.7777778 the width
        // would be 2133, so the output becomes 1920x1080.
        uint32_t width = DxRoundSize(static_cast<float>(requestHeight) * aspect);
        uint32_t height = static_cast<uint32_t>(requestHeight);
        if (width > static_cast<uint32_t>(d.clientWidth)) {
            width = static_cast<uint32_t>(requestWidth);
            height = DxRoundSize(static_cast<float>(requestWidth) / aspect);
        }

        DxDisplayState& out = d.state;
        bool sizedByDlss = false;
        if (mode == 2) {
            uint32_t dlssWidth = 0, dlssHeight = 0;
            if (DxDlss_UpdateFeature(width, height, &dlssWidth, &dlssHeight)) {
                out.renderWidth = dlssWidth;
                out.renderHeight = dlssHeight;
                sizedByDlss = true;
            }
        }
        // Also reached when DLSS refused the size: mode is still 2, so the last branch sets the
        // size and biases.
        if (!sizedByDlss) {
            if (mode == 1) {
                // A scale of 75 gives biases of -0.25 and -0.5, and turns 1920x1080 into 1440x810.
                const float p = static_cast<float>(std::clamp(renderScale, 50, 100));
                out.upscalingLodBias = (p - 50.0f) * 0.01f - 0.5f;
                out.globalLodBias = out.upscalingLodBias - 0.25f;
                out.renderWidth = DxRoundSize(static_cast<float>(width) * static_cast<float>(renderScale) * 0.01f);
                out.renderHeight = DxRoundSize(static_cast<float>(height) * static_cast<float>(renderScale) * 0.01f);
            } else if (mode == 3) {
                // Quality 2 gives biases of about -0.667 and -0.917, and turns 1920x1080 into
                // 1280x720.
                const float s = std::clamp(fsrScale, 0.5f, 1.0f);
                out.upscalingLodBias = 2.0f * s - 2.0f;
                out.globalLodBias = out.upscalingLodBias - 0.25f;
                out.renderWidth = DxRoundSize(static_cast<float>(width) * fsrScale);
                out.renderHeight = DxRoundSize(static_cast<float>(height) * fsrScale);
            } else {
                // Scales up to 45 count as 100. Those from 46 to 49 shrink the image and those
                // above 100 enlarge it: 150 turns 1920x1080 into 2880x1620.
                const float scale = static_cast<float>(renderScale <= 45 ? 100 : renderScale) * 0.01f;
                out.globalLodBias = kDxDefaultGlobalBias;
                out.upscalingLodBias = 0.0f;
                out.renderWidth = DxRoundSize(static_cast<float>(width) * scale);
                out.renderHeight = DxRoundSize(static_cast<float>(height) * scale);
            }
        }
        out.outputWidth = width;
        out.outputHeight = height;
        // Centres the output in the client area, an odd gap rounding up: a gap of 120 gives 60, a
        // gap of 3 gives 2.
        out.offsetX = static_cast<int32_t>(static_cast<float>(d.clientWidth - static_cast<int32_t>(width) + 1) * 0.5f);
        out.offsetY = static_cast<int32_t>(static_cast<float>(d.clientHeight - static_cast<int32_t>(height) + 1) * 0.5f);
        out.upscalingMode = mode;
        out.targetAspect = aspect;
        out.tripleLatency = tripleLatency;
        out.bufferCount = bufferCount;

        // The back buffers take the whole client area, not the output rectangle, which the offsets
        // place inside it.
        DxResizeSwapChain(static_cast<uint32_t>(d.clientWidth), static_cast<uint32_t>(d.clientHeight),
                          out.renderWidth, out.renderHeight, bufferCount, d.hdr);
        // Decided by height alone: 810 of 1080 is 0.75 and counts as low. The maximum keeps a zero
        // output height from dividing by zero.
        out.lowRenderResolution = static_cast<float>(out.renderHeight) /
                                      static_cast<float>(std::max<uint32_t>(out.outputHeight, 1)) <=
                                  0.8f;
        d.changes += 1;
    }

    // The output showing the window may be another one now: the HDR answer is asked afresh at
    // each display check (nothing is cached), and the renderer hears of the move.
    if ((pumpFlags & 2u) != 0 && d.changeCallback != nullptr) d.changeCallback(pumpFlags);
    return open;
}
