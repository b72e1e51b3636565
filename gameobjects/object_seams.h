// What the breakables and the interactive objects call in subsystems that are not built yet:
// skeleton joints and animation players, rigid bodies and collision clients, sound and particle
// clients, level entities, save items and statistics, orb emitters, the spawn queue, the
// creature code's interaction and move-system parts, the procedural anim system and the crank
// axis. Each stand-in does nothing and answers the neutral value written beside it; the rows
// of app/seams.h list them. Tests install recording doubles with goObjectSeams_Install. Main
// thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/anm_player_events.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goClient;
class goGameObject;
class goSoldier;
struct anmSkeleton;
class anmPlayer;
struct CrankAxis;
namespace dc {
struct tOrbEmitter;
struct tCrankParameters;
} // namespace dc

/// A joint's place in its skeleton's hierarchy; -1 for none.
struct anmJointLinks {
    int16_t parent;
    int16_t firstChild;
    int16_t nextSibling;
};

/// A joint is shown when its visibility byte has all of these bits (and the skeleton is not
/// hidden as a whole).
constexpr uint8_t kAnmJointShownBits = 0x43;

// Animation: skeleton joints.

/// The first joint whose 64-bit case-insensitive name hash is `hash`; -1.
int32_t anmSkeleton_FindJointByHash(const anmSkeleton* skeleton, uint64_t hash);
/// The joint after `after` (-1: from the start) with that hash; -1.
int32_t anmSkeleton_FindNextJointByHash(const anmSkeleton* skeleton, uint64_t hash, int32_t after);
/// {-1, -1, -1}.
anmJointLinks anmSkeleton_GetJointLinks(const anmSkeleton* skeleton, int32_t joint);
/// Identity.
void anmSkeleton_GetJointLocalMatrix(const anmSkeleton* skeleton, int32_t joint, Mat44* out);
/// The skeleton's local matrices for reading and writing in place (one per joint); null when it
/// keeps none of its own (callers use Get/SetJointLocalMatrix then).
Mat44* anmSkeleton_GetLocalMatrices(anmSkeleton* skeleton);
/// Marks the joints' local matrices changed after writes in place (bit 7 of their flags); -1
/// entries are skipped.
void anmSkeleton_MarkLocalsChanged(anmSkeleton* skeleton, const int16_t* joints, int32_t count);
/// The joint's visibility byte; 0.
uint8_t anmSkeleton_GetJointVisibility(const anmSkeleton* skeleton, int32_t joint);
/// Sets or clears bit 0 of the joint's visibility byte.
void anmSkeleton_SetJointOwnVisibility(anmSkeleton* skeleton, int32_t joint, bool visible);
/// Recomputes the effective visibility of the joint's subtree.
void anmSkeleton_PropagateJointVisibility(anmSkeleton* skeleton, int32_t joint);
/// Skeleton flag 0x800: hidden as a whole; false.
bool anmSkeleton_IsHidden(const anmSkeleton* skeleton);
/// The joint is shown: a skeleton, not hidden as a whole, whose joint byte has every bit of
/// kAnmJointShownBits. False without a skeleton or for a negative joint.
inline bool anmSkeleton_IsJointShown(const anmSkeleton* skeleton, int32_t joint) {
    return skeleton != nullptr && joint >= 0 && !anmSkeleton_IsHidden(skeleton) &&
           (anmSkeleton_GetJointVisibility(skeleton, joint) & kAnmJointShownBits) == kAnmJointShownBits;
}
/// The root joint of the shown model; -1.
int32_t anmSkeleton_GetReferenceJoint(const anmSkeleton* skeleton);
/// Makes the world cache stale.
void anmSkeleton_MarkWorldDirty(anmSkeleton* skeleton);
void anmSkeleton_SetJointWorldMatrix(anmSkeleton* skeleton, int32_t joint, const Mat44& world);

// Animation: the players of an object's animation client (client type 2).

/// Writes up to `capacity` players of the client; answers how many it has (0).
int32_t anmClient_ListPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity);
/// The same for the players of the animation named "default".
int32_t anmClient_ListDefaultPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity);
/// Seeks to the start time of the player's data when asked and it has data, else to 0.
void anmPlayer_Seek(anmPlayer* player, bool toDataStart);
void anmPlayer_SetRate(anmPlayer* player, float rate);
/// One callback per player; null clears it.
void anmPlayer_SetEndCallback(anmPlayer* player, anmPlayerEndCallback* callback);
/// Whether the client was evaluated in this frame (its frame stamp); false.
bool anmClient_UpdatedThisFrame(const goClient* animationClient);
/// The length of the object's animation in seconds; 0.
float anmClient_GetAnimationLength(goGameObject* object);
void anmClient_SetAnimationTime(goGameObject* object, float seconds);
/// Stores a 16-bit value under the key in the object's animation-driver registry.
void anmDrivers_StoreShort(goGameObject* object, uint64_t keyHash, int16_t value);

// Physics: rigid bodies (client type 15, sub-kind 2) beside phyBody_StateFlags / _SetHeld,
// and collision clients (client type 4).

constexpr uint32_t kPhyBodyFixed = 0x1;
constexpr uint32_t kPhyBodyPlacedFromSkeleton = 0x2;
constexpr uint32_t kPhyBodyWakePending = 0x4;
constexpr uint32_t kPhyBodyAnimationDriven = 0x8;
constexpr uint32_t kPhyBodyAnimationDrivenEnabled = 0x10;
constexpr uint32_t kPhyBodyPendingTransform = 0x20;

/// The client's flags above; 0.
uint32_t phyRigidBody_GetFlags(const goClient* body);
void phyRigidBody_SetFlags(goClient* body, uint32_t bits, bool on);
/// Applies the flags' motion type to a body in the world.
void phyRigidBody_SyncMotionType(goClient* body);
/// The rigid state's position (cell × cell size + local); (0, 0, 0, 1).
Vec4 phyRigidBody_GetPosition(const goClient* body);
/// Position and orientation of the rigid state from the matrix; the pending transform cleared.
void phyRigidBody_SetTransform(goClient* body, const Mat44& matrix);
void phyRigidBody_SetLinearVelocity(goClient* body, const Vec4& velocity);
/// The pending initial velocity of a body not in the world, with its flag.
void phyRigidBody_SetPendingVelocity(goClient* body, const Vec4& velocity);
/// Clears the rigid state's sleep bit and counter.
void phyRigidBody_ClearSleep(goClient* body);
/// The volume of the box of the body's collision shape; 0.
float phyRigidBody_GetBoxVolume(const goClient* body);
/// The in-world bit of a collision client; false.
bool phyCollision_InWorld(const goClient* collision);
void phyCollision_SetActivationRequested(goClient* collision, bool on);
/// Refreshes the collidable from its shape data and posts its world update.
void phyCollision_Refresh(goClient* collision);

// Sound and particles.

/// A sound client's activation clears bit 6 of its flags.
void sndClient_ClearActivationFlag(goClient* sound);
/// A particle client's keep-alive count (the particle services install it; 0 without).
uint32_t ptcClient_GetKeepAliveCount(const goClient* particle);

// Level entities.

/// Posts a level event for the object with three 32-bit arguments.
void Event_PostForGameObject(int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object);
void Entity_ArmTriggerResponses(goGameObject* object);
void Go_DespawnLevelEntity(goGameObject* object);
/// Whether the object's event callback is the entity event callback; false.
bool Entity_OwnsEventCallback(const goGameObject* object);
/// Releases every marker element linked to the object.
void Marker_ReleaseAllOfGameObject(goGameObject* object);
/// Whether the level-entity spawner or the level loader is creating objects now; false.
bool LevelEntity_IsCreatingObjects();

// Save games: the breakable's save item and the statistics.

void Breakable_SaveListItem_Sync(goGameObject* object);
void GameStatistics_AddBonus(int32_t category);
void GameStatistics_AddBrokenBreakable();
void GameStatistics_AddChest();

// Script nodes, the Lua world API, the AI.

/// Emits the emitter's orbs at the position towards the target position: the test double when
/// one is installed, else the script nodes' orb emitter once installed.
void OrbEmitter_Emit(const dc::tOrbEmitter* emitter, goGameObject* object, const Vec4& position,
                     const Vec4& target);
using OrbEmitFn = void (*)(const dc::tOrbEmitter* emitter, goGameObject* object, const Vec4& position,
                           const Vec4& target);
/// The script nodes install their orb emitter here (null takes it away).
void OrbEmitter_InstallEmit(OrbEmitFn emit);
void SpawnQueue_MarkDestroyed(goGameObject* object);
/// What a breakable's machine is made with: the object, the creation record's name hash and the
/// creation data (its client's instance data).
struct goBreakableCreation {
    goGameObject* object;
    uint64_t recordNameHash;
    const void* creationData;
};

// Creatures: the last attacker, interaction, world use, events, the push axis, sound, the stick.

/// The creature that last attacked this one; null.
goSoldier* goSoldier_GetLastAttacker(goSoldier* creature);
/// Bit 0x2000000 of the interaction flags word: the player cannot use the object; false.
bool goSoldier_IsWorldUseBlocked(const goSoldier* creature);
void goSoldier_SetWorldUseBlocked(goSoldier* creature, bool blocked);
/// A creature event (its frame queue and a level event) with the creature id and a value.
void goSoldier_PostEvent(goSoldier* creature, int32_t event, uint32_t creatureId, uint32_t value);
/// The world position minus the creature's origin, dotted with its push axis; 0.
float goSoldier_GetPushOffset(goSoldier* creature);
/// The creature's sound emitter; null.
goClient* goSoldier_GetSoundEmitter(goSoldier* creature);
/// The driver's left or right stick, (x, y, 0, magnitude); zero.
Vec4 goSoldier_ReadStick(goSoldier* creature, bool right);
/// A new sound emitter on the object; null.
goClient* sndEmitter_CreateOnObject(goGameObject* object);
/// Hashes the name and posts the event on the emitter; false.
bool SoundEmitter_PostEventByName(goClient* emitter, const char* name);
void sndEmitter_ProcessPendingEvents(goClient* emitter);

// Movement and the procedural anim system of a creature.

void msMoveSystem_Reset(goSoldier* creature);
/// Breaks the synchronised move when its record is started or has participants.
void msSyncMove_BreakRunning(goSoldier* creature);
/// Clears bits 0x10 and 0x20 of the creature's sync flags byte.
void goSoldier_ClearSyncBits(goSoldier* creature);
/// Stops every running move except those whose data carry 0x800.
void msMoveInstanceList_StopAll(goSoldier* creature);
/// The move of the active move slot; null.
const void* msMoveSystem_GetActiveMove(goSoldier* creature);
/// Whether every running move has one of the flags; true (none run).
bool msMoveSystem_AllRunningMovesHave(goSoldier* creature, uint32_t flags);
/// Executes a move request of the kind for the creature and its first active move.
void msMoveRequest_Execute(goSoldier* creature, int32_t kind);
void tAnimSystem_Reset(goSoldier* creature);
/// The animation time ratio of the anim system (ms::script::GetAnimTimeRatio); 0.
float tAnimSystem_GetTimeRatio(goSoldier* creature);
/// The rate of its current animation's player, or the client's default rate; 1.
float tAnimSystem_GetRate(goSoldier* creature);
void tAnimSystem_SetRate(goSoldier* creature, float rate);
/// The reference speed of the anim system's blend node; 0 (none).
float tAnimSystem_GetBlendReferenceSpeed(goSoldier* creature);
void tAnimSystem_SetBlendRate(goSoldier* creature, float rate);

// Script nodes: the crank axis (script/services/crank_controller.h installs the controller).

/// Forgets the axis's values and starts the bound object's first animation.
void CrankAxis_Bind(CrankAxis* axis, TypedHandle creature, uint16_t creatureId);
/// A start value above 0 is a percentage, else the parameters' start point.
void CrankAxis_Init(CrankAxis* axis, const dc::tCrankParameters* parameters, float startValue);
/// Moves the value by the input within the stops.
void CrankAxis_Update(CrankAxis* axis);
/// Drives the bound animation from the value.
void CrankAxis_SetValue(CrankAxis* axis, goSoldier* creature);
/// The owner lets go of a crank that has locked: its lock sound is posted once.
void CrankAxis_LetGoLocked(CrankAxis* axis);

/// Test doubles, one per stand-in; null keeps the neutral answer.
struct goObjectSeamHooks {
    int32_t (*findJoint)(const anmSkeleton*, uint64_t, int32_t after);
    anmJointLinks (*jointLinks)(const anmSkeleton*, int32_t);
    void (*jointLocal)(const anmSkeleton*, int32_t, Mat44*);
    Mat44* (*localMatrices)(anmSkeleton*);
    void (*localsChanged)(anmSkeleton*, const int16_t*, int32_t);
    uint8_t (*jointVisibility)(const anmSkeleton*, int32_t);
    void (*setJointVisible)(anmSkeleton*, int32_t, bool);
    void (*propagateVisibility)(anmSkeleton*, int32_t);
    bool (*skeletonHidden)(const anmSkeleton*);
    int32_t (*referenceJoint)(const anmSkeleton*);
    void (*markWorldDirty)(anmSkeleton*);
    void (*setJointWorld)(anmSkeleton*, int32_t, const Mat44&);
    int32_t (*listPlayers)(goClient*, anmPlayer**, int32_t, bool defaultOnly);
    void (*playerSeek)(anmPlayer*, bool);
    void (*playerRate)(anmPlayer*, float);
    void (*playerEndCallback)(anmPlayer*, anmPlayerEndCallback*);
    bool (*animationUpdated)(const goClient*);
    float (*animationLength)(goGameObject*);
    void (*animationTime)(goGameObject*, float);
    void (*driverStoreShort)(goGameObject*, uint64_t, int16_t);
    uint32_t (*bodyFlags)(const goClient*);
    void (*bodySetFlags)(goClient*, uint32_t, bool);
    void (*bodySync)(goClient*);
    Vec4 (*bodyPosition)(const goClient*);
    void (*bodyTransform)(goClient*, const Mat44&);
    void (*bodyVelocity)(goClient*, const Vec4&);
    void (*bodyPendingVelocity)(goClient*, const Vec4&);
    void (*bodyClearSleep)(goClient*);
    float (*bodyVolume)(const goClient*);
    bool (*collisionInWorld)(const goClient*);
    void (*collisionRequested)(goClient*, bool);
    void (*collisionRefresh)(goClient*);
    void (*soundActivated)(goClient*);
    uint32_t (*particleKeepAlive)(const goClient*);
    void (*postLevelEvent)(int32_t, uint32_t, uint32_t, uint32_t, goGameObject*);
    void (*armTriggers)(goGameObject*);
    void (*despawnEntity)(goGameObject*);
    bool (*entityCallback)(const goGameObject*);
    void (*releaseMarkers)(goGameObject*);
    bool (*entityCreating)();
    void (*saveItemSync)(goGameObject*);
    void (*statBonus)(int32_t);
    void (*statBroken)();
    void (*statChest)();
    void (*emitOrbs)(const dc::tOrbEmitter*, goGameObject*, const Vec4&, const Vec4&);
    void (*spawnQueueDestroyed)(goGameObject*);
    goSoldier* (*lastAttacker)(goSoldier*);
    bool (*worldUseBlocked)(const goSoldier*);
    void (*setWorldUseBlocked)(goSoldier*, bool);
    void (*creatureEvent)(goSoldier*, int32_t, uint32_t, uint32_t);
    float (*pushOffset)(goSoldier*);
    goClient* (*soundEmitter)(goSoldier*);
    Vec4 (*readStick)(goSoldier*, bool);
    goClient* (*createEmitter)(goGameObject*);
    bool (*postSoundByName)(goClient*, const char*);
    void (*processPendingSounds)(goClient*);
    void (*moveSystemReset)(goSoldier*);
    void (*syncMoveBreak)(goSoldier*);
    void (*clearSyncBits)(goSoldier*);
    void (*stopAllMoves)(goSoldier*);
    const void* (*activeMove)(goSoldier*);
    bool (*allMovesHave)(goSoldier*, uint32_t);
    void (*executeMove)(goSoldier*, int32_t);
    void (*animSystemReset)(goSoldier*);
    float (*animTimeRatio)(goSoldier*);
    float (*animRate)(goSoldier*);
    void (*setAnimRate)(goSoldier*, float);
    float (*blendReferenceSpeed)(goSoldier*);
    void (*setBlendRate)(goSoldier*, float);
    void (*crankBind)(CrankAxis*, TypedHandle, uint16_t);
    void (*crankInit)(CrankAxis*, const dc::tCrankParameters*, float);
    void (*crankUpdate)(CrankAxis*);
    void (*crankSetValue)(CrankAxis*, goSoldier*);
    void (*crankLetGoLocked)(CrankAxis*);
};

/// Installs test doubles (null restores the neutral answers).
void goObjectSeams_Install(const goObjectSeamHooks* hooks);
/// The installed hooks, so that one installation can add to another's.
const goObjectSeamHooks& goObjectSeams_Installed();
