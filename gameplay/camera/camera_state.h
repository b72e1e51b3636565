// Camera states: one requested camera as the camera blender sees it. A state belongs to one
// camera client, computes a camera frame every frame and carries the weight the blender mixes
// it with. `camera::State` is the base (weighting by aggression, velocity band and activated
// targets, target handling, effects, checkpoint data); `camera::CreateState` picks the concrete
// class by the client's effective camera type. Built here: the animated state, which shows the
// client's own (authored or animated) transform; the player state is camera_player_state.h's.
// The dynamic, track-to-frame and vehicle states are in authored/; the combat state comes with
// the rig. Main thread.
//
//   camera::State* s = camera::CreateState(blender, client, false);  // null: no entry
//   s->Update(dt);
//   const camera::Frame& f = s->GetFrame();
#pragma once

#include "gameobjects/anm_player_events.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_target_list.h"
#include "render/fx/blend/fx_blender.h"

#include <cstdint>

class anmPlayer;
class fxNurbsCurve;
class goClient;
class goGameObject;
class wadContext;

namespace dc {
struct tCamera;
struct tDynamicCamera;
} // namespace dc

namespace camera {

class Blender;
class Client;
class Rig;

/// The bytes of a checkpoint entry that belong to its state.
constexpr uint32_t kStateSaveBytes = 80;
/// Every state class fits a block of the blender's state pool.
constexpr uint32_t kStateBlockBytes = 1536;
constexpr int32_t kMaxStateEffects = 8;

/// Target filter flags of a record's `TargetFilter`.
enum eTargetFilterFlags : uint8_t {
    kLocalPlayerTarget = 0x2,
    kCreatureTargets = 0x4,
    kEnvironmentTargets = 0x8,
    kSameTeamTargets = 0x10,
    kOtherTeamTargets = 0x20,
};

class State : public blender::State {
public:
    /// Steps 1-5 of construction: the base from the client, the orbit defaults, the blender's
    /// current blended frame, the reset control blocks and flags, RefreshFromData,
    /// CollectEffects, and the client's current state.
    State(Blender* owner, Client* client, bool tweenFlag);
    /// The client forgets it, the rig reference goes, the targets are cleared.
    ~State() override;

    void Refresh() override {}
    // Slot 1: weight 1, then aggression, velocity band and the first weighted frame.
    virtual void Update(float dt);
    // Slot 3: the client's live record.
    const dc::tEffectParm* GetParams() const override;
    // Slot 5: the frame with its view-yaw cosine and sine.
    virtual camera::Frame& GetFrame();
    // Slot 6: the frame moved by a world transform.
    virtual void ApplyMatrix(const Mat44& m);
    // Slot 7.
    virtual bool IsCombat() const { return false; }
    // Slot 8: the window a state limits the soft constraints to: rotation centre and half
    // range, elevation centre and half range; left as the caller set it by default.
    virtual void PostUpdate(const Mat44& camera, float fieldOfView, float ranges[4]) {
        (void)camera, (void)fieldOfView, (void)ranges;
    }
    // Slots 9 and 10: the pivot, the six orbit values and the weight (kStateSaveBytes).
    virtual void SaveState(uint8_t* out) const;
    virtual void RestoreState(const uint8_t* in);
    // Slot 11: whether the state takes the camera target.
    virtual bool OfferTarget(goClient* target, bool flag) = 0;
    // Slot 12: the context's targets and effect clients go; true when it is the state's own.
    virtual bool ReleaseContext(wadContext* context);
    // Slot 13: the player's camera-target point with rank 100, else the origin with rank 0.
    virtual bool UpdatePivot();
    /// Slot 11 broadcast: the game paused or resumed.
    virtual void OnPause(int32_t value, bool running) { (void)value, (void)running; }

    void RefreshFromData();
    /// The activated-target factor multiplied into the weight.
    void ApplyTargetActivatedWeight();
    /// The factor of an activated sum (steps 2-3), keeping the hysteresis level.
    float TargetActivatedFactor(float sum);
    /// The velocity band's factor at speed S (before damping); 1 without a band.
    float VelocityBandFactor(float speed) const;
    void AddTarget(goClient* target);
    void AddObjectTarget(goGameObject* object, int32_t joint);
    void OfferAllTargets();
    void RecollectTargets();
    bool AcceptsTarget(goClient* target) const;
    void DropTargetEntries(goClient* target);
    void CollectEffects();
    void ApplyEffects(float weight);
    bool IsCheckpointable() const;
    bool ShouldCentre() const;
    bool IsOfType(int32_t type) const;
    void SetRig(Rig* rig);

    Client* CameraClient() const { return client_; }
    const dc::tCamera* Data() const;
    Blender* CameraBlender() const { return cameraBlender_; }

    Mat44 Transform = Mat44_Identity();
    camera::Frame Frame;
    TargetList Targets;
    uint8_t CameraType = 0;
    int32_t Priority = 0;
    bool Aggression = false;
    bool CountsAsPlayerCamera = false;
    bool WeightIsDynamic = false;
    bool CentreOnStart = true;
    bool KeepActive = false;
    Rig* StateRig = nullptr;
    float ActivatedLevel = 0.0f;
    float VelocityWeight = 0.0f;
    int32_t Immediate = 0;
    float Age = 0.0f;
    int32_t EffectCount = 0;
    const dc::tEffectParm* Effects[kMaxStateEffects] = {};
    const char* EffectNames[kMaxStateEffects] = {};
    /// Set by state classes: the blender moves the state's re-bound entry to held.
    bool KeepHeld = false;
    /// Cleared when a tween-in of the state's entry completes.
    bool Tweening = true;
    bool TweenFlag = false;

private:
    Client* client_;
    Blender* cameraBlender_;
};

/// The state for the client by its effective type: 1 an animated state, 2 a dynamic state, 3 a
/// track-to-frame state, 6 a player state, 7 a vehicle state (authored/); others (0, 4, 5, 8),
/// and an animated or dynamic camera whose record is not a dynamic camera, give null with a
/// logged error naming the client. Null too when the pool is
/// full (the blender logs it).
State* CreateState(Blender* blender, Client* client, bool tweenFlag);

/// The state of a `tDynamicCamera` record with `Dynamic` 0: the camera shows its client's own
/// transform and adds look and move ranges for the stick and a pivot from its targets.
class AnimatedState : public State, public anmPlayerEndCallback {
public:
    AnimatedState(Blender* owner, Client* client, bool tweenFlag);
    ~AnimatedState() override;

    void Update(float dt) override;
    void SaveState(uint8_t* out) const override;
    void RestoreState(const uint8_t* in) override;
    bool OfferTarget(goClient* target, bool flag) override;
    bool ReleaseContext(wadContext* context) override;
    bool UpdatePivot() override;
    /// The pose of the client: the frame's space the parent, the transform the local matrix,
    /// the orbit (but the pivot) from it; then the look ranges.
    virtual void PlaceCamera();
    /// OfferTarget's test alone.
    bool WouldTakeTarget(goClient* target) const;
    /// The tilt control's speeds by `RightStick`, its recenter from the globals.
    void SetLookControl();
    /// The point the pivot follows: the player entry's, else the player's camera-target point,
    /// else the origin.
    Vec4 PivotSource() const;
    /// Look and move ranges from the look targets (a 16:9 picture is assumed).
    void ComputeLookRanges();
    void OnAnimationEnd();
    void OnPlayerEvent(anmPlayer* player, int32_t event) override;
    /// With a drive rail: the animation's time follows the pivot source's nearest point on it.
    void DriveAnimationFromRail();
    /// The client's current animation player, or null.
    anmPlayer* DrivenPlayer() const;

    const dc::tDynamicCamera* DynamicData = nullptr;
    bool AnimationStarted = false;
    fxNurbsCurve* DriveRail = nullptr; // `DriveRail`'s curve, or none
    float DriveRailParam = 0.0f;
    float DriveRailScale = 0.0f;
    TargetEntry* PlayerEntry = nullptr; // the last entry of the player's, by the last pivot update
    const void* OrbitControlData = nullptr;
    float LookRanges[4] = {}; // yaw (centre, half), pitch (centre, half)
    float MoveRanges[4] = {};
};

/// `eLookType` of `RightStick`.
enum eLookType : uint8_t { kDisabled = 0, kCinematicLook = 1, kUserLook = 2, kMoveAnticipation = 3 };
/// `eLookFlags` of `LookFlags`.
enum eLookFlags : uint8_t { kTargetConstrainsLook = 1, kTargetConstrainsMove = 2 };
/// An angular range from limits a..b: (centre, half-width).
void LimitsToRange(float a, float b, float out[2]);

} // namespace camera
