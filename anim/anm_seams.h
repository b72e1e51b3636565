// What the animation module calls in subsystems that are not built yet. Each is a named
// stand-in with the neutral answer stated; its owner replaces it (app/seams.cpp lists them).
// Tests and the program install hooks with anmSeams_Install (a null hook keeps the neutral
// answer). Any thread unless a line says otherwise.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goGameObjectController;
class anmClient;

/// Renderer: the current view's camera matrix; false (no view: billboards stay as they are).
bool anmSeam_CurrentViewCamera(Mat44* out);
/// Renderer: whether a sphere lies inside the main view or any other active view; true (no
/// frustums: every client counts as seen).
bool anmSeam_SphereInViews(Vec4 center, float radius);
/// Render models: the reference joint and the model transform of the owner's render model;
/// false (no model).
bool anmSeam_ModelReferencePoint(goGameObject* owner, Vec4* point, float* radius);
/// Render models: resolves the owner's model joint map against the client's joints; 0 (no
/// model).
int32_t anmSeam_ResolveModelJoints(anmClient* client);
/// Physics: the world centre of the owner's active collision client; false (none).
bool anmSeam_CollisionCenter(goGameObject* owner, Vec4* out);
/// Game objects: records a material swap of the owner (hash 0 clears them); nothing.
void anmSeam_RecordMaterialSwap(goGameObject* owner, uint64_t hash, uint32_t value);
/// Render models: gathers the owner's recorded swaps and applies them; nothing. Under the
/// material-swap lock.
void anmSeam_ApplyMaterialSwaps(goGameObject* owner);
/// Renderer: frees a secondary GPU slot; nothing.
void anmSeam_FreeGpuSlot(int16_t slot);
/// Creatures: the player's and the companion's game objects; null (none).
goGameObject* anmSeam_PlayerObject();
goGameObject* anmSeam_CompanionObject();
/// Camera: photo mode is on; false.
bool anmSeam_PhotoModeActive();
/// AI: a soldier owner's full-body IK character and look-at target from its pose; nothing.
void anmSeam_UpdateSoldierPose(goGameObject* owner, bool evaluatedThisFrame);
/// Pickups: prepares and starts the player's reticle sphere cast as a job; false (no cast, no
/// job group made).
bool anmSeam_StartReticleCast(goGameObject* player);
/// Game objects: runs the owner's joint drivers; nothing.
void anmSeam_UpdateJointDrivers(goGameObject* owner);
/// Creatures: bits 13 and 14 of the flag word of the object's enabled player state; nothing.
void anmSeam_FlagPlayerState(goGameObject* object);
/// When the controller is a soldier, its current mood mask (bit b - 1 for mood b,
/// goSoldier_GetMoodMask; a test hook answers in its place); false for any other controller (a
/// mood list keeps its selection).
bool anmSeam_SoldierMoods(goGameObjectController* controller, uint32_t* moodMask);
/// Creatures: the soldier the object resolves to (goGameObject_FindSoldierUp) has its shared
/// random state on; false (a random list draws from its own generator).
bool anmSeam_SoldierSharedRandom(goGameObject* object);
/// Pickups' global game data: the mood list's bit number (1-based) of a mood name hash; 0 (no
/// mood).
uint8_t anmSeam_MoodBit(uint64_t moodHash);
/// Creatures: bit 0 (the motion-warp flag) of the state flag byte of the soldier the object
/// resolves to (its controller, else goGameObject_FindSoldierUp), the other bits kept;
/// nothing (no soldier, or one without a state record).
void anmSeam_SetSoldierWarpFlag(goGameObject* object, bool on);

/// Render jobs: the owner's materials whose client id is `key`, each followed by the materials
/// its data lists as dependents, at most `capacity`; 0 (no material clients).
int32_t anmSeam_MaterialTargets(goGameObject* owner, const uint32_t key[4], void** out, int32_t capacity);
/// Render jobs: the material's parameter with the key; -1 (none).
int32_t anmSeam_MaterialParameter(void* material, const uint32_t key[4]);
/// Render jobs: the parameter's default block (16-byte value, then its u32); false (none).
bool anmSeam_MaterialDefault(void* material, int32_t parameter, uint32_t block[5]);
/// Render jobs: float words into the parameter (kinds 64-79 through SetParameter, others
/// converted into the per-frame copy, only the words whose bit is in `mask`); nothing.
void anmSeam_WriteMaterialParameter(void* material, int32_t parameter, const uint32_t* words, uint32_t count,
                                    uint32_t mask);

/// Game objects: the attached object's pose-link key (from its type record, 0 for none) and its
/// joint remap (target slot -> joint of its skeleton, `remapCount` slots); false (no key:
/// nothing is transferred to it).
bool anmSeam_AttachmentPoseLink(goGameObject* attached, uint16_t* linkKey, const int16_t** remap,
                                uint32_t* remapCount);

struct anmSeamHooks {
    bool (*currentViewCamera)(Mat44*);
    bool (*sphereInViews)(Vec4, float);
    bool (*modelReferencePoint)(goGameObject*, Vec4*, float*);
    int32_t (*resolveModelJoints)(anmClient*);
    bool (*collisionCenter)(goGameObject*, Vec4*);
    void (*recordMaterialSwap)(goGameObject*, uint64_t, uint32_t);
    void (*applyMaterialSwaps)(goGameObject*);
    void (*freeGpuSlot)(int16_t);
    goGameObject* (*playerObject)();
    goGameObject* (*companionObject)();
    bool (*photoModeActive)();
    void (*updateSoldierPose)(goGameObject*, bool);
    bool (*startReticleCast)(goGameObject*);
    void (*updateJointDrivers)(goGameObject*);
    void (*flagPlayerState)(goGameObject*);
    bool (*soldierMoods)(goGameObjectController*, uint32_t*);
    bool (*soldierSharedRandom)(goGameObject*);
    uint8_t (*moodBit)(uint64_t);
    void (*setSoldierWarpFlag)(goGameObject*, bool);
    int32_t (*materialTargets)(goGameObject*, const uint32_t*, void**, int32_t);
    int32_t (*materialParameter)(void*, const uint32_t*);
    bool (*materialDefault)(void*, int32_t, uint32_t*);
    void (*writeMaterialParameter)(void*, int32_t, const uint32_t*, uint32_t, uint32_t);
    bool (*attachmentPoseLink)(goGameObject*, uint16_t*, const int16_t**, uint32_t*);
};
/// Installs hooks (null restores the neutral answers). Main thread, before frames run.
void anmSeams_Install(const anmSeamHooks* hooks);
