/*
 * Holds the look-at state in one static system: target slots by category, an entry for each known
 * creature, and override nodes linked by index from a shared pool. A name hash becomes a category,
 * LookAt_AddTarget files a target under it, and the returned handle carries that category back to
 * LookAt_RemoveTarget. Calls about a creature mostly go through LookAt_FindEntry, which makes a
 * missing entry, while a chosen target enters through LookAt_CommitChoice, held back by the
 * entry's switch timer. Liveness and soldier data come from the installed world, so until
 * LookAt_SetWorld has run no id counts as live.
 */
#include "gameplay/ai/lookat/lookat_system.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_pool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace ai {

namespace {

LookAtWorld* g_world = nullptr;

constexpr float kDegrees = 57.295776f;

// Names the settings never defined, logged once each.
constexpr int32_t kUnknownNamesLogged = 32;
uint64_t g_unknownNames[kUnknownNamesLogged];
int32_t g_unknownNameCount = 0;

// Once the array holds 32 names, a further new name is not remembered and is logged on each
// lookup.
void LogUnknownCategory(uint64_t hash) {
    for (int32_t i = 0; i < g_unknownNameCount; ++i)
        if (g_unknownNames[i] == hash) return;
    if (g_unknownNameCount < kUnknownNamesLogged) g_unknownNames[g_unknownNameCount++] = hash;
    tb::DebugPrintf("LookAt: no category %016llx in the settings: its targets are not kept\n",
                    static_cast<unsigned long long>(hash));
}

void FillDefaults(LookAtEntry* entry, const LookAtSoldierData& soldier) {
    for (int32_t p = 0; p < kLookAtParamCount; ++p)
        entry->params[p] = LookAt_SoldierDefault(soldier, static_cast<eLookAtParam>(p));
}

// The checks run in this order so that the world is asked for soldier data only with a usable,
// live id. On an early false, out is untouched.
bool SoldierOf(uint64_t id, LookAtSoldierData* out) {
    return g_world != nullptr && LookAt_IsUsable(id) && g_world->IsLive(id) && g_world->SoldierData(id, out);
}

} // namespace

// The index is the field's place in the action record, the value its place in LookAtEntry::params.
// The two orders differ: value[2] is the left turn angle and lands in params[1], while value[0]
// lands in params[12]. A change to eLookAtParam or to the record's order must keep this table in
// step.
const eLookAtParam kLookAtActionOrder[kLookAtParamCount] = {
    kNeckAngularAccel,    kNeckMaxAngularVel,    kMaxHeadLeftTurnAngle, kMaxHeadRightTurnAngle,
    kMaxHeadTiltFwdAngle, kMaxHeadTiltBackAngle, kTargetAngleOffset,    kChestInfluence,
    kHeadInfluence,       kHeadRollDamping,      kHeadPitchDamping,     kChestPitchDamping,
    kEaseInSpeed,         kEaseOutSpeed};

float LookAt_SoldierDefault(const LookAtSoldierData& d, eLookAtParam param) {
    switch (param) {
    case kMaxHeadRightTurnAngle:
        return d.MaxHeadRightTurnAngle;
    case kMaxHeadLeftTurnAngle:
        return d.MaxHeadLeftTurnAngle;
    case kMaxHeadTiltFwdAngle:
        return d.MaxHeadTiltFwdAngle;
    case kMaxHeadTiltBackAngle:
        return d.MaxHeadTiltBackAngle;
    case kChestInfluence:
        return d.ChestLookAtInfluenceFactor;
    case kHeadInfluence:
        return d.HeadLookAtInfluenceFactor;
    case kHeadRollDamping:
        return d.HeadLookAtRollDamping;
    case kHeadPitchDamping:
        return d.HeadLookAtPitchDamping;
    case kChestPitchDamping:
        return d.ChestLookAtPitchDamping;
    case kTargetAngleOffset:
        return 0.0f;
    case kEaseInSpeed:
        return d.EaseInSpeed;
    case kEaseOutSpeed:
        return d.EaseOutSpeed;
    case kNeckAngularAccel:
        return d.NeckAngularAccel;
    case kNeckMaxAngularVel:
        return d.NeckMaxAngularVel;
    default:
        return 0.0f;
    }
}

void LookAt_SetWorld(LookAtWorld* world) {
    g_world = world;
}
LookAtWorld* LookAt_World() {
    return g_world;
}

// The system lives in static storage and its destructor is not run, so pointers to it and into its
// arrays stay valid until the program ends.
LookAtSystem* LookAt_GetSystem() {
    alignas(LookAtSystem) static unsigned char storage[sizeof(LookAtSystem)];
    static LookAtSystem* system = nullptr;
    if (system == nullptr) {
        system = new (storage) LookAtSystem();
        LookAt_Construct(system);
    }
    return system;
}

void LookAt_Construct(LookAtSystem* s) {
    s->combatCategory = -1;
    s->sizingBase = kLookAtSizingBase;
    s->playerId = 0;
    std::memset(s->cameraLookDirection, 0, sizeof s->cameraLookDirection);
    s->settings = LookAtSettings{};
    s->handleCounter = 0;
    s->categoryCount = 0;
    s->cameraHeadTrackActive = 0;
    s->cameraIdleTimer = 0;
    s->updatedThisFrame = 0;
    std::memset(s->targetCounts, 0, sizeof s->targetCounts);
    s->cursorA = s->cursorB = 0;
    std::memset(s->categoryHashes, 0, sizeof s->categoryHashes);
    s->categories.Clear();
    std::memset(s->categoryLevels, 0, sizeof s->categoryLevels);
    for (auto& category : s->targets)
        for (LookAtTargetSlot& slot : category) slot = LookAtTargetSlot{};
    // Must be set before LookAt_InitNodePool, which reads it to know how many nodes to chain.
    s->nodeCount = kLookAtNodeCount;
    LookAt_InitNodePool(s);
    s->entries.Clear();
    s->overrideIdCounter = 0;
    std::memset(s->levels, 0, sizeof s->levels);
    s->configured = false;
}

// The slots keep their old contents, but with the counts at 0 no search reaches them. Both
// counters restart, so a handle or override id kept from before a reset can equal a new one and
// must not be used afterwards. The node pool and the entries are reset together, since a surviving
// overrideHead would point into the free list.
void LookAt_Reset(LookAtSystem* s) {
    s->handleCounter = 0;
    std::memset(s->targetCounts, 0, sizeof s->targetCounts);
    LookAt_InitNodePool(s);
    s->entries.Clear();
    s->overrideIdCounter = 0;
    s->cursorA = s->cursorB = 0;
}

bool LookAt_IsUsable(uint64_t id) {
    return (id & kGoIdValid) != 0 && ((id >> kGoIdKindShift) & kGoIdKindMask) == 0;
}
bool LookAt_IsLive(uint64_t id) {
    return g_world != nullptr && LookAt_IsUsable(id) && g_world->IsLive(id);
}

// An existing entry is returned unchanged. The soldier defaults are filled in only at creation, so
// an entry made for an id that is not live, or has no soldier, starts with every parameter at 0
// and later lookups do not fill it.
LookAtEntry* LookAt_EnsureEntry(LookAtSystem* s, uint64_t id) {
    LookAtEntry* entry = nullptr;
    if (id == 0) {
        if (LookAtEntry* found = s->entries.Find(0)) return found;
        entry = s->entries.Emplace(0);
    } else {
        // One probe finds the entry or the slot it goes in (the table has no tags).
        const FixedDictionaryProbe probe = s->entries.FindOrFree(id);
        if (probe.index >= 0) return s->entries.ValueAt(uint64_t(probe.index));
        if (probe.free < 0) {
            tb::DebugPrintf("%s\n", kFixedDictionaryFullMessage);
            return nullptr;
        }
        // The probe only found a free place, so the key and the count are written here by hand.
        // Both must change together to keep the table consistent.
        s->entries.slots[probe.free].key = id;
        ++s->entries.count;
        entry = s->entries.ValueAt(uint64_t(probe.free));
    }
    std::memset(entry, 0, sizeof *entry);
    // The zero left by the memset is a valid node index, so an empty list needs its own mark.
    // Without it the entry would appear to own node 0.
    entry->overrideHead = kLookAtNoNode;
    LookAtSoldierData soldier;
    if (SoldierOf(id, &soldier)) FillDefaults(entry, soldier);
    return entry;
}
// Not a pure lookup: it creates the entry. Code that must not add a creature uses LookAt_HasEntry
// or entries.Find, as the remove and pop functions here do.
LookAtEntry* LookAt_FindEntry(LookAtSystem* s, uint64_t id) {
    return LookAt_EnsureEntry(s, id);
}
bool LookAt_HasEntry(const LookAtSystem* s, uint64_t id) {
    return s->entries.Contains(id);
}
// The creature's override nodes go back to the pool before the entry is removed, because its
// overrideHead is the only way to reach them.
void LookAt_RemoveEntry(LookAtSystem* s, uint64_t id) {
    LookAtEntry* entry = s->entries.Find(id);
    if (entry == nullptr) return;
    for (uint16_t n = entry->overrideHead; n != kLookAtNoNode;) {
        // Read before the push, which overwrites next with the free list's head.
        const uint16_t next = s->nodes[n].next;
        LookAt_NodePush(s, n);
        n = next;
    }
    s->entries.Remove(id);
}

int32_t LookAt_FindCategory(const LookAtSystem* s, uint64_t nameHash) {
    const int32_t* found = s->categories.Find(nameHash);
    if (found == nullptr) {
        LogUnknownCategory(nameHash);
        return -1;
    }
    return *found;
}

int64_t LookAt_AddTarget(LookAtSystem* s, uint64_t ownerId, uint64_t targetId, const float offset[4],
                         int32_t category, float maxDistance, float boxWidth, float boxHeight) {
    // Advanced before the category check, so a refused call uses up a counter value too.
    const uint32_t value = static_cast<uint32_t>(s->handleCounter++);
    if (category < 0 || category >= kLookAtMaxCategories) return -1;
    // Counter value 5 in category 2 gives 0x0002000000000005. When the category is full this
    // handle is still returned. It matches no slot, so removing it later does nothing.
    const int64_t handle = static_cast<int64_t>(uint64_t(value) | (uint64_t(uint16_t(category)) << 48));
    LookAtTargetSlot* slot = LookAt_AllocTargetSlot(s, category);
    if (slot == nullptr) return handle;
    // The level belongs to the place in the array, not to the target. It is carried over the
    // clearing here, and LookAt_RemoveTarget likewise keeps it when another target moves into the
    // place.
    const int32_t level = slot->level;
    *slot = LookAtTargetSlot{};
    slot->handle = static_cast<uint64_t>(handle);
    slot->ownerId = ownerId;
    slot->targetId = targetId;
    if (offset != nullptr) std::memcpy(slot->offset, offset, sizeof slot->offset);
    slot->category = category;
    slot->level = level;
    slot->maxBoxWidth = slot->boxWidth = boxWidth;
    slot->maxBoxHeight = slot->boxHeight = boxHeight;
    slot->maxDistance = maxDistance;
    return handle;
}

// Fills the gap with the last slot, so the order is not kept: removing index 1 of 4 copies slot 3
// to index 1 and leaves a count of 3. After a removal, a slot pointer or index may stand for a
// different target.
void LookAt_RemoveTarget(LookAtSystem* s, int64_t handle) {
    // The unsigned shift turns the -1 handle into category 65535, which the next check rejects.
    const int32_t category = static_cast<int32_t>(uint64_t(handle) >> 48);
    if (category >= kLookAtMaxCategories) return;
    LookAtTargetSlot* slots = s->targets[category];
    const int32_t count = s->targetCounts[category];
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i].handle != uint64_t(handle)) continue;
        const int32_t level = slots[i].level;
        slots[i] = slots[count - 1];
        slots[i].level = level;
        s->targetCounts[category] = count - 1;
        return;
    }
}

// The place is counted as used at once and still holds its old contents, so the caller must fill
// it before anything searches the category. At a count of 31 it hands out slot 31, and the next
// call returns null.
LookAtTargetSlot* LookAt_AllocTargetSlot(LookAtSystem* s, int32_t category) {
    if (category < 0 || category >= kLookAtMaxCategories) return nullptr;
    int32_t& count = s->targetCounts[category];
    if (count >= kLookAtTargetsPerCategory) return nullptr;
    return &s->targets[category][count++];
}

bool LookAt_CategoryHasTarget(const LookAtSystem* s, int32_t category, uint64_t targetId) {
    if (category < 0 || category >= kLookAtMaxCategories) return false;
    for (int32_t i = 0; i < s->targetCounts[category]; ++i)
        if (s->targets[category][i].targetId == targetId) return true;
    return false;
}

// Only the first replaced target is saved. With A forced, setting B and then C with save on keeps
// A as the saved one, and a restore returns to A. A forced target that is no longer live is not
// saved.
void LookAt_SetForcedTarget(LookAtSystem* s, uint64_t id, uint64_t targetId, bool save) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr) return;
    if (LookAt_IsLive(e->forcedTarget) && e->forcedTarget != targetId && save &&
        (e->savedForcedTarget & 1) == 0)
        e->savedForcedTarget = e->forcedTarget;
    e->forcedTarget = targetId;
}

// The saved target is forgotten in either case, so a second restore leaves nothing forced.
void LookAt_RestoreForcedTarget(LookAtSystem* s, uint64_t id, bool restore) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr) return;
    e->forcedTarget = 0;
    if (restore && (e->savedForcedTarget & 1) != 0) e->forcedTarget = e->savedForcedTarget;
    e->savedForcedTarget = 0;
}

// Chains the whole pool, 0 to 1 and so on up to the last node, which ends the list. Nodes in use
// are taken back without a look at their owners, so the callers clear the entries as well.
void LookAt_InitNodePool(LookAtSystem* s) {
    for (int32_t i = 0; i < s->nodeCount; ++i) {
        s->nodes[i] = LookAtOverrideNode{};
        s->nodes[i].next = i + 1 < s->nodeCount ? static_cast<uint16_t>(i + 1) : kLookAtNoNode;
    }
    s->firstFreeNode = s->nodeCount > 0 ? 0 : kLookAtNoNode;
}
// The popped node's next still points into the free list. The caller must overwrite it before
// linking the node to a creature.
int32_t LookAt_NodePop(LookAtSystem* s) {
    const uint16_t n = s->firstFreeNode;
    if (n == kLookAtNoNode) return -1;
    s->firstFreeNode = s->nodes[n].next;
    return n;
}
// The node must already be out of its creature's list and not be free, or the two lists would
// share nodes or the free list would loop.
void LookAt_NodePush(LookAtSystem* s, uint16_t index) {
    s->nodes[index].next = s->firstFreeNode;
    s->firstFreeNode = index;
}

// Category and level are checked first, so a bad request creates no entry. The new node goes to
// the head, which puts a creature's newest override first in its list. The returned id is separate
// from the node index: indices are reused after a removal, ids count on until a reset.
int32_t LookAt_AddPriorityOverride(LookAtSystem* s, uint64_t creatureId, int32_t category, int32_t level) {
    if (category < 0 || category >= kLookAtMaxCategories || level < 0 || level >= kLookAtLevels) return -1;
    LookAtEntry* e = LookAt_FindEntry(s, creatureId);
    if (e == nullptr) return -1;
    const int32_t n = LookAt_NodePop(s);
    if (n < 0) return -1;
    LookAtOverrideNode& node = s->nodes[n];
    node.id = s->overrideIdCounter++;
    node.level = level;
    node.category = static_cast<uint8_t>(category);
    node.next = e->overrideHead;
    e->overrideHead = static_cast<uint16_t>(n);
    return static_cast<int32_t>(node.id);
}

void LookAt_RemovePriorityOverride(LookAtSystem* s, uint64_t creatureId, int32_t overrideId) {
    if (overrideId == -1) return;
    LookAtEntry* e = s->entries.Find(creatureId);
    if (e == nullptr) return;
    // Points at the link to change, be it the head or a node's next, so removing the first
    // override needs no case of its own.
    uint16_t* link = &e->overrideHead;
    while (*link != kLookAtNoNode) {
        const uint16_t n = *link;
        if (s->nodes[n].id == uint32_t(overrideId)) {
            *link = s->nodes[n].next;
            // Pushed only after the link has skipped the node, because the push overwrites the
            // node's next.
            LookAt_NodePush(s, n);
            return;
        }
        link = &s->nodes[n].next;
    }
}

// Returns the newest node. The rest of the list is followed through next as indices into s->nodes,
// up to kLookAtNoNode.
const LookAtOverrideNode* LookAt_FindOverrideList(LookAtSystem* s, uint64_t creatureId) {
    const LookAtEntry* e = LookAt_FindEntry(s, creatureId);
    return e == nullptr || e->overrideHead == kLookAtNoNode ? nullptr : &s->nodes[e->overrideHead];
}

void LookAt_Enable(LookAtSystem* s, uint64_t id) {
    if (LookAtEntry* e = LookAt_FindEntry(s, id)) e->enabled = 1;
}

void LookAt_PushScriptNode(LookAtSystem* s, uint64_t id, const LookAtActionOverrides& overrides) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr) return;
    if (e->scriptNodes++ != 0) return;
    e->enabled = 1;
    LookAt_ApplyOverrides(e, overrides);
}

// Uses Find, so a pop that arrives after the entry was removed neither recreates it nor takes the
// count below 0. The last pop also ends a plain LookAt_Enable, since both share the one enabled
// mark.
void LookAt_PopScriptNode(LookAtSystem* s, uint64_t id) {
    LookAtEntry* e = s->entries.Find(id);
    if (e == nullptr || e->scriptNodes == 0) return;
    if (--e->scriptNodes == 0) LookAt_Disable(s, id);
}

// A null field leaves the parameter at its current value and does not bring back the soldier
// default.
void LookAt_ApplyOverrides(LookAtEntry* entry, const LookAtActionOverrides& overrides) {
    if (entry == nullptr) return;
    for (int32_t i = 0; i < kLookAtParamCount; ++i)
        if (overrides.isNull[i] == 0) entry->params[kLookAtActionOrder[i]] = overrides.value[i];
}

// An entry that is already disabled returns early and keeps its parameters. The mark is cleared
// before the soldier is asked for, so a creature without a live soldier is disabled too, with its
// parameters left as they were.
void LookAt_Disable(LookAtSystem* s, uint64_t id) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr || e->enabled == 0) return;
    e->enabled = 0;
    LookAtSoldierData soldier;
    if (!SoldierOf(id, &soldier)) return;
    // Eleven of the fourteen parameters. Ease-out speed, neck acceleration and neck maximum
    // velocity keep their values after a disable; LookAt_ResetHeadTrack restores all fourteen,
    // LookAt_ResetEaseOut just the first of these.
    static constexpr eLookAtParam kReset[] = {
        kMaxHeadLeftTurnAngle, kMaxHeadRightTurnAngle, kMaxHeadTiltFwdAngle, kMaxHeadTiltBackAngle,
        kChestInfluence,       kHeadInfluence,         kHeadRollDamping,     kHeadPitchDamping,
        kChestPitchDamping,    kEaseInSpeed,           kTargetAngleOffset};
    for (eLookAtParam p : kReset) e->params[p] = LookAt_SoldierDefault(soldier, p);
}

void LookAt_ResetHeadTrack(LookAtEntry* entry, uint64_t id) {
    LookAtSoldierData soldier;
    if (entry != nullptr && SoldierOf(id, &soldier)) FillDefaults(entry, soldier);
}
void LookAt_ResetEaseOut(LookAtEntry* entry, uint64_t id) {
    LookAt_ResetParam(entry, id, kEaseOutSpeed);
}
// The target angle offset has the fixed default 0, so it resets even without a live soldier. The
// other parameters then stay unchanged.
void LookAt_ResetParam(LookAtEntry* entry, uint64_t id, eLookAtParam param) {
    LookAtSoldierData soldier;
    if (entry == nullptr || param < 0 || param >= kLookAtParamCount) return;
    if (param == kTargetAngleOffset)
        entry->params[param] = 0.0f;
    else if (SoldierOf(id, &soldier))
        entry->params[param] = LookAt_SoldierDefault(soldier, param);
}
bool LookAt_IsEnabled(const LookAtEntry* entry) {
    return entry != nullptr && entry->enabled != 0;
}
void LookAt_SetCameraHeadTrackActive(LookAtSystem* s, bool active) {
    s->cameraHeadTrackActive = active ? 1 : 0;
}

// Not a plain question: each call takes frameTime off the timer, so calling it twice in a step
// runs the timer down twice as fast. From 0.5 with steps of 0.25, the first call refuses while the
// current target is live, and the second reaches 0 and allows the switch.
bool LookAt_CanSwitchTarget(LookAtSystem* s, uint64_t id, float frameTime) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr) return false;
    e->switchTimer -= frameTime;
    if (e->switchTimer > 0.0f) {
        const uint64_t t = e->currentTarget;
        return (t & 1) == 0 || ((t >> kGoIdKindShift) & kGoIdKindMask) != 0 || !LookAt_IsLive(t);
    }
    // The slot being left has its current box cut to the minimum engage size, while its maximum
    // box stays. The pointer is then cleared so that this happens once per choice.
    if (e->chosenSlot != nullptr) {
        e->chosenSlot->boxWidth = e->chosenSlot->boxHeight = s->settings.MinTargetEngageBoxSize;
        e->chosenSlot = nullptr;
    }
    return true;
}

// The offset must point to four floats; unlike in LookAt_AddTarget, null is not accepted.
void LookAt_CommitChoice(LookAtSystem* s, uint64_t id, uint64_t targetId, const float offset[4],
                         float frameTime, LookAtTargetSlot* slot) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr) return;
    std::memcpy(e->targetOffset, offset, sizeof e->targetOffset);
    if (targetId == e->currentTarget) {
        // Choosing the same target again ends the wait, so a different choice can go through next
        // time unless something raises the timer in between.
        e->switchTimer = 0.0f;
    } else if (LookAt_CanSwitchTarget(s, id, frameTime)) {
        // Set after LookAt_CanSwitchTarget, which still needs the previous slot to shrink its box
        // and then clears the pointer.
        e->chosenSlot = slot;
        e->currentTarget = targetId;
    }
}

// The timer check comes last because it changes the timer: a creature with no current target does
// not run it down here.
void LookAt_DropTarget(LookAtSystem* s, uint64_t id, float frameTime) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e != nullptr && (e->currentTarget & 1) != 0 && LookAt_CanSwitchTarget(s, id, frameTime))
        e->currentTarget = 0;
}

// With no world installed nothing is live, so this empties all the defined categories and the
// entry table. The entry for id 0 also goes, since 0 is never usable.
void LookAt_RemoveStale(LookAtSystem* s) {
    for (uint32_t c = 0; c < s->categoryCount && c < uint32_t(kLookAtMaxCategories); ++c) {
        for (int32_t i = 0; i < s->targetCounts[c];) {
            // The index stays put after a removal, because the last slot has moved into this place
            // and needs its own check. This relies on each slot's handle naming category c: if the
            // removal found no match, the loop would not advance. An even owner id, such as the 0
            // of a global target, means there is no owner to check.
            const LookAtTargetSlot& slot = s->targets[c][i];
            const bool ownerOk = (slot.ownerId & 1) == 0 || LookAt_IsLive(slot.ownerId);
            if (LookAt_IsLive(slot.targetId) && ownerOk)
                ++i;
            else
                LookAt_RemoveTarget(s, static_cast<int64_t>(slot.handle));
        }
    }
    // The ids are gathered first, so that no entry is removed while the iterator is still walking
    // the table.
    uint64_t stale[kLookAtEntrySlots + 1];
    int32_t count = 0;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (!LookAt_IsLive(it.KeyOf())) stale[count++] = it.KeyOf();
    for (int32_t i = 0; i < count; ++i) LookAt_RemoveEntry(s, stale[i]);
}

namespace {
// Rotates only, by a dot product with each axis row, so the caller subtracts the origin first. The
// axes must be unit length and perpendicular for the result to be a true local vector.
void ToLocal(const LookAtFrame& f, const float v[3], float out[3]) {
    for (int32_t a = 0; a < 3; ++a) out[a] = v[0] * f.axis[a][0] + v[1] * f.axis[a][1] + v[2] * f.axis[a][2];
}
// A vector shorter than about 1e-15 is left as it is, which avoids a division by zero.
void Normalise(float v[3]) {
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq <= 1e-30f) return;
    const float r = 1.0f / std::sqrt(sq);
    v[0] *= r, v[1] *= r, v[2] *= r;
}
// Rounding can push a cosine just past 1, where acos would return NaN.
float Clamp1(float x) {
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}
} // namespace

// Local -z is forward, so -h[2] is the cosine of the turn. A local direction of (1, 0, -1) gives
// 45 degrees and, with x positive, the result -45. A point straight above leaves h at zero and
// gives 90.
float LookAt_HorizontalAngleTo(const LookAtFrame& frame, const float point[3]) {
    const float rel[3] = {point[0] - frame.position[0], point[1] - frame.position[1],
                          point[2] - frame.position[2]};
    float d[3];
    ToLocal(frame, rel, d);
    Normalise(d);
    float h[3] = {d[0], 0.0f, d[2]};
    Normalise(h);
    const float angle = std::acos(Clamp1(-h[2])) * kDegrees;
    return d[0] > 0.0f ? -angle : angle;
}

// Measures the direction against its own flattened copy, so the result is the pitch alone, within
// 90 degrees either way, even for a point behind. A local (0, 1, -1) gives 45. Straight up, the
// flattened vector is zero, the cosine is 0 and the result is 90.
float LookAt_VerticalAngleTo(const LookAtFrame& frame, const float head[3], const float point[3]) {
    const float rel[3] = {point[0] - head[0], point[1] - head[1], point[2] - head[2]};
    float e[3];
    ToLocal(frame, rel, e);
    Normalise(e);
    float f[3] = {e[0], 0.0f, e[2]};
    Normalise(f);
    const float angle = std::acos(Clamp1(f[0] * e[0] + f[1] * e[1] + f[2] * e[2])) * kDegrees;
    return e[1] > 0.0f ? angle : -angle;
}

namespace {
// The no-target value of -181 lies outside the -180 to 180 that the angle functions return, so
// callers can tell it from a real angle.
float AngleToTarget(LookAtSystem* s, uint64_t id, bool vertical) {
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (e == nullptr || (e->currentTarget & 1) == 0 || g_world == nullptr) return kLookAtNoTargetAngle;
    float target[3], head[3];
    LookAtFrame frame;
    if (!g_world->HeadPosition(e->currentTarget, target) || !g_world->SoldierFrame(id, &frame))
        return kLookAtNoTargetAngle;
    if (!vertical) return LookAt_HorizontalAngleTo(frame, target);
    // A creature without a head position is measured from its frame's origin instead.
    if (!g_world->HeadPosition(id, head)) std::memcpy(head, frame.position, sizeof head);
    return LookAt_VerticalAngleTo(frame, head, target);
}
} // namespace

float LookAt_GetHorizontalAngle(LookAtSystem* s, uint64_t id) {
    return AngleToTarget(s, id, false);
}
float LookAt_GetVerticalAngle(LookAtSystem* s, uint64_t id) {
    return AngleToTarget(s, id, true);
}

// snprintf returns the length the full text would have had, so n can pass capacity; the loop
// condition then stops before capacity - n goes negative.
int32_t LookAt_Describe(const LookAtSystem* s, char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    int32_t n = std::snprintf(out, size_t(capacity), "look-at: %s, %llu entries, %u categories (combat %d)",
                              s->configured ? "configured" : "not configured",
                              static_cast<unsigned long long>(s->entries.Count()), s->categoryCount,
                              s->combatCategory);
    for (uint32_t c = 0; c < s->categoryCount && c < uint32_t(kLookAtMaxCategories) && n < capacity; ++c)
        n += std::snprintf(out + n, size_t(capacity - n), "; %u: level %d, %d targets", c,
                           s->categoryLevels[c], s->targetCounts[c]);
    // A cut text reports the characters really stored: with a capacity of 64 and 80 characters
    // wanted, the result is 63.
    return n < capacity ? n : capacity - 1;
}

} // namespace ai
