/*
 * Forwards calls from the game-object core to other subsystems through one global table of
 * function pointers. A forwarder calls its slot when it is filled and otherwise does nothing or
 * gives a neutral answer such as 0, false, null or an identity matrix. Tests replace the whole
 * table at once, while modules fill their own slots through the narrower installers, so the last
 * install of a slot wins. Effect playing and stopping keep separate pointers outside the table,
 * and the player focus query has a real computation as its fallback. Nothing here locks, so
 * installs must not overlap with calls from other threads.
 */
#include "gameobjects/seams.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/detail/trail_hooks.h"
#include "gameobjects/go_game_object.h"

// constinit makes the table null-filled before any dynamic initialiser runs, so a hook installed
// during static start-up is not wiped by a later construction of the table.
constinit goSeamHooks g_goSeams{};

// Copies the struct, so the caller's may go out of scope. Every slot is overwritten, including
// those filled by module installers: passing a struct with only arrowUpdate set also clears
// tokenFrame and the rest. To change one hook and keep the others, use a narrower installer
// afterwards.
void goSeams_Install(const goSeamHooks* hooks) {
    g_goSeams = hooks != nullptr ? *hooks : goSeamHooks{};
}

void goSeams_InstallArrowUpdate(void (*update)(Arrow*, goScript*)) {
    g_goSeams.arrowUpdate = update;
}

// The two slots are independent, so one may be null while the other works. Calling this after
// goSeams_Install replaces a test's doubles for both.
void goSeams_InstallBodies(uint32_t (*stateFlags)(const goClient*), void (*setHeld)(goClient*, bool)) {
    g_goSeams.bodyStateFlags = stateFlags;
    g_goSeams.bodySetHeld = setHeld;
}

void goSeams_InstallEntities(bool (*addNames)(goClient*, const char*, const char*),
                             void (*markersRemove)(goGameObject*)) {
    g_goSeams.entityAddNames = addNames;
    g_goSeams.markersRemove = markersRemove;
}

void goSeams_InstallTokenFrame(void (*frame)()) {
    g_goSeams.tokenFrame = frame;
}

void goSeams_InstallParticlePrepare(void (*prepare)(svrClientParm* record)) {
    g_goSeams.particlePrepare = prepare;
}

// The matrix and the scale have separate fallbacks, so a null in one place leaves the other hook
// in use.
void goSeams_InstallCamera(bool (*currentMatrix)(Mat44*), float (*lodScale)()) {
    g_goSeams.cameraMatrix = currentMatrix;
    g_goSeams.cameraLodScale = lodScale;
}

// Null operations become an empty struct, so the same assignments serve both installing and
// removing. A struct that is only partly filled clears the slots it leaves null instead of keeping
// the earlier ones.
void goSeams_InstallSoundEmitters(const goSoundEmitterOps* ops) {
    const goSoundEmitterOps o = ops != nullptr ? *ops : goSoundEmitterOps{};
    g_goSeams.emitterNameHash = o.nameHash;
    g_goSeams.emitterStop = o.stop;
    g_goSeams.emitterFixedPosition = o.fixedPosition;
    g_goSeams.emitterPlaybackRate = o.playbackRate;
    g_goSeams.emitterParameter = o.parameter;
    g_goSeams.emitterSkipNext = o.skipNext;
    g_goSeams.emitterPost = o.post;
    g_goSeams.emitterName = o.name;
}

// Covers only these five slots. Other model hooks, such as modelVariant and modelRecycle, are left
// as they were and can be set only through goSeams_Install.
void goSeams_InstallModelClients(const goModelClientOps* ops) {
    const goModelClientOps o = ops != nullptr ? *ops : goModelClientOps{};
    g_goSeams.modelFlagByte = o.flagByte;
    g_goSeams.modelSecondByte = o.secondByte;
    g_goSeams.modelAnchor = o.anchor;
    g_goSeams.staticInstancesShow = o.staticInstancesShow;
    g_goSeams.modelMarkInstance = o.markInstance;
}

// Copies field by field, so a new operation needs a member in goAnimationOps, a slot in
// goSeamHooks and a line here; without the line it would never reach the table. flagModelClients
// is not part of this set and survives the call.
void goSeams_InstallAnimation(const goAnimationOps* ops) {
    const goAnimationOps o = ops != nullptr ? *ops : goAnimationOps{};
    g_goSeams.skeletonCreate = o.skeletonCreate;
    g_goSeams.skeletonDestroy = o.skeletonDestroy;
    g_goSeams.skeletonJointCount = o.skeletonJointCount;
    g_goSeams.skeletonUpdateWorldMatrices = o.skeletonUpdateWorldMatrices;
    g_goSeams.skeletonIsWorldCacheCurrent = o.skeletonIsWorldCacheCurrent;
    g_goSeams.skeletonGetJointWorldMatrix = o.skeletonGetJointWorldMatrix;
    g_goSeams.skeletonComputeJointWorldMatrix = o.skeletonComputeJointWorldMatrix;
    g_goSeams.skeletonGetRootOffsetMatrix = o.skeletonGetRootOffsetMatrix;
    g_goSeams.skeletonResetVisibility = o.skeletonResetVisibility;
    g_goSeams.skeletonKeepsPoseOnReset = o.skeletonKeepsPoseOnReset;
    g_goSeams.skeletonResetToBindPose = o.skeletonResetToBindPose;
    g_goSeams.skeletonSetJointLocal = o.skeletonSetJointLocal;
    g_goSeams.animationClientReset = o.animationClientReset;
    g_goSeams.animationFlagPlayerState = o.animationFlagPlayerState;
    g_goSeams.animationTree = o.animationTree;
    g_goSeams.startAnimation = o.startAnimation;
    g_goSeams.skeletonData = o.skeletonData;
    g_goSeams.skeletonJointWorlds = o.skeletonJointWorlds;
}

const void* anmSkeletonData_FromTemplateRecord(const void* description, uint32_t length) {
    return g_goSeams.skeletonData != nullptr ? g_goSeams.skeletonData(description, length) : nullptr;
}

anmSkeleton* anmSkeleton_CreateForObject(svrContextBase* context, goGameObject* object,
                                         const void* templateRecord) {
    return g_goSeams.skeletonCreate != nullptr ? g_goSeams.skeletonCreate(context, object, templateRecord)
                                               : nullptr;
}
void anmSkeleton_DestroyForObject(goGameObject* object, anmSkeleton* skeleton) {
    if (g_goSeams.skeletonDestroy != nullptr) g_goSeams.skeletonDestroy(object, skeleton);
}
// With no hook the count is 0, so a loop bounded by it visits no joints.
int32_t anmSkeleton_JointCount(const anmSkeleton* skeleton) {
    return g_goSeams.skeletonJointCount != nullptr ? g_goSeams.skeletonJointCount(skeleton) : 0;
}
void anmSkeleton_UpdateWorldMatrices(anmSkeleton* skeleton, int32_t mode, int32_t force) {
    if (g_goSeams.skeletonUpdateWorldMatrices != nullptr)
        g_goSeams.skeletonUpdateWorldMatrices(skeleton, mode, force);
}
// The short circuit answers false without a hook, which tells the caller not to rely on cached
// matrices.
bool anmSkeleton_IsWorldCacheCurrent(const anmSkeleton* skeleton) {
    return g_goSeams.skeletonIsWorldCacheCurrent != nullptr &&
           g_goSeams.skeletonIsWorldCacheCurrent(skeleton);
}
// Without a hook the output is still written, so the caller does not read an uninitialised matrix.
// With one, filling it is entirely the hook's duty.
void anmSkeleton_GetJointWorldMatrix(const anmSkeleton* skeleton, int32_t joint, Mat44* out) {
    if (g_goSeams.skeletonGetJointWorldMatrix != nullptr)
        g_goSeams.skeletonGetJointWorldMatrix(skeleton, joint, out);
    else
        *out = Mat44_Identity();
}
// WeaponTrail::Update reads this hook itself (detail/trail_hooks.h).
const Mat44* anmSkeleton_JointWorldMatrices(anmSkeleton* skeleton, int32_t* count) {
    return trail_hooks::JointWorldMatrices(skeleton, count);
}
// Takes the output before the joint, the reverse of anmSkeleton_GetJointWorldMatrix; the hook's
// parameters follow the same order.
void anmSkeleton_ComputeJointWorldMatrix(const anmSkeleton* skeleton, Mat44* out, int32_t joint) {
    if (g_goSeams.skeletonComputeJointWorldMatrix != nullptr)
        g_goSeams.skeletonComputeJointWorldMatrix(skeleton, out, joint);
    else
        *out = Mat44_Identity();
}
void anmSkeleton_GetRootOffsetMatrix(const anmSkeleton* skeleton, Mat44* out) {
    if (g_goSeams.skeletonGetRootOffsetMatrix != nullptr)
        g_goSeams.skeletonGetRootOffsetMatrix(skeleton, out);
    else
        *out = Mat44_Identity();
}
void anmSkeleton_ResetVisibility(anmSkeleton* skeleton) {
    if (g_goSeams.skeletonResetVisibility != nullptr) g_goSeams.skeletonResetVisibility(skeleton);
}
bool anmSkeleton_KeepsPoseOnReset(const anmSkeleton* skeleton) {
    return g_goSeams.skeletonKeepsPoseOnReset != nullptr && g_goSeams.skeletonKeepsPoseOnReset(skeleton);
}
void anmSkeleton_ResetToBindPose(anmSkeleton* skeleton) {
    if (g_goSeams.skeletonResetToBindPose != nullptr) g_goSeams.skeletonResetToBindPose(skeleton);
}
void anmClient_ResetForObject(goGameObject* object, goClient* animationClient) {
    if (g_goSeams.animationClientReset != nullptr) g_goSeams.animationClientReset(object, animationClient);
}
void anmClient_FlagPlayerStateOnReset(goGameObject* object) {
    if (g_goSeams.animationFlagPlayerState != nullptr) g_goSeams.animationFlagPlayerState(object);
}

void* anmClient_GetAnimationTree(goClient* animationClient) {
    return g_goSeams.animationTree != nullptr ? g_goSeams.animationTree(animationClient) : nullptr;
}

void goGameObject_StartAnimation(goGameObject* object) {
    if (g_goSeams.startAnimation != nullptr) g_goSeams.startAnimation(object);
}
void goGameObject_FlagModelClients(goGameObject* object) {
    if (g_goSeams.flagModelClients != nullptr) g_goSeams.flagModelClients(object);
}

void Arrow_Update(Arrow* arrow, goScript* scriptObject) {
    if (g_goSeams.arrowUpdate != nullptr) g_goSeams.arrowUpdate(arrow, scriptObject);
}

void goSoldier_SetTransform(goGameObjectController* soldier, const Mat44& matrix) {
    if (g_goSeams.soldierSetTransform != nullptr) g_goSeams.soldierSetTransform(soldier, matrix);
}

// Gives two separate answers: the return value says whether a hook took the event, and *queued
// holds what the hook said. A hook that refuses the event gives true with *queued false. When this
// returns false *queued is not written, so read it only after true.
bool goSeams_TakeBehaviourQueue(goGameObject* object, const bhvrEvent& event, bool* queued) {
    if (g_goSeams.behaviourQueueEvent == nullptr) return false;
    *queued = g_goSeams.behaviourQueueEvent(object, event);
    return true;
}
// The hook returns nothing, so having one installed is enough to count the event as taken,
// whatever the hook did with it.
bool goSeams_TakeBehaviourReceive(goClient* behaviourClient, const bhvrEvent& event) {
    if (g_goSeams.behaviourReceive == nullptr) return false;
    g_goSeams.behaviourReceive(behaviourClient, event);
    return true;
}
void StaticInstanceTable_ShowContext(svrContextBase* context, bool show) {
    if (g_goSeams.staticInstancesShow != nullptr) g_goSeams.staticInstancesShow(context, show);
}

// The empty group pairs a null member list with a count of 0, so looping over the count does not
// touch the pointer.
goContextGroup wadContext_FindContextGroup(wadContext* package, const Guid& key) {
    return g_goSeams.contextGroup != nullptr ? g_goSeams.contextGroup(package, key)
                                             : goContextGroup{nullptr, 0};
}

uint64_t sndEmitter_NameHash(const goClient* emitter) {
    return g_goSeams.emitterNameHash != nullptr ? g_goSeams.emitterNameHash(emitter) : 0;
}
void sndEmitter_Stop(goClient* emitter) {
    if (g_goSeams.emitterStop != nullptr) g_goSeams.emitterStop(emitter);
}
void sndEmitter_SetFixedPosition(goClient* emitter, const float position[4]) {
    if (g_goSeams.emitterFixedPosition != nullptr) g_goSeams.emitterFixedPosition(emitter, position);
}
void sndEmitter_SetPlaybackRate(goClient* emitter, int32_t mode, float rate) {
    if (g_goSeams.emitterPlaybackRate != nullptr) g_goSeams.emitterPlaybackRate(emitter, mode, rate);
}
void sndEmitter_SetParameter(goClient* emitter, const char* name, float value) {
    if (g_goSeams.emitterParameter != nullptr) g_goSeams.emitterParameter(emitter, name, value);
}
void sndEmitter_SkipNextEvent(goClient* emitter, uint64_t eventHash) {
    if (g_goSeams.emitterSkipNext != nullptr) g_goSeams.emitterSkipNext(emitter, eventHash);
}
void sndEmitter_PostEvent(goClient* emitter, uint64_t eventHash, int32_t flag) {
    if (g_goSeams.emitterPost != nullptr) g_goSeams.emitterPost(emitter, eventHash, flag);
}
// Null is a possible answer here, so test for it before treating the result as a string.
const char* sndEmitter_Name(const goClient* emitter) {
    return g_goSeams.emitterName != nullptr ? g_goSeams.emitterName(emitter) : nullptr;
}
void mdlClient_SetFlagByte(goClient* model, uint8_t value) {
    if (g_goSeams.modelFlagByte != nullptr) g_goSeams.modelFlagByte(model, value);
}
void mdlClient_SetSecondByte(goClient* model, uint8_t value) {
    if (g_goSeams.modelSecondByte != nullptr) g_goSeams.modelSecondByte(model, value);
}
void mdlClient_MarkInstance(goClient* model) {
    if (g_goSeams.modelMarkInstance != nullptr) g_goSeams.modelMarkInstance(model);
}
// Without a hook neither joint nor offset is written; use them only after a true result.
bool mdlClient_GetAnchor(const goClient* model, int32_t* joint, Float3* offset) {
    return g_goSeams.modelAnchor != nullptr && g_goSeams.modelAnchor(model, joint, offset);
}
// Zero makes every flag test on the result read as clear, so without a hook a body looks as if it
// were not in the world.
uint32_t phyBody_StateFlags(const goClient* body) {
    return g_goSeams.bodyStateFlags != nullptr ? g_goSeams.bodyStateFlags(body) : 0;
}
void phyBody_SetHeld(goClient* body, bool held) {
    if (g_goSeams.bodySetHeld != nullptr) g_goSeams.bodySetHeld(body, held);
}

void luaServer_ForgetObject(goGameObject* object) {
    if (g_goSeams.luaForget != nullptr) g_goSeams.luaForget(object);
}
void luaClient_ClearSpawnByte(goClient* luaClient) {
    if (g_goSeams.luaClearSpawnByte != nullptr) g_goSeams.luaClearSpawnByte(luaClient);
}
void mdlClient_Recycle(goClient* model) {
    if (g_goSeams.modelRecycle != nullptr) g_goSeams.modelRecycle(model);
}
void renMaterialSlot_Release(goClient* client) {
    if (g_goSeams.materialSlotRelease != nullptr) g_goSeams.materialSlotRelease(client);
}
void mdlClient_MarkRecycled(goClient* client) {
    if (g_goSeams.modelMarkRecycled != nullptr) g_goSeams.modelMarkRecycled(client);
}
void Marker_RemoveFromGameObjectTree(goGameObject* object) {
    if (g_goSeams.markersRemove != nullptr) g_goSeams.markersRemove(object);
}
// The fallback writes identity and still returns false, so a caller that ignores the result gets a
// usable matrix while one that checks it knows there is no camera.
bool camera_GetCurrentMatrix(Mat44* out) {
    if (g_goSeams.cameraMatrix != nullptr) return g_goSeams.cameraMatrix(out);
    *out = Mat44_Identity();
    return false;
}
// The fallback is 1 rather than 0 because the value is a scale: multiplying a distance by it
// leaves the distance unchanged.
float camera_GetLodScale() {
    return g_goSeams.cameraLodScale != nullptr ? g_goSeams.cameraLodScale() : 1.0f;
}
// An installed hook decides alone; its false does not lead to the player computation below. On
// failure that computation leaves *out untouched, unlike camera_GetCurrentMatrix, so callers must
// check the result.
bool goPlayer_GetFocusJointMatrix(Mat44* out) {
    if (g_goSeams.playerFocus != nullptr) return g_goSeams.playerFocus(out);
    // The live player's focus point with its creature's rotation.
    goPlayer* player = g_player;
    Vec4 point;
    // The creature is dereferenced on the next line without its own test, which relies on
    // GetFocusPoint returning false when the player has no creature.
    if (player == nullptr || !player->GetFocusPoint(&point)) return false;
    // The full world matrix is written first and its translation row replaced after; the other
    // order would lose the focus point. With a creature at (10, 0, 5) and a focus point of (10,
    // 1.5, 5, 1), the rotation rows stay and r[3] becomes (10, 1.5, 5, 1).
    player->creature->gameObject->transform.GetWorldMatrix(out);
    out->r[3] = point;
    return true;
}
void bhvrCreatures_FrameCallback() {
    if (g_goSeams.creaturesFrame != nullptr) g_goSeams.creaturesFrame();
}
void Token_EventCallback() {
    if (g_goSeams.tokenFrame != nullptr) g_goSeams.tokenFrame();
}
void anmSkeleton_SetJointLocalMatrix(anmSkeleton* skeleton, int32_t joint, const Mat44& matrix) {
    if (g_goSeams.skeletonSetJointLocal != nullptr) g_goSeams.skeletonSetJointLocal(skeleton, joint, matrix);
}
// Without a hook the names are not taken and the answer is false, the same as for an entity that
// refuses them.
bool Entity_AddOverrideNames(goClient* entity, const char* names, const char* pathText) {
    return g_goSeams.entityAddNames != nullptr && g_goSeams.entityAddNames(entity, names, pathText);
}
void mdlClient_ApplyVariant(goClient* model, uint32_t key, int16_t value) {
    if (g_goSeams.modelVariant != nullptr) g_goSeams.modelVariant(model, key, value);
}
void renObject_ApplyNameList(goGameObject* object, const char* const* names, int32_t count) {
    if (g_goSeams.renderNames != nullptr) g_goSeams.renderNames(object, names, count);
}
void particle_PrepareParm(svrClientParm* record) {
    if (g_goSeams.particlePrepare != nullptr) g_goSeams.particlePrepare(record);
}
uint64_t bhvrRecord_ReactiveAssetHash(const svrClientParm* record) {
    return g_goSeams.reactiveAssetHash != nullptr ? g_goSeams.reactiveAssetHash(record) : 0;
}
void CameraTarget_StopClient(goClient* cameraClient) {
    if (g_goSeams.cameraStop != nullptr) g_goSeams.cameraStop(cameraClient);
}

namespace {
// Kept outside g_goSeams, so goSeams_Install, even with null, does not remove the installed effect
// playing.
constinit fxPlayOnGameObjectFn g_effectPlay = nullptr;
using fxPlayStopFn = void (*)(uint64_t*);
constinit fxPlayStopFn g_effectStop = nullptr;
} // namespace

// The table's hook comes first and its answer is final: if it returns false, g_effectPlay is not
// tried. Without either, the handle word is left as it was.
bool fxPlayHandle_PlayOnGameObject(uint64_t* handle, goGameObject* object, const void* effect,
                                   wadContext* owner) {
    if (g_goSeams.playOnGameObject != nullptr)
        return g_goSeams.playOnGameObject(handle, object, effect, owner);
    return g_effectPlay != nullptr && g_effectPlay(handle, object, effect, owner);
}
// There is a single slot, so a second install replaces the first and does not chain to it.
void fxPlayHandle_InstallPlay(fxPlayOnGameObjectFn play) {
    g_effectPlay = play;
}
// The stop function runs while the word still holds its value, because it needs that value to find
// the effect; clearing comes after. With a word of 7, the first call passes its address to the
// stop function and then stores 0, and a second call finds 0 and skips the stop, so repeated calls
// do no harm.
void fxPlayHandle_StopWord(uint64_t* handle) {
    if (handle == nullptr) return;
    if (*handle != 0 && g_effectStop != nullptr) g_effectStop(handle);
    *handle = 0;
}
// Removing the stop function while effects still play means later fxPlayHandle_StopWord calls
// forget their handles without releasing anything.
void fxPlayHandle_InstallStop(void (*stop)(uint64_t* handle)) {
    g_effectStop = stop;
}
