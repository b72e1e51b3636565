/*
 * Lets package streaming reach the player, the Lua VMs, creatures, pickups and saves through one
 * table of replaceable hooks. Where a hook is installed, its answer is final; otherwise a call
 * falls back to the linked flow table, to the engine's own functions, or to a neutral answer such
 * as null, false or doing nothing. Both tables are file-wide state held by value and can be
 * swapped at run time. Installing the main table replaces it whole, pickup hooks included, so the
 * separate pickup installation has to come after it. Saving and restoring the companion belong
 * together: the bytes one writes are what the other checks and respawns from.
 */
#include "app/streaming/wad_stream_neighbours.h"

#include "app/boot/server_creation.h"
#include "app/streaming/companion.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/stream_flow.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/clients/lua_level_client.h"
#include "save/save_game.h"
#include "save/save_list.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {
// Both tables are initialised at compile time with the default hooks, so they can be used or
// filled during static initialisation, whatever order that runs in.
constinit WadNeighbourHooks g_wadNeighbours{};
constinit WadStreamFlow g_streamFlow{};
} // namespace

// The table is copied, so the caller's struct need not outlive the call, though the functions it
// points to must. Null puts the defaults back.
void WadNeighbours_Install(const WadNeighbourHooks* hooks) {
    g_wadNeighbours = hooks != nullptr ? *hooks : WadNeighbourHooks{};
}

// Overwrites just these four entries and leaves the other hooks as they are. A null argument
// removes that hook.
void WadNeighbours_InstallPickups(bool (*pickupSlots)(goSoldier*, WadPickupSlotEntry*),
                                  void (*assignPickup)(goSoldier*, int32_t, int32_t, bool),
                                  void (*clearPickups)(goSoldier*), void (*refreshPickups)(goSoldier*)) {
    g_wadNeighbours.pickupSlots = pickupSlots;
    g_wadNeighbours.assignPickup = assignPickup;
    g_wadNeighbours.clearPickups = clearPickups;
    g_wadNeighbours.refreshPickups = refreshPickups;
}

// The seam is recorded first and without condition; the hook is an addition to that, not a
// replacement.
void WadNeighbour_Note(eSeam seam, wadContext* context) {
    Seam(seam);
    if (g_wadNeighbours.note != nullptr) g_wadNeighbours.note(seam, context);
}

// Copies the table; null unlinks the flow, after which the questions below that rely on it answer
// false.
void WadStream_LinkFlow(const WadStreamFlow* flow) {
    g_streamFlow = flow != nullptr ? *flow : WadStreamFlow{};
}
void WadStream_ReapplyFlowPause() {
    if (g_streamFlow.reapplyPause != nullptr) g_streamFlow.reapplyPause();
}

// A hook that answers false ends the question here: the flow table is asked only when no hook is
// installed. The two functions after this one follow the same order.
bool WadNeighbour_RestartInProgress() {
    if (g_wadNeighbours.restartInProgress != nullptr) return g_wadNeighbours.restartInProgress();
    return g_streamFlow.restartInProgress != nullptr && g_streamFlow.restartInProgress();
}
bool WadNeighbour_SaveLoadInProgress() {
    if (g_wadNeighbours.saveLoadInProgress != nullptr) return g_wadNeighbours.saveLoadInProgress();
    return g_streamFlow.saveLoadInProgress != nullptr && g_streamFlow.saveLoadInProgress();
}
bool WadNeighbour_UiEventsSuppressed() {
    if (g_wadNeighbours.uiEventsSuppressed != nullptr) return g_wadNeighbours.uiEventsSuppressed();
    return g_streamFlow.uiEventsSuppressed != nullptr && g_streamFlow.uiEventsSuppressed();
}
bool WadNeighbour_GamePaused() {
    return g_wadNeighbours.gamePaused != nullptr ? g_wadNeighbours.gamePaused() : svrPaused != 0;
}

// There is no engine fallback for the player. Without this hook the answer is null, and
// WadStream_UpdateLocation then drops its report and evaluates nothing.
const void* WadNeighbour_PlayerObject() {
    Seam(eSeam::kPlayer_Location);
    return g_wadNeighbours.playerObject != nullptr ? g_wadNeighbours.playerObject() : nullptr;
}
bool WadNeighbour_PlayerMarkerActive() {
    Seam(eSeam::kPlayer_Location);
    return g_wadNeighbours.playerMarkerActive != nullptr && g_wadNeighbours.playerMarkerActive();
}
wadContext* WadNeighbour_PlayerPackage() {
    Seam(eSeam::kPlayer_Location);
    return g_wadNeighbours.playerPackage != nullptr ? g_wadNeighbours.playerPackage() : nullptr;
}

// A level client that exists but is not running gives null, which WadStream_CallLoadGroupHook
// treats as a group without an answer.
lua_State* WadNeighbour_PackageVM(wadContext* package) {
    if (g_wadNeighbours.packageVM != nullptr) return g_wadNeighbours.packageVM(package);
    LuaLevelClient* level = LuaLevelClientOf(package);
    return level != nullptr && level->Running() ? level->state : nullptr;
}
// True means the creature could be examined, not that all facts were found. A creature that is not
// a soldier still gives true, with only its object's package filled in and both pickups at -1.
bool WadNeighbour_CreatureFacts(const void* creature, WadCreatureSpawnFacts* out) {
    if (g_wadNeighbours.creatureFacts != nullptr) return g_wadNeighbours.creatureFacts(creature, out);
    // Spawners hand their creature over as the attachment set's goCreature.
    const auto* spawner = static_cast<const goCreature*>(creature);
    // The cast above does not adjust the pointer, since it starts from void: the caller must pass
    // the address of the goCreature itself, not of the game object or of another base.
    if (spawner == nullptr || out == nullptr) return false;
    *out = WadCreatureSpawnFacts{};
    // -1 means no pickup. It is set before the early returns so that they do not leave the default
    // value standing as if it were a pickup number.
    out->primaryWeaponPickup = out->secondaryWeaponPickup = -1;
    out->objectPackage = goGameObject_GetPackageContext(spawner->gameObject);
    auto* soldier = const_cast<goSoldier*>(dynamic_cast<const goSoldier*>(spawner));
    if (soldier == nullptr) return true;
    out->ownPackage = soldier->GetDataContext();
    const goSoldier* partner = ms::SyncMove_PartnerOf(soldier);
    out->partnerPackage = partner != nullptr ? goGameObject_GetPackageContext(partner->gameObject) : nullptr;
    WadPickupSlotEntry slots[kWadPickupSlotTableSize];
    out->hasPickupSlots = WadNeighbour_PickupSlots(soldier, slots);
    // The local table starts uninitialised and may be read only after the call reports that it
    // filled it.
    if (!out->hasPickupSlots) return true;
    // The slot numbers come from the pickup database, so they are checked against the table before
    // indexing; a slot of -1, for example, gives pickup -1.
    const auto pickupIn = [&slots](int32_t slot) {
        return slot >= 0 && slot < kWadPickupSlotTableSize ? slots[slot].pickup : -1;
    };
    out->primaryWeaponPickup = pickupIn(PickupDb_PrimaryWeaponSlot());
    out->secondaryWeaponPickup = pickupIn(PickupDb_SecondaryWeaponSlot());
    return true;
}

// Null means that no soldier came out of it, and the caller has nothing to clean up in that case.
goSoldier* WadNeighbour_InstanceCreature(uint64_t tweak, int32_t kind, uint64_t initialMove, int32_t team) {
    if (g_wadNeighbours.instanceCreature != nullptr)
        return g_wadNeighbours.instanceCreature(tweak, kind, initialMove, team);
    // The level-object instancing of package streaming: no entity, the restore flag set, the
    // spawn kind as the marker id.
    goGameObject* object =
        Entity_CreateCreature(nullptr, Mat44_Identity(), tweak, uint64_t(kind), 0, initialMove, team, 1);
    goSoldier* soldier = goSoldier_OfObject(object);
    if (object != nullptr && soldier == nullptr) {
        // Nothing would track an object that is no creature: it goes again at once.
        WadStream_Log("WadStream: the companion's object from tweak %016llx has no soldier; it is despawned",
                      static_cast<unsigned long long>(tweak));
        (void)Go_DespawnLevelEntity(object, true);
    }
    return soldier;
}
// The untyped result is really a UIMarkerElement, and WadNeighbour_MarkerFlags casts it back to
// that, so the two fallbacks have to be used as a pair.
void* WadNeighbour_FindMarker(goSoldier* creature) {
    if (g_wadNeighbours.findMarker != nullptr) return g_wadNeighbours.findMarker(creature);
    return creature != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
}
// The pointer leads into the marker element itself: writing through it changes the live flags, and
// it must not be kept longer than the element exists.
uint32_t* WadNeighbour_MarkerFlags(void* marker) {
    if (g_wadNeighbours.markerFlags != nullptr) return g_wadNeighbours.markerFlags(marker);
    return marker != nullptr ? &static_cast<UIMarkerElement*>(marker)->flags : nullptr;
}
bool WadNeighbour_CallHandler(void* entity, const char* handler, char* out, size_t outSize) {
    if (g_wadNeighbours.callHandler != nullptr)
        return g_wadNeighbours.callHandler(entity, handler, out, outSize);
    if (entity == nullptr || out == nullptr || outSize == 0) return false;
    // The returned string belongs to this function and has to be dropped after the copy. The copy
    // is cut to outSize - 1 characters if need be, and the result is still true.
    char* text = LevelScript_CallString(static_cast<EntityClient*>(entity), handler);
    if (text == nullptr) return false;
    std::snprintf(out, outSize, "%s", text);
    sliString_Drop(text);
    return true;
}
// Without a hook nothing is written to out, so its contents count only after true.
bool WadNeighbour_PickupSlots(goSoldier* creature, WadPickupSlotEntry* out) {
    return g_wadNeighbours.pickupSlots != nullptr && g_wadNeighbours.pickupSlots(creature, out);
}
// Without a hook this does nothing and gives no sign of it; the same holds for the clear and
// refresh calls below.
void WadNeighbour_AssignPickup(goSoldier* creature, int32_t pickup, int32_t stage, bool activate) {
    if (g_wadNeighbours.assignPickup != nullptr)
        g_wadNeighbours.assignPickup(creature, pickup, stage, activate);
}
void WadNeighbour_ClearPickups(goSoldier* creature) {
    if (g_wadNeighbours.clearPickups != nullptr) g_wadNeighbours.clearPickups(creature);
}
void WadNeighbour_RefreshPickups(goSoldier* creature) {
    if (g_wadNeighbours.refreshPickups != nullptr) g_wadNeighbours.refreshPickups(creature);
}
// A buffer sized by the companion's constant thus holds the largest record that
// WadNeighbour_RestoreCreature accepts. The build stops if the enemy record grows and the constant
// does not follow.
static_assert(kCompanionSavedRecordMaxBytes == kEnemyFixedBytes + kEnemyBlobCapacity);

// The fallback is also the smallest size WadNeighbour_RestoreCreature accepts. A script state of
// 100 bytes makes the whole record kEnemyFixedBytes + 100.
uint32_t WadNeighbour_CompanionSaveSize() {
    if (g_wadNeighbours.companionSaveSize != nullptr) return g_wadNeighbours.companionSaveSize();
    // The enemy record without its script state; a saved state follows it.
    return kEnemyFixedBytes;
}
// Returns the number of bytes written, or 0 when there is no AI controller, no item could be made
// or the buffer is too small.
uint32_t WadNeighbour_SaveCompanion(goSoldier* creature, uint8_t* out, size_t outSize) {
    if (g_wadNeighbours.saveCompanion != nullptr)
        return g_wadNeighbours.saveCompanion(creature, out, outSize);
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    goAI* ai = object != nullptr ? goGameObject_GetAIController(object) : nullptr;
    if (ai == nullptr || out == nullptr) return 0;
    // Its element's capture (creator, owner key and slot as the element has them), else the
    // creature alone under the companion's marker kind.
    const UIMarkerElement* element = Marker_FindForGameObject(object);
    SaveListItem* item = element != nullptr ? Marker_CaptureSaveItem(element) : nullptr;
    // This covers both a creature without a marker element and an element whose capture gave
    // nothing.
    if (item == nullptr)
        item = ai->CreateSaveItem(object, -1, uint64_t(kCompanionSpawnKind), -1, object->IsActive());
    if (item == nullptr) return 0;
    const uint32_t size = item->GetDataSize();
    // The copy is all or nothing, because a shortened record would fail the size check on restore.
    // The size is read before the item is released, and the release happens whether it fitted or
    // not.
    const bool fits = size <= outSize;
    if (fits) std::memcpy(out, reinterpret_cast<const uint8_t*>(item) + item->GetDataOffset(), size);
    SaveItems_Release(item);
    return fits ? size : 0;
}
goSoldier* WadNeighbour_RestoreCreature(const uint8_t* data, uint32_t size, wadContext* package) {
    if (g_wadNeighbours.restoreCreature != nullptr)
        return g_wadNeighbours.restoreCreature(data, size, package);
    if (data == nullptr || package == nullptr) return nullptr;
    // This bound has to come before the copy: it keeps the memcpy inside the block and makes sure
    // that the fixed part, blobSize included, is really there.
    if (size < kEnemyFixedBytes || size > kEnemyFixedBytes + kEnemyBlobCapacity) {
        WadStream_Log("WadStream: the companion's saved record of %u bytes is out of range", size);
        return nullptr;
    }
    // Read in place as the save stream reads an enemy item, into a block of its own: the item
    // pool may be empty, and the stream fiber's stack is no place for 8 KB.
    alignas(Enemy_SaveListItem) static unsigned char block[sizeof(Enemy_SaveListItem)];
    // The block is static and reused by each call, so one restore must finish before another
    // begins. The constructor sets up the item, and the copy then overwrites only what starts at
    // its data offset.
    auto* item = new (block) Enemy_SaveListItem();
    std::memcpy(reinterpret_cast<uint8_t*>(item) + item->GetDataOffset(), data, size);
    goGameObject* object = nullptr;
    // blobSize comes from the saved bytes themselves, so it must agree with the length handed in.
    // A record of kEnemyFixedBytes + 120 bytes has to name 120, or nothing is respawned.
    if (item->blobSize == int32_t(size - kEnemyFixedBytes)) {
        uint64_t ownerKey = 0;
        object = item->Respawn(package, &ownerKey);
    } else {
        WadStream_Log("WadStream: the companion's saved record of %u bytes names a script state of %d bytes",
                      size, item->blobSize);
    }
    // Placement new needs an explicit destructor call. It stands before the null test so that a
    // failed respawn ends the item's life as well.
    item->~Enemy_SaveListItem();
    if (object == nullptr) return nullptr;
    goSoldier* soldier = goSoldier_OfObject(object);
    // An object without a soldier is removed here, since the null returned to the caller would
    // leave nobody holding it.
    if (soldier == nullptr) {
        WadStream_Log("WadStream: the companion's respawned object has no soldier; it is despawned");
        (void)Go_DespawnLevelEntity(object, true);
    }
    return soldier;
}

void WadNeighbour_LoadSave(int32_t slot) {
    if (g_wadNeighbours.loadSave != nullptr)
        g_wadNeighbours.loadSave(slot);
    else
        SaveGame_Load(slot, true);
}
// The fallback reads the save system's bookkeeping anew on each call, so the answer may differ
// from one call to the next.
int32_t WadNeighbour_SaveStatePhase() {
    return g_wadNeighbours.saveStatePhase != nullptr ? g_wadNeighbours.saveStatePhase()
                                                     : SaveGame_Bookkeeping().state;
}
