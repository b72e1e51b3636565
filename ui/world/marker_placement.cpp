/*
 * Works out where each marker icon sits in interface space, with its scale, alpha and visibility
 * flags. MarkerPlacement_FramePass reads the view once, prepares the matrices, clip ranges and
 * player reference that the entries share, then walks the elements and the free marker
 * definitions. PlaceOnScreen settles an entry that only needs projecting; the others go on to
 * PlaceEntryAllSteps, which clips, slides, scales and turns arrows. Both end in WritePlaced. The
 * view has to be prepared before its reference, and the shared reference is used only while the
 * caller's player point equals the one it was built from.
 */
#include "ui/world/marker_placement.h"

#include "ui/world/markers.h"
#include "ui/world/world_hooks.h"

#include "script/entity_server.h"
#include "ui/ui_context.h"
#include "ui/ui_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace mpicon;

namespace {

// Smallest w the placement divides by. Points nearer the camera plane than this are rejected or
// left undivided, so no infinities reach the output.
constexpr float kGuard = 0.0001f;
constexpr float kTrail = 0.08726647f; // 5 degrees
// Ten degrees in radians, multiplied by the frame step to limit how far an arrow turns in one
// update.
constexpr float kTurnRate = 0.17453294f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}
float W(Vec4 v) {
    return Vec4_GetW(v);
}
float Length3(Vec4 v) {
    return std::sqrt(X(v) * X(v) + Y(v) * Y(v) + Z(v) * Z(v));
}
// Exact comparison, with no tolerance. The placement uses it to see whether clipping altered a
// point, so an untouched point must stay bit for bit as it was.
bool Equal4(Vec4 a, Vec4 b) {
    return _mm_movemask_ps(_mm_cmpeq_ps(a.m, b.m)) == 0xF;
}

float FrameTimeStep() {
    const WorldUiHooks& h = WorldUi();
    return h.frameTimeStep != nullptr ? h.frameTimeStep() : UI_FrameTimeStep();
}

// World to camera: the camera's axes transposed, the position projected on them.
Mat44 ViewMatrixOf(const Mat44& camera) {
    Mat44 out;
    Mat44_InverseAffine(&out, camera);
    return out;
}

// Limits in divided clip coordinates, where the full screen spans -1 to 1. The radius r rounds the
// top two corners only.
struct Bounds {
    float left, right, top, bottom, r;
};
// The tuning stores positive halves of the screen measured from its centre, so they are doubled,
// and negated for left and bottom: a halfWidthLeft of 0.45 gives left = -0.9.
Bounds BoundsOf(bool range) {
    if (!range) return {-1, 1, 1, -1, 0};
    const UiMarkerTuning& t = UI_FrameState().tuning;
    return {-2 * t.halfWidthLeft, 2 * t.halfWidthRight, 2 * t.halfHeightTop, -2 * t.halfHeightBottom,
            2 * t.cornerRadius};
}

// Clips the segment a-b (w = 1 both) against f >= 0; false when both lie outside.
template <class F> bool ClipPlane(Vec4* a, Vec4* b, bool* changedA, bool* changedB, F f) {
    // f is a signed distance to the plane and has to be linear in the point, because the crossing
    // is found by interpolation.
    const float fa = f(*a), fb = f(*b);
    if (fa < 0 && fb < 0) return false;
    if (fa < 0) {
        // Walks from the inside end towards the outside one until f is zero: fb = 3 and fa = -1
        // give t = 3 / 4.
        const float t = fb / (fb - fa);
        *a = Vec4_WithW(Vec4_Add(*b, Vec4_Scale(Vec4_Sub(*a, *b), t)), 1.0f);
        *changedA = true;
    } else if (fb < 0) {
        const float t = fa / (fa - fb);
        *b = Vec4_WithW(Vec4_Add(*a, Vec4_Scale(Vec4_Sub(*b, *a), t)), 1.0f);
        *changedB = true;
    }
    return true;
}

float Sign(float v) {
    return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f);
}

} // namespace

MarkerScaling MarkerPlacement_Scaling() {
    const float* s = UI_FrameState().tuning.scaling;
    MarkerScaling out;
    // Before start-up the tuning is all zero: the defaults stand.
    if (!UI_FrameState().started) return out;
    // The order of the eight tuning floats is fixed by these indices; a change to the array's
    // layout has to be made here as well.
    out.baselineCameraDistance = s[0];
    out.nonScalingWorldOffset = s[1];
    out.minimumScale = s[2];
    out.baselinePlayerDistance = s[3];
    out.minimumAlpha = s[4];
    out.alphaBaselinePlayerDistance = s[5];
    out.cameraMinimumScale = s[6];
    out.baselineCameraScaleDistance = s[7];
    return out;
}

// out[0] is used below as the player's point and out[1] as the camera's; swapping them would
// measure the distances from the wrong end.
void MarkerPlacement_ViewPoints(Vec4 out[2]) {
    const WorldUiHooks& h = WorldUi();
    if (h.viewPoints != nullptr)
        h.viewPoints(out);
    else
        UI_GetViewPoints(out);
}

// Prefers the entry's joint and falls back to the element's own anchor when the index is negative,
// the hook is absent or the joint lookup fails.
bool MarkerPlacement_Anchor(UIMarkerElement* element, const UIMarkerEntry* entry, Vec4* out) {
    if (element == nullptr) return false;
    const WorldUiHooks& h = WorldUi();
    if (entry->joint >= 0 && h.jointWorldPosition != nullptr &&
        h.jointWorldPosition(element->object, entry->joint, out))
        return true;
    return h.elementAnchor != nullptr && h.elementAnchor(element, out);
}

namespace {

// Steps 3 to 6 of the clip below, for the points that are not plainly inside.
[[gnu::noinline]] bool ClipPlanes(Vec4* point, Vec4* reference, bool* referenceChanged, const Bounds& b,
                                  Vec4 p, bool changedP) {
    // Works on copies, so a false return leaves the caller's point and reference unwritten. Each
    // plane clips what the planes before it left of the segment.
    Vec4 r = *reference;
    bool changedR = false;
    // 3. and 4.
    if (!ClipPlane(&p, &r, &changedP, &changedR, [](Vec4 v) { return Z(v) + W(v); })) return false;
    // The reference lies on the screen centre, so a point keeps its direction when it is pulled
    // in: (2, 1) against right = 1 gives t = 0.5 and lands on (1, 0.5).
    if (!ClipPlane(&p, &r, &changedP, &changedR, [&](Vec4 v) { return Y(v) - b.bottom * W(v); }))
        return false;
    if (!ClipPlane(&p, &r, &changedP, &changedR, [&](Vec4 v) { return X(v) - b.left * W(v); })) return false;
    if (!ClipPlane(&p, &r, &changedP, &changedR, [&](Vec4 v) { return b.top * W(v) - Y(v); })) return false;
    if (!ClipPlane(&p, &r, &changedP, &changedR, [&](Vec4 v) { return b.right * W(v) - X(v); })) return false;
    // 5. The top corners are rounded.
    if (b.r > 0 && Y(p) > b.top - b.r) {
        // Projects a point outside the corner's arc back onto it. With right 0.9, top 0.8 and
        // radius 0.2, the point (0.9, 0.8) has its centre at (0.7, 0.6) and lies 0.283 away, so it
        // moves to about (0.841, 0.741).
        const float cy = b.top - b.r;
        float cx = 0;
        bool corner = false;
        if (X(p) < b.left + b.r) {
            cx = b.left + b.r;
            corner = true;
        } else if (X(p) > b.right - b.r) {
            cx = b.right - b.r;
            corner = true;
        }
        if (corner) {
            const float dx = X(p) - cx, dy = Y(p) - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > b.r && d > 0) {
                p = Vec4_Set(cx + dx / d * b.r, cy + dy / d * b.r, Z(p), 1.0f);
                changedP = true;
            }
        }
    }
    // 6.
    if (changedP) *point = p;
    // Writing back only on a change matters for the point too: unchanged, it keeps its undivided
    // form, and the caller's Equal4 then reports it as on screen.
    if (changedR) {
        *reference = r;
        *referenceChanged = true;
    }
    return true;
}

// The clip's lower and upper bounds in x, y, z and w.
__m128 LowOf(const Bounds& b) {
    // _mm_set_ps takes the highest lane first, so the arguments read w, z, y, x. The infinity
    // leaves w unbounded, and z has only its near limit of -1.
    return _mm_set_ps(-INFINITY, -1.0f, b.bottom, b.left);
}
// There is no upper limit on z, so a marker beyond the far plane is not clipped for its depth.
__m128 HighOf(const Bounds& b) {
    return _mm_set_ps(INFINITY, INFINITY, b.top, b.right);
}
// All four lanes must pass. A NaN in any of them fails its comparison, so such a point counts as
// outside.
bool InsideBox(Vec4 v, __m128 lo, __m128 hi) {
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v.m, lo), _mm_cmple_ps(v.m, hi))) == 0xF;
}

// Plainly inside, tested against the bounds times w shrunk by a margin far above the rounding
// of either form, so it passes only where the divided test of the clip passes too: most entries
// skip the divide. The reference must lie inside the bounds.
[[gnu::always_inline]] inline bool PlainlyInside(Vec4 p, __m128 lo, __m128 hi, float cornerTop, float r) {
    // A positive w is required before the bounds are multiplied by it: a negative one would
    // reverse the comparisons, and zero times infinity would give NaN.
    if (!(W(p) >= kGuard)) return false;
    const __m128 w = _mm_set1_ps(W(p)), margin = _mm_mul_ps(w, _mm_set1_ps(1e-5f));
    // With w = 10 and right = 1, x may reach 10 - 0.0001 = 9.9999. Points in the thin strip that
    // this gives up take the exact test instead.
    const __m128 low = _mm_add_ps(_mm_mul_ps(lo, w), margin), high = _mm_sub_ps(_mm_mul_ps(hi, w), margin);
    // Rejects the whole band above the corner centres, not just the corners, so the arcs
    // themselves are left to ClipPlanes.
    return InsideBox(p, low, high) && (r <= 0 || Y(p) <= cornerTop * W(p) - 1e-5f * W(p));
}

// The reference has been divided by its w (w = 1). False when the point cannot be placed;
// writes the point back when it changed. Inlined: most entries leave at the inside test.
[[gnu::always_inline]] inline bool ClipPrepared(Vec4* point, Vec4* reference, bool* referenceChanged,
                                                const Bounds& b) {
    Vec4 p = *point;
    const Vec4 r = *reference;
    const __m128 lo = LowOf(b), hi = HighOf(b);
    const bool referenceInside = InsideBox(r, lo, hi);
    if (referenceInside && PlainlyInside(p, lo, hi, b.top - b.r, b.r)) return true;
    bool changedP = false;
    // 1. Behind the camera: on the bottom edge at the near plane, on the target's side.
    if (W(p) < 0) {
        // Dividing by the negated w keeps the sign of x, which the real w would mirror: x = 0.5
        // with w = -2 becomes (0.5, -2, -2, 2) and divides to (0.25, -1, -1).
        p = Vec4_Set(X(p), W(p), W(p), -W(p));
        changedP = true;
    }
    // Also catches a tiny negative w that was just flipped. The placement hides an entry whose
    // clip fails.
    if (W(p) < kGuard) return false;
    // 2.
    p = Vec4_WithW(Vec4_Scale(p, 1.0f / W(p)), 1.0f);
    // Both ends inside every plane and below the corners: nothing to clip.
    const bool inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(p.m, lo), _mm_cmple_ps(p.m, hi))) == 0xF;
    if (inside && referenceInside && (b.r <= 0 || Y(p) <= b.top - b.r)) {
        // A change here means the point came from behind the camera. Writing it back makes it
        // differ from its clip position, so it counts as off screen although it now lies within
        // the bounds.
        if (changedP) *point = p;
        return true;
    }
    return ClipPlanes(point, reference, referenceChanged, b, p, changedP);
}

// Adapts ClipPrepared to a reference that is not yet divided. The reference comes back divided
// only if clipping moved it; otherwise the caller keeps its original form.
bool ClipWithBounds(Vec4* point, Vec4* reference, const Bounds& b) {
    if (std::fabs(W(*reference)) < kGuard) return false;
    Vec4 r = Vec4_WithW(Vec4_Scale(*reference, 1.0f / W(*reference)), 1.0f);
    bool changedR = false;
    if (!ClipPrepared(point, &r, &changedR, b)) return false;
    if (changedR) *reference = r;
    return true;
}

// The player's reference: its clip depth on the screen centre, divided by its w; false when
// that w is too near zero to divide by.
bool ReferenceOf(const Mat44& viewProjection, Vec4 player, Vec4* out) {
    // Dropping x and y aims every clip segment at the middle of the screen, while the player's
    // depth still takes part in the near-plane clip.
    const Vec4 clip = Mat44_Transform(Vec4_WithW(player, 1.0f), viewProjection);
    if (std::fabs(W(clip)) < kGuard) return false;
    *out = Vec4_WithW(Vec4_Scale(Vec4_Set(0, 0, Z(clip), W(clip)), 1.0f / W(clip)), 1.0f);
    return true;
}

} // namespace

bool MarkerPlacement_ClipToScreen(Vec4* point, Vec4* reference, bool useScreenRange) {
    return ClipWithBounds(point, reference, BoundsOf(useScreenRange));
}

// Places an off-screen marker on an oval around the screen centre, turned outwards along its
// direction. The angle is kept in entry->arrowAngle between calls, so the arrow follows its target
// smoothly instead of jumping to it.
void MarkerPlacement_ArrowTransform(const MarkerView& view, const Vec4& point, Mat44* out,
                                    UIMarkerEntry* entry, float playerDistance, float halfViewHeight,
                                    float* scale, float* alpha) {
    const tMPIcon* def = entry->definition;
    // 1.
    const float c = def != nullptr ? MPIcon_Half(def->OffscreenSafetyBounds[0]) : 0.9f;
    const float d = def != nullptr ? MPIcon_Half(def->OffscreenSafetyBounds[1]) * 0.5f : 0.45f;
    // 2.
    const float f = 1.5f - std::min(std::max((playerDistance - 1.5f) * 0.1f, 0.0f), 1.55f);
    // With kDontRescale the caller's scale and alpha stand, while the matrix rows below still
    // carry f.
    if (def == nullptr || (def->OffscreenOptions & kDontRescale) == 0) {
        *scale = f;
        *alpha = (f - 0.45f) * 1.8181818f;
    }
    // 3.
    const Vec4 axisX = view.cameraWorld.r[0], axisY = view.cameraWorld.r[1], axisZ = view.cameraWorld.r[2];
    const Vec4 g = Vec4_Sub(point, Vec4_Sub(view.cameraWorld.r[3], Vec4_Scale(axisZ, 5.0f)));
    auto dot3 = [](Vec4 a, Vec4 b) { return X(a) * X(b) + Y(a) * Y(b) + Z(a) * Z(b); };
    // Converts to an angle counted from screen right towards up: a point to the right gives 0, one
    // straight above gives pi / 2 and one to the left gives pi.
    const float target = kPi / 2 - std::atan2(dot3(g, axisX), dot3(g, axisY));
    // 4.
    const float previous = entry->arrowAngle;
    // Wraps the difference into -pi to pi so that the arrow turns the short way. From -80 to 260
    // degrees the raw difference is 340, which becomes -20, across the bottom of the screen.
    float e = target - previous + kPi;
    e -= std::floor(e / kTwoPi) * kTwoPi;
    e -= kPi;
    float v;
    if (std::fabs(e) >= kTrail) {
        // A larger gap is cut at once to five degrees on the side the arrow came from; the rest is
        // closed by the limited turn below.
        v = e > 0 ? target - kTrail : target + kTrail;
    } else {
        // A negative frameStep marks a view without a prepared reference, so the time step is read
        // here instead.
        const float limit = kTurnRate * (view.frameStep >= 0 ? view.frameStep : FrameTimeStep());
        v = previous + std::min(std::max(e, -limit), limit);
    }
    entry->arrowAngle = v;
    // 5.
    const float cv = std::cos(v), sv = std::sin(v);
    // The horizontal reach comes from c and the vertical one from d. With a half height of 100 and
    // the defaults 0.9 and 0.45, the arrow sits 90 to the right at angle 0 and 45 up at pi / 2.
    const float radius = std::sqrt((d * halfViewHeight * sv) * (d * halfViewHeight * sv) +
                                   (c * halfViewHeight * cv) * (c * halfViewHeight * cv));
    // The second row points outwards along the angle, so at pi / 2 the rotation is the identity
    // and an upright icon points up.
    out->r[0] = Vec4_Set(f * sv, -f * cv, 0, 0);
    out->r[1] = Vec4_Set(f * cv, f * sv, 0, 0);
    out->r[2] = Vec4_Set(0, 0, f, 0);
    out->r[3] = Vec4_Set(radius * cv, radius * sv, 1, 1);
}

// Fills in whatever depends on the view alone. It also withdraws any earlier reference, so
// PrepareReference has to run after it.
void MarkerPlacement_PrepareView(MarkerView* view) {
    view->viewMatrix = ViewMatrixOf(view->cameraWorld);
    Mat44::Mul(view->viewMatrix, view->viewProjection, view->projection);
    const float aspect = view->aspect > 0 ? view->aspect : 16.0f / 9.0f;
    // The floor of 0.5 keeps a view of zero width or height from dividing by zero.
    view->inverseHalfWidth = 1.0f / std::max(view->width * 0.5f, 0.5f);
    view->inverseAspectHalfHeight = 1.0f / (aspect * std::max(view->height * 0.5f, 0.5f));
    view->twoOverAspect = 2.0f / aspect;
    const Bounds range = BoundsOf(true);
    const float bounds[5] = {range.left, range.right, range.top, range.bottom, range.r};
    // The order left, right, top, bottom, radius is read back by index in PrepareReference and in
    // the clip step.
    std::memcpy(view->screenRange, bounds, sizeof bounds);
    // With hideOffscreenIndicators off, each entry is held to the screen; with it on, just those
    // with their clampFlag set.
    view->clampAll = !Marker_Switches().hideOffscreenIndicators;
    view->prepared = true;
    // Without a reference PlaceOnScreen declines the entry, and the full steps work out a
    // reference of their own.
    view->haveReference = false;
    view->frameStep = -1;
}

// Does the reference work once for a whole pass. The player point is stored beside the result so
// that entries can check that it is still the one they were given.
void MarkerPlacement_PrepareReference(MarkerView* view, const Vec4 viewPoints[2]) {
    if (!view->prepared) MarkerPlacement_PrepareView(view);
    view->referencePlayer = viewPoints[0];
    view->referenceUsable = ReferenceOf(view->viewProjection, viewPoints[0], &view->reference);
    view->haveReference = true;
    view->frameStep = FrameTimeStep();
    const float* sr = view->screenRange;
    // Index 0 is the full screen and index 1 the tuned range, matching the index that entries
    // derive from UseScreenRangeSettings.
    const Bounds bounds[2] = {{-1, 1, 1, -1, 0}, {sr[0], sr[1], sr[2], sr[3], sr[4]}};
    for (int i = 0; i < 2; ++i) {
        view->insideLow[i].m = LowOf(bounds[i]);
        view->insideHigh[i].m = HighOf(bounds[i]);
        view->cornerTop[i] = bounds[i].top - bounds[i].r;
        view->cornerRadius[i] = bounds[i].r;
        view->referenceInside[i] = InsideBox(view->reference, view->insideLow[i].m, view->insideHigh[i].m);
    }
}

// Fetches and prepares a view for this single entry; for many entries, prepare one view and call
// MarkerPlacement_PlaceEntryInView. Without a view the entry keeps its previous flags and
// placement.
void MarkerPlacement_PlaceEntry(UIMarkerElement* element, UIMarkerEntry* entry, const Vec4& anchor,
                                const Vec4 viewPoints[2]) {
    MarkerView view;
    const WorldUiHooks& h = WorldUi();
    if (h.view == nullptr || !h.view(&view)) return;
    MarkerPlacement_PrepareView(&view);
    MarkerPlacement_PrepareReference(&view, viewPoints);
    MarkerPlacement_PlaceEntryInView(view, element, entry, anchor, viewPoints);
}

namespace {

// A view the caller did not prepare: a prepared copy (off the placement's own frame).
[[gnu::noinline]] void PlaceInUnpreparedView(const MarkerView& view, UIMarkerElement* element,
                                             UIMarkerEntry* entry, const Vec4& anchor,
                                             const Vec4 viewPoints[2]) {
    // The caller's view is const, hence the copy. PrepareView sets prepared, which stops the call
    // below from coming back here.
    MarkerView prepared = view;
    MarkerPlacement_PrepareView(&prepared);
    MarkerPlacement_PlaceEntryInView(prepared, element, entry, anchor, viewPoints);
}

// Step 9's glyph refresh of an entry that shows its defined button.
[[gnu::noinline]] void RefreshButton(UIMarkerEntry* entry) {
    // Gathers the possible causes into one flag, so the glyph is rebuilt at most once per call and
    // not at all when nothing changed.
    const WorldUiHooks& h = WorldUi();
    const MarkerPadState pad = h.padState != nullptr ? h.padState() : MarkerPadState{};
    const bool traversal = h.traversalPromptsActive != nullptr && h.traversalPromptsActive();
    const uint8_t resolved = UIMarkerEntry_ResolveButton(entry);
    bool refresh = false;
    if (resolved != entry->resolvedButton) {
        entry->resolvedButton = resolved;
        refresh = true;
    }
    if (pad.keyboardMouse != (entry->padKeyboardMouse != 0) || pad.generic != (entry->padGeneric != 0) ||
        traversal != (entry->traversalPrompts != 0))
        refresh = true;
    uint64_t glyph = entry->glyphHash;
    // Key glyphs are looked up just for resolved buttons up to 15. The hash is compared as well,
    // because the glyph can change while the button stays the same.
    if (entry->resolvedButton <= 15 && h.keyGlyphHash != nullptr) {
        glyph = h.keyGlyphHash(entry->resolvedButton);
        if (glyph != entry->glyphHash) refresh = true;
    }
    if (refresh) {
        entry->glyphHash = glyph;
        UIMarkerEntry_RefreshGlyph(entry);
    }
}

// Step 10: the mapped point through the screen matrix into interface units.
[[gnu::always_inline]] inline void ScreenMap(const MarkerView& view, const tMPIcon* def, Vec4 mapped, float K,
                                             float* qx, float* qy, float* qz) {
    // Takes screen offsets to units in which half the width is K and half the height is K divided
    // by the aspect. At 1920 x 1080 with K = 540, the offset (480, -270) becomes (270, 151.9)
    // before ScreenSpaceOffset; y changes sign.
    const Vec4 s = Mat44_Transform(mapped, view.screen);
    const float inverseW = std::fabs(W(s)) > kGuard ? 1.0f / W(s) : 1.0f;
    *qx = X(s) * inverseW * view.inverseHalfWidth * K;
    *qy = (-Y(s) * inverseW * view.inverseAspectHalfHeight + def->ScreenSpaceOffset * view.twoOverAspect) * K;
    *qz = Z(s) * inverseW - 20.0f;
}

// Step 13: the scale, the kept placement, photo mode's camera and the output (`transform` null:
// the identity at Q). An icon alone, without fades, photo mode or sub-icons, takes its scaled
// matrix straight away, as the output would give it.
[[gnu::always_inline]] inline void WritePlaced(UIMarkerElement* element, UIMarkerEntry* entry, Vec4 Q,
                                               const Mat44* transform, float f, float alpha) {
    const tMPIcon* def = entry->definition;
    const WorldUiHooks& h = WorldUi();
    // The definition's limits apply after BaseScale, so the distance scale cannot push an icon
    // outside MinScale to MaxScale.
    const float scale = std::min(std::max(f * def->BaseScale, def->MinScale), def->MaxScale);
    // Keeps the projected point itself, even when an arrow transform or photo mode's camera puts
    // the icon elsewhere.
    Vec4_Store(Q, entry->placement);
    // Each condition excludes something that UIMarkerEntry_WriteOutput would have to handle; a new
    // kind of output needs its own test here or this branch will skip it.
    if (!(def->FadeRate > -1.0f) && def->AvailableInPhotoMode == 0 && entry->iconObject != nullptr &&
        entry->arrowObject == nullptr && entry->sceneObject == nullptr &&
        (entry->kind != 1 || entry->subIconCount == 0) && h.placeObject != nullptr) {
        Mat44 m;
        m.r[0] = Vec4_Set(scale, 0, 0, 0);
        m.r[1] = Vec4_Set(0, scale, 0, 0);
        m.r[2] = Vec4_Set(0, 0, scale, 0);
        m.r[3] = transform != nullptr ? transform->r[3] : Q;
        h.placeObject(entry->iconObject, m, entry->alpha, def);
        return;
    }
    // Arrows keep their rotation on this path. Photo mode replaces the position row alone, with Q
    // taken through its camera.
    Mat44 out = Mat44_Identity();
    if (transform != nullptr)
        out = *transform;
    else
        out.r[3] = Q;
    Mat44 photo;
    if (def->AvailableInPhotoMode != 0 && h.photoModeCamera != nullptr && h.photoModeCamera(&photo))
        out.r[3] = Mat44_Transform(Q, photo);
    UIMarkerEntry_WriteOutput(element, entry, out, scale, alpha);
}

// The common entry, placed as the steps below place it when nothing but the projection applies:
// no fixed position, scaling, soldier height or distance threshold, and its point plainly inside
// the screen against the pass's reference (or not clipped at all). False, with nothing written,
// for any other entry; `clip` then holds the point's clip position when it was projected (for
// the steps below, which would project the same point).
[[gnu::always_inline]] inline bool PlaceOnScreen(const MarkerView& view, UIMarkerElement* element,
                                                 UIMarkerEntry* entry, const Vec4& anchor,
                                                 const Vec4 viewPoints[2], Vec4* clip, bool* projected) {
    const tMPIcon* def = entry->definition;
    // Each of these fields needs a step that is not carried out here. A new definition field that
    // affects placement has to be tested here too, or common entries will ignore it.
    if (def->SetAtFixedScreenspacePosition != 0 || def->ScaleOptions != 0 ||
        def->AddSoldierHeightToOffset != 0 || def->DistanceThreshold > 0 || !view.haveReference ||
        !Equal4(view.referencePlayer, viewPoints[0]))
        return false;
    const Vec4 M = Vec4_WithW(Vec4_Add(anchor, Vec4_Set(0, def->WorldSpaceOffset, 0, 0)), 1.0f);
    const Vec4 clipM = Mat44_Transform(M, view.viewProjection);
    *clip = clipM;
    *projected = true;
    const int range = def->UseScreenRangeSettings != 0 ? 1 : 0;
    // An entry that is not clamped skips the test and counts as on screen wherever it projects,
    // just as in the full steps.
    if ((view.clampAll || entry->clampFlag != 0) &&
        !(view.referenceUsable && view.referenceInside[range] &&
          PlainlyInside(clipM, view.insideLow[range].m, view.insideHigh[range].m, view.cornerTop[range],
                        view.cornerRadius[range])))
        return false;
    // 8. and 9., on screen.
    const uint8_t where = def->WhereVis;
    // The on-screen column of the WhereVis switch in PlaceEntryAllSteps; the two have to agree.
    const bool on = where != kOffScreen, arrow = where == kOnScreen || where == kBoth;
    entry->onScreenVisible = on ? 1 : 0;
    entry->arrowVisible = arrow ? 1 : 0;
    // True means handled: the cleared flags are the result, and the full steps must not run.
    if (!on && !arrow) return true;
    if (entry->buttonOverride == kMPIconNoButton && entry->definedButton != kMPIconNoButton)
        RefreshButton(entry);
    // 10. and 11.
    const float K = view.viewHeight * 0.5f;
    const float A = view.aspect > 0 ? view.aspect : 16.0f / 9.0f;
    float qx, qy, qz;
    ScreenMap(view, def, clipM, K, &qx, &qy, &qz);
    // The aspect relative to 16:9. A 21:9 display gives 2.333 * 0.5625 = 1.3125, and both axes are
    // stretched by that; narrower displays are left alone.
    const float A2 = A * 0.5625f;
    if (A2 > 1.0f) {
        qx *= A2;
        qy *= A2;
    }
    // 12. and 13.
    WritePlaced(element, entry, Vec4_Set(qx, qy, qz, 1.0f), nullptr, 1.0f, 1.0f);
    return true;
}

// Every step, for the entries the common one leaves (`projected`: it projected the point to
// `projectedClip` already).
[[gnu::noinline]] void PlaceEntryAllSteps(const MarkerView& view, UIMarkerElement* element,
                                          UIMarkerEntry* entry, const Vec4& anchor, const Vec4 viewPoints[2],
                                          bool projected, Vec4 projectedClip) {
    // Follows the numbered steps in order, as later ones rely on earlier ones: clipping decides
    // onScreen, the visibility choice reads it, and pinning to a side may set it again before the
    // transform is chosen.
    const tMPIcon* def = entry->definition;
    const float K = view.viewHeight * 0.5f;
    const float A = view.aspect > 0 ? view.aspect : 16.0f / 9.0f;
    const MarkerScaling sc = def->ScaleOptions != 0 ? MarkerPlacement_Scaling() : MarkerScaling{};
    const WorldUiHooks& h = WorldUi();
    const Vec4 P = viewPoints[0], C = viewPoints[1];
    const bool fixed = def->SetAtFixedScreenspacePosition != 0;
    const Mat44& viewMatrix = view.viewMatrix;
    const bool clampAll = view.clampAll;

    bool onScreen = true, on = true, arrow = false;
    bool horizontal = false, vertical = false;
    float I = 0, H = 0;
    bool distances = false;
    Vec4 M = anchor, clipM = Vec4_Zero(), clipped = Vec4_Zero(), mapped = Vec4_Zero();
    bool slid = false;
    if (fixed) {
        // 2.
        mapped = Vec4_Set(MPIcon_Half(def->FixedScreenspacePosition[0]),
                          MPIcon_Half(def->FixedScreenspacePosition[1]), 0.5f, 1.0f);
    } else {
        // 3.
        float offset = def->WorldSpaceOffset;
        Vec4 distancePoint = Vec4_Zero();
        bool scaledOffset = false;
        // Stretches the scalable part of the offset with camera distance, so the gap on screen
        // stays about the same. Baseline 10, offset 2, fixed part 0.5 and a distance of 20 give 20
        // / 10 * 1.5 + 0.5 = 3.5.
        if ((def->ScaleOptions & kWorldSpaceOffset) != 0 && sc.baselineCameraDistance > 0) {
            const float dcam = Length3(Mat44_Transform(Vec4_WithW(anchor, 1.0f), viewMatrix));
            offset = dcam / sc.baselineCameraDistance * (offset - sc.nonScalingWorldOffset) +
                     sc.nonScalingWorldOffset;
            // A stretched offset must not feed into the distances below, so they are measured from
            // the bare anchor.
            distancePoint = anchor;
            scaledOffset = true;
        }
        // Added after the stretch, so a soldier's height is not scaled with distance.
        if (def->AddSoldierHeightToOffset != 0 && element != nullptr && h.soldierOf != nullptr) {
            if (goCreature* soldier = h.soldierOf(element->object))
                offset += h.soldierHeight != nullptr ? h.soldierHeight(soldier) : 0.0f;
        }
        M = Vec4_WithW(Vec4_Add(anchor, Vec4_Set(0, offset, 0, 0)), 1.0f);
        const bool threshold = def->WorldSpaceOffsetThreshold > 0;
        // The far end of the vertical stretch the marker may slide along in step 7, measured from
        // the anchor and not from the raised point M.
        const Vec4 T = Vec4_WithW(Vec4_Add(anchor, Vec4_Set(0, def->WorldSpaceOffsetThreshold, 0, 0)), 1.0f);
        if (!scaledOffset) distancePoint = M;
        // 4.
        if (def->DistanceThreshold > 0 || (def->ScaleOptions & 0x1E) != 0) {
            I = Length3(Vec4_Sub(distancePoint, P));
            H = Length3(Vec4_Sub(P, C));
            distances = true;
            // H is the distance from player to camera, so a camera far from the player hides the
            // marker even when the player stands next to it.
            if (def->DistanceThreshold > 0 && (I > def->DistanceThreshold || H > def->DistanceThreshold)) {
                entry->onScreenVisible = entry->arrowVisible = 0;
                return;
            }
        }
        // 5.
        const Mat44& viewProjection = view.viewProjection;
        clipM = projected ? projectedClip : Mat44_Transform(M, viewProjection);
        // The player's reference is the same for every entry of a pass.
        Vec4 reference = view.reference;
        bool referenceUsable = view.referenceUsable;
        // A caller may pass a player point other than the one the view was prepared with; the
        // reference is then worked out anew for this entry.
        const bool passReference = view.haveReference && Equal4(view.referencePlayer, P);
        if (!passReference) referenceUsable = ReferenceOf(viewProjection, P, &reference);
        // 6. An entry plainly inside against the pass's reference leaves as the clip would.
        clipped = clipM;
        const int range = def->UseScreenRangeSettings != 0 ? 1 : 0;
        if ((clampAll || entry->clampFlag != 0) &&
            !(passReference && referenceUsable && view.referenceInside[range] &&
              PlainlyInside(clipM, view.insideLow[range].m, view.insideHigh[range].m, view.cornerTop[range],
                            view.cornerRadius[range]))) {
            const float* sr = view.screenRange;
            const Bounds bounds = def->UseScreenRangeSettings != 0 ? Bounds{sr[0], sr[1], sr[2], sr[3], sr[4]}
                                                                   : Bounds{-1, 1, 1, -1, 0};
            bool referenceChanged = false;
            // Without a usable reference there is no segment to clip along, so the entry is hidden
            // rather than placed by guess.
            if (!referenceUsable || !ClipPrepared(&clipped, &reference, &referenceChanged, bounds)) {
                entry->onScreenVisible = entry->arrowVisible = 0;
                return;
            }
        }
        // Relies on the clip leaving an inside point untouched. An entry that is not clamped
        // therefore counts as on screen too.
        onScreen = Equal4(clipped, clipM);
        // 7. The slid point is the one mapped below.
        if (!onScreen && threshold && W(clipM) > kGuard) {
            // Projects the clipped point onto the line from M to T on screen. With M at y = 1.4, T
            // at 0.6 and the clipped point at 1, s is 0.4 of a length of 0.8, so the marker slides
            // to y = 1 and counts as on screen.
            const Vec4 N = Vec4_WithW(Vec4_Scale(clipM, 1.0f / W(clipM)), 1.0f);
            const Vec4 clipT = Mat44_Transform(T, viewProjection);
            if (std::fabs(W(clipT)) > kGuard) {
                const Vec4 V = Vec4_Sub(Vec4_WithW(Vec4_Scale(clipT, 1.0f / W(clipT)), 1.0f), N);
                const float len = Length3(V);
                if (len > 0) {
                    const Vec4 u = Vec4_Scale(V, 1.0f / len);
                    const Vec4 dq = Vec4_Sub(clipped, N);
                    const float s = X(dq) * X(u) + Y(dq) * Y(u) + Z(dq) * Z(u);
                    // Beyond either end the marker would leave its allowed stretch, so it stays
                    // off screen and keeps the clipped point.
                    if (s > 0 && s < len) {
                        mapped = Vec4_WithW(Vec4_Add(N, Vec4_Scale(u, s)), 1.0f);
                        slid = true;
                        onScreen = true;
                    }
                }
            }
        }
        // 8.
        switch (def->WhereVis) {
        case kOnScreen:
            on = onScreen;
            arrow = on;
            break;
        case kOffScreen:
            on = !onScreen;
            arrow = on;
            break;
        case kBoth:
            on = arrow = true;
            break;
        case kBothArrowOffScreen:
            on = true;
            arrow = !onScreen;
            break;
        default:
            on = true;
            arrow = false;
            break;
        }
        if (!onScreen && on) {
            const uint8_t o = def->OffscreenOptions;
            const float x = X(clipped), y = Y(clipped);
            horizontal = (o & kIgnoreHorizontalPosition) != 0 &&
                         std::fabs(x) > MPIcon_Half(def->OffscreenSafetyBounds[0]);
            vertical = (o & kIgnoreVerticalPosition) != 0 &&
                       std::fabs(y) > MPIcon_Half(def->OffscreenSafetyBounds[1]);
            // Hides the marker when it lies past the safety bound on a side whose option is set;
            // past the other side it is pinned in step 10.
            const bool hide =
                (horizontal &&
                 ((x > 0 && (o & kIgnoreRightPosition) != 0) || (x < 0 && (o & kIgnoreLeftPosition) != 0))) ||
                (vertical &&
                 ((y > 0 && (o & kIgnoreTopPosition) != 0) || (y < 0 && (o & kIgnoreBottomPosition) != 0)));
            if (hide) on = arrow = false;
        }
        // A point in front of the camera keeps its true projection even past the edge. The clipped
        // point stands in when w is too small or negative to divide by.
        if (!slid) mapped = W(clipM) > kGuard ? clipM : clipped;
    }
    // 9.
    entry->onScreenVisible = on ? 1 : 0;
    entry->arrowVisible = fixed ? 0 : (arrow ? 1 : 0);
    // Leaves before the button refresh, so hidden entries cost no glyph work.
    if (!on && !arrow) return;
    if (entry->buttonOverride == kMPIconNoButton && entry->definedButton != kMPIconNoButton)
        RefreshButton(entry);
    // 10.
    float qx, qy, qz;
    ScreenMap(view, def, mapped, K, &qx, &qy, &qz);
    // Pins the marker to the safety bound on its side and then treats it as on screen, so it stays
    // upright instead of becoming a turned arrow. The vertical bound is divided by the aspect
    // because y is in those units.
    if (!fixed && !onScreen) {
        if (horizontal && on) {
            qx = Sign(qx) * MPIcon_Half(def->OffscreenSafetyBounds[0]) * K;
            onScreen = true;
        }
        if (vertical && on) {
            qy = Sign(qy) * MPIcon_Half(def->OffscreenSafetyBounds[1]) / A * K;
            onScreen = true;
        }
    }
    // 11.
    const float A2 = A * 0.5625f;
    if (A2 > 1.0f) {
        if (fixed) {
            // Keeps the gap to the screen edge on wide displays: with K = 540 and A2 = 1.3125 the
            // edge moves out by 168.75, and so does a point at 500. Points within half of K stay
            // near the centre.
            if (qx > K * 0.5f)
                qx += A2 * K - K;
            else if (qx < -K * 0.5f)
                qx -= A2 * K - K;
        } else {
            qx *= A2;
        }
        qy *= A2;
    } else if (fixed) {
        // J2 is half the height of a 16:9 picture in interface units. At 4:3 with a view height of
        // 1080 it is 303.75 and push is 101.25, so a point on the top edge at 405 shrinks to
        // 303.75 and is pushed back to 405.
        const float J2 = 0.28125f * view.viewHeight;
        float y = A2 * qy;
        const float push = A2 > 0 ? J2 / A2 - J2 : 0.0f;
        if (y > 0)
            y += push;
        else if (y < -0.5f * J2)
            y -= push;
        qy = y;
    }
    const Vec4 Q = Vec4_Set(qx, qy, qz, 1.0f);
    // 12.
    Mat44 transform = Mat44_Identity();
    float f = 1.0f, alpha = 1.0f;
    if (onScreen || fixed) {
        transform.r[3] = Q;
        // Distances under one unit count as one, which keeps the divisions below finite.
        const float S = std::max(I, 1.0f);
        bool cameraStep = false;
        if (distances) {
            if ((def->ScaleOptions & kWithDistToPlayer) != 0) {
                // A baseline of 10 at distance 20 gives 0.5. The scale does not exceed 1 or fall
                // below the minimum, and this option takes precedence over the camera one.
                f = std::min(std::max(sc.baselinePlayerDistance / S, sc.minimumScale), 1.0f);
            } else if ((def->ScaleOptions & kWithDistToCamera) != 0) {
                f = std::min(
                    std::max(sc.baselineCameraScaleDistance / std::max(H, 1.0f), sc.cameraMinimumScale),
                    1.0f);
                cameraStep = true;
            }
            // Replaces whichever distance scale was chosen above instead of multiplying with it; a
            // zero denominator keeps the earlier scale.
            if ((def->ScaleOptions & kConstantWorldSize) != 0) {
                const float Hp = cameraStep ? std::max(H, 1.0f) : H;
                const float denominator = (Hp + S - view.nearDistance) * view.farDistance;
                if (denominator != 0.0f) f = (view.farDistance - view.nearDistance) / denominator;
            }
            if ((def->ScaleOptions & kAlphaWithDistToPlayer) != 0)
                alpha = std::min(std::max(sc.alphaBaselinePlayerDistance / S, sc.minimumAlpha), 1.0f);
        }
    } else {
        MarkerPlacement_ArrowTransform(view, M, &transform, entry, I, K, &f, &alpha);
    }
    // 13.
    WritePlaced(element, entry, Q, &transform, f, alpha);
}

} // namespace

void MarkerPlacement_PlaceEntryInView(const MarkerView& view, UIMarkerElement* element, UIMarkerEntry* entry,
                                      const Vec4& anchor, const Vec4 viewPoints[2]) {
    if (!view.prepared) return PlaceInUnpreparedView(view, element, entry, anchor, viewPoints);
    // 1.
    if (entry->kind == 2 || !view.valid || !view.uiCameraReady || entry->definition == nullptr) return;
    // Carries the clip position from the short path to the full one, so a declined entry is not
    // projected twice.
    Vec4 projectedClip = Vec4_Zero();
    bool projected = false;
    if (PlaceOnScreen(view, element, entry, anchor, viewPoints, &projectedClip, &projected)) return;
    PlaceEntryAllSteps(view, element, entry, anchor, viewPoints, projected, projectedClip);
}

void MarkerPlacement_PlaceElement(UIMarkerElement* element, const MarkerView* view,
                                  const Vec4 viewPoints[2]) {
    auto* first = static_cast<UIMarkerEntry*>(element->uiEntriesFirst);
    // Flags are cleared even without a view, so a hidden element does not keep icons marked
    // visible from an earlier pass.
    if (!UIMarkerElement_Shows(element)) {
        for (UIMarkerEntry* e = first; e != nullptr; e = e->next) e->onScreenVisible = e->arrowVisible = 0;
        return;
    }
    if (view == nullptr) return;
    for (UIMarkerEntry* e = first; e != nullptr; e = e->next) {
        if (e->enabled == 0) continue;
        // The origin serves as the anchor when neither a joint nor the element supplies one.
        Vec4 anchor = Vec4_Set(0, 0, 0, 1);
        MarkerPlacement_Anchor(element, e, &anchor);
        MarkerPlacement_PlaceEntryInView(*view, element, e, anchor, viewPoints);
    }
}

void MarkerPlacement_FramePass() {
    // Bundles the pass data behind one pointer, because the callback handed to forEachElement
    // captures nothing.
    struct Pass {
        Vec4 points[2];
        MarkerView view;
        bool haveView;
    } pass;
    MarkerPlacement_ViewPoints(pass.points);
    const WorldUiHooks& h = WorldUi();
    pass.haveView = h.view != nullptr && h.view(&pass.view);
    if (pass.haveView) MarkerPlacement_PrepareReference(&pass.view, pass.points);
    if (h.forEachElement != nullptr)
        h.forEachElement(
            [](UIMarkerElement* element, void* context) {
                if (element->uiEntriesFirst == nullptr || !UIMarkerElement_Live(element)) return;
                const Pass& p = *static_cast<const Pass*>(context);
                MarkerPlacement_PlaceElement(element, p.haveView ? &p.view : nullptr, p.points);
            },
            &pass);
    if (!pass.haveView) return;
    // Free definitions have no element: their stored position is the anchor, and no soldier height
    // is added.
    for (UIMarkerDef* def = UIMarkerDef_First(); def != nullptr; def = def->next)
        if (def->entry != nullptr && def->entry->enabled != 0)
            MarkerPlacement_PlaceEntryInView(pass.view, nullptr, def->entry, Vec4_Load(def->position),
                                             pass.points);
}

Mat44 MarkerPlacement_InterfaceProjection(float viewHeight, float aspect) {
    // Undoes the units of ScreenMap. At 16:9 with a view height of 1080, K is 540, so x = 540 and
    // y = 303.75 both map to 1, and a depth of -21 gives -21 * 0.5 + 10.5 = 0. The floor keeps a
    // zero height from dividing by zero.
    const float K = std::max(viewHeight * 0.5f, 1e-4f);
    const float A = aspect > 0 ? aspect : 16.0f / 9.0f;
    // The placement's aspect fit widens both axes on displays wider than 16:9.
    const float s = std::max(A * 0.5625f, 1.0f);
    // Its depth is the main view's minus 20: -21..-19 back to 0..1.
    return Mat44_FromRows(Vec4_Set(1.0f / (s * K), 0, 0, 0), Vec4_Set(0, A / (s * K), 0, 0),
                          Vec4_Set(0, 0, 0.5f, 0), Vec4_Set(0, 0, 10.5f, 1));
}
