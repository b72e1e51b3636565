#include "gameobjects/object_seams.h"

namespace {
constinit goObjectSeamHooks g_hooks{};
} // namespace

void goObjectSeams_Install(const goObjectSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : goObjectSeamHooks{};
}

// Animation

int32_t anmSkeleton_FindJointByHash(const anmSkeleton* skeleton, uint64_t hash) {
    return anmSkeleton_FindNextJointByHash(skeleton, hash, -1);
}
int32_t anmSkeleton_FindNextJointByHash(const anmSkeleton* skeleton, uint64_t hash, int32_t after) {
    return g_hooks.findJoint != nullptr && skeleton != nullptr ? g_hooks.findJoint(skeleton, hash, after)
                                                               : -1;
}
anmJointLinks anmSkeleton_GetJointLinks(const anmSkeleton* skeleton, int32_t joint) {
    return g_hooks.jointLinks != nullptr ? g_hooks.jointLinks(skeleton, joint) : anmJointLinks{-1, -1, -1};
}
void anmSkeleton_GetJointLocalMatrix(const anmSkeleton* skeleton, int32_t joint, Mat44* out) {
    if (g_hooks.jointLocal != nullptr)
        g_hooks.jointLocal(skeleton, joint, out);
    else
        *out = Mat44_Identity();
}
Mat44* anmSkeleton_GetLocalMatrices(anmSkeleton* skeleton) {
    return g_hooks.localMatrices != nullptr ? g_hooks.localMatrices(skeleton) : nullptr;
}
void anmSkeleton_MarkLocalsChanged(anmSkeleton* skeleton, const int16_t* joints, int32_t count) {
    if (g_hooks.localsChanged != nullptr) g_hooks.localsChanged(skeleton, joints, count);
}
uint8_t anmSkeleton_GetJointVisibility(const anmSkeleton* skeleton, int32_t joint) {
    return g_hooks.jointVisibility != nullptr ? g_hooks.jointVisibility(skeleton, joint) : 0;
}
void anmSkeleton_SetJointOwnVisibility(anmSkeleton* skeleton, int32_t joint, bool visible) {
    if (g_hooks.setJointVisible != nullptr) g_hooks.setJointVisible(skeleton, joint, visible);
}
void anmSkeleton_PropagateJointVisibility(anmSkeleton* skeleton, int32_t joint) {
    if (g_hooks.propagateVisibility != nullptr) g_hooks.propagateVisibility(skeleton, joint);
}
bool anmSkeleton_IsHidden(const anmSkeleton* skeleton) {
    return g_hooks.skeletonHidden != nullptr && g_hooks.skeletonHidden(skeleton);
}
int32_t anmSkeleton_GetReferenceJoint(const anmSkeleton* skeleton) {
    return g_hooks.referenceJoint != nullptr ? g_hooks.referenceJoint(skeleton) : -1;
}
void anmSkeleton_MarkWorldDirty(anmSkeleton* skeleton) {
    if (g_hooks.markWorldDirty != nullptr) g_hooks.markWorldDirty(skeleton);
}
void anmSkeleton_SetJointWorldMatrix(anmSkeleton* skeleton, int32_t joint, const Mat44& world) {
    if (g_hooks.setJointWorld != nullptr) g_hooks.setJointWorld(skeleton, joint, world);
}
int32_t anmClient_ListPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity) {
    return g_hooks.listPlayers != nullptr ? g_hooks.listPlayers(animationClient, out, capacity, false) : 0;
}
int32_t anmClient_ListDefaultPlayers(goClient* animationClient, anmPlayer** out, int32_t capacity) {
    return g_hooks.listPlayers != nullptr ? g_hooks.listPlayers(animationClient, out, capacity, true) : 0;
}
void anmPlayer_Seek(anmPlayer* player, bool toDataStart) {
    if (g_hooks.playerSeek != nullptr) g_hooks.playerSeek(player, toDataStart);
}
void anmPlayer_SetRate(anmPlayer* player, float rate) {
    if (g_hooks.playerRate != nullptr) g_hooks.playerRate(player, rate);
}
void anmPlayer_SetEndCallback(anmPlayer* player, anmPlayerEndCallback* callback) {
    if (g_hooks.playerEndCallback != nullptr) g_hooks.playerEndCallback(player, callback);
}
bool anmClient_UpdatedThisFrame(const goClient* animationClient) {
    return g_hooks.animationUpdated != nullptr && g_hooks.animationUpdated(animationClient);
}
float anmClient_GetAnimationLength(goGameObject* object) {
    return g_hooks.animationLength != nullptr ? g_hooks.animationLength(object) : 0.0f;
}
void anmClient_SetAnimationTime(goGameObject* object, float seconds) {
    if (g_hooks.animationTime != nullptr) g_hooks.animationTime(object, seconds);
}
void anmDrivers_StoreShort(goGameObject* object, uint64_t keyHash, int16_t value) {
    if (g_hooks.driverStoreShort != nullptr) g_hooks.driverStoreShort(object, keyHash, value);
}

// Physics

uint32_t phyRigidBody_GetFlags(const goClient* body) {
    return g_hooks.bodyFlags != nullptr ? g_hooks.bodyFlags(body) : 0;
}
void phyRigidBody_SetFlags(goClient* body, uint32_t bits, bool on) {
    if (g_hooks.bodySetFlags != nullptr) g_hooks.bodySetFlags(body, bits, on);
}
void phyRigidBody_SyncMotionType(goClient* body) {
    if (g_hooks.bodySync != nullptr) g_hooks.bodySync(body);
}
Vec4 phyRigidBody_GetPosition(const goClient* body) {
    return g_hooks.bodyPosition != nullptr ? g_hooks.bodyPosition(body) : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}
void phyRigidBody_SetTransform(goClient* body, const Mat44& matrix) {
    if (g_hooks.bodyTransform != nullptr) g_hooks.bodyTransform(body, matrix);
}
void phyRigidBody_SetLinearVelocity(goClient* body, const Vec4& velocity) {
    if (g_hooks.bodyVelocity != nullptr) g_hooks.bodyVelocity(body, velocity);
}
void phyRigidBody_SetPendingVelocity(goClient* body, const Vec4& velocity) {
    if (g_hooks.bodyPendingVelocity != nullptr) g_hooks.bodyPendingVelocity(body, velocity);
}
void phyRigidBody_ClearSleep(goClient* body) {
    if (g_hooks.bodyClearSleep != nullptr) g_hooks.bodyClearSleep(body);
}
float phyRigidBody_GetBoxVolume(const goClient* body) {
    return g_hooks.bodyVolume != nullptr ? g_hooks.bodyVolume(body) : 0.0f;
}
bool phyCollision_InWorld(const goClient* collision) {
    return g_hooks.collisionInWorld != nullptr && g_hooks.collisionInWorld(collision);
}
void phyCollision_SetActivationRequested(goClient* collision, bool on) {
    if (g_hooks.collisionRequested != nullptr) g_hooks.collisionRequested(collision, on);
}
void phyCollision_Refresh(goClient* collision) {
    if (g_hooks.collisionRefresh != nullptr) g_hooks.collisionRefresh(collision);
}

// Sound and particles

void sndClient_ClearActivationFlag(goClient* sound) {
    if (g_hooks.soundActivated != nullptr) g_hooks.soundActivated(sound);
}
uint32_t ptcClient_GetKeepAliveCount(const goClient* particle) {
    return g_hooks.particleKeepAlive != nullptr ? g_hooks.particleKeepAlive(particle) : 0;
}

// Level entities, save games, script nodes, the Lua world API, the AI

void Event_PostForGameObject(int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object) {
    if (g_hooks.postLevelEvent != nullptr) g_hooks.postLevelEvent(event, a, b, c, object);
}
void Entity_ArmTriggerResponses(goGameObject* object) {
    if (g_hooks.armTriggers != nullptr) g_hooks.armTriggers(object);
}
void Go_DespawnLevelEntity(goGameObject* object) {
    if (g_hooks.despawnEntity != nullptr) g_hooks.despawnEntity(object);
}
bool Entity_OwnsEventCallback(const goGameObject* object) {
    return g_hooks.entityCallback != nullptr && g_hooks.entityCallback(object);
}
void Marker_ReleaseAllOfGameObject(goGameObject* object) {
    if (g_hooks.releaseMarkers != nullptr) g_hooks.releaseMarkers(object);
}
bool LevelEntity_IsCreatingObjects() {
    return g_hooks.entityCreating != nullptr && g_hooks.entityCreating();
}
void Breakable_SaveListItem_Sync(goGameObject* object) {
    if (g_hooks.saveItemSync != nullptr) g_hooks.saveItemSync(object);
}
void GameStatistics_AddBonus(int32_t category) {
    if (g_hooks.statBonus != nullptr) g_hooks.statBonus(category);
}
void GameStatistics_AddBrokenBreakable() {
    if (g_hooks.statBroken != nullptr) g_hooks.statBroken();
}
void GameStatistics_AddChest() {
    if (g_hooks.statChest != nullptr) g_hooks.statChest();
}
void OrbEmitter_Emit(const dc::tOrbEmitter* emitter, goGameObject* object, const Vec4& position,
                     const Vec4& target) {
    if (g_hooks.emitOrbs != nullptr) g_hooks.emitOrbs(emitter, object, position, target);
}
void SpawnQueue_MarkDestroyed(goGameObject* object) {
    if (g_hooks.spawnQueueDestroyed != nullptr) g_hooks.spawnQueueDestroyed(object);
}
bool hfsmContext_GetBreakableCreation(hfsmContext* context, goBreakableCreation* out) {
    return g_hooks.breakableCreation != nullptr && g_hooks.breakableCreation(context, out);
}

// Creatures

goSoldier* goSoldier_GetLastAttacker(goSoldier* creature) {
    return g_hooks.lastAttacker != nullptr ? g_hooks.lastAttacker(creature) : nullptr;
}
bool goSoldier_IsWorldUseBlocked(const goSoldier* creature) {
    return g_hooks.worldUseBlocked != nullptr && g_hooks.worldUseBlocked(creature);
}
void goSoldier_SetWorldUseBlocked(goSoldier* creature, bool blocked) {
    if (g_hooks.setWorldUseBlocked != nullptr) g_hooks.setWorldUseBlocked(creature, blocked);
}
void goSoldier_SetMiscStateFlags(goSoldier* creature, uint32_t bits) {
    if (g_hooks.miscStateFlags != nullptr) g_hooks.miscStateFlags(creature, bits);
}
void goSoldier_StartInteraction(goSoldier* partner, goSoldier* object) {
    if (g_hooks.startInteraction != nullptr) g_hooks.startInteraction(partner, object);
}
void goSoldier_EndInteraction(goSoldier* partner) {
    if (g_hooks.endInteraction != nullptr) g_hooks.endInteraction(partner);
}
void goSoldier_PostEvent(goSoldier* creature, int32_t event, uint32_t creatureId, uint32_t value) {
    if (g_hooks.creatureEvent != nullptr) g_hooks.creatureEvent(creature, event, creatureId, value);
}
float goSoldier_GetPushOffset(goSoldier* creature) {
    return g_hooks.pushOffset != nullptr ? g_hooks.pushOffset(creature) : 0.0f;
}
goClient* goSoldier_GetSoundEmitter(goSoldier* creature) {
    return g_hooks.soundEmitter != nullptr ? g_hooks.soundEmitter(creature) : nullptr;
}
Vec4 goSoldier_ReadStick(goSoldier* creature, bool right) {
    return g_hooks.readStick != nullptr ? g_hooks.readStick(creature, right) : Vec4_Zero();
}
goClient* sndEmitter_CreateOnObject(goGameObject* object) {
    return g_hooks.createEmitter != nullptr ? g_hooks.createEmitter(object) : nullptr;
}
bool SoundEmitter_PostEventByName(goClient* emitter, const char* name) {
    return g_hooks.postSoundByName != nullptr && g_hooks.postSoundByName(emitter, name);
}
void sndEmitter_ProcessPendingEvents(goClient* emitter) {
    if (g_hooks.processPendingSounds != nullptr) g_hooks.processPendingSounds(emitter);
}

// Movement and the anim system

void msMoveSystem_Reset(goSoldier* creature) {
    if (g_hooks.moveSystemReset != nullptr) g_hooks.moveSystemReset(creature);
}
void msSyncMove_BreakRunning(goSoldier* creature) {
    if (g_hooks.syncMoveBreak != nullptr) g_hooks.syncMoveBreak(creature);
}
void goSoldier_ClearSyncBits(goSoldier* creature) {
    if (g_hooks.clearSyncBits != nullptr) g_hooks.clearSyncBits(creature);
}
void msMoveInstanceList_StopAll(goSoldier* creature) {
    if (g_hooks.stopAllMoves != nullptr) g_hooks.stopAllMoves(creature);
}
const void* msMoveSystem_GetActiveMove(goSoldier* creature) {
    return g_hooks.activeMove != nullptr ? g_hooks.activeMove(creature) : nullptr;
}
bool msMoveSystem_AllRunningMovesHave(goSoldier* creature, uint32_t flags) {
    return g_hooks.allMovesHave == nullptr || g_hooks.allMovesHave(creature, flags);
}
void msMoveRequest_Execute(goSoldier* creature, int32_t kind) {
    if (g_hooks.executeMove != nullptr) g_hooks.executeMove(creature, kind);
}
void tAnimSystem_Reset(goSoldier* creature) {
    if (g_hooks.animSystemReset != nullptr) g_hooks.animSystemReset(creature);
}
float tAnimSystem_GetTimeRatio(goSoldier* creature) {
    return g_hooks.animTimeRatio != nullptr ? g_hooks.animTimeRatio(creature) : 0.0f;
}
float tAnimSystem_GetRate(goSoldier* creature) {
    return g_hooks.animRate != nullptr ? g_hooks.animRate(creature) : 1.0f;
}
void tAnimSystem_SetRate(goSoldier* creature, float rate) {
    if (g_hooks.setAnimRate != nullptr) g_hooks.setAnimRate(creature, rate);
}
float tAnimSystem_GetBlendReferenceSpeed(goSoldier* creature) {
    return g_hooks.blendReferenceSpeed != nullptr ? g_hooks.blendReferenceSpeed(creature) : 0.0f;
}
void tAnimSystem_SetBlendRate(goSoldier* creature, float rate) {
    if (g_hooks.setBlendRate != nullptr) g_hooks.setBlendRate(creature, rate);
}

// The crank axis

void CrankAxis_Bind(CrankAxis* axis, TypedHandle creature, uint16_t creatureId) {
    if (g_hooks.crankBind != nullptr) g_hooks.crankBind(axis, creature, creatureId);
}
void CrankAxis_Init(CrankAxis* axis, const dc::tCrankParameters* parameters, float startValue) {
    if (g_hooks.crankInit != nullptr) g_hooks.crankInit(axis, parameters, startValue);
}
void CrankAxis_Update(CrankAxis* axis) {
    if (g_hooks.crankUpdate != nullptr) g_hooks.crankUpdate(axis);
}
void CrankAxis_SetValue(CrankAxis* axis, goSoldier* creature) {
    if (g_hooks.crankSetValue != nullptr) g_hooks.crankSetValue(axis, creature);
}
