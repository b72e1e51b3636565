/*
 * Moves the player's state between the live creature and a fixed-size byte block. Saving starts
 * from a copy of savedState and overlays the creature's current values; loading copies the block
 * into savedState, resets the player and then pushes the values back out to the creature. The home
 * context is not applied by the load itself: goPlayer_RestoreHomeContext does that from the same
 * savedState, so it has to run after the block is in place. goPlayer_RestoreMeters likewise reads
 * savedState and can be called separately.
 */
#include "gameobjects/player/player_save.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

constinit bool g_fullHealthOnRestore = false;

// Goes through memcpy because the fields sit at plain byte offsets, where a cast pointer could
// break alignment or aliasing rules.
template <class T> T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T> void Write(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

void EmptyPromptSlot(goPlayer* player, int32_t slot) {
    player->SetPromptSlot(slot, 0, 0, 0, ' ');
}

} // namespace

ms::CreatureMeter* goSoldier_FindBloodMeter(goSoldier* creature) {
    static const uint64_t kBlood = StringHash64NoCase("Blood");
    if (creature == nullptr) return nullptr;
    for (ms::CreatureMeter& meter : creature->meterRecords) {
        if (meter.definition == nullptr) continue;
        // The key is read as the first eight bytes of the definition, so this relies on the name
        // hash staying at its start.
        if (Read<uint64_t>(reinterpret_cast<const uint8_t*>(meter.definition)) == kBlood) return &meter;
    }
    return nullptr;
}

bool goCreature_SetHomeContext(goCreature* creature, int32_t id) {
    wadServer* wads = wadServer_Get();
    if (creature == nullptr || wads == nullptr || wads->FindContextById(id, true) == nullptr) return false;
    creature->homeContextId = id;
    return true;
}

void goPlayer_RestoreHomeContext(goPlayer* player) {
    if (player == nullptr || player->creature == nullptr) return;
    goSoldier* creature = player->creature;
    const int32_t home = Read<int32_t>(player->savedState + goPlayer::kHomeContextByte);
    // -1 means no home was saved. An id that finds no context is ignored and the creature keeps
    // the home it had.
    if (home != -1) (void)goCreature_SetHomeContext(creature, home);
    // Asks the creature rather than the player, so frozen movement flags cannot make it look
    // ridden or carried here.
    const auto movement = static_cast<uint32_t>(creature->GetMovementStateFlags());
    if ((movement & (kMovementRiding | kMovementCarried)) == 0) return;
    creature->PlaceFromSavedState(creature->savedState);
    // A passively spawned creature skips PlaceAt and keeps what PlaceFromSavedState gave it.
    if ((creature->stateWord & kCreatureStatePassiveSpawn) == 0) {
        Mat44 world;
        creature->GetWorldMatrix(&world);
        creature->PlaceAt(world);
    }
    goSoldier_SetMarkersVisible(creature->gameObject, true);
}

wadContext* goPlayer_LevelContext(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    if (wadContext* current = creature->GetDataContext()) return current;
    const int32_t home = creature->homeContextId;
    wadServer* wads = wadServer_Get();
    return home != -1 && wads != nullptr ? wads->FindContextById(home, true) : nullptr;
}

uint32_t goPlayer_SaveState(uint8_t* out, uint32_t capacity) {
    goPlayer* player = g_player;
    if (player == nullptr || out == nullptr || capacity < kPlayerSavedStateSize) return 0;
    // Built in a local copy, so the player's savedState stays unchanged and out is written only
    // once the block is complete.
    uint8_t block[kPlayerSavedStateSize];
    std::memcpy(block, player->savedState, sizeof block);
    goSoldier* creature = player->creature;
    if (creature != nullptr) {
        if (ms::CreatureMeter* blood = goSoldier_FindBloodMeter(creature))
            Write<float>(block + goPlayer::kSavedBloodByte, blood->value);
        Write<float>(block + goPlayer::kSavedHealthByte, creature->GetHealth());
        SoldierSavedState record;
        // The record is filled from the block before the creature writes to it, so a field
        // WriteSavedState does not set keeps its earlier value.
        std::memcpy(&record, block + goPlayer::kCreatureRecordByte, sizeof record);
        creature->WriteSavedState(&record);
        std::memcpy(block + goPlayer::kCreatureRecordByte, &record, sizeof record);
        // Set after the record is copied back, because the word belongs to that record and the
        // copy would overwrite the bit.
        Write<uint16_t>(block + kPlayerSavedRecordWordByte,
                        static_cast<uint16_t>(Read<uint16_t>(block + kPlayerSavedRecordWordByte) | 1u));
        Write<int32_t>(block + goPlayer::kHomeContextByte, creature->homeContextId);
    }
    std::memcpy(out, block, sizeof block);
    return kPlayerSavedStateSize;
}

bool goPlayer_LoadState(const uint8_t* data, uint32_t size) {
    goPlayer* player = g_player;
    if (data == nullptr || size != kPlayerSavedStateSize) {
        tb::DebugPrintf("player save: a state block of %u bytes is refused (256 expected)\n", size);
        return false;
    }
    if (player == nullptr) {
        tb::DebugPrintf("player save: no player to restore the state block into\n");
        return false;
    }
    // Both refusals come before this copy, so a failed load leaves the player as it was.
    std::memcpy(player->savedState, data, kPlayerSavedStateSize);
    goPlayer_ResetState(player);
    goSoldier* creature = player->creature;
    if (creature != nullptr) {
        // Meters, health and record are applied after the reset, so the reset cannot undo them on
        // the creature.
        if (ms::CreatureMeter* blood = goSoldier_FindBloodMeter(creature))
            blood->SetValue(Read<float>(player->savedState + goPlayer::kSavedBloodByte), false);
        creature->SetHealth(Read<float>(player->savedState + goPlayer::kSavedHealthByte), false);
        SoldierSavedState record;
        std::memcpy(&record, player->savedState + goPlayer::kCreatureRecordByte, sizeof record);
        creature->ReadSavedState(record);
        creature->UpdateCapsuleAndFlight();
    }
    for (int32_t slot : {2, 3, 4}) EmptyPromptSlot(player, slot);
    // goPlayer::ResetState zeroes playerFlags, so this bit must be added after the reset.
    player->playerFlags |= kPlayerFlagHudResend;
    return true;
}

void goPlayer_SetFullHealthOnRestore(bool on) {
    g_fullHealthOnRestore = on;
}

bool goPlayer_FullHealthOnRestore() {
    return g_fullHealthOnRestore;
}

void goPlayer_RestoreMeters(goPlayer* player) {
    if (player == nullptr || player->creature == nullptr) return;
    goSoldier* creature = player->creature;
    if (ms::CreatureMeter* blood = goSoldier_FindBloodMeter(creature))
        blood->SetValue(Read<float>(player->savedState + goPlayer::kSavedBloodByte), false);
    float health = Read<float>(player->savedState + goPlayer::kSavedHealthByte);
    // The request is used up by one restore. With no player or creature the function has already
    // returned, so the request stays pending for the next call.
    if (g_fullHealthOnRestore) {
        g_fullHealthOnRestore = false;
        health = creature->GetMaxHealth();
    }
    creature->SetHealth(health, false);
}
