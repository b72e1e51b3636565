// Photo mode's state, its entry and exit, and the per-frame driver.
#include "gameplay/camera/photo/photo_mode.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_internal.h"
#include "platform/input/pad_input_state.h"
#include "resources/dc/dc_client.h"

#include <cstring>
#include <new>

namespace photo {

namespace {

// Starts with all entries null, so each use below tests its entry and falls back to a neutral
// answer.
constinit Host g_host{};
PhotoModeRecord g_photo;

// The photo camera lives in static storage: one run at a time.
alignas(camera::Client) unsigned char g_cameraStorage[sizeof(camera::Client)];
dc::ClientBase::ClientParmBase g_cameraParm{};
dc::tCamera g_cameraRecord{};

// Null means failure with no client left alive. The caller must make sure the previous client is
// gone, since placement new builds over the same storage.
camera::Client* MakeCamera() {
    std::memset(&g_cameraRecord, 0, sizeof g_cameraRecord);
    g_cameraRecord.AngleOfView = 54.4321f;
    if (!dc::InitTypeParm(&g_cameraParm, camera::kServerId, "CAM_PhotoMode", &g_cameraRecord,
                          dc::TypeNumberOf<dc::tCamera>::value)) {
        tb::DebugPrintf("PhotoMode_Enter: the photo camera's record type is unknown\n");
        return nullptr;
    }
    auto* client = new (g_cameraStorage) camera::Client(&g_cameraParm, nullptr);
    // The camera edits its lens record: it must be its own copy, never package data.
    if (!client->MakeOwnData()) {
        // Placement new has no matching delete, so the destructor is called by hand and the
        // storage is free for the next try.
        client->~Client();
        tb::DebugPrintf("PhotoMode_Enter: no memory for the photo camera's record\n");
        return nullptr;
    }
    return client;
}

// Leaves the pad on the photo level. FinishFrame sets it back to 0, so every return from
// PhotoMode_Update has to pass through FinishFrame.
void ApplyPadLevel(uint32_t mask) {
    if (PadInputState* pad = PadOf()) {
        pad->SetPriority(kPhotoPadLevel);
        pad->SetPriorityMask(kPhotoPadLevel, mask);
    }
}

void FinishFrame() {
    if (PadInputState* pad = PadOf()) pad->SetPriority(0);
}

} // namespace

void PhotoMode_SetHost(const Host* host) {
    g_host = host != nullptr ? *host : Host{};
}
const Host& PhotoMode_GetHost() {
    return g_host;
}
PhotoModeRecord& PhotoMode() {
    return g_photo;
}
void PhotoMode_Reset() {
    // Exit comes first, as it takes the camera off the view and destroys it; the new record would
    // forget the pointer. g_host is not reset.
    if (g_photo.camera != nullptr) PhotoMode_Exit();
    g_photo.~PhotoModeRecord();
    new (&g_photo) PhotoModeRecord();
}

PadInputState* PadOf() {
    return g_host.pad != nullptr ? g_host.pad() : nullptr;
}
bool PadHeld(int32_t bit) {
    const PadInputState* pad = PadOf();
    // The range test comes before the shift, which is undefined for a negative count or one of 32
    // and more.
    return pad != nullptr && bit >= 0 && bit < 32 && (pad->Selected().buttons & (1u << bit)) != 0;
}
bool PadPressed(int32_t bit) {
    const PadInputState* pad = PadOf();
    if (pad == nullptr || bit < 0 || bit >= 32) return false;
    const PadControlRecord& record = pad->Selected();
    const uint32_t mask = 1u << bit;
    // Down now and not down in history entry 0; with an empty history, a button that is down
    // counts as pressed.
    return (record.buttons & mask) != 0 &&
           (record.HistoryCount() == 0 || (record.HistoryEntry(0) & mask) == 0);
}
float FrameStepOf() {
    return g_host.frameStep != nullptr ? g_host.frameStep() : 1.0f / 60.0f;
}
void Broadcast(int32_t event) {
    if (g_host.broadcast != nullptr) g_host.broadcast(event);
}
bool ReadGameCamera(GameCamera* out) {
    *out = GameCamera{};
    // When the host's call is absent or returns false, the main view supplies only the matrix and,
    // as pivot, the camera's own position; it has no boom or angle limits to give.
    if (g_host.gameCamera != nullptr && g_host.gameCamera(out)) return true;
    camera::View* view = g_host.mainView != nullptr ? g_host.mainView() : nullptr;
    if (view == nullptr) return false;
    out->world = view->CameraMatrix;
    Vec4_Store(view->CameraMatrix.r[3], out->pivot);
    return true;
}

bool PhotoMode_IsAllowed() {
    return !(g_host.blocked != nullptr && g_host.blocked());
}
bool PhotoMode_IsActive() {
    return g_photo.state != 0 && g_photo.camera != nullptr;
}
bool PhotoMode_IsActiveOrPending() {
    return PhotoMode_IsActive() || g_photo.enterCountdown >= 0;
}

void PhotoMode_Enter() {
    PhotoModeRecord& p = g_photo;
    // A second entry would build a camera over the live one and take it for the game camera.
    if (!PhotoMode_IsAllowed() || p.state != 0) return;
    camera::View* view = g_host.mainView != nullptr ? g_host.mainView() : nullptr;
    camera::Client* game = view != nullptr ? view->CurrentClient : nullptr;
    camera::Client* client = MakeCamera();
    // Nothing in the record has been written yet, so a failed build leaves state 0, which Update
    // takes as a refused entry.
    if (client == nullptr) return;
    p.state = 1;
    p.camera = client;
    p.cameraMotionLocked = false;

    GameCamera gameCamera;
    ReadGameCamera(&gameCamera);
    p.follow = gameCamera;
    if (view != nullptr) gameCamera.world = view->CameraMatrix;
    p.entryFovTanScale = game != nullptr ? game->GetFovTanScale() : 1.0f;
    p.entryPositionForDistances = true;
    Vec4_Store(gameCamera.world.r[3], p.entryCameraPosition);
    if (g_host.setEntryCamera != nullptr) g_host.setEntryCamera(p.entryCameraPosition);
    p.entryMatrix = p.cameraMatrix = gameCamera.world;
    const float fov = game != nullptr ? game->GetFov() : 54.4321f;
    p.entryFocalLength = p.focalLength = camera::Camera_FovToFocalLength(fov);
    // Has to come before PlaceCamera and the DepthOfField write below, since it overwrites the
    // client's whole lens record.
    if (game != nullptr && game->data != nullptr) std::memcpy(client->data, game->data, sizeof(dc::tCamera));
    p.cameraMotionMode = PhotoMode_ComputeMotionMode();
    PhotoMode_UpdateAngles();
    PhotoMode_PlaceCamera();

    if (!p.menuOpen) {
        const float t = gameCamera.boom;
        // Never shorter than the boom, and short booms are doubled up to 3.5: a boom of 1 gives 2,
        // 2.5 gives 3.5 and 5 stays 5.
        p.tether = std::max(t, std::min(2.0f * t, 3.5f));
    }
    PhotoMode_ComputeLimits();
    if (view != nullptr) view->PushClient(client, kPhotoCameraPriority);

    // The world stops; time group 3 runs at photo mode's own rate.
    const float world = g_host.worldTimeScale != nullptr ? g_host.worldTimeScale() : 1.0f;
    // A scale of 0 is not saved, since Exit would restore it and leave the world stopped; the
    // earlier value stays, 1 at first.
    if (world != 0.0f) p.savedWorldTimeScale = world;
    if (g_host.setWorldTimeScale != nullptr) g_host.setWorldTimeScale(0.0f);
    if (g_host.setTimeGroup3Scale != nullptr) g_host.setTimeGroup3Scale(p.timeGroup3Scale);
    if (g_host.setFilteringOverride != nullptr) g_host.setFilteringOverride(true, 0.0f);

    p.menuItem = 0;
    p.captureState = 0;
    CollectFocusTargets();
    p.captureMode = kCapturePhoto;
    p.dofMode = 1;
    if (client->data != nullptr) client->data->DepthOfField = 1;
    p.filmGrainAmount = 2.0f * p.userFilmGrain;
    p.filmGrain = true;
    p.vignetteBrightness = 0.0f;
    p.vignetteFalloff = 1.0f;
    p.vignetteScale = 16.0f;
    p.vignette = false;
    p.exposure = 0.0f;
    // Taken again after the camera is placed and the limits are computed, so that ResetCamera
    // returns to the pose the run starts from.
    p.entryMatrix = p.cameraMatrix;
}

// Can be called with photo mode off: the camera, time and visibility steps are then skipped, but
// the pad, pause and event steps still run.
void PhotoMode_Exit() {
    PhotoModeRecord& p = g_photo;
    const bool wasOn = p.camera != nullptr;
    p.state = 0;
    p.menuOpen = false;
    p.cameraMotionLocked = false;
    p.entryPositionForDistances = false;
    if (p.camera != nullptr) {
        // The view must let go of the client before the destructor runs, or it would keep a
        // pointer to a dead object.
        if (camera::View* view = g_host.mainView != nullptr ? g_host.mainView() : nullptr)
            view->RemoveClient(p.camera);
        p.camera->~Client();
        p.camera = nullptr;
    }
    if (wasOn) {
        // Read before the saved value may be replaced below, so the scale set is the one saved
        // before this call.
        const float old = p.savedWorldTimeScale;
        const float now = g_host.worldTimeScale != nullptr ? g_host.worldTimeScale() : 0.0f;
        if (now != 0.0f) p.savedWorldTimeScale = now;
        if (g_host.setWorldTimeScale != nullptr) g_host.setWorldTimeScale(old);
        if (g_host.setTimeGroup3Scale != nullptr) g_host.setTimeGroup3Scale(1.0f);
        if (g_host.setFilteringOverride != nullptr) g_host.setFilteringOverride(false, 0.0f);
        if (g_host.setEntryCamera != nullptr) g_host.setEntryCamera(nullptr);
        // A hidden hero must not stay invisible after photo mode.
        PhotoMode_ShowAllSubjects();
    }
    if (PadInputState* pad = PadOf()) {
        const int32_t level = pad->priorityLevel;
        pad->SetPriorityMask(kPhotoPadLevel, 0);
        pad->SetPriority(level);
    }
    if (p.pausedByPhotoMode) {
        if (g_host.setPauseReason1 != nullptr) g_host.setPauseReason1(false);
        p.pausedByPhotoMode = false;
    }
    Broadcast(kEventPhotoModeEnded);
}

void PhotoMode_RequestEnter() {
    PhotoModeRecord& p = g_photo;
    // Already paused: the countdown of 0 enters on the next Update, and pausedByPhotoMode is not
    // set here, so Exit does not lift a pause that photo mode did not raise.
    if (g_host.pausedByReason1 != nullptr && g_host.pausedByReason1()) {
        if (g_host.particleOneShot != nullptr) g_host.particleOneShot();
        p.enterCountdown = 0;
        return;
    }
    p.pausedByPhotoMode = true;
    if (g_host.setPauseReason1 != nullptr) g_host.setPauseReason1(true);
    // One Update takes 1 to 0 and the following one enters, which leaves the pause a frame to take
    // hold.
    p.enterCountdown = 1;
}

void PhotoMode_OnScriptRequest(int32_t change) {
    PhotoModeRecord& p = g_photo;
    switch (change) {
    case 0:
        PhotoMode_Exit();
        break;
    case 1:
        if (g_host.particleOneShot != nullptr) g_host.particleOneShot();
        p.enterCountdown = 0;
        break;
    case 2: // the script host raised the pause reason already
        p.pausedByPhotoMode = true;
        p.enterCountdown = 1;
        break;
    default:
        break;
    }
}

void PhotoMode_Update() {
    PhotoModeRecord& p = g_photo;
    ApplyPadLevel(kPhotoMaskIdle);
    if (p.enterCountdown >= 0) {
        if (p.enterCountdown == 0) {
            PhotoMode_Enter();
            // A refused entry must not leave the game paused with no way out.
            if (p.state == 0 && p.pausedByPhotoMode) {
                if (g_host.setPauseReason1 != nullptr) g_host.setPauseReason1(false);
                p.pausedByPhotoMode = false;
            }
        }
        --p.enterCountdown;
    }
    if (p.state == 0) {
        ApplyPadLevel(0);
        FinishFrame();
        return;
    }
    // Kept because menuOpen can change during the frame: a menu opened in this frame is first
    // drawn, and can first close photo mode, in the next.
    const bool menuAtStart = p.menuOpen;
    ApplyPadLevel(p.menuOpen ? kPhotoMaskMenu : kPhotoMaskRunning);
    ApplyPostEffects();
    const auto held = &PadHeld;
    const auto pressed = &PadPressed;
    if (p.state == 1) {
        // Holds back the camera and menu code while bit 16 is still down, so a press carried over
        // from before does not reach them.
        if (p.menuOpen && held(16)) {
            FinishFrame();
            return;
        }
        p.state = 2;
    }
    if (p.captureState == 0) {
        if (menuAtStart) {
            PhotoMode_DrawMenu();
            if (p.menuOpen && pressed(5)) {
                // Return at once: Exit has destroyed the camera that the code below would move.
                PhotoMode_Exit();
                FinishFrame();
                return;
            }
        }
        // The tests run left to right: a capture is requested only on a fresh press, and bit 9
        // begins a sequence only if the request was accepted.
        if (pressed(6) && PhotoMode_RequestCapture() && held(9)) PhotoMode_BeginSequence();
        PhotoMode_UpdateCamera();
        PhotoMode_UpdateDofFocus();
        if (p.menuOpen) PhotoMode_MenuInput();
        PhotoMode_ApplyVisibility();
    } else if (p.captureMode == kCaptureVideo) {
        // Video is the only mode that keeps updating the camera during a capture; for photo and
        // sequence neither branch runs. A fresh press of bit 6 moves state 4 to 5.
        if (p.captureState == 4 && pressed(6)) p.captureState = 5;
        PhotoMode_UpdateCamera();
        PhotoMode_UpdateDofFocus();
    }
    FinishFrame();
}

float PhotoMode_GetEntryFovTanScale() {
    return g_photo.entryFovTanScale;
}
void PhotoMode_GetEntryMatrix(Mat44* out) {
    *out = g_photo.entryMatrix;
}
bool PhotoMode_GetCameraMatrix(Mat44* out) {
    if (!PhotoMode_IsActive()) return false;
    *out = g_photo.cameraMatrix;
    return true;
}

void PhotoMode_ResetCamera() {
    PhotoModeRecord& p = g_photo;
    if (!PhotoMode_IsActive()) return;
    // Only the pose goes back. PlaceCamera applies the current focal length, so the player's lens
    // setting stays.
    p.cameraMatrix = p.entryMatrix;
    PhotoMode_UpdateAngles();
    ReadGameCamera(&p.follow);
    PhotoMode_PlaceCamera();
}

void PhotoMode_PlaceCamera() {
    PhotoModeRecord& p = g_photo;
    if (p.camera == nullptr) return;
    p.camera->SetWorldMatrix(p.cameraMatrix);
    p.camera->SetFocalLength(p.focalLength);
}

} // namespace photo
