// Aim assist's half of the camera targets: the shape tests a target on screen makes against the
// player's aim ray (a zoom-snap sphere, an aim sphere, an aim cylinder standing on its creature),
// and the frame's results they feed: the candidate list (at most 32, by horizontal distance) and
// the single nearest zoom-snap target. The server empties both at the end of its update. Main
// thread.
//
//   camera::AimShape shape{data, position, target};
//   if (camera::AimCandidate c; camera::TestAimSphere(shape, frame, ranges, &c))
//   camera::AimAssist::AddCandidate(c);
#pragma once

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"

#include <cstdint>

class goCreature;
class goGameObject;
class goSoldier;

namespace dc {
struct tAimAssistRange;
struct tCameraTarget;
} // namespace dc

namespace camera {

class ControlState;
struct Frame;
class Target;
struct TargetFrameInfo;

struct AimCandidate {
    goSoldier* Creature = nullptr;
    const camera::Target* Target = nullptr;
    float Distance = 0.0f;    // horizontal, from the aim origin
    float Closeness = 0.0f;   // 1 on the aim line, 0 at the shape's radius
    float RangeWeight = 0.0f; // of Distance on the aim-assist range
    Vec4 Velocity = Vec4_Zero();
    Vec4 Point = Vec4_Zero();
};

class AimAssist {
public:
    static constexpr uint32_t kMaxCandidates = 32;
    static constexpr float kNoSnapAngle = 3.4028235e38f;

    /// In order of Distance, behind equal ones; a full list drops a candidate no entry exceeds,
    /// else its farthest entry.
    static void AddCandidate(const AimCandidate& candidate);
    /// A strictly smaller |angle| takes the frame's zoom snap.
    static void OfferSnapCandidate(const camera::Target* target, float angle);
    /// No candidates, no snap target, the snap angle back to the largest float.
    static void ResetCandidates();

    static uint32_t CandidateCount();
    static const AimCandidate* Candidates();
    static float NearestZoomSnapAngle();
    static const camera::Target* NearestZoomSnapTarget();
};

/// What the assist reads of the frame: the two sticks (deflected only with both axes enabled),
/// the player creature's position and velocity, and the frame time.
struct AimAssistInput {
    bool CameraStickDeflected = false;
    bool MoveStickDeflected = false;
    Vec4 PlayerPosition = Vec4_Zero();
    Vec4 PlayerVelocity = Vec4_Zero();
    float Dt = 0.0f;
    /// The user's aim-assist setting.
    bool AimAssistOn = false;
};

/// The tuning zoom snap reads (the globals' ZoomSnap values).
struct ZoomSnapTuning {
    const dc::tAimAssistRange* Range = nullptr;
    const dc::tCameraRecenter* Recenter = nullptr;
    bool ControlLock = false;
    float AssistDuration = 0.0f;
    float StickCancelZone = 0.0f;
    float FarThreshold = -1.0f, NearThreshold = -1.0f;
    float UpLimit = 0.0f, DownLimit = 0.0f;
};
ZoomSnapTuning ZoomSnapTuning_FromGlobals();

/// A snap target as zoom snap sees it: its id, world point and snap radius.
struct ZoomSnapTargetInfo {
    uint64_t Id = 0;
    Vec4 Position = Vec4_Zero();
    float Radius = 0.0f;
};
/// How zoom snap finds its targets: the frame's nearest one described, and one by id while
/// the snap runs (false once it is gone). The defaults read camera targets and their ids.
struct ZoomSnapAnswers {
    bool (*describe)(const camera::Target* target, ZoomSnapTargetInfo* out) = nullptr;
    bool (*resolve)(uint64_t id, ZoomSnapTargetInfo* out) = nullptr;
};
ZoomSnapAnswers& ZoomSnap_Answers();

/// Zoom snap: 0 idle, 1 requested (by the aiming code), 2 recentering onto the target, 3
/// easing the aim onto it.
struct ZoomSnapState {
    int32_t Phase = 0;
    dc::tCameraRecenter Recenter{};
    uint64_t TargetId = 0;
    Vec4 AimOffset = Vec4_Zero();
    float Timer = 0.0f;
    float Duration = 0.0f;
    void Clear();
};

/// The blender's assist state; the outputs are this frame's.
struct AimAssistState {
    bool Enabled = false;
    float Friction = 0.0f;
    float ShiftYaw = 0.0f;
    float ShiftPitch = 0.0f;
    ZoomSnapState ZoomSnap;

    void Enable() { Enabled = true; }
    void Disable() { Enabled = false; }
    /// The aiming code asks for a snap.
    void RequestZoomSnap() { ZoomSnap.Phase = 1; }
    /// Cleared outputs; then, with an aim camera and the assist on, the friction of the frame's
    /// candidates while the camera stick is deflected and the drag along with the nearest one
    /// while the movement stick is.
    void Update(const AimAssistInput& input, bool hasAimCamera);
    /// Zoom snap's step on the frame and the control state (the aim ray and the tuning given).
    void ZoomSnapStep(const Frame& frame, ControlState* control, Vec4 aimOrigin, Vec4 aimDirection,
                      float playerYaw, float dt, const ZoomSnapTuning& tuning);
};

/// The tuning the tests read (the globals' aim-assist and zoom-snap ranges).
struct AimRanges {
    const dc::tAimAssistRange* AimAssist = nullptr;
    const dc::tAimAssistRange* ZoomSnap = nullptr;
};

/// The owner creature as the aim tests see it (its answers come from the creature code).
struct AimCreature {
    goSoldier* Soldier = nullptr;
    Vec4 Position = Vec4_Zero();
    Vec4 Velocity = Vec4_Zero();
    float CapsuleHeight = 0.0f;
};

/// What a target brings to the tests: its data, its world point and itself.
struct AimShape {
    const dc::tCameraTarget* Data = nullptr;
    Vec4 Position = Vec4_Zero();
    const camera::Target* Self = nullptr;
    /// Without a creature the tests that need one answer nothing.
    const AimCreature* Creature = nullptr;
};

/// Whether the segment origin + direction × [0, range] meets the sphere (an origin inside always
/// does), and the angle (radians) between the direction and the centre.
bool RaySphereAngle(Vec4 origin, Vec4 direction, float range, Vec4 centre, float radius, float* angle);
/// The radius a full screen angle (degrees) covers at the distance from → to; the given radius
/// instead when it is not negative and not larger.
float RadiusFromScreenAngle(Vec4 from, Vec4 to, float angle, float radius);
/// Near → mid radius from MinCutoff to MidPoint, mid → far on to MaxCutoff, 0 outside.
float AimCylinderRadius(const dc::tCameraTarget& data, const dc::tAimAssistRange& range, float x);

/// The zoom-snap sphere: offers the target to the frame's snap when the aim ray passes it.
void TestZoomSnap(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges);
/// The aim sphere; nothing for a radius of 0 or less.
bool TestAimSphere(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges,
                   AimCandidate* out);
/// The upright cylinder on the creature from the target's offset height up by the capsule.
bool TestAimCylinder(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges,
                     AimCandidate* out);

/// What the aim camera asks of the weapons: the name hash of the camera the player's held
/// throwable names (0: none). Null until the attachment system answers: then there is no aim
/// camera at all.
struct AimCameraAnswers {
    uint64_t (*throwableCamera)(goGameObject* player) = nullptr;
};
AimCameraAnswers& Aim_CameraAnswers();
/// The camera aimed through when the throwable names none (0: none).
void SetDefaultAimCamera(uint64_t nameHash);
/// The aim camera's name hash: the throwable's camera, else the default; 0 without a player or
/// an attachment system.
uint64_t GetAimCameraId();
/// The creature is out of aim assist and lock-on: its behaviour says so, its move system carries
/// flag 512, or it is dead or dying (a question the creature code does not answer is no).
bool IsTargetUnavailable(goCreature* creature);
/// The view ray of the aim camera; false (nothing written) when there is no such camera.
bool GetAimRay(Vec4* origin, Vec4* direction);
/// The translation of the aim camera's world matrix; zero without one.
Vec4 GetAimOffset();

} // namespace camera
