// The dynamic camera states of `tDynamicCamera` records: `DynamicState` keeps the pivot between
// its targets inside a safe zone, runs a boom that follows them at authored distances and turns
// the view by per-axis modes; `TrackToFrameState` frames all of its targets with the
// multi-target solver and searches its boom depth. Main thread; built by camera::CreateState.
//
//   camera::State* s = camera::CreateState(blender, client, false); // a TrackToFrameState
//   s->Update(dt);                                                    // placed, damped, framed
#pragma once

#include "gameplay/camera/authored/camera_rail.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_state.h"

#include <cstdint>

class fxNurbsCurve;

namespace camera {

class FrameSolver;

/// Per-axis view modes of `Elevation` and `Rotation`.
enum eDynamicMode : uint8_t { kFollow = 0, kFixed = 1, kPoint = 2, kRail = 3, kStick = 4 };

/// What a dynamic state places itself by, built each frame from its client.
struct DynamicFrame {
    camera::Pose Pose;
    float FieldOfViewBand[2] = {0.01f, 178.0f};
    float SafeZone[4] = {};   // top, left, bottom, right (degrees)
    float PlayerZone[4] = {}; // the same for the player's entries
    float PlayerRadiusScale = 1.0f;
};

class DynamicState : public AnimatedState {
public:
    DynamicState(Blender* owner, Client* client, bool tweenFlag);
    ~DynamicState() override = default;

    void Update(float dt) override;
    void SaveState(uint8_t* out) const override;
    void RestoreState(const uint8_t* in) override;
    bool ReleaseContext(wadContext* context) override;
    void PlaceCamera() override;
    /// Called after placement; nothing by default.
    virtual void AfterPlace() {}

    /// The pose, the field-of-view band and the safe-zone angles at the state's field of view.
    void BuildFrame(DynamicFrame* frame) const;
    /// The view angles by axis mode from the camera's previous position, the focus and the dolly
    /// point; yaws of near-vertical directions are kept.
    void SetViewAngles(Vec4 previousCamera, Vec4 focus, Vec4 dollyPoint, float authoredPitch,
                       float authoredYaw);
    /// The boom's depth for the orbit's depth e (boom modes from the dolly point), kept within the
    /// target distances and damped unless immediate.
    float BoomDepth(float e, Vec4 dollyPoint, Vec4 focus) const;
    /// The view angles kept within the authored constraints about the pose's angles.
    void ConstrainView(const DynamicFrame& frame);
    bool HasBoomMode() const;
    bool HasRailMode() const;
    /// A rail mode on a rail with control points: the rail steps run.
    bool RidesRail() const { return HasRailMode() && Rail.Valid(); }

    /// Construction's rail steps on this rail: shared with a state on the same rail (same
    /// `identity`) or started by `DollyStartDefault` or the initial search, and the fade's start.
    void AttachRail(const DollyRail& rail, const void* identity);
    /// The initial rail search: the lowest cost of n + 1 samples along the rail.
    float InitialRailParam(const DynamicFrame& frame);
    /// The dolly point on the rail for the focus; RailParam moves towards the best parameter
    /// (taken at once while `settling`), and the rail fade sets the weight.
    Vec4 RailPoint(Vec4 focus, const DynamicFrame& frame, bool settling);
    /// The candidate cost's settings shared by the rail searches.
    RailCandidate MakeCandidate(const DynamicFrame& frame) const;
    /// The rail searches price the fight line (`DollyObscuredBoss` or `DollyObscuredPlayer`).
    bool FollowsFightLine() const;
    void InitFightLine(FrameSolver* solver, const DynamicFrame& frame, float railParameter) const;
    /// The fade's weight at rail parameter x.
    float RailFadeWeight(float x) const;
    /// The rail's rows from its curve client (none once the client is gone).
    void RefreshRail();

    Vec4 DollyPoint = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    fxNurbsCurve* RailClient = nullptr; // the curve client the rail is read from, or none
    DollyRail Rail;
    const void* RailIdentity = nullptr; // states on the same rail share its parameter
    float RailParam = -1.0f;
    float RailStep = 0.05f;
    float FadeStart = 0.0f;
    int32_t SettleIterations = 4;
    float FrameTime = 0.0f;

protected:
    /// Runs one placement pass count: SettleIterations passes once, then one a frame. Returns
    /// whether another pass follows.
    bool NextPass();
};

class TrackToFrameState : public DynamicState {
public:
    TrackToFrameState(Blender* owner, Client* client, bool tweenFlag);
    ~TrackToFrameState() override = default;

    void PlaceCamera() override;
    /// The pivot angles that bring the look targets into their frames, seen from the camera.
    void FrameTrack(const DynamicFrame& frame, const Mat44& camera);
    /// The boom depth from depth x: a search of the solver's dolly cost between the target
    /// distances, kept by the targets' depth limits and damped unless immediate.
    float TrackDepth(float x, Vec4 dollyPoint, Vec4 focus, const DynamicFrame& frame);
};

} // namespace camera
