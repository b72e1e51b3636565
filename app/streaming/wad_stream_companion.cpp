// Spawn-package codes and the companion.
#include "app/streaming/companion.h"

#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/economy/entitlements.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/lua_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_spawn.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The bit is tested and set here as kSoldierFlagDormant; the build stops if the other name for it
// ever takes a different value.
static_assert(kSoldierDormant == kSoldierFlagDormant);

// The state that the functions below share. The marker doubles as the sign that a companion
// exists: Companion_Spawn and Companion_Restore refuse while it is set, and Companion_Despawn does
// nothing without it. Unlike the creature, the marker and the script entity are raw pointers, so
// they have to be cleared explicitly.
struct CompanionState {
    TypedHandle creature; // the soldier's own handle: it resolves to null once the soldier is gone
    void* marker;
    void* scriptEntity;
};
constinit CompanionState g_companion{};

// Resolves the handle afresh on each call, so a soldier that has gone reads as null and no stale
// pointer is kept between calls.
goSoldier* Creature() {
    return g_companion.creature != 0 ? TypedHandle_GetSoldier(g_companion.creature) : nullptr;
}

/// Tracks the soldier through its handle; one without a handle cannot be tracked.
goSoldier* Track(goSoldier* soldier) {
    g_companion.creature = soldier != nullptr ? soldier->handle : 0;
    if (soldier != nullptr && soldier->handle == 0)
        WadStream_Log("WadStream: the companion's soldier has no handle; it is not tracked");
    // Returns what the handle resolves to, not the argument, so a soldier without a handle counts
    // as a failed spawn for the callers.
    return Creature();
}

wadContext* PickupPackage(int32_t id) {
    // An empty weapon slot arrives as -1 and gives no package, as does an id above the last pickup
    // code.
    return id >= 0 && id <= kSpawnWadLastPickup ? WadStream_FindPickupPackage(id) : nullptr;
}

/// The companion's handler answers of its script entity (empty without one).
bool Answer(const char* handler, char* out, size_t size) {
    // Ends the text before anything can fail, so the buffer is a valid string even when there is
    // no script entity. The buffer needs room for at least one byte.
    out[0] = '\0';
    return g_companion.scriptEntity != nullptr &&
           WadNeighbour_CallHandler(g_companion.scriptEntity, handler, out, size);
}

// Reads the whole answer as a decimal number and falls back to team 0. "3" gives 3, while "3x"
// gives 0 because parsing stops at the x, and an empty answer gives 0 because nothing was
// consumed.
int32_t TeamOf() {
    char text[32];
    if (!Answer("Team", text, sizeof text)) return 0;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long team = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || team < INT32_MIN || team > INT32_MAX) return 0;
    return static_cast<int32_t>(team);
}

bool IsDormant(const goSoldier* creature) {
    return (creature->soldierFlags & kSoldierFlagDormant) != 0;
}

// A saved companion read before its package had loaded.
struct PendingRecord {
    // Zero means that no record is waiting; the bytes are then left over and must not be read.
    uint32_t size;
    uint8_t bytes[kCompanionSavedRecordMaxBytes];
};
constinit PendingRecord g_pendingRecord{};

void SetMarkerVisible(bool visible);

/// The saved creature respawned in the package as the dormant, hidden companion; false when none
/// came back.
bool RestoreFrom(const uint8_t* data, uint32_t size, wadContext* package) {
    // Tracking comes first because Companion_MakeDormant takes no argument and finds the soldier
    // through the shared state. In the same way the marker has to be stored before
    // SetMarkerVisible can hide it.
    goSoldier* creature = Track(WadNeighbour_RestoreCreature(data, size, package));
    if (creature == nullptr) return false;
    Companion_MakeDormant();
    g_companion.marker = WadNeighbour_FindMarker(creature);
    SetMarkerVisible(false);
    LuaServer_AttachOwnerClients(package);
    return true;
}

void SetMarkerVisible(bool visible) {
    // Without a marker, or when the marker has no flags word, the request is dropped silently.
    uint32_t* flags = g_companion.marker != nullptr ? WadNeighbour_MarkerFlags(g_companion.marker) : nullptr;
    if (flags == nullptr) return;
    *flags = visible ? (*flags | kMarkerVisible) : (*flags & ~kMarkerVisible);
}

} // namespace

// Turns a spawn code into the package to spawn from. The given and permanent codes need no
// creature, so they are settled before the range test and the creature lookup; every other code
// needs a creature whose facts can be read. Null means that no package could be found.
wadContext* ResolveSpawnWad(int32_t code, const void* creature, wadContext* package) {
    if (code == kSpawnWadGiven) return package;
    if (code == kSpawnWadPermanent) {
        wadServer* server = WadStream_Server();
        return server != nullptr ? server->FindContextByName("WAD_R_Perm") : nullptr;
    }
    if (code < 0 || code > kSpawnWadSecondaryWeapon) return nullptr;
    WadCreatureSpawnFacts facts{};
    // Minus one is the "no pickup" value that PickupPackage rejects, so a weapon slot the lookup
    // leaves unfilled does not turn into pickup 0.
    facts.primaryWeaponPickup = facts.secondaryWeaponPickup = -1;
    if (creature == nullptr || !WadNeighbour_CreatureFacts(creature, &facts)) return nullptr;
    switch (code) {
    case kSpawnWadObject:
        return facts.objectPackage;
    case kSpawnWadCreature:
        return facts.ownPackage;
    case kSpawnWadPartner:
        return facts.partnerPackage;
    case kSpawnWadPrimaryWeapon:
        return facts.hasPickupSlots ? PickupPackage(facts.primaryWeaponPickup) : nullptr;
    case kSpawnWadSecondaryWeapon:
        return facts.hasPickupSlots ? PickupPackage(facts.secondaryWeaponPickup) : nullptr;
    default:
        // Here the code itself is the pickup id, but it is honoured only for a creature that has
        // pickup slots. A code that matches no case and lies above the last pickup gives null.
        return facts.hasPickupSlots ? PickupPackage(code) : nullptr;
    }
}

// Forgets the companion without despawning it, along with its script entity and any saved record
// still waiting for the package.
void Companion_Init() {
    g_companion = CompanionState{};
    g_pendingRecord.size = 0;
}

void Companion_Spawn() {
    // A marker that is still held blocks the spawn even when its soldier is gone, until
    // Companion_Despawn or Companion_Init clears the state.
    if (Creature() != nullptr || g_companion.marker != nullptr) return;
    if (g_pendingRecord.size != 0) {
        const uint32_t size = g_pendingRecord.size;
        // Cleared before the attempt, so a waiting record is tried once. If it fails, control
        // falls through to a fresh creature and later spawns do not meet it again.
        g_pendingRecord.size = 0;
        wadContext* package = WadStream_FindRsrcContext(kCompanionPackageName);
        wadServer* server = WadStream_Server();
        // The package is pushed only when it is not already current, and the same flag guards the
        // pop, so the context stack is left balanced on both outcomes.
        const bool push = package != nullptr && server != nullptr && server->CurrentWad() != package;
        if (push) server->PushContext(package);
        const bool restored = RestoreFrom(g_pendingRecord.bytes, size, package);
        if (push) server->PopContext();
        if (restored) return;
        WadStream_Log("WadStream: the companion's saved creature did not come back; a fresh one is made");
    }
    char move[kWadLevelNameSize];
    // Without a script entity, or without an answer from it, the initial move is 0.
    const uint64_t initialMove = Answer("InitialMove", move, sizeof move) ? StringHash64NoCase(move) : 0;
    const int32_t team = TeamOf();
    wadServer* server = WadStream_Server();
    wadContext* package = WadStream_FindRsrcContext(kCompanionPackageName);
    const bool push = package != nullptr && server != nullptr && server->CurrentWad() != package;
    if (push) server->PushContext(package);
    // The creature is made while the companion's package is the current context, and it is tracked
    // at once so that the dormant step below can find it.
    goSoldier* creature = Track(WadNeighbour_InstanceCreature(StringHash64NoCase(kCompanionTweak),
                                                              kCompanionSpawnKind, initialMove, team));
    g_companion.marker = creature != nullptr ? WadNeighbour_FindMarker(creature) : nullptr;
    Companion_MakeDormant();
    LuaServer_AttachOwnerClients(package);
    if (push) server->PopContext();
}

// Also moves a companion that already exists, because Companion_Spawn then returns without making
// another.
void Companion_SpawnAt(const Mat44& matrix) {
    Companion_Spawn();
    goSoldier* creature = Creature();
    if (creature == nullptr) return;
    creature->Teleport(matrix, 0);
    // Woken only after the teleport, so it does not wake at its old position.
    if (IsDormant(creature)) Companion_Wake();
    // Companion_Wake shows the marker only for a dormant soldier; this covers one that was already
    // awake.
    SetMarkerVisible(true);
}

void Companion_MakeDormant() {
    goSoldier* creature = Creature();
    // The flag doubles as a guard: repeated calls do not disable the soldier's clients a second
    // time.
    if (creature == nullptr || IsDormant(creature)) return;
    creature->soldierFlags |= kSoldierFlagDormant;
    goSoldier_DisableClientsForDeath(creature);
    goSoldier_SetMarkersVisible(creature->gameObject, false);
}

void Companion_Wake() {
    goSoldier* creature = Creature();
    if (creature == nullptr || !IsDormant(creature)) return;
    creature->Wake();
    SetMarkerVisible(true);
}

void Companion_Despawn() {
    if (g_companion.marker == nullptr) return;
    // Resolved before the state is reset, since the handle is lost with it.
    goSoldier* creature = Creature();
    // Forgotten first: the level entity's despawn asks whether its object is the companion.
    g_companion = CompanionState{};
    // The soldier may have gone on its own while the marker was still held; then resetting the
    // state is all that is left to do.
    if (creature != nullptr) {
        if (goGameObject* object = creature->gameObject) (void)Go_DespawnLevelEntity(object, true);
        LuaServer_FlushPackageClients(WadStream_FindRsrcContext(kCompanionPackageName));
        Seam(eSeam::kCompanion_Despawn); // SpawnRequests_CancelHandle
    }
}

// Answers false as soon as Companion_Despawn has reset the state, even while the object itself is
// still being despawned.
bool Companion_IsObject(const goGameObject* object) {
    const goSoldier* creature = Creature();
    return object != nullptr && creature != nullptr && creature->gameObject == object;
}

// The matrix is left untouched when this returns false.
bool Companion_GetMatrix(Mat44* out) {
    const goSoldier* creature = Creature();
    if (creature == nullptr) return false;
    creature->GetWorldMatrix(out);
    return true;
}

bool Companion_IsPackageLoaded() {
    return WadStream_FindRsrcContext(kCompanionPackageName) != nullptr;
}

// Marks the package as wanted without any level asking for it, adding a record if the table has
// none. The forced bit is what makes WadStream_ReleaseUnneededRsrcs pass over it.
void Companion_ForcePackage() {
    WadStreamState& s = StreamState();
    WadRsrcRecord* record = WadStream_FindRsrcByName(kCompanionPackageName);
    if (record == nullptr) {
        if (s.rsrcCount >= kWadRsrcRecordCount) {
            WadStream_Log("WadStream: the resource table is full; the companion's package is not forced");
            return;
        }
        // The old count is the new index: with 5 records the new one goes to index 5 and the count
        // becomes 6.
        const int32_t index = s.rsrcCount++;
        record = &s.rsrcs[index];
        *record = WadRsrcRecord{};
        std::memcpy(record->name, kCompanionPackageName, sizeof kCompanionPackageName);
        record->slot = -1;
        record->selfIndex = static_cast<int16_t>(index);
    }
    // Clearing the failure bit keeps an earlier failed load from standing against the new request.
    record->flags = (record->flags & ~kWadRsrcLoadFailed) | kWadRsrcWanted | kWadRsrcForced;
}

void Companion_UnforcePackage() {
    WadRsrcRecord* record = WadStream_FindRsrcByName(kCompanionPackageName);
    // A record that was not forced keeps its wanted bit, which then belongs to the levels that
    // need it.
    if (record != nullptr && (record->flags & kWadRsrcForced) != 0)
        record->flags &= ~(kWadRsrcWanted | kWadRsrcForced);
}

// The entity is recognised by its answer to "TweakName", compared without regard to case. A later
// match replaces the earlier one.
void Companion_OnEntityFound(void* entity, uint32_t* entityFlags) {
    char tweak[kWadLevelNameSize];
    if (entity == nullptr || !WadNeighbour_CallHandler(entity, "TweakName", tweak, sizeof tweak) ||
        strcasecmp(tweak, kCompanionTweak) != 0)
        return;
    g_companion.scriptEntity = entity;
    if (entityFlags != nullptr) *entityFlags |= kEntityIsCompanion;
}

void Companion_OnEntityGone(void* entity) {
    char tweak[kWadLevelNameSize];
    // The pointer is compared first, so the handler is not called for unrelated entities.
    if (entity == nullptr || entity != g_companion.scriptEntity) return;
    if (WadNeighbour_CallHandler(entity, "TweakName", tweak, sizeof tweak) &&
        strcasecmp(tweak, kCompanionTweak) == 0)
        g_companion.scriptEntity = nullptr;
}

// Writes a 4-byte little-endian record count, then one fixed-size record per pickup: the id at
// offset 0, the stage at 4 and the activated byte at 8. Returns the bytes used, or 0 on failure.
// With nothing to save it returns 4 and a count of 0, an image that Companion_CheckPickupImage
// turns down.
uint32_t Companion_SavePickups(uint8_t* out, size_t outSize) {
    WadPickupSlotEntry table[kWadPickupSlotTableSize];
    goSoldier* creature = Creature();
    if (creature == nullptr || out == nullptr || outSize < 4 || !WadNeighbour_PickupSlots(creature, table))
        return 0;
    uint32_t count = 0;
    size_t at = 4;
    for (int32_t i = 0; i < kWadPickupSlotTableSize; ++i) {
        const WadPickupSlotEntry& entry = table[i];
        if (entry.pickup < 0 || entry.recordByte8 || entry.stage < 0) continue;
        // The last entry holding the same pickup decides whether it is saved as activated.
        bool activated = false;
        // If entries 2 and 7 hold the same pickup, entry 7 is met first from the end and its
        // activated state is used for both. The recordFlag10 test still looks at the entry being
        // saved.
        for (int32_t j = kWadPickupSlotTableSize - 1; j >= 0; --j) {
            if (table[j].pickup != entry.pickup) continue;
            activated = table[j].activated && !entry.recordFlag10;
            break;
        }
        // Room is checked before each record is written, and running out drops the whole image
        // instead of cutting it short.
        if (at + kCompanionPickupRecordBytes > outSize) {
            WadStream_Log("WadStream: the companion's pickup image has no room for entry %d; it is not saved",
                          i);
            return 0;
        }
        StoreLe32(out + at, static_cast<uint32_t>(entry.pickup));
        StoreLe32(out + at + 4, static_cast<uint32_t>(entry.stage));
        out[at + 8] = activated ? 1 : 0;
        at += kCompanionPickupRecordBytes;
        ++count;
    }
    // The count goes in last, into the four bytes kept free at the start, because skipped entries
    // make it unknown until now.
    StoreLe32(out, count);
    return static_cast<uint32_t>(at);
}

// Checks the image's shape against its size and the number of pickup ids. The count stays 0 unless
// every record passes, so callers cannot loop over a partly valid image.
bool Companion_CheckPickupImage(const uint8_t* image, size_t size, int32_t pickupIds, uint32_t* count) {
    *count = 0;
    if (image == nullptr || size < 4) return false;
    const uint32_t records = LoadLe32(image);
    // Dividing the remaining size, instead of multiplying the count, keeps a huge count from
    // overflowing past the test. The subtraction cannot wrap because size is at least 4 here.
    if (records == 0 || pickupIds <= 0 || records > static_cast<uint32_t>(pickupIds) ||
        records > (size - 4) / kCompanionPickupRecordBytes)
        return false;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* record = image + 4 + i * kCompanionPickupRecordBytes;
        const int32_t index = static_cast<int32_t>(LoadLe32(record));
        const int32_t stage = static_cast<int32_t>(LoadLe32(record + 4));
        // Values with the top bit set became negative in the casts, so the tests against zero
        // catch them.
        if (index < 0 || index >= pickupIds || stage < 0 || record[8] > 1) return false;
    }
    *count = records;
    return true;
}

void Companion_RestorePickups(const uint8_t* image, size_t size) {
    goSoldier* creature = Creature();
    if (creature == nullptr) return;
    uint32_t count = 0;
    if (!Companion_CheckPickupImage(image, size, PickupDb_GetPickupCount(), &count)) {
        WadStream_Log("WadStream: the companion's pickup image (%zu bytes) is ignored", size);
        return;
    }
    // Each record names a pickup the database holds, at a stage of its stage list.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = image + 4 + i * kCompanionPickupRecordBytes;
        const int32_t index = static_cast<int32_t>(LoadLe32(record));
        const int32_t stage = static_cast<int32_t>(LoadLe32(record + 4));
        if (!PickupDb_IsValidId(index) || stage >= PickupDb_GetStageCount(index)) {
            WadStream_Log(
                "WadStream: the companion's pickup image names pickup %d at stage %d; it is ignored", index,
                stage);
            return;
        }
    }
    // The current pickups are cleared only after all records have passed both checks, so a
    // rejected image leaves the creature as it was.
    WadNeighbour_ClearPickups(creature);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = image + 4 + i * kCompanionPickupRecordBytes;
        WadNeighbour_AssignPickup(creature, static_cast<int32_t>(LoadLe32(record)),
                                  static_cast<int32_t>(LoadLe32(record + 4)), record[8] != 0);
    }
    Entitlements_GrantItems(0); // the companion's restore grants every item
    WadNeighbour_RefreshPickups(creature);
}

uint32_t Companion_Save(uint8_t* out, size_t outSize) {
    goSoldier* creature = Creature();
    if (creature == nullptr || g_companion.marker == nullptr || out == nullptr) return 0;
    const uint32_t size = WadNeighbour_SaveCompanion(creature, out, outSize);
    // A reported size larger than the buffer counts as nothing saved.
    return size <= outSize ? size : 0;
}

void Companion_Restore(const uint8_t* data, size_t size) {
    if (Creature() != nullptr || g_companion.marker != nullptr || data == nullptr || size == 0) return;
    const uint32_t expected = WadNeighbour_CompanionSaveSize();
    // The upper limit is the size of the pending buffer, which the copy below relies on.
    if (expected == 0 || size < expected || size > kCompanionSavedRecordMaxBytes) {
        WadStream_Log("WadStream: the companion's saved record (%zu bytes) is ignored", size);
        return;
    }
    g_pendingRecord.size = 0;
    wadContext* package = WadStream_FindRsrcContext(kCompanionPackageName);
    // A failure with the package present is final and the record is dropped. Only a missing
    // package lets the record wait for Companion_Spawn.
    if (RestoreFrom(data, uint32_t(size), package) || package != nullptr) return;
    // Its package is not in yet: its spawn respawns the saved creature instead of a fresh one.
    std::memcpy(g_pendingRecord.bytes, data, size);
    g_pendingRecord.size = uint32_t(size);
}

goSoldier* Companion_Creature() {
    return Creature();
}
void* Companion_Marker() {
    return g_companion.marker;
}
void* Companion_ScriptEntity() {
    return g_companion.scriptEntity;
}
