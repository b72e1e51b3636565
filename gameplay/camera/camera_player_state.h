// The gameplay camera that follows the hero: each frame it re-derives an orbit about the hero's
// camera-target point from the authored camera transform, bends it with the game camera's pitch
// (the pitch-adjust keys), turns the view towards what it must show (a rail, the combat target,
// rotate targets), follows the game camera's yaw, damps the pivot behind the moving hero and fills
// the orbit and tilt control blocks the blender steers by. Main thread.
//
//   camera::State* s = camera::CreateState(blender, playerCameraClient, false);  // a PlayerState
//   s->Update(dt);
#pragma once

#include "gameplay/camera/camera_state.h"

struct CubicCurve;
struct WadDataView;
class fxNurbsCurve;

namespace dc {
struct tScreenBounds;
struct tPitchAdjust;
struct tPitchAdjust_tKey;
struct tPlayerCamera;
struct tCameraRail;
struct tStrafeAssistFrame;
struct tCameraGlobals;
} // namespace dc

namespace camera {

struct UserControlSettings;

/// `eTiltFrameMode` of a player camera.
enum eTiltFrameMode : uint8_t {
    kTiltFrameNone = 0,
    kTiltFrameCenter = 1,
    kTiltFramePlayer = 2,
    kTiltFrameTarget = 3
};

/// Every field the pitch-adjust keys set, interpolated at pitch x over the keys (in ascending
/// pitch) by a Hermite curve per field; the record's `Pitch` becomes x. Keys out of order are
/// logged once per record.
void ApplyPitchAdjust(const dc::tPitchAdjust& keys, const WadDataView& view, dc::tPitchAdjust_tKey* key,
                      float x);
/// The same over a plain key array.
void ApplyPitchAdjustKeys(const dc::tPitchAdjust_tKey* keys, uint32_t count, dc::tPitchAdjust_tKey* key,
                          float x);

/// The predicted pivot moved towards the target per axis of the yaw frame (right, up, forward)
/// by 1 − h², 1 − v², 1 − b²; a per-frame step, not scaled by time.
Vec4 DampPivot(Vec4 prediction, Vec4 target, float yaw, float horizontal, float vertical, float boom);

/// The frame angles (top, left, bottom, right; degrees) of a screen rect at a field of view.
void RectToFrameAngles(const dc::tScreenBounds& rect, float fieldOfView, float out[4]);

/// The strafe assist's proximity guard of a horizontal distance (already shrunk by the
/// approach): 0 inside the inner guard, rising to 1 a tenth past the outer; guards 1e-5 or
/// less apart make a step at the inner guard.
float ProximityGuard(float distance, float inner, float outer);

/// What the strafe assist reads of the frame: the game camera, the hero, the movement stick.
struct StrafeFrame {
    Mat44 Camera = Mat44_Identity();
    Vec4 HeroPosition = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 HeroVelocity = Vec4_Zero();
    float FieldOfView = 90.0f;
    float Dt = 0.0f;
    /// The movement stick's x (0 while its axis is off) and y (0 unless both are on).
    float StickX = 0.0f;
    float StickY = 0.0f;
};
/// The strafe assist's turn (degrees) over the entries with targets: each soldier's screen
/// band (pro or con by the side the hero moves to), its weights, depth and proximity guard, the
/// group factor and the stick factors; a turn against the movement side only for a lone
/// engaged soldier. Sets each such entry's `Scale` and asks for its target's visibility.
float StrafeAssistTurn(const dc::tStrafeAssistFrame& record, const dc::tCameraGlobals& globals,
                       const StrafeFrame& frame, TargetList& targets);
/// The turn capped at the rotate speed × dt and scaled by the script's assist scale; 0 while
/// the camera-assist option is off.
float StrafeAssistYaw(float turn, float maxRotateSpeed, float dt, const UserControlSettings& user);

/// The NURBS curve of that name in the streamed packages that have loaded, in slot order (the
/// first match wins); null for a null or empty name or when none holds it.
fxNurbsCurve* FindCurveByName(const char* name);

/// The parameter of the nearest of n evenly spaced points of the curve (the first of equals); an
/// open curve's samples take in both ends.
float CurveNearestParam(const CubicCurve& curve, Vec4 point, int32_t samples);
/// The nearest parameter found from `from` by the path search (PathTracker::Refine: steps from
/// 0.0005 that grow while the distance falls, at most 1000 trials); around the ends of a closed
/// curve. A start before the curve begins (-1: none yet) searches it all.
float CurveLocalNearestParam(const CubicCurve& curve, Vec4 point, float from);
/// An animation driven by a rail: the parameter nearest to the point found from `from`, and the
/// player's time `scale` × that parameter. Answers the parameter.
float DriveRail_Step(const CubicCurve& curve, Vec4 point, float from, float scale, anmPlayer* player);

/// What a rail gives the view for the hero at a point: the hero's parameter, the view yaw and
/// pitch along the rail `CurveAdvance` ahead (backwards with `FlipCurve`), and the state weight
/// by the hero's distance from that point (-1 when `MaxDistance` is negative: left alone).
struct RailAim {
    float Param = 0.0f;
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    float Weight = -1.0f;
};
RailAim AimAlongCurve(const CubicCurve& curve, const dc::tCameraRail& rail, Vec4 hero, float param);

class PlayerState : public State {
public:
    PlayerState(Blender* owner, Client* client, bool tweenFlag);
    ~PlayerState() override = default;

    void Update(float dt) override;
    void PostUpdate(const Mat44& camera, float fieldOfView, float ranges[4]) override;
    bool OfferTarget(goClient* target, bool flag) override;
    bool ReleaseContext(wadContext* context) override;

    /// OfferTarget's test alone: the name pattern, else the player's marked targets while the
    /// camera frames targets, else the base filter.
    bool WouldTakeTarget(goClient* target) const;
    /// The creature's combat target changed: the combat entries go and the object's best
    /// active camera target comes in as the combat entry. The caller resolves the creature's
    /// combat handle; the same object again changes nothing.
    void UpdateCombatTarget(goGameObject* combatTarget);
    /// The frame's assist turn (`AssistYaw`, degrees) towards the soldiers the hero strafes
    /// past, capped by the record's rotate speed; 0 while the camera-assist option is off.
    void StrafeAssist(const dc::tStrafeAssistFrame& record, float dt);
    /// The authored camera: the client's local transform times a frame turned by yaw and
    /// standing at the point.
    Mat44 AuthoredTransform(float yaw, Vec4 point) const;
    void ResetGroundValues();
    /// 1 and the view along the rail when a rail and its curve exist (the state's weight by
    /// the hero's distance from it); else 0, nothing changed.
    float AimAlongRail(const dc::tCameraRail& rail);
    /// The multi-target framing of the look targets: the cap, the frames of each entry, the
    /// solver's pivot angles (damped by `TargetFrameDamping`), the depth kept.
    void FrameTargetList(float dt);
    /// The weight the view turned towards the combat targets' centre (0..1).
    float AimAtCombatTarget(float dt);
    /// The weight the view turned towards the rotate targets' weighted centre.
    float AimAtTargets();
    /// The yaw turned towards the focus by the follow record's angle and speed factors.
    float FollowYaw(Vec4 focus, Vec4 cameraPosition, float yaw) const;

    const dc::tPlayerCamera* PlayerData = nullptr;
    goGameObject* CombatTargetObject = nullptr;
    float SlopePitch = 0.0f;
    Vec4 PreviousCombatCentre = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 SmoothedCombatCentre = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    fxNurbsCurve* Rail = nullptr;
    float RailParam = -1.0f;
    /// This frame's view weight (step 11) and follow share (step 12), for inspection.
    float ViewWeight = 0.0f;
    float FollowShare = 0.0f;
};

} // namespace camera
