// The per-frame display update: once a frame, after the hand-over, DxUpdateDisplay pumps the
// game window, applies a resolution the settings asked for, fits the output picture to the
// chosen aspect inside the window, picks the render size from the upscaling mode (DLSS, FSR, a
// render scale or native) with the texture LOD biases that go with it, and resizes the swap
// chain only when one of its inputs changed. Main thread.
//
//   DxSetDisplaySettings(settings);         // when the options are applied
//   DxSetHdr(on, changeRequested);          // the frame's display check
//   if (!DxUpdateDisplay()) quit();         // the window saw its quit message
//   DxGetDisplayState().renderWidth ...
#pragma once

#include <cstdint>

/// What the settings give the display update.
struct DxDisplaySettings {
    int32_t aspectIndex;        // 0 Auto, 1 16:10, 2 16:9, 3 21:9; 4 or more: 1.0
    int32_t renderScalePercent; // 45 or less counts as 100
    bool fsrEnabled;
    int32_t fsrQuality; // 0 .. 3
    bool tripleBuffering;
};
constexpr DxDisplaySettings kDxDefaultDisplaySettings = {0, 100, false, 0, false};

/// What the renderer reads after the update.
struct DxDisplayState {
    uint32_t outputWidth;
    uint32_t outputHeight;
    int32_t offsetX;
    int32_t offsetY;
    uint32_t renderWidth;
    uint32_t renderHeight;
    float globalLodBias;
    float upscalingLodBias;
    bool lowRenderResolution; // render height <= 0.8 x output height
    int32_t upscalingMode;    // 0 native, 1 render scale, 2 DLSS, 3 FSR
    float targetAspect;       // the aspect the output was fitted to
    bool tripleLatency;       // frame latency 3 and a third swap-chain buffer
    uint32_t bufferCount;
};

constexpr int32_t kDxMinimumWindowedSize = 64;
/// Larger pending sizes are refused to this (no swap chain is made that large).
constexpr int32_t kDxMaximumOutputSize = 16384;
constexpr uint32_t kDxDisplayPumpBudget = 256;

void DxSetDisplaySettings(const DxDisplaySettings& settings);
const DxDisplaySettings& DxGetDisplaySettings();
/// HDR output on or off, and whether the display check asked for a change this frame (the
/// request counts as a change once, at the next update).
void DxSetHdr(bool on, bool changeRequested);
/// The HDR-output flag as last set.
bool DxGetHdr();
/// The 4K output request: the 4K flag becomes whether `on` differs from the second 4K flag, so a
/// display that already renders 4K by its own switch takes the request as turning it off.
void DxRequestRender4K(bool on);
bool DxGetRender4K();
/// The renderer's second 4K flag (the display's own 4K switch).
void DxSetSecondRender4K(bool on);
bool DxGetSecondRender4K();

/// Runs the update; false once the window received its quit message.
bool DxUpdateDisplay();
/// Sets the requested and the pending resolution (the next update applies it).
void DxSetResolution(int32_t width, int32_t height);
void DxSetRequestedResolution(int32_t width, int32_t height);
/// pending := requested (the window left borderless full screen).
void DxApplyRequestedResolution();
/// True when no resolution change is pending.
bool DxIsResolutionSettled();
void DxGetClientSize(int32_t* width, int32_t* height);
const DxDisplayState& DxGetDisplayState();

/// The window-moved callback (the renderer's display-change handler) with the pump's flags.
using DxDisplayChangeCallback = void (*)(uint32_t pumpFlags);
void DxSetDisplayChangeCallback(DxDisplayChangeCallback callback);

/// Updates that found a change and resized (tests: nothing happens when nothing changed).
uint64_t DxDisplay_ChangeCount();
/// The FSR scale of a quality index: 0.5, 1/1.7, 1/1.5, 1/1.3.
float DxFsrScale(int32_t quality);
/// The automatic aspect of a request's ratio.
float DxAutoAspect(float ratio);
/// Tests: no remembered values (the next update counts as the first), default settings.
void DxDisplay_Reset();
