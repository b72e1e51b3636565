/*
 * Connects the pickup code, and the combat status, concussion, player and cinematic code around
 * it, to the engine through tables of function pointers. PickupServices_Install fills most tables
 * once, and the systems then call back into the small adapters of the unnamed namespace. An
 * adapter that calls Seam gives a fixed neutral answer, while the others check their pointers and
 * forward to a real service. Tables that other code also fills are read back, changed and
 * installed again, so entries set earlier survive. The cinematic hooks are written into a struct
 * the caller owns, and the report only reads the pickup database.
 */
#include "app/services/world/pickup_services.h"

#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "app/services/creatures/ai_state_services.h"
#include "app/services/world/ai_nav_state.h"
#include "app/services/world/pickup_combat_services.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "cinematics/banter/banter_conversation.h"
#include "cinematics/cine_neighbours.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/features/orb_features.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/player_pickups.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "nav/wyp_poi_client.h"
#include "platform/options/options_record.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "resources/wad_data_view.h"
#include "save/game_state.h"
#include "script/effects/hit_payload.h"
#include "script/effects/orb.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "ui/ui_event.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using S = eSeam;

// The host: real services where they exist, seams for the rest.

goSoldier* MoveTarget(goSoldier*) {
    // Null reads as "no target", so a caller of this entry has to cope with a soldier that aims at
    // nobody.
    Seam(S::kPickups_MoveSystem);
    return nullptr;
}
uint64_t GroupValue(goSoldier*) {
    Seam(S::kPickups_MoveSystem);
    return 0;
}
bool SoldierInvulnerable(goSoldier*) {
    // With false as the fixed answer, this entry exempts no soldier from an effect on the ground
    // of invulnerability.
    Seam(S::kPickups_CombatChecks);
    return false;
}
bool ThrownHitActive(goSoldier*) {
    Seam(S::kPickups_CombatChecks);
    return false;
}
uint32_t PlayerStateFlags(goSoldier*) {
    Seam(S::kPickups_CombatChecks);
    return 0;
}
goSoldier* LastAttacker(goSoldier*) {
    Seam(S::kPickups_CreatureFields);
    return nullptr;
}
const char* CreatureName(goSoldier*) {
    Seam(S::kPickups_CreatureFields);
    return "";
}
void ForEachController(void (*)(goCreatureController*, void*), void*) {
    // The callback is not run at all, so a walk over the controllers through this entry visits
    // none, and results gathered in the user pointer keep their starting values.
    Seam(S::kPickups_CreatureLists);
}
void UpdateInstances(goCreatureController* controller) {
    if (controller != nullptr) pickup::PickupSlots_UpdateInstances(controller->inventory);
}
bool SlotIsLoading(Inventory*, int32_t) {
    // False means "not loading", so code that waits for a slot's package through this entry does
    // not wait.
    Seam(S::kPickupSlot_Instances); // the slot's pickup package (its streaming)
    return false;
}
void SlotRestartTimers(Inventory* table, int32_t slot) {
    // The range test comes before the indexing because slot may be out of range: -1 and
    // kInventorySlots both give a null instance, and the call then does nothing.
    pickup::Base* instance =
        table != nullptr && slot >= 0 && slot < kInventorySlots ? table->slots[slot].feature : nullptr;
    // Both flags are required. An instance that is applied but switched off, or not yet applied,
    // keeps its timers as they are.
    if (instance != nullptr && instance->applied != 0 && instance->activated != 0) instance->RestartTimers();
}
// A null table or a slot outside 0 to kInventorySlots - 1 is ignored. The table and slot go along
// with the feature, so that the removal knows which entry it is emptying.
void SlotDestroyInstance(Inventory* table, int32_t slot) {
    if (table != nullptr && slot >= 0 && slot < kInventorySlots)
        pickup::Instance_RemoveFromSlot(table->slots[slot].feature, table, slot);
}

// What the instances ask of the creature: built parts answer, the rest are seams.

goGameObject* ObjectOf(goCreatureController* controller) {
    // Null when any link of the chain from controller to creature to object is absent. Both event
    // adapters below use this, so their events can go out without an object.
    return controller != nullptr && controller->creature != nullptr ? controller->creature->gameObject
                                                                    : nullptr;
}
float GameStep() {
    // Read on each call, so an instance sees the step of the current frame and not the one that
    // was current when the host was installed.
    return FrameStep;
}
void InstanceUiEvent(goCreatureController* controller, int32_t id, uint64_t a, uint64_t b, uint64_t c) {
    UIScriptEvent event = UIScriptEvent::Make(id, a, b, c);
    // Set after Make, so argument 0 ends up holding the object's address whatever Make put there.
    // It is 0 when the controller has no object.
    event.args[0] = reinterpret_cast<uintptr_t>(ObjectOf(controller));
    UIScriptEvent::DispatchToLua(event);
}
void InstanceLevelEvent(goCreatureController* controller, int32_t id, uint64_t a, uint64_t b, uint64_t c) {
    // The three values are cut to their low 32 bits: 0x100000002 arrives as 2. A full 64-bit
    // handle or hash therefore does not pass through this event whole.
    Event_PostForGameObject(id, uint32_t(a), uint32_t(b), uint32_t(c), ObjectOf(controller));
}
bool ActiveMoveKey(goCreatureController*) {
    Seam(S::kPickups_InstanceMoves);
    return false;
}
bool BusyMove(goCreatureController*) {
    Seam(S::kPickups_InstanceMoves);
    return false;
}
bool InSynch(goCreatureController*) {
    Seam(S::kPickups_InstanceCreature);
    return false;
}
bool CooldownScaleOn(goCreatureController*) {
    Seam(S::kPickups_InstanceCreature); // the player's option bit
    return false;
}
float CooldownRate(goCreatureController* controller) {
    // A missing controller is passed on as a null creature, which leaves the choice of rate for
    // that case to CreatureStats_CooldownRate.
    return CreatureStats_CooldownRate(controller != nullptr ? controller->creature : nullptr);
}
goSoldier* SlotOrigin(goCreatureController*, int32_t) {
    Seam(S::kPickups_InstanceCreature); // the slot entry's giver, resolved
    return nullptr;
}
bool MatchesEffectFilter(goCreatureController*, uint8_t visibility) {
    Seam(S::kPickups_InstanceCreature);
    // Tests bit 0 alone, whoever the controller is: visibility 5 (binary 101) matches, visibility
    // 4 (binary 100) does not.
    return (visibility & 1) != 0; // kVLocal: the local holder
}
bool VendorOpen() {
    Seam(S::kPickups_VendorFlag);
    return false;
}
uint64_t WeaponMode(goCreatureController*) {
    Seam(S::kPickups_InstanceMoves);
    return 0;
}
bool MeterValue(goCreatureController* controller, uint64_t name, float* value) {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    const ms::CreatureMeter* meter = creature != nullptr ? creature->FindMeter(name) : nullptr;
    // The output is written only on success. After false the caller's variable still holds what it
    // held before, so the result must be checked first.
    if (meter == nullptr) return false;
    *value = meter->value;
    return true;
}
bool LevelEventsRunning() {
    // The server is tested first, so the events flag is not asked for while there is no entity
    // server.
    return EntityServer_Get() != nullptr && Entity_EventsEnabled();
}
void PostLevelEvent(int32_t id) {
    // The event id is narrowed to 16 bits, so ids must stay within 0 to 65535. An id of 70000
    // would be posted as 4464 (70000 - 65536).
    Event_Post(static_cast<uint16_t>(id), 0, 0, 0, nullptr, -1, nullptr);
}
// The marker id of the creature's object's element; -1 without one.
int64_t MarkerId(goSoldier* creature) {
    const UIMarkerElement* element =
        creature != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
    // The answer is wider and signed so that "no marker" (-1) stays distinct from a marker whose
    // id is 0.
    return element != nullptr ? static_cast<int64_t>(element->markerId) : -1;
}
void ShowJoint(goSoldier*, uint64_t) {
    Seam(S::kPickups_ModelJoints);
}
uint64_t CreatureHandle(goSoldier* creature) {
    // 0 is the handle of "no creature", as in ConcussionTargetHandle.
    return creature != nullptr ? creature->handle : 0;
}
// Only bit 0 of the flags reaches the banter, as a bool: flags 7 gives true, flags 6 gives false.
// Whether a banter was really raised is not reported back.
void SlotChangedBanter(uint64_t owner, uint64_t giver, int32_t pickup, int32_t stage, int32_t slot,
                       uint32_t flags) {
    (void)Banter_RaisePickupAcquired(owner, giver, pickup, stage, slot, (flags & 1) != 0);
}

// The creature code's pickup hooks.

/// The difficulty entry: the factors of the current difficulty stage's modifier set.
const goDifficultyEntry* CurrentDifficulty() {
    // One entry serves all callers and is rewritten on each successful call. A pointer kept across
    // a change of difficulty shows the new factors after the next call, so copy the values if the
    // old ones matter.
    static goDifficultyEntry entry;
    const auto* stage =
        static_cast<const dc::tGlobal_tDifficulty_tStage*>(PickupDb_GetDifficultyStage(Difficulty_Get()));
    const auto* modifiers = stage != nullptr && stage->ModifierSet != nullptr
                                ? PickupDb_View().Record<dc::tModifierSet>(stage->ModifierSet)
                                : nullptr;
    // Null means that the current stage, or its modifier set, could not be found. The shared entry
    // is left as the last successful call filled it.
    if (modifiers == nullptr) return nullptr;
    // The braces fill the entry by position, so this order must follow the declaration of
    // goDifficultyEntry. Swapping two factors would still compile, as they sit side by side
    // without names.
    entry = {modifiers->DamageMult, modifiers->AIDamageMult,  modifiers->MaxHealthMult,
             modifiers->StunMult,   modifiers->HealthOrbMult, modifiers->WeaponOrbMult};
    return &entry;
}
/// The player's urn-option factors of the global table's urn tuning (the defaults without one).
PlayerTuning PlayerTuningOfGlobal() {
    // Starts from the struct's defaults and replaces two factors at most, so a tuning asked for
    // before the global table is available is still complete. The table is read on each call, so
    // it takes effect once it is there.
    PlayerTuning tuning;
    if (const dc::tGlobal* global = WadStream_GlobalTable()) {
        tuning.damageTakenOptionFactor = global->Urns.AIDamageMult;
        tuning.stunOptionFactor = global->Urns.StunMult;
    }
    return tuning;
}
const char* SlotName(int32_t slot) {
    return PickupDb_GetSlotName(slot);
}
void AssignPickup(Inventory* inventory, int32_t pickup, int32_t stage, void* source, int32_t reason) {
    // The source arrives as an untyped pointer and is cast without a test, so whoever calls
    // through the creature seam must pass a goSoldier or null.
    PickupSlots_AssignPickup(inventory, pickup, stage, static_cast<goSoldier*>(source), reason);
}

// The level-script data tables: table 2 lists the pickups by id, table 3 the slots.

int32_t RecordOfRow(int32_t row) {
    // A row number and a record id are the same number here: row 7 gives record 7 if that id is in
    // use, and -1 if it is a gap.
    return PickupDb_IsValidId(row) ? row : -1;
}
const char* SlotOfRow(int32_t row) {
    // The slot's record is looked up only to learn whether the row exists. A row without one gives
    // null, so the scripts can tell it from a named slot.
    const dc::tPickupSlot* slot = PickupDb_GetSlotRecord(row);
    return slot != nullptr ? PickupDb_GetSlotName(row) : nullptr;
}
int32_t StageCount(int32_t record) {
    // The id is checked first, so an invalid record, the -1 of RecordOfRow included, counts as
    // having no stages.
    return PickupDb_IsValidId(record) ? PickupDb_GetStageCount(record) : 0;
}
/// The stage's unlock conditions as the tables read them, in one frame-long buffer.
const PickupStageAttribute* StageAttributes(int32_t record, int32_t stage, int32_t* count) {
    // The buffer is shared by all calls, so the next call overwrites the conditions returned by
    // this one. Use or copy them before asking for another stage.
    static PickupStageAttribute out[32];
    *count = 0;
    // The count is already 0 at this point, so the null answer for a bad record or stage comes
    // with a count that agrees with it.
    const dc::tPickupStage* record_ = PickupDb_IsValidId(record) ? PickupDb_GetStage(record, stage) : nullptr;
    if (record_ == nullptr) return nullptr;
    uint32_t n = 0;
    const dc::tUnlockCondition* conditions = PickupDb_View().Elements(record_->UnlockConditions, &n);
    // Stops at the end of the records or of the buffer, whichever comes first. With 3 conditions
    // the count ends at 3; with 40 it ends at 32 and the last 8 are left out.
    for (uint32_t i = 0; i < n && *count < int32_t(std::size(out)); ++i)
        out[(*count)++] = {conditions[i].Type, conditions[i].Value, conditions[i].Id.Hash};
    // A stage that exists but has no conditions gives a non-null pointer with count 0, unlike a
    // stage that does not exist, which gives null.
    return out;
}
int32_t StoredValue(int32_t, uint8_t) {
    Seam(S::kCineSeam_Pickups);
    return 0;
}

// The companion's slot table (its creature is a soldier).

Inventory* TableOf(goSoldier* soldier) {
    // The table belongs to the soldier's brain, so a soldier without a brain has none and gives
    // null, as a null soldier does.
    return soldier != nullptr && soldier->brain != nullptr ? soldier->brain->inventory : nullptr;
}
bool CompanionSlots(goSoldier* creature, WadPickupSlotEntry* out) {
    const Inventory* table = TableOf(creature);
    // False leaves the output untouched. On true all kWadPickupSlotTableSize entries have been
    // written, so the caller's array must be at least that long.
    if (table == nullptr) return false;
    for (int32_t slot = 0; slot < kWadPickupSlotTableSize; ++slot) {
        // One packed word holds the slot's pickup, stage and activated state. It is read once, so
        // the three values unpacked from it belong together.
        const uint32_t word = PickupSlots_GetEntry(table, slot).word;
        const int32_t pickup = PickupSlotWord_Pickup(word);
        const bool known = PickupDb_IsValidId(pickup);
        // The last two values are looked up only for a valid id. For an empty slot or an unknown
        // pickup, "known" short-circuits both to false and the database is not asked. The braces
        // fill the entry by position, so the order matters.
        out[slot] = {pickup, PickupSlotWord_Stage(word), PickupSlotWord_Activated(word),
                     known && PickupDb_GetLifetime(pickup) != 0,
                     known && (PickupDb_GetFlags(pickup) & 0x10) != 0};
    }
    return true;
}
void CompanionAssign(goSoldier* creature, int32_t pickup, int32_t stage, bool activate) {
    Inventory* table = TableOf(creature);
    // The pickup goes into the table before its state is set, because the calls below name it by
    // pickup and stage. No giver is passed; the loadout reason tells where the assignment comes
    // from.
    PickupSlots_AssignPickup(table, pickup, stage, nullptr, kPickupReasonLoadout);
    // Both cases are set explicitly, so the final state follows the flag and does not depend on
    // the state the assignment leaves behind.
    if (activate)
        PickupSlots_ActivatePickup(table, pickup, stage);
    else
        PickupSlots_DeactivatePickup(table, pickup, stage);
}
void CompanionClear(goSoldier* creature) {
    PickupSlots_ClearAll(TableOf(creature));
}
void CompanionRefresh(goSoldier* creature) {
    PickupSlots_Refresh(TableOf(creature));
}

// The hero's inventory pays from the hero's wallet.
bool WalletHolds(uint64_t resource, int32_t value) {
    // The name is hashed once, on the first call, and the hash is kept for later checks. The
    // wallet itself is looked up each time, so no pointer to it is held between calls.
    static const uint64_t kHero = StringHash64NoCase("HERO");
    const ResourceWallet* hero = ResourceWallet::FindByName(kHero);
    // Without a hero wallet the answer is false for any amount, 0 included.
    return hero != nullptr && hero->HasAtLeastByHash(resource, value);
}

// The socket features' runes, in the wallet named by the feature.
bool ActivateSocketRune(uint64_t wallet, uint64_t pickup, uint64_t socketType, int32_t index) {
    ResourceWallet* named = ResourceWallet::FindByName(wallet);
    // False covers both a wallet that was not found and a wallet that refused the rune, so the
    // caller can't tell the two apart.
    return named != nullptr && named->ActivateSocketRune(pickup, socketType, index);
}
void DeactivateSocketRune(uint64_t wallet, uint64_t pickup, int32_t index) {
    if (ResourceWallet* named = ResourceWallet::FindByName(wallet))
        named->DeactivateSocketRune(pickup, index);
}

// A trigger feature's branch, from the package of the creature's move data, played at once.
void PlayFeatureBranch(goSoldier* creature, uint64_t name) {
    // The creature is read without a test, so callers must pass a real one. Its move system, its
    // package and the branch may all be absent, in which case nothing is played.
    ms::MoveSystem* system = creature->moveSystem;
    // The creature's own data context comes first, and the package of its game object is the
    // fallback. The branch name is searched for in that one package alone.
    wadContext* package = creature->objectDataContext != nullptr
                              ? creature->objectDataContext
                              : goGameObject_GetPackageContext(creature->gameObject);
    const dc::tBranch* branch = package != nullptr ? ms::FindBranch(name, package) : nullptr;
    ms::QueuedMoveRequest command;
    // The order counts: the request is built only once a system and a branch are known, and the
    // command is used below only after MakeRequest has succeeded.
    if (system == nullptr || branch == nullptr ||
        !ms::MakeRequest(&command, ms::kMoveSourceController, branch))
        return;
    command.feather = -1.0f;
    (void)system->PlayMove(false, nullptr, reinterpret_cast<const dc::tBranch*>(command.branch), -1.0f, 0.0f,
                           0.0f, false);
}

// The combat status and the environment events: the player, the AI list with its combat
// states and weights, the creature list, positions, team hostility, the held points of interest,
// the reach over the navigation mesh and the UI script's event are the engine's.
goSoldier* CombatPlayer() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}
// The object of the point of interest holding the creature: an environment event goes there first.
goGameObject* HeldPointOfInterest(goSoldier* creature) {
    const wypLuaPOIClient* point = creature != nullptr ? wypLuaPOIClient::FindHeldBy(creature) : nullptr;
    return point != nullptr ? point->owner : nullptr;
}
Vec4 CreaturePosition(goSoldier* creature) {
    // The identity supplies the fallback. Its row 3 is (0, 0, 0, 1), so a creature without an
    // object, or no creature at all, is placed at the world origin. Otherwise row 3 is the
    // translation of the object's world matrix.
    Mat44 world = Mat44_Identity();
    if (creature != nullptr && creature->gameObject != nullptr)
        creature->gameObject->transform.GetWorldMatrix(&world);
    return world.r[3];
}
// A concussion's hook on the object's script: (object, source creature or nil, HitFlags,
// Context as LargeIntegers); its requests wait for the deferred queue, as the query is still
// walking the world.
void ConcussionHitHook(goGameObject* object, const char* hook, goSoldier* source, uint64_t hitFlags,
                       uint64_t context) {
    LuaSubObjectClient* subObject = nullptr;
    // The lookup also reports through subObject whether the object is served by a sub-object's
    // script. That decides below who pushes the hook's leading arguments.
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
    // Lives until the function returns, so it covers the pushes and the hook call. Requests the
    // script makes in that time are held back instead of acting on the world in the middle of the
    // query.
    ScopedLuaRequestQueueDeferred deferred(client, nullptr);
    lua_State* L = client->state;
    // The stack height before any push. LuaCallHook receives it together with the argument count,
    // so it must be taken before the hook or an argument goes on the stack.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 6)) return;
    // A sub-object's hook gets its Level and its object ahead of the three by itself.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, hook)) return;
    // The order of these pushes is the order of the script's parameters. The 3 passed to
    // LuaCallHook counts these alone and not the object that was pushed along with the hook.
    LuaPushCreature(L, source);
    LuaPush_LargeIntegerAt(L, &hitFlags);
    LuaPush_LargeIntegerAt(L, &context);
    LuaCallHook(client, subObject, hook, 3, top);
}

void ConcussionPayload(const dc::tPayload* payload, const Mat44& world, goSoldier* creature) {
    // The delivery is built, applied and dropped within this call, so the payload and the matrix
    // are needed only until it returns.
    HitPayload delivery(creature, nullptr, payload, world, nullptr);
    delivery.Apply();
}

// A concussion's candidates: every collision client of world 0 whose sphere (or the sphere
// around its box) reaches the bounding sphere, with the query's default filter.
struct ConcussionVisit {
    // Bundles the visitor and its user pointer, since the query filter has room for a single
    // userData pointer. It sits on the stack of ConcussionQueryClients and is valid only while
    // that call runs.
    int32_t (*visit)(const ConcussionCandidate& candidate, void* user);
    void* user;
};
// Called by the query for each client it reaches. It turns the hit into a candidate, hands it to
// the visitor and answers 2 to end the query or 1 to go on to the next client.
int ConcussionCandidateHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                           const collision::QueryFilter*) {
    // The cast relies on userData pointing to a ConcussionVisit, so this callback fits only a
    // filter set up as in ConcussionQueryClients.
    const auto* v = static_cast<const ConcussionVisit*>(filter->userData);
    ConcussionCandidate candidate{};
    candidate.centre = Vec4_Set(hit->position[0], hit->position[1], hit->position[2], 1.0f);
    candidate.client = hit->client;
    candidate.object = hit->client != nullptr ? hit->client->owner : nullptr;
    // In this query the hit's fraction field carries the radius of the struck sphere, not a share
    // of a path, and is taken over unscaled.
    candidate.radius = hit->fraction;
    // A sphere of the client names its shape; the sphere around a client without any names none.
    candidate.part = hit->shapeIndex != collision::kQueryNoShape ? static_cast<int8_t>(hit->shapeIndex) : -1;
    // The query keeps no best hit; the visit's stop ends it.
    return v->visit(candidate, v->user) == kConcussionCandidateStop ? 2 : 1;
}
void ConcussionQueryClients(const Vec4& centre, float radius, goGameObject* ignored,
                            int32_t (*visit)(const ConcussionCandidate& candidate, void* user), void* user) {
    ConcussionVisit v{visit, user};
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    // Keeps one object out of the candidates. The rest of the filter stays at its defaults apart
    // from the callback and its data.
    filter.ExcludeGameObject = ignored;
    filter.hitCallback = &ConcussionCandidateHit;
    filter.userData = &v;
    float point[4];
    Vec4_Store(centre, point);
    // The fourth component is forced to 1, so the centre counts as a point whatever the caller's
    // vector holds there.
    point[3] = 1.0f;
    // The call needs a place for a result, but nothing reads it: the candidates have already
    // reached the visitor through the callback.
    collision::QueryHit result;
    (void)collision::QueryClientSpheres(point, radius, &filter, &result);
}
// The handle of the creature its running moves aim at (the collision window's target rules).
uint64_t ConcussionTargetHandle(goSoldier* creature) {
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    const goCreature* target = moves != nullptr ? moves->GetTargetCreature() : nullptr;
    // 0 stands for no creature, no move system and no target alike.
    return target != nullptr ? target->handle : 0;
}
// The name of the source's active move travels with each of its concussion's hits.
uint64_t ConcussionMoveValue(goSoldier* creature) {
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    const dc::tMove* move = moves != nullptr ? moves->GetActiveMoveData() : nullptr;
    // 0 when the creature has no active move, so a hit queued with move value 0 came from no named
    // move.
    return move != nullptr ? move->MoveName : 0;
}
// A creature's concussion hit joins the combat pass's queue, applied with the pass's hits
// through the hit pipeline from the description's collision window.
void ConcussionHitEventQueue(const ConcussionHitEvent& event) {
    // Zeroed first, so each field not set below, the surface among them, reaches the queue as null
    // or 0.
    CombatHit hit{};
    hit.contact.transform = event.world;
    hit.contact.words[0] = event.sourceData;
    hit.contact.word = event.moveValue;
    hit.contact.one = 1;
    hit.contact.victimCreature = event.victim;
    hit.contact.collision = event.collision;
    hit.contact.definitionIndex = -1;
    // Attacker and victim are both given as creature and as object. The creature may be null for
    // plain objects, while owner and object name the same game object on each side.
    hit.attacker.creature = event.source;
    hit.attacker.owner = event.attackerObject;
    hit.attacker.object = event.attackerObject;
    hit.victim.owner = event.victimObject;
    hit.victim.object = event.victimObject;
    hit.victim.creature = event.victim;
    hit.victim.collidable = event.victimClient;
    // A struck sphere's surface record goes with the hit, as the pass's own hits carry theirs.
    const CollisionClientData* data = event.victimClient != nullptr ? event.victimClient->Data() : nullptr;
    // The part must name a real shape. The sign is tested before the cast, because -1 as an
    // unsigned number would be 4294967295. With 3 shapes, parts 0 to 2 pass, while 3 and the -1 of
    // a client without shapes leave the surface null.
    if (data != nullptr && data->collidable != nullptr && event.part >= 0 &&
        static_cast<uint32_t>(event.part) < data->GetShapeCount()) {
        hit.victim.surface = data->GetShapeSurface(static_cast<uint32_t>(event.part));
        // The per-shape surface array may be absent even when the shape exists; the byte is then
        // 0.
        hit.victimSurfaceByte =
            data->shapeSurface != nullptr ? static_cast<uint8_t>(data->shapeSurface[event.part]) : 0;
    }
    hit.point = event.position;
    hit.normal = event.normal;
    hit.used = 1;
    (void)CombatHitQueue_Push(hit);
}
// A breakable part of a creature under a reactive (passive) brain is struck whatever the
// collision window's target rules say.
bool ConcussionControllerQuery4(goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    // Null creature or no brain gives false, which leaves the target rules in force.
    return brain != nullptr && brain->AsReactive() != nullptr;
}
uint32_t ConcussionPartSurface(CollisionClient* client, int8_t part) {
    // Takes the part as the candidate carries it, -1 for "no shape" included, and leaves that case
    // to the client's own function.
    return CollisionClient_ShapeSurfaceFlags(client, part);
}
// What concussions still ask of the creatures' reactions and of material effects: neutral answers.
bool ConcussionReaction(goSoldier*, goSoldier*, const dc::tCollision*, uint64_t, uint64_t) {
    // True lets the hit go ahead. A neutral false would stop all the hits that ask for this
    // reaction.
    Seam(S::kConcussion_Services);
    return true;
}
void ConcussionWildlife(goGameObject* object) {
    goGameObjectController* body = object != nullptr ? object->controller : nullptr;
    // The kind test is what makes the cast valid: only a controller marked as wildlife is treated
    // as goWildlife. Other objects, and objects without a controller, are left alone.
    if (body != nullptr && body->kind == kGoControllerWildlife) static_cast<goWildlife*>(body)->Kill();
}
void ConcussionMfx(const ConcussionMfxRay&, goSoldier*) {
    Seam(S::kConcussion_Services);
}
// A concussion's post-effect: the entry's record (or the one its name finds in the package) on
// the creature's object, held until released, with the entry's tweens.
uint64_t ConcussionStartBlend(const dc::tConcussionEffect& entry, goSoldier* creature, wadContext* package) {
    // The view is found from the entry's address, and the name and record references are then
    // resolved through it. Pass the loaded entry itself and not a copy on the stack.
    const WadDataView view = Pickups_ViewOf(&entry);
    const char* name = entry.EffectName != nullptr ? view.Text(entry.EffectName) : nullptr;
    const auto* record = entry.Effect != nullptr ? view.Record<dc::tEffectParm>(entry.Effect) : nullptr;
    // Either a record or a non-empty name is enough. With neither there is nothing to blend, and 0
    // tells the caller that no effect was started.
    if (record == nullptr && (name == nullptr || name[0] == '\0')) return 0;
    fxBlenderTarget target;
    target.Init(name, record, nullptr, creature != nullptr ? creature->gameObject : nullptr, package,
                nullptr);
    dc::tActionEffect parameters{};
    parameters.TweenIn = entry.TweenIn;
    parameters.TweenOut = entry.TweenOut;
    // Goes with kHold_Forever below: no duration limits the blend, so TweenIn brings it in and it
    // then stays until it is stopped.
    parameters.Duration = -1.0f;
    parameters.Weight = 1.0f;
    parameters.Priority = INT_MIN + 1; // the record's own
    fxBlendId id = 0;
    fxBlend_Start(&id, target, kHold_Forever, &parameters, 0, kFxTag_ScriptNode);
    // The caller must keep this id and give it to ConcussionReleaseBlend, as the effect does not
    // end by itself.
    return id;
}
void ConcussionReleaseBlend(uint64_t handle) {
    fxBlend_Stop(handle, nullptr);
}

// "OnEnvironmentEvent" on the object's script with the event's table, its requests at once;
// the hook's answer (false without a running script or the hook).
bool EnvironmentHook(goGameObject* object, goSoldier* recipient, const EnvironmentEventRecord& event) {
    static constexpr char kHook[] = "OnEnvironmentEvent";
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !client->IsLive()) return false;
    // Lives until the return, so it is in force while the hook runs. The concussion hook above
    // uses the deferred queue instead because it runs inside a world query.
    ScopedLuaRequestQueueImmediate immediate(client);
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    // Room is asked for before the first push, so this early return leaves the stack as it was
    // found.
    if (!lua_checkstack(L, 8)) return false;
    // A sub-object's hook gets its Level and its object ahead of the table by itself.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, kHook)) return false;
    // The 6 only reserves space for the six possible fields. Each lua_setfield below takes the
    // pushed value off the stack, so the table is again on top and -2 finds it once the next value
    // is pushed.
    lua_createtable(L, 0, 6);
    lua_pushstring(L, event.reactionType);
    lua_setfield(L, -2, "LuaEvent");
    LuaPushCreature(L, recipient);
    lua_setfield(L, -2, "Recipient");
    // The source is kept as an id and resolved at this moment. If the object no longer exists, nil
    // is pushed, and a nil value leaves the field absent from the table.
    LuaPushGameObjectOrNil(L, GameObjectId_ResolveWhole(event.source));
    lua_setfield(L, -2, "SourceObject");
    LuaPushVector(L, event.position);
    lua_setfield(L, -2, "SourcePosition");
    lua_pushinteger(L, event.reactionStage);
    lua_setfield(L, -2, "ReactionStage");
    // Without a banter name the field is left out, so the script reads nil and can test for it
    // directly.
    if (event.banter[0] != '\0') {
        lua_pushstring(L, event.banter);
        lua_setfield(L, -2, "Banter");
    }
    // One argument, the table. The object pushed with the hook is not counted, as in
    // ConcussionHitHook.
    return LuaCallHookBool(client, subObject, kHook, 1, top);
}

} // namespace

void PickupServices_Install() {
    // Value-initialised, so an entry that is not assigned below keeps the struct's default.
    pickup::InstanceHost instances{};
    instances.frameStep = &GameStep;
    instances.uiEvent = &InstanceUiEvent;
    instances.levelEvent = &InstanceLevelEvent;
    instances.activeMoveKey = &ActiveMoveKey;
    instances.busyMove = &BusyMove;
    instances.inSynch = &InSynch;
    instances.vendorOpen = &VendorOpen;
    instances.weaponMode = &WeaponMode;
    instances.matchesEffectFilter = &MatchesEffectFilter;
    instances.cooldownScaleOn = &CooldownScaleOn;
    instances.cooldownRate = &CooldownRate;
    instances.origin = &SlotOrigin;
    instances.meterValue = &MeterValue;
    pickup::Instance_SetHost(instances);
    pickup::Instance_InstallQueries();
    // The orb features emit through the orb emitter, which asks them for its receiver.
    pickup::OrbFeatures_SetEmitter(&OrbEmitter::EmitFromCreature);
    // Copies the services now in place, changes one and installs the copy, so the other orb
    // services stay as they were. Starting from an empty struct would wipe them.
    OrbServices orbs = Orbs();
    orbs.attractReceiver = &pickup::AttractOrbs_FindReceiver;
    Orbs_Install(&orbs);
    PickupCombatServices_Install();
    InventoryHost inventory{};
    inventory.walletHolds = &WalletHolds;
    Inventory_SetHost(inventory);
    PickupsHost host{};
    host.newGamePlus = &GameFlow_IsNewGamePlus;
    host.currentDifficulty = &Difficulty_Get;
    host.moveTarget = &MoveTarget;
    host.lastAttacker = &LastAttacker;
    host.forEachSoldier = &SoldierList_ForEach;
    host.forEachController = &ForEachController;
    host.updateInstances = &UpdateInstances;
    host.slotApply = &pickup::PickupSlot_Apply;
    host.slotIsLoading = &SlotIsLoading;
    host.slotDestroyInstance = &SlotDestroyInstance;
    host.slotRestartTimers = &SlotRestartTimers;
    host.slotChangedBanter = &SlotChangedBanter;
    host.levelEventsRunning = &LevelEventsRunning;
    host.postLevelEvent = &PostLevelEvent;
    host.controllerHandle = &CreatureHandle;
    host.markerId = &MarkerId;
    host.groupValue = &GroupValue;
    host.showJoint = &ShowJoint;
    host.creatureName = &CreatureName;
    host.soldierInvulnerable = &SoldierInvulnerable;
    host.thrownHitActive = &ThrownHitActive;
    host.playerStateFlags = &PlayerStateFlags;
    // "show" picks the pair of functions and "begin" picks the end of the pair: (true, false) ends
    // a forced show, (false, true) begins a forced hide. Each begin needs its matching end.
    host.healthBarsForced = [](bool show, bool begin) {
        if (show)
            begin ? MarkersForceShowBegin() : MarkersForceShowEnd();
        else
            begin ? MarkersForceHideBegin() : MarkersForceHideEnd();
    };
    host.activateSocketRune = &ActivateSocketRune;
    host.deactivateSocketRune = &DeactivateSocketRune;
    host.playBranch = &PlayFeatureBranch;
    // The creature itself must not be null here; only its object is tested before the marker
    // lookup.
    host.hasMarker = [](goSoldier* creature, uint64_t marker) {
        return creature->gameObject != nullptr &&
               Marker_FindByGameObjectAndId(creature->gameObject, marker) != nullptr;
    };
    PickupsHost_Install(host);
    PickupFxServices_Install();
    PickupFeatureServices_Install();
    CombatStatusHost combat{};
    combat.player = &CombatPlayer;
    combat.aiCount = &AIState_ListCount;
    combat.aiAt = &AIState_ListAt;
    combat.reach = &AINav_CombatReach;
    combat.position = &CreaturePosition;
    combat.announce = &LuaUI_CallEvent;
    combat.forEachCreature = &SoldierList_ForEach;
    combat.objectOf = [](goSoldier* creature) {
        return creature != nullptr ? creature->gameObject : nullptr;
    };
    // Wrapped in a lambda so that the host gets a plain two-argument function.
    combat.hostile = [](goSoldier* a, goSoldier* b) { return Creature_IsHostileTo(a, b); };
    combat.callEnvironmentHook = &EnvironmentHook;
    combat.heldPointOfInterest = &HeldPointOfInterest;
    CombatStatusHost_Install(combat);
    ConcussionHost concussions = ConcussionHost_Get(); // the node spawner stays
    concussions.callHitHook = &ConcussionHitHook;
    concussions.applyPayload = &ConcussionPayload;
    concussions.queryClients = &ConcussionQueryClients;
    concussions.controllerQuery4 = &ConcussionControllerQuery4;
    concussions.targetHandle = &ConcussionTargetHandle;
    concussions.partSurfaceFlags = &ConcussionPartSurface;
    concussions.reactionAccepts = &ConcussionReaction;
    concussions.wildlifeRequest = &ConcussionWildlife;
    concussions.activeMoveValue = &ConcussionMoveValue;
    concussions.queueHitEvent = &ConcussionHitEventQueue;
    concussions.fireMfx = &ConcussionMfx;
    concussions.startBlend = &ConcussionStartBlend;
    concussions.releaseBlend = &ConcussionReleaseBlend;
    // The friendliness rule of every creature-on-creature hit, with the collision's hit-friendly,
    // force-damage and (inverted) ignore-hostile bits: either answer lets the hit through.
    concussions.hostile = [](goSoldier* source, goSoldier* victim, uint32_t flags) {
        // Both answers start at 0, so the hit is refused unless the classification sets one of
        // them.
        uint8_t damage = 0, react = 0;
        // The third bit is inverted: flags 0 passes false, false, true, while flags 0xA000 (0x8000
        // + 0x2000) passes true, false, false. The parameters are positional bools, so a swapped
        // pair would compile unnoticed.
        Creature_ClassifyTarget(source, victim, (flags & 0x2000u) != 0, (flags & 0x4000u) != 0,
                                (flags & 0x8000u) == 0, &damage, &react);
        return damage != 0 || react != 0;
    };
    ConcussionHost_Install(concussions);
    // Concussions are tested inside the creatures' combat pass, their hits dispatched with its own.
    CombatCollisionManager::Instance().queueHitTests = &Concussions_TestHits;
    ReticleServices_Install();
    goCreatureSeams_InstallPickups(&CurrentDifficulty, &SlotName, &PickupSlots_StoreSummary, &AssignPickup);
    PickupServices_InstallPlayerTuning();
    // Read back after the two installs above, so the entries they set are part of the copy. Taking
    // the copy earlier and installing it here could undo them.
    goCreatureSeamHooks creatureHooks = goCreatureSeams_Installed();
    creatureHooks.playerActivatePickup = &PlayerPickups_Select;
    goCreatureSeams_Install(&creatureHooks);
    // Static because its address is handed over: the catalogue has to outlive this function.
    static constexpr CreatureAttributeCatalogue kAttributes{
        &PickupDb_GetAttributeCount, &PickupDb_FindAttributeIndex,
        [](goSoldier* creature) { CreatureAttributes_Recompute(creature, 0); }};
    CreatureAttributes_InstallCatalogue(&kAttributes);
    WadNeighbours_InstallPickups(&CompanionSlots, &CompanionAssign, &CompanionClear, &CompanionRefresh);
}

void PickupServices_InstallPlayerTuning() {
    // Guards the gameOptions hook below, which passes the game flow's options on as they are. If
    // one of the two counts changes alone, the build stops here.
    static_assert(kGameOptionByteCount == kGameOptionCount);
    // Starts from the hooks already installed, so this function changes four entries and keeps the
    // rest.
    PlayerSeamHooks player = PlayerSeams_Installed();
    player.tuning = &PlayerTuningOfGlobal;
    // The lambdas read the state when they are called, so a change of options or a freeze shows at
    // the next question without a new install.
    player.gameOptions = [] { return GameFlow_State().gameOptions; };
    player.optionsLocked = [] { return GameFlow_State().optionsFrozen != 0; };
    // The acquired urns are kept with the settings.
    player.urnsAcquired = [] { return Options_Live().urns; };
    PlayerSeams_Install(&player);
    // The warp gives the player its live loadout again.
    PlayerSpawnHooks spawn = PlayerSpawnHooks_Installed();
    // Added to the spawn hooks already in place, again by copying, changing and installing them.
    spawn.reassignPickups = &PlayerPickups_ReassignAll;
    PlayerSpawnHooks_Install(&spawn);
}

// Writes the pickup entries alone and leaves the caller's other hooks as they are. The struct must
// exist, as the pointer is not tested.
void PickupServices_FillCineHooks(CineNeighbourHooks* hooks) {
    hooks->pickupCount = &PickupDb_GetPickupCount;
    hooks->pickupSlotCount = &PickupDb_GetSlotCount;
    hooks->pickupRecordOfRow = &RecordOfRow;
    hooks->pickupColumn = &PickupDb_GetInfo;
    // The id is checked before the name is asked for, so a row without a pickup gives null.
    hooks->pickupName = [](int32_t record) {
        return PickupDb_IsValidId(record) ? PickupDb_GetName(record) : nullptr;
    };
    hooks->pickupSlotName = &SlotOfRow;
    hooks->pickupStageCount = &StageCount;
    hooks->pickupStageAttributes = &StageAttributes;
    hooks->pickupFindIndexByHash = &PickupDb_FindIndexByHash;
    hooks->pickupStoredValue = &StoredValue;
}

void PickupServices_Report() {
    // Without a bound database there is nothing to count, and no line is written at all.
    if (!PickupDb_IsBound()) return;
    int32_t pickups = 0;
    // The count is an upper bound for the ids and may include gaps, so valid ids are counted one
    // by one. With 100 ids of which 3 are unused, the line reads "97 (ids below 100)".
    for (int32_t id = 0; id < PickupDb_GetPickupCount(); ++id) pickups += PickupDb_IsValidId(id) ? 1 : 0;
    int32_t slots = 0;
    for (int32_t slot = 0; slot < PickupDb_GetSlotCount(); ++slot)
        slots += PickupDb_GetSlotRecord(slot) ? 1 : 0;
    RunReport_Line("pickups: %d (ids below %d), %d slots (ids below %d), %d attributes, explosive id %d",
                   pickups, PickupDb_GetPickupCount(), slots, PickupDb_GetSlotCount(),
                   PickupDb_GetAttributeCount(), PickupDb_ExplosiveId());
    std::string heaps;
    for (int32_t slot = 0; slot < kPickupSlotIdCount; ++slot) {
        const HeapZone* heap = PickupDb_GetSlotHeap(slot);
        // Slots without a heap of their own are skipped, so the list names only those that have
        // one.
        if (heap == nullptr) continue;
        // snprintf cuts the text to 95 characters and a terminator, so a long heap name is
        // shortened and can't run over the buffer.
        char line[96];
        // The separator is written only once the list has text, which gives a form like: slot 0
        // "A", slot 4 "B".
        std::snprintf(line, sizeof line, "%sslot %d \"%s\"", heaps.empty() ? "" : ", ", slot, heap->name);
        heaps += line;
    }
    // The brackets depend on the list: with no heap named, the line ends right after the count.
    RunReport_Line("pickup slot heaps: %d%s%s%s", PickupDb_GetSlotHeapCount(), heaps.empty() ? "" : " (",
                   heaps.c_str(), heaps.empty() ? "" : ")");
}
