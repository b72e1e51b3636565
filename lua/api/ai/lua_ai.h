// "AI", the script class of a computer-steered creature: a creature box (the memoized box of its
// game object) whose object's creature is steered by a goAI. Every use resolves the box again
// (the box's class, a valid whole-object id, a live object, its creature's controller of the AI
// kind, its goAI), so a value kept after the creature went raises the unbox error. Methods that
// change an AI take their queue through LuaGetRequestQueueForAI, which refuses a script running
// for one AI that changes another. The class functions spawn creatures at once (AI.Spawn) or
// through the spawn ring (AI.AsyncSpawn). What the class needs of subsystems not built yet goes
// through LuaAIServices: a null entry answers the neutral value beside it (app/seams.cpp). VM
// thread (the game thread).
//
//   goAI* ai = LuaCheckAI(L, 1);                        // or "Unable to unbox AI ..."
//   LuaGetRequestQueueForAI(L, ai)->Push(SomeAIRequest{LuaAI_ObjectId(ai), ...});
#pragma once

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/locomotion/steering.h"
#include "lua/hooks/lua_callback.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
struct AsyncSpawnRecord;
class goAI;
class goGameObject;
class goSoldier;
struct RequestQueue;
class wadContext;

/// The creature tweak's asset type, and the configuration asset type of the spawn hooks.
constexpr int32_t kLuaAITweakAsset = 850;
constexpr int32_t kLuaAIConfigurationAsset = 972;
/// The packed configuration keeps at most this many bytes (and a terminating zero).
constexpr uint32_t kLuaAIMaxConfigurationBytes = 1023;

/// Prepares "AI" (its class functions, methods, metamethods, base and transfer callback); once,
/// before any VM exists, after LuaCreatureClassInit.
void LuaAIClassInit();
const LuaClassDesc* LuaAIClass();

/// The goAI an "AI" value stands for, or null; never raises.
goAI* LuaToAI(lua_State* L, int index);
/// The same, or the unbox error for the index naming "AI".
goAI* LuaCheckAI(lua_State* L, int index);
/// The box of the AI's creature's game object, or nil.
void LuaPushAI(lua_State* L, goAI* ai);
/// The goAI of the creature a GameObjectId names (steps 2 to 5 of the resolution); null when any
/// step fails. Every Execute of the AI requests resolves its target through it.
goAI* AIRequest_ResolveAI(uint64_t id);
/// The GameObjectId of the AI's creature's object; 0 when it has none.
uint64_t LuaAI_ObjectId(goAI* ai);
/// The name scripts see for an AI (its object's name), "" for none.
const char* LuaAI_Name(goAI* ai);
/// The queue the running state posts to, once the guard has passed: when the state belongs to an
/// object whose creature is steered by another goAI, "Cannot modify AI %s from update of AI %s"
/// (the AI to change, then the running one). "No active request queue available" without a queue.
RequestQueue* LuaGetRequestQueueForAI(lua_State* L, goAI* ai);

/// The fields of a creature's actuator record (Creature movement and traversal) that scripts
/// write: up to 10 destination points (x, y, z, w; unused slots (0, 0, 0, 1)), and the tuning
/// values, each with its use-default marker (cleared when a script sets the value).
constexpr int32_t kLuaAIDestinationSlots = 10;
struct LuaAIActuator {
    float destination[kLuaAIDestinationSlots][4];
    int32_t destinationCount;
    uint8_t ignoreNavmesh;
    uint8_t skipPointsAllowed;
    float closeRangePathfind; // 0.5 allowed, -1 not
    float destinationReset;
    float speed;
    uint8_t speedDefault;
    float rotationSpeed;
    uint8_t rotationSpeedDefault;
    float stopDistance;
    uint8_t stopDistanceDefault;
    float startDistance;
    uint8_t startDistanceDefault;
    float floatHeight;
    uint8_t floatHeightDefault;
    float straightPathAngle;
    uint8_t straightPathAngleDefault;
    uint8_t strafe;
    uint8_t strafeDefault;
    uint8_t stop;
    uint8_t stopDefault;
};

/// The move-system command of ForceMove (ModifyMoveSystemRequest's commandValue): play the move
/// asset (type 972) at once.
constexpr int32_t kLuaAIForcedMoveKind = 5;

/// The small switches of an AI (its context behaviour name, aggro state and high-priority update
/// flag), each request naming its AI by the creature's GameObjectId and resolving it again.
enum eLuaAISwitch : int32_t {
    kLuaAIContextBehaviourName = 0,
    kLuaAIAggroState = 1,
    kLuaAIHighPriorityUpdate = 2,
};
struct SetAISwitchRequest : RequestWithType<SetAISwitchRequest> {
    SetAISwitchRequest(uint64_t id, int32_t which, uint64_t v) : creature(id), field(which), value(v) {}
    /// LuaAIServices::setSwitch on the AI again; nothing when it has gone.
    void Execute(RequestContext* context) override;
    uint64_t creature;
    int32_t field;
    uint64_t value; // a name hash (0 clears), or 1 for the high-priority flag
};
/// Replaces the creature's whole final motion override record (a tMotionParams: each value with
/// its not-set flag; the builder starts from the defaults, which set nothing).
struct ModifyCreatureMotionRequest : RequestWithType<ModifyCreatureMotionRequest> {
    ModifyCreatureMotionRequest(uint64_t id, const dc::tMotionParams& p) : creature(id), params(p) {}
    /// LuaAIServices::setMotionOverrides on the creature again; nothing when it has gone.
    void Execute(RequestContext* context) override;
    uint64_t creature;
    dc::tMotionParams params;
};
/// The record a ModifyCreatureMotion table gives: every tMotionParams field the table names with a
/// value of its kind (a number for numbers, a boolean for switches, a name for the joint) is set;
/// the rest keep their defaults, not set.
void LuaAI_ReadMotionParams(lua_State* L, int table, dc::tMotionParams* out);

// Fight knowledge, fight intent and avoidance: what the AI's combat logic consumes.
constexpr int32_t kFightZones = 4;
constexpr int32_t kFightConstraints = 8;
constexpr int32_t kFightSeparations = 8;
struct FightConstraint {
    int32_t kind; // 0 Distance, 1 Angle, 2 Quadrant
    float position[4];
    float forward[4];
    float min, max; // radians for Angle
    uint8_t flags;  // 1 PreferCenter, 2 InvalidateOffNav
};
struct FightZone {
    FightConstraint constraints[kFightConstraints];
    int32_t constraintCount;
    float minimumAvailableRadius;
    float heightWeightModifier;
    uint8_t flags; // 1 HackForSonResolveToCenter, 2 PreferHighGround
};
struct SeparationValue {
    int32_t kind; // 0 Distance, 1 Angle, 2 RadialDistance
    float position[4];
    float forward[4];
    float value;
    uint8_t onlyApplyToSon;
    uint8_t doNotApplyToSon;
};
struct FightKnowledgeInput {
    FightZone zones[kFightZones];
    int32_t zoneCount;
    float occupancyPriority;
    float occupancyRadius;
    SeparationValue separations[kFightSeparations];
    int32_t separationCount;
    float mass;
    uint8_t flags; // 1 GeneratePosition, 2 InhibitPosition
};
struct FightIntent {
    float firstRadiusMin, firstRadiusMax, secondRadiusMin, secondRadiusMax;
    float aggressiveRange;
    uint8_t desiredRadius;
};
namespace AIAvoidance {
/// Replaces both of an AI's avoidance inputs: the circle it is for other agents (obstacle) and
/// where it wants to go itself (agent). A block whose set byte is 0 clears the AI's block.
struct SetAvoidanceInputRequest : RequestWithType<SetAvoidanceInputRequest> {
    SetAvoidanceInputRequest(uint64_t id, const ms::AvoidanceCircle& o, const ms::AvoidanceAgent& a)
        : creature(id), obstacle(o), agent(a) {}
    /// The AI of the id again (a whole object, its creature's controller an AI); nothing when
    /// it has gone.
    void Execute(RequestContext* context) override;
    uint64_t creature;
    ms::AvoidanceCircle obstacle;
    ms::AvoidanceAgent agent;
};
} // namespace AIAvoidance
/// SetAvoidanceInput's table: an "Obstacle" and an "Agent" sub-table, each present one filling
/// its block (owner, set byte 1); an absent one (or one that is no table) leaves its block zero.
/// Positions that are no Vector or not finite read as the origin, numbers that are not finite
/// as 0.
void LuaAI_ReadAvoidanceInput(lua_State* L, int table, uint64_t owner, ms::AvoidanceCircle* obstacle,
                              ms::AvoidanceAgent* agent);
/// Which of the AI's fight records a request replaces (eLuaAIFightRecord).
enum eLuaAIFightRecord : int32_t {
    kLuaAIFightKnowledge = 0,
    kLuaAIFightIntent = 1,
    kLuaAICombatTarget = 3,
};

/// The notifications an AI gathers in an update, two buffers each (the AI fills the one its
/// index names; scripts read the other, the previous update's).
constexpr int32_t kAICollisionNotifications = 7;
constexpr int32_t kAIBroadcastNotifications = 8;
struct AICollisionNotification {
    uint64_t enemyId;
    uint64_t collisionContext;
    uint64_t source; // GameObjectId
    uint64_t hitFlags;
    uint64_t partFlags;
    float damage;
    uint8_t flags; // 1 concussion, 2 blocked
};
struct AIBroadcastNotification {
    uint64_t enemyId;
    uint64_t broadcastContext;
    uint64_t source;
    uint8_t triggeredReaction;
};
struct AINotifications {
    AICollisionNotification collisions[2][kAICollisionNotifications];
    int32_t collisionCount[2];
    int32_t collisionIndex;
    AIBroadcastNotification broadcasts[2][kAIBroadcastNotifications];
    int32_t broadcastCount[2];
    int32_t broadcastIndex;
};

/// A decision tree's outcome (goAI::EvaluateDecisionTree), committed when the queue runs.
struct DTreeSlotResult {
    const void* decision;
    const void* slotData;
    const void* slot; // the slot to start, null: none
    uint8_t completeCurrentActionFirst;
};
struct CommitDTreeSlotRequest : RequestWithType<CommitDTreeSlotRequest> {
    CommitDTreeSlotRequest(uint64_t id, const DTreeSlotResult& r) : creature(id), result(r) {}
    /// LuaAIServices::commitSlot on the AI again (the record and data replaced even when the
    /// slot is on cooldown); nothing when it has gone.
    void Execute(RequestContext* context) override;
    uint64_t creature;
    DTreeSlotResult result;
};

/// Leash zones: the waypoint clients whose parameters carry flag 8, named. A zone's id is good
/// only while its client is a live leash zone, so a zone whose level went reads as none.
constexpr int32_t kLuaAILeashZoneCapacity = 256; // zones one search reads
constexpr int32_t kLuaAILeashZoneResults = 64;   // names GetLeashZone gives at most
struct LuaAILeashZone {
    uint64_t id;
    const char* name;
};
/// Death callbacks a creature's death record holds.
constexpr int32_t kLuaAIDeathCallbacks = 5;

/// The AI's stance: the stance asset (kind byte 3), null for none.
struct AISwitchStanceRequest : RequestWithType<AISwitchStanceRequest> {
    AISwitchStanceRequest(uint64_t id, const void* asset) : creature(id), stance(asset) {}
    /// On the AI again (nothing when it has gone): no stance sets its stance index to -1 (the
    /// data's default stance), a stance is kept by its index among its package's stances.
    void Execute(RequestContext* context) override;
    uint64_t creature;
    const void* stance; // package data, which outlives the frame
};

struct LuaAIServices {
    // AI, behaviours and state machines (the AI records)
    /// goAI::CanAttack; null: false.
    bool (*canAttack)(goAI* ai);
    /// The frame-time value the goAI keeps; null: 0.
    float (*frameTime)(goAI* ai);
    /// Copies a fight record (eLuaAIFightRecord; the combat target a controller handle) into the
    /// AI; null: nothing.
    void (*setFightRecord)(goAI* ai, int32_t which, const void* record);
    /// The player's fight-knowledge entry for the creature's id: its separated position; false
    /// (null): none.
    bool (*separatedPosition)(goAI* ai, float out[3]);
    /// The AI's avoidance result when marked valid; false (null): none.
    bool (*avoidancePosition)(goAI* ai, float out[3]);
    /// goSoldier_BroadcastStimulus with the target query asset (type 795): the chosen creature's
    /// handle; null: 0.
    TypedHandle (*findTarget)(goAI* ai, const void* query);
    /// The running slot (null: none) and the decision hold time left; null: none and 0.
    const void* (*runningSlot)(goAI* ai);
    float (*decisionHoldTime)(goAI* ai);
    /// Whether the creature the AI's move system targets lacks flag 1 in an attack-slot entry for
    /// the AI's creature (the non-aggressive recovery time); null: false.
    bool (*targetLacksAttackSlot)(goAI* ai);
    /// goAI::EvaluateDecisionTree with the tree (asset type 787) and recovery time; false (null):
    /// nothing to commit.
    bool (*evaluateTree)(goAI* ai, const void* tree, float recovery, DTreeSlotResult* out);
    /// The commit of a slot result; null: nothing.
    void (*commitSlot)(goAI* ai, const DTreeSlotResult& result);
    /// bhvrExpr_EvalCondition of the decision (asset type 737) for the AI's creature and the
    /// target's controller handle; null: false.
    bool (*evalDecision)(goAI* ai, const void* decision, TypedHandle target);
    /// The AI's combat target handle; null: 0.
    TypedHandle (*combatTarget)(goAI* ai);
    /// The AI's notification buffers; null: none.
    const AINotifications* (*notifications)(goAI* ai);
    /// The AI's death record: the entries it holds, and one added; null: 0 and nothing.
    int32_t (*deathCallbackCount)(goSoldier* creature);
    void (*addDeathCallback)(goSoldier* creature, const LuaCallbackTarget& target, const char* name);
    // Waypoints and navigation: the leash zones
    /// The leash zones in search order (waypoint contexts in list order, their clients in storage
    /// order); null: none.
    int32_t (*leashZones)(LuaAILeashZone* out, int32_t capacity);
    /// Whether the zone (resolved from its id; gone: false) contains the point; null: false.
    bool (*zoneContains)(uint64_t zone, const float point[3]);
    /// The AI's leash zone set (0 clears); null: nothing.
    void (*setLeashZone)(goAI* ai, uint64_t zone);
    /// Writes one of the AI's switches (eLuaAISwitch); null: nothing.
    void (*setSwitch)(goAI* ai, int32_t field, uint64_t value);
    /// The AI's context behaviour name hash; null: 0.
    uint64_t (*contextBehaviourName)(goAI* ai);
    /// Whether the creature behind the AI's move-system target has an attack-slot list in which
    /// every entry has flag 1 and none flag 4 for the AI's creature; null: false.
    bool (*isAggressive)(goAI* ai);
    // Lua game-object API: the creature's motion override record replaced; null: nothing.
    void (*setMotionOverrides)(goSoldier* creature, const dc::tMotionParams& params);
    // Level entities and level script
    /// The global AI-idle state (any of the seven idle requests raised); null: false.
    bool (*aiIdleActive)();
    // Application and game flow
    /// The companion's game object; null (or none): AI.FindSon returns nothing.
    goGameObject* (*companion)();
    // Creatures: the creature tweak
    /// The tweak asset of the hash in the level's packages; null: Wad_FindAsset (type 850).
    const void* (*findTweak)(wadContext* level, uint64_t hash);
    /// The index of the configuration name's hash in the tweak's configuration list; -1 when the
    /// tweak has no list or not that name. Null: -1 (the index stays 0).
    int32_t (*configurationIndex)(const void* tweak, uint64_t hash);
    /// The count of the level's spawn pool serving the tweak's template; null: 0.
    int32_t (*poolCount)(wadContext* level, const void* tweak);
    /// SpawnCreatureNow; null: AsyncSpawn_SpawnNow.
    goSoldier* (*spawnNow)(const AsyncSpawnRecord& record);
    // Creature movement and traversal
    /// The creature's actuator record in the global list; null (or none): SetActuator writes
    /// nothing and GetPathDestination answers (0, 0, 0).
    LuaAIActuator* (*actuator)(goSoldier* creature);
    /// The world position of the actuator's destination anchor; false (null): (0, 0, 0).
    bool (*pathDestination)(goSoldier* creature, float out[3]);
    /// The creature's in-traverse-link flag; null: false.
    bool (*inTraverseLink)(goSoldier* creature);
    /// The creature's default speed (its virtual operation); null: 0.
    float (*defaultSpeed)(goSoldier* creature);
    // Camera and photo mode
    /// The main camera's world matrix (rows; translation in row 3); false (null): no camera, and
    /// GetCloseOffscreenPosition answers its fallback.
    bool (*cameraWorld)(Mat44* out);
    // Waypoints and navigation
    /// The nearest navigation-mesh point within half-extents (0.5, 2, 0.5) of a point with the
    /// default filter; false when there is none. Null: the running thread's wypNavQuery.
    bool (*nearestNavPoint)(const float point[3], float out[3]);
    // Lua world API
    /// The points of the "NavPath" value at the index (at most `capacity`); -1 (null): it is
    /// no NavPath.
    int32_t (*navPathPoints)(lua_State* L, int index, float (*out)[4], int32_t capacity);
};
void LuaAIServices_Set(const LuaAIServices* services);
const LuaAIServices& LuaAIServices_Get();

// The AI spawn hooks, called by the AI's spawn in this order. A missing client, a stopped Lua
// state or a missing hook skips the call.
/// "OnAIPreSpawn" on the AI's object's script (no queue scope), the object as self: its first
/// result, a string or a number as text, copied into `name` (cut to capacity - 1); false when it
/// gave none (the spawn parameters name the configuration). An error in the hook is logged.
bool LuaAI_CallPreSpawn(goAI* ai, char* name, uint32_t capacity);
/// The configuration asset (type 972) of that name in the AI's data package, or null.
const void* LuaAI_PreSpawnConfiguration(wadContext* dataPackage, const char* name);
/// "OnAIPostSpawn" on the AI's object's script inside an immediate request scope.
void LuaAI_CallPostSpawn(goAI* ai);
/// "OnAISpawned" on the level package's script, its Level as self and the AI's box, inside an
/// immediate request scope.
void LuaAI_CallSpawned(goAI* ai, wadContext* level);
/// The think's "OnAIUpdate" on the AI's own script (a method of its game object); the requests
/// it queues run when it returns. Nothing when the script does not define it or may not run.
void LuaAI_CallUpdate(goAI* ai);

/// GetCloseOffscreenPosition's search: from A (the camera's x and z at the player's height) at
/// distance b to the side s of the view, the points at +30 and -30 degrees about s (the one
/// nearer the player first, their midpoint, the other), then the same mirrored through A (the
/// farther first); the first the mesh accepts gives its nearest point; else b is halved while it
/// exceeds 1, at most 64 times. A distance that is not finite gives the fallback at once.
bool LuaAI_OffscreenSearch(const float anchor[3], const float side[3], const float player[3], float distance,
                           float out[3]);

/// The spawn transform from a position and a facing, world up (0, 1, 0): the x axis n × up, the
/// z axis x × up (the facing reversed in the horizontal: creatures face along -z), each
/// normalised unless its square is at most 1e-30; a zero facing faces +z.
void LuaAI_SpawnTransform(const float position[3], const float direction[3], float out[4][4]);
/// Packs the table at `index` with the project's cmsgpack (never the global a script can replace)
/// into the record's configuration. More than 1,023 bytes raises "AI spawn configuration of %u
/// bytes exceeds 1023" with nothing stored; a pack that fails is logged and stores nothing.
void LuaAI_PackConfiguration(lua_State* L, int index, AsyncSpawnRecord* record);
