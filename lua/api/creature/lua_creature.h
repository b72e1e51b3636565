// "Creature", the script class of every creature (its derived classes "AI" and "Player" share
// its methods), and "Weapon", the class of a thrown weapon's object. A creature travels as the
// memoized box of its game object, whose class the creature reports when the box is first made
// and keeps while Lua holds the box; LuaToSoldier reads any of the three classes back (an "AI"
// box through its object's controller, so a controller change is followed). Queries answer at
// once; changes are requests that re-resolve the creature when the queue scope ends. What the
// methods need of subsystems not built yet goes through LuaCreatureServices: a null entry answers
// the neutral value beside it, and the app's rows of app/seams.cpp list those nothing installs.
// VM thread.
//
//   goSoldier* creature = LuaCheckSoldier(L, 1);     // or "Unable to unbox Creature ..."
//   LuaPushCreature(L, creature);                    // its box, or nil
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

struct lua_State;
struct LuaClassFunctionEntry;
struct RequestQueue;
class goAI;
class goGameObject;
class goSoldier;
class wadContext;

/// Prepares "Creature" (its rows, constants, metamethods and transfer callback) and "Weapon";
/// once, before any VM exists.
void LuaCreatureClassInit();

/// The creature a "Creature", "Player" or "AI" value stands for, or null; never raises.
goSoldier* LuaToSoldier(lua_State* L, int index);
/// The same, or the unbox error for the index naming "Creature".
goSoldier* LuaCheckSoldier(lua_State* L, int index);
/// Pushes the creature's box (its object's memoized box), or nil for null.
void LuaPushCreature(lua_State* L, goSoldier* creature);
/// Installs GameObjectId::GetSoldier as the game-object API's soldierObject (so "Creature" and
/// "Player" values stand for their objects); the other entries are kept. Main thread.
void LuaCreature_InstallGameObjectServices();
/// The object a valid id names when it names no sub-object; null otherwise.
goGameObject* LuaCreature_ObjectOfId(uint64_t id);
/// GameObjectId::GetSoldier: the creature body of the object a valid, non-sub-object id names.
goSoldier* LuaCreature_SoldierOfId(uint64_t id);
/// The creature body of an object, or null.
goSoldier* LuaCreature_SoldierOf(goGameObject* object);

/// The queue a method changing a creature posts to, given the creature's AI (null when it is not
/// steered by one): the "AI" class's modification guard, which raises "Cannot modify AI %s from
/// update of AI %s" (LuaGetRequestQueueForAI). The AI class installs it as it is prepared; until
/// then the state's plain queue.
using LuaCreatureAIQueue = RequestQueue* (*)(lua_State* L, goAI* ai);
void LuaCreature_InstallAIQueue(LuaCreatureAIQueue queue);
RequestQueue* LuaCreature_QueueForAI(lua_State* L, goAI* ai);

/// A running move of the creature, as the move system lists them.
struct LuaCreatureActiveMove {
    uint64_t name = 0;
    uint64_t context = 0; // 0: none
    uint32_t flags = 0;   // kLuaCreatureMoveDrives marks the move that drives the creature
    float fraction = 0.0f;
};
constexpr uint32_t kLuaCreatureMoveDrives = 4;

/// What the move system knows of a creature (Creature movement and traversal).
struct LuaCreatureMoveState {
    int32_t groundState = 0; // 1, 2 on the ground, 3 jumping, 4 falling, 5 in the air
    bool syncMaster = false;
    bool syncLinked = false; // the synchronised-move link list is not empty
    uint8_t phaseOverride = 255;
    uint8_t phaseBase = 0;
    bool navigationMove = false; // ActiveMoveHasFlag1
    TypedHandle target = 0;      // the move system's target handle
    uint64_t defaultContext = 0; // the move set's
    const LuaCreatureActiveMove* moves = nullptr;
    int32_t moveCount = 0;
};

/// The results of a creature's traversal probes (Creature movement and traversal).
struct LuaCreatureProbe {
    bool downValid = false, wallJumpValid = false, vaultValid = false, jumpValid = false;
    float forwardDistance = 0.0f, ledgeDistance = 0.0f, downDistance = 0.0f;
    float ledgeNormal[3] = {};
    float jumpDistance = 0.0f, jumpHeight = 0.0f;
    float jumpDirection[3] = {};
};

/// The creature's fatal-hit record.
struct LuaCreatureFatalHit {
    uint32_t count = 0;
    uint64_t source = 0;
    uint32_t flags = 0;
};

/// A procedural-animation client's foot IK lock (server 18).
struct LuaCreatureFootIK {
    bool active = false; // the client exists, is active and has its foot IK set up
    uint8_t* lockedOff = nullptr;
    float* lockWeight = nullptr;
};

/// A creature's locomotion controller as the movement code keeps it (angles in radians).
struct LuaCreatureLocomotion {
    float targetSpeed = 0.0f, nextSpeed = 0.0f;
    bool pathingEnabled = false, hasPath = false, closeRangeApproach = false;
    float pathDirection[3] = {}, pathAngle = 0.0f;
    float focusDirection[3] = {}, focusAngle = 0.0f;
    float pathLength = 0.0f, pathStraightDistance = 0.0f;
    float leftFootPhase = 0.0f, rightFootPhase = 0.0f;
    float destination[3] = {};
    int32_t focusMode = 0; // 0 none, 1 a game object, 2 a position, 3 a direction
    uint64_t focusTarget = 0;
    float focusVector[4] = {};
};

/// One option slot of a creature's traversal record.
struct LuaCreatureTraversalSlot {
    const void* first = nullptr; // the slot is filled when both references are set
    const char* moveName = nullptr;
    float start[3] = {}, end[3] = {};
    int32_t linkType = 0; // kUndefined ... kZipline (0-7)
    bool link = false;    // a traverse link; else an entry point of a traverse path
    bool enterUp = false;
};

/// A creature's traversal record (the best traverse-path choice rows: left, up, forward, position).
struct LuaCreatureTraversal {
    uint64_t activePath = 0;
    float best[4][3] = {};
    LuaCreatureTraversalSlot slots[8];
};

/// The traversal data a soldier keeps: its current traverse distance and path, and its current
/// traverse link's warp vectors.
struct LuaCreatureTraversalPath {
    float distance = 0.0f;
    float position[3] = {};
    float adjacents[8][3] = {};
    int32_t adjacentCount = 0;
    int32_t nodeIndex = 0;
    bool onExitNode = false, exitUp = false;
    bool hasLink = false;
    float warpLocation[3] = {}, warpDirection[3] = {}, warpEdgeLocation[3] = {}, warpEdgeDirection[3] = {};
};

/// One locomotion change a script posts, as its request hands it to the creature's locomotion
/// controller when the queue scope ends (angles in radians; forced-path slots not given hold
/// (0, 0, 0, 1)).
constexpr int32_t kLuaForcedPathPoints = 10;
enum LuaLocomotionChangeKind : int32_t {
    kLuaLocoAcceleration,
    kLuaLocoDeceleration,
    kLuaLocoSlowDown,
    kLuaLocoClearSlowDown,
    kLuaLocoNavCurve,
    kLuaLocoForcedPath,
    kLuaLocoClearForcedPath,
    kLuaLocoPauseForcedPath,
};
struct LuaLocomotionChange {
    int32_t kind = kLuaLocoAcceleration;
    /// Acceleration or deceleration in [0] (-1 none); the slow-down's slowDownSpeed,
    /// approachSpeed, reserved, windowMinSpeed, windowMaxSpeed; the curve's radius,
    /// maxTranslationAngle, maxRotationAngle, maxPadAngle, taperDistance.
    float values[5] = {};
    uint64_t curve = 0; // 0: follow no curve
    float points[kLuaForcedPathPoints][4] = {};
    int32_t count = 0;
    int32_t repeatMode = 0; // 1 loop, 2 back and forth, anything else once
    float speed = 4.0f;
    float arrivalDistance = -1.0f;    // -1: the tuning's stop distance
    float closeRangeDistance = -1.0f; // 0.5 when close-range path finding is allowed
    uint8_t paused = 0;
};

/// A broadcast a creature sends to the creatures around it, as the reaction system takes it.
constexpr uint16_t kLuaBroadcastEventKind = 29;
constexpr uint64_t kLuaBroadcastTag = 0x93488AB2BD209F57ull;
constexpr uint16_t kLuaBroadcastHalfOne = 0x3C00;
constexpr int32_t kLuaBroadcastMostEnemyIds = 16;
constexpr int32_t kLuaBroadcastMostReactions = 50;
constexpr int32_t kLuaBroadcastMessageReactions = 15;
constexpr int32_t kLuaBroadcastPending = 8;
// "FilterFlags" and "ReactionFlags" bits.
constexpr uint8_t kLuaFilterIgnoreInvulnerable = 1;
constexpr uint8_t kLuaFilterOnlyTetherTarget = 2;
constexpr uint8_t kLuaFilterOnlyCombatTarget = 4;
constexpr uint8_t kLuaFilterIgnoreCombatTarget = 8;
constexpr uint8_t kLuaReactionTargetBroadcaster = 1;

struct LuaBroadcastFilter {
    const uint64_t* enemyIds;
    int32_t enemyIdCount;
    float radius;
    uint64_t reactionValue;
};
struct LuaBroadcastRecord {
    uint16_t kind = kLuaBroadcastEventKind;
    uint16_t word = 0;
    uint16_t weight = kLuaBroadcastHalfOne;
    uint64_t zero = 0;
    uint64_t tag = kLuaBroadcastTag;
    uint64_t context = 0; // -1 and -2: the broadcaster's current move context
    const LuaBroadcastFilter* filters = nullptr;
    int32_t filterCount = 0;
    uint8_t filterFlags = 0;
    uint8_t reactionFlags = 0;
    int8_t maxReactions = -1; // negative: unlimited
    uint8_t zeroByte = 0;
};
struct LuaBroadcastReaction {
    uint64_t creature; // GameObjectId
    uint64_t value;    // the reaction value of the filter entry that chose it
};
/// What the broadcaster is handed: who reacted (the first 15), in order.
struct LuaBroadcastMessage {
    uint64_t broadcaster;
    uint64_t context;
    uint64_t tweakId;
    uint8_t zero;
    LuaBroadcastReaction reactions[kLuaBroadcastMessageReactions];
    uint32_t count;
    uint8_t targetBroadcaster;
};
/// A creature's pending broadcasts, delivered by its own update.
struct LuaBroadcastQueue {
    LuaBroadcastMessage messages[kLuaBroadcastPending];
    int32_t count;
};

/// The drop record a creature's held throwable is let go with: event kind 29, weight 1 (half
/// float), the fixed tag, the throwable's name hash, the mode (0 falls under physics with a small
/// spin, 3 the other way of dropping, which keeps it from physics) and the value 2.
constexpr uint64_t kLuaThrowableDropTag = 0x45E9BD7042E5B967ull;
constexpr uint8_t kLuaThrowableDropFall = 0;
constexpr uint8_t kLuaThrowableDropHeld = 3;
struct LuaThrowableDrop {
    uint16_t kind = kLuaBroadcastEventKind;
    uint16_t weight = kLuaBroadcastHalfOne;
    uint64_t tag = kLuaThrowableDropTag;
    uint64_t name = 0;
    uint8_t mode = kLuaThrowableDropFall;
    float value = 2.0f;
};

struct LuaCreatureServices {
    // Creatures, soldiers and the player
    /// The last attacker's id and the last attacked creature's handle; null: none.
    uint64_t (*lastAttacker)(goSoldier* creature);
    TypedHandle (*lastAttacked)(goSoldier* creature);
    /// The soldier's embedded-weapon reference is set / its in-vehicle bit; null: false.
    bool (*weaponEmbedded)(goSoldier* creature);
    bool (*inVehicle)(goSoldier* creature);
    /// The fatal-hit record; false (null): none (count 0).
    bool (*fatalHit)(goSoldier* creature, LuaCreatureFatalHit* out);
    /// The 64-bit id of the creature's definition record; null: 0.
    uint64_t (*definitionId)(goSoldier* creature);
    /// The level whose ground the creature stands on; null: no ground record.
    wadContext* (*groundLevel)(goSoldier* creature);
    /// The global game data's mood table (an implicit tree, an all-ones key ends a search); false
    /// (null): none.
    bool (*moodTable)(const uint64_t** keys, const uint32_t* const** masks, uint32_t* count);
    /// The catalogue position (0-127) of the attribute name hash in the global game data; -1 for
    /// hash 0 or none (PickupDb_FindAttributeIndex); null: -1.
    int32_t (*attributeIndex)(uint64_t hash);
    /// The stored last-movement and impulse vectors; null: zero.
    void (*motionVectors)(goSoldier* creature, float lastMovement[3], float impulse[3]);
    /// The soldier's weapon set: its throwables' objects and tHand records, in list order (at
    /// most `capacity`); -1 (null): no weapon set.
    int32_t (*activeWeapons)(goSoldier* creature, goGameObject** objects, const void** tweaks,
                             int32_t capacity);
    /// The global flag a checkpoint restore sets when the player is to enter a boat; null: false.
    bool (*enteringBoatFromCheckpoint)();
    /// goSoldier::PlayMoveByHash; null: nothing.
    void (*playMoveByHash)(goSoldier* creature, uint64_t hash, bool flag);
    /// goSoldier::Teleport (mode 8 or 1 for the collision reset); null: nothing.
    void (*teleport)(goSoldier* creature, const Mat44& matrix, uint32_t mode);
    /// The material swaps of the items in the creature's "MATERIAL_SWAP_REFRESH_SLOTS" slots
    /// re-applied (Pickups); null: nothing.
    void (*reapplyMaterialSwaps)(goSoldier* creature);
    /// The creature's attached throwable in held mode whose object name, descriptor name or
    /// template is the drop's name, dropped with the record (tThrowable::OnDrop); null: nothing.
    void (*dropThrowable)(goSoldier* creature, const LuaThrowableDrop& drop);
    /// BroadcastReaction_Evaluate: the creatures that react to the broadcast (at most `capacity`);
    /// null: nobody reacts.
    int32_t (*evaluateBroadcast)(goSoldier* creature, const LuaBroadcastRecord& record,
                                 LuaBroadcastReaction* out, int32_t capacity);
    /// The creature's pending broadcast queue; null (or none): the message is dropped.
    LuaBroadcastQueue* (*broadcastQueue)(goSoldier* creature);

    /// The soldier's seven maximum-speed override slots (-1 empty; scripts write slot 6); null
    /// (or none): no override is kept.
    float* (*maxSpeedOverrides)(goSoldier* creature);
    /// goCreature::GetMaxSpeed; null: 0.
    float (*maxSpeed)(goSoldier* creature);
    /// The soldier's direct-aiming flag; null (or none): false, and the setter writes nothing.
    uint8_t* (*directAimingMode)(goSoldier* creature);
    /// The ready motion controller's movement priority; false (null): no ready controller.
    bool (*movementPriority)(goSoldier* creature, int32_t* out);

    // Creature movement and traversal
    /// The change made on the creature's locomotion controller; false (null): the creature has
    /// none, and nothing changes.
    bool (*changeLocomotion)(goSoldier* creature, const LuaLocomotionChange& change);
    /// The curve the creature's locomotion controller follows; 0 (null): none.
    uint64_t (*locomotionNavCurve)(goSoldier* creature);
    /// Pushes the curve object a navCurveId names when it is a traverse-path client whose curve
    /// resolves; false (null): nil.
    bool (*pushNavCurve)(lua_State* L, uint64_t id);
    /// The points of the "NavPath" value at the index (at most `capacity`); -1 (null): it is no
    /// NavPath.
    int32_t (*navPathPoints)(lua_State* L, int index, float (*out)[4], int32_t capacity);
    /// The traverse path the creature is on: its entry in the list of creatures on traverse
    /// paths; null (or none): 0.
    uint64_t (*traversePathOf)(goSoldier* creature);
    /// The move system's state; false (null): the creature has no move system.
    bool (*moveState)(goSoldier* creature, LuaCreatureMoveState* out);
    /// Starts the move of that index on the creature's move system (the set-mood operation's
    /// move 110); null: nothing.
    void (*startMove)(goSoldier* creature, int32_t move);
    /// The navigation-bank list emptied, the bank (null: none) inserted with weight 100 and the
    /// animation-control record reset; null: nothing.
    void (*setNavBank)(goSoldier* creature, const void* bank);
    /// The total time of the clip of the first animation player under the current animation
    /// reference; null: 0.
    float (*animClipLength)(goSoldier* creature);
    /// The creature's locomotion controller as published this frame; null: none.
    const LuaCreatureLocomotion* (*locomotion)(goSoldier* creature);
    /// The focus of the creature's locomotion controller (mode 0 none, 1 the object `target`, 2
    /// the point, 3 the unit direction); null (or no controller): nothing is set.
    void (*setFocus)(goSoldier* creature, int32_t mode, uint64_t target, const float vector[4]);
    /// The creature's traversal record; null: none.
    const LuaCreatureTraversal* (*traversal)(goSoldier* creature);
    /// The soldier's traversal data; false (null): none.
    bool (*traversalPath)(goSoldier* creature, LuaCreatureTraversalPath* out);
    /// The player controller's pathing-to-traverse-path flag; null: false.
    bool (*pathingToTraversePath)(goSoldier* creature);
    /// The facing and position the creature will have when its synchronised or warp move's
    /// alignment completes; false (null): no such move, so its own.
    bool (*syncAlignment)(goSoldier* creature, float forward[3], float position[3]);
    /// The traversal probe record; false (null): none.
    bool (*probe)(goSoldier* creature, LuaCreatureProbe* out);

    // AI, behaviours and state machines
    /// The creatures of the AI controller list, in list order (at most `capacity`); null: none.
    int32_t (*aiCreatures)(goSoldier** out, int32_t capacity);

    // Thrown and chained weapons
    /// Faction_IsHostile: the second team is in the first team's hostility list; null: false.
    bool (*factionIsHostile)(uint8_t team, uint8_t other);
    /// A throwable controller's state: its descriptor's kind, throw-out status, stuck state and
    /// velocity; false (null): the object's controller is no throwable.
    bool (*throwable)(goGameObject* object, int32_t* kind, int32_t* throwOutStatus, int32_t* stuckState,
                      float velocity[3]);
    /// The weapon controller's description: its kind byte (1 throwable) and the flag byte after it
    /// (0x10 chained); false (null): the object's controller is no weapon.
    bool (*weaponDescription)(goGameObject* object, uint8_t* kind, uint8_t* flags);
    /// The game objects of the creature's attachment system, in order (at most `capacity`);
    /// null: none.
    int32_t (*attachedObjects)(goSoldier* creature, goGameObject** out, int32_t capacity);

    // Level entities: the interact zones
    /// Whether the interaction system offers the creature an interaction now; null: false.
    bool (*interactAvailable)(goSoldier* creature);
    /// The type byte of the registered zone of that handle; false (null): no such zone.
    bool (*interactZoneType)(uint64_t zoneHandle, int32_t* type);
    /// The handle of the registered zone an "InteractZone" value stands for; 0 (null): none.
    uint64_t (*interactZoneOf)(lua_State* L, int index);

    // Waypoints and navigation (the carry-block test)
    /// Whether a traverse-path point of any waypoint context lies closer to the position than
    /// radius + 2, or a traverse link's entry volume (end 1, then end 0) overlaps the box of
    /// half-size radius about it; null: no conflict.
    bool (*carryBlockConflict)(goSoldier* creature, const float position[3], float radius);

    // Lua systems and UI API: the action-rank table
    /// The creature's {action rank, ordinal}; false (null): not ranked.
    bool (*actionRank)(uint64_t id, uint8_t* rank, int32_t* ordinal);
    /// The ordered list of ranked ids; null: none.
    int32_t (*rankedIds)(const uint64_t** ids);

    // Lua world API
    /// The global combat switch (while on, no creature is available for combat); null: off.
    bool (*combatSwitch)();
    /// GetObjectTimeScale of the object; null: 1.
    float (*objectTimeScale)(goGameObject* object);
    // Script-node framework: SCR_XXXAllowUseWorldHack's switch; null: off.
    bool (*allowUseWorld)();
    // Waypoints and navigation
    /// Pushes the "POI" box of the point of interest the creature holds
    /// (wypLuaPOIClient::FindHeldBy); false (null): nothing pushed, no value.
    bool (*pushOwnedPOI)(lua_State* L, goSoldier* creature);

    // Procedural animation, IK and cloth
    /// The creature's foot IK client; null: none.
    bool (*footIK)(goSoldier* creature, LuaCreatureFootIK* out);
    /// Sets the cloth-reset request of the object's animation client; null: nothing.
    void (*resetCloth)(goGameObject* object);
    /// The creature's cloth flag word (bit 0x100000 disables it); null: no cloth instance.
    uint32_t* (*clothFlags)(goSoldier* creature);

    // Vehicles
    /// Places the vehicle the creature's object carries, else the one it rides; false (null):
    /// none, so the creature is teleported.
    bool (*warpVehicle)(goSoldier* creature, const Mat44& matrix);

    // Camera and photo mode
    /// camera::View::IsSphereCulled of the point in the active camera's view space with the radius
    /// 0.01 w: true when it is not culled; null: false (no camera).
    bool (*pointOnScreen)(const float point[3]);
    /// Whether photo mode is active; null: false.
    bool (*photoModeActive)();
    /// The face set on the creature's animation client and photo mode's refresh flag set;
    /// null: nothing.
    void (*setPhotoModeFace)(goSoldier* creature, int32_t face);
};
void LuaCreatureServices_Set(const LuaCreatureServices* services);
const LuaCreatureServices& LuaCreatureServices_Get();

// Shared pieces of the creature methods.

/// The 40-entry list the finders fill, kept in descending key order; an equal key goes behind.
/// When full, a key not above the smallest is dropped and a larger one drops the smallest.
struct CreatureDistanceList {
    static constexpr int32_t kCapacity = 40;
    struct Entry {
        goSoldier* creature;
        int32_t current; // quadrants (the collision finder's)
        int32_t future;
        float key;
    };
    Entry entries[kCapacity];
    int32_t count = 0;

    void Insert(goSoldier* creature, float key, int32_t current = 0, int32_t future = 0);
};

/// The quadrant of a point seen from a matrix: 1 (x >= 0, z >= 0), 2 (x >= 0, z < 0), 0 (x < 0,
/// z >= 0), 3 (x < 0, z < 0) of d = P - Q against the matrix's X and Z rows.
int32_t CreatureCollisionQuadrant(const Mat44& matrix, const float position[3], const float point[3]);

/// Whether the creature's object carries the soldier flag (0x80000).
bool LuaCreature_IsSoldierKind(goSoldier* creature);
/// The team a creature's controller reports (its override, else its base team); unset without one.
uint8_t LuaCreature_Team(goSoldier* creature);
/// Creature_IsHostileTo: false for the same creature or null, else Faction_IsHostile.
bool LuaCreature_IsHostileTo(goSoldier* creature, goSoldier* other);

/// The float's 16-bit half by truncation; beyond the half range ±inf, NaN a quiet NaN.
uint16_t LuaCreature_HalfFromFloat(float value);

/// The row tables of the creature modules (the names are the descriptor's).
struct LuaCreatureRows {
    const LuaClassFunctionEntry* rows;
    int32_t count;
};
LuaCreatureRows LuaCreature_StateMethodRows();
LuaCreatureRows LuaCreature_PropertyRows();
LuaCreatureRows LuaCreature_RequestMethodRows();
LuaCreatureRows LuaCreature_TraversalMethodRows();
LuaCreatureRows LuaCreature_AvailabilityMethodRows();
LuaCreatureRows LuaCreature_MovementMethodRows();
LuaCreatureRows LuaCreature_MeterMethodRows();
LuaCreatureRows LuaCreature_InteractMethodRows();
LuaCreatureRows LuaCreature_PickupMethodRows();
LuaCreatureRows LuaCreature_BroadcastMethodRows();
LuaCreatureRows LuaCreature_ThrowableMethodRows();
/// The static functions other modules add to the namespace.
LuaCreatureRows LuaCreature_RankStaticRows();
/// "Weapon"'s rows (lua_weapon.cpp).
void LuaWeaponClassInit();
/// LuaToWeaponGameObject: the object of the "Weapon" box at the index while its controller is a
/// weapon (a valid id of a whole object), else null.
goGameObject* LuaToWeaponGameObject(lua_State* L, int index);
