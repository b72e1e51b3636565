// Services the game-object core calls in subsystems (and later steps of its own) that do not
// exist yet. Each is a named stand-in that does nothing and answers the neutral value stated;
// its owner replaces it. The rows of app/seams.h list them. Tests install recording doubles
// with goSeams_Install (a null hook keeps the neutral answer). Main thread unless a line says
// "any thread".
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/guid.h"

#include <cstdint>

class goGameObject;
class goClient;
class goGameObjectController;
class svrContextBase;
struct svrClientParm;
struct anmSkeleton;
struct goLodGroup;

/// An event record: 32 bytes of data and its number.
struct bhvrEvent {
    uint8_t data[32];
    int32_t number;
};
static_assert(sizeof(bhvrEvent) == 36);

constexpr int32_t kGoEventReset = 110;

// Animation: the skeleton of an object and its animation client.

/// A skeleton for the object from the context's skeleton pool, made from the template record;
/// null (no skeleton pool).
anmSkeleton* anmSkeleton_CreateForObject(svrContextBase* context, goGameObject* object,
                                         const void* templateRecord);
/// Destroys the skeleton and gives it back to the pool of the object's context.
void anmSkeleton_DestroyForObject(goGameObject* object, anmSkeleton* skeleton);
/// The joint count; 0. Any thread.
int32_t anmSkeleton_JointCount(const anmSkeleton* skeleton);
/// Brings the joint world matrices up to date (main thread only).
void anmSkeleton_UpdateWorldMatrices(anmSkeleton* skeleton, int32_t mode, int32_t force);
/// Whether the cached joint world matrices are current; false. Any thread.
bool anmSkeleton_IsWorldCacheCurrent(const anmSkeleton* skeleton);
/// The cached world matrix of a joint; identity. Any thread.
void anmSkeleton_GetJointWorldMatrix(const anmSkeleton* skeleton, int32_t joint, Mat44* out);
/// Brings the joint world matrices up to date and gives them, one per joint, with their count;
/// null when the skeleton keeps no current cache (ask joint by joint). Main thread only.
const Mat44* anmSkeleton_JointWorldMatrices(anmSkeleton* skeleton, int32_t* count);
/// A joint's world matrix computed without touching the cache; identity. Any thread.
void anmSkeleton_ComputeJointWorldMatrix(const anmSkeleton* skeleton, Mat44* out, int32_t joint);
/// The model root's offset from the object; identity. Any thread.
void anmSkeleton_GetRootOffsetMatrix(const anmSkeleton* skeleton, Mat44* out);
void anmSkeleton_ResetVisibility(anmSkeleton* skeleton);
/// Bit 1 of the skeleton's flag byte: a reset keeps the pose; false.
bool anmSkeleton_KeepsPoseOnReset(const anmSkeleton* skeleton);
void anmSkeleton_ResetToBindPose(anmSkeleton* skeleton);
/// A joint's local matrix becomes the matrix and the joint is marked dirty (bit 7 of its flags).
void anmSkeleton_SetJointLocalMatrix(anmSkeleton* skeleton, int32_t joint, const Mat44& matrix);
/// Resets the animation client, sets its weight to 1, binds the skeleton to it and restarts it.
void anmClient_ResetForObject(goGameObject* object, goClient* animationClient);
/// Sets bits 13 and 14 of the flag word of the object's enabled player state.
void anmClient_FlagPlayerStateOnReset(goGameObject* object);
/// The root of the animation client's tree, whose data animators script objects bind; null.
void* anmClient_GetAnimationTree(goClient* animationClient);
/// The skeleton description a template record carries, checked and bound; null (refused, or
/// no animation module).
const void* anmSkeletonData_FromTemplateRecord(const void* description, uint32_t length);

// Later steps of the game-object core.

/// The animation start step of an object.
void goGameObject_StartAnimation(goGameObject* object);
/// Sets the per-model flag on every model client of the object.
void goGameObject_FlagModelClients(goGameObject* object);

/// The event server forgets a removed object: its pending events and its timer (evt_server.cpp).
void evtServer_ForgetObject(goGameObject* object);

// Camera: the current camera's matrix (false, identity: no camera) and its LOD distance scale (1).
bool camera_GetCurrentMatrix(Mat44* out);
float camera_GetLodScale();

// Creatures: the player's focus point (goPlayer::GetFocusPoint: its focus joint raised 1.5 along
// the creature's up axis) with the creature's rotation; false (no player or creature). A hook
// installed takes its place.
bool goPlayer_GetFocusJointMatrix(Mat44* out);

// AI: the per-frame creature callback and the token system's callback of the event server's
// frame-callback list.
void bhvrCreatures_FrameCallback();
void Token_EventCallback();

// A behaviour client's event receiver takes an event the event server delivers (the real one
// is in creatures/behaviour/bhvr_clients.cpp; a test's behaviourReceive hook takes it instead).
void bhvrClient_Receive(goClient* behaviourClient, const bhvrEvent& event);

// The model server: the package's static instances of a game-object context are shown (hidden)
// with the context's activation (deactivation), found by the context's id-path hash.
void StaticInstanceTable_ShowContext(svrContextBase* context, bool show);

// Behaviour: appends {object, event} to the event server's queue (creatures/behaviour; a test's
// behaviourQueueEvent hook takes it instead); false when the queue is full or there is no event
// server.
bool bhvrServer_QueueEvent(goGameObject* object, const bhvrEvent& event);

class bhvrServer;
class bhvrExecutor;

// Weapons: an arrow's per-frame update with its script object (which it asks the script server
// to destroy once the arrow is done).
class Arrow;
class goScript;
void Arrow_Update(Arrow* arrow, goScript* scriptObject);

// Creatures: a soldier controller's own transform follows a matrix given to its object.
void goSoldier_SetTransform(goGameObjectController* soldier, const Mat44& matrix);

// Packages: the context group a package registered under a 128-bit key (its fixed-capacity
// table of context groups); {null, 0} (no table yet).
struct goContextGroup {
    svrContextBase** members;
    uint32_t count;
};
class wadContext;
goContextGroup wadContext_FindContextGroup(wadContext* package, const Guid& key);

// Sound: emitters (sound clients of sub-kind 2).
/// The emitter's case-insensitive name hash; 0.
uint64_t sndEmitter_NameHash(const goClient* emitter);
/// Runs the emitter's pending deferred events and clears bit 0 of its state flags.
void sndEmitter_Stop(goClient* emitter);
/// Sets the fixed-position flag (0x20) and stores the position.
void sndEmitter_SetFixedPosition(goClient* emitter, const float position[4]);
/// Stores 2, the mode and the rate.
void sndEmitter_SetPlaybackRate(goClient* emitter, int32_t mode, float rate);
void sndEmitter_SetParameter(goClient* emitter, const char* name, float value);
void sndEmitter_SkipNextEvent(goClient* emitter, uint64_t eventHash);
void sndEmitter_PostEvent(goClient* emitter, uint64_t eventHash, int32_t flag);
/// The emitter's name ("" without one); null for a sound client that is no emitter (and before
/// the sound server installs its emitters).
const char* sndEmitter_Name(const goClient* emitter);

// Models: model clients of sub-kind 2.
void mdlClient_SetFlagByte(goClient* model, uint8_t value);
void mdlClient_SetSecondByte(goClient* model, uint8_t value);
/// Sets bit 16 of the model's render-instance flag word (its second shadow mode); nothing.
void mdlClient_MarkInstance(goClient* model);
/// The anchor joint of the model and its stored offset; false (no anchor).
bool mdlClient_GetAnchor(const goClient* model, int32_t* joint, Float3* offset);

// Physics: rigid bodies (physics clients of sub-kind 2).
/// The body's state flags; 0.
uint32_t phyBody_StateFlags(const goClient* body);
/// Sets or clears the held bit (bit 2); a body in the world (bit 0) applies it at once.
void phyBody_SetHeld(goClient* body, bool held);

// Camera: an action target's camera client stops and lets its target data go.
void CameraTarget_StopClient(goClient* cameraClient);

// Spawn-pool recycling of a released object.
/// Lua: the Lua server forgets the object.
void luaServer_ForgetObject(goGameObject* object);
/// Lua: a Lua client of sub-kind 3 handed out again clears its byte at 124.
void luaClient_ClearSpawnByte(goClient* luaClient);
/// Renderer: the first model client finishes its draw jobs, clears its per-instance buffer and
/// resets its instance state.
void mdlClient_Recycle(goClient* model);
/// Renderer: a light or material client (sub-kind 0) gives its material-table slot back and
/// takes its default parameter block again.
void renMaterialSlot_Release(goClient* client);
/// Renderer: a model or particle client of sub-kind 3 sets bit 0 of its state byte at 574.
void mdlClient_MarkRecycled(goClient* client);
/// Level entities: markers linked to the object or its descendants with flag 0x100 leave it.
void Marker_RemoveFromGameObjectTree(goGameObject* object);

// The parameter hook of template records.
/// Particles: a particle-system record (client type 13, sub-kind 3) prepares its data.
void particle_PrepareParm(svrClientParm* record);
/// AI: the name hash of a behaviour record whose state-machine creator is "Reactive"; 0.
uint64_t bhvrRecord_ReactiveAssetHash(const svrClientParm* record);

// Instance overrides.
/// Level entities: an entity (kind below 6, or 14) takes a run of names ended by an empty one
/// into its name list, each registered with the path text; false (not such an entity).
bool Entity_AddOverrideNames(goClient* entity, const char* names, const char* pathText);
/// Renderer: a model client of sub-kind 2 whose model key equals `key` takes the variant value.
void mdlClient_ApplyVariant(goClient* model, uint32_t key, int16_t value);
/// Renderer: the names of an object's table apply to it and its descendants.
void renObject_ApplyNameList(goGameObject* object, const char* const* names, int32_t count);

// Effects.
/// Plays the effect definition (a `PlayFX` record) on the object; the handle word keeps the
/// effect's monitor handle. The test double when one is installed, else the script nodes'
/// effect playing once installed; false when nothing plays.
bool fxPlayHandle_PlayOnGameObject(uint64_t* handle, goGameObject* object, const void* effect,
                                   wadContext* owner);
using fxPlayOnGameObjectFn = bool (*)(uint64_t* handle, goGameObject* object, const void* effect,
                                      wadContext* owner);
/// The script nodes install their effect playing here (null takes it away).
void fxPlayHandle_InstallPlay(fxPlayOnGameObjectFn play);
/// Releases what the handle word's effect monitor holds, without a fade, and clears the word;
/// an empty word, or no stop installed, only clears it.
void fxPlayHandle_StopWord(uint64_t* handle);
void fxPlayHandle_InstallStop(void (*stop)(uint64_t* handle));

/// Test doubles: one hook per seam above, null for the neutral answer.
struct goSeamHooks {
    anmSkeleton* (*skeletonCreate)(svrContextBase*, goGameObject*, const void*);
    void (*skeletonDestroy)(goGameObject*, anmSkeleton*);
    int32_t (*skeletonJointCount)(const anmSkeleton*);
    void (*skeletonUpdateWorldMatrices)(anmSkeleton*, int32_t, int32_t);
    bool (*skeletonIsWorldCacheCurrent)(const anmSkeleton*);
    void (*skeletonGetJointWorldMatrix)(const anmSkeleton*, int32_t, Mat44*);
    void (*skeletonComputeJointWorldMatrix)(const anmSkeleton*, Mat44*, int32_t);
    void (*skeletonGetRootOffsetMatrix)(const anmSkeleton*, Mat44*);
    void (*skeletonResetVisibility)(anmSkeleton*);
    bool (*skeletonKeepsPoseOnReset)(const anmSkeleton*);
    void (*skeletonResetToBindPose)(anmSkeleton*);
    void (*skeletonSetJointLocal)(anmSkeleton*, int32_t, const Mat44&);
    void (*particlePrepare)(svrClientParm*);
    uint64_t (*reactiveAssetHash)(const svrClientParm*);
    bool (*entityAddNames)(goClient*, const char*, const char*);
    void (*modelVariant)(goClient*, uint32_t, int16_t);
    void (*renderNames)(goGameObject*, const char* const*, int32_t);
    void (*animationClientReset)(goGameObject*, goClient*);
    void (*animationFlagPlayerState)(goGameObject*);
    void* (*animationTree)(goClient*);
    void (*startAnimation)(goGameObject*);
    void (*flagModelClients)(goGameObject*);
    const void* (*skeletonData)(const void*, uint32_t);
    void (*luaForget)(goGameObject*);
    void (*cameraStop)(goClient*);
    void (*luaClearSpawnByte)(goClient*);
    void (*modelRecycle)(goClient*);
    void (*materialSlotRelease)(goClient*);
    void (*modelMarkRecycled)(goClient*);
    void (*markersRemove)(goGameObject*);
    bool (*behaviourQueueEvent)(goGameObject*, const bhvrEvent&); // tests: takes the event
    void (*arrowUpdate)(Arrow*, goScript*);
    void (*soldierSetTransform)(goGameObjectController*, const Mat44&);
    void (*behaviourReceive)(goClient*, const bhvrEvent&);
    void (*creaturesFrame)();
    void (*tokenFrame)();
    bool (*cameraMatrix)(Mat44*);
    float (*cameraLodScale)();
    bool (*playerFocus)(Mat44*);
    void (*staticInstancesShow)(svrContextBase*, bool);
    goContextGroup (*contextGroup)(wadContext*, const Guid&);
    uint64_t (*emitterNameHash)(const goClient*);
    void (*emitterStop)(goClient*);
    void (*emitterFixedPosition)(goClient*, const float*);
    void (*emitterPlaybackRate)(goClient*, int32_t, float);
    void (*emitterParameter)(goClient*, const char*, float);
    void (*emitterSkipNext)(goClient*, uint64_t);
    void (*emitterPost)(goClient*, uint64_t, int32_t);
    const char* (*emitterName)(const goClient*);
    void (*modelFlagByte)(goClient*, uint8_t);
    void (*modelSecondByte)(goClient*, uint8_t);
    bool (*modelAnchor)(const goClient*, int32_t*, Float3*);
    void (*modelMarkInstance)(goClient*);
    uint32_t (*bodyStateFlags)(const goClient*);
    void (*bodySetHeld)(goClient*, bool);
    bool (*playOnGameObject)(uint64_t*, goGameObject*, const void*, wadContext*);
    const Mat44* (*skeletonJointWorlds)(anmSkeleton*, int32_t*);
};

/// Installs test doubles (null restores the neutral answers).
void goSeams_Install(const goSeamHooks* hooks);
/// True when a test's behaviourReceive (behaviourQueueEvent) hook took the event: the real
/// receiver (queue) is skipped; `*queued` is the hook's answer.
bool goSeams_TakeBehaviourReceive(goClient* behaviourClient, const bhvrEvent& event);
bool goSeams_TakeBehaviourQueue(goGameObject* object, const bhvrEvent& event, bool* queued);
/// The weapons' per-frame arrow update (null: arrows stand still).
void goSeams_InstallArrowUpdate(void (*update)(Arrow*, goScript*));
/// The physics module's rigid-body state flags and held switch (null: the neutral answers).
void goSeams_InstallBodies(uint32_t (*stateFlags)(const goClient*), void (*setHeld)(goClient*, bool));
/// The level entities' instance-override names and the marker removal of a recycled object's
/// tree (null: the neutral answers).
void goSeams_InstallEntities(bool (*addNames)(goClient*, const char*, const char*),
                             void (*markersRemove)(goGameObject*));
/// The camera's answers for the LOD groups: the active camera's world matrix (false while no
/// camera drives the main view) and the LOD distance scale (null: identity and 1).
void goSeams_InstallCamera(bool (*currentMatrix)(Mat44*), float (*lodScale)());
/// What Token_EventCallback runs each frame (null: nothing).
void goSeams_InstallTokenFrame(void (*frame)());
/// The particle module's preparation of a particle-system record (null: nothing).
void goSeams_InstallParticlePrepare(void (*prepare)(svrClientParm* record));
/// The animation module's skeleton, animation-client and start-animation operations behind
/// the seams above (null: the neutral answers again).
struct goAnimationOps {
    anmSkeleton* (*skeletonCreate)(svrContextBase*, goGameObject*, const void*);
    void (*skeletonDestroy)(goGameObject*, anmSkeleton*);
    int32_t (*skeletonJointCount)(const anmSkeleton*);
    void (*skeletonUpdateWorldMatrices)(anmSkeleton*, int32_t, int32_t);
    bool (*skeletonIsWorldCacheCurrent)(const anmSkeleton*);
    void (*skeletonGetJointWorldMatrix)(const anmSkeleton*, int32_t, Mat44*);
    void (*skeletonComputeJointWorldMatrix)(const anmSkeleton*, Mat44*, int32_t);
    void (*skeletonGetRootOffsetMatrix)(const anmSkeleton*, Mat44*);
    void (*skeletonResetVisibility)(anmSkeleton*);
    bool (*skeletonKeepsPoseOnReset)(const anmSkeleton*);
    void (*skeletonResetToBindPose)(anmSkeleton*);
    void (*skeletonSetJointLocal)(anmSkeleton*, int32_t, const Mat44&);
    void (*animationClientReset)(goGameObject*, goClient*);
    void (*animationFlagPlayerState)(goGameObject*);
    void* (*animationTree)(goClient*);
    void (*startAnimation)(goGameObject*);
    const void* (*skeletonData)(const void*, uint32_t);
    const Mat44* (*skeletonJointWorlds)(anmSkeleton*, int32_t*);
};
void goSeams_InstallAnimation(const goAnimationOps* ops);
/// The sound server's emitter operations behind sndEmitter_* (null: the neutral answers again).
struct goSoundEmitterOps {
    uint64_t (*nameHash)(const goClient*);
    void (*stop)(goClient*);
    void (*fixedPosition)(goClient*, const float*);
    void (*playbackRate)(goClient*, int32_t, float);
    void (*parameter)(goClient*, const char*, float);
    void (*skipNext)(goClient*, uint64_t);
    void (*post)(goClient*, uint64_t, int32_t);
    const char* (*name)(const goClient*);
};
void goSeams_InstallSoundEmitters(const goSoundEmitterOps* ops);
/// The model server's model-client operations behind mdlClient_SetFlagByte, _SetSecondByte,
/// _GetAnchor and StaticInstanceTable_ShowContext (null: the neutral answers again).
struct goModelClientOps {
    void (*flagByte)(goClient*, uint8_t);
    void (*secondByte)(goClient*, uint8_t);
    bool (*anchor)(const goClient*, int32_t*, Float3*);
    void (*staticInstancesShow)(svrContextBase*, bool);
    void (*markInstance)(goClient*);
};
void goSeams_InstallModelClients(const goModelClientOps* ops);
