/*
 * Computes the player camera's frame: orbit pivot, distance, view angles and the limits of player
 * control, from the authored record, the hero's motion and the listed targets. PlayerState::Update
 * runs numbered steps whose order matters, since later steps read the pivot and angles that
 * earlier ones left in Frame.Orbit. One aiming rule at most runs per update, and its weight
 * decides how much is left for the follow behaviour. A nonzero Immediate switches damping off
 * after creation or a teleport. PostUpdate then derives a tilt range from a camera matrix it is
 * handed, and the target methods decide what enters the list that the aiming reads.
 */
#include "gameplay/camera/camera_player_state.h"

#include "core/math/cubic_curve.h"
#include "core/math/scalar.h"
#include "core/system/debug_output.h"
#include "core/text/string_utils.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameplay/camera/authored/camera_curve_search.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame_solver.h"
#include "gameplay/camera/camera_framing.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_math.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "render/fx/blend/fx_tween.h"
#include "render/fx/curves/fx_curves.h"
#include "resources/wad_data_view.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

constexpr float kPlayerRadToDeg = 57.295776f;
constexpr float kPlayerDegToRad = 0.017453292f;

// The key's float fields in order, each with its null flag.
struct KeyField {
    float dc::tPitchAdjust_tKey::*value;
    uint8_t dc::tPitchAdjust_tKey::*isNull;
};
// Pitch has to stay first: the walk over the fields starts at index 1 to leave it out.
constexpr KeyField kKeyFields[] = {
    {&dc::tPitchAdjust_tKey::Pitch, &dc::tPitchAdjust_tKey::Pitch_IsNull},
    {&dc::tPitchAdjust_tKey::Length, &dc::tPitchAdjust_tKey::Length_IsNull},
    {&dc::tPitchAdjust_tKey::X, &dc::tPitchAdjust_tKey::X_IsNull},
    {&dc::tPitchAdjust_tKey::Y, &dc::tPitchAdjust_tKey::Y_IsNull},
    {&dc::tPitchAdjust_tKey::Z, &dc::tPitchAdjust_tKey::Z_IsNull},
    {&dc::tPitchAdjust_tKey::AngleOfView, &dc::tPitchAdjust_tKey::AngleOfView_IsNull},
    {&dc::tPitchAdjust_tKey::Tilt, &dc::tPitchAdjust_tKey::Tilt_IsNull},
    {&dc::tPitchAdjust_tKey::TiltUp, &dc::tPitchAdjust_tKey::TiltUp_IsNull},
    {&dc::tPitchAdjust_tKey::TiltDown, &dc::tPitchAdjust_tKey::TiltDown_IsNull},
    {&dc::tPitchAdjust_tKey::Distance, &dc::tPitchAdjust_tKey::Distance_IsNull},
};

// The record whose out-of-order keys were logged last (once per record).
const void* g_loggedUnordered = nullptr;

// Yaw 0 looks along −z and grows to the left: the direction (−1, 0, 0) gives 90.
float PlayerYawOf(Vec4 v) {
    return std::atan2(-Vec4_GetX(v), -Vec4_GetZ(v)) * kPlayerRadToDeg;
}
// Measured against the horizontal length, so the vector need not be normalised and the result
// stays within −90..90.
float PlayerPitchOf(Vec4 v) {
    const float x = Vec4_GetX(v), z = Vec4_GetZ(v);
    return std::atan2(Vec4_GetY(v), std::sqrt(x * x + z * z)) * kPlayerRadToDeg;
}
Vec4 PlayerSub3(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) - Vec4_GetX(b), Vec4_GetY(a) - Vec4_GetY(b), Vec4_GetZ(a) - Vec4_GetZ(b),
                    0.0f);
}
float PlayerDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 PlayerMulAdd3(Vec4 a, Vec4 d, float t) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(d) * t, Vec4_GetY(a) + Vec4_GetY(d) * t,
                    Vec4_GetZ(a) + Vec4_GetZ(d) * t, 1.0f);
}
// 1 at or below lo, 0 at or above hi, linear between (a step at lo when they meet).
float PlayerFallOff(float x, float lo, float hi) {
    if (x <= lo) return 1.0f;
    if (x >= hi) return 0.0f;
    return (hi - x) / (hi - lo);
}

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
// Smoothstep from 0 at a to 1 at b; a step at a when they meet.
float Rise(float s, float a, float b) {
    if (b - a <= 1e-6f) return s >= a ? 1.0f : 0.0f;
    const float t = Clamp01((s - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}
// Rising over a..b, 1 up to c, falling to 0 at d.
float Band(float s, float a, float b, float c, float d) {
    // With edges 0, 1, 2, 3 the result is 1 at 1.5 and 0.5 at 2.5.
    return std::min(Rise(s, a, b), 1.0f - Rise(s, c, d));
}
// (x − lo) / (max(lo + 0.01, hi) − lo), clamped.
float Ramp(float x, float lo, float hi) {
    // The 0.01 keeps the divisor above zero when hi is not above lo: lo = hi = 1 turns x = 1.005
    // into 0.5.
    return Clamp01((x - lo) / (std::max(lo + 0.01f, hi) - lo));
}

// The view over a target's record, for its texts.
WadDataView TargetRecordView(const Target& target) {
    const auto* table = static_cast<const uint8_t*>(target.parm->defaultData);
    if (table == nullptr) return WadDataView{nullptr, nullptr};
    // The view that holds the table is preferred. Otherwise the bounds come from the parm, with
    // the larger of its two sizes.
    const WadDataView holding = WadDataView_Holding(table);
    if (holding.begin != nullptr) return holding;
    const uint32_t bytes = std::max(target.parm->defaultLength, target.parm->dataSize);
    return WadDataView{table, table + bytes};
}

} // namespace

// The shift of 0.1 delays the rise: with guards 2 and 4 the result is still 0 at 2.2, 0.4 at 3,
// and reaches 1 only at 4.2.
float ProximityGuard(float distance, float inner, float outer) {
    // Guards that meet make a step at the inner guard rather than a division by zero.
    if (outer - inner <= 1e-5f) return distance > inner ? 1.0f : 0.0f;
    return Clamp01((distance - inner) / (outer - inner) - 0.1f);
}

// Fits each field on its own through the keys that set it, so a key may leave fields null without
// breaking the curve of the others. A field that no key sets keeps the value and null flag the
// caller put in.
void ApplyPitchAdjustKeys(const dc::tPitchAdjust_tKey* keys, uint32_t count, dc::tPitchAdjust_tKey* key,
                          float x) {
    // Keys out of order are reported but not sorted; the search below expects them ascending.
    for (uint32_t i = 1; i < count; ++i)
        if (keys[i].Pitch < keys[i - 1].Pitch && g_loggedUnordered != keys) {
            g_loggedUnordered = keys;
            tb::DebugPrintf("camera: pitch-adjust keys out of ascending pitch order (key %u)\n", i);
            break;
        }
    // The Pitch field itself orders the walk; the record's Pitch is set last.
    for (size_t f = 1; f < std::size(kKeyFields); ++f) {
        const KeyField field = kKeyFields[f];
        // s is the last key at or below x and s0 the one before it, e the first above x and e1 the
        // next. With keys at −30, 0, 20 and 45 and x = 10 these are 0, −30, 20 and 45.
        const dc::tPitchAdjust_tKey *s = nullptr, *s0 = nullptr, *e = nullptr, *e1 = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const dc::tPitchAdjust_tKey& k = keys[i];
            if (k.*field.isNull != 0) continue;
            if (k.Pitch <= x) {
                s0 = s;
                s = &k;
            } else if (e == nullptr) {
                e = &k;
            } else if (e1 == nullptr) {
                e1 = &k;
            } else {
                break;
            }
        }
        float value;
        if (s == nullptr && e == nullptr) continue;
        // Outside the keyed range the nearest key's value is held, not extrapolated.
        if (s == nullptr) {
            value = e->*field.value;
        } else if (e == nullptr) {
            value = s->*field.value;
        } else {
            const float span = e->Pitch - s->Pitch;
            const float t = span > 0.0f ? (x - s->Pitch) / span : 1.0f;
            // The tangent at s, split into a pitch part a and a value part b. It points from s0 to
            // e with the key's Length: a difference of (30, 40) with Length 1 gives (0.6, 0.8).
            // Without a key before s it stays flat.
            float a = s->Length, b = 0.0f;
            if (s0 != nullptr) {
                const float dx = e->Pitch - s0->Pitch, dy = e->*field.value - s0->*field.value;
                const float l = std::sqrt(dx * dx + dy * dy);
                if (l > 0.001f) a = dx / l * s->Length, b = dy / l * s->Length;
            }
            float c = e->Length, d = 0.0f;
            if (e1 != nullptr) {
                const float dx = e1->Pitch - s->Pitch, dy = e1->*field.value - s->*field.value;
                const float l = std::sqrt(dx * dx + dy * dy);
                if (l > 0.001f) c = dx / l * e->Length, d = dy / l * e->Length;
            }
            // The pitch parts of the tangents only shape the timing: they turn the linear share t
            // into the curve parameter u.
            const float u = fxTween_SolveTime(std::clamp(t, 0.0f, 1.0f), a, c);
            const float u2 = u * u, u3 = u2 * u;
            // A Hermite blend whose value tangents are scaled by the difference between the two
            // keys. Equal values therefore give a constant, and flat tangents at u = 0.5 give the
            // midpoint.
            value = s->*field.value + (e->*field.value - s->*field.value) *
                                          (3.0f * u2 - 2.0f * u3 + (u3 - 2.0f * u2 + u) * b + (u3 - u2) * d);
        }
        key->*field.value = value;
        // Clearing the flag is how a keyed Tilt announces itself: Update starts it as null and
        // tests the flag in step 15.
        key->*field.isNull = 0;
    }
    key->Pitch = x;
}

void ApplyPitchAdjust(const dc::tPitchAdjust& keys, const WadDataView& view, dc::tPitchAdjust_tKey* key,
                      float x) {
    uint32_t count = 0;
    const dc::tPitchAdjust_tKey* first = view.Elements(keys.Key, &count);
    // No key array means a count of 0, so the loops do not run and Pitch alone is set.
    if (first == nullptr) count = 0;
    ApplyPitchAdjustKeys(first, count, key, x);
}

// Closes part of the gap from p to t separately along the sideways, vertical and depth axes of the
// yaw. A damping of 0 lands on the target, 0.9 closes 1 − 0.81 = 0.19 of the gap per call, and 1
// leaves that axis where it was.
Vec4 DampPivot(Vec4 p, Vec4 t, float yaw, float h, float v, float b) {
    const float c = std::cos(yaw * kPlayerDegToRad), s = std::sin(yaw * kPlayerDegToRad);
    const Vec4 right = Vec4_Set(c, 0.0f, -s, 0.0f), up = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    const Vec4 forward = Vec4_Set(s, 0.0f, c, 0.0f);
    const Vec4 d = PlayerSub3(t, p);
    const float kr = 1.0f - h * h, ku = 1.0f - v * v, kf = 1.0f - b * b;
    Vec4 out = p;
    out = PlayerMulAdd3(out, right, PlayerDot3(d, right) * kr);
    out = PlayerMulAdd3(out, up, PlayerDot3(d, up) * ku);
    out = PlayerMulAdd3(out, forward, PlayerDot3(d, forward) * kf);
    return out;
}

// The edges are fractions of the half view, and the results are degrees in the order Top, Left,
// Bottom, Right. With a fov of 90 a Top of 0.5 gives about 26.6. The floor under the aspect guards
// the division.
void RectToFrameAngles(const dc::tScreenBounds& r, float fov, float out[4]) {
    const float tv = std::tan(fov * 0.5f * kPlayerDegToRad);
    const float th = tv / std::max(ScreenBounds_Aspect(), 1e-3f);
    // Screen x grows to the right, yaw to the left.
    out[0] = std::atan(r.Top * tv) * kPlayerRadToDeg;
    out[1] = std::atan(-r.Left * th) * kPlayerRadToDeg;
    out[2] = std::atan(r.Bottom * tv) * kPlayerRadToDeg;
    out[3] = std::atan(-r.Right * th) * kPlayerRadToDeg;
}

// Packages are searched in the host's order and the first match wins, so a duplicate name in a
// later package is not reached. A null or empty name finds nothing.
fxNurbsCurve* FindCurveByName(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (wadContext* package = Host().nextLoadedPackage(nullptr); package != nullptr;
         package = Host().nextLoadedPackage(package))
        if (fxNurbsCurve* curve = fxNurbsCurve_Find(name, package)) return curve;
    return nullptr;
}

// A coarse search by sampling; its precision is the sample spacing. Equal distances keep the
// earlier parameter.
float CurveNearestParam(const CubicCurve& curve, Vec4 point, int32_t samples) {
    const float first = curve.StartParam(), last = curve.endParam;
    if (curve.segmentCount < 1 || !(last > first)) return first;
    const bool closed = (curve.closed & kCubicCurveClosed) != 0;
    const int32_t n = std::max(samples, 2);
    // A closed curve ends where it starts, so its end is not sampled again. Five samples over 0..4
    // are 0.8 apart when closed and 1 apart when open.
    const float step = (last - first) / static_cast<float>(closed ? n : n - 1);
    float best = first, bestDistance = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(curve.Evaluate(first), point)));
    for (int32_t i = 1; i < n; ++i) {
        // The last sample of an open curve uses the end itself, so rounding in the steps cannot
        // miss it or pass it.
        const float x = i == n - 1 && !closed ? last : first + step * static_cast<float>(i);
        const float d = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(curve.Evaluate(x), point)));
        if (d < bestDistance) best = x, bestDistance = d;
    }
    return best;
}

// Refines near the previous parameter, so the result stays on the stretch being followed even if
// another part of the curve comes closer. A start below the curve's first parameter, or NaN, has
// no such history and falls back to the sampled search.
float CurveLocalNearestParam(const CubicCurve& curve, Vec4 point, float from) {
    const float first = curve.StartParam();
    if (curve.segmentCount < 1 || !(curve.endParam > first)) return first;
    if (!(from >= first)) return CurveNearestParam(curve, point, 4 * (curve.segmentCount + 3));
    const PathTracker tracker{point, &curve};
    const bool closed = (curve.closed & kCubicCurveClosed) != 0;
    return Vec4_GetW(tracker.RefineWithin(curve.WrapParam(from), first, curve.endParam, closed));
}

// Finds the hero's place on the curve, steps ahead by CurveAdvance and returns the direction of
// the curve there as yaw and pitch. The caller hands Param back on the next call to keep the
// tracking local.
RailAim AimAlongCurve(const CubicCurve& curve, const dc::tCameraRail& rail, Vec4 hero, float param) {
    RailAim aim;
    aim.Param =
        rail.SnapToNearest != 0 ? curve.FindClosestParam(hero) : CurveLocalNearestParam(curve, hero, param);
    // A flipped rail is walked backwards, so the step along it and the tangent change sign
    // together.
    const float sign = rail.FlipCurve != 0 ? -1.0f : 1.0f;
    const float p = curve.StepByLength(aim.Param, rail.CurveAdvance * sign, 100);
    const Vec4 position = curve.Evaluate(p);
    const Vec4 t = Vec4_Scale(curve.EvaluateTangent(p), sign);
    const float tx = Vec4_GetX(t), ty = Vec4_GetY(t), tz = Vec4_GetZ(t);
    aim.Yaw = std::atan2(-tx, -tz) * kPlayerRadToDeg;
    aim.Pitch = std::atan2(ty, std::sqrt(tx * tx + tz * tz)) * kPlayerRadToDeg;
    // A negative MaxDistance switches the distance fade off and leaves Weight as RailAim
    // initialises it.
    if (rail.MaxDistance >= 0.0f) {
        const float d = std::sqrt(PlayerDot3(PlayerSub3(hero, position), PlayerSub3(hero, position)));
        const float m = std::max(rail.MinDistance, 0.0f);
        // With limits 2 and 6 a distance of 5 gives 0.25. The division is reached only for m ≤ d <
        // MaxDistance, so its divisor is above zero.
        aim.Weight = d < m                   ? 1.0f
                     : d >= rail.MaxDistance ? 0.0f
                                             : (rail.MaxDistance - d) / (rail.MaxDistance - m);
    }
    return aim;
}

// Needs a non-null client. PlayerData has to be set before the targets are offered, because
// WouldTakeTarget refuses while it is null.
PlayerState::PlayerState(Blender* owner, Client* client, bool tweenFlag) : State(owner, client, tweenFlag) {
    PlayerData = client->AsPlayer();
    Frame.CapsuleScale = 1.0f;
    Frame.FollowRotation = PlayerData != nullptr ? PlayerData->GroundInfluence : 1.0f;
    Frame.Space = Mat44_Identity();
    CountsAsPlayerCamera = true;
    // Makes the first update take its values undamped, since there is no earlier frame to damp
    // from.
    Immediate = 1;
    OfferAllTargets();
    if (PlayerData != nullptr && PlayerData->RotateToRail != nullptr) {
        const dc::tCameraRail& rail = *PlayerData->RotateToRail;
        const WadDataView view = client->RecordView();
        Rail = FindCurveByName(view.Text(rail.Curve));
        if (Rail != nullptr) {
            // Local tracking needs a starting parameter, so it is seeded with a search over the
            // whole curve. A rail that snaps searches afresh on each aim and skips this.
            const CubicCurve* curve = rail.SnapToNearest == 0 ? Rail->UpdateSegments() : nullptr;
            if (curve != nullptr)
                RailParam = CurveNearestParam(*curve, owner->PlayerPosition(), 4 * Rail->Parm()->pointCount);
            (void)AimAlongRail(rail);
        }
    }
}

void PlayerState::ResetGroundValues() {
    Frame.CapsuleScale = 1.0f;
    Frame.FollowRotation = PlayerData != nullptr ? PlayerData->GroundInfluence : 1.0f;
}

// With row vectors the authored local pose applies first, then the turn by yaw and the move to the
// point. It reads the client's transform, so Update must have stored the keyed pose before calling
// it.
Mat44 PlayerState::AuthoredTransform(float yaw, Vec4 point) const {
    Mat44 turned = AnglesToMatrix(0.0f, yaw, 0.0f);
    turned.r[3] = Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f);
    Mat44 out;
    Mat44::Mul(CameraClient()->transform.local, out, turned);
    return out;
}

// Returns the rule's weight: 1 when the rail gave the view angles, 0 when the curve is gone, which
// leaves the view to the follow step.
float PlayerState::AimAlongRail(const dc::tCameraRail& rail) {
    // The rail may have gone with its package since the state found it.
    fxNurbsCurve* live = fxNurbsCurve_FromObject(Rail);
    const CubicCurve* curve = live != nullptr ? live->UpdateSegments() : nullptr;
    if (curve == nullptr) return 0.0f;
    const RailAim aim = AimAlongCurve(*curve, rail, CameraBlender()->PlayerPosition(), RailParam);
    RailParam = aim.Param;
    Frame.Orbit.ViewYaw = aim.Yaw;
    Frame.Orbit.ViewPitch = aim.Pitch;
    // The distance fade goes into the state's scale, not into the returned weight.
    if (aim.Weight >= 0.0f) scale = aim.Weight;
    return 1.0f;
}

// Returns the yaw that looks from the camera towards the focus, weakened by three factors of the
// hero's motion. They are multiplied, so one at zero keeps the yaw a.
float PlayerState::FollowYaw(Vec4 focus, Vec4 cameraPosition, float a) const {
    const Vec4 v = CameraBlender()->PlayerVelocity();
    const float speed = std::sqrt(PlayerDot3(v, v));
    float factor = 1.0f;
    if (const dc::tCameraFollow* f = PlayerData != nullptr ? PlayerData->Follow : nullptr) {
        // The angle between the view and the running direction: 0 runs away from the camera, 180
        // towards it. The backward factor fades as the hero turns towards the camera, and the
        // forward one is 0 up to AngleForwardMin, so running straight ahead does not turn the
        // view.
        const float e = std::fabs(WrapDegrees(a - PlayerYawOf(v)));
        const float backward = PlayerFallOff(e, f->AngleBackwardMin, f->AngleBackwardMax);
        const float forward = 1.0f - PlayerFallOff(e, f->AngleForwardMin, f->AngleForwardMax);
        const float fast = 1.0f - PlayerFallOff(speed, f->VelocityMin, f->VelocityMax);
        factor = backward * forward * fast;
    }
    const Vec4 d = PlayerSub3(focus, cameraPosition);
    const float h = std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetZ(d) * Vec4_GetZ(d));
    // A focus directly above or below the camera has no yaw, so the current one stays.
    const float target = h > 1e-5f ? PlayerYawOf(d) : a;
    return LerpAngle(a, target, factor);
}

// Weights the listed targets, smooths their common centre and turns the view so that it falls
// inside the target frame. Returns the share of the view it took, 0 when there is nothing to aim
// at. PlayerData must be set, which Update checks first.
float PlayerState::AimAtCombatTarget(float dt) {
    const dc::tCameraGlobals* g = Camera_Globals();
    // The interest angles below are measured from the yaw under the player's control, not from the
    // authored yaw that step 8 left here.
    Frame.Orbit.ViewYaw = CameraBlender()->ControlRotation();
    const Mat44 camera = OrbitToMatrix(Frame.Orbit);
    const Mat44 inverse = Mat44_Inverse(camera);
    const float lo = g != nullptr ? g->TargetInterestAngleMin : 0.0f;
    const float hi = g != nullptr ? g->TargetInterestAngleMax : 0.0f;
    float sum = 0.0f;
    Vec4 centre = Vec4_Zero();
    for (TargetEntry* e = Targets.First; e != nullptr; e = e->Next) {
        if (Target* t = e->Target) {
            // The weights of a target the camera looks towards, by how far off the view it is.
            const Vec4 local = Mat44_Transform(t->Position, inverse);
            const float hl =
                std::sqrt(Vec4_GetX(local) * Vec4_GetX(local) + Vec4_GetZ(local) * Vec4_GetZ(local));
            const float angle = hl > 1e-5f ? std::fabs(PlayerYawOf(local)) : 0.0f;
            e->Scale = (t->TargetingPlayerWeight + t->PlayerTargetWeight) * t->OnScreenWeight *
                       t->VisibleFraction * PlayerFallOff(angle, lo, hi);
            t->VisibilityWanted = 1;
        }
        // Entries without this flag were weighted above but do not pull the centre. Player-marked
        // targets are listed that way by OfferTarget.
        if ((e->Kind & kRotateTarget) == 0) continue;
        const float w = e->Weight();
        sum += w;
        centre = PlayerMulAdd3(centre, e->Point, w);
    }
    // A total weight of 0.5 already gives full strength.
    float r = std::min(1.0f, 2.0f * sum);
    if (r == 0.0f || sum <= 0.0f) return 0.0f;
    centre = Vec4_Set(Vec4_GetX(centre) / sum, Vec4_GetY(centre) / sum, Vec4_GetZ(centre) / sum, 1.0f);
    const float damping = g != nullptr ? g->CombatLogicalTargetDamping : 0.0f;
    const float radius = g != nullptr ? g->CombatLogicalTargetDampingRadius : 0.0f;
    // Damping needs a previous centre. After a cut, or with damping off, both stored centres snap
    // to the new one, so later smoothing starts from there; a dt of 0 leaves them unchanged.
    if (Immediate == 0 && damping > 0.0001f && radius != 0.0f) {
        if (dt != 0.0f) {
            SmoothedCombatCentre =
                DampTargetPosition(PreviousCombatCentre, centre, SmoothedCombatCentre, damping, radius, dt);
            PreviousCombatCentre = centre;
        }
    } else {
        PreviousCombatCentre = SmoothedCombatCentre = centre;
    }
    const Vec4 apart = PlayerSub3(SmoothedCombatCentre, Frame.Orbit.Pivot);
    const float d = std::sqrt(Vec4_GetX(apart) * Vec4_GetX(apart) + Vec4_GetZ(apart) * Vec4_GetZ(apart));
    // Fades out as the centre nears the pivot horizontally, where small movements would swing the
    // yaw widely: none below 0.8, half at 1.0, full from 1.2.
    r *= d < 0.8f ? 0.0f : d < 1.2f ? (d - 0.8f) * 2.4999998f : 1.0f;
    if (r == 0.0f) return 0.0f;
    float frame[4] = {};
    RectToFrameAngles(PlayerData->TargetFrame, Frame.FieldOfView, frame);
    float yaw = Frame.Orbit.ViewYaw, pitch = Frame.Orbit.ViewPitch;
    SolveFrameAngles(camera.r[3], frame, SmoothedCombatCentre, Frame.Orbit.Pivot, Frame.Orbit.ViewYaw,
                     Frame.Orbit.ViewPitch, &yaw, &pitch);
    // ElevateToFrameMax is applied last, so it wins if the two limits are crossed.
    const float clamped =
        std::min(PlayerData->ElevateToFrameMax, std::max(PlayerData->ElevateToFrameMin, pitch));
    Frame.Orbit.ViewPitch = LerpAngle(Frame.Orbit.ViewPitch, clamped, r);
    Frame.Orbit.ViewYaw = LerpAngle(Frame.Orbit.ViewYaw, yaw, r);
    return r;
}

// Corrects the pivot's angles, not the view's, so that the listed targets fit their frames: the
// camera shifts around the pivot while keeping its direction.
void PlayerState::FrameTargetList(float dt) {
    const dc::tPlayerCamera* d = PlayerData;
    const dc::tCameraGlobals* g = Camera_Globals();
    // 2.
    if (d->TargetCap > 0 && g != nullptr)
        Targets.ApplyCap(d->MinimumTargetPriority, d->TargetCap, g->TargetCapFalloff,
                         g->TargetCapFalloffEaseIn, g->TargetCapFalloffEaseOut);
    // 3. Player entries frame in the player frame, without radius.
    float target[4], player[4];
    RectToFrameAngles(d->TargetFrame, Frame.FieldOfView, target);
    RectToFrameAngles(d->PlayerFrame, Frame.FieldOfView, player);
    Targets.SetFrames(target, player, 0.0f);
    // 4. The pivot's angles in camera space are the orbit's own; the solver corrects them.
    Transform = OrbitToMatrix(Frame.Orbit);
    float yaw = Frame.Orbit.PivotYaw, pitch = Frame.Orbit.PivotPitch;
    // One solver is shared by all player states and filled again by Init, so this method must not
    // be entered twice at once.
    static FrameSolver solver; // 128 entries: kept off the stack
    solver.Init(Transform, Frame.Orbit, Mat44_Identity(), -1.0f, d->Distance, Targets);
    solver.ComputeAnglesPlayer();
    solver.Solve(&pitch, &yaw);
    // 5.
    const float depth = OrbitDepth(Frame.Orbit);
    if (d->TargetFrameDamping > 0.0f && Immediate == 0) {
        const float k = Math_DampFactor(1.0f - d->TargetFrameDamping, dt);
        // The difference is wrapped to take the short way round: from 175 to −175 is +10, not
        // −350. The factor k depends on dt.
        Frame.Orbit.PivotYaw += WrapDegrees(yaw - Frame.Orbit.PivotYaw) * k;
        Frame.Orbit.PivotPitch += (pitch - Frame.Orbit.PivotPitch) * k;
    } else {
        Frame.Orbit.PivotYaw = yaw;
        Frame.Orbit.PivotPitch = pitch;
    }
    // 6.
    SetDistanceFromDepth(&Frame.Orbit, depth);
    // The distance was just refitted to the depth measured before the pivot angles moved, so the
    // matrix is rebuilt from both.
    Transform = OrbitToMatrix(Frame.Orbit);
}

// The plainer form of AimAtCombatTarget: it uses the list's own weights, without smoothing the
// centre or fading it near the pivot. A weight of 0 returns early and leaves the view angles
// alone.
float PlayerState::AimAtTargets() {
    const float r = std::min(1.0f, Targets.RotateWeight());
    if (r == 0.0f) return 0.0f;
    const Vec4 centre = Targets.WeightedCentre(0x8u);
    const Mat44 camera = OrbitToMatrix(Frame.Orbit);
    float frame[4] = {};
    RectToFrameAngles(PlayerData->TargetFrame, Frame.FieldOfView, frame);
    float yaw = Frame.Orbit.ViewYaw, pitch = Frame.Orbit.ViewPitch;
    SolveFrameAngles(camera.r[3], frame, centre, Frame.Orbit.Pivot, Frame.Orbit.ViewYaw,
                     Frame.Orbit.ViewPitch, &yaw, &pitch);
    const float clamped =
        std::min(PlayerData->ElevateToFrameMax, std::max(PlayerData->ElevateToFrameMin, pitch));
    Frame.Orbit.ViewPitch = LerpAngle(Frame.Orbit.ViewPitch, clamped, r);
    Frame.Orbit.ViewYaw = LerpAngle(Frame.Orbit.ViewYaw, yaw, r);
    return r;
}

// Builds the whole frame for one step. Without a player record only the base update runs, and a
// failed UpdatePivot ends the step before the view angles are touched.
void PlayerState::Update(float dt) {
    const dc::tPlayerCamera* d = PlayerData;
    Blender* blender = CameraBlender();
    Client* client = CameraClient();
    if (d == nullptr || client == nullptr) {
        State::Update(dt);
        return;
    }
    // 1.
    if (blender->TeleportPending()) Immediate = 2;
    // 2.
    dc::tPitchAdjust_tKey key{};
    // The record's values are the defaults for fields that no pitch key sets. Length and Tilt have
    // none, so they start as null.
    key.Pitch = -90.0f;
    key.Length = 1.0f;
    key.Length_IsNull = 1;
    key.X = d->Position.X, key.Y = d->Position.Y, key.Z = d->Position.Z;
    key.AngleOfView = client->GetFov();
    key.Tilt = 0.0f;
    key.Tilt_IsNull = 1;
    key.TiltUp = d->TiltUp, key.TiltDown = d->TiltDown, key.Distance = d->Distance;
    // 3.
    if (d->PitchAdjust != nullptr)
        ApplyPitchAdjust(*d->PitchAdjust, client->RecordView(), &key, blender->ControlElevation());
    // 4.
    Mat44 local = AnglesToMatrix(d->Pitch, d->Yaw, d->Roll);
    local.r[3] = Vec4_Set(key.X, key.Y, key.Z, 1.0f);
    // Step 8 reads this matrix through AuthoredTransform, so the keyed position has to be stored
    // by then.
    client->transform.local = local;
    (void)TransformGeneration_Advance();
    client->transform.node.MarkChanged();
    // 5.
    State::Update(dt);
    // 6.
    Frame.FieldOfView = key.AngleOfView;
    // Saved before UpdatePivot replaces it; step 16 damps from this position.
    const Vec4 remembered = Frame.Orbit.Pivot;
    ResetGroundValues();
    // 7.
    if (!UpdatePivot()) return;
    // Saved before step 8 overwrites the angles, because the follow in step 12 blends from the
    // previous view.
    const float rememberedYaw = Frame.Orbit.ViewYaw, rememberedPitch = Frame.Orbit.ViewPitch;
    // 8.
    const Mat44 authored = AuthoredTransform(blender->PlayerHeading(), blender->PlayerPosition());
    MatrixToAngles(authored, &Frame.Orbit.ViewPitch, &Frame.Orbit.ViewYaw, &Frame.Orbit.Roll);
    // Kept apart from the orbit, which steps 11 and 12 may change: the yaw centres the follow
    // limits and the pitch is what the follow returns to.
    const float authoredYaw = Frame.Orbit.ViewYaw, authoredPitch = Frame.Orbit.ViewPitch;
    // 9.
    Targets.UpdateAll(d->UseCombatTarget != 0, dt);
    if (d->TargetActivated != 0) ApplyTargetActivatedWeight();
    // 10. Orbit placement: the framed targets, else about the camera joint.
    if (d->FrameTargets != 0 && Targets.Count > 0) {
        FrameTargetList(dt);
        // FrameTargetList preserved the old depth; here the keyed distance replaces it, under the
        // pivot angles just solved.
        SetDistanceFromDepth(&Frame.Orbit, key.Distance);
    } else {
        // The pivot stands in place of the joint when the host does not supply one.
        Vec4 joint = Frame.Orbit.Pivot;
        (void)Host().playerCameraJoint(&joint);
        const float c = std::cos(Frame.Orbit.ViewYaw * kPlayerDegToRad);
        const float s = std::sin(Frame.Orbit.ViewYaw * kPlayerDegToRad);
        const Mat44 m = OrbitToMatrix(Frame.Orbit);
        // The authored offset is turned by the view yaw alone, so pitching the view does not tilt
        // it. At yaw 90 an X of 1 moves the point by −1 along world z.
        Vec4 point = Vec4_Set(Vec4_GetX(joint) + key.X * c + key.Z * s, Vec4_GetY(joint) + key.Y,
                              Vec4_GetZ(joint) - key.X * s + key.Z * c, 1.0f);
        point = PlayerMulAdd3(point, m.r[2], key.Distance);
        // Turns the wanted camera point back into orbit terms: the pivot as seen from the point,
        // in camera axes. A pivot 4 units straight ahead has fb = −4, giving distance 4 and both
        // pivot angles 0.
        const Vec4 f = PlayerSub3(Frame.Orbit.Pivot, point);
        const float fr = PlayerDot3(f, m.r[0]), fu = PlayerDot3(f, m.r[1]), fb = PlayerDot3(f, m.r[2]);
        const float len2 = fr * fr + fu * fu + fb * fb;
        Frame.Orbit.Distance = len2 < 1.1754944e-38f ? 0.0f : std::sqrt(len2);
        Frame.Orbit.PivotPitch = std::atan2(fu, std::sqrt(fr * fr + fb * fb)) * kPlayerRadToDeg;
        Frame.Orbit.PivotYaw = std::atan2(-fr, -fb) * kPlayerRadToDeg;
    }
    // 11. The first rule that applies.
    float w = 0.0f;
    // A rail record shuts out the later rules even when its curve is gone and the weight comes
    // back as 0.
    if (d->RotateToRail != nullptr) {
        w = AimAlongRail(*d->RotateToRail);
    } else if (d->StrafeAssistFrame != nullptr) {
        // The assist writes Frame.AssistYaw, not the view angles. Its weight of 1 keeps the follow
        // from running.
        StrafeAssist(*d->StrafeAssistFrame, dt);
        w = 1.0f;
    } else if (d->UseCombatTarget != 0) {
        w = AimAtCombatTarget(dt);
    } else if (d->RotateToTargets != 0) {
        w = AimAtTargets();
    }
    ViewWeight = w;
    // 12.
    const float f = std::min(1.0f - w, d->Follow != nullptr ? 1.0f : 0.0f);
    // Follow takes what the rule left over, and nothing without a Follow record: a weight of 0.25
    // leaves 0.75.
    FollowShare = std::max(f, 0.0f);
    if (f > 0.0f) {
        // The game camera's first view: its control yaw is no view's yet, so the authored one.
        const float cameraYaw = blender->ControlStarted() ? blender->ControlRotation() : authoredYaw;
        Frame.Orbit.ViewYaw = cameraYaw;
        Transform = OrbitToMatrix(Frame.Orbit);
        // How far the pivot lies ahead along the view axis. The focus is then the point on that
        // axis at the pivot's depth.
        const float along = Frame.Orbit.Distance * std::cos(Frame.Orbit.PivotPitch * kPlayerDegToRad) *
                            std::cos(Frame.Orbit.PivotYaw * kPlayerDegToRad);
        const Vec4 position = Transform.r[3];
        const Vec4 focus = PlayerMulAdd3(position, Transform.r[2], -along);
        float y = FollowYaw(focus, position, cameraYaw);
        if (const dc::tCameraControl* control = d->OrbitControl) {
            const AngleRange r = RangeFromLimits(authoredYaw, control->RotationMax, 0.0f,
                                                 control->RotationRight, control->RotationLeft);
            // A half width of 180 or more covers the full circle and needs no clamp.
            if (r.Half < 180.0f) y = ClampToRange(r, y);
        }
        Frame.Orbit.ViewYaw = LerpAngle(rememberedYaw, y, f);
        Frame.Orbit.ViewPitch = rememberedPitch + f * (authoredPitch - rememberedPitch);
    }
    // 13.
    if (d->SlopeFactor > 0.0f) Frame.Orbit.ViewPitch += SlopePitch * d->SlopeFactor;
    // 14.
    BuildControlParams(&Frame.OrbitControl, d->OrbitControl, d->Recenter, d->OrbitConstraint,
                       Frame.Orbit.ViewYaw, blender->PlayerHeading(), Frame.Orbit.ViewPitch, ShouldCentre());
    // 15.
    ControlParams& tilt = Frame.TiltControl;
    ResolveControlSpeeds(&tilt, d->TiltControl);
    const dc::tCameraGlobals* g = Camera_Globals();
    // The recentre settings come from the tilt control's own record first, then the camera's, then
    // the globals.
    const dc::tCameraRecenter* recenter = d->TiltControl != nullptr && d->TiltControl->Recenter != nullptr
                                              ? d->TiltControl->Recenter
                                          : d->Recenter != nullptr ? d->Recenter
                                          : g != nullptr           ? &g->TiltRecenter
                                                                   : nullptr;
    RecenterParams_Apply(&tilt, ResolveRecenter(recenter, 0.0f, 0.0f, 0.0f));
    tilt.YawRange = LimitsToRange(d->PanRight, d->PanLeft);
    tilt.PitchRange = LimitsToRange(key.TiltDown, key.TiltUp);
    if (d->TiltConstraint != nullptr) ApplyConstraints(&tilt, *d->TiltConstraint, 0.0f, 0.0f, 0.0f);
    // The return and trigger ranges are cut to the allowed ones after the constraints have been
    // applied, so recentring does not aim outside the limits.
    tilt.ReturnYaw = IntersectRanges(tilt.YawRange, tilt.ReturnYaw);
    tilt.ReturnPitch = IntersectRanges(tilt.PitchRange, tilt.ReturnPitch);
    tilt.TriggerYaw = IntersectRanges(tilt.YawRange, tilt.TriggerYaw);
    tilt.TriggerPitch = IntersectRanges(tilt.PitchRange, tilt.TriggerPitch);
    // A keyed tilt replaces the intersected pitch ranges with a single angle of zero width. It
    // must come last to keep its value.
    if (key.Tilt_IsNull == 0) tilt.TriggerPitch = tilt.ReturnPitch = {key.Tilt, 0.0f};
    // 16. The pivot damped behind the moving hero (per frame, not by time).
    if (Immediate == 0) {
        // Moving the old pivot on by the hero's velocity first means a steady run builds up no
        // lag, and only departures from it are damped. At x = 10 and speed 3 a dt of 0.1 predicts
        // 10.3.
        const Vec4 prediction = PlayerMulAdd3(remembered, blender->PlayerVelocity(), dt);
        Frame.Orbit.Pivot = DampPivot(prediction, Frame.Orbit.Pivot, blender->ControlRotation(),
                                      d->HorizontalDamping, d->VerticalDamping, d->BoomDamping);
    }
    // 17.
    Frame.LookPoint = Frame.Orbit.Pivot;
    // The pivot moved in step 16 and the angles in steps 12 and 13, so the matrix, sine and cosine
    // are taken here from the final values.
    Transform = OrbitToMatrix(Frame.Orbit);
    Frame.CosViewYaw = std::cos(Frame.Orbit.ViewYaw * kPlayerDegToRad);
    Frame.SinViewYaw = std::sin(Frame.Orbit.ViewYaw * kPlayerDegToRad);
    // A teleport's 2 therefore gives two undamped updates while the blender runs. While it does
    // not run, the count holds.
    if (Immediate != 0 && blender->IsRunning()) --Immediate;
}

// Works out how far the view may tilt and pan while the pivot or the targets stay within
// TiltFrame. In the mode without a frame, out keeps the caller's values.
void PlayerState::PostUpdate(const Mat44& camera, float fieldOfView, float out[4]) {
    const uint8_t mode = PlayerData != nullptr ? PlayerData->TiltFrameMode : uint8_t(kTiltFrameNone);
    if (mode == kTiltFrameNone) return;
    const Mat44 inverse = Mat44_Inverse(camera);
    float y = 0.0f, p = 0.0f;
    if (mode == kTiltFramePlayer) {
        const Vec4 local = Mat44_Transform(Frame.Orbit.Pivot, inverse);
        y = PlayerYawOf(local);
        p = PlayerPitchOf(local);
    } else if (mode == kTiltFrameTarget) {
        // Earlier entries take their share first and later ones divide the rest: weights 0.6 and
        // 0.5 take 0.6 and 0.2. The part left over counts as straight ahead.
        float left = 1.0f;
        for (TargetEntry* e = Targets.First; e != nullptr && left > 1e-6f; e = e->Next) {
            if ((e->Kind & 0x40u) == 0) continue;
            const float r = std::min(left, e->Weight() * left);
            const Vec4 local = Mat44_Transform(e->Point, inverse);
            y += r * PlayerYawOf(local);
            p += r * PlayerPitchOf(local);
            left -= r;
        }
    }
    float frame[4] = {};
    RectToFrameAngles(PlayerData->TiltFrame, fieldOfView, frame);
    // With the subject at yaw 10 and frame edges at 15 and −15 the view may turn from −5 to 25, a
    // centre of 10 and a half width of 15.
    const AngleRange yaw = LimitsToRange(y - frame[1], y - frame[3]);
    const AngleRange pitch = LimitsToRange(p - frame[0], p - frame[2]);
    out[0] = yaw.Centre, out[1] = yaw.Half, out[2] = pitch.Centre, out[3] = pitch.Half;
}

// A name pattern that matches the target's name or its record's name accepts it outright. A
// pattern that does not match rejects nothing: the decision passes to the player mark, then to the
// base test.
bool PlayerState::WouldTakeTarget(goClient* client) const {
    const Target* target = TargetOfClient(client);
    if (target == nullptr || target->data == nullptr || PlayerData == nullptr) return false;
    const char* pattern = CameraClient()->RecordView().Text(PlayerData->TargetMatches);
    if (pattern != nullptr && pattern[0] != '\0') {
        const char* dataName = TargetRecordView(*target).Text(target->data->Name);
        if ((target->name != nullptr && WildcardMatchNoCase(target->name, pattern)) ||
            (dataName != nullptr && WildcardMatchNoCase(dataName, pattern)))
            return true;
    }
    if (target->PlayerMark != 0) return PlayerData->FrameTargets != 0;
    return AcceptsTarget(client);
}

bool PlayerState::OfferTarget(goClient* client, bool flag) {
    if (!WouldTakeTarget(client)) return false;
    // WouldTakeTarget has already ruled out a null target, target data and PlayerData, so they are
    // used unchecked here.
    Target* target = TargetOfClient(client);
    const bool marked = target->PlayerMark != 0;
    // A marked target enters with a fixed high priority and as a look target only, so it does not
    // rotate the view.
    TargetEntry* entry =
        Targets.AddTarget(this, target, marked ? 99999 : target->data->Priority, flag,
                          marked ? uint32_t(kLookTarget) : uint32_t(kLookTarget | kRotateTarget));
    if (entry == nullptr) return false;
    // The combat framing gives such entries their weight frame by frame.
    if (PlayerData->UseCombatTarget != 0) entry->Scale = 0.0f;
    return true;
}

// Swaps the list's combat entry when the object changes. Calls with the same object return at
// once.
void PlayerState::UpdateCombatTarget(goGameObject* object) {
    if (object == CombatTargetObject) return;
    for (TargetEntry* e = Targets.First; e != nullptr;) {
        // Read before the removal, after which the entry's link can no longer be relied on.
        TargetEntry* next = e->Next;
        if ((e->Kind & kCombatTarget) != 0) Targets.Remove(e);
        e = next;
    }
    if (object != nullptr)
        if (Target* best = FindBestTargetOfObject(object))
            (void)Targets.AddTarget(this, best, 80000, true, kCombatTarget);
    // Stored even when the object offers no target, so the search is not repeated on each call.
    CombatTargetObject = object;
}

// Returns one signed turn averaged over the targets. On the way it also writes each used entry's
// Scale and asks for the target's visibility. A positive turn goes with movement to the right in
// step 6.
float StrafeAssistTurn(const dc::tStrafeAssistFrame& r, const dc::tCameraGlobals& g, const StrafeFrame& f,
                       TargetList& targets) {
    const TargetCreatureAnswers& answers = Target_CreatureAnswers();
    // 1. In the camera's axes: x right, z back.
    const Mat44 inverse = Mat44_Inverse(f.Camera);
    const Vec4 velocity = f.HeroVelocity;
    const Vec4 heroWorld =
        Vec4_Set(Vec4_GetX(f.HeroPosition), Vec4_GetY(f.HeroPosition), Vec4_GetZ(f.HeroPosition), 1.0f);
    // The camera looks along −z, so running away from it makes vz negative.
    const float vx = PlayerDot3(velocity, f.Camera.r[0]), vz = PlayerDot3(velocity, f.Camera.r[2]);
    const Vec4 hero = Mat44_Transform(heroWorld, inverse);
    const float k = std::tan(f.FieldOfView * 0.5f * kPlayerDegToRad);
    // 2. One engaged soldier alone is fought, not strafed past.
    int32_t soldiers = 0, engaged = 0;
    for (const TargetEntry* e = targets.First; e != nullptr; e = e->Next) {
        goCreature* soldier = e->Target != nullptr ? e->Target->GetOwnerSoldier() : nullptr;
        if (soldier == nullptr) continue;
        ++soldiers;
        if (answers.isEngaged != nullptr && answers.isEngaged(soldier)) ++engaged;
    }
    // Exactly one listed soldier, and that one engaged, gives 0. Two soldiers, none, or an unset
    // isEngaged give 1.
    const float group = soldiers == 1 && engaged == 1 ? 0.0f : 1.0f;
    // 4. Stick, forward and backward factors.
    const float speed = std::fabs(vx);
    // The product is positive only when stick and movement point to the same side, so sliding
    // against the stick does not count as strafing.
    const bool sameSide = f.StickX * vx > 0.0f && speed > r.MinStrafe;
    const float strafe = Ramp(speed, r.MinStrafe, r.MaxStrafe);
    const float j = g.SAFGroupAlwaysAssist != 0 ? 1.0f : sameSide ? strafe : 0.0f;
    const float forward = Ramp(std::max(-vz, 0.0f), g.SAFMinForward, g.SAFMaxForward);
    const float backward = Ramp(std::max(vz, 0.0f), g.SAFMinBackward, g.SAFMaxBackward);
    const float n = g.SAFSingleAlwaysAssist != 0
                        ? 1.0f
                        : Clamp01(forward + strafe + backward + f.StickY * g.SAFStickWeight);
    // Picks j for a group of 1 and n for a group of 0.
    const float stick = (j - n) * group + n;
    const float near = r.MinNear > 0.001f ? r.MinNear : 0.001f;
    const bool right = vx >= 0.0f;
    float sum = 0.0f, total = 0.0f;
    for (TargetEntry* e = targets.First; e != nullptr; e = e->Next) {
        Target* target = e->Target;
        if (target == nullptr) continue;
        goCreature* soldier = target->GetOwnerSoldier();
        if (soldier != nullptr && answers.skipsStrafeAssist != nullptr && answers.skipsStrafeAssist(soldier))
            continue;
        target->VisibilityWanted = 1;
        const Vec4 local = Mat44_Transform(target->Position, inverse);
        // 5. Depth beyond the hero, the place on screen and the two bands there.
        const float depth = Clamp01((Vec4_GetZ(hero) - Vec4_GetZ(local)) / near);
        // The place on screen as a tangent over that of half the fov: x = 1 and z = −2 at a fov of
        // 90 give 0.5. Targets no further away than the hero have depth 0 and so get a Scale of 0.
        const float s = std::tan(std::atan2(Vec4_GetX(local), -Vec4_GetZ(local))) / k;
        // Moving right, the helping band runs from Left to just past Center and the opposing one
        // from Center to Right. Moving left mirrors both. Standing still counts as right.
        const float pro = right ? Band(s, r.Left, r.Left + r.RampIn, r.Center, r.Center + r.RampIn)
                                : Band(s, r.Center - r.RampIn, r.Center, r.Right - r.RampIn, r.Right);
        const float con = right ? Band(s, r.Center, r.Center + r.RampIn, r.Right - r.RampIn, r.Right)
                                : Band(s, r.Left, r.Left + r.RampIn, r.Center - r.RampIn, r.Center);
        const float seen = target->VisibleFraction * depth * target->OnScreenWeight;
        e->Scale =
            std::min(1.0f, std::min(1.0f, target->PlayerTargetWeight + target->TargetingPlayerWeight) * seen);
        const float overdrive =
            std::min(1.0f, target->PlayerTargetWeight * g.SAFPlayerTargetOverdrive) * seen;
        // The approach widens the guard while the hero runs towards the target.
        const Vec4 apart = PlayerSub3(target->Position, heroWorld);
        const float distance =
            std::sqrt(Vec4_GetX(apart) * Vec4_GetX(apart) + Vec4_GetZ(apart) * Vec4_GetZ(apart));
        float towards = 0.0f;
        if (distance > 1e-5f)
            towards = std::max(
                0.0f, (Vec4_GetX(apart) * Vec4_GetX(velocity) + Vec4_GetZ(apart) * Vec4_GetZ(velocity)) /
                          distance * g.SAFProximityTowardsScale);
        // Running towards a target shrinks its effective distance: a towards of 1 makes 6 count as
        // 3, so the assist fades sooner.
        const float guard = ProximityGuard(distance / (std::min(towards, g.SAFProximityTowardsMax) + 1.0f),
                                           g.SAFProximityGuardInner, g.SAFProximityGuardOuter);
        // For a lone engaged soldier the overdrive replaces the entry's weight. The guard scales
        // both.
        const float a = ((e->Weight() - overdrive) * group + overdrive) * guard;
        if (!(a > 0.0f)) continue;
        // The offset from hero to target one step ago, rebuilt from the two velocities so that no
        // history has to be stored.
        const Vec4 previous = PlayerSub3(PlayerMulAdd3(target->Position, target->Velocity, -f.Dt),
                                         PlayerMulAdd3(heroWorld, velocity, -f.Dt));
        const float angle = StrafeAssistAngle(previous, PlayerSub3(f.Camera.r[3], heroWorld), apart);
        const float q = float(target->data != nullptr ? target->data->Priority : 0) * a;
        // The factor a enters twice: within q it sets the target's share of the average, and on
        // its own it weakens the turn. A single target with a = 0.5 therefore gives half its turn.
        // The opposing band counts only for groups.
        sum += (pro * g.SAFProScale - group * con * g.SAFConScale) * stick * angle * a * q;
        total += q;
    }
    // 6. A turn against the movement side stays only for a lone engaged soldier.
    float turn = total > 0.0f ? sum / total : 0.0f;
    if ((right && turn < 0.0f) || (!right && turn > 0.0f)) turn *= 1.0f - group;
    return turn;
}

// Limits the turn to what the speed allows in this step: 90 degrees per second over 0.02 seconds
// is 1.8, so a turn of 5 becomes 1.8 before the user's scale. The floor of 0 keeps the clamp's
// bounds in order.
float StrafeAssistYaw(float turn, float maxRotateSpeed, float dt, const UserControlSettings& user) {
    if (!user.CameraAssist) return 0.0f;
    const float m = std::max(maxRotateSpeed * dt, 0.0f);
    return std::clamp(turn, -m, m) * user.AssistScale;
}

// Gathers the hero, stick and camera for StrafeAssistTurn and stores the limited result as the
// frame's assist yaw.
void PlayerState::StrafeAssist(const dc::tStrafeAssistFrame& r, float dt) {
    static const dc::tCameraGlobals kNoGlobals{};
    const dc::tCameraGlobals* globals = Camera_Globals();
    Blender* blender = CameraBlender();
    ControlInput input;
    Host().controlInput(&input);
    StrafeFrame f;
    // The blender's output is used, not this state's Transform, so screen places are judged in the
    // blended view.
    f.Camera = blender->GetOutputMatrix();
    f.HeroPosition = blender->PlayerPosition();
    f.HeroVelocity = blender->PlayerVelocity();
    f.FieldOfView = Frame.FieldOfView;
    f.Dt = dt;
    f.StickX = input.MoveX;
    f.StickY = input.MoveY;
    const float turn = StrafeAssistTurn(r, globals != nullptr ? *globals : kNoGlobals, f, Targets);
    Frame.AssistYaw = StrafeAssistYaw(turn, r.MaxRotateSpeed, dt, Control_UserSettings());
}

bool PlayerState::ReleaseContext(wadContext* context) {
    // The rail's client, then its object, belong to the package that goes: the state goes too.
    if (Rail != nullptr && context != nullptr) {
        // The rail is resolved again before its owner is read, since the stored pointer may
        // outlive the curve.
        fxNurbsCurve* live = fxNurbsCurve_FromObject(Rail);
        if (live == nullptr)
            Rail = nullptr; // gone already: nothing left to follow
        else if (live->owner != nullptr && goGameObject_GetPackageContext(live->owner) == context)
            return true;
    }
    return State::ReleaseContext(context);
}

} // namespace camera
