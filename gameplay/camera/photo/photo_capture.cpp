// Photo-mode captures: a photo, a 64-frame sequence with sub-pixel offsets, or a video window,
// stepped once a frame after the server jobs. Each picture is written as PNG under the next free
// name; a capture that wrote nothing is reported as failed, never as finished.
#include "core/system/debug_output.h"
#include "gameplay/camera/photo/photo_internal.h"

#include <cstdio>
#include <sys/stat.h>

namespace photo {

namespace {

constexpr float kCaptureGamma = 1.0f;
constexpr float kNormalGamma = 2.2f;
constexpr float kSequenceMipBias = -3.0f; // minus log2 of the 8 x 8 sample grid

// Without a host hook, lstat looks at the entry itself and does not follow links, so a dangling
// link also counts as taken.
bool Exists(const char* path) {
    const Host& host = PhotoMode_GetHost();
    if (host.fileExists != nullptr) return host.fileExists(path);
    struct stat info {};
    // Anything there, even unreadable, is taken: a capture never overwrites a file.
    return lstat(path, &info) == 0;
}

bool Folder(char* out, size_t size) {
    const Host& host = PhotoMode_GetHost();
    return host.captureFolder != nullptr && host.captureFolder(out, size) && out[0] != '\0';
}

bool Format(char* out, size_t size, const char* folder, const char* name) {
    const int n = std::snprintf(out, size, "%s/%s", folder, name);
    // snprintf returns the length it needed, so a result of size or more means the path was cut. A
    // cut path could name some other file and is refused.
    return n > 0 && size_t(n) < size;
}

void BeginCaptureRendering(float jitterX, float jitterY) {
    const Host& host = PhotoMode_GetHost();
    if (host.setCaptureRendering != nullptr) host.setCaptureRendering(true, kCaptureGamma, jitterX, jitterY);
    if (host.setFilteringOverride != nullptr) host.setFilteringOverride(true, kSequenceMipBias);
}

// Common end of a capture, good or bad. It undoes BeginCaptureRendering, falls back to photo mode
// and sets exactly one of captureFinished and captureFailed.
void Finish(bool wrote) {
    PhotoModeRecord& p = PhotoMode();
    const Host& host = PhotoMode_GetHost();
    if (host.setCaptureRendering != nullptr) host.setCaptureRendering(false, kNormalGamma, 0.0f, 0.0f);
    if (host.setFilteringOverride != nullptr) host.setFilteringOverride(false, 0.0f);
    p.captureState = 0;
    p.captureMode = kCapturePhoto;
    p.sequenceNumber = p.sequenceFrame = -1;
    p.captureFinished = wrote;
    p.captureFailed = !wrote;
}

// lastCapturePath changes only after a successful write, so a failure leaves the path of the last
// good picture.
bool WriteTo(const char* path) {
    PhotoModeRecord& p = PhotoMode();
    const Host& host = PhotoMode_GetHost();
    if (host.waitRenderFrame != nullptr) host.waitRenderFrame();
    if (host.writeFrame == nullptr || !host.writeFrame(path)) {
        tb::DebugPrintf("PhotoMode_CaptureStep: \"%s\" could not be written\n", path);
        return false;
    }
    std::snprintf(p.lastCapturePath, sizeof p.lastCapturePath, "%s", path);
    return true;
}

} // namespace

bool PhotoMode_IsCapturing() {
    return PhotoMode().captureState != 0;
}

// Takes the lowest free number, so gaps are filled: with 0, 1 and 3 present it gives 2. Nothing is
// created here, so the name is only claimed once the picture is written.
bool PhotoMode_FindFreeScreenshotName(char* out, size_t size) {
    char folder[192];
    if (!Folder(folder, sizeof folder)) {
        tb::DebugPrintf("PhotoMode: there is no pictures folder for captures\n");
        return false;
    }
    char name[32];
    for (int32_t n = 0; n <= kMaxPhotoNumber; ++n) {
        std::snprintf(name, sizeof name, "Screenshot%08d.png", n);
        if (!Format(out, size, folder, name)) return false;
        if (!Exists(out)) return true;
    }
    tb::DebugPrintf("PhotoMode: every photo name up to %d is taken\n", kMaxPhotoNumber);
    return false;
}

bool PhotoMode_GetSequenceFramePath(char* out, size_t size, int32_t sequence, int32_t frame) {
    char folder[192];
    if (!Folder(folder, sizeof folder)) return false;
    char name[48];
    std::snprintf(name, sizeof name, "Screenshotsequence%04d_%04d.png", sequence, frame);
    return Format(out, size, folder, name);
}

// Frame 0 stands for the whole sequence: a number is taken once that picture exists. A path that
// cannot be built ends the search early with the same failure.
bool PhotoMode_FindFreeSequenceNumber() {
    PhotoModeRecord& p = PhotoMode();
    char path[256];
    for (int32_t n = 0; n <= kMaxSequenceNumber; ++n) {
        if (!PhotoMode_GetSequenceFramePath(path, sizeof path, n, 0)) break;
        if (!Exists(path)) {
            p.sequenceNumber = n;
            p.sequenceFrame = 0;
            return true;
        }
    }
    tb::DebugPrintf("PhotoMode: no free sequence number up to %d\n", kMaxSequenceNumber);
    return false;
}

// Walks an 8 x 8 grid row by row in steps of an eighth: frame 13 gives x = 5 x 0.125 = 0.625 and y
// = 1 x 0.125 = 0.125. It reads sequenceFrame, so that must already name the frame about to be
// rendered.
void PhotoMode_ApplySequenceJitter(float* x, float* y) {
    const int32_t k = PhotoMode().sequenceFrame;
    *x = float(k % 8) * 0.125f;
    *y = float(k / 8) * 0.125f;
}

bool PhotoMode_RequestCapture() {
    PhotoModeRecord& p = PhotoMode();
    if (!PhotoMode_IsActive() || p.captureState != 0) return false;
    Broadcast(kEventCaptureStarted);
    p.captureState = 1;
    p.captureFailed = false;
    return true;
}

void PhotoMode_BeginSequence() {
    PhotoModeRecord& p = PhotoMode();
    if (!PhotoMode_IsActive()) PhotoMode_Enter();
    if (!PhotoMode_IsActive()) return;
    p.captureState = 1;
    p.menuOpen = true;
    // This runs after captureState is set, so a failure goes through Finish, which puts the state
    // back to 0.
    if (!PhotoMode_FindFreeSequenceNumber()) {
        Finish(false);
        return;
    }
    BeginCaptureRendering(0.0f, 0.0f);
    p.captureMode = kCaptureSequence;
}

void PhotoMode_CaptureStep() {
    PhotoModeRecord& p = PhotoMode();
    if (p.captureState == 0) return;
    // States 1 and 2 only count up, so a capture started at 1 does its work on the third step.
    if (p.captureState < 3) {
        ++p.captureState;
        return;
    }
    char path[256];
    switch (p.captureMode) {
    case kCaptureVideo:
        // State 4 is held from step to step; the video finishes once the state is 5 or more.
        if (p.captureState == 3)
            p.captureState = 4;
        else if (p.captureState >= 5)
            Finish(true);
        return;
    case kCaptureSequence: {
        const int32_t frame = p.sequenceFrame;
        if (!PhotoMode_GetSequenceFramePath(path, sizeof path, p.sequenceNumber, frame) || !WriteTo(path)) {
            Finish(false);
            return;
        }
        ++p.sequenceFrame;
        if (frame < kSequenceFrames - 1) {
            // Going back to 1 gives the new offset two steps before its picture is written. At
            // three steps a frame, 64 frames take 192 steps. The offset is computed after the
            // increment above, so it belongs to the next frame.
            p.captureState = 1;
            float x = 0.0f, y = 0.0f;
            PhotoMode_ApplySequenceJitter(&x, &y);
            BeginCaptureRendering(x, y);
            return;
        }
        Finish(true);
        return;
    }
    default:
        // The && keeps WriteTo from running on a path that was never completed.
        Finish(PhotoMode_FindFreeScreenshotName(path, sizeof path) && WriteTo(path));
        return;
    }
}

void PhotoMode_PostCaptureFinished() {
    PhotoModeRecord& p = PhotoMode();
    if (!p.captureFinished) return;
    // Cleared before the broadcast, so one capture sends one event however often this is called.
    p.captureFinished = false;
    Broadcast(kEventCaptureFinished);
}

} // namespace photo
