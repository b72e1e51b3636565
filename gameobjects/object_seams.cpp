/*
 * Routes calls from the game-object code through one shared table of function pointers and gives a
 * fixed neutral answer, or does nothing, where an entry is null. The table is read anew at each
 * call, so an installation takes effect from the next call on and no call has to wait for one.
 * Nothing else is remembered here: a setter without its hook leaves no trace that the matching
 * getter could report. Orb emission has a second, separately installed pointer behind its table
 * entry. There is no locking, so installing must not overlap with calls from another thread.
 */
#include "gameobjects/object_seams.h"

namespace {
// Constant initialisation fills the table with nulls before any constructor runs, so a call made
// during static start-up in another source file already gets the neutral answers.
constinit goObjectSeamHooks g_objectHooks{};
} // namespace

// Copies the table, so the caller's struct may be a local, but the functions it points to must
// stay callable while installed. The whole table is replaced, not merged: with only findJoint set
// in the new struct, a bodyFlags hook installed earlier is gone and phyRigidBody_GetFlags answers
// 0 again. The emitter given to OrbEmitter_InstallEmit is not touched.
void goObjectSeams_Install(const goObjectSeamHooks* hooks) {
    g_objectHooks = hooks != nullptr ? *hooks : goObjectSeamHooks{};
}
// The reference is to the live table, not a snapshot. To add a hook, copy the table by value, set
// the entry and install the copy; to restore the old state later, keep another copy, since a held
// reference would show the new entries.
const goObjectSeamHooks& goObjectSeams_Installed() {
    return g_objectHooks;
}

// Animation

int32_t anmSkeleton_FindJointByHash(const anmSkeleton* skeleton, uint64_t hash) {
    // Joint 0 is a valid result, so the search has to start after -1 and not after 0. Going
    // through the same hook lets one findJoint entry serve both searches.
    return anmSkeleton_FindNextJointByHash(skeleton, hash, -1);
}
// Feed each result back as `after` to visit joints that share a hash: with matches at 3 and 7, the
// calls after -1, 3 and 7 answer 3, 7 and -1. Stop at -1, because passing it back starts from the
// beginning again.
int32_t anmSkeleton_FindNextJointByHash(const anmSkeleton* skeleton, uint64_t hash, int32_t after) {
    // The null skeleton is caught here, so a findJoint hook never sees one. The other skeleton
    // functions hand their pointer on unchecked.
    return g_objectHooks.findJoint != nullptr && skeleton != nullptr
               ? g_objectHooks.findJoint(skeleton, hash, after)
               : -1;
}
anmJointLinks anmSkeleton_GetJointLinks(const anmSkeleton* skeleton, int32_t joint) {
    // All three links are -1 because 0 would name a real joint; a walk over children or siblings
    // ends at once.
    return g_objectHooks.jointLinks != nullptr ? g_objectHooks.jointLinks(skeleton, joint)
                                               : anmJointLinks{-1, -1, -1};
}
void anmSkeleton_GetJointLocalMatrix(const anmSkeleton* skeleton, int32_t joint, Mat44* out) {
    // `out` is written on the neutral path too, so it must not be null. With a hook installed,
    // filling it is up to the hook.
    if (g_objectHooks.jointLocal != nullptr)
        g_objectHooks.jointLocal(skeleton, joint, out);
    else
        *out = Mat44_Identity();
}
Mat44* anmSkeleton_GetLocalMatrices(anmSkeleton* skeleton) {
    // Null is an ordinary answer here, so test it before indexing by joint.
    return g_objectHooks.localMatrices != nullptr ? g_objectHooks.localMatrices(skeleton) : nullptr;
}
void anmSkeleton_MarkLocalsChanged(anmSkeleton* skeleton, const int16_t* joints, int32_t count) {
    if (g_objectHooks.localsChanged != nullptr) g_objectHooks.localsChanged(skeleton, joints, count);
}
uint8_t anmSkeleton_GetJointVisibility(const anmSkeleton* skeleton, int32_t joint) {
    // 0 has none of the bits in kAnmJointShownBits, so without this hook anmSkeleton_IsJointShown
    // is false for every joint, even though anmSkeleton_IsHidden also answers false. A hook has to
    // return all of 0x43: 0xC3 counts as shown, 0x41 does not.
    return g_objectHooks.jointVisibility != nullptr ? g_objectHooks.jointVisibility(skeleton, joint) : 0;
}
void anmSkeleton_SetJointOwnVisibility(anmSkeleton* skeleton, int32_t joint, bool visible) {
    // Concerns the joint's own bit only; the subtree's effective visibility is a separate step
    // through anmSkeleton_PropagateJointVisibility.
    if (g_objectHooks.setJointVisible != nullptr) g_objectHooks.setJointVisible(skeleton, joint, visible);
}
void anmSkeleton_PropagateJointVisibility(anmSkeleton* skeleton, int32_t joint) {
    if (g_objectHooks.propagateVisibility != nullptr) g_objectHooks.propagateVisibility(skeleton, joint);
}
bool anmSkeleton_IsHidden(const anmSkeleton* skeleton) {
    return g_objectHooks.skeletonHidden != nullptr && g_objectHooks.skeletonHidden(skeleton);
}
int32_t anmSkeleton_GetReferenceJoint(const anmSkeleton* skeleton) {
    return g_objectHooks.referenceJoint != nullptr ? g_objectHooks.referenceJoint(skeleton) : -1;
}
void anmSkeleton_MarkWorldDirty(anmSkeleton* skeleton) {
    if (g_objectHooks.markWorldDirty != nullptr) g_objectHooks.markWorldDirty(skeleton);
}
void anmSkeleton_SetJointWorldMatrix(anmSkeleton* skeleton, int32_t joint, const Mat44& world) {
    if (g_objectHooks.setJointWorld != nullptr) g_objectHooks.setJointWorld(skeleton, joint, world);
}
int32_t anmClient_ListPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity) {
    // The last argument, false, asks for all players; anmClient_ListDefaultPlayers passes true to
    // the same hook. The answer may exceed `capacity`: for 6 players and room for 4, four pointers
    // are written and 6 is returned, so loop to the smaller number.
    return g_objectHooks.listPlayers != nullptr
               ? g_objectHooks.listPlayers(animationClient, out, capacity, false)
               : 0;
}
int32_t anmClient_ListDefaultPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity) {
    return g_objectHooks.listPlayers != nullptr
               ? g_objectHooks.listPlayers(animationClient, out, capacity, true)
               : 0;
}
void anmPlayer_Seek(anmPlayer* player, bool toDataStart) {
    if (g_objectHooks.playerSeek != nullptr) g_objectHooks.playerSeek(player, toDataStart);
}
void anmPlayer_SetRate(anmPlayer* player, float rate) {
    if (g_objectHooks.playerRate != nullptr) g_objectHooks.playerRate(player, rate);
}
void anmPlayer_SetEndCallback(anmPlayer* player, anmPlayerEndCallback* callback) {
    if (g_objectHooks.playerEndCallback != nullptr) g_objectHooks.playerEndCallback(player, callback);
}
bool anmClient_UpdatedThisFrame(const goClient* animationClient) {
    return g_objectHooks.animationUpdated != nullptr && g_objectHooks.animationUpdated(animationClient);
}
float anmClient_GetAnimationLength(goGameObject* object) {
    // A length of 0 is a possible answer, so check it before dividing a time by it.
    return g_objectHooks.animationLength != nullptr ? g_objectHooks.animationLength(object) : 0.0f;
}
void anmClient_SetAnimationTime(goGameObject* object, float seconds) {
    if (g_objectHooks.animationTime != nullptr) g_objectHooks.animationTime(object, seconds);
}
void anmDrivers_StoreShort(goGameObject* object, uint64_t keyHash, int16_t value) {
    if (g_objectHooks.driverStoreShort != nullptr) g_objectHooks.driverStoreShort(object, keyHash, value);
}

// Physics

uint32_t phyRigidBody_GetFlags(const goClient* body) {
    // Not a read-back of phyRigidBody_SetFlags: with neither hook installed, setting kPhyBodyFixed
    // still leaves 0 here. A double that needs both must share state between bodyFlags and
    // bodySetFlags.
    return g_objectHooks.bodyFlags != nullptr ? g_objectHooks.bodyFlags(body) : 0;
}
void phyRigidBody_SetFlags(goClient* body, uint32_t bits, bool on) {
    if (g_objectHooks.bodySetFlags != nullptr) g_objectHooks.bodySetFlags(body, bits, on);
}
// Separate from changing the flags, so call it after phyRigidBody_SetFlags for a body in the world
// to take on the new motion type.
void phyRigidBody_SyncMotionType(goClient* body) {
    if (g_objectHooks.bodySync != nullptr) g_objectHooks.bodySync(body);
}
Vec4 phyRigidBody_GetPosition(const goClient* body) {
    // w is 1 because this is a point: a matrix applied to it includes its translation.
    return g_objectHooks.bodyPosition != nullptr ? g_objectHooks.bodyPosition(body)
                                                 : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}
void phyRigidBody_SetTransform(goClient* body, const Mat44& matrix) {
    if (g_objectHooks.bodyTransform != nullptr) g_objectHooks.bodyTransform(body, matrix);
}
void phyRigidBody_SetLinearVelocity(goClient* body, const Vec4& velocity) {
    if (g_objectHooks.bodyVelocity != nullptr) g_objectHooks.bodyVelocity(body, velocity);
}
void phyRigidBody_SetPendingVelocity(goClient* body, const Vec4& velocity) {
    if (g_objectHooks.bodyPendingVelocity != nullptr) g_objectHooks.bodyPendingVelocity(body, velocity);
}
void phyRigidBody_ClearSleep(goClient* body) {
    if (g_objectHooks.bodyClearSleep != nullptr) g_objectHooks.bodyClearSleep(body);
}
float phyRigidBody_GetBoxVolume(const goClient* body) {
    return g_objectHooks.bodyVolume != nullptr ? g_objectHooks.bodyVolume(body) : 0.0f;
}
bool phyCollision_InWorld(const goClient* collision) {
    return g_objectHooks.collisionInWorld != nullptr && g_objectHooks.collisionInWorld(collision);
}
void phyCollision_SetActivationRequested(goClient* collision, bool on) {
    if (g_objectHooks.collisionRequested != nullptr) g_objectHooks.collisionRequested(collision, on);
}
void phyCollision_Refresh(goClient* collision) {
    if (g_objectHooks.collisionRefresh != nullptr) g_objectHooks.collisionRefresh(collision);
}

// Sound and particles

void sndClient_ClearActivationFlag(goClient* sound) {
    if (g_objectHooks.soundActivated != nullptr) g_objectHooks.soundActivated(sound);
}
uint32_t ptcClient_GetKeepAliveCount(const goClient* particle) {
    return g_objectHooks.particleKeepAlive != nullptr ? g_objectHooks.particleKeepAlive(particle) : 0;
}

// Level entities, save games, script nodes, the Lua world API, the AI

void Event_PostForGameObject(int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object) {
    if (g_objectHooks.postLevelEvent != nullptr) g_objectHooks.postLevelEvent(event, a, b, c, object);
}
void Entity_ArmTriggerResponses(goGameObject* object) {
    if (g_objectHooks.armTriggers != nullptr) g_objectHooks.armTriggers(object);
}
void Go_DespawnLevelEntity(goGameObject* object) {
    if (g_objectHooks.despawnEntity != nullptr) g_objectHooks.despawnEntity(object);
}
bool Entity_OwnsEventCallback(const goGameObject* object) {
    return g_objectHooks.entityCallback != nullptr && g_objectHooks.entityCallback(object);
}
void Marker_ReleaseAllOfGameObject(goGameObject* object) {
    if (g_objectHooks.releaseMarkers != nullptr) g_objectHooks.releaseMarkers(object);
}
bool LevelEntity_IsCreatingObjects() {
    return g_objectHooks.entityCreating != nullptr && g_objectHooks.entityCreating();
}
void Breakable_SaveListItem_Sync(goGameObject* object) {
    if (g_objectHooks.saveItemSync != nullptr) g_objectHooks.saveItemSync(object);
}
void GameStatistics_AddBonus(int32_t category) {
    if (g_objectHooks.statBonus != nullptr) g_objectHooks.statBonus(category);
}
void GameStatistics_AddBrokenBreakable() {
    if (g_objectHooks.statBroken != nullptr) g_objectHooks.statBroken();
}
void GameStatistics_AddChest() {
    if (g_objectHooks.statChest != nullptr) g_objectHooks.statChest();
}
namespace {
// Kept outside the hook table so that installing or resetting test doubles does not remove the
// emitter.
constinit OrbEmitFn g_orbEmit = nullptr;
} // namespace
void OrbEmitter_Emit(const dc::tOrbEmitter* emitter, goGameObject* object, const Vec4& position,
                     const Vec4& target) {
    // The table's hook wins and the two are exclusive, so one call never emits the same orbs
    // twice. With neither installed, nothing is emitted.
    if (g_objectHooks.emitOrbs != nullptr)
        g_objectHooks.emitOrbs(emitter, object, position, target);
    else if (g_orbEmit != nullptr)
        g_orbEmit(emitter, object, position, target);
}
void OrbEmitter_InstallEmit(OrbEmitFn emit) {
    // Replaces the previous emitter without chaining to it.
    g_orbEmit = emit;
}
void SpawnQueue_MarkDestroyed(goGameObject* object) {
    if (g_objectHooks.spawnQueueDestroyed != nullptr) g_objectHooks.spawnQueueDestroyed(object);
}

// Creatures

goSoldier* goSoldier_GetLastAttacker(goSoldier* creature) {
    return g_objectHooks.lastAttacker != nullptr ? g_objectHooks.lastAttacker(creature) : nullptr;
}
bool goSoldier_IsWorldUseBlocked(const goSoldier* creature) {
    return g_objectHooks.worldUseBlocked != nullptr && g_objectHooks.worldUseBlocked(creature);
}
void goSoldier_SetWorldUseBlocked(goSoldier* creature, bool blocked) {
    if (g_objectHooks.setWorldUseBlocked != nullptr) g_objectHooks.setWorldUseBlocked(creature, blocked);
}
void goSoldier_PostEvent(goSoldier* creature, int32_t event, uint32_t creatureId, uint32_t value) {
    if (g_objectHooks.creatureEvent != nullptr)
        g_objectHooks.creatureEvent(creature, event, creatureId, value);
}
float goSoldier_GetPushOffset(goSoldier* creature) {
    return g_objectHooks.pushOffset != nullptr ? g_objectHooks.pushOffset(creature) : 0.0f;
}
goClient* goSoldier_GetSoundEmitter(goSoldier* creature) {
    // A null from here is not filtered by SoundEmitter_PostEventByName, which passes its emitter
    // straight to the hook.
    return g_objectHooks.soundEmitter != nullptr ? g_objectHooks.soundEmitter(creature) : nullptr;
}
Vec4 goSoldier_ReadStick(goSoldier* creature, bool right) {
    // Zero in all four components means a stick at rest, since w carries the magnitude here and
    // not a point's 1.
    return g_objectHooks.readStick != nullptr ? g_objectHooks.readStick(creature, right) : Vec4_Zero();
}
goClient* sndEmitter_CreateOnObject(goGameObject* object) {
    return g_objectHooks.createEmitter != nullptr ? g_objectHooks.createEmitter(object) : nullptr;
}
bool SoundEmitter_PostEventByName(goClient* emitter, const char* name) {
    return g_objectHooks.postSoundByName != nullptr && g_objectHooks.postSoundByName(emitter, name);
}
void sndEmitter_ProcessPendingEvents(goClient* emitter) {
    if (g_objectHooks.processPendingSounds != nullptr) g_objectHooks.processPendingSounds(emitter);
}

// Movement and the anim system

void msMoveSystem_Reset(goSoldier* creature) {
    if (g_objectHooks.moveSystemReset != nullptr) g_objectHooks.moveSystemReset(creature);
}
void msSyncMove_BreakRunning(goSoldier* creature) {
    if (g_objectHooks.syncMoveBreak != nullptr) g_objectHooks.syncMoveBreak(creature);
}
void goSoldier_ClearSyncBits(goSoldier* creature) {
    if (g_objectHooks.clearSyncBits != nullptr) g_objectHooks.clearSyncBits(creature);
}
void msMoveInstanceList_StopAll(goSoldier* creature) {
    if (g_objectHooks.stopAllMoves != nullptr) g_objectHooks.stopAllMoves(creature);
}
const void* msMoveSystem_GetActiveMove(goSoldier* creature) {
    return g_objectHooks.activeMove != nullptr ? g_objectHooks.activeMove(creature) : nullptr;
}
bool msMoveSystem_AllRunningMovesHave(goSoldier* creature, uint32_t flags) {
    // The test is inverted compared with the other bool functions: a missing hook means true, as a
    // condition on all moves holds when none run. Writing it as `!= nullptr &&` would turn the
    // neutral answer into false.
    return g_objectHooks.allMovesHave == nullptr || g_objectHooks.allMovesHave(creature, flags);
}
void msMoveRequest_Execute(goSoldier* creature, int32_t kind) {
    if (g_objectHooks.executeMove != nullptr) g_objectHooks.executeMove(creature, kind);
}
void tAnimSystem_Reset(goSoldier* creature) {
    if (g_objectHooks.animSystemReset != nullptr) g_objectHooks.animSystemReset(creature);
}
float tAnimSystem_GetTimeRatio(goSoldier* creature) {
    return g_objectHooks.animTimeRatio != nullptr ? g_objectHooks.animTimeRatio(creature) : 0.0f;
}
float tAnimSystem_GetRate(goSoldier* creature) {
    // 1 is neutral for a factor: scaling by it changes nothing, while 0 would stop whatever is
    // scaled. It stays 1 after tAnimSystem_SetRate when no hooks are installed.
    return g_objectHooks.animRate != nullptr ? g_objectHooks.animRate(creature) : 1.0f;
}
void tAnimSystem_SetRate(goSoldier* creature, float rate) {
    if (g_objectHooks.setAnimRate != nullptr) g_objectHooks.setAnimRate(creature, rate);
}
float tAnimSystem_GetBlendReferenceSpeed(goSoldier* creature) {
    // 0 stands for no reference speed, so test it before using it as a divisor.
    return g_objectHooks.blendReferenceSpeed != nullptr ? g_objectHooks.blendReferenceSpeed(creature) : 0.0f;
}
void tAnimSystem_SetBlendRate(goSoldier* creature, float rate) {
    if (g_objectHooks.setBlendRate != nullptr) g_objectHooks.setBlendRate(creature, rate);
}

// The crank axis

void CrankAxis_Bind(CrankAxis* axis, TypedHandle creature, uint16_t creatureId) {
    // Binding discards the axis's values, so it belongs before CrankAxis_Init, which supplies the
    // start value.
    if (g_objectHooks.crankBind != nullptr) g_objectHooks.crankBind(axis, creature, creatureId);
}
void CrankAxis_Init(CrankAxis* axis, const dc::tCrankParameters* parameters, float startValue) {
    if (g_objectHooks.crankInit != nullptr) g_objectHooks.crankInit(axis, parameters, startValue);
}
void CrankAxis_Update(CrankAxis* axis) {
    if (g_objectHooks.crankUpdate != nullptr) g_objectHooks.crankUpdate(axis);
}
void CrankAxis_SetValue(CrankAxis* axis, goSoldier* creature) {
    // CrankAxis_Update changes the value and this call carries it to the animation, so it has to
    // follow the update for the pose to match.
    if (g_objectHooks.crankSetValue != nullptr) g_objectHooks.crankSetValue(axis, creature);
}
void CrankAxis_LetGoLocked(CrankAxis* axis) {
    // No record of earlier calls is kept here, so posting the lock sound just once is up to the
    // hook.
    if (g_objectHooks.crankLetGoLocked != nullptr) g_objectHooks.crankLetGoLocked(axis);
}
