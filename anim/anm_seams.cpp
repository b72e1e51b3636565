/*
 * Forwards the animation module's calls into other subsystems through one table of function
 * pointers. Each wrapper tests its own pointer and, when it is null, gives a fixed neutral answer
 * or does nothing, so callers never need to know whether a hook is present. The mood query is the
 * exception: it falls back to a real function.
 */
#include "anim/anm_seams.h"

#include "gameobjects/creatures/soldier/creature_turning.h"

namespace {
// Initialised at compile time, so a call made during another unit's static initialisation already
// finds null pointers and gets the neutral answers.
constinit anmSeamHooks g_hooks{};
}

// Replaces the whole table: a pointer left null in the new one drops the hook installed earlier.
// The struct is copied, so the caller's may go out of scope. The copy takes no lock, so no other
// thread may be calling a wrapper meanwhile.
void anmSeams_Install(const anmSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : anmSeamHooks{};
}

bool anmSeam_CurrentViewCamera(Mat44* out) {
    // Without a hook the matrix is not written, so the caller must test the result before using
    // it.
    return g_hooks.currentViewCamera != nullptr && g_hooks.currentViewCamera(out);
}
bool anmSeam_SphereInViews(Vec4 center, float radius) {
    // The null test is reversed compared with the other bool wrappers: a missing hook has to
    // answer true, or every client would count as unseen.
    return g_hooks.sphereInViews == nullptr || g_hooks.sphereInViews(center, radius);
}
bool anmSeam_ModelReferencePoint(goGameObject* owner, Vec4* point, float* radius) {
    return g_hooks.modelReferencePoint != nullptr && g_hooks.modelReferencePoint(owner, point, radius);
}
int32_t anmSeam_ResolveModelJoints(anmClient* client) {
    return g_hooks.resolveModelJoints != nullptr ? g_hooks.resolveModelJoints(client) : 0;
}
bool anmSeam_CollisionCenter(goGameObject* owner, Vec4* out) {
    return g_hooks.collisionCenter != nullptr && g_hooks.collisionCenter(owner, out);
}
void anmSeam_RecordMaterialSwap(goGameObject* owner, uint64_t hash, uint32_t value) {
    if (g_hooks.recordMaterialSwap != nullptr) g_hooks.recordMaterialSwap(owner, hash, value);
}
void anmSeam_ApplyMaterialSwaps(goGameObject* owner) {
    if (g_hooks.applyMaterialSwaps != nullptr) g_hooks.applyMaterialSwaps(owner);
}
void anmSeam_FreeGpuSlot(int16_t slot) {
    if (g_hooks.freeGpuSlot != nullptr) g_hooks.freeGpuSlot(slot);
}
goGameObject* anmSeam_PlayerObject() {
    return g_hooks.playerObject != nullptr ? g_hooks.playerObject() : nullptr;
}
goGameObject* anmSeam_CompanionObject() {
    return g_hooks.companionObject != nullptr ? g_hooks.companionObject() : nullptr;
}
bool anmSeam_PhotoModeActive() {
    return g_hooks.photoModeActive != nullptr && g_hooks.photoModeActive();
}
void anmSeam_UpdateSoldierPose(goGameObject* owner, bool evaluatedThisFrame) {
    if (g_hooks.updateSoldierPose != nullptr) g_hooks.updateSoldierPose(owner, evaluatedThisFrame);
}
bool anmSeam_StartReticleCast(goGameObject* player) {
    return g_hooks.startReticleCast != nullptr && g_hooks.startReticleCast(player);
}
void anmSeam_UpdateJointDrivers(goGameObject* owner) {
    if (g_hooks.updateJointDrivers != nullptr) g_hooks.updateJointDrivers(owner);
}
void anmSeam_FlagPlayerState(goGameObject* object) {
    if (g_hooks.flagPlayerState != nullptr) g_hooks.flagPlayerState(object);
}
bool anmSeam_SoldierMoods(goGameObjectController* controller, uint32_t* moodMask) {
    // An installed hook has the final say: its false is returned as it is and does not lead on to
    // goSoldier_GetMoodMask.
    if (g_hooks.soldierMoods != nullptr) return g_hooks.soldierMoods(controller, moodMask);
    return goSoldier_GetMoodMask(controller, moodMask);
}
bool anmSeam_SoldierSharedRandom(goGameObject* object) {
    return g_hooks.soldierSharedRandom != nullptr && g_hooks.soldierSharedRandom(object);
}
uint8_t anmSeam_MoodBit(uint64_t moodHash) {
    // Bit numbers start at 1, so 0 is free to mean no mood. Callers must rule it out before
    // shifting by the number less one: bit 3 gives mask 4.
    return g_hooks.moodBit != nullptr ? g_hooks.moodBit(moodHash) : 0;
}
void anmSeam_SetSoldierWarpFlag(goGameObject* object, bool on) {
    if (g_hooks.setSoldierWarpFlag != nullptr) g_hooks.setSoldierWarpFlag(object, on);
}

int32_t anmSeam_MaterialTargets(goGameObject* owner, const uint32_t key[4], void** out, int32_t capacity) {
    return g_hooks.materialTargets != nullptr ? g_hooks.materialTargets(owner, key, out, capacity) : 0;
}

int32_t anmSeam_MaterialParameter(void* material, const uint32_t key[4]) {
    return g_hooks.materialParameter != nullptr ? g_hooks.materialParameter(material, key) : -1;
}

// An array parameter is only a pointer, so the compiler does not check that the caller's block
// holds five words.
bool anmSeam_MaterialDefault(void* material, int32_t parameter, uint32_t block[5]) {
    return g_hooks.materialDefault != nullptr && g_hooks.materialDefault(material, parameter, block);
}

void anmSeam_WriteMaterialParameter(void* material, int32_t parameter, const uint32_t* words, uint32_t count,
                                    uint32_t mask) {
    if (g_hooks.writeMaterialParameter != nullptr)
        g_hooks.writeMaterialParameter(material, parameter, words, count, mask);
}

bool anmSeam_AttachmentPoseLink(goGameObject* attached, uint16_t* linkKey, const int16_t** remap,
                                uint32_t* remapCount) {
    // Without a hook none of the three outputs is written.
    return g_hooks.attachmentPoseLink != nullptr &&
           g_hooks.attachmentPoseLink(attached, linkKey, remap, remapCount);
}
