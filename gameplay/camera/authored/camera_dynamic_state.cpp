/*
 * Places a camera that orbits a pivot while a dolly point, fixed or riding a curve, decides its
 * view direction and depth. A placement moves the pivot into the parent's space, then runs one or
 * more passes over the shared Frame.Orbit and Transform: aim at the pivot, move the dolly along
 * the rail, derive the view angles, set the depth, and hold the view within its bands. The steps
 * depend on that order, since each reads what the previous ones left in the orbit. The rail
 * parameter, its last step and the fade start carry over between frames and into saves. The
 * track-to-frame variant keeps the same loop but takes its angles and depth from a frame solver
 * over several targets, and does not move the dolly along a rail.
 */
#include "gameplay/camera/authored/camera_dynamic_state.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/authored/camera_curve_search.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame_solver.h"
#include "gameplay/camera/camera_framing.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_player_state.h"
#include "render/fx/curves/fx_curves.h"
#include "resources/wad_data_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camera {
namespace {

constexpr float kDynamicDegToRad = 0.017453292f;

// Copied bytewise, so the save buffer needs no float alignment.
void DynamicPutFloat(uint8_t* out, uint32_t at, float v) {
    std::memcpy(out + at, &v, sizeof v);
}
float DynamicGetFloat(const uint8_t* in, uint32_t at) {
    float v;
    std::memcpy(&v, in + at, sizeof v);
    return v;
}

float DynamicDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

// W is set to 1 so that a matrix transform applies its translation to the point.
Vec4 DynamicPoint(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}

// The part of a step a damping of d keeps over the frame: 1 - d^(60 t); no damping when d is 0.
float DynamicDampedShare(float damping, float dt) {
    // Damping 0.9 gives a share of 0.1 over 1/60 s and 0.19 over 1/30 s, the same as two short
    // frames. The early return matters for a frame time of 0, where 0^0 is 1 and would hold an
    // undamped value still.
    if (damping == 0.0f) return 1.0f;
    return 1.0f - std::pow(damping, 60.0f * dt);
}

float DynamicSign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// The shorter signed way from a to b: round the loop when that is shorter.
float RailDelta(const DollyRail& rail, float a, float b) {
    float d = b - a;
    if (rail.Looping()) {
        const float length = rail.Length();
        // On a loop of length 10, going from 9.5 to 0.5 gives -9, which becomes +1 across the
        // seam.
        if (d > 0.5f * length) d -= length;
        if (d < -0.5f * length) d += length;
    }
    return d;
}

// The saved rail values follow the animated state's clip value (offset 40).
constexpr uint32_t kRailParamAt = 44, kRailStepAt = 48, kFadeStartAt = 52;
// The three floats end at byte 56; a smaller save block would be written past its end.
static_assert(kFadeStartAt + 4 <= kStateSaveBytes);

} // namespace

DynamicState::DynamicState(Blender* owner, Client* client, bool tweenFlag)
    : AnimatedState(owner, client, tweenFlag) {
    // Lets the first placement take its depth at once instead of easing from a depth that was
    // never shown.
    Immediate = 1;
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr) return;
    // The rail: the curve of that name in the camera's package.
    if (d->Curve != nullptr && d->Curve[0] != '\0') {
        const WadDataView view = client->RecordView();
        RailClient = fxNurbsCurve_Find(view.Text(d->Curve), Client_GetWadContext(client->owner));
    }
    // The steps from here run in order: the pivot update precedes the matrix, and AttachRail comes
    // last because choosing a start on the rail reads the pivot and Transform set here.
    DynamicFrame frame;
    BuildFrame(&frame);
    DollyPoint = frame.Pose.Position;
    (void)UpdatePivot();
    Transform = OrbitToMatrix(Frame.Orbit);
    Frame.FieldOfView = std::clamp(Frame.FieldOfView, frame.FieldOfViewBand[0], frame.FieldOfViewBand[1]);
    if (RailClient != nullptr) {
        const DollyRail rail{RailClient->UpdateSegments(), RailClient->Parm()->pointCount};
        AttachRail(rail, RailClient);
    }
}

// Picks where on the rail this state starts, so that a change between two cameras on one rail
// carries on from the same spot. The identity is compared but not dereferenced. Base construction
// must have filled Frame.Orbit and Transform by now, as the search for a fresh start uses both.
void DynamicState::AttachRail(const DollyRail& rail, const void* identity) {
    const dc::tDynamicCamera* d = DynamicData;
    Rail = rail;
    RailIdentity = identity;
    if (d == nullptr || !Rail.Valid()) return;
    // 2. A state already on this rail: the first with the same fade direction is the sibling,
    // else the last one found gives its parameter.
    const DynamicState* sibling = nullptr;
    const DynamicState* donor = nullptr;
    for (State* other = CameraBlender()->FirstState(); other != nullptr;
         other = CameraBlender()->NextState(other)) {
        const auto* s = other != this ? dynamic_cast<const DynamicState*>(other) : nullptr;
        // A parameter of -1 means not yet placed on the rail, so a state still holding it passes
        // nothing on.
        if (s == nullptr || s->RailIdentity != identity || !(s->RailParam > 0.0f) ||
            s->DynamicData == nullptr)
            continue;
        if (sibling == nullptr && s->DynamicData->RailFadeDirection == d->RailFadeDirection) sibling = s;
        donor = s;
    }
    const DynamicState* from = sibling != nullptr ? sibling : donor;
    // 4. Its parameter and settle count, else a fresh start.
    RailParam = from != nullptr ? from->RailParam : -1.0f;
    // A fresh start settles over 4 passes in its first placement. A copied count of 0 means the
    // other state had already settled, and this one runs a single pass.
    SettleIterations = from != nullptr ? from->SettleIterations : 4;
    if (!HasRailMode()) return;
    // 5. Where the rail starts, and the fade's start and weight.
    if (RailParam < 0.0f) {
        DynamicFrame frame;
        BuildFrame(&frame);
        // A default of 0 or more is a fraction of the rail: 0.25 on a length of 40 starts at 10. A
        // negative one asks for a search over the whole rail.
        RailParam = d->DollyStartDefault >= 0.0f ? Rail.Wrap(d->DollyStartDefault * Rail.Length())
                                                 : InitialRailParam(frame);
        if (!std::isfinite(RailParam)) RailParam = 0.0f; // a record's values that do not hold
    }
    const float fade = float(d->RailFadeDirection);
    if (fade == 0.0f) return;
    // Sharing the sibling's fade start and weight keeps the weight from jumping when one camera
    // takes over from the other.
    if (sibling != nullptr) {
        FadeStart = sibling->FadeStart;
        scale = sibling->scale;
        return;
    }
    // The nearer end decides the side: t is 1 in the first half, -1 in the second. With length 10,
    // fade 1, shelf 1 and falloff 2, a start at 2 gives weight 0 and FadeStart -2, while a start
    // at 8 gives weight 1 and FadeStart 12. RailFadeWeight answers the same 0 and 1 for these, so
    // the first update does not jump.
    const float t = DynamicSign(0.5f * Rail.Length() - RailParam);
    scale = t == fade ? 0.0f : 1.0f;
    FadeStart = RailParam - t * (2.0f * d->RailFadeShelf + d->RailFadeFalloff);
}

// Gathers what the rail cost needs from this frame: the space, the pivot, the dolly distances and
// the angle bands. DynamicData must not be null. The pivot's yaw and pitch are left to the caller,
// because the initial search and the per-frame search derive them differently.
RailCandidate DynamicState::MakeCandidate(const DynamicFrame& frame) const {
    const dc::tDynamicCamera* d = DynamicData;
    RailCandidate c;
    c.Space = frame.Pose.ParentInverse;
    c.Rail = Rail;
    c.Pivot = DynamicPoint(Frame.Orbit.Pivot);
    // Limits closer than 0.01 are spread about their mean.
    c.DollyMin = d->MinDistanceToDolly;
    c.DollyMax = d->MaxDistanceToDolly;
    // Reversed limits land here too: a minimum of 6 and a maximum of 4 become 4.995 and 5.005.
    if (c.DollyMax - c.DollyMin < 0.01f) {
        const float mean = 0.5f * (c.DollyMin + c.DollyMax);
        c.DollyMin = mean - 0.005f;
        c.DollyMax = mean + 0.005f;
    }
    // Limits of 180 and 90 degrees cover every direction, so the candidate then keeps its default
    // form and no bands. One tighter limit is enough to set both bands.
    if (d->RotationConstraint < 180.0f || d->ElevationConstraint < 90.0f) {
        // The 0.01 degree floor gives a constraint of 0 a band with some width.
        const float pitch = std::max(d->ElevationConstraint, 0.01f),
                    yaw = std::max(d->RotationConstraint, 0.01f);
        c.PitchBand[0] = frame.Pose.Pitch - pitch;
        c.PitchBand[1] = frame.Pose.Pitch + pitch;
        c.YawBand[0] = frame.Pose.Yaw - yaw;
        c.YawBand[1] = frame.Pose.Yaw + yaw;
        c.Form = d->MoveDolly != 0 ? RailCostForm::kPenalising : RailCostForm::kClamping;
        c.RailRelative = d->RailRelative != 0;
    }
    return c;
}

bool DynamicState::FollowsFightLine() const {
    const dc::tDynamicCamera* d = DynamicData;
    return d != nullptr && (d->DollyObscuredBoss != 0 || d->DollyObscuredPlayer != 0);
}

void DynamicState::InitFightLine(FrameSolver* solver, const DynamicFrame& frame, float railParameter) const {
    const dc::tDynamicCamera* d = DynamicData;
    // The zone runs top, left, bottom, right, so the difference passed here is its horizontal
    // extent, left minus right, in degrees.
    solver->InitFightLine(Transform, Frame.Orbit, frame.Pose.ParentInverse, Rail, railParameter,
                          d->MinDistanceToTarget, d->DollyObscuredBoss != 0, d->DollyObscuredPlayer != 0,
                          d->TrackToFrameTargets != 0, d->FightLineAngle,
                          frame.SafeZone[1] - frame.SafeZone[3], Targets);
}

// Samples the cost along the whole rail and answers the best parameter, with no regard to where
// the dolly was. AttachRail uses it for a state that has neither a donor nor an authored start.
float DynamicState::InitialRailParam(const DynamicFrame& frame) {
    const dc::tDynamicCamera* d = DynamicData;
    const bool banded = d->RotationConstraint < 180.0f || d->ElevationConstraint < 90.0f;
    // With 8 control points this is 32 intervals, or 128 when bands apply, since the stretch of
    // rail that satisfies them can be short.
    const int32_t n = (banded ? 16 : 4) * Rail.ControlPoints;
    if (FollowsFightLine()) {
        FrameSolver solver;
        InitFightLine(&solver, frame, -1.0f);
        const auto cost = [&solver](float x) { return solver.FightLineCost(x); };
        // The evaluator holds a pointer to the lambda, which holds a reference to the solver; both
        // stay alive until the search returns.
        return CameraCurve_CoarseSearch(CurveEvaluator::Of(cost), Rail.Length(), n);
    }
    RailCandidate c = MakeCandidate(frame);
    const float* zone = frame.SafeZone; // top, left, bottom, right
    // Min and max put the zone edges in order, because std::clamp is undefined when its lower
    // bound is above its upper one.
    c.PivotYaw = std::clamp(Frame.Orbit.PivotYaw, std::min(zone[3], zone[1]), std::max(zone[3], zone[1]));
    c.PivotPitch = std::clamp(Frame.Orbit.PivotPitch, std::min(zone[2], zone[0]), std::max(zone[2], zone[0]));
    // Only a state that tweens in has an earlier view axis to prefer; otherwise the zero vector
    // stands for no preference.
    c.Preference = TweenFlag ? Vec4_WithW(Transform.r[2], 0.0f) : Vec4_Zero();
    // A camera with no axis to keep to is steered by the bands' penalty alone.
    if (banded && DynamicDot3(c.Preference, c.Preference) < 0.01f) c.Form = RailCostForm::kPenalising;
    return CameraCurve_CoarseSearch(c.Evaluator(), Rail.Length(), n);
}

// Weight of the camera at rail parameter x: 1 up to the shelf past FadeStart, then down to 0
// across the falloff. With FadeStart 2, shelf 1, falloff 4 and fade 1, x = 4 lies 1 into the
// falloff, so u is 0.75.
float DynamicState::RailFadeWeight(float x) const {
    const dc::tDynamicCamera* d = DynamicData;
    const float fade = float(d->RailFadeDirection);
    const float into = (x - FadeStart) * fade - d->RailFadeShelf;
    // No falloff: a hard edge at the shelf.
    const float u = d->RailFadeFalloff > 0.0f ? 1.0f - std::clamp(into / d->RailFadeFalloff, 0.0f, 1.0f)
                                              : (into > 0.0f ? 0.0f : 1.0f);
    // A Hermite curve from 0 to 1 whose end slopes are 1 minus the ease values. Both eases at 0
    // give u itself, both at 1 give 3u^2 - 2u^3, so u = 0.75 yields 0.75 or about 0.84. Ease
    // values outside 0 to 1 can overshoot, hence the clamp below.
    const float eased = (u * u * u - 2.0f * u * u + u) * (1.0f - d->RailFadeEaseIn) +
                        (3.0f * u * u - 2.0f * u * u * u) + (1.0f - d->RailFadeEaseOut) * (u * u * u - u * u);
    return std::clamp(eased, 0.0f, 1.0f);
}

// Moves the dolly for one pass and answers its new point. It searches from the current parameter,
// damps the move unless settling, updates the fade weight, and keeps the remaining distance in
// RailStep for the next search. DynamicData and a usable rail are required.
Vec4 DynamicState::RailPoint(Vec4 focus, const DynamicFrame& frame, bool settling) {
    const dc::tDynamicCamera* d = DynamicData;
    RailCandidate c = MakeCandidate(frame);
    const float length = Rail.Length();
    // A state that was never placed holds -1 and starts from 0; the wrap also brings a restored
    // value into range.
    RailParam = Rail.Wrap(std::max(RailParam, 0.0f));
    // 1. The pivot seen from the rail point looking at the focus.
    const Vec4 at = c.PointAt(RailParam);
    {
        Mat44 look = Mat44_Identity();
        const Vec4 back = Vec4_Sub(at, focus);
        look.r[2] = Vec4_WithW(back, 0.0f);
        const float b2 = DynamicDot3(back, back);
        if (b2 > 1e-30f) look.r[2] = Vec4_Scale(look.r[2], 1.0f / std::sqrt(b2));
        // Right is the Y axis crossed with back, and up below is back crossed with right. A back
        // axis of (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). The length tests around it
        // skip the division when the focus lies on the rail point or straight above or below it.
        Vec4 right = Vec4_Set(Vec4_GetZ(look.r[2]), 0.0f, -Vec4_GetX(look.r[2]), 0.0f);
        const float r2 = DynamicDot3(right, right);
        if (r2 > 1e-30f) right = Vec4_Scale(right, 1.0f / std::sqrt(r2));
        look.r[0] = right;
        const Vec4 z = look.r[2];
        look.r[1] = Vec4_Set(Vec4_GetY(z) * Vec4_GetZ(right) - Vec4_GetZ(z) * Vec4_GetY(right),
                             Vec4_GetZ(z) * Vec4_GetX(right) - Vec4_GetX(z) * Vec4_GetZ(right),
                             Vec4_GetX(z) * Vec4_GetY(right) - Vec4_GetY(z) * Vec4_GetX(right), 0.0f);
        look.r[3] = at;
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, look);
        YawPitchFromDirection(Mat44_Transform(c.Pivot, inverse), &c.PivotYaw, &c.PivotPitch, false);
    }
    // 2. The first step: the last change, at least 0.0005, at most a quarter of a control span.
    const float limit = 0.25f * length / float(Rail.ControlPoints);
    float step = RailStep;
    // A step of 0 would end the search where it began, so a dolly at rest still probes 0.0005
    // ahead, in the direction of its last sign.
    if (std::fabs(step) < 0.0005f) step = step < 0.0f ? -0.0005f : 0.0005f;
    step = std::clamp(step, -limit, limit);
    // 3. The search.
    float found = RailParam;
    if (FollowsFightLine()) {
        FrameSolver solver;
        InitFightLine(&solver, frame, RailParam);
        // Off the ends of a rail that does not loop the first step turns inwards.
        if (!Rail.Looping() && (RailParam + step < 0.0f || RailParam + step > length))
            step = RailParam + step < 0.0f ? 0.5f : -0.5f;
        const auto cost = [&solver](float x) { return solver.FightLineCost(x); };
        found = Vec4_GetW(CameraCurve_Refine(cost, RailParam, length, Rail.Looping(), step));
    } else {
        c.Previous = RailParam;
        found = Vec4_GetW(CameraCurve_Refine(c.Evaluator(), RailParam, length, Rail.Looping(), step));
    }
    // 4. The new parameter: small moves are none; settle passes take what was found.
    const float moved = RailDelta(Rail, RailParam, found);
    const Vec4 foundAt = c.PointAt(found);
    // Both tests must hold, because parameter and distance do not scale alike: a tiny parameter
    // change can still be a visible move on a stretched curve.
    const bool still = std::fabs(moved) < 1e-4f &&
                       DynamicDot3(Vec4_Sub(foundAt, at), Vec4_Sub(foundAt, at)) < 1.5e-4f * 1.5e-4f;
    // From 4 with 6 found, damping 0.75 over 1/60 s keeps a quarter of the move: the dolly goes to
    // 4.5, and 1.5 is left as the next first step. A settling pass would go straight to 6.
    float moveTo = RailParam;
    if (!still)
        moveTo =
            settling ? found : Rail.Wrap(RailParam + moved * DynamicDampedShare(d->DollyDamping, FrameTime));
    // Values of a record that do not hold (a negative damping, say) leave the dolly where it is.
    if (!std::isfinite(moveTo) || !std::isfinite(found)) moveTo = found = RailParam;
    // 5. The fade.
    const float fade = float(d->RailFadeDirection);
    if (fade != 0.0f) {
        const float x = DynamicSign(moveTo - RailParam), y = DynamicSign(moveTo - FadeStart);
        // The span holds a shelf on both sides of the falloff, so a dolly that turns round travels
        // one shelf before its weight changes. With shelf 1, falloff 2 and fade 1 the span is 4:
        // turning back at 15 puts FadeStart at 11, and the weight starts to rise below 14.
        const float span = 2.0f * d->RailFadeShelf + d->RailFadeFalloff;
        // Heading into the fade from behind its start moves the start up to the dolly. Going from
        // 8 to 8.5 with FadeStart 12 sets it to 8, so with shelf 1 and falloff 2 the fade runs
        // from 9 to 11.
        if (x == fade && y == -fade)
            FadeStart = RailParam;
        else if (x == -fade && y == fade && (moveTo - FadeStart) * fade > span)
            FadeStart = RailParam - span * fade;
        const float weight = RailFadeWeight(moveTo);
        // A weight that is not finite leaves the previous scale in place.
        if (std::isfinite(weight)) scale = weight;
    }
    // 6. What is left to go is the next search's first step.
    RailStep = still || settling ? 0.0f : RailDelta(Rail, moveTo, found);
    // Stored last: the fade above compares the old parameter with the new one to tell the
    // direction of travel.
    RailParam = moveTo;
    return DynamicPoint(c.PointAt(RailParam));
}

bool DynamicState::HasBoomMode() const {
    const dc::tDynamicCamera* d = DynamicData;
    return d != nullptr &&
           (d->Elevation == kPoint || d->Elevation == kRail || d->Rotation == kPoint || d->Rotation == kRail);
}

// Elevation and rotation choose their modes separately; one of them on the rail is enough.
bool DynamicState::HasRailMode() const {
    const dc::tDynamicCamera* d = DynamicData;
    return d != nullptr && (d->Elevation == kRail || d->Rotation == kRail);
}

void DynamicState::Update(float dt) {
    // Set before the base update, so that damping worked out during it uses this frame's time.
    FrameTime = dt;
    AnimatedState::Update(dt);
}

// Collects the authored pose, the field-of-view band and the safe zones as angles. Without
// DynamicData the zones stay unset, so callers must not read them then.
void DynamicState::BuildFrame(DynamicFrame* frame) const {
    Client* client = CameraClient();
    const dc::tDynamicCamera* d = DynamicData;
    Mat44 world = Mat44_Identity();
    client->transform.GetWorldMatrix(&world);
    // A camera that is not parent-relative lives in the world's space.
    Mat44 parent = Mat44_Identity();
    const bool hasParent = client->IsParentRelative();
    if (hasParent) client->GetReferenceMatrix(&parent);
    PoseFromWorld(&frame->Pose, world, hasParent ? &parent : nullptr, client->GetFov());
    const float fov = frame->Pose.FieldOfView;
    const float band = d != nullptr ? d->AngleOfViewConstraint : 0.0f;
    // An authored 60 with a constraint of 10 allows 50 to 70; a constraint of 0 pins the authored
    // value.
    frame->FieldOfViewBand[0] = std::clamp(fov - band, 0.01f, 178.0f);
    frame->FieldOfViewBand[1] = std::clamp(fov + band, 0.01f, 178.0f);
    if (d == nullptr) return;
    // During construction the frame may have no field of view yet, and the authored one stands in.
    const float at = Frame.FieldOfView > 0.0f ? Frame.FieldOfView : fov;
    RectToFrameAngles(d->SafeZone, at, frame->SafeZone);
    if (d->UsePlayerSafeZone != 0 || d->TrackToFrameTargets != 0) {
        RectToFrameAngles(d->PlayerSafeZone, at, frame->PlayerZone);
        // With a zone of its own the player's radius is scaled to nothing; otherwise the player
        // shares the common zone with the full radius.
        frame->PlayerRadiusScale = 0.0f;
    } else {
        std::copy(frame->SafeZone, frame->SafeZone + 4, frame->PlayerZone);
        frame->PlayerRadiusScale = 1.0f;
    }
}

// Counts the settle passes down. From 4 the placement loop runs four times, the last with the
// count at 1; from 1 or 0 it runs once. The count stays at 0 afterwards, so later frames take a
// single pass.
bool DynamicState::NextPass() {
    if (SettleIterations == 0) return false;
    return --SettleIterations != 0;
}

// Chooses the view yaw and pitch separately, each by its own mode: fixed takes the authored angle,
// stick keeps the present one, follow looks from the previous camera position to the focus, and
// point or rail looks along the line between dolly and focus.
void DynamicState::SetViewAngles(Vec4 previousCamera, Vec4 focus, Vec4 dollyPoint, float authoredPitch,
                                 float authoredYaw) {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr) return;
    Orbit& o = Frame.Orbit;
    const auto angles = [&](uint8_t mode, float* yaw, float* pitch) {
        if (mode == kFollow) {
            YawPitchFromDirection(Vec4_Sub(focus, previousCamera), yaw, pitch, true);
        } else if (mode == kPoint || mode == kRail) {
            // A negative boom ratio puts the camera on the far side of the focus from the dolly,
            // so the direction turns round.
            const Vec4 v = d->BoomRatio < 0.0f ? Vec4_Sub(dollyPoint, focus) : Vec4_Sub(focus, dollyPoint);
            YawPitchFromDirection(v, yaw, pitch, true);
        }
    };
    // Each mode call yields both angles; the one belonging to the other axis goes into a throwaway
    // variable, so mixed modes do not overwrite each other.
    float yaw = o.ViewYaw, pitch = o.ViewPitch, unused = 0.0f;
    if (d->Elevation == kFixed)
        pitch = authoredPitch;
    else if (d->Elevation != kStick)
        angles(d->Elevation, &unused, &pitch);
    if (d->Rotation == kFixed)
        yaw = authoredYaw;
    else if (d->Rotation != kStick) {
        float p = 0.0f;
        angles(d->Rotation, &yaw, &p);
    }
    o.ViewYaw = yaw;
    o.ViewPitch = pitch;
}

// Derives the camera's depth from the focus, given the present depth e. A boom mode places the
// camera at a ratio along the dolly's depth; any other mode keeps e. The target distance limits
// and the boom damping follow.
float DynamicState::BoomDepth(float e, Vec4 dollyPoint, Vec4 focus) const {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    if (d == nullptr || data == nullptr) return e;
    float c = e;
    if (HasBoomMode()) {
        c = DynamicDot3(Vec4_Sub(dollyPoint, focus), Transform.r[2]);
        // The value f is the gap between dolly and camera. With the dolly at depth 10 and a ratio
        // of 0.3 the gap is 7 and the camera sits at 3; a maximum dolly distance of 5 would cut
        // the gap to 5 and put it at 5. On a rail the limits go to the cost in MakeCandidate
        // instead.
        float f = (1.0f - d->BoomRatio) * c;
        if (!HasRailMode())
            f = std::clamp(f, d->MinDistanceToDolly, std::max(d->MinDistanceToDolly, d->MaxDistanceToDolly));
        c -= f;
    }
    const float lo = d->MinDistanceToTarget, hi = std::max(d->MinDistanceToTarget, d->MaxDistanceToTarget);
    // A negative ratio gives a negative c, so the limits are mirrored and the sign dropped: dolly
    // depth 10 and ratio -0.5 give -5, hence depth 5 if the limits allow it.
    const float depth = d->BoomRatio >= 0.0f ? std::clamp(c, lo, hi) : std::fabs(std::clamp(c, -hi, -lo));
    if (Immediate != 0) return depth;
    return e + (depth - e) * DynamicDampedShare(data->BoomDamping, FrameTime);
}

void DynamicState::ConstrainView(const DynamicFrame& frame) {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr || (d->RotationConstraint >= 180.0f && d->ElevationConstraint >= 90.0f)) return;
    Orbit& o = Frame.Orbit;
    if (RidesRail() && d->RailRelative != 0) {
        // The view direction in the rail's tangent frame, kept within the bands there.
        RailCandidate c;
        c.Rail = Rail;
        const RailTangentFrame tangent = c.TangentFrameAt(RailParam);
        Mat44 m = OrbitToMatrix(o);
        const Vec4 view = Mat44_Transform(Vec4_WithW(Vec4_Neg(m.r[2]), 0.0f), frame.Pose.Parent);
        float yaw = 0.0f, pitch = 0.0f;
        YawPitchFromDirection(tangent.ToFrame(view), &yaw, &pitch, false);
        const float y2 =
            ClampAngle(yaw, frame.Pose.Yaw - d->RotationConstraint, frame.Pose.Yaw + d->RotationConstraint);
        const float p2 = std::clamp(pitch, frame.Pose.Pitch - d->ElevationConstraint,
                                    frame.Pose.Pitch + d->ElevationConstraint);
        // A view already inside its bands leaves the orbit untouched, sparing it a needless trip
        // through matrices and back.
        if (y2 == yaw && p2 == pitch) return;
        const Vec4 back = tangent.FromFrame(Vec4_WithW(AnglesToMatrix(p2, y2, 0.0f).r[2], 0.0f));
        Vec4 right = Vec4_Set(Vec4_GetZ(back), 0.0f, -Vec4_GetX(back), 0.0f);
        const float r2 = DynamicDot3(right, right);
        if (r2 > 1e-30f) right = Vec4_Scale(right, 1.0f / std::sqrt(r2));
        m.r[2] = back;
        m.r[0] = right;
        m.r[1] = Vec4_Set(Vec4_GetY(back) * Vec4_GetZ(right) - Vec4_GetZ(back) * Vec4_GetY(right),
                          Vec4_GetZ(back) * Vec4_GetX(right) - Vec4_GetX(back) * Vec4_GetZ(right),
                          Vec4_GetX(back) * Vec4_GetY(right) - Vec4_GetY(back) * Vec4_GetX(right), 0.0f);
        OrbitFromMatrix(m, &o);
        return;
    }
    const float yaw =
        ClampAngle(o.ViewYaw, frame.Pose.Yaw - d->RotationConstraint, frame.Pose.Yaw + d->RotationConstraint);
    const float pitch = std::clamp(o.ViewPitch, frame.Pose.Pitch - d->ElevationConstraint,
                                   frame.Pose.Pitch + d->ElevationConstraint);
    if (yaw == o.ViewYaw && pitch == o.ViewPitch) return;
    Mat44 m = OrbitToMatrix(o);
    const Mat44 rotation = AnglesToMatrix(pitch, yaw, 0.0f);
    // The rotation rows are replaced but the position row stays, so the camera turns where it
    // stands, and the orbit is then derived again from the result.
    m.r[0] = rotation.r[0];
    m.r[1] = rotation.r[1];
    m.r[2] = rotation.r[2];
    OrbitFromMatrix(m, &o);
}

// Solves the whole placement for the frame, repeating the passes while the state settles. Without
// its data it falls back to the base placement.
void DynamicState::PlaceCamera() {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    if (d == nullptr || data == nullptr) {
        AnimatedState::PlaceCamera();
        return;
    }
    // Comes before anything that evaluates the rail, since the curve's segments may have changed
    // or gone since the last frame.
    RefreshRail();
    DynamicFrame frame;
    BuildFrame(&frame);
    Orbit& o = Frame.Orbit;
    // The pivot is overwritten with its parent-space form, so it has to be supplied afresh before
    // the next placement or the inverse would be applied twice.
    o.Pivot = Mat44_Transform(DynamicPoint(o.Pivot), frame.Pose.ParentInverse);
    Frame.Space = frame.Pose.Parent;
    // Kept before the loop overwrites Transform; follow mode looks from this position in each
    // pass.
    const Vec4 previous = Transform.r[3];
    o.Roll = 0.0f;
    bool first = true;
    do {
        // Depth is read before aiming, which changes the pivot angles, so that BoomDepth eases
        // from the depth the pass began with.
        const float e = OrbitDepth(o);
        o.AimAtFrame(frame.SafeZone, Transform, data->VerticalDamping, data->HorizontalDamping,
                     first && Immediate != 0);
        first = false;
        Transform = OrbitToMatrix(o);
        DollyPoint = frame.Pose.Position;
        // Projects the pivot distance onto the view axis: distance 10 at a pivot yaw of 60 and
        // pitch of 0 is 5. The focus is the point that far ahead, at the pivot's depth but in the
        // middle of the view.
        const float along =
            o.Distance * std::cos(o.PivotYaw * kDynamicDegToRad) * std::cos(o.PivotPitch * kDynamicDegToRad);
        const Vec4 focus = DynamicPoint(Vec4_Sub(Transform.r[3], Vec4_Scale(Transform.r[2], along)));
        // The count is above 1 in all settle passes but the last, so the dolly jumps to what it
        // finds in those and is damped in the final one.
        if (RidesRail()) DollyPoint = RailPoint(focus, frame, SettleIterations > 1);
        SetViewAngles(previous, focus, DollyPoint, frame.Pose.Pitch, frame.Pose.Yaw);
        // Turns a depth back into an orbit distance, the reverse of the projection above: depth 5
        // at a yaw of 60 needs distance 10.
        const float cosines =
            std::cos(o.PivotYaw * kDynamicDegToRad) * std::cos(o.PivotPitch * kDynamicDegToRad);
        // A pivot at right angles to the view has no depth to keep.
        if (std::fabs(cosines) > 1e-6f) o.Distance = BoomDepth(e, DollyPoint, focus) / cosines;
        ConstrainView(frame);
        // Rebuilt for the next pass, whose aiming and depth both read Transform.
        Transform = OrbitToMatrix(o);
    } while (NextPass());
    AfterPlace();
    // Rebuilt once more so that any change AfterPlace makes to the orbit reaches the matrix.
    Transform = OrbitToMatrix(o);
    Frame.FieldOfView = std::clamp(Frame.FieldOfView, frame.FieldOfViewBand[0], frame.FieldOfViewBand[1]);
    ComputeLookRanges();
}

void DynamicState::SaveState(uint8_t* out) const {
    AnimatedState::SaveState(out);
    DynamicPutFloat(out, kRailParamAt, RailParam);
    DynamicPutFloat(out, kRailStepAt, RailStep);
    DynamicPutFloat(out, kFadeStartAt, FadeStart);
}

void DynamicState::RestoreState(const uint8_t* in) {
    AnimatedState::RestoreState(in);
    // No range check is needed here, as RailPoint wraps the parameter before using it.
    const float param = DynamicGetFloat(in, kRailParamAt), step = DynamicGetFloat(in, kRailStepAt),
                fade = DynamicGetFloat(in, kFadeStartAt);
    // Values a checkpoint cannot hold keep the state's own.
    if (std::isfinite(param)) RailParam = param;
    if (std::isfinite(step)) RailStep = step;
    if (std::isfinite(fade)) FadeStart = fade;
}

void DynamicState::RefreshRail() {
    if (RailClient == nullptr) return;
    // The client's rows follow its control points' objects; a client that went leaves no rail.
    fxNurbsCurve* live = fxNurbsCurve_FromObject(RailClient);
    if (live == nullptr) {
        RailClient = nullptr;
        Rail.Curve = nullptr;
        return;
    }
    // Only the curve is renewed; the control point count stays as AttachRail stored it.
    Rail.Curve = live->UpdateSegments();
}

bool DynamicState::ReleaseContext(wadContext* context) {
    // A rail of the package that goes takes the state with it.
    if (RailClient != nullptr && context != nullptr) {
        fxNurbsCurve* live = fxNurbsCurve_FromObject(RailClient);
        if (live == nullptr) {
            RailClient = nullptr;
            Rail.Curve = nullptr;
        } else if (live->owner != nullptr && goGameObject_GetPackageContext(live->owner) == context) {
            return true;
        }
    }
    return AnimatedState::ReleaseContext(context);
}

// --- the track-to-frame state ------------------------------------------------------------------

TrackToFrameState::TrackToFrameState(Blender* owner, Client* client, bool tweenFlag)
    : DynamicState(owner, client, tweenFlag) {}

// Aims the camera so the targets fit their zones, and writes the pivot's new yaw and pitch. The
// pivot as seen from the present camera seeds the solver. Distance becomes the straight-line
// length here, and the caller sets it again from the depth.
void TrackToFrameState::FrameTrack(const DynamicFrame& frame, const Mat44& camera) {
    const dc::tDynamicCamera* d = DynamicData;
    Orbit& o = Frame.Orbit;
    Mat44 view;
    Mat44_InverseAffine(&view, camera);
    const Vec4 l = Mat44_Transform(DynamicPoint(o.Pivot), view);
    o.Distance = std::sqrt(DynamicDot3(l, l));
    float yaw = o.PivotYaw, pitch = o.PivotPitch;
    YawPitchFromDirection(l, &yaw, &pitch, true);
    FrameSolver solver;
    solver.InitDolly(camera, o, frame.Pose.ParentInverse, nullptr, -1.0f, 0.0f, d->MinDistanceToTarget,
                     d->CenterTargets, 0.0f, 0.0f, 0.0f, false, Targets);
    solver.ComputeAnglesWeighted();
    solver.Solve(&pitch, &yaw);
    o.PivotPitch = pitch;
    o.PivotYaw = yaw;
}

// Finds the depth with the lowest framing cost inside the target distance limits, then eases from
// x towards it by the boom damping.
float TrackToFrameState::TrackDepth(float x, Vec4 dollyPoint, Vec4 focus, const DynamicFrame& frame) {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    // Along the camera's back axis, so that a dolly behind the focus is a positive depth.
    float along = DynamicDot3(Vec4_Sub(dollyPoint, focus), Transform.r[2]);
    if (d->BoomRatio < 0.0f) along = -along;
    // This value seeds the search. With a minimum-distance track it is the present depth,
    // otherwise the boom's own depth: a dolly 10 away at ratio 0.3 starts it at 3.
    float start = x;
    if (d->TrackToMinimumDistance == 0) {
        float f = (1.0f - d->BoomRatio) * along;
        if (!HasRailMode())
            f = std::clamp(f, d->MinDistanceToDolly, std::max(d->MinDistanceToDolly, d->MaxDistanceToDolly));
        start = along - f;
    }
    const float lo = d->MinDistanceToTarget, hi = std::max(d->MinDistanceToTarget, d->MaxDistanceToTarget);
    FrameSolver solver;
    solver.InitDolly(Transform, Frame.Orbit, frame.Pose.ParentInverse, nullptr, -1.0f, 0.0f, lo,
                     d->CenterTargets, along, d->MaxDistanceToDolly, d->MinDistanceToDolly,
                     d->TrackToMinimumDistance != 0, Targets);
    const auto cost = [&solver](float depth) { return solver.DollyCost(depth); };
    // The step search evaluates its start without clamping it, so the seed is brought into range
    // first.
    const float found =
        Vec4_GetW(TrackToFrameState_Refine(CurveEvaluator::Of(cost), std::clamp(start, lo, hi), lo, hi));
    const float result = solver.DepthLimits(found, lo, hi);
    if (Immediate != 0) return result;
    return x + (result - x) * DynamicDampedShare(data->BoomDamping, FrameTime);
}

void TrackToFrameState::PlaceCamera() {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr || Data() == nullptr) {
        AnimatedState::PlaceCamera();
        return;
    }
    DynamicFrame frame;
    BuildFrame(&frame);
    // Set before the loop, because the solvers in FrameTrack and TrackDepth are handed these
    // targets.
    Targets.SetFrames(frame.SafeZone, frame.PlayerZone, frame.PlayerRadiusScale);
    Orbit& o = Frame.Orbit;
    o.Pivot = Mat44_Transform(DynamicPoint(o.Pivot), frame.Pose.ParentInverse);
    Frame.Space = frame.Pose.Parent;
    const Vec4 previous = Transform.r[3];
    o.Roll = 0.0f;
    do {
        const float depth = OrbitDepth(o);
        FrameTrack(frame, Transform);
        // The aim changed the pivot angles, so the distance is worked out again to keep the depth
        // the pass began with.
        SetDistanceFromDepth(&o, depth);
        Transform = OrbitToMatrix(o);
        DollyPoint = frame.Pose.Position;
        // Depth already lies along the view axis, so it needs no cosines here.
        const Vec4 focus = DynamicPoint(Vec4_Sub(Transform.r[3], Vec4_Scale(Transform.r[2], depth)));
        SetViewAngles(previous, focus, DollyPoint, frame.Pose.Pitch, frame.Pose.Yaw);
        SetDistanceFromDepth(&o, depth);
        // TrackDepth measures along Transform's back axis, so the matrix has to carry the new view
        // angles first.
        Transform = OrbitToMatrix(o);
        SetDistanceFromDepth(&o, TrackDepth(depth, DollyPoint, focus, frame));
        ConstrainView(frame);
        Transform = OrbitToMatrix(o);
    } while (NextPass());
    AfterPlace();
    Frame.FieldOfView = std::clamp(Frame.FieldOfView, frame.FieldOfViewBand[0], frame.FieldOfViewBand[1]);
    Transform = OrbitToMatrix(o);
    ComputeLookRanges();
}

// Growing this state past the block size stops the build here instead of overrunning a block at
// run time.
static_assert(sizeof(TrackToFrameState) <= kStateBlockBytes, "raise kStateBlockBytes");

} // namespace camera
