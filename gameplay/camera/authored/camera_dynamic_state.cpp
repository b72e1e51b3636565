#include "gameplay/camera/authored/camera_dynamic_state.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/authored/camera_curve_search.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame_solver.h"
#include "gameplay/camera/camera_framing.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_player_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camera {
namespace {

constexpr float kDynamicDegToRad = 0.017453292f;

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

Vec4 DynamicPoint(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}

// The part of a step a damping of d keeps over the frame: 1 - d^(60 t); no damping when d is 0.
float DynamicDampedShare(float damping, float dt) {
    if (damping == 0.0f) return 1.0f;
    return 1.0f - std::pow(damping, 60.0f * dt);
}

// The saved rail values follow the animated state's clip value (offset 40).
constexpr uint32_t kRailParamAt = 44, kRailStepAt = 48, kFadeStartAt = 52;
static_assert(kFadeStartAt + 4 <= kStateSaveBytes);

} // namespace

DynamicState::DynamicState(Blender* owner, Client* client, bool tweenFlag)
    : AnimatedState(owner, client, tweenFlag) {
    Immediate = 1;
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr) return;
    // The rail's curve and its search costs are not followed yet: the rail steps are skipped.
    if (HasRailMode() && d->Curve != nullptr && d->Curve[0] != '\0') Host().unbuilt(Unbuilt::kDynamicRail);
    DynamicFrame frame;
    BuildFrame(&frame);
    DollyPoint = frame.Pose.Position;
    (void)UpdatePivot();
    Transform = OrbitToMatrix(Frame.Orbit);
    Frame.FieldOfView = std::clamp(Frame.FieldOfView, frame.FieldOfViewBand[0], frame.FieldOfViewBand[1]);
}

bool DynamicState::HasBoomMode() const {
    const dc::tDynamicCamera* d = DynamicData;
    return d != nullptr &&
           (d->Elevation == kPoint || d->Elevation == kRail || d->Rotation == kPoint || d->Rotation == kRail);
}

bool DynamicState::HasRailMode() const {
    const dc::tDynamicCamera* d = DynamicData;
    return d != nullptr && (d->Elevation == kRail || d->Rotation == kRail);
}

void DynamicState::Update(float dt) {
    FrameTime = dt;
    AnimatedState::Update(dt);
}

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
    frame->FieldOfViewBand[0] = std::clamp(fov - band, 0.01f, 178.0f);
    frame->FieldOfViewBand[1] = std::clamp(fov + band, 0.01f, 178.0f);
    if (d == nullptr) return;
    const float at = Frame.FieldOfView > 0.0f ? Frame.FieldOfView : fov;
    RectToFrameAngles(d->SafeZone, at, frame->SafeZone);
    if (d->UsePlayerSafeZone != 0 || d->TrackToFrameTargets != 0) {
        RectToFrameAngles(d->PlayerSafeZone, at, frame->PlayerZone);
        frame->PlayerRadiusScale = 0.0f;
    } else {
        std::copy(frame->SafeZone, frame->SafeZone + 4, frame->PlayerZone);
        frame->PlayerRadiusScale = 1.0f;
    }
}

bool DynamicState::NextPass() {
    if (SettleIterations == 0) return false;
    return --SettleIterations != 0;
}

void DynamicState::SetViewAngles(Vec4 previousCamera, Vec4 focus, Vec4 dollyPoint, float authoredPitch,
                                 float authoredYaw) {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr) return;
    Orbit& o = Frame.Orbit;
    const auto angles = [&](uint8_t mode, float* yaw, float* pitch) {
        if (mode == kFollow) {
            YawPitchFromDirection(Vec4_Sub(focus, previousCamera), yaw, pitch, true);
        } else if (mode == kPoint || mode == kRail) {
            const Vec4 v = d->BoomRatio < 0.0f ? Vec4_Sub(dollyPoint, focus) : Vec4_Sub(focus, dollyPoint);
            YawPitchFromDirection(v, yaw, pitch, true);
        }
    };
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

float DynamicState::BoomDepth(float e, Vec4 dollyPoint, Vec4 focus) const {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    if (d == nullptr || data == nullptr) return e;
    float c = e;
    if (HasBoomMode()) {
        c = DynamicDot3(Vec4_Sub(dollyPoint, focus), Transform.r[2]);
        float f = (1.0f - d->BoomRatio) * c;
        if (!HasRailMode())
            f = std::clamp(f, d->MinDistanceToDolly, std::max(d->MinDistanceToDolly, d->MaxDistanceToDolly));
        c -= f;
    }
    const float lo = d->MinDistanceToTarget, hi = std::max(d->MinDistanceToTarget, d->MaxDistanceToTarget);
    const float depth = d->BoomRatio >= 0.0f ? std::clamp(c, lo, hi) : std::fabs(std::clamp(c, -hi, -lo));
    if (Immediate != 0) return depth;
    return e + (depth - e) * DynamicDampedShare(data->BoomDamping, FrameTime);
}

void DynamicState::ConstrainView(const DynamicFrame& frame) {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr || (d->RotationConstraint >= 180.0f && d->ElevationConstraint >= 90.0f)) return;
    // The rail-relative form needs the rail; without one the world form applies.
    Orbit& o = Frame.Orbit;
    const float yaw =
        ClampAngle(o.ViewYaw, frame.Pose.Yaw - d->RotationConstraint, frame.Pose.Yaw + d->RotationConstraint);
    const float pitch = std::clamp(o.ViewPitch, frame.Pose.Pitch - d->ElevationConstraint,
                                   frame.Pose.Pitch + d->ElevationConstraint);
    if (yaw == o.ViewYaw && pitch == o.ViewPitch) return;
    Mat44 m = OrbitToMatrix(o);
    const Mat44 rotation = AnglesToMatrix(pitch, yaw, 0.0f);
    m.r[0] = rotation.r[0];
    m.r[1] = rotation.r[1];
    m.r[2] = rotation.r[2];
    OrbitFromMatrix(m, &o);
}

void DynamicState::PlaceCamera() {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    if (d == nullptr || data == nullptr) {
        AnimatedState::PlaceCamera();
        return;
    }
    DynamicFrame frame;
    BuildFrame(&frame);
    Orbit& o = Frame.Orbit;
    o.Pivot = Mat44_Transform(DynamicPoint(o.Pivot), frame.Pose.ParentInverse);
    Frame.Space = frame.Pose.Parent;
    const Vec4 previous = Transform.r[3];
    o.Roll = 0.0f;
    bool first = true;
    do {
        const float e = OrbitDepth(o);
        o.AimAtFrame(frame.SafeZone, Transform, data->VerticalDamping, data->HorizontalDamping,
                     first && Immediate != 0);
        first = false;
        Transform = OrbitToMatrix(o);
        DollyPoint = frame.Pose.Position;
        const float along =
            o.Distance * std::cos(o.PivotYaw * kDynamicDegToRad) * std::cos(o.PivotPitch * kDynamicDegToRad);
        const Vec4 focus = DynamicPoint(Vec4_Sub(Transform.r[3], Vec4_Scale(Transform.r[2], along)));
        SetViewAngles(previous, focus, DollyPoint, frame.Pose.Pitch, frame.Pose.Yaw);
        const float cosines =
            std::cos(o.PivotYaw * kDynamicDegToRad) * std::cos(o.PivotPitch * kDynamicDegToRad);
        // A pivot at right angles to the view has no depth to keep.
        if (std::fabs(cosines) > 1e-6f) o.Distance = BoomDepth(e, DollyPoint, focus) / cosines;
        ConstrainView(frame);
        Transform = OrbitToMatrix(o);
    } while (NextPass());
    AfterPlace();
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
    const float param = DynamicGetFloat(in, kRailParamAt), step = DynamicGetFloat(in, kRailStepAt),
                fade = DynamicGetFloat(in, kFadeStartAt);
    // Values a checkpoint cannot hold keep the state's own.
    if (std::isfinite(param)) RailParam = param;
    if (std::isfinite(step)) RailStep = step;
    if (std::isfinite(fade)) FadeStart = fade;
}

bool DynamicState::ReleaseContext(wadContext* context) {
    // The rail is not kept yet, so nothing of it belongs to a context.
    return AnimatedState::ReleaseContext(context);
}

// --- the track-to-frame state ------------------------------------------------------------------

TrackToFrameState::TrackToFrameState(Blender* owner, Client* client, bool tweenFlag)
    : DynamicState(owner, client, tweenFlag) {}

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

float TrackToFrameState::TrackDepth(float x, Vec4 dollyPoint, Vec4 focus, const DynamicFrame& frame) {
    const dc::tDynamicCamera* d = DynamicData;
    const dc::tCamera* data = Data();
    // Along the camera's back axis, so that a dolly behind the focus is a positive depth.
    float along = DynamicDot3(Vec4_Sub(dollyPoint, focus), Transform.r[2]);
    if (d->BoomRatio < 0.0f) along = -along;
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
    Targets.SetFrames(frame.SafeZone, frame.PlayerZone, frame.PlayerRadiusScale);
    Orbit& o = Frame.Orbit;
    o.Pivot = Mat44_Transform(DynamicPoint(o.Pivot), frame.Pose.ParentInverse);
    Frame.Space = frame.Pose.Parent;
    const Vec4 previous = Transform.r[3];
    o.Roll = 0.0f;
    do {
        const float depth = OrbitDepth(o);
        FrameTrack(frame, Transform);
        SetDistanceFromDepth(&o, depth);
        Transform = OrbitToMatrix(o);
        DollyPoint = frame.Pose.Position;
        const Vec4 focus = DynamicPoint(Vec4_Sub(Transform.r[3], Vec4_Scale(Transform.r[2], depth)));
        SetViewAngles(previous, focus, DollyPoint, frame.Pose.Pitch, frame.Pose.Yaw);
        SetDistanceFromDepth(&o, depth);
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

static_assert(sizeof(TrackToFrameState) <= kStateBlockBytes, "raise kStateBlockBytes");

} // namespace camera
