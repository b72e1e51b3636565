/*
 * Turns camera data into what the renderer uploads or tests against: the jitter matrix, the view,
 * ambient and G-buffer constant blocks, world-space frustum planes and the choice of the frame's
 * cameras. A sample count from renJitterSampleCount goes into renJitter_Build, and the matrix that
 * gives is one input of renView_BuildViewConstants. The block fillers write at fixed byte offsets,
 * so the order of their stores is free but the offsets are not. State shared across calls is the
 * jitter counter, the two fade colours, the guard's count and log mark, and the view records; of
 * these only the counters and the mark are atomic.
 */
#include "render/ren/views/ren_view.h"

#include "core/math/sample_sequences.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Starts at 0, and an advancing build moves it before reading, so the first jittered frame uses
// sample 1.
std::atomic<uint32_t> g_jitterCounter{0};
} // namespace

// The camera name wins over the settings, and a custom count wins over the quality. A quality of
// 100 lies outside 50..99 and gives 4.
uint32_t renJitterSampleCount(const char* cameraName, const renJitterSettings& settings) {
    if (cameraName != nullptr && std::strcmp(cameraName, "MapMenuCam") == 0) return 2;
    // A custom count of 0 becomes 1, for which renJitterOffset returns no offset. The upper bound
    // equals the 64 entries that function cycles through.
    if (settings.custom) return static_cast<uint32_t>(std::clamp(settings.customCount, 1, 64));
    if (settings.quality >= 50 && settings.quality <= 99) return 8;
    return 4;
}

// The short sequences come from fixed tables, longer ones from the Halton tables. Any k is
// accepted, because each branch wraps it to its sequence length.
void renJitterOffset(uint32_t sampleCount, uint32_t k, float* x, float* y) {
    static constexpr float kTwo[2][2] = {{-0.5f, 0.5f}, {0.5f, -0.5f}};
    static constexpr float kThree[3][2] = {{0.0f, -0.625f}, {0.625f, 0.5f}, {-0.625f, 0.5f}};
    static constexpr float kFour[4][2] = {{-0.25f, -0.75f}, {0.75f, -0.25f}, {-0.75f, 0.25f}, {0.25f, 0.75f}};
    const float* pick = nullptr;
    switch (sampleCount) {
    case 0:
    case 1:
        *x = 0.0f;
        *y = 0.0f;
        return;
    case 2:
        pick = kTwo[k & 1];
        break;
    case 3:
        pick = kThree[k % 3];
        break;
    case 4:
        pick = kFour[k & 3];
        break;
    default: {
        const HaltonTables& tables = Halton_Tables();
        // The cap keeps the index within 0..63 even if a caller asks for more samples; a count of
        // 100 repeats after 64. The lines below map a table value from 0..1 to -1..1, so 0.25
        // becomes -0.5, with x from base 3 and y from base 2.
        const uint32_t i = k % std::min(sampleCount, 64u);
        *x = 2.0f * (tables.base3[i] - 0.5f);
        *y = 2.0f * (tables.base2[i] - 0.5f);
        return;
    }
    }
    *x = pick[0];
    *y = pick[1];
}

// With `advance` false the counter is only read, so further views of a frame can repeat the sample
// that the advancing call picked.
void renJitter_Build(Mat44* out, float width, float height, bool advance, float* outX, float* outY,
                     uint32_t sampleCount) {
    *out = Mat44_Identity();
    // fetch_add returns the old value; adding 1 gives the same k that a later non-advancing call
    // loads.
    const uint32_t k = advance ? g_jitterCounter.fetch_add(1, std::memory_order_relaxed) + 1
                               : g_jitterCounter.load(std::memory_order_relaxed);
    float x = 0.0f;
    float y = 0.0f;
    // A zero or negative size skips this, which leaves the offsets at 0 and the matrix at
    // identity, and so avoids the division below.
    if (width > 0.0f && height > 0.0f) renJitterOffset(sampleCount, k, &x, &y);
    if (outX != nullptr) *outX = x * 0.5f;
    if (outY != nullptr) *outY = y * 0.5f;
    // Clip space is 2 units wide, so x / width there equals x / 2 pixels, which is why the
    // reported offsets are halved. With x = 0.5 and width 1920 the shift is about 0.00026 in clip
    // space, or 0.25 pixel. y is negated because clip y points up while pixel rows run down. Being
    // in row 3, the shift is multiplied by w and survives the perspective divide unchanged.
    if (width > 0.0f && height > 0.0f) out->r[3] = Vec4_Set(x / width, -y / height, 0.0f, 1.0f);
}

uint32_t renJitterCounter() {
    return g_jitterCounter.load(std::memory_order_relaxed);
}
void renSetJitterCounter(uint32_t k) {
    g_jitterCounter.store(k, std::memory_order_relaxed);
}

float renBackgroundExposureScale(float exposure) {
    if (!(exposure > -10.0f)) return 0.0f; // -10, below, and NaN
    // The cap limits the scale to 1,048,576. Just above -10 the result is about 0.00098, so the 0
    // returned at -10 is a small step and not a smooth end.
    return std::exp2(std::min(exposure, 20.0f));
}

void renRiderProjection(const Mat44& joint, Vec4 viewPosition, Vec4* local, Mat44* matrix) {
    const Mat44 inverse = Mat44_Inverse(joint);
    const Vec4 p = Mat44_Transform(Vec4_Set(Vec4_GetLane(viewPosition, 0), Vec4_GetLane(viewPosition, 1),
                                            Vec4_GetLane(viewPosition, 2), 1.0f),
                                   inverse);
    const float px = Vec4_GetLane(p, 0);
    const float py = Vec4_GetLane(p, 1);
    const float pz = Vec4_GetLane(p, 2);
    *local = Vec4_Set(px, py, pz, 1.0f);
    // K sends a point q along the ray from p to the plane y = 0.3: x and z are those of the hit
    // times w, with w = py - qy, while y keeps the point's own height over w. For p = (0, 2.3, 0)
    // and q = (1, 1.3, 0), x is 2 and w is 1, so the hit is at x = 2. A point level with p has w =
    // 0 and no projection.
    const Mat44 k =
        Mat44_FromRows(Vec4_Set(py - 0.3f, 0.0f, 0.0f, 0.0f), Vec4_Set(-px, 1.0f, -pz, -1.0f),
                       Vec4_Set(0.0f, 0.0f, py - 0.3f, 0.0f), Vec4_Set(0.3f * px, 0.0f, 0.3f * pz, py));
    // The middle argument receives the product. The inverse comes first, so with row vectors the
    // matrix takes world-space points directly.
    Mat44::Mul(inverse, *matrix, k);
}

namespace {
// Both start at zero, so neither fade counts as active until a colour is set. They are plain
// floats without a lock, so a set must not overlap a read on another thread.
float g_fadeA[4] = {};
float g_fadeB[4] = {};
// The fourth component counts too: a colour of (0, 0, 0, 0.1) is active.
bool AnyAbove0(const float c[4]) {
    return c[0] > 0 || c[1] > 0 || c[2] > 0 || c[3] > 0;
}
} // namespace

void renSetFadeColourA(const float colour[4]) {
    std::memcpy(g_fadeA, colour, sizeof(g_fadeA));
}
void renSetFadeColourB(const float colour[4]) {
    std::memcpy(g_fadeB, colour, sizeof(g_fadeB));
}

void renFadeColour(int32_t lightSet, float out[4]) {
    for (int i = 0; i < 4; ++i) {
        // The maximum is taken per component, so the result can mix both colours: (0.2, 0, 0, 0.5)
        // and (0.1, 0.3, 0, 0.4) give (0.2, 0.3, 0, 0.5).
        if (lightSet == 0)
            out[i] = std::max(g_fadeB[i], g_fadeA[i]);
        else if (lightSet == 2 || lightSet == 3)
            out[i] = g_fadeA[i];
        else
            out[i] = 0.0f;
    }
}
bool renFadeColourAActive() {
    return AnyAbove0(g_fadeA);
}
bool renFadeColourBActive() {
    return AnyAbove0(g_fadeB);
}

namespace {

std::atomic<uint32_t> g_guarded{0};
// One mark serves every caller, so only the first guarded case of the run is named in the log;
// later ones show only in the count.
std::atomic<bool> g_guardLogged{false};

float Guarded(float numerator, float denominator, const char* what) {
    return renGuardedDivide(numerator, denominator, what);
}

// A singular matrix is recognised by its non-finite inverse. The 1 / 0 passed to Guarded is
// deliberate: it counts and logs the case, and its result is dropped.
Mat44 InverseOrIdentity(const Mat44& m, const char* what) {
    const Mat44 inverse = Mat44_Inverse(m);
    if (Mat44_IsFinite(inverse)) return inverse;
    Guarded(1.0f, 0.0f, what);
    return Mat44_Identity();
}

// Element (row, column) goes to float column * 4 + row, so a translation held in row 3 lands in
// floats 3, 7 and 11. The copy goes through memcpy, so `out` needs no float alignment.
void StoreTransposed(uint8_t* out, uint32_t offset, const Mat44& m) {
    float t[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) t[column * 4 + row] = Mat44_Get(m, row, column);
    std::memcpy(out + offset, t, sizeof t);
}
void StoreFloats(uint8_t* out, uint32_t offset, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    std::memcpy(out + offset, v, sizeof v);
}
void StoreFloat(uint8_t* out, uint32_t offset, float v) {
    std::memcpy(out + offset, &v, sizeof v);
}
void StoreInt(uint8_t* out, uint32_t offset, int32_t v) {
    std::memcpy(out + offset, &v, sizeof v);
}
// Returns by value what Mat44::Mul writes to its middle argument. For row vectors `a` applies
// first, then `b`.
Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

} // namespace

float renGuardedDivide(float numerator, float denominator, const char* what) {
    // Testing the quotient also catches a denominator that is not zero but too small: 1 / 1e-40
    // exceeds the float range and gives 1 as well.
    if (denominator != 0.0f && std::isfinite(numerator / denominator)) return numerator / denominator;
    g_guarded.fetch_add(1, std::memory_order_relaxed);
    // exchange returns the previous mark, so exactly one caller logs even when several threads
    // arrive together.
    if (!g_guardLogged.exchange(true)) tb::DebugPrintf("renView: %s divides by zero; 1 used\n", what);
    return 1.0f;
}

void renView_BuildViewConstants(const renViewCamera& cam, const renViewFrameValues& frame, void* block) {
    auto* out = static_cast<uint8_t*>(block);
    const Mat44& p = cam.projection;
    // With row vectors the jitter must come after P to shift the projected position. It enters the
    // matrices at 128, 256 and 320; the sky matrix and the one at 624 stay without it.
    const Mat44 pj = cam.jitterOn ? Mul(p, cam.jitter) : p;
    // The sky projection keeps P's x and y columns; z becomes (0, 0, -1, 0), w (0, 0, 0, 1).
    Mat44 skyP = p;
    for (int row = 0; row < 4; ++row) {
        const float z = row == 2 ? -1.0f : 0.0f;
        const float w = row == 3 ? 1.0f : 0.0f;
        skyP.r[row] = Vec4_Set(Mat44_Get(p, row, 0), Mat44_Get(p, row, 1), z, w);
    }
    // Because the w column is (0, 0, 0, 1), w stays 1 and the sky projection has no perspective
    // divide; a view-space point's z is just negated.
    const Mat44 sky = Mul(cam.view, skyP);
    const Mat44 viewProjection = Mul(cam.view, pj);
    StoreTransposed(out, 0, cam.view);
    StoreTransposed(out, 64, cam.camera);
    StoreTransposed(out, 128, pj);
    StoreTransposed(out, 192, InverseOrIdentity(sky, "the sky view-projection"));
    StoreTransposed(out, 256, viewProjection);
    StoreTransposed(out, 320, InverseOrIdentity(viewProjection, "the view-projection"));
    // The previous matrix gets this frame's jitter, not its own. Both frames then shift alike, and
    // a still camera shows no motion between the matrices at 256 and 384.
    StoreTransposed(out, 384,
                    cam.jitterOn ? Mul(cam.previousViewProjection, cam.jitter) : cam.previousViewProjection);
    const Vec4 previous = cam.previousCamera.r[3];
    const Vec4 position = cam.camera.r[3];
    StoreFloats(out, 448, Vec4_GetLane(previous, 0), Vec4_GetLane(previous, 1), Vec4_GetLane(previous, 2),
                Vec4_GetLane(previous, 3));
    StoreFloats(out, 464, Vec4_GetLane(position, 0), Vec4_GetLane(position, 1), Vec4_GetLane(position, 2),
                Vec4_GetLane(position, 3));
    const Vec4 forward = cam.camera.r[2];
    // Row 2 is negated to give the viewing direction of a camera that looks down -z. The scale
    // multiplies it and is stored as the fourth float, so the default scale of 0 clears the whole
    // row.
    StoreFloats(out, 480, -Vec4_GetLane(forward, 0) * cam.scale, -Vec4_GetLane(forward, 1) * cam.scale,
                -Vec4_GetLane(forward, 2) * cam.scale, cam.scale);
    StoreFloats(out, 496, Vec4_GetLane(position, 0), Vec4_GetLane(position, 1), Vec4_GetLane(position, 2),
                Vec4_GetLane(position, 3));
    const float w = cam.viewport[0];
    const float h = cam.viewport[1];
    StoreFloats(out, 512, w, h, Guarded(1.0f, w, "1/width"), Guarded(1.0f, h, "1/height"));
    StoreFloats(out, 528, cam.values[0], cam.values[1], cam.values[2], cam.values[3]);
    StoreFloats(out, 544, static_cast<float>(cam.integers[0]), static_cast<float>(cam.integers[1]),
                static_cast<float>(cam.integers[2]), static_cast<float>(cam.integers[3]));
    const float n = cam.nearClip;
    const float f = cam.farClip;
    StoreFloat(out, 560, frame.elapsed * 0.01f);
    // Pausing zeroes the frame time only; the elapsed time above is written as given.
    StoreFloat(out, 564, frame.paused ? 0.0f : frame.frameTime);
    // This is 1/n - 1/f, so adding the 1/f stored next gives 1/n. With n = 0.1 and f = 1000 the
    // two are 9.999 and 0.001, which sum to 10.
    StoreFloat(out, 568, Guarded(f - n, n * f, "(f - n) / (n f)"));
    StoreFloat(out, 572, Guarded(1.0f, f, "1/f"));
    // 0 when the mode byte is off, otherwise 2 for a perspective projection (element (2, 3) is not
    // 0) and 1 for an orthographic one.
    StoreInt(out, 576, !cam.modeByte ? 0 : (Mat44_Get(p, 2, 3) != 0.0f ? 2 : 1));
    StoreFloat(out, 580, cam.value580);
    StoreFloat(out, 584, frame.switch584);
    StoreInt(out, 588, frame.switches[0]);
    StoreInt(out, 592, frame.switches[1]);
    StoreInt(out, 596, 1);
    StoreInt(out, 600, static_cast<int32_t>(frame.frameCounter));
    StoreFloat(out, 604, frame.exposureBias);
    StoreFloat(out, 608, frame.exposure);
    StoreFloat(out, 612, frame.exposureBias);
    // The parity of the frame counter stored whole at 600: 0 on even frames, 1 on odd ones.
    StoreInt(out, 616, static_cast<int32_t>(frame.frameCounter & 1u));
    StoreFloat(out, 620, frame.capture ? 0.35f : 1.25f);
    // V x P without jitter, unlike the matrix at 256. It ends at byte 688, which is
    // kRenViewConstantBytes; another constant would need that size raised.
    StoreTransposed(out, 624, Mul(cam.view, p));
}

// The total also includes fallbacks from the frustum and G-buffer code and from singular matrices,
// since they share the counter.
uint32_t renViewGuardedDivisions() {
    return g_guarded.load(std::memory_order_relaxed);
}

namespace {
struct ViewRecords {
    renView fixed[4];
    renView six[6];
    renView sixteen[16];
    renView nine[9];
    const void* current = nullptr;
};
ViewRecords& Records() {
    // Built on first use and kept until exit, so pointers handed out by the getters stay valid.
    static ViewRecords records;
    return records;
}
} // namespace

// Assigns defaults in place: pointers obtained earlier still point to the same records, but what
// they held is gone.
void renRenderViewRecords_Setup() {
    ViewRecords& r = Records();
    for (renView& v : r.fixed) v = renView{};
    for (renView& v : r.six) v = renView{};
    for (renView& v : r.sixteen) v = renView{};
    for (renView& v : r.nine) v = renView{};
    r.current = nullptr;
}

renView* renGetFixedView(int32_t index) {
    return index >= 0 && index < 4 ? &Records().fixed[index] : nullptr;
}

renView* renGetViewArray(int32_t which, int32_t* count) {
    ViewRecords& r = Records();
    // `which` is both the selector and the array's length. A value such as 5 gives null and a
    // count of 0.
    renView* out = which == 6 ? r.six : which == 16 ? r.sixteen : which == 9 ? r.nine : nullptr;
    if (count != nullptr) *count = out != nullptr ? which : 0;
    return out;
}

namespace {

// A plane given in the camera's frame, moved to world space.
Vec4 WorldPlane(const Mat44& camera, float nx, float ny, float nz, float offset) {
    // Dividing the offset by the same length leaves the plane where it was and makes its results
    // true distances. A zero normal is left as it is.
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0.0f) {
        nx /= length;
        ny /= length;
        nz /= length;
        offset /= length;
    }
    // The camera's rows are its axes in world space, so weighting them by the normal's components
    // rotates it. They have to be unit length and perpendicular, as the result is not normalised
    // again.
    const Vec4 normal = Vec4_Add(Vec4_Add(Vec4_Scale(camera.r[0], nx), Vec4_Scale(camera.r[1], ny)),
                                 Vec4_Scale(camera.r[2], nz));
    const float nxw = Vec4_GetLane(normal, 0);
    const float nyw = Vec4_GetLane(normal, 1);
    const float nzw = Vec4_GetLane(normal, 2);
    const Vec4 p = camera.r[3];
    // Makes the plane's value at the camera position equal `offset`. For normal (0, 0, 1), offset
    // -1 and a camera at z = 5, d is -6, so points with z of 6 or more are inside.
    const float d = offset - (nxw * Vec4_GetLane(p, 0) + nyw * Vec4_GetLane(p, 1) + nzw * Vec4_GetLane(p, 2));
    return Vec4_Set(nxw, nyw, nzw, d);
}

} // namespace

void renView_BuildFrustum(const Mat44& camera, const Mat44& projection, float nearClip, float farClip,
                          renFrustum* out) {
    const float m00 = Mat44_Get(projection, 0, 0);
    const float m11 = Mat44_Get(projection, 1, 1);
    // Accepts the distances in either order, as a reversed depth range gives them: near 1000 and
    // far 0.1 become n = 0.1 and f = 1000.
    float n = std::fabs(nearClip) <= std::fabs(farClip) ? nearClip : farClip;
    float f = std::fabs(nearClip) <= std::fabs(farClip) ? farClip : nearClip;
    if (Mat44_Get(projection, 2, 3) == 0.0f) {
        // Orthographic: half extents 1/m00 and 1/m11; depth from z' = z m22 + m32 over 0..1.
        const float m22 = Mat44_Get(projection, 2, 2);
        const float m32 = Mat44_Get(projection, 3, 2);
        const float hx = Guarded(1.0f, m00, "1/m00");
        const float hy = Guarded(1.0f, m11, "1/m11");
        // The clip distances passed in are not used here; they are solved from P at z' = 0 and z'
        // = 1. With m22 = 0.01 and m32 = 0 this gives n = 0 and f = 100.
        n = Guarded(-m32, m22, "the orthographic near plane");
        f = Guarded(1.0f - m32, m22, "the orthographic far plane");
        out->planes[2] = WorldPlane(camera, 1, 0, 0, hx);
        out->planes[3] = WorldPlane(camera, -1, 0, 0, hx);
        out->planes[4] = WorldPlane(camera, 0, 1, 0, hy);
        out->planes[5] = WorldPlane(camera, 0, -1, 0, hy);
        out->planes[0] = WorldPlane(camera, 0, 0, 1, -n);
        out->planes[1] = WorldPlane(camera, 0, 0, -1, f);
        return;
    }
    // The depth axis looks down +z when w = z (m23 = 1), down -z when w = -z (m23 = -1, the
    // game camera's): the planes face the side the projection keeps.
    const float s = Mat44_Get(projection, 2, 3) < 0.0f ? -1.0f : 1.0f;
    // The tangents of the half angles. The side planes pass through the camera position, so their
    // offsets are 0.
    const float tx = Guarded(1.0f, m00, "1/m00");
    const float ty = Guarded(1.0f, m11, "1/m11");
    // Inside the left plane when x >= -tx d, and so on, d = s z the depth ahead.
    out->planes[2] = WorldPlane(camera, 1, 0, s * tx, 0);
    out->planes[3] = WorldPlane(camera, -1, 0, s * tx, 0);
    out->planes[4] = WorldPlane(camera, 0, 1, s * ty, 0);
    out->planes[5] = WorldPlane(camera, 0, -1, s * ty, 0);
    // The plane value is s z - n. With s = -1 and n = 0.1, a point at z = -5 gives 4.9 and is
    // inside.
    out->planes[0] = WorldPlane(camera, 0, 0, s, -n);
    out->planes[1] = WorldPlane(camera, 0, 0, -s, f);
}

// A point exactly on a plane counts as inside, and the point's fourth lane is ignored.
bool renFrustum_Contains(const renFrustum& frustum, Vec4 point) {
    const float x = Vec4_GetLane(point, 0);
    const float y = Vec4_GetLane(point, 1);
    const float z = Vec4_GetLane(point, 2);
    for (const Vec4& plane : frustum.planes)
        if (Vec4_GetLane(plane, 0) * x + Vec4_GetLane(plane, 1) * y + Vec4_GetLane(plane, 2) * z +
                Vec4_GetLane(plane, 3) <
            0.0f)
            return false;
    return true;
}

renFrameCameras renChooseFrameCameras(const renCameraEntry* cameras, int32_t count) {
    renFrameCameras out;
    for (int32_t i = 0; i < count; ++i) {
        const renCameraEntry& c = cameras[i];
        if (c.active == 0) continue;
        // The `< 0` test makes the first match in list order win. Flags 0x4 or 0x1 qualify a
        // kind-0 camera here; 0x2 alone does not.
        if (out.main < 0 && c.kind == 0 && (c.flags & 0x5) != 0) out.main = i;
        if (out.overlay < 0 && c.kind == 3 && (c.flags & 0x8) != 0) out.overlay = i;
        if (out.screen < 0 && c.kind == 2 && (c.flags & 0x2) != 0) out.screen = i;
    }
    // The fallback tests the kind alone, so an inactive camera can drive the main view. `main`
    // stays -1 only when the list has no kind-0 camera.
    if (out.main < 0)
        for (int32_t i = 0; i < count; ++i)
            if (cameras[i].kind == 0) {
                out.main = i;
                out.mainFlagWord = 515;
                break;
            }
    return out;
}

void renFitAspectViewport(float content, float output, float width, float height, float out[4]) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = width;
    out[3] = height;
    // Written as negated comparisons so that a NaN aspect also keeps the whole target.
    if (!(content > 0.0f) || !(output > 0.0f)) return;
    if (output < content) {
        // 16:9 content shown at 4:3 in a 1920 x 1080 target gets a height of 810 and starts at y =
        // 135.
        out[3] = height * output / content;
        out[1] = (height - out[3]) * 0.5f;
    } else if (output > content) {
        // 16:9 content shown at 32:9 in the same target gets a width of 960 and starts at x = 480.
        out[2] = width * content / output;
        out[0] = (width - out[2]) * 0.5f;
    }
}

void renAmbientSH_FromEnvironment(void* block, const renLightingEnvironment& env) {
    auto* out = static_cast<uint8_t*>(block);
    std::memset(out, 0, kRenAmbientConstantBytes);
    StoreFloat(out, 0, 0.75f);
    StoreFloat(out, 4, 0.35f);
    StoreInt(out, 8, 1);
    // Only the first blend value is clamped; the second is used as given.
    const float x = std::clamp(env.blend[0], 0.0f, 1.0f);
    const float y = env.blend[1];
    const float rootPi = std::sqrt(3.14159265f);
    // The first float is the root of pi times (2 - x), falling from about 3.545 to 1.772 as x goes
    // from 0 to 1, while the second rises from 0 to about 1.535. Both fade with 1 - y and are 0 at
    // y = 1.
    StoreFloats(out, 16, (2.0f * rootPi * (1.0f - x) + rootPi * x) * (1.0f - y),
                (std::sqrt(3.0f * 3.14159265f) / 2.0f) * x * (1.0f - y), 0.0f, 0.0f);
    // An exposure of -10 or below makes this 0, which blanks all 54 rows but not the header.
    const float e = renBackgroundExposureScale(env.exposure);
    // The second and third colour channels trade places, as the shader reads them.
    const float scale[3] = {e * env.background[0], e * env.background[2], e * env.background[1]};
    const float a = -env.rotation * 0.017453292f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    for (int set = 0; set < 6; ++set)
        for (int row = 0; row < 9; ++row) {
            const float* r = env.sh[set][row];
            // The rows of a set cycle through the three channels, so each channel owns three of
            // the nine.
            const float k = scale[row % 3];
            // Rows start after the two header rows: set 1 begins at byte 176, and the last row
            // ends at 896, the block's size. The rotation mixes only the third and fourth floats;
            // at 90 degrees they become minus the fourth and the third.
            StoreFloats(out, static_cast<uint32_t>((2 + set * 9 + row) * 16), r[0] * k, r[1] * k,
                        (c * r[2] + s * r[3]) * k, (c * r[3] - s * r[2]) * k);
        }
}

void renFillGBufferConstants(void* block, const renViewCamera& main, float width, float height,
                             const float* offset, uint64_t rendererValue) {
    auto* out = static_cast<uint8_t*>(block);
    // Bytes 168-175 and 184-187 are not written below, so this clear is what makes them 0.
    std::memset(out, 0, kRenGBufferConstantBytes);
    const Mat44& p = main.projection;
    Mat44 skyP = p;
    for (int row = 0; row < 4; ++row)
        skyP.r[row] = Vec4_Set(Mat44_Get(p, row, 0), Mat44_Get(p, row, 1), row == 2 ? -1.0f : 0.0f,
                               row == 3 ? 1.0f : 0.0f);
    StoreTransposed(out, 0, InverseOrIdentity(Mul(main.view, skyP), "the sky view-projection"));
    // Pd: depth linear from n to f.
    const float n = main.nearClip;
    const float f = main.farClip;
    const float range = Guarded(1.0f, f - n, "1/(f - n)");
    Mat44 pd = p;
    pd.r[2] = Vec4_Set(Mat44_Get(p, 2, 0), Mat44_Get(p, 2, 1), -f * range, Mat44_Get(p, 2, 3));
    pd.r[3] = Vec4_Set(Mat44_Get(p, 3, 0), Mat44_Get(p, 3, 1), n * f * range, Mat44_Get(p, 3, 3));
    StoreTransposed(out, 64, Mul(main.view, pd));
    const float iw = Guarded(1.0f, width, "1/width");
    const float ih = Guarded(1.0f, height, "1/height");
    // These four floats are a scale and an origin that turn a pixel position into clip space: at
    // width 1920, pixel 960 gives 960 * 2 / 1920 - 1 = 0. The y scale is negative and its origin
    // is 1, so row 0 is the top edge.
    StoreFloat(out, 128, 2.0f * iw);
    StoreFloat(out, 132, -2.0f * ih);
    // The offset is subtracted from the origin, so an offset of 0.1 moves the left edge from -1 to
    // -1.1.
    StoreFloat(out, 136, offset != nullptr ? -1.0f - offset[0] : -1.0f);
    StoreFloat(out, 140, offset != nullptr ? 1.0f - offset[1] : 1.0f);
    StoreFloat(out, 144, iw);
    StoreFloat(out, 148, ih);
    StoreFloat(out, 152, width);
    StoreFloat(out, 156, height);
    // The integer copies drop a fraction, so a width of 1280.5 is stored as 1280 here and
    // unrounded at 152.
    StoreInt(out, 160, static_cast<int32_t>(width));
    StoreInt(out, 164, static_cast<int32_t>(height));
    std::memcpy(out + 176, &rendererValue, 8);
}
