// A view's record as the renderer keeps it, and the camera-side helpers built so far: the
// temporal jitter of the main view and the background exposure scale of the ambient light.
//
//   renJitterSettings settings{.quality = 75};
//   Mat44 jitter;
//   float px, py;
//   renJitter_Build(&jitter, 1920, 1080, true, &px, &py, renJitterSampleCount(name, settings));
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// Six planes (normal xyz, offset w) facing inwards: a point p is inside when
/// dot(normal, p) + w >= 0 for every plane. Order: near, far, left, right, bottom, top.
struct renFrustum {
    Vec4 planes[6];
};

/// A camera as the view set-up reads it (the camera system hands these over).
struct renCamera {
    const char* name = nullptr;
    uint8_t active = 1;
    uint8_t flags = 0; // bit 1 or 3: no camera flag on the view
    int32_t kind = 0;
    Mat44 projection = Mat44_Identity(); // P
    Mat44 view = Mat44_Identity();       // V, world to view
    Mat44 camera = Mat44_Identity();     // C, view to world
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    uint64_t mask = ~uint64_t{0};
    int32_t lightingIndex = 0;
    float fovScale = 1.0f; // the field-of-view tangent scale
    // The camera's lens, as the camera module gives it: the renderer keeps no lens table.
    float focalLength = 0.0f;    // millimetres
    float fStop = 0.0f;          // the depth of field's f-number
    float focusDistance = 0.0f;  // metres
    float lensDistortion = 0.0f; // the focal length's distortion coefficient x the camera's amount
    bool mapLayout = false;
    float layout[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // screen rectangle: left, top, right, bottom
    float zoom = 1.0f;
};

/// The caller's values of a view (what CopyParams copies).
struct renViewParams {
    float values[4] = {};                       // constants 528-543
    int32_t integers[4] = {128, 128, 128, 128}; // 544-559, as floats
    float cameraSettings[3] = {100.0f, 0.1f, 0.2f};
    float scale = 0.0f; // s of 480-495
    float value580 = 0.0f;
};

struct renView {
    uint8_t skip = 0; // the view's entries stay out of the frame's recording
    uint8_t jitterOn = 0;
    uint8_t setUp = 0;
    uint8_t cameraFlag = 1;
    uint8_t mapMenu = 0;
    uint8_t modeByte = 0; // selects the projection kind at constant 576
    float jitterPixels[2] = {};
    Mat44 projection = Mat44_Identity(); // P
    Mat44 view = Mat44_Identity();       // V
    Mat44 previousCamera = Mat44_Identity();
    Mat44 camera = Mat44_Identity(); // C: view to world, the position in row 3
    Mat44 previousViewProjection = Mat44_Identity();
    Mat44 jitter = Mat44_Identity();
    Mat44 sky = Mat44_Identity(); // V x P' (P's x and y columns, z (0, 0, -1, 0), w (0, 0, 0, 1))
    Mat44 skyInverse = Mat44_Identity();
    Mat44 inverseProjectionCamera = Mat44_Identity(); // inverse(P) x C
    Mat44 viewProjection = Mat44_Identity();
    Mat44 viewProjectionInverse = Mat44_Identity();
    Mat44 linearDepthViewProjection = Mat44_Identity(); // V x Pd
    int32_t cameraKind = -1;
    const renCamera* cameraRecord = nullptr;
    int32_t lightingIndex = 0;
    int32_t viewKind = 0;
    uint64_t mask = 0;
    int64_t field = -1;
    renViewParams params;
    float nearClip = 0.0001f;
    float farClip = 1.0f;
    float viewport[4] = {0.0f, 0.0f, 1920.0f, 1080.0f};
    renFrustum frustum{};
    const void* constants = nullptr;
    // What the draw submission and the portal clipping read of a view.
    int32_t viewId = 0;
    uint8_t secondary = 0; // mirrors and portals
    uint8_t primary = 1;
    uint8_t viewFlags[2] = {};
    int32_t portalIndex = -1;
    int32_t cascadeIndex = -1;
    float projectionScale = 1.0f;
    Vec4 clipPlanes[15] = {}; // facing inwards like the frustum's
    int32_t clipPlaneCount = 0;
};
constexpr int32_t kRenMaxClipPlanes = 15;

/// Start-up: the renderer's four fixed view records and the array of 6 built with their
/// defaults, the arrays of 16 and 9 cleared.
void renRenderViewRecords_Setup();
/// Fixed view i (0..3; 0 is the main view), or null.
renView* renGetFixedView(int32_t index);
/// The array of 6, of 16 and of 9 (`which` 6, 16 or 9), or null.
renView* renGetViewArray(int32_t which, int32_t* count);

/// The anti-aliasing setting as the jitter reads it.
struct renJitterSettings {
    bool custom = false;
    int32_t customCount = 0; // clamped to 1..64
    int32_t quality = 0;     // 50..99: 8 samples
};
/// Samples of the jitter sequence: 2 for the map-menu camera, else by the setting (custom
/// 1..64, 8 for quality 50..99, else 4).
uint32_t renJitterSampleCount(const char* cameraName, const renJitterSettings& settings);
/// The offset of sample k of an N-sample sequence, in [-1, 1] pixels of the doubled grid.
void renJitterOffset(uint32_t sampleCount, uint32_t k, float* x, float* y);
/// J: identity with translation (x / width, -y / height); advancing moves the frame's counter
/// first. Pixel offsets are half the sample offset. Widths or heights of 0 give no offset.
void renJitter_Build(Mat44* out, float width, float height, bool advance, float* outX, float* outY,
                     uint32_t sampleCount);
/// The frame's jitter counter (tests set it to start a sequence).
uint32_t renJitterCounter();
void renSetJitterCounter(uint32_t k);

/// 2^b for the background exposure b clamped to -10..20; 0 at -10 (and below).
float renBackgroundExposureScale(float exposure);

/// The rider projection from the nearest pelvis joint's world matrix `joint` and the view
/// position: the position in the joint's frame (`local`) and inverse(joint) * K, which projects
/// a point of the joint's frame from that position onto the plane y = 0.3. No vehicles are
/// listed yet, so the frame's search finds none; this is the step once a joint is known.
void renRiderProjection(const Mat44& joint, Vec4 viewPosition, Vec4* local, Mat44* matrix);

/// The two screen-fade colours. Light set 0: the component-wise maximum of both; 2 and 3: A;
/// any other: zero.
void renSetFadeColourA(const float colour[4]);
void renSetFadeColourB(const float colour[4]);
void renFadeColour(int32_t lightSet, float out[4]);
/// True when any component is above 0.
bool renFadeColourAActive();
bool renFadeColourBActive();

/// What a view's constant block is built from: the camera's matrices (row-vector convention,
/// C view-to-world with its position in row 3), the clip distances and the view's own values.
struct renViewCamera {
    Mat44 projection = Mat44_Identity();     // P
    Mat44 view = Mat44_Identity();           // V, world to view
    Mat44 camera = Mat44_Identity();         // C
    Mat44 previousCamera = Mat44_Identity(); // C of the previous set-up
    Mat44 previousViewProjection = Mat44_Identity();
    Mat44 jitter = Mat44_Identity();
    bool jitterOn = false;
    bool modeByte = false; // selects the projection kind at 576
    float nearClip = 0.0001f;
    float farClip = 1.0f;
    float viewport[2] = {1920.0f, 1080.0f};
    float values[4] = {};                       // 528-543
    int32_t integers[4] = {128, 128, 128, 128}; // 544-559, as floats
    float scale = 0.0f;                         // s of 480-495
    float value580 = 0.0f;
};
/// The renderer's values of the frame.
struct renViewFrameValues {
    float elapsed = 0.0f;
    float frameTime = 0.0f;
    bool paused = false;
    float switch584 = 0.0f;
    int32_t switches[2] = {};
    uint32_t frameCounter = 0;
    float exposureBias = 0.0f;
    float exposure = 1.0f;
    bool capture = false;
};
constexpr uint32_t kRenViewConstantBytes = 688;
/// 688 bytes of constants, then 3 texture and 9 sampler handles.
constexpr uint32_t kRenViewConstantBlockBytes = 688 + 12 * 8;
/// Fills the constant part of a view's block (`out` holds kRenViewConstantBlockBytes, zeroed by
/// the caller). Matrices are stored transposed; a zero near or far clip, viewport side or a
/// singular matrix gives a neutral value (1, or the identity; logged once) instead of a division by zero.
void renView_BuildViewConstants(const renViewCamera& camera, const renViewFrameValues& frame, void* out);
/// Divisions the constants guarded so far.
uint32_t renViewGuardedDivisions();
/// numerator / denominator, or 1 (counted, logged once) when that is not finite.
float renGuardedDivide(float numerator, float denominator, const char* what);

/// From the camera matrix (rows x, y, z axis and position; looking along +z) and P: an
/// orthographic frustum when P's (2, 3) element is 0, else a perspective one with the half-angle
/// tangents 1/m00 and 1/m11 and the clip distances ordered by magnitude. Zero scales take a
/// neutral value (1, logged once) instead of dividing by zero.
void renView_BuildFrustum(const Mat44& camera, const Mat44& projection, float nearClip, float farClip,
                          renFrustum* out);
bool renFrustum_Contains(const renFrustum& frustum, Vec4 point);

/// A camera of the frame's list as the view update reads it.
struct renCameraEntry {
    uint8_t active;
    uint8_t flags;
    int32_t kind;
};
/// Which cameras drive the frame's views (indices into the list, -1 for none). The main view
/// takes the first active kind-0 camera with flag bit 0 or 2, else the first kind-0 camera at
/// all with the flag word 515; the kind-3 view the first active kind 3 with bit 3; the kind-2
/// view the first active kind 2 with bit 1.
struct renFrameCameras {
    int32_t main = -1;
    uint32_t mainFlagWord = 0; // 515 when the main view fell back
    int32_t overlay = -1;      // kind 3
    int32_t screen = -1;       // kind 2
};
renFrameCameras renChooseFrameCameras(const renCameraEntry* cameras, int32_t count);
/// Fits content of aspect `content` into a target of `width` x `height` shown at aspect
/// `output`: letterboxed when the output is narrower, pillarboxed when wider, the whole target
/// when equal (or either aspect is not positive). out: x, y, width, height.
void renFitAspectViewport(float content, float output, float width, float height, float out[4]);

/// A lighting environment as the ambient constants read it.
struct renLightingEnvironment {
    float background[3] = {};
    float exposure = 0.0f; // an exposure value: 2^exposure
    float rotation = 0.0f; // degrees
    float blend[2] = {};
    const void* environmentMap = nullptr;
    float sh[6][9][4] = {};
};
/// Bytes of the ambient constants: two header rows and six sets of nine rows.
constexpr uint32_t kRenAmbientConstantBytes = 56 * 16;
/// Fills the ambient constants (`out` holds kRenAmbientConstantBytes) from an environment:
/// the header floats, then each set rotated about the environment's angle and scaled by the
/// exposed background colour.
void renAmbientSH_FromEnvironment(void* out, const renLightingEnvironment& environment);

/// The G-buffer table: 188 bytes of constants, 11 texture and 2 sampler handles.
constexpr uint32_t kRenGBufferConstantBytes = 188;
constexpr uint32_t kRenGBufferBlockBytes = 192 + 13 * 8;
/// Fills the constants of the G-buffer table from the main view and the size of the target it
/// reads; `offset` (a, b) moves the clip origin when given. The handles are the caller's.
void renFillGBufferConstants(void* block, const renViewCamera& main, float width, float height,
                             const float* offset, uint64_t rendererValue);

/// Copies every field of a view record.
void renView_CopyFrom(renView* destination, const renView& source);
/// Copies the caller's values only.
void renView_CopyParams(renView* destination, const renView& source);

class AtomicFrameAllocator;
/// What the renderer gives a view's set-up.
struct renViewSetup {
    float renderWidth = 1920.0f;
    float renderHeight = 1080.0f;
    renJitterSettings jitter;
    renViewFrameValues frame;
    AtomicFrameAllocator* frameMemory = nullptr; // the constant blocks; null: none built
};
/// The per-frame set-up from a camera: kind, lighting index (1 for camera kind 4), mask (the
/// camera's AND `mask`), the previous frame kept, P, V, C, the clip distances, the frustum, the
/// render-size viewport; view kind 3 with a map layout gets the orthographic map projection
/// fitted to a 16:9 viewport; view kind 0 gets the advancing jitter. Ends by building the
/// constant block.
void renView_SetupFromCamera(renView* view, int32_t viewKind, const renCamera& camera, uint64_t mask,
                             const renViewSetup& setup);
/// What the constant block is built from, as the view holds it.
renViewCamera renView_ConstantsInput(const renView& view);
/// V x P and the matrices derived from P and V (sky, inverses, V x Pd), from the view's own.
void renView_DeriveMatrices(renView* view);
/// A new 688-byte constant block (and its handles) in frame memory, stored in the view; the
/// positions at 448 and 464 may be given instead of the cameras'. Null without frame memory.
const void* renView_BuildConstantBlock(renView* view, const renViewSetup& setup,
                                       const Vec4* position = nullptr,
                                       const Vec4* previousPosition = nullptr);

/// The frame's views from its cameras (list order): main, overlay (kind 3) and screen (kind 2)
/// views, the low-resolution and UI-perspective copies of the main view. Without an active
/// main camera the first kind-0 camera drives it. Views left without a camera keep last frame's
/// contents but lose their set-up mark.
struct renFrameViewsInput {
    renViewSetup setup;
    float contentAspect = 16.0f / 9.0f; // A
    float outputAspect = 16.0f / 9.0f;  // B
    float targetWidth = 1920.0f;
    float targetHeight = 1080.0f;
    float lowWidth = 960.0f; // the low-resolution target
    float lowHeight = 540.0f;
};
/// Which view record holds what.
enum renFrameViewRecord : int32_t {
    kRenViewMain = 0,
    kRenViewOverlay = 1,
    kRenViewScreen = 2,
    kRenViewRefraction = 3,
};
/// The low-resolution and UI-perspective views are entries 0 and 1 of the array of 6.
renView* renLowResolutionView();
renView* renUiPerspectiveView();
renFrameCameras renFrameViews_Update(const renCamera* cameras, int32_t count,
                                     const renFrameViewsInput& input);
