/*
 * Makes one object take on another's pose, through a fixed set of slots that act as controllers on
 * the target objects. goClonePose_Set binds a slot to a target and notes the source's id;
 * goClonePose_UpdateAll then walks the active slots and copies the poses. A slot goes back when
 * Set is called with a null source or its target is destroyed. The table has to be constructed
 * first: until then Set refuses and the update does nothing.
 */
#include "gameobjects/kinds/go_clone_pose.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"

#include <new>

namespace {

// One count serves both lists: with inUse 3 the active slots are active[0] to active[2] and the
// next free one is freeStack[3].
struct ClonePoseTable {
    int16_t freeStack[kClonePoseSlotCount]; // top at freeStack[kClonePoseSlotCount - free]
    int16_t active[kClonePoseSlotCount];    // in order of activation; -1 after the last
    int32_t inUse;
};

alignas(goClonePose) unsigned char g_cloneStorage[kClonePoseSlotCount][sizeof(goClonePose)];
constinit bool g_cloneBuilt = false;
constinit ClonePoseTable g_cloneTable{};

goClonePose* CloneSlotAt(int32_t i) {
    return std::launder(reinterpret_cast<goClonePose*>(g_cloneStorage[i]));
}

// Freeing slot 1 from active {4, 1, 7} leaves {4, 7, -1} and puts 1 at freeStack[2], so the next
// Set reuses it. A pose that holds no slot number leaves the table untouched.
void CloneFreeSlot(goClonePose* pose) {
    ClonePoseTable& t = g_cloneTable;
    const int16_t index = pose->slot;
    pose->Unbind();
    pose->sourceId = 0;
    pose->slot = -1;
    if (index < 0 || t.inUse <= 0) return;
    // Out of the active list (the later ones move up), back on top of the free stack.
    int32_t at = 0;
    while (at < t.inUse && t.active[at] != index) ++at;
    for (; at + 1 < t.inUse; ++at) t.active[at] = t.active[at + 1];
    --t.inUse;
    t.active[t.inUse] = -1;
    t.freeStack[t.inUse] = index;
}

// The -1 for a missing skeleton lets Set tell it from a real count; two objects without skeletons
// do not match.
int32_t CloneJointCount(const goGameObject* object) {
    return object->skeleton != nullptr ? anmSkeleton_JointCount(object->skeleton) : -1;
}

} // namespace

void goClonePose_ConstructTable() {
    if (g_cloneBuilt) return;
    for (int32_t i = 0; i < kClonePoseSlotCount; ++i) new (g_cloneStorage[i]) goClonePose();
    // Set before the reset, which returns at once while the table is not built.
    g_cloneBuilt = true;
    goClonePose_ResetTable();
}

void goClonePose_DestroyTable() {
    if (!g_cloneBuilt) return;
    for (int32_t i = kClonePoseSlotCount - 1; i >= 0; --i) CloneSlotAt(i)->~goClonePose();
    g_cloneBuilt = false;
    g_cloneTable = ClonePoseTable{};
}

void goClonePose_ResetTable() {
    if (!g_cloneBuilt) return;
    ClonePoseTable& t = g_cloneTable;
    for (int32_t i = 0; i < kClonePoseSlotCount; ++i) {
        goClonePose* pose = CloneSlotAt(i);
        pose->Unbind();
        pose->sourceId = 0;
        pose->slot = -1;
        // The stack pops from the front of the unused part: slot 0 first.
        t.freeStack[i] = static_cast<int16_t>(i);
        t.active[i] = -1;
    }
    t.inUse = 0;
}

// True with a source means that the target holds a slot, not that copying will happen: if the
// joint counts differ, the source id stays as it was, 0 for a new slot.
bool goClonePose_Set(goGameObject* target, goGameObject* source) {
    if (target == nullptr || !g_cloneBuilt) return false;
    goGameObjectController* bound = target->controller;
    ClonePoseTable& t = g_cloneTable;
    if (source == nullptr) {
        if (bound == nullptr || bound->kind != kGoControllerClonePose) return false;
        CloneFreeSlot(static_cast<goClonePose*>(bound));
        return true;
    }
    goClonePose* pose;
    if (bound != nullptr && bound->kind == kGoControllerClonePose) {
        pose = static_cast<goClonePose*>(bound);
    } else {
        if (bound != nullptr) {
            // Taking the controller field would leave the other controller bound to nothing.
            tb::DebugPrintf("goClonePose_Set: '%s' has a %s controller; no clone pose\n", target->GetName(),
                            goGameObjectController_KindName(bound->kind));
            return false;
        }
        if (t.inUse >= kClonePoseSlotCount) return false;
        const int16_t index = t.freeStack[t.inUse];
        t.active[t.inUse++] = index;
        pose = CloneSlotAt(index);
        pose->sourceId = 0;
        pose->Bind(target, kGoControllerClonePose);
        pose->slot = index;
    }
    const int32_t joints = CloneJointCount(source);
    if (joints >= 0 && joints == CloneJointCount(target)) pose->sourceId = GameObjectId_Of(source);
    return true;
}

void goClonePose_UpdateAll() {
    if (!g_cloneBuilt) return;
    ClonePoseTable& t = g_cloneTable;
    for (int32_t i = 0; i < t.inUse; ++i) {
        goClonePose* pose = CloneSlotAt(t.active[i]);
        // An id of 0 marks a slot without a source; it stays bound and active but idle.
        if ((pose->sourceId & kGoIdValid) == 0) continue;
        // The source is kept as an id, not a pointer, so its destruction shows up here as null and
        // the slot goes idle.
        goGameObject* source = GameObjectId_Resolve(pose->sourceId);
        if (source == nullptr) {
            pose->sourceId = 0;
            continue;
        }
        const wadContext* package = goGameObject_GetPackageContext(source);
        // The source's package is about to unload, so nothing is copied, but the id is kept.
        if (package != nullptr && (package->wadFlags & kWadFlagUnloadRequested) != 0) continue;
        if (pose->gameObject != nullptr) goCreature_CopyPose(pose->gameObject, source);
    }
}

// Leaves the table alone; goClonePose_DestroyTable clears it after destroying the slots.
goClonePose::~goClonePose() {
    sourceId = 0;
    Unbind();
}

// The target is going away, so its slot returns to the free stack.
void goClonePose::OnGameObjectDestroyed() {
    CloneFreeSlot(this);
}

int32_t goClonePose_InUse() {
    return g_cloneTable.inUse;
}

int32_t goClonePose_ActiveSlot(int32_t index) {
    return index >= 0 && index < kClonePoseSlotCount ? g_cloneTable.active[index] : -1;
}

goClonePose* goClonePose_Slot(int32_t index) {
    return g_cloneBuilt && index >= 0 && index < kClonePoseSlotCount ? CloneSlotAt(index) : nullptr;
}
