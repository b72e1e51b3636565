// `--capture N` and `--capture level+N` (given up to four times): which presents the render thread
// writes as PNG to the save folder, each armed at start or once the start level comes up (the frame
// it came up in differs from run to run), and a line at exit for each one not written. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// What the command line asks for.
struct PresentCaptureRequest {
    uint32_t count = 0;     // the present (1, 2, ...), or the presents after the level's frame; 0: none
    bool fromLevel = false; // count from the frame the start level came up in
};

/// "N" (0: none) or "level+N" (N at least 1), N at most 100,000,000. False for anything else.
bool PresentCapture_ParseRequest(const char* text, PresentCaptureRequest* out);

/// A capture through one run.
struct PresentCaptureState {
    PresentCaptureRequest request;
    uint64_t present = 0;      // the present armed; 0: none (yet)
    uint32_t levelFrame = 0;   // the frame the start level came up in; 0: not yet
    uint64_t levelPresent = 0; // the present that frame hands over
    bool refused = false;      // nothing could be armed (said when it was refused)
};

/// Notes the start level's first frame and the present that frame hands over; the present a
/// level-relative request now arms (0: none, or not level-relative).
uint64_t PresentCapture_NoteLevelUp(PresentCaptureState* state, uint32_t frame, uint64_t present);
/// The exit line, without its "wyrmfall: " prefix, when a capture was asked for and not written
/// (`presented`: the presents the run made); an empty text otherwise. The length written.
size_t PresentCapture_FormatNotWritten(const PresentCaptureState& state, uint64_t presented, bool written,
                                       char* out, size_t capacity);

/// The captures one run takes at most.
constexpr int kMostPresentCaptures = 4;

/// Of several captures, the one the render thread's single slot takes next: the earliest present
/// known, not yet done, still ahead of `begun` (the presents begun so far); -1 when none.
/// `done[i]`: capture i was written or its present went by.
int PresentCapture_NextToArm(const PresentCaptureState* states, const bool* done, int count, uint64_t begun);

/// The requests of this run (before start-up); more than kMostPresentCaptures are dropped.
void PresentCapture_SetRequests(const PresentCaptureRequest* requests, int count);
/// Once the device is made: the earliest fixed present is armed; a level-relative one waits for
/// the level. Either way the run report names each file.
void PresentCapture_Start();
/// Each frame before it is handed over: the first time the start level is up, a line with its
/// frame and its first present drawn with it, and the level-relative captures placed; once the
/// armed capture is written (or its present went by), the next one armed; in the frame a capture
/// shows, a line of where the hero stands.
void PresentCapture_FrameStep();
/// At exit: a line for each requested present that was not written.
void PresentCapture_ReportAtExit();
