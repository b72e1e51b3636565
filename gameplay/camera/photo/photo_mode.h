// Photo mode: the game freezes and the player gets a free camera with lens, depth-of-field and
// post-effect settings, subject visibility switches and captures. One run at a time; all state
// lives in the global `PhotoMode` record. Main thread only.
//
//   PhotoMode_SetHost(&host);        // the game's neighbours (tests: doubles)
//   PhotoMode_RequestEnter();        // the Lua host: pause first, enter a frame later
//   PhotoMode_Update();              // once a frame, before the hook queues
//   PhotoMode_CaptureStep();         // after the frame's server jobs
//   PhotoMode_PostCaptureFinished(); // near the end of the frame
#pragma once

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
struct PadInputState;
namespace camera {
class Client;
class View;
} // namespace camera

namespace photo {

constexpr int32_t kEventPhotoModeEnded = 10122;
constexpr int32_t kEventCaptureStarted = 10123;
constexpr int32_t kEventCaptureFinished = 10124;

constexpr int32_t kPhotoPadLevel = 3;
constexpr uint32_t kPhotoMaskIdle = 0x3010000u;
constexpr uint32_t kPhotoMaskRunning = 0xFFFF0203u;
constexpr uint32_t kPhotoMaskMenu = 0xFFFFFFFFu;
constexpr int32_t kPhotoCameraPriority = 6;

constexpr int32_t kMaxFocusTargets = 32;
constexpr int32_t kMaxFocusPoints = 256;
constexpr int32_t kMaxHidden = 64;
constexpr int32_t kMaxBoundaryPlanes = 16;
constexpr int32_t kSequenceFrames = 64;
constexpr int32_t kMaxPhotoNumber = 99999999;
constexpr int32_t kMaxSequenceNumber = 9999;

enum eCaptureMode : int32_t { kCapturePhoto = 0, kCaptureSequence = 1, kCaptureVideo = 2 };
enum eMotionMode : int32_t { kMotionNone = 0, kMotionHeights = 1, kMotionCone = 2, kMotionFree = 3 };

/// The game camera as photo mode reads it at entry and while following.
struct GameCamera {
    Mat44 world = Mat44_Identity();
    float pivot[4] = {0, 0, 0, 1};
    float orbitCentre[4] = {0, 0, 0, 1};
    float boom = 3.5f;         // the boom distance
    float nearRadius = 0.0f;   // the near collision radius
    float pitchCentre = 0.0f;  // degrees
    float pitchRange = 90.0f;  // half-range, degrees
    float yawCentre = 0.0f;    // degrees
    float yawRange = 180.0f;   // half-range, degrees
    float orbitLimits[4] = {}; // non-zero: the orbit is partly constrained
    bool noOrbitOffsets = false;
};

/// One sweep photo mode asks of the collision world.
struct Sweep {
    float from[3], to[3];
    float radius;
    uint32_t masks[2];
    bool thick; // the thick filter's creature rules, else the thin filter
};
struct SweepHit {
    float fraction = 1000.0f; // none: 1000
    float normal[3] = {0, 1, 0};
    goGameObject* object = nullptr;
};

/// A photo subject the game offers at entry.
enum eSubjectKind : int32_t { kSubjectHero = 0, kSubjectCompanion = 1, kSubjectOther = 2 };
struct Subject {
    goGameObject* object;
    goSoldier* creature;
    int32_t kind;
    const char* name; // the creature's name text (the exclusion fragments are matched in it)
};

/// What photo mode asks of its neighbours; a null entry answers neutrally (no block, no pause,
/// no camera, no pad, nothing hit, no subject, nothing written).
struct Host {
    // Game flow.
    bool (*blocked)() = nullptr; // photo mode forbidden
    bool (*holding)() = nullptr; // a game-flow hold flag set
    bool (*pausedByReason1)() = nullptr;
    void (*setPauseReason1)(bool on) = nullptr;
    void (*particleOneShot)() = nullptr;
    float (*worldTimeScale)() = nullptr;
    void (*setWorldTimeScale)(float scale) = nullptr;
    void (*setTimeGroup3Scale)(float scale) = nullptr;
    float (*frameStep)() = nullptr;
    void (*broadcast)(int32_t event) = nullptr;
    // Camera and input.
    camera::View* (*mainView)() = nullptr;
    bool (*gameCamera)(GameCamera* out) = nullptr;
    PadInputState* (*pad)() = nullptr;
    // Collision.
    bool (*sweep)(const Sweep& sweep, SweepHit* hit) = nullptr;
    /// Whether a creature's head (its "JOHead1" joint, world position) may block; false: none.
    bool (*headPosition)(goGameObject* object, float out[3]) = nullptr;
    // Subjects and visibility.
    int32_t (*subjects)(Subject* out, int32_t capacity) = nullptr;
    /// The eye joints of a subject (indices into its skeleton).
    int32_t (*eyeJoints)(goGameObject* object, int32_t* out, int32_t capacity) = nullptr;
    bool (*jointWorld)(goGameObject* object, int32_t joint, Mat44* out) = nullptr;
    void (*setModelsVisible)(goGameObject* object, bool visible) = nullptr;
    /// Calls `visit` for each child object (one level).
    void (*forEachChild)(goGameObject* object, void (*visit)(goGameObject* child, void* user),
                         void* user) = nullptr;
    goGameObject* (*parentOf)(const goGameObject* object) = nullptr; // null: the transform parent
    goGameObject* (*ownerOf)(const goGameObject* object) = nullptr;  // null: the client's owner
    // Renderer.
    void (*setFilteringOverride)(bool on, float mipBias) = nullptr;
    void (*setEntryCamera)(const float* position) = nullptr; // null ends the override
    void (*setCaptureRendering)(bool on, float gamma, float jitterX, float jitterY) = nullptr;
    /// The post-effect overrides of the frame (film grain amount, vignette brightness, falloff,
    /// scale, exposure offset); called every frame while photo mode runs.
    void (*postEffects)(float grain, float vignetteBrightness, float vignetteFalloff, float vignetteScale,
                        float exposure) = nullptr;
    // Captures.
    /// The folder captures go to; false when there is none.
    bool (*captureFolder)(char* out, size_t size) = nullptr;
    bool (*fileExists)(const char* path) = nullptr; // null: stat
    void (*waitRenderFrame)() = nullptr;
    /// Writes the finished frame to the path (PNG); false when nothing was written.
    bool (*writeFrame)(const char* path) = nullptr;
};
void PhotoMode_SetHost(const Host* host);
const Host& PhotoMode_GetHost();

struct FocusPoint {
    int32_t joint;
    float x, y, z;
};
struct FocusTarget {
    char name[16];
    goSoldier* creature;
    goGameObject* object;
    int32_t firstPoint;
    int32_t pointCount;
    bool hiddenByPhotoMode; // only what photo mode hid is shown again
};
struct BoundaryEntry {
    float plane[4];
    float extent;
    float box[4][4]; // tangent, normal, bitangent, centre
};
struct BoundaryList {
    BoundaryEntry entries[kMaxBoundaryPlanes];
    int32_t count;
    float centre[4];
    float radius;
};

struct PhotoModeRecord {
    int16_t state = 0; // 0 off, 1 entered, 2 running
    camera::Client* camera = nullptr;
    bool menuOpen = false;
    int32_t enterCountdown = -1;
    bool pausedByPhotoMode = false;
    int32_t captureState = 0;
    int32_t captureMode = kCapturePhoto;
    bool cameraMotionLocked = false;
    int32_t cameraMotionMode = kMotionNone;
    Mat44 entryMatrix = Mat44_Identity();
    Mat44 cameraMatrix = Mat44_Identity();
    float entryFocalLength = 35.0f, focalLength = 35.0f;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    float entryFovTanScale = 1.0f;
    float savedWorldTimeScale = 1.0f;
    bool entryPositionForDistances = false;
    float entryCameraPosition[4] = {};

    // Control.
    float linearVelocity[4] = {};
    float angularVelocity[4] = {};
    float speed = 1.0f;
    float tether = 10.0f;
    float invertX = 1.0f, invertY = 1.0f;
    GameCamera follow;

    // Confinement.
    float floorHeight = -1e30f, ceilingHeight = 1e30f;
    bool yawLimited = false;
    float yawPivot[4] = {};
    float yawDirs[3][2] = {}; // (sin, cos) of centre - range, centre, centre + range
    BoundaryList boundaries{};
    goGameObject* passedHidden[kMaxHidden] = {};
    int32_t passedHiddenCount = 0;

    // Settings.
    int32_t dofMode = 1;
    float exposure = 0.0f;
    bool vignette = false;
    float vignetteBrightness = 0.0f, vignetteFalloff = 1.0f, vignetteScale = 16.0f;
    bool filmGrain = true;
    float filmGrainAmount = 0.6f; // stored; shown x 5
    float userFilmGrain = 0.3f;   // the user's film-grain setting
    float timeGroup3Scale = 1.0f;
    int32_t menuItem = 0;
    int32_t worldSpeedStep = 10;
    bool faceChangeEnabled = true;

    // Subjects.
    FocusTarget targets[kMaxFocusTargets] = {};
    int32_t targetCount = 0;
    FocusPoint points[kMaxFocusPoints] = {};
    int32_t pointCount = 0;
    bool heroPresent = false, sonPresent = false;
    bool heroVisible = true, sonVisible = true, enemiesVisible = true, dynamicFx = true;
    goGameObject* hidden[kMaxHidden] = {};
    int32_t hiddenCount = 0;
    bool hiddenOverflowLogged = false;

    // Captures.
    int32_t sequenceNumber = -1, sequenceFrame = -1;
    bool captureFinished = false;
    bool captureFailed = false; // the last capture wrote no file
    char lastCapturePath[256] = {};
};
PhotoModeRecord& PhotoMode();
/// Everything back to its state before the first entry (tests; the camera must be off).
void PhotoMode_Reset();

// State and driver.
void PhotoMode_Enter();
void PhotoMode_Exit();
void PhotoMode_RequestEnter();
/// The Lua host already decided (kLuaPhotoMode*): 0 leave, 1 enter now that the game is
/// paused, 2 enter after the pause photo mode raised.
void PhotoMode_OnScriptRequest(int32_t change);
bool PhotoMode_IsActive();
bool PhotoMode_IsActiveOrPending();
bool PhotoMode_IsAllowed();
void PhotoMode_Update();
float PhotoMode_GetEntryFovTanScale();
void PhotoMode_GetEntryMatrix(Mat44* out);
void PhotoMode_ResetCamera();
/// The photo camera's world matrix while photo mode is on.
bool PhotoMode_GetCameraMatrix(Mat44* out);

// Camera control.
void PhotoMode_UpdateCamera();
float PhotoMode_GetSpeedFactor();
int32_t PhotoMode_ComputeMotionMode();
void PhotoMode_SetMotionLocked(bool locked);
bool PhotoMode_IsMotionLocked();
bool PhotoMode_IsMotionPartiallyLocked();
void PhotoMode_UpdateAngles();
void PhotoMode_SetRoll(float degrees);
/// The photo camera placed at cameraMatrix with focalLength.
void PhotoMode_PlaceCamera();

// Confinement.
/// `from` and `to` positions; `newMatrix` the rotation of the move's end. The allowed position.
void PhotoMode_ConfineMove(const float from[3], const float to[3], const Mat44& newMatrix, float out[3]);
void PhotoMode_ComputeLimits();
void PhotoMode_ClearBoundaries(const float centre[4], float radius);
void PhotoMode_AddBoundaryPlane(const float plane[4]);
/// Whether the cone (apex, unit axis, half-angle in degrees) stops the segment; fraction and normal.
bool PhotoMode_ConeTest(const float apex[3], const float axis[3], float halfAngleDeg, const float from[3],
                        const float to[3], float* fraction, float normal[3]);

// Settings.
void PhotoMode_SetFov(float degrees);
float PhotoMode_GetFov();
void PhotoMode_SetFocalLength(float mm);
float PhotoMode_GetFocalLength();
float PhotoMode_FocalMin();
float PhotoMode_FocalMax();
void PhotoMode_SetDofMode(int32_t mode);
void PhotoMode_SetFocusDistance(float metres);
float PhotoMode_GetFocusDistance();
float PhotoMode_MinFocus(float focal);
void PhotoMode_SetFStop(float f);
float PhotoMode_GetFStop();
void PhotoMode_SetExposure(float x);
float PhotoMode_GetExposure();
void PhotoMode_SetVignette(bool on);
void PhotoMode_SetVignetteBrightness(float x);
void PhotoMode_SetVignetteFalloff(float x);
void PhotoMode_SetVignetteScale(float x);
float PhotoMode_GetVignetteBrightness();
float PhotoMode_GetVignetteFalloff();
float PhotoMode_GetVignetteScale();
void PhotoMode_SetFilmGrain(bool on);
void PhotoMode_SetFilmGrainAmount(float shown);
float PhotoMode_GetFilmGrainAmount();
void PhotoMode_SetTetherLength(float metres);
float PhotoMode_GetTetherLength();
void PhotoMode_SetInvertX(bool on);
void PhotoMode_SetInvertY(bool on);
void PhotoMode_SetCaptureMode(int32_t mode);
const char* PhotoMode_GetDofModeName(int32_t mode);
const char* PhotoMode_GetCaptureModeName(int32_t mode);
void PhotoMode_UpdateDofFocus();
void PhotoMode_MenuInput();
void PhotoMode_DrawMenu();
void PhotoMode_ApplyLensToMinFocus();

// Subjects and visibility.
void PhotoMode_AddFocusTarget(goSoldier* creature, goGameObject* object, const char* name);
void PhotoMode_ApplyVisibility();
void PhotoMode_SetHeroVisibility(bool on);
void PhotoMode_SetSonVisibility(bool on);
void PhotoMode_SetEnemyVisibility(bool on);
void PhotoMode_SetDynamicFx(bool on);
void PhotoMode_AddHidden(goGameObject* object);
bool PhotoMode_IsObjectShown(const goGameObject* object);
void PhotoMode_ClearHideList();
/// Every subject shown again (Exit).
void PhotoMode_ShowAllSubjects();

// Captures.
bool PhotoMode_IsCapturing();
/// What the capture button does: event 10123 and the capture's first warm-up frame (false while
/// photo mode is off or a capture runs).
bool PhotoMode_RequestCapture();
void PhotoMode_CaptureStep();
void PhotoMode_BeginSequence();
/// The first free photo path; false (logged) when there is none up to the format's maximum.
bool PhotoMode_FindFreeScreenshotName(char* out, size_t size);
bool PhotoMode_FindFreeSequenceNumber();
bool PhotoMode_GetSequenceFramePath(char* out, size_t size, int32_t sequence, int32_t frame);
void PhotoMode_ApplySequenceJitter(float* x, float* y);
void PhotoMode_PostCaptureFinished();

} // namespace photo
