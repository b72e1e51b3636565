/*
 * Moves the player's held pickups between the slot table and a packed save block, and handles
 * reassigning the loadout and selecting a pickup. Save walks the slots and writes a header
 * followed by records. Load validates all records in a first pass and only then clears and refills
 * the slots, so a refused block leaves the player as it was. All slot changes go through the
 * PickupSlots functions, on g_player's inventory or that of the player passed in.
 */
#include "gameplay/pickups/player_pickups.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "ui/ui_event.h"

#include <cstring>

namespace {

// Copies bytes because records are 9 long and fall on unaligned offsets: the second starts at 12 +
// 9 = 21.
template <class T> T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T> void Write(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

// The header is the hash at byte 0 and the record count at byte 8. A player without an inventory
// still gets a valid block of 12 bytes with no records.
uint32_t PlayerPickups_Save(uint8_t* out, uint32_t capacity) {
    goPlayer* player = g_player;
    if (player == nullptr || out == nullptr || capacity < kPlayerPickupHeaderSize) return 0;
    const Inventory* table = player->inventory;
    Write<uint64_t>(out, player->pendingMoveHash);
    int32_t n = 0;
    uint32_t at = kPlayerPickupHeaderSize;
    for (int32_t slot = 0; slot < kPickupSlotIdCount && table != nullptr; ++slot) {
        const int32_t pickup = PickupSlotWord_Pickup(PickupSlots_GetEntry(table, slot).word);
        if (pickup < 0 || !PickupDb_IsValidId(pickup)) continue;
        // Pickups with a nonzero lifetime are left out of the save.
        if (PickupDb_GetLifetime(pickup) != 0) continue;
        // The highest slot that holds the pickup gives its stage and activation.
        const int32_t highest = PickupSlots_FindSlotOfPickup(table, pickup);
        // Read from the highest slot rather than the current one, so a pickup held in two slots
        // gets the same stage and activation in both records.
        const uint32_t word = PickupSlots_GetEntry(table, highest).word;
        const int32_t stage = PickupSlotWord_Stage(word);
        if (stage < 0) continue;
        // A pickup flagged kPFForceSaveInactive is written as inactive even while it is active.
        const bool activated =
            PickupSlotWord_Activated(word) && (PickupDb_GetFlags(pickup) & kPFForceSaveInactive) == 0;
        // Two records need 30 bytes; with 29 the second does not fit and the answer is 0. The
        // buffer has been partly written by then, so its contents must be discarded.
        if (at + kPlayerPickupRecordSize > capacity) return 0;
        Write<int32_t>(out + at, pickup);
        Write<int32_t>(out + at + 4, stage);
        out[at + 8] = activated ? 1 : 0;
        at += kPlayerPickupRecordSize;
        ++n;
    }
    // Written last, since the count is known only after slots have been filtered.
    Write<int32_t>(out + 8, n);
    return at;
}

bool PlayerPickups_Load(const uint8_t* data, uint32_t size, void (*beforeRefresh)(Inventory* table)) {
    goPlayer* player = g_player;
    if (player == nullptr) return false;
    if (data == nullptr || size < kPlayerPickupHeaderSize) {
        tb::DebugPrintf("player save: a pickup block of %u bytes is refused (12 at least)\n", size);
        return false;
    }
    const int32_t n = Read<int32_t>(data + 8);
    // Whole records only: 30 bytes give (30 - 12) / 9 = 2, and so do 35, where the trailing 5 are
    // ignored.
    const uint32_t room = (size - kPlayerPickupHeaderSize) / kPlayerPickupRecordSize;
    const int32_t definitions = PickupDb_GetPickupCount();
    if (n < 0 || static_cast<uint32_t>(n) > room || n > definitions) {
        tb::DebugPrintf("player save: a pickup block with %d records is refused\n", n);
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* record =
            data + kPlayerPickupHeaderSize + static_cast<uint32_t>(i) * kPlayerPickupRecordSize;
        const int32_t pickup = Read<int32_t>(record);
        const int32_t stage = Read<int32_t>(record + 4);
        // The range tests come first, so the database is asked only about ids below its pickup
        // count.
        if (pickup < 0 || pickup >= definitions || !PickupDb_IsValidId(pickup) || stage < 0 ||
            stage > kPlayerPickupMaxStage || stage >= PickupDb_GetStageCount(pickup) || record[8] > 1) {
            tb::DebugPrintf("player save: pickup record %d (pickup %d, stage %d, activated %u) is refused\n",
                            i, pickup, stage, record[8]);
            return false;
        }
    }
    // From here on the player is changed; each refusal has returned above.
    player->pendingMoveHash = Read<uint64_t>(data);
    Inventory* table = player->inventory;
    if (table != nullptr) PickupSlots_ClearAll(table);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* record =
            data + kPlayerPickupHeaderSize + static_cast<uint32_t>(i) * kPlayerPickupRecordSize;
        const int32_t pickup = Read<int32_t>(record);
        const int32_t stage = Read<int32_t>(record + 4);
        PickupSlots_AssignPickup(table, pickup, stage, nullptr, kPickupReasonLoadout);
        // An inactive record is only assigned; activation and the HUD counter are for active ones.
        if (record[8] == 0) continue;
        PickupSlots_ActivatePickup(table, pickup, stage);
        // A weapon with a selection slot shows it on the HUD's counter.
        if (const dc::tWeaponPickup* weapon = PickupDb_AsWeapon(pickup);
            weapon != nullptr && weapon->SelectionSlot != -1)
            BhvrEvent_SetCounter313(weapon->SelectionSlot);
    }
    // Runs with the slots filled but not yet refreshed, so what the callback changes in the table
    // is covered by the same refresh.
    if (beforeRefresh != nullptr && table != nullptr) beforeRefresh(table);
    PickupSlots_Refresh(table);
    PlayerOptions_Reset();
    player->UpdateOptionsFromSettings();
    return true;
}

void PlayerPickups_ReassignAll(goPlayer* player) {
    Inventory* table = player != nullptr ? player->inventory : nullptr;
    if (table == nullptr) return;
    // Counts loadout slots, not table entries: the slot each pickup lands in is left to
    // PickupSlots_AssignPickup.
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) {
        const int32_t pickup = Inventory_GetLiveLoadout(slot);
        if (!PickupDb_IsValidId(pickup)) continue;
        const int32_t stage = Inventory_GetStage(pickup);
        if (stage >= 0) PickupSlots_AssignPickup(table, pickup, stage, nullptr, kPickupReasonGame);
    }
}

void PlayerPickups_Select(goPlayer* player, int32_t pickup, bool quiet) {
    if (player == nullptr) return;
    Inventory* table = player->inventory;
    const int32_t slot = PickupSlots_FindSlotOfPickup(table, pickup);
    if (slot < 0) {
        if (!quiet && player->creature != nullptr)
            (void)SoundEmitter_PostEventByName(goSoldier_GetSoundEmitter(player->creature),
                                               "SND_SELECT_NULL");
    } else {
        const uint32_t word = PickupSlots_GetEntry(table, slot).word;
        // Selecting a pickup that is already active does not activate it again.
        if (!PickupSlotWord_Activated(word))
            PickupSlots_ActivatePickup(table, pickup, PickupSlotWord_Stage(word));
    }
    // Quiet suppresses only the sound and the publishing; a held pickup has been activated by now.
    // Without quiet, the selection is published even for a pickup the player does not hold.
    if (quiet) return;
    BhvrEvent_SetCounter313(pickup);
    player->playerFlags |= kPlayerFlagHudResend;
}
