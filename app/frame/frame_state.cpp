/*
 * Holds the frame's own state and the small step functions that advance it. Capture, impacts,
 * telemetry and the event latch work on structures the caller passes in, while the display
 * functions share g_display. Display changes are first noted as requests, then acted on by
 * FrameDisplay_CheckHdr and closed by FrameDisplay_Settle. Settle has to come after the check,
 * because it overwrites the request the check reads.
 */
#include "app/frame/frame_state.h"

#include <cstdio>
#include <cstring>

namespace {

// hdrRequested asks for a change of state and does not hold the wanted state;
// FrameDisplay_CheckHdr answers it by flipping hdrOn.
struct DisplayValues {
    bool hdrOn;
    bool hdrRequested;
    bool hdrRequestForNextFrame;
    bool secondOn;
    bool secondRequested;
    int32_t syncCurrent;
    int32_t syncPending;
};

// Tile and sequence start at -1 because 0 is a real first tile. Being constexpr, the function can
// initialise the global at compile time and serve FrameState_Reset as well.
constexpr FrameOwnState InitialState() {
    FrameOwnState state{};
    state.capture.sequence = -1;
    state.capture.tile = -1;
    state.capture.gamma = kCaptureRestoredGamma;
    return state;
}

constinit FrameOwnState g_frameState = InitialState();
constinit DisplayValues g_display = {};

// Returns to idle with the view unshifted. fileName is kept for whoever picks up the result, and
// `done` stays set until FramePhotoCapture_TakeDone.
void FinishCapture(FramePhotoCapture* capture) {
    capture->gamma = kCaptureRestoredGamma;
    capture->viewShiftX = 0.0f;
    capture->viewShiftY = 0.0f;
    capture->sequence = -1;
    capture->tile = -1;
    capture->state = 0;
    capture->done = true;
}

// A sequence tile is written; the next one is taken with the view shifted, until the last.
void StepSequence(FramePhotoCapture* capture, const PhotoCaptureServices& services) {
    // Submitted work is waited for before the tile number and view shift change for the next tile.
    services.waitCommandsDone();
    char name[64];
    std::snprintf(name, sizeof name, "Screenshotsequence%04d_%04d.tga", capture->sequence, capture->tile);
    if (!sysBuildHostPath(capture->fileName, sizeof capture->fileName, "", name, ""))
        capture->fileName[0] = '\0';
    const int32_t finished = capture->tile;
    if (finished >= kCaptureTileCount - 1) {
        FinishCapture(capture);
        return;
    }
    const int32_t next = finished + 1;
    capture->tile = next;
    // Tiles run in rows of eight, each an eighth of the view apart. Tile 10 is column 2 of row 1,
    // so its shift is 0.25 and 0.125.
    capture->viewShiftX = static_cast<float>(next % 8) * 0.125f;
    capture->viewShiftY = static_cast<float>(next / 8) * 0.125f;
    // Back to 1, so the next tile goes through the same waiting steps as the first.
    capture->state = 1;
}

} // namespace

uint32_t FrameUiText_QuadCount(const UiTextItemEntries* items, size_t count) {
    // Summed in 64 bits so that large counts cannot wrap round to a small number before the cap
    // applies. Items of 10 and 5 entries, the second drawn twice, give 20.
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += uint64_t(items[i].layoutEntries) * ((items[i].flags & kUiTextDrawnTwice) != 0 ? 2 : 1);
    return sum < kUiTextQuadCap ? static_cast<uint32_t>(sum) : kUiTextQuadCap;
}

// Appends in order until the list is full and returns how many did not fit: with room for 3, a
// batch of 5 returns 2, and those are the last two.
uint32_t FrameImpacts_Collect(FrameImpactList* list, const ImpactRecord* collected, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && list->count < kFrameImpactCap) list->records[list->count++] = collected[taken++];
    return count - taken;
}

uint32_t FrameImpacts_ApplyAll(FrameImpactList* list, bool (*apply)(const ImpactRecord& impact)) {
    uint32_t applied = 0;
    for (uint32_t i = 0; i < list->count; ++i)
        if (apply(list->records[i])) ++applied;
    // The list is emptied whatever `apply` answered, so a refused impact is not tried again next
    // frame.
    list->count = 0;
    return applied;
}

uint32_t FrameRawInput_Dispatch(const FrameMessagePump& pump, uint32_t handledThisFrame) {
    // Compared before subtracting, because an unsigned difference would wrap to a huge budget once
    // the frame has handled more than its share.
    const uint32_t budget = handledThisFrame < kRawInputBudget ? kRawInputBudget - handledThisFrame : 0;
    uint32_t dispatched = 0;
    uint32_t message = 0;
    int32_t exitCode = 0;
    // The budget is tested before `take`, so no message is removed from the queue without being
    // dispatched.
    while (dispatched < budget && pump.take(&message, &exitCode)) {
        if (message == kQuitMessage) {
            // Taken here, the quit would never reach the main loop's pump.
            pump.postQuit(exitCode);
            break;
        }
        pump.dispatch(message);
        ++dispatched;
    }
    return dispatched;
}

bool FrameTelemetry_SampleDue(uint32_t* lastSampleMs, const TelemetrySampling& sampling, uint32_t nowMs) {
    if (!sampling.on || !sampling.permitted) return false;
    if (sampling.sampleValue < 0 || sampling.sampleValue >= kTelemetrySamplingWindow) return false;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512. An elapsed time equal to the interval is not yet due.
    if (nowMs - *lastSampleMs <= kTelemetrySampleIntervalMs) return false;
    *lastSampleMs = nowMs;
    return true;
}

// Starts over at state 1 even if a capture is under way. `done` is not touched, so an earlier
// result can still be collected.
void FramePhotoCapture_Request(FramePhotoCapture* capture, int32_t mode, int32_t sequence) {
    capture->mode = mode;
    capture->state = 1;
    capture->sequence = mode == kCaptureSequence ? sequence : -1;
    capture->tile = mode == kCaptureSequence ? 0 : -1;
    capture->viewShiftX = 0.0f;
    capture->viewShiftY = 0.0f;
}

void FramePhotoCapture_Step(FramePhotoCapture* capture, const PhotoCaptureServices& services) {
    if (capture->state <= 0) return;
    // The first two steps after a request merely count, 1 to 2 and 2 to 3; the third step acts.
    if (capture->state < 3) {
        ++capture->state;
        return;
    }
    switch (capture->mode) {
    case kCaptureSingle:
        // Without a free name the capture still finishes, with an empty file name.
        if (!services.findFreeName(capture->fileName, sizeof capture->fileName)) capture->fileName[0] = '\0';
        FinishCapture(capture);
        break;
    case kCaptureSequence:
        StepSequence(capture, services);
        break;
    case kCapturePhotoMode:
        // State 4 is a waiting state that this function does not leave by itself: the capture
        // finishes once the state has been raised to 5 or more elsewhere.
        if (capture->state == 3)
            capture->state = 4;
        else if (capture->state >= 5)
            FinishCapture(capture);
        break;
    default:
        FinishCapture(capture);
        break;
    }
}

bool FramePhotoCapture_TakeDone(FramePhotoCapture* capture) {
    const bool done = capture->done;
    capture->done = false;
    return done;
}

// Holds the bits through one quiet frame, so a single-frame gap does not interrupt them; the
// second quiet frame clears them. A new event replaces the bits and does not add to them: first
// alone gives 1, then second alone gives 2.
uint8_t ChainEventLatch_Update(ChainEventLatch* latch, bool first, bool second) {
    if (first || second) {
        latch->bits = static_cast<uint8_t>((first ? 1 : 0) | (second ? 2 : 0));
        latch->quietFrames = 0;
    } else if (++latch->quietFrames >= 2) {
        latch->bits = 0;
        // Held at 2 so the counter cannot grow until it overflows.
        latch->quietFrames = 2;
    }
    return latch->bits;
}

void Hdr_Request(bool on) {
    if (on != g_display.hdrOn) g_display.hdrRequested = true;
}

// Unlike Hdr_Request, this can also withdraw a request: choosing the state already in force clears
// the flag.
void Hdr_Choose(bool on) {
    g_display.hdrRequested = on != g_display.hdrOn;
}

bool Hdr_IsRequested() {
    return g_display.hdrRequested;
}

bool Hdr_IsOn() {
    return g_display.hdrOn;
}

void SecondDisplayOption_Request(bool on) {
    if (on != g_display.secondOn) g_display.secondRequested = true;
}

bool SecondDisplayOption_IsRequested() {
    return g_display.secondRequested;
}

bool SecondDisplayOption_IsOn() {
    return g_display.secondOn;
}

void DisplaySync_SetPending(int32_t value) {
    // A value outside 0 to 2 is ignored and the earlier pending one stays.
    if (value >= 0 && value <= 2) g_display.syncPending = value;
}

int32_t DisplaySync_GetCurrent() {
    return g_display.syncCurrent;
}

void FrameDisplay_CheckHdr(bool displayReportsHdr) {
    if (g_display.hdrRequested) {
        // A request flips the state, but HDR comes on only if the display reports it. When the
        // display drops HDR without a request, it is switched off and a request is left for the
        // next frame, which gives one attempt to turn it on again.
        g_display.hdrOn = displayReportsHdr && !g_display.hdrOn;
    } else if (g_display.hdrOn && !displayReportsHdr) {
        g_display.hdrOn = false;
        g_display.hdrRequestForNextFrame = true;
    }
}

void FrameDisplay_Settle() {
    // The carried request is copied before it is cleared. The sync value also changes here and not
    // when it is set, so it stays the same throughout a frame.
    g_display.hdrRequested = g_display.hdrRequestForNextFrame;
    g_display.hdrRequestForNextFrame = false;
    g_display.syncCurrent = g_display.syncPending;
}

FrameOwnState& Frame_OwnState() {
    return g_frameState;
}

void FrameState_Reset() {
    // Assigned in place, so references obtained from Frame_OwnState stay valid and see the fresh
    // state.
    g_frameState = InitialState();
    g_display = DisplayValues{};
}
