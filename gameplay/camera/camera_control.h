// How the view yaw and pitch answer the right stick or the mouse: the control blocks a camera
// resolves each frame from its control, constraint and recenter records and the user's speed
// settings; the yaw and pitch ranges that hold the view, with a soft zone near their edges; how
// the view follows ranges that move or shrink; and recentering, which brings the view back into
// a range after a wait or at once. The camera blender keeps one `camera::ControlState` for the
// game camera and runs its update on the blended frame; concrete states build the control
// blocks of their frames with the functions here. Degrees; angles wrapped into [−180, 180).
// Main thread.
//
//   camera::ControlParams block;
//   camera::BuildControlParams(&block, control, recenter, constraints, viewYaw, heroYaw, viewPitch, false);
//   camera::ControlFrame frame;                        // dt, movement, stick, the player's answers
//   blenderControl.Update(&blendedFrame, frame, false); // the frame's view angles follow the stick
#pragma once

#include "gameplay/camera/camera_frame.h"

#include <cstdint>

namespace dc {
struct tCameraControl;
struct tCameraControlConstraints;
struct tCameraControlScale;
struct tCameraRecenter;
} // namespace dc

namespace camera {

/// `eRotationSpace` of the constraint and recenter records.
enum eRotationSpace : uint8_t {
    kLegacy = 0,
    kWorld = 1,
    kPlayer = 2,
    kCamera = 3,
    kCustom4 = 4,
    kCustom5 = 5,
    kCustom8 = 8,
};
/// `eControlType` of a control record.
enum eControlType : uint8_t { kNavigation = 0, kCombat = 1, kAiming = 2, kBoat = 3, kDragon = 4, kUnsullied = 5 };

/// The user's camera settings as the applied options hand them over.
struct UserControlSettings {
    /// Whole steps 0..10: camera, camera mouse, aim, mouse aim; horizontal then vertical.
    uint8_t SpeedSteps[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    bool InvertRotation = false;
    bool InvertElevation = false;
    /// The mouse sensitivity curve: both scales 1/P + (1/Q − 1/P)(s × 0.1)^power.
    bool MouseCurve = false;
    float CurveP = 1.0f, CurveQ = 1.0f, CurvePower = 1.0f;
    bool AimAssist = false;
    bool AimSnap = false;
    bool LockOn = false;
    bool RecenterOnAttack = false;
    bool CameraAssist = false;
    /// The scale a script gives the camera assist.
    float AssistScale = 1.0f;
};
UserControlSettings& Control_UserSettings();
/// A script's speed value as a whole step: rounded and clamped into 0..10, so that the scale
/// mapping is defined for every value.
uint8_t Control_SpeedStep(float value);

/// The user scale m(s) of a whole speed step between the record's min and max.
float UserScaleOfStep(uint8_t step, float min, float max);
/// The horizontal and vertical user scales of a control type: the first `ControlScale` entry of
/// the globals with that type decides (none: (1, 1)); `mouse` when the mouse is the device.
void UserControlScale(uint8_t controlType, bool mouse, float* horizontal, float* vertical);
/// The same over a given entry (null: (1, 1)).
void UserControlScaleOf(const dc::tCameraControlScale* scale, bool mouse, float* horizontal, float* vertical);
/// Valid and the 16 speeds from the record with the user scale; without a record those fields
/// cleared.
void ResolveControlSpeeds(ControlParams* block, const dc::tCameraControl* control, bool mouse = false);

/// (value, max) when max ≥ 0; else the arc from right to left about the reference.
AngleRange RangeFromLimits(float value, float max, float reference, float right, float left);
/// (centre − half, centre + half), both wrapped.
void RangeToLimits(AngleRange range, float* low, float* high);
/// half = ((high − low) mod 360) / 2, centre = wrap(low + half).
AngleRange LimitsToRange(float low, float high);
inline bool IsUnconstrained(AngleRange r) {
    return r.Half >= 180.0f;
}
/// The angle brought into centre ± half (the relative angle wrapped first).
float ClampToRange(AngleRange range, float angle);
/// |wrap(angle − centre)| ≤ half + 0.5.
bool InRange(AngleRange range, float angle);

/// The recenter values a record resolves to (the last 16 values of a control block).
struct RecenterParams {
    float TimeStartH = -1.0f, TimeDurationH = 0.0f, TimeStartV = -1.0f, TimeDurationV = 0.0f;
    float MoveStartH = -1.0f, MoveDistanceH = 0.0f, MoveStartV = -1.0f, MoveDistanceV = 0.0f;
    float EaseIn = 1.0f, EaseOut = 1.0f, LengthIn = 1.0f, LengthOut = 1.0f;
    AngleRange TriggerYaw, TriggerPitch, ReturnYaw, ReturnPitch;
};
/// A recenter record resolved about the camera and player yaw by its rotation space; without a
/// record nothing is timed and the ranges are (0, 360) and (0, 90).
RecenterParams ResolveRecenter(const dc::tCameraRecenter* recenter, float cameraYaw, float playerYaw,
                               float cameraPitch);
void RecenterParams_Apply(ControlParams* block, const RecenterParams& recenter);
RecenterParams RecenterParams_Of(const ControlParams& block);

/// What the rotation spaces ask of the player: the horizontal velocity of the vehicle it rides
/// while that vehicle's simulation runs (false otherwise).
struct ControlPlayerAnswers {
    bool (*ridingVehicleVelocity)(Vec4* velocity) = nullptr;
};
ControlPlayerAnswers& Control_PlayerAnswers();

/// The whole block: speeds, recenter, ranges by the control or closed/open defaults, the
/// constraints, start-centred closing, the pitch inside ±89 and the triggers and returns inside
/// the ranges.
void BuildControlParams(ControlParams* block, const dc::tCameraControl* control, const dc::tCameraRecenter* recenter,
                        const dc::tCameraControlConstraints* constraints, float cameraYaw, float playerYaw,
                        float cameraPitch, bool startCentred);
/// The constraint ranges, triggers and returns of a constraints record by its rotation space.
void ApplyConstraints(ControlParams* block, const dc::tCameraControlConstraints& constraints, float cameraYaw,
                      float playerYaw, float cameraPitch);
/// The other range inside the constraint: the overlap, or a closed range at the nearer end.
AngleRange IntersectRanges(AngleRange constraint, AngleRange other);
AngleRange BlendRanges(AngleRange a, AngleRange b, float t);

/// The soft zone: a relative angle moved by delta inside [lo, hi]; near the edges the move
/// slows so that the angle approaches hi + limit × w without passing it. An angle already at or
/// beyond that asymptote continues from just inside it.
float SoftConstrain(float angle, float delta, float lo, float hi, float ratio, float minimum, float limit);

/// One axis's response (degrees; range by centre and half).
struct AxisResponse {
    float Input = 0.0f; // signed, after inversion
    float Speed = 0.0f, Acceleration = 0.0f, MaxThreshold = 0.0f, Decay = 0.0f;
    float MaxVelocity = 0.0f, FrictionVelocityMax = 0.0f;
    float Dt = 0.0f;
    AngleRange Range;
    float Ratio = 0.0f, Minimum = 0.0f, Limit = 0.0f;
};
/// The extras of an axis: friction, assist shift, constraint push and recenter delta.
struct AxisExtras {
    float Friction = 0.0f, Assist = 0.0f, Push = 0.0f, Recenter = 0.0f;
};
/// The stick response: momentum, soft zone and the range clamp. A frame with dt ≤ 0 moves by
/// its recenter delta and assist shift only.
void IntegrateAxis(float* angle, float* momentum, float* rate, const AxisResponse& axis, const AxisExtras& extras);
/// The mouse response: the input moves the angle directly, no momentum.
void IntegrateAxisDirect(float* angle, float* momentum, float* rate, const AxisResponse& axis,
                         const AxisExtras& extras);
/// The same response for a plain value clamped into [low, high].
void IntegrateLinear(float* value, float* momentum, float input, bool invert, float speed, float dt, float low,
                     float high);

/// The range follow: a narrower range pulls the angle in (scaled in friction mode, through the
/// soft zone otherwise); a wider one moves it with its centre in hard mode.
float FollowRange(AngleRange range, AngleRange previous, float angle, bool friction, bool hard, float ratio,
                  float minimum, float limit);

/// One recenter sub-state: 0 waiting, 1 moving, 2 done. While the move's progress has not
/// passed Hold, the recenter holds the view and input is ignored.
struct RecenterStep {
    int32_t Phase = 0;
    float Progress = 0.0f;
    bool Active = false;
    float Hold = -1.0f;
};

/// The camera stick (or mouse) this frame: yaw to the right and pitch up, −1..1 (mouse: its
/// per-frame counts).
struct ControlInput {
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    bool YawEnabled = true;
    bool PitchEnabled = true;
    bool Mouse = false;
    /// The movement stick is deflected with both its axes enabled (the aim assist's tracking).
    bool MoveDeflected = false;
    /// The movement stick: x while its horizontal axis is enabled, y while both are (else 0).
    float MoveX = 0.0f;
    float MoveY = 0.0f;
};
/// The tuning of the globals the control update reads.
struct ControlTuning {
    float SoftConstraintLimit = 0.0f;
    float SoftConstraintMinimum = 0.0f;
    float FrictionRotationVelocityMax = 0.0f;
};
ControlTuning ControlTuning_FromGlobals();
/// What the update asks of the subject this frame.
struct ControlSubject {
    float PlayerYaw = 0.0f;
    /// The subject's own turn this frame (its vehicle's angular velocity × dt, else its turn).
    float YawChange = 0.0f;
    bool CombatSituation = false;
    bool LockedOn = false;
    bool LockButtonHeld = false;
    /// The creature the player's move system targets while locked on (null: none), and the
    /// player's lock value.
    const void* LockTarget = nullptr;
    float LockValue = 0.0f;
};
struct ControlFrame {
    float Dt = 0.0f;
    float Moved = 0.0f; // the player's movement this frame
    ControlInput Input;
    ControlSubject Subject;
    ControlTuning Tuning;
};

/// The game camera's view angles under the player's control (one per blender).
class ControlState {
public:
    /// It has held a view: a fresh state starts from the first view it is given.
    bool Started = false;
    float Yaw = 0.0f, YawMomentum = 0.0f, YawRate = 0.0f, ReferenceYaw = 0.0f;
    RecenterStep YawMoveRecenter, YawTimeRecenter;
    /// The recenter being run on the axis, resolved when it started.
    RecenterParams YawRecenter;
    float Pitch = 0.0f, PitchMomentum = 0.0f, PitchRate = 0.0f, ReferencePitch = 0.0f;
    RecenterStep PitchMoveRecenter, PitchTimeRecenter;
    RecenterParams PitchRecenter;
    /// A recenter that follows its reference: the player yaw it was resolved at; its yaw ranges
    /// turn with the player from there.
    bool FollowReference = false;
    float ReferencePlayerYaw = 0.0f;
    AngleRange LastRanges[2];
    AngleRange LastHoldRanges[2];
    float CancelThreshold = 0.0f;
    /// Since the last camera input (the recenter's wait and movement tests).
    float TimeSinceInput = 0.0f;
    float MoveSinceInput = 0.0f;

    /// The per-frame driver on the blended frame: recenter, range follow and the stick; the
    /// frame's view angles become the control's.
    void Update(Frame* frame, const ControlFrame& control, bool disable);
    /// The recenter step and the input without a frame (photo mode).
    void UpdateForPhotoMode(const ControlParams& block, const ControlFrame& control, bool disable);
    /// Starts a recenter with a hold fraction (0 never holds, 1 holds the whole move).
    void StartRecenter(const dc::tCameraRecenter& recenter, float hold, bool followReference, float cancelThreshold,
                       const ControlParams& frameBlock, float playerYaw);
    /// The deltas of both axes this frame (yaw, pitch).
    void RecenterStepAll(float out[2], float frameTime, float moved, const ControlParams& block,
                         const ControlInput& input);
    /// The pushes that keep the view in moving or shrinking ranges (yaw, pitch).
    void ConstraintPush(float out[2], const Frame& frame, float ratio, float minimum, float limit);
    bool IsHolding() const;
    /// All four sub-states back to waiting, inactive.
    void ClearRecenters();
    /// Replaces an axis's running recenter record (zoom snap's moving target).
    void ReplaceRecenter(int32_t axis, const dc::tCameraRecenter& recenter);
    bool AxisRecenterActive(int32_t axis) const;

private:
    float CurrentPlayerYaw_ = 0.0f;
    void StepAxis(int32_t axis, float* angle, float* delta, float frameTime, float moved, const ControlParams& block,
                  float input);
};

/// The stick input of a frame on the control state (no recenter, no frame).
void IntegrateInput(ControlState* state, const ControlInput& input, const ControlParams& block, bool disable,
                    float friction, float assistYaw, float assistPitch, const float pushes[2],
                    const float recenters[2], bool disableYaw, const ControlTuning& tuning, float dt);

} // namespace camera
