/*
 * Keeps pickup entries as packed 32-bit words beside a parallel array of giver ids, and leaves the
 * instances built from them to the host callbacks. Writes and removals touch just the entry;
 * Refresh later hands the decoded entries to slotApply, so entries and instances can differ
 * between the two. Lookups by pickup go through one search from the top slot down, while lookups
 * by instance read the slot objects. Refresh also compares the stored loading summary with the
 * current state to detect the moment loading ends.
 */
#include "gameplay/pickups/pickup_slots.h"

#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "platform/telemetry/telemetry.h"

namespace {

constexpr int32_t kMaterialSwapSlotsType = 882;
constexpr const char kMaterialSwapSlotsName[] = "MATERIAL_SWAP_REFRESH_SLOTS";

// Flipping the sign bit and subtracting it carries the sign upwards. With 12 bits, 0xFFF becomes
// 0x7FF, and minus 0x800 that is -1; 5 stays 5. The value must have no bits set above the field,
// so callers mask first.
int32_t SignExtend(uint32_t value, int32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

bool InRange(int32_t slot) {
    return slot >= 0 && slot < kInventorySlots;
}

/// The first slot from 63 down that holds the pickup, -1.
int32_t HighestSlotOf(const Inventory* table, int32_t pickup) {
    // Empty entries decode to pickup -1, so a negative id has to be turned away here or it would
    // match a free slot.
    if (table == nullptr || pickup < 0) return -1;
    for (int32_t slot = kInventorySlots - 1; slot >= 0; --slot)
        if (PickupSlotWord_Pickup(table->slotWords[slot]) == pickup) return slot;
    return -1;
}

// An owner without a controller counts as not UI, so callers that need an owner test for null
// themselves.
bool IsUiController(const goSoldier* owner) {
    return owner != nullptr && owner->brain != nullptr && owner->brain->GetKind() == kCreatureControllerUI;
}

bool Notifies(int32_t reason) {
    return reason != 0 && reason != 1 && reason != 3 && reason != 5;
}

void SendActivated(goSoldier* owner, int32_t pickup, int32_t slot, int32_t stage) {
    const PickupsHost& host = PickupsHost_Get();
    const char* creature = host.creatureName != nullptr ? host.creatureName(owner) : "";
    const char* name = PickupDb_GetName(pickup);
    const char* slotName = PickupDb_GetSlotName(slot);
    // An installed callback replaces platform telemetry entirely, including the recording and
    // sampling tests below.
    if (host.pickupActivated != nullptr) {
        host.pickupActivated(creature, name, slotName, stage);
        return;
    }
    if (!Telemetry_IsRecording(false) ||
        !Telemetry_Sample(TelemetryConfig_Get().scales[kScalePickupActivated]))
        return;
    TelemetryEvent event("PickupActivated", false);
    event.AddText("CreatureName", creature);
    event.AddText("Name", name);
    event.AddText("Slot", slotName);
    event.AddInt("Stage", stage);
    event.Finish();
}

/// The word of an entry that no refresh may build an instance from (an id the database does not
/// hold or a stage outside the pickup's stage list), logged once per slot and word.
bool Unbuildable(int32_t slot, int32_t pickup, int32_t stage, uint32_t word) {
    // The flag array is needed because logged starts at zero, and zero is also a possible word:
    // pickup 0, stage 0, not activated.
    static uint32_t logged[kInventorySlots];
    static bool any[kInventorySlots];
    // An empty entry is not an error; the refresh passes it on as it is.
    if (pickup < 0) return false;
    const bool valid = PickupDb_IsValidId(pickup);
    if (valid && stage >= 0 && stage < PickupDb_GetStageCount(pickup)) return false;
    if (!any[slot] || logged[slot] != word) {
        any[slot] = true;
        logged[slot] = word;
        tb::DebugPrintf("PickupSlots: slot %d holds pickup %d at stage %d, which %s; it makes no instance\n",
                        slot, pickup, stage,
                        valid ? "its stage list does not have" : "the database does not hold");
    }
    return true;
}

} // namespace

int32_t PickupSlotWord_Pickup(uint32_t word) {
    return SignExtend(word & kPickupSlotIndexMask, 12);
}

// Seven signed bits give stages -64 to 63. A stage of 64 written to the word would read back as
// -64.
int32_t PickupSlotWord_Stage(uint32_t word) {
    return SignExtend((word >> kPickupSlotStageShift) & 0x7F, 7);
}

bool PickupSlotWord_Activated(uint32_t word) {
    return (word & kPickupSlotActivated) != 0;
}

int32_t PickupSlots_FindSlotOfPickup(const Inventory* table, int32_t pickup) {
    return HighestSlotOf(table, pickup);
}

// Looks only at the highest slot holding the pickup. If slot 63 holds it at stage 1 and slot 10 at
// stage 2, asking for stage 2 answers -1. Remove, activate and deactivate rely on this search, so
// a stale stage makes them do nothing.
int32_t PickupSlots_FindSlotOfPickupAtStage(const Inventory* table, int32_t pickup, int32_t stage) {
    const int32_t slot = HighestSlotOf(table, pickup);
    return slot >= 0 && PickupSlotWord_Stage(table->slotWords[slot]) == stage ? slot : -1;
}

// Free means the pickup field is -1; the slot may still have an instance until the next refresh
// applies the empty entry.
int32_t PickupSlots_FindFreeSlot(const Inventory* table) {
    if (table == nullptr) return -1;
    for (int32_t slot = kInventorySlots - 1; slot >= 0; --slot)
        if (PickupSlotWord_Pickup(table->slotWords[slot]) == -1) return slot;
    return -1;
}

int32_t PickupSlots_ChooseSlot(const Inventory* table, int32_t pickup) {
    if (table == nullptr || !PickupDb_IsValidId(pickup)) return -1;
    const int32_t fixed = PickupDb_GetSlot(pickup);
    // A fixed slot is returned even when another pickup occupies it, so the assignment then
    // replaces that entry. A fixed slot out of range gives -1 and does not fall back to a free
    // one.
    if (fixed != -1) return InRange(fixed) ? fixed : -1;
    // Reusing the held slot makes a new stage overwrite the old entry instead of adding a second
    // one for the same pickup.
    const int32_t held = HighestSlotOf(table, pickup);
    return held >= 0 ? held : PickupSlots_FindFreeSlot(table);
}

int32_t PickupSlots_GetPickupStage(const Inventory* table, int32_t pickup) {
    const int32_t slot = HighestSlotOf(table, pickup);
    return slot >= 0 ? PickupSlotWord_Stage(table->slotWords[slot]) : -1;
}

int32_t PickupSlots_GetSlotPickup(const Inventory* table, int32_t slot) {
    return table != nullptr && InRange(slot) ? PickupSlotWord_Pickup(table->slotWords[slot]) : -1;
}

bool PickupSlots_HasPickup(const Inventory* table, int32_t pickup) {
    return HighestSlotOf(table, pickup) >= 0;
}

bool PickupSlots_HasPickupAtStage(const Inventory* table, int32_t pickup, int32_t stage) {
    return PickupSlots_FindSlotOfPickupAtStage(table, pickup, stage) >= 0;
}

bool PickupSlots_IsPickupActive(const Inventory* table, int32_t pickup) {
    const int32_t slot = HighestSlotOf(table, pickup);
    return slot >= 0 && PickupSlotWord_Activated(table->slotWords[slot]);
}

// Reads the instances and not the entries, so a pickup just assigned is not found until a refresh
// has built its instance.
int32_t PickupSlots_FindInstanceSlot(const Inventory* table, int32_t pickup, int32_t stage) {
    if (table == nullptr) return -1;
    for (int32_t slot = 0; slot < kInventorySlots; ++slot) {
        const pickup::Base* instance = table->slots[slot].feature;
        if (instance != nullptr && instance->pickup == pickup && instance->stage == stage) return slot;
    }
    return -1;
}

int32_t PickupSlots_FindInstanceSlotOfPickup(const Inventory* table, int32_t pickup) {
    if (table == nullptr) return -1;
    for (int32_t slot = 0; slot < kInventorySlots; ++slot) {
        const pickup::Base* instance = table->slots[slot].feature;
        if (instance != nullptr && instance->pickup == pickup) return slot;
    }
    return -1;
}

// Judged by instances: a table whose entries were just reset is not empty while instances remain.
bool PickupSlots_IsEmpty(const Inventory* table) {
    if (table == nullptr) return true;
    for (const PickupSlotRecord& slot : table->slots)
        if (slot.feature != nullptr) return false;
    return true;
}

PickupSlotEntry PickupSlots_GetEntry(const Inventory* table, int32_t slot) {
    if (table == nullptr || !InRange(slot)) return {kPickupSlotNoGiver, kPickupSlotEmpty};
    return {table->givers[slot], table->slotWords[slot]};
}

const PickupSlotRecord* PickupSlots_GetSlot(const Inventory* table, int32_t slot) {
    return table != nullptr && InRange(slot) ? &table->slots[slot] : nullptr;
}

void PickupSlots_Write(Inventory* table, int32_t slot, int32_t pickup, int32_t stage, uint32_t flags,
                       goSoldier* giver, int32_t reason) {
    if (table == nullptr) return;
    if (!InRange(slot)) {
        tb::DebugPrintf("PickupSlots: slot %d is outside 0..%d; pickup %d is not written\n", slot,
                        kInventorySlots - 1, pickup);
        return;
    }
    const PickupsHost& host = PickupsHost_Get();
    // Bit 0 of flags lands on bit 19, the activated bit. Pickup 5 at stage 2 with flags 1 packs to
    // 0x80000 | 0x2000 | 5 = 0x82005. The masks keep a negative stage or pickup from spilling into
    // the neighbouring fields.
    const uint32_t word = (flags & 0xFFu) << kPickupSlotFlagsShift |
                          (uint32_t(stage) & 0x7Fu) << kPickupSlotStageShift |
                          (uint32_t(pickup) & kPickupSlotIndexMask);
    uint64_t giverId = 0;
    if (giver != nullptr)
        giverId =
            host.gameObjectId != nullptr ? host.gameObjectId(giver) : GameObjectId_Of(giver->gameObject);
    // The remaining flag bits and the giver are left out of the comparison: a write that changes
    // only those counts as a re-assignment, yet is still stored below.
    const uint32_t compared = kPickupSlotIndexMask | 0x7Fu << kPickupSlotStageShift | kPickupSlotActivated;
    goSoldier* owner = table->creature;
    // The old word must be compared before it is overwritten. Both callbacks therefore run while
    // the table still holds the previous entry.
    if ((table->slotWords[slot] & compared) == (word & compared)) {
        if (host.slotRestartTimers != nullptr) host.slotRestartTimers(table, slot);
    } else if (owner != nullptr && !IsUiController(owner) && Notifies(reason) &&
               host.slotChangedBanter != nullptr) {
        const uint64_t ownerHandle = host.controllerHandle != nullptr ? host.controllerHandle(owner) : 0;
        // Without a giver the owner is named as its own giver.
        const uint64_t giverHandle =
            giver != nullptr && host.controllerHandle != nullptr ? host.controllerHandle(giver) : ownerHandle;
        host.slotChangedBanter(ownerHandle, giverHandle, pickup, stage, slot, flags);
    }
    table->givers[slot] = giverId;
    table->slotWords[slot] = word;
}

void PickupSlots_AssignPickup(Inventory* table, int32_t pickup, int32_t stage, goSoldier* giver,
                              int32_t reason) {
    if (table == nullptr) return;
    if (!PickupDb_IsValidId(pickup)) {
        tb::DebugPrintf("PickupSlots: pickup %d is not in the pickup database; it is not assigned\n", pickup);
        return;
    }
    const int32_t slot = PickupSlots_ChooseSlot(table, pickup);
    if (slot < 0) return;
    // Must be read before the write, which replaces the word holding the old activation. A
    // player-triggered pickup not held yet reads false and so starts inactive.
    const bool wasActive = PickupSlots_IsPickupActive(table, pickup);
    const bool activated = (PickupDb_GetFlags(pickup) & kPFPlayerTriggered) != 0 ? wasActive : true;
    PickupSlots_Write(table, slot, pickup, stage, activated ? 1u : 0u, giver, reason);
}

void PickupSlots_ApplyReference(Inventory* table, const dc::tPickupReference* reference) {
    if (table == nullptr || reference == nullptr) return;
    const int32_t pickup = reference->PickupId;
    if (!PickupDb_IsValidId(pickup)) {
        tb::DebugPrintf("PickupSlots: a pickup reference names pickup %d, which the database does not hold\n",
                        pickup);
        return;
    }
    int32_t stage = reference->StageId;
    if ((reference->Flags & kFNextStage) != 0) {
        // With last stage 2, repeated references to a pickup not held give stages 0, 1, 2 and then
        // 2 again. That last one leaves pickup and stage unchanged, so if the activation is also
        // unchanged, Write restarts timers instead of raising banter.
        const int32_t next = PickupSlots_GetPickupStage(table, pickup) + 1;
        const int32_t last = PickupDb_GetLastStage(pickup);
        stage = next < last ? next : last;
    }
    PickupSlots_AssignPickup(table, pickup, stage, nullptr, kPickupReasonGame);
}

// Clears the entry directly instead of through Write, so no banter is raised. The instance stays
// until a refresh applies the empty entry.
void PickupSlots_RemovePickup(Inventory* table, int32_t pickup, int32_t stage) {
    const int32_t slot = PickupSlots_FindSlotOfPickupAtStage(table, pickup, stage);
    if (slot < 0) return;
    table->slotWords[slot] = kPickupSlotEmpty;
    table->givers[slot] = kPickupSlotNoGiver;
}

void PickupSlots_ActivatePickup(Inventory* table, int32_t pickup, int32_t stage) {
    const int32_t slot = PickupSlots_FindSlotOfPickupAtStage(table, pickup, stage);
    if (slot < 0) return;
    // The bit is set before the tests below, which decide only whether telemetry is sent.
    table->slotWords[slot] |= kPickupSlotActivated;
    goSoldier* owner = table->creature;
    if (!PickupDb_IsValidId(pickup) || owner == nullptr || IsUiController(owner) || !Thread_IsMainThread())
        return;
    if (PickupDb_GetLifetime(pickup) != kPLManual && (PickupDb_GetFlags(pickup) & kPFForceTelemetry) == 0)
        return;
    SendActivated(owner, pickup, slot, stage);
}

// The other flag bits, the stage and the giver are kept.
void PickupSlots_DeactivatePickup(Inventory* table, int32_t pickup, int32_t stage) {
    const int32_t slot = PickupSlots_FindSlotOfPickupAtStage(table, pickup, stage);
    if (slot >= 0) table->slotWords[slot] &= ~kPickupSlotActivated;
}

void PickupSlots_ResetEntries(Inventory* table) {
    if (table == nullptr) return;
    for (int32_t slot = 0; slot < kInventorySlots; ++slot) {
        if (PickupSlotWord_Pickup(table->slotWords[slot]) == -1) continue;
        table->slotWords[slot] = kPickupSlotEmpty;
        table->givers[slot] = kPickupSlotNoGiver;
    }
}

// The entries stay, so a later Refresh hands them to slotApply again; ResetEntries is what empties
// them.
void PickupSlots_DestroyInstances(Inventory* table) {
    const PickupsHost& host = PickupsHost_Get();
    if (table == nullptr || host.slotDestroyInstance == nullptr) return;
    for (int32_t slot = 0; slot < kInventorySlots; ++slot)
        if (table->slots[slot].feature != nullptr) host.slotDestroyInstance(table, slot);
}

bool PickupSlots_IsLoading(Inventory* table) {
    const PickupsHost& host = PickupsHost_Get();
    if (table == nullptr || host.slotIsLoading == nullptr || IsUiController(table->creature)) return false;
    for (int32_t slot = 0; slot < kInventorySlots; ++slot)
        if (table->slots[slot].feature != nullptr && host.slotIsLoading(table, slot)) return true;
    return false;
}

// Posts no event. If this stores 0 over a 1, the next refresh no longer sees loading finish and
// does not post the ready event.
void PickupSlots_StoreSummary(Inventory* table) {
    if (table != nullptr) table->loadingSummary = PickupSlots_IsLoading(table) ? 1 : 0;
}

void PickupSlots_Refresh(Inventory* table) {
    if (table == nullptr) return;
    const PickupsHost& host = PickupsHost_Get();
    for (int32_t slot = 0; slot < kInventorySlots; ++slot) {
        const uint32_t word = table->slotWords[slot];
        int32_t pickup = PickupSlotWord_Pickup(word), stage = PickupSlotWord_Stage(word);
        bool activated = PickupSlotWord_Activated(word);
        // Only the applied values become empty; the stored word is kept, so the searches still
        // find the pickup.
        if (Unbuildable(slot, pickup, stage, word)) pickup = stage = -1, activated = false;
        if (host.slotApply != nullptr) host.slotApply(table, slot, pickup, stage, activated);
    }
    // Asked after the loop, because applying an entry can change which instance, and so which
    // package, a slot waits for.
    const bool busy = PickupSlots_IsLoading(table);
    // Posts on the change from loading to ready: summaries 0, 1, 1, 0 over four refreshes post
    // once, on the fourth. The summary is updated either way, so an end of loading that comes
    // while level events are not running is not posted later.
    if (table->loadingSummary != 0 && !busy && host.levelEventsRunning != nullptr &&
        host.levelEventsRunning() && host.postLevelEvent != nullptr)
        host.postLevelEvent(kLevelEventPickupsReady);
    table->loadingSummary = busy ? 1 : 0;
}

void PickupSlots_RefreshMaterialSwapJoints(Inventory* table) {
    if (table == nullptr || table->creature == nullptr) return;
    static const dc::tSlotsToRefreshAfterMaterialSwap* record = nullptr;
    static WadDataView view{nullptr, nullptr};
    static const dc::tGlobal* boundTo = nullptr;
    // Found once per bound database: the permanent package holds it for the whole run.
    if (boundTo != PickupDb_Global()) {
        boundTo = PickupDb_Global();
        record = static_cast<const dc::tSlotsToRefreshAfterMaterialSwap*>(
            PickupDb_FindPermanentAsset(kMaterialSwapSlotsName, kMaterialSwapSlotsType,
                                        sizeof(dc::tSlotsToRefreshAfterMaterialSwap), &view));
    }
    const PickupsHost& host = PickupsHost_Get();
    if (record == nullptr || host.showJoint == nullptr) return;
    uint32_t count = 0;
    const int32_t* slots = view.Elements(record->SlotIds, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The slot numbers come from data and index slotWords directly, so the range test has to
        // come first.
        if (!InRange(slots[i])) continue;
        const uint32_t word = table->slotWords[slots[i]];
        const int32_t pickup = PickupSlotWord_Pickup(word), stage = PickupSlotWord_Stage(word);
        if (!PickupDb_IsValidId(pickup)) continue;
        const dc::tPickupStage* stageRecord = PickupDb_GetStage(pickup, stage);
        if (stageRecord == nullptr) continue;
        // The slot list is read through the view of the package that holds it, but stages and
        // features through the pickup database's own view.
        const WadDataView& data = PickupDb_View();
        uint32_t features = 0;
        dc::tPickupFeature* const* list = data.Elements(stageRecord->Features, &features);
        for (uint32_t f = 0; f < features; ++f) {
            const auto* feature = data.Record<dc::tPickupFeature>(list[f]);
            // The type is read through the common feature record first; only a match is viewed
            // again as the show-joint record. Activation is not consulted, so inactive pickups
            // show their joints too.
            if (feature == nullptr || feature->Type != kPickupFeatureShowJoint) continue;
            const auto* show = data.Record<dc::tShowJointFeature>(feature);
            if (show != nullptr && show->Name != 0) host.showJoint(table->creature, show->Name);
        }
    }
}

void PickupSlots_SetOwner(Inventory* table, goSoldier* creature) {
    if (table != nullptr) table->creature = creature;
}

// Without an owner, writes raise no banter, activations send no telemetry and the material swap
// refresh does nothing, but Refresh still applies entries.
void PickupSlots_ClearOwner(Inventory* table) {
    if (table != nullptr) table->creature = nullptr;
}

void PickupSlots_UpdateAll() {
    const PickupsHost& host = PickupsHost_Get();
    if (host.forEachController == nullptr) return;
    host.forEachController(
        [](goCreatureController* controller, void*) {
            const PickupsHost& h = PickupsHost_Get();
            // Instances are updated before the entries are applied, so a change the update makes
            // to the table takes effect in the same pass.
            if (h.updateInstances != nullptr) h.updateInstances(controller);
            PickupSlots_Refresh(controller->inventory);
        },
        nullptr);
}

void PickupSlots_RefreshAll() {
    goPlayer* player = goPlayer_Current();
    if (player != nullptr) PickupSlots_Refresh(player->inventory);
    const PickupsHost& host = PickupsHost_Get();
    if (host.forEachController == nullptr) return;
    // The player was refreshed above and is passed as user so that the callback can skip it
    // instead of refreshing its table twice.
    host.forEachController(
        [](goCreatureController* controller, void* user) {
            if (controller != user && controller->creature != nullptr)
                PickupSlots_Refresh(controller->inventory);
        },
        player);
}
