// The player's aim reticle for thrown weapons: double-buffered settings written by nodes and
// throwables during a frame and latched at the reticle step, the cast's filter and evaluation,
// the reticle kind and texts posted to the UI (EVT_UI_RETICLE only on a change), the lob-arc
// probe, the far aim and the aim point. The cast runs as the job "ReticleSphereCastTask"
// during the animation update: its parameters (the ray, the combat status, the player's layer,
// the companion, the player plane) are copied when it is kicked, so the job reads the world only
// through the collision query, the candidates' active bits, their creatures' death state and
// hostility, and the marker lookup (reticle_cast.cpp). The camera, the player, the mechanic lists
// of the global game data and the UI event come through ReticleHost. Game thread, but the job.
//
//   Reticle& r = Reticle_Get();
//   r.SetMode(Reticle_ModeFromFlag(kRFReticleAim));    // during the frame
//   r.StartCast();                                      // during the animation update
//   r.LatchSettings();  r.WaitCast(dt);                 // at the reticle step
//   r.UpdateUiState(dt);  ...  r.UpdateFarAim();
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/threads/job_group.h"
#include "gameobjects/creatures/health/creature_health.h" // the combat flags

#include <cstdint>

class CollisionClient;
class goGameObject;
class goSoldier;

constexpr int32_t kReticleModeOff = 0;
constexpr int32_t kReticleModeOn = 1;
constexpr int32_t kReticleModeAim = 2;
constexpr int32_t kReticleModeLobArc = 8;
constexpr int32_t kEvtUiReticle = 10114;
constexpr int32_t kReticleMaxMechanics = 8;
constexpr int32_t kReticleMaxTargetGroups = 9;

/// The mode of a reticle node's flag: 1 off, 2 on, 4 aim, 8 lob arc (0 for anything else).
int32_t Reticle_ModeFromFlag(uint32_t flag);

struct ReticleSettings {
    int32_t mode = kReticleModeOff;
    uint64_t camera = 0; // 0: the main view
    float radius = 0.125f;
    float length = 0.0f;
    float range = 0.0f;
    float arcReach = 0.0f;
    float arcSpeed = 0.0f;
    float arcGravityScale = 1.0f;
    int16_t arcJoint = -1;
    uint8_t throwableCreated = 0;
};

/// What a cast candidate is, as the reticle filter reads it.
struct ReticleCandidate {
    bool objectActive;
    bool isIgnoreObject;
    bool creatureDeadOrDying;
    bool isCompanion;
    uint16_t surfaceLayer;
    Vec4 position;
};

/// The player plane and layer of a cast.
struct ReticleCastFrame {
    uint16_t playerLayer; // 0xFFFF: none
    Vec4 planePoint;      // 0.1 behind the player along the view
    Vec4 planeNormal;     // the view's forward with y 0
    bool inCombat;
};
/// The plane 0.1 back along the main view's forward from the player, normal forward with y 0
/// (not renormalised).
ReticleCastFrame Reticle_MakeCastFrame(const Vec4& playerPosition, const Vec4& viewForward, uint16_t layer,
                                       bool inCombat);
/// Whether the filter skips the candidate (inactive or ignored, dead or dying, the companion in
/// combat, the player's own layer, behind the player plane).
bool Reticle_FilterSkips(const ReticleCandidate& candidate, const ReticleCastFrame& frame);

/// The nearest accepted hit on an object carrying the marker "SonTarget".
struct ReticleSonTarget {
    uint8_t valid = 0;
    Vec4 position, normal, localPosition, localNormal;
    CollisionClient* client = nullptr;
    const uint8_t* shape = nullptr; // the hit shape's surface record
    uint16_t nodeIndex = 0;
    uint8_t shapeIndex = 0;
    float distance = 0.0f;
};

/// What a cast reads of the game, copied on the game thread when it is set up.
struct ReticleCastParams {
    Vec4 origin, direction; // unit direction
    float length = 0.0f;
    float radius = 0.0f;            // 0: a ray
    uint32_t filterFlags = 0;       // 0x10202, or 0x10002 leaving out flag 0x200
    goGameObject* player = nullptr; // both ignore slots
    goGameObject* ignoreObject = nullptr;
    goGameObject* companion = nullptr;
    goSoldier* playerCreature = nullptr; // hostility is asked against it
    ReticleCastFrame frame{};            // the plane, the player's layer, the combat status
    /// The marker lookup of "SonTarget" (safe on a worker); null: no object carries it.
    bool (*hasSonTarget)(goGameObject* object) = nullptr;
};

/// The facts of a cast's best hit.
struct ReticleHitFacts {
    bool hit;
    Vec4 origin, direction, point, normal;
    uint64_t object;     // GameObjectId, 0 none
    bool objectResolves; // the id resolves to a game object
    bool creature;       // a creature behind the hit
    uint32_t creatureCombatFlags;
    bool creatureHostile; // hostile to the player
    uint64_t mechanicKey;
    int32_t precision;
    int16_t joint;
    bool layerFlag;
    bool inCombat;
    ReticleSonTarget sonTarget;
};

/// The cast of the parameters, its filter and the facts of its best hit (any thread).
void Reticle_RunCast(const ReticleCastParams& params, ReticleHitFacts* out);

struct ReticleResult {
    Vec4 origin, direction, point, normal;
    uint64_t object = 0;
    uint64_t mechanicKey = 0;
    float distance = 0.0f;
    int32_t precision = 0;
    int16_t joint = -1;
    uint8_t hostileTarget = 0, hit = 0, layerFlag = 0, invalidTarget = 0;
    ReticleSonTarget sonTarget;
};

struct ReticleFarAim {
    Vec4 point, along; // the hit point (or the ray's end), the point 50 along the ray
    uint8_t hit = 0, valid = 0;
};

struct ReticleUiState {
    char hitType[128] = "None";
    char mechanic[128] = "None";
    uint8_t isMechanicInRange = 0, isMechanicAvailable = 0, isAiming = 0, isInRange = 0, invalidTarget = 0;
    int32_t kind = 0;
};

struct ReticleArcResult {
    Vec4 landing, velocity;
    float gravity = -9.8f;
    uint8_t valid = 0;
};

/// A joint of a mechanic entry: where on the creature the mechanic acts.
struct ReticleMechanicJoint {
    uint64_t joint;     // the rig's joint record (its name hash)
    uint16_t offset[3]; // half floats x, y, z
    uint16_t angles[3]; // half floats, degrees about x, y and z
};

/// One entry of a mechanic list of the global game data.
struct ReticleMechanic {
    float range;
    const char* name;
    const ReticleMechanicJoint* joints = nullptr;
    int32_t jointCount = 0;
};

struct ReticleHost {
    /// Whether there is a player; false (nothing is cast or posted).
    bool (*player)();
    /// The mechanic list of a key, or null.
    const ReticleMechanic* (*mechanics)(uint64_t key, int32_t* count);
    /// BhvrBroadcastEvent(EVT_UI_RETICLE, kind); nothing.
    void (*postReticleEvent)(int32_t kind);
    /// Either full-screen fade colour has a positive alpha; false.
    bool (*fadeVisible)();
    /// The world gravity's y; -9.8.
    float (*gravityY)();
    /// The world position of a joint of the player's skeleton; the origin.
    Vec4 (*playerJoint)(int16_t joint);
    /// The main view's position and forward unit vector; the origin and -Z.
    void (*mainView)(Vec4* position, Vec4* forward);
    /// The world matrix and index of a joint of the creature's skeleton; false (it has none).
    bool (*creatureJoint)(goSoldier* creature, uint64_t joint, Mat44* world, int16_t* index);
    /// ThrowableSegmentCast: true and the hit point when the segment hits; false.
    bool (*segmentCast)(const Vec4& from, const Vec4& to, Vec4* hit);
    /// Camera_GetViewRay: the named camera's (0: the main view's) ray, origin on the near plane
    /// and unit direction; false (nothing is cast).
    bool (*viewRay)(uint64_t camera, Vec4* origin, Vec4* direction);
    /// The player's creature and game object, the companion's game object; null.
    goSoldier* (*playerCreature)();
    goGameObject* (*playerObject)();
    goGameObject* (*companionObject)();
    /// The player's collision layer; 0xFFFF (none).
    uint16_t (*playerLayer)();
    /// Whether the object carries the marker "SonTarget"; called from the cast job; false.
    bool (*hasSonTarget)(goGameObject* object);
    /// A level is registered in level streaming and every registered level has loaded; false.
    bool (*levelsLoaded)();
};
void ReticleHost_Install(const ReticleHost& host);
const ReticleHost& ReticleHost_Get();

class Reticle {
public:
    // Pending settings.
    void SetMode(int32_t mode);
    void SetCamera(uint64_t camera) { pending_.camera = camera; }
    /// Keeps the largest range of the frame.
    void SubmitRange(float range);
    void SetArcParams(float reach, float speed, float gravityScale, int16_t joint);
    void NoteThrowableCreated() { pending_.throwableCreated = 1; }
    /// Ignored when present; a ninth is refused with a log.
    void RegisterMechanic(uint64_t hash);
    void ClearMechanics() { mechanicCount_ = 0; }
    bool IsMechanicRegistered(uint64_t hash) const;
    /// A target group that counts for the reticle this frame (pickup features list theirs each
    /// frame): ignored when listed; a tenth of the frame is ignored with a log.
    void AddTargetGroup(uint64_t hash);
    bool IsTargetGroupActive(uint64_t hash) const;
    int32_t TargetGroupCount() const { return targetGroupCount_; }
    void ClearTargetGroups() { targetGroupCount_ = 0; }
    int32_t GetMode() const { return current_.mode; }
    const ReticleArcResult& GetArcResult() const { return arc_; }
    const ReticleSettings& Current() const { return current_; }
    const ReticleSettings& Pending() const { return pending_; }

    /// Current = pending; the pending range and throwableCreated return to 0.
    void LatchSettings();
    /// The hit evaluated into the current result (a zero time step keeps the last one).
    void Evaluate(const ReticleHitFacts& facts, float dt);
    /// Kind, mechanics and texts; the event on a change; the lob arc in mode 8; the mechanics
    /// and target groups cleared for the next frame.
    void UpdateUiState(float dt);
    /// The lob arc from the current settings; invalid when it cannot be solved.
    ReticleArcResult ProbeLobArc() const;
    /// The point x along the ray and false when the named mechanic is out of reach; else the hit
    /// point and true.
    bool GetAimPoint(float x, uint64_t mechanic, Vec4* out) const;
    float GetMechanicRange(uint64_t mechanic) const;
    /// The named entry of the hit shape's mechanic list, or null.
    const ReticleMechanic* FindMechanic(uint64_t mechanic) const;
    /// Of the named entry's joints on the creature, the one nearest the result's point: its world
    /// matrix preceded by the entry's local transform (rotation x, then y, then z, then the
    /// offset) and its index; false when no entry or joint matches.
    bool FindMechanicJoint(goSoldier* creature, uint64_t mechanic, Mat44* out, int16_t* joint) const;
    /// Settings to their defaults (radius and length given), mechanics and groups cleared.
    void Reset(float radius, float length);

    /// The cast of the current settings' camera from the game thread's state (length, radius,
    /// filter 0x10202 or 0x10002 with leaveOut); false without a player or a view ray.
    bool MakeCastParams(float length, float radius, bool leaveOut, ReticleCastParams* out) const;
    /// Kicks "ReticleSphereCastTask" for the current settings; the ignore object is cleared.
    /// False (no job) without a player, while a job runs, or without job memory.
    bool StartCast();
    /// Waits for the job; with dt not 0 its hit becomes the current result. False without a job.
    bool WaitCast(float dt);
    bool CastRunning() const { return castRunning_; }
    /// A ray of the current length along the current camera with the ignore object, evaluated at
    /// once (dt 0 keeps the result); without a player the empty result becomes current.
    void CastNow(bool leaveOut, goGameObject* ignore, float dt);
    /// A cast of the length and radius evaluated into `out`; false (nothing) without a player.
    bool CastInto(float length, ReticleResult* out, float radius, bool leaveOut) const;
    /// The 100-unit ray of the camera "goret_aim" when every registered level has loaded.
    void UpdateFarAim();
    const ReticleFarAim& FarAim() const { return farAim_; }
    void SetIgnoreObject(goGameObject* object) { ignoreObject_ = object; }

    const ReticleResult& Result() const { return result_; }
    const ReticleUiState& UiState() const { return ui_; }

private:
    /// The facts evaluated into a result (a miss ends at `length`).
    static void EvaluateInto(const ReticleHitFacts& facts, float length, ReticleResult* out);
    static void CastJob(tb::Scheduler::JobParams* params, uint64_t job, uint64_t);

    ReticleSettings pending_, current_;
    uint64_t mechanics_[kReticleMaxMechanics] = {};
    int32_t mechanicCount_ = 0;
    uint64_t targetGroups_[kReticleMaxTargetGroups] = {};
    int32_t targetGroupCount_ = 0;
    ReticleResult result_;
    ReticleUiState ui_, posted_;
    ReticleArcResult arc_;
    ReticleFarAim farAim_;
    bool objectResolves_ = false;
    goGameObject* ignoreObject_ = nullptr;
    // The job's own records: written by the job only, read after WaitCast.
    struct CastJobRecord {
        ReticleCastParams params;
        ReticleHitFacts facts;
    } job_{};
    tb::Scheduler::JobGroup group_;
    bool castRunning_ = false;
};

Reticle& Reticle_Get();
