// The frame's own state and the rules it applies to it from one turn to the next: the UI text
// budget, the impact list, the raw-input dispatch, the telemetry sample gate, the photo-capture
// steps, the chain-event latch, the quest bits and the display values the end of frame settles.
// The stages (frame_update.cpp) feed them what other subsystems answer. Main thread.
#pragma once

#include "filesystem/mount.h"

#include <cstddef>
#include <cstdint>

// UI text (UpdateUiText and WriteUiTextQuads).

constexpr uint32_t kUiTextQuadCap = 4096;
constexpr uint32_t kUiTextQuadBytes = 192;
constexpr uint32_t kUiTextDrawnTwice = 0x10; // item flag bit 4

/// What the frame reads of one UI text item.
struct UiTextItemEntries {
    uint32_t layoutEntries;
    uint32_t flags;
};
/// The quads the UI text vertex buffer is sized for: every item's layout entries (twice for an
/// item drawn twice), at most 4,096.
uint32_t FrameUiText_QuadCount(const UiTextItemEntries* items, size_t count);

// Impacts (CollisionProcAnimPhysics and EntitiesBehaviours).

/// One impact collected during the physics step: the target's handle, two words, nine vectors.
struct ImpactRecord {
    uint64_t target;
    uint32_t words[2];
    float vectors[9][4];
};
static_assert(sizeof(ImpactRecord) == 160);

constexpr uint32_t kFrameImpactCap = 8;

/// The frame's impact list; further impacts of a frame are dropped.
struct FrameImpactList {
    ImpactRecord records[kFrameImpactCap];
    uint32_t count;
};
/// Copies collected records until the list holds 8; answers how many were dropped.
uint32_t FrameImpacts_Collect(FrameImpactList* list, const ImpactRecord* collected, uint32_t count);
/// Hands every record to `apply` (false when its handle no longer names a soldier) and empties
/// the list; answers how many were applied.
uint32_t FrameImpacts_ApplyAll(FrameImpactList* list, bool (*apply)(const ImpactRecord& impact));

// Raw input (DispatchRawInput).

constexpr uint32_t kRawInputMessage = 0x00FF; // the only message this step dispatches
constexpr uint32_t kQuitMessage = 0x0012;
constexpr uint32_t kRawInputBudget = 256; // per frame, shared with the window procedure

/// The window's message queue as the raw-input step uses it.
struct FrameMessagePump {
    /// Removes the next pending raw-input message, or a quit message; false when none waits.
    bool (*take)(uint32_t* message, int32_t* exitCode);
    void (*dispatch)(uint32_t message);
    void (*postQuit)(int32_t exitCode);
};
/// Dispatches raw-input messages, at most 256 less those the window procedure handled this
/// frame; a quit message met here is posted again so that the main pump sees it. Answers the
/// messages dispatched.
uint32_t FrameRawInput_Dispatch(const FrameMessagePump& pump, uint32_t handledThisFrame);

// Telemetry sample (TelemetrySample).

constexpr uint32_t kTelemetrySampleIntervalMs = 10000;
constexpr int32_t kTelemetrySamplingWindow = 1000; // sample values 0..999 are sampled

/// What the telemetry client tells the frame.
struct TelemetrySampling {
    bool on;
    int32_t sampleValue; // this player's draw
    bool permitted;
};
/// True (and the time is remembered) when telemetry is on, permitted, this player's sample
/// value lies in [0, 1000) and more than 10,000 ms passed since the last sample.
bool FrameTelemetry_SampleDue(uint32_t* lastSampleMs, const TelemetrySampling& sampling, uint32_t nowMs);

// Photo-mode capture (PhotoModeCapture and UpdateWaypoints).

enum ePhotoCaptureMode : int32_t {
    kCaptureSingle = 0,    // one picture under the next free "Screenshot%08d.tga" name
    kCaptureSequence = 1,  // 64 tiles, the view shifted by 1/8 pixel steps
    kCapturePhotoMode = 2, // photo mode raises the state to 5 when it is done
};
constexpr int32_t kCaptureTileCount = 64;
constexpr float kCaptureRestoredGamma = 2.2f;

struct FramePhotoCapture {
    int32_t state; // 0 idle; 1..3 counted one a frame; 4 waits for photo mode, which raises 5
    int32_t mode;
    int32_t sequence; // -1 when none
    int32_t tile;     // -1 when none
    float viewShiftX; // pixels
    float viewShiftY;
    float gamma; // the capture setting put back to 2.2 when a capture finishes
    bool done;   // raised when a capture finishes, taken by UpdateWaypoints
    char fileName[kMountPathSize];
};
/// What the capture step asks of others.
struct PhotoCaptureServices {
    /// The next free "Screenshot%08d.tga" host path; false when none can be had.
    bool (*findFreeName)(char* destination, size_t size);
    /// Waits until the render thread has processed its commands.
    void (*waitCommandsDone)();
};
/// Photo mode's capture request: the state starts counting at 1 (tile 0 for a sequence).
void FramePhotoCapture_Request(FramePhotoCapture* capture, int32_t mode, int32_t sequence);
/// One frame of the capture: counts the state up to 3, then acts by mode.
void FramePhotoCapture_Step(FramePhotoCapture* capture, const PhotoCaptureServices& services);
/// UpdateWaypoints: whether a capture finished since the last call (the flag is cleared).
bool FramePhotoCapture_TakeDone(FramePhotoCapture* capture);

// Chain events (ChainEventsAndPendulums).

struct ChainEventLatch {
    uint8_t bits;        // bit 0 the first chain event, bit 1 the second
    uint8_t quietFrames; // frames in a row without either
};
/// Latches this frame's events; a frame without either keeps the bits once and clears them
/// on the second such frame in a row. Answers the bits.
uint8_t ChainEventLatch_Update(ChainEventLatch* latch, bool first, bool second);

// Display values the end of frame settles (the display settings own them).

/// Raises the HDR change request when `on` differs from the current state.
void Hdr_Request(bool on);
/// The user's choice: a toggle is pending exactly while `on` differs from the current state, so
/// choosing the current state again withdraws one asked before.
void Hdr_Choose(bool on);
bool Hdr_IsRequested();
bool Hdr_IsOn();
/// The second display option kept the way HDR is: a value and a change request raised when a
/// new value differs from it. Nothing reads it yet; the request stays until a reset.
void SecondDisplayOption_Request(bool on);
bool SecondDisplayOption_IsRequested();
bool SecondDisplayOption_IsOn();
/// The three-way display setting: values above 2 are ignored.
void DisplaySync_SetPending(int32_t value);
int32_t DisplaySync_GetCurrent();
/// End of frame, step 1: a pending request toggles HDR, on only where the display reports
/// HDR; without one, HDR that the display no longer reports goes off and a change is
/// requested for the next frame.
void FrameDisplay_CheckHdr(bool displayReportsHdr);
/// End of frame, step 3: the request served this frame is cleared (one raised for the next
/// frame stays) and the pending display setting becomes the current one.
void FrameDisplay_Settle();

/// Everything the frame keeps between turns.
struct FrameOwnState {
    uint32_t uiTextQuads;
    uint32_t instanceHalf;    // 0 or 1, flipped every frame
    uint32_t lightFrameCount; // raised by CreaturesAndLateGameplay, read by PrepareLightVisibility
    uint32_t parity;          // flipped by FinishFrameJobs
    uint32_t lastTelemetrySampleMs;
    FrameImpactList impacts;
    ChainEventLatch chainEvents;
    FramePhotoCapture capture;
    // The frame start's snapshot: the main camera view's position and the frame's field-of-view
    // scale (its camera client's; 1 without a main view).
    float mainViewPosition[4];
    float fovScale;
};
FrameOwnState& Frame_OwnState();
/// Back to the state of a fresh start (also the display values).
void FrameState_Reset();
