// The camera blender: the one object that turns the game's camera wishes into the picture's
// camera. Cameras are submitted every frame (the default cameras, named requests, camera zones,
// scripts); submissions are filtered, the highest priorities win and each winner is matched to
// an entry of the blend stack, a priority-ordered stack of camera states tweening in, held or
// tweening out. The stack is weighted top-down and composed bottom-up into one frame, which the
// update writes into the output camera client that views 0 and 1 show. Submissions, stack
// entries and named requests are blend entries of the one global pool (fx_blend_entry.h).
// Game thread only.
//
//   camera::Blender_Construct();                   // camera set-up, step 4
//   camera::Blender_Get()->Start();                // the game flow's game start
//   camera::Blender_Get()->Update(dt);             // the camera server, once a frame
//   Mat44 m = camera::Blender_Get()->GetOutputMatrix();
#pragma once

#include "gameplay/camera/camera_aim.h"
#include "gameplay/camera/camera_collision.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_lock_on.h"
#include "gameplay/camera/camera_setup.h"
#include "render/fx/blend/fx_blender.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct CameraRegistryEntry;
struct lua_State;

namespace dc {
struct tActionCamera;
struct tActionCameraObject;
struct tCameraSet;
struct tCameraTransition;
} // namespace dc

namespace camera {

class Client;
class State;
class Target;

/// Stack entry phases.
enum eEntryPhase : int32_t {
    kPhaseGroupUnheld = 0, // a member of a field-blended group in which no member is held
    kPhaseFading = 1,      // no longer submitted, tween-out running
    kPhaseNotHeld = 2,     // not submitted this frame
    kPhaseRebound = 3,     // re-bound during matching; its submission lost the priority filter
    kPhaseHeld = 4,        // newly pushed, or submitted and live last frame
};

/// The source tag of the camera's blend entries.
constexpr int32_t kFxTag_Camera = 6;
/// The camera-ready event, on the second running frame.
constexpr int32_t kCameraReadyEvent = 10093;
/// Run states.
/// One step of a record's `Priority` in stack priorities.
constexpr int64_t kPriorityUnit = 1000000;

enum eRunState : uint32_t { kRunIdle = 0, kRunStarting = 1, kRunLoaded = 2, kRunRunning = 3 };

/// What the renderer reads of the camera each frame.
struct CameraTransformRecord {
    Mat44 matrix = Mat44_Identity();
    void* object = nullptr;
};

/// The soft-constraint record: rotation and elevation offsets.
struct OrbitOffsets {
    float rotation = 0.0f;
    float elevation = 0.0f;
};

class Blender : public blender::Blender {
public:
    /// Construction steps 1-7: the state pool, the output camera client (an own client over
    /// the built-in default record), views 0 and 1 given it and hidden, then Reset.
    Blender();
    /// The views let go of the output camera; every entry and state goes.
    ~Blender() override;

    int32_t GetTypeId() const override { return 72; }
    blender::State* CreateState(const fxBlenderTarget&, const dc::tActionEffect*, int32_t) override {
        return nullptr;
    }

    void Reset();
    /// The running transition ends: the shot name back to "None", every submission, entry and
    /// request released, the aggression, cut and pending transform neutral. The run state and
    /// the last output stay until the next update composes again.
    void EndTransition();
    void ResetTracking();
    void Start();
    void Stop();
    void Restart();
    /// The frame update (steps 1-8).
    void Update(float dt);
    void UpdateWhilePaused();
    /// The player's object jumped: the pending transform new × inverse(old) and a cut.
    void OnTeleport(goGameObject* object, const Mat44& oldWorld, const Mat44& newWorld);
    void SetViewVisible(bool on);
    /// True from the second consecutive frame with an active camera target.
    bool HasActiveCameraTarget();
    float GetAggressionBlend() const;
    float GetRecenterDistance() const;
    /// The object goes: every state's entries of its targets and on it let go.
    void BroadcastTargetRemoved(goGameObject* object);
    /// A camera target goes: every state's entries of it let go of it (and fade out).
    void ReleaseTarget(const Target* target);
    void BroadcastPause(int32_t value);

    // The checkpoint record (main block 1 of a save).
    /// The record's size: the header, the held entries and the requests and submissions; 0
    /// (logged) when it does not fit `capacity`, and then nothing is written.
    uint32_t SaveState(uint8_t* out, uint32_t capacity) const;
    /// The camera rebuilt from a record: false (logged) for a header that does not hold or a
    /// record whose counts pass its size; records that do not hold are skipped (logged). Camera
    /// targets no longer eligible are deactivated before it answers.
    bool LoadState(const uint8_t* data, uint32_t size);

    // Submissions and the stack.
    fxBlendEntry* SubmitCamera(Client* camera, int64_t priority, float weight, const dc::tTween& tweenIn,
                               const dc::tTween& tweenOut, lua_State* L);
    void SubmitCameraByHash(uint64_t nameHash, goGameObject* object, wadContext* context, float weight,
                            const dc::tCameraSet* set, int64_t setPriority = 0);
    bool SubmitCameraByName(uint64_t nameHash, const dc::tActionCamera& action, goGameObject* first,
                            goGameObject* second, const dc::tCameraSet* set, int64_t setPriority = 0);
    /// The Lua form: the camera of that name (any package), submitted with its default tweens
    /// unless tweens are given; the client, or null without a camera of that name.
    Client* StartCameraByName(const char* name, const dc::tTween* tweenIn, const dc::tTween* tweenOut);
    /// The animation played on a new camera rig (the record's defaults unless given) as a combat
    /// state of the player, pushed at its priority's insertion point; the rig's camera client,
    /// or null when there is no rig, rig camera or animation of that name.
    Client* StartAnimatedCamera(const char* animation, const dc::tActionCameraObject* record = nullptr,
                                const dc::tTween* tweenIn = nullptr, const dc::tTween* tweenOut = nullptr);
    void StartCameraRequest(const char* name, goGameObject* object, wadContext* context);
    void StopCameraRequest(const char* name, goGameObject* object, wadContext* context);
    void SetCameraRequestWeight(const char* name, goGameObject* object, wadContext* context, float weight);
    void ReleaseCamera(Client* camera);
    void ReleaseWadContext(wadContext* context);
    void ResubmitState(State* state);
    void BeginFadeOut(State* state);
    void CancelFadeOut(State* state);
    fxBlendEntry* FindInsertionPoint(int64_t priority, bool fieldBlended) const;
    fxBlendEntry* PushEntry(fxBlendEntry* at, State* state, int64_t priority, float weight,
                            const dc::tTween& tweenIn, const dc::tTween& tweenOut);

    // The state list.
    State* FindState(const Client* camera) const;
    State* CreateTrackToFrameState(Client* camera, bool tweenFlag);
    void DestroyState(State* state);
    Client* FindDefaultCamera() const;

    // The frame's parts (public for tests).
    void RequestStep();
    void UpdateStates(float dt);
    void Weight(float dt);
    void Compose();

    // Accessors.
    Mat44 GetOutputMatrix() const { return outputMatrix_; }
    /// A fixed world matrix (pictures of chosen views): while set, it is the output each running
    /// frame in place of the blend; null gives the output back to the blend.
    void SetFixedView(const Mat44* world);
    Mat44 GetUnconstrainedMatrix() const { return unconstrainedMatrix_; }
    Mat44 OutputObjectMatrix() const;
    const camera::Frame& Output() const { return output_; }
    const CollisionState& Collision() const { return collision_; }
    CollisionState& Collision() { return collision_; }
    const camera::Frame& CurrentBlendedFrame() const { return output_; }
    Client* OutputCamera() const { return outputClient_; }
    uint32_t RunState() const { return runState_; }
    bool IsRunning() const { return runState_ == kRunRunning; }
    bool CutReported() const { return cutReported_ != 0; }
    const char* PrimaryName() const { return primaryName_; }
    const char* PreviousPrimaryName() const { return previousPrimaryName_; }
    Client* PrimaryCamera() const { return primaryCamera_; }
    State* PrimaryState() const { return primaryState_; }
    float AggressionLevel() const { return aggression_; }
    float PlayerSpeed() const { return speed_; }
    float SoftRotation() const { return soft_.rotation; }
    float SoftElevation() const { return soft_.elevation; }
    float ControlRotation() const { return control_.Yaw; }
    float ControlElevation() const { return control_.Pitch; }
    /// Its control state has held a view (before that its yaw and pitch are no view's).
    bool ControlStarted() const { return control_.Started; }
    /// The game camera's control state (its view yaw and pitch are the game camera's).
    ControlState& Control() { return control_; }
    AimAssistState& Assist() { return aim_; }
    LockOnFraming& LockOn() { return lockOn_; }
    const ControlState& Control() const { return control_; }
    /// The player's heading (the focus joint's) and its rate this frame.
    float PlayerHeading() const { return heading_; }
    float PlayerHeadingRate() const { return headingRate_; }
    /// The player's movement this frame, its tracked position and velocity.
    float PlayerMoved() const { return moved_; }
    Vec4 PlayerPosition() const { return lastFocus_; }
    Vec4 PlayerVelocity() const { return velocity_; }
    /// A world transform (a teleport of the player) is applied this frame.
    bool TeleportPending() const { return pendingTransformSet_; }
    void SetCameraZonesEnabled(bool on) { zonesEnabled_ = on; }
    bool CameraZonesEnabled() const { return zonesEnabled_; }
    void SetSubjectOverride(uint64_t gameObjectId) { subjectOverride_ = gameObjectId; }
    uint64_t SubjectOverride() const { return subjectOverride_; }
    uint32_t FrameFlags() const { return frameFlags_; }
    const CameraTransformRecord& RendererRecord() const { return rendererRecord_; }
    /// The frame of the running frame counter's second frame (the camera-ready event), -1 before.
    int32_t RunningFrames() const { return runningFrames_; }
    fxBlendEntry* StackTop() const { return top_; }
    fxBlendEntry* StackBottom() const { return bottom_; }
    fxBlendEntry* Submissions() const { return submissions_; }
    fxBlendEntry* Requests() const { return requests_; }
    int32_t StackCount() const;
    /// The live camera states, in creation order.
    State* FirstState() const;
    State* NextState(const State* state) const;

private:
    void Evaluate(float dt);
    void WriteOutput();
    void SetViewsShown(bool shown);
    void EnterRunning(bool tracking);
    void Gather();
    void Filter(fxBlendEntry* s);
    void PriorityFilter();
    void Match();
    void ReleaseSubmissions();
    void RemoveEntry(fxBlendEntry* e);
    void RemoveBelow(fxBlendEntry* e);
    void UnlinkStack(fxBlendEntry* e);
    void InsertSubmission(fxBlendEntry* s);
    fxBlendEntry* FindSubmission(const Client* camera) const;
    void SetPrimaryState(State* state);
    void DropState(State* state);
    void SubmitRegistryEntry(const ::CameraRegistryEntry* entry, goGameObject* object, wadContext* context,
                             float weight, const dc::tTween* tweenIn, const dc::tTween* tweenOut,
                             int64_t setPriority, bool inSet);

    Client* outputClient_ = nullptr;
    ClientParm outputParm_{};
    dc::tCamera* outputRecord_ = nullptr;
    bool view0Visible_ = true;
    fxBlendEntry* requests_ = nullptr; // named requests, append order (next)
    fxBlendEntry* top_ = nullptr;      // the stack: next goes down, prev up
    fxBlendEntry* bottom_ = nullptr;
    fxBlendEntry* submissions_ = nullptr; // by priority descending (next)
    uint32_t runState_ = kRunIdle;
    uint8_t frameReset_ = 0;
    uint8_t cut_ = 0;
    uint8_t cutReported_ = 0;
    uint8_t firstFrame_ = 0;
    int32_t activeTargetFrames_ = 0;
    int32_t runningFrames_ = 0;
    int32_t noPlayerUpdates_ = 0;
    bool runningWithoutPlayer_ = false;
    camera::Frame output_;
    camera::Frame previousOutput_;
    Mat44 outputMatrix_ = Mat44_Identity();
    Mat44 fixedView_ = Mat44_Identity();
    bool fixedViewSet_ = false;
    Mat44 unconstrainedMatrix_ = Mat44_Identity();
    float outputElevation_ = 0.0f;
    float outputRotation_ = 0.0f;
    int64_t groupCounter_ = 0;
    uint32_t frameFlags_ = 0;
    float aggression_ = 0.0f;
    float aggressionWeight_ = 0.0f;
    float playerCameraWeight_ = 0.0f;
    Vec4 lastFocus_ = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 velocity_ = Vec4_Zero();
    float heading_ = 0.0f;
    float headingRate_ = 0.0f;
    float moved_ = 0.0f;
    float speed_ = 0.0f;
    float recenterDistance_ = 0.0f;
    float recenterTime_ = 0.0f;
    float dt_ = 0.0f;
    OrbitOffsets soft_;
    ControlState control_;
    ControlInput controlInput_;
    AimAssistState aim_;
    LockOnFraming lockOn_;
    void AimStep(float dt);
    void ControlStep(float dt);
    Mat44 pendingTransform_ = Mat44_Identity();
    bool pendingTransformSet_ = false;
    Client* primaryCamera_ = nullptr;
    State* primaryState_ = nullptr;
    char primaryName_[56] = "None";
    char previousPrimaryName_[56] = "None";
    bool zonesEnabled_ = true;
    uint64_t subjectOverride_ = 0;
    CameraTransformRecord rendererRecord_;
    void CollisionStep(float dt);

    float behaviourRoom_ = 1.0f; // the collision step's room for behaviour translations
    CollisionState collision_;
    int32_t pausedFrames_ = 0;
    Client* pendingScripts_[16] = {};
    int32_t pendingScriptCount_ = 0;
};

/// A stack entry as the combat camera node sees it.
State* BlendEntry_State(const fxBlendEntry* e);
/// The action record the entry was pushed for (null for entries of no record).
const void* BlendEntry_Record(const fxBlendEntry* e);
void BlendEntry_SetRecord(fxBlendEntry* e, const void* record);
/// Whether the entry is no longer submitted and its tween-out runs.
bool BlendEntry_FadingOut(const fxBlendEntry* e);
/// The fade flag cleared (a fade begun is called back).
void BlendEntry_ClearFade(fxBlendEntry* e);
/// The fade flag cleared and no tween-out left: the entry goes at once when it is let go.
void BlendEntry_CancelFade(fxBlendEntry* e);

/// The process-wide blender: made by Blender_Construct (once; false without memory or pool),
/// gone with Blender_Destroy.
bool Blender_Construct();
void Blender_Destroy();
Blender* Blender_Get();

/// `TargetActivatedHysteresis` of the globals clamped into [0, 0.999] (a value outside is
/// logged once).
float Camera_TargetActivatedHysteresis();

} // namespace camera
