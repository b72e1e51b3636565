// The creature's state queries, its read-only properties and its availability and action-rank
// queries. Each reads argument 1 with LuaCheckSoldier unless noted; "no value" answers return
// nothing at all, so a script's select('#', ...) sees 0.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_local_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

#include <cstring>
#include <iterator>

namespace {

// Fetched anew at each use instead of being cached here. The entries are optional hooks: a caller
// tests the one it needs for null first and otherwise gives a neutral answer such as 0, false, an
// empty vector or no value.
const LuaCreatureServices& StateServices() {
    return LuaCreatureServices_Get();
}

// Resets the output before asking the hook, so a caller that discards the result still reads the
// struct's defaults when no hook is installed. Callers that must tell "no state" from a default
// state check the returned bool, as IsPlayingMove does.
bool MoveState(goSoldier* creature, LuaCreatureMoveState* out) {
    *out = LuaCreatureMoveState{};
    return StateServices().moveState != nullptr && StateServices().moveState(creature, out);
}

// Drops the fourth lane: a script vector is built from three floats.
void PushVec(lua_State* L, Vec4 v) {
    const float xyz[3] = {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
    LuaPushVector(L, xyz);
}

// Reads exactly three floats, so a four-float buffer such as the one in GetVelocity can be passed
// as it is.
void PushFloats(lua_State* L, const float* xyz) {
    LuaPushVector(L, xyz);
}

// Related objects

int GetGameObject(lua_State* L) {
    LuaPushGameObjectHandle(L, LuaCheckSoldier(L, 1)->gameObject);
    return 1;
}

// Goes from the creature to its controller and back to the creature that the AI side records. A
// creature with no controller, or one whose controller is not an AI, ends in a push of null rather
// than an error. GetPlayer follows the same path for players.
int GetAI(lua_State* L) {
    goCreatureController* brain = LuaCheckSoldier(L, 1)->GetController();
    goAI* ai = brain != nullptr ? brain->AsAI() : nullptr;
    LuaPushCreature(L, ai != nullptr ? ai->creature : nullptr);
    return 1;
}

int GetPlayer(lua_State* L) {
    goCreatureController* brain = LuaCheckSoldier(L, 1)->GetController();
    goPlayer* player = brain != nullptr ? brain->AsPlayer() : nullptr;
    LuaPushCreature(L, player != nullptr ? player->creature : nullptr);
    return 1;
}

// Boxes the spawn record by pointer, so the script refers to the record itself and not to a copy.
// The const_cast is there only because the box takes a mutable pointer; nothing is written here.
int GetCreatureTweaks(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    BoxAndMemoizePointer(L, const_cast<dc::tCreature*>(creature->spawnRecord),
                         LuaDataTypes_Find("tCreature", kLuaClassDcPointer));
    return 1;
}

// The clip length comes from the hook unscaled, and is 0 when there is no hook.
int GetAnimTimeTotalTime(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushnumber(L, StateServices().animClipLength != nullptr ? StateServices().animClipLength(creature)
                                                                : 0.0f);
    return 1;
}

// Motion

int GetLastMovement(lua_State* L) {
    // One hook fills both motion vectors, so this method and GetImpulse each ask for the pair and
    // push their own half. Both start as zeros, which is the answer without a hook.
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float lastMovement[3] = {}, impulse[3] = {};
    if (StateServices().motionVectors != nullptr)
        StateServices().motionVectors(creature, lastMovement, impulse);
    PushFloats(L, lastMovement);
    return 1;
}

int GetImpulse(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float lastMovement[3] = {}, impulse[3] = {};
    if (StateServices().motionVectors != nullptr)
        StateServices().motionVectors(creature, lastMovement, impulse);
    PushFloats(L, impulse);
    return 1;
}

int GetVelocity(lua_State* L) {
    float v[4];
    LuaCheckSoldier(L, 1)->GetVelocity(v);
    PushFloats(L, v);
    return 1;
}

// Acts on the creature at once, unlike TriggerMoveEvent, which posts a request for later.
int SetImpulse(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    float v[4] = {0, 0, 0, 0};
    // Argument 2 may fail to convert, and the partly written vector is then cleared, so the
    // impulse has a zero direction. Argument 3 is stricter: a strength that is not a number raises
    // a Lua error before anything is applied.
    if (!LuaToVector(L, 2, v)) v[0] = v[1] = v[2] = 0.0f;
    const float strength = static_cast<float>(luaL_checknumber(L, 3));
    creature->ApplyImpulse(Vec4_Set(v[0], v[1], v[2], 0.0f), strength);
    return 0;
}

// Without a hook the scale is 1, the neutral value for a factor, where the other numeric queries
// fall back to 0.
int GetUnitTime(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushnumber(L, StateServices().objectTimeScale != nullptr
                          ? StateServices().objectTimeScale(creature->gameObject)
                          : 1.0f);
    return 1;
}

int GetCameraTargetPosition(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    Vec4 point;
    creature->GetCameraTargetPoint(&point);
    PushVec(L, point);
    return 1;
}

// The attacker is kept as an object id and resolved at the time of the call. With no hook the id
// is 0. GetLastAttacked does the same from a typed handle, so the two need different resolvers.
int GetLastAttacker(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint64_t id = StateServices().lastAttacker != nullptr ? StateServices().lastAttacker(creature) : 0;
    LuaPushCreature(L, LuaCreature_SoldierOfId(id));
    return 1;
}

int GetLastAttacked(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const TypedHandle handle =
        StateServices().lastAttacked != nullptr ? StateServices().lastAttacked(creature) : 0;
    LuaPushCreature(L, TypedHandle_GetSoldier(handle));
    return 1;
}

// Health and state

// The health meter is the creature's first meter record; its maximum is attribute-scaled (0
// without a definition, a creature without a health record).
float Health(goSoldier* creature) {
    // Relies on meterRecords having an entry 0; there is no check here. GetHitPoints, HitPoints
    // and PercentageOfHealth read health through this function.
    return creature->meterRecords[0].value;
}
float MaxHealth(goSoldier* creature) {
    return creature->meterRecords[0].GetMax();
}

int GetHitPoints(lua_State* L) {
    lua_pushnumber(L, Health(LuaCheckSoldier(L, 1)));
    return 1;
}

int IsDead(lua_State* L) {
    lua_pushboolean(L, LuaCheckSoldier(L, 1)->IsDead());
    return 1;
}

// Tests for the one death state 1, independently of IsDead, which asks the creature itself. A
// script should not take one answer as the negation of the other.
int IsDying(lua_State* L) {
    lua_pushboolean(L, LuaCheckSoldier(L, 1)->deathState == 1);
    return 1;
}

// Both bounds are inclusive. The rows below bind the ranges: IsOnGround is 1 to 2, so ground state
// 2 answers true and 3 answers false, while IsJumping, IsFalling and IsInAir each take a single
// state (3, 4 and 5). State 4 therefore counts as falling but not as in the air.
template <int kLow, int kHigh> int GroundStateIn(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    lua_pushboolean(L, move.groundState >= kLow && move.groundState <= kHigh);
    return 1;
}

// True for either side of a sync move. IsSyncMaster and IsSyncSlave split that set without
// overlap: a creature flagged both master and linked is reported as master only.
int IsDoingSyncMove(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    lua_pushboolean(L, move.syncMaster || move.syncLinked);
    return 1;
}

int IsSyncMaster(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    lua_pushboolean(L, move.syncMaster);
    return 1;
}

int IsSyncSlave(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    lua_pushboolean(L, !move.syncMaster && move.syncLinked);
    return 1;
}

// The kind test stands first, so the hook is only called for creatures that pass it; others get
// false. IsInVehicle keeps the same order.
int IsWeaponEmbedded(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushboolean(L, LuaCreature_IsSoldierKind(creature) && StateServices().weaponEmbedded != nullptr &&
                           StateServices().weaponEmbedded(creature));
    return 1;
}

int IsInVehicle(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushboolean(L, LuaCreature_IsSoldierKind(creature) && StateServices().inVehicle != nullptr &&
                           StateServices().inVehicle(creature));
    return 1;
}

// Moves

int IsPlayingMove(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // Move names are compared as hashes, and the script's spelling is hashed without regard to
    // case. The names in the move state have to be hashed the same way to match.
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    LuaCreatureMoveState move;
    // Stays false when there is no move state, so the script gets a boolean either way.
    bool playing = false;
    if (MoveState(creature, &move))
        for (int32_t i = 0; i < move.moveCount && !playing; ++i) playing = move.moves[i].name == hash;
    lua_pushboolean(L, playing);
    return 1;
}

int IsInNavigationMove(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    lua_pushboolean(L, move.navigationMove);
    return 1;
}

// Takes the first move in the list that carries the drives flag and ignores later ones. The
// fraction is pushed unscaled, and it is 0 when there is no move state or no move drives.
int GetActiveMovePercent(lua_State* L) {
    LuaCreatureMoveState move;
    float fraction = 0.0f;
    if (MoveState(LuaCheckSoldier(L, 1), &move))
        for (int32_t i = 0; i < move.moveCount; ++i)
            if ((move.moves[i].flags & kLuaCreatureMoveDrives) != 0) {
                fraction = move.moves[i].fraction;
                break;
            }
    lua_pushnumber(L, fraction);
    return 1;
}

int GetContext(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    // The default applies only if no listed move has a context of its own. The first nonzero one
    // wins: with contexts 0, 7 and 9 in list order the answer is 7.
    uint64_t context = move.defaultContext;
    for (int32_t i = 0; i < move.moveCount; ++i)
        if (move.moves[i].context != 0) {
            context = move.moves[i].context;
            break;
        }
    // Pushed as a large integer because a Lua number held as a double is exact only up to 2^53,
    // and a 64-bit context can exceed that.
    LuaPushLargeInteger(L, context);
    return 1;
}

int GetPhase(lua_State* L) {
    LuaCreatureMoveState move;
    (void)MoveState(LuaCheckSoldier(L, 1), &move);
    // An override of 255 means none is set, so 255 cannot itself be used as an override phase.
    const uint8_t phase = move.phaseOverride != 255 ? move.phaseOverride : move.phaseBase;
    // Scripts count phases from 1: with no override and a base of 0 the answer is 1, and an
    // override of 2 gives 3. The sum is done in double, so it cannot wrap at 8 bits.
    lua_pushnumber(L, double(phase) + 1.0);
    return 1;
}

int TriggerMoveEvent(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // An empty name returns before the queue is touched, so no request is posted for it.
    if (name[0] == '\0') return 0;
    // A creature steered by another AI than the one whose script runs is refused.
    goCreatureController* brain = creature->GetController();
    goAI* ai = brain != nullptr ? brain->AsAI() : nullptr;
    // Push takes a blank request and returns the queued one, which is then filled in place. The
    // fields below must be set before the queue runs.
    ModifyMoveSystemRequest* request = LuaCreature_QueueForAI(L, ai)->Push(ModifyMoveSystemRequest());
    // The request holds the object's id, not its pointer, so it does not depend on the creature's
    // address staying valid until it is executed.
    request->target = GameObjectId_Of(creature->gameObject);
    request->commandValue = 0;
    request->moveEvent = StringHash64NoCase(name);
    return 0;
}

int SetNavBank(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const void* bank = Wad_FindAssetByName(name, creature->objectDataContext, 294);
    if (creature->objectDataContext == nullptr) bank = nullptr;
    // The hook is called even when the bank is null, so an implementation of it has to accept a
    // null bank.
    if (StateServices().setNavBank != nullptr) StateServices().setNavBank(creature, bank);
    return 0;
}

// The active weapons as a snapshot of object ids and tweak records, re-resolved at each step.
struct WeaponWalk {
    // Index of the entry the next step hands out. It lives in the userdata, so a walk can be run
    // through once and a second loop needs a new call to IterateActiveWeapons.
    int32_t next;
    int32_t count;
    // Declared with one entry but allocated with as many as the walk needs; count, not the array
    // bound, is the limit.
    struct {
        uint64_t object;
        const void* tweak;
    } entries[1];
};

// Called by Lua's generic for with the walk as its first argument. Returning nothing ends the
// loop, and only the index decides when that happens. Each step returns a fresh table with the
// fields Weapon and Tweak.
int WeaponWalkStep(lua_State* L) {
    auto* walk = static_cast<WeaponWalk*>(lua_touserdata(L, 1));
    if (walk == nullptr || walk->next >= walk->count) return 0;
    const auto& entry = walk->entries[walk->next++];
    lua_createtable(L, 0, 2);
    // The id is resolved at this step rather than when the walk was made, because the loop body
    // may run for a long time or remove objects between steps.
    LuaPushGameObjectHandle(L, LuaCreature_ObjectOfId(entry.object));
    lua_setfield(L, -2, "Weapon");
    BoxAndMemoizePointer(L, const_cast<void*>(entry.tweak), LuaDataTypes_Find("tHand", kLuaClassDcPointer));
    lua_setfield(L, -2, "Tweak");
    return 1;
}

int IterateActiveWeapons(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    constexpr int32_t kCapacity = 64;
    // Plain pointers are held only within this call; what outlives it in the userdata is the
    // objects' ids.
    goGameObject* objects[kCapacity];
    const void* tweaks[kCapacity];
    const int32_t count = StateServices().activeWeapons != nullptr
                              ? StateServices().activeWeapons(creature, objects, tweaks, kCapacity)
                              : -1;
    // A negative count means there is no weapon set, or no hook, and the script gets no iterator.
    // A count of 0 is different: it returns an iterator that ends on its first step.
    if (count < 0) return 0; // no weapon set
    // The hook may report more weapons than it was given room for. With a count of 70 only the 64
    // entries the arrays can hold are used.
    const int32_t n = count > kCapacity ? kCapacity : count;
    lua_pushcfunction(L, &WeaponWalkStep);
    // Sized as the header plus one record per weapon. On a 64-bit target that is 8 + 16 * 3 = 56
    // bytes for three weapons. Room for at least one entry is kept so the block is never smaller
    // than the declared type. Lua's collector owns the memory.
    auto* walk = static_cast<WeaponWalk*>(lua_newuserdata(
        L, offsetof(WeaponWalk, entries) + sizeof(WeaponWalk::entries[0]) * size_t(n > 0 ? n : 1)));
    walk->next = 0;
    walk->count = n;
    for (int32_t i = 0; i < n; ++i)
        walk->entries[i] = {objects[i] != nullptr ? GameObjectId_Of(objects[i]) : 0, tweaks[i]};
    // The step function and its state, in the order a generic for expects; the loop's control
    // value is left out and so is nil.
    return 2;
}

// Looks for an AI other than this creature whose current target is this creature and whose team is
// hostile to it, stopping at the first. Without the AI list or the faction hook the answer is
// false.
int IsTargetedByHostileAI(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    constexpr int32_t kCapacity = 512;
    goSoldier* ais[kCapacity];
    const int32_t n =
        StateServices().aiCreatures != nullptr ? StateServices().aiCreatures(ais, kCapacity) : 0;
    // Bounded by the capacity as well as by the count, in case the hook reports a total larger
    // than the array. AIs past the first 512 are not considered.
    for (int32_t i = 0; i < n && i < kCapacity; ++i) {
        goSoldier* ai = ais[i];
        if (ai == nullptr || ai == creature) continue;
        LuaCreatureMoveState move;
        // The target's tag is compared before it is resolved as a soldier, since a target handle
        // may refer to something else. A creature tag of 0 is rejected first; otherwise a handle
        // whose tag is 0 would pass the comparison.
        if (!MoveState(ai, &move) || TypedHandle_CreatureTag() == 0 ||
            TypedHandle_Tag(move.target) != TypedHandle_CreatureTag() ||
            TypedHandle_GetSoldier(move.target) != creature)
            continue;
        // The creature's team is the first argument and the AI's the second. Keep that order, as
        // the relation need not be symmetric.
        if (StateServices().factionIsHostile != nullptr &&
            StateServices().factionIsHostile(LuaCreature_Team(creature), LuaCreature_Team(ai))) {
            lua_pushboolean(L, 1);
            return 1;
        }
    }
    lua_pushboolean(L, 0);
    return 1;
}

// Constants of the creature's package: read only where the asset lies whole in its package data.
const void* Constant(lua_State* L, uint32_t bytes) {
    // Returns null when the creature has no package context, the name is not found, or fewer than
    // the wanted bytes lie inside the package data. The Lookup functions turn null into no value,
    // so a script can tell a missing constant from one that is 0.
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (creature->objectDataContext == nullptr) return nullptr;
    const void* asset = Wad_FindAssetByName(name, creature->objectDataContext, -1);
    if (asset == nullptr || !Creature_DataView(asset).Holds(asset, bytes)) return nullptr;
    return asset;
}

int LookupConstant(lua_State* L) {
    const void* asset = Constant(L, 4);
    if (asset == nullptr) return 0;
    int32_t value;
    // Copied bytewise, so the asset needs no particular alignment and is not read through a
    // pointer of another type. The caller asked Constant for the same 4 bytes that are copied;
    // change both together. The value is signed, so four 0xFF bytes give -1.
    std::memcpy(&value, asset, sizeof value);
    lua_pushnumber(L, value);
    return 1;
}

int LookupFloatConstant(lua_State* L) {
    const void* asset = Constant(L, 4);
    if (asset == nullptr) return 0;
    float value;
    std::memcpy(&value, asset, sizeof value);
    lua_pushnumber(L, value);
    return 1;
}

int LookupHashConstant(lua_State* L) {
    const void* asset = Constant(L, 8);
    if (asset == nullptr) return 0;
    uint64_t value;
    std::memcpy(&value, asset, sizeof value);
    // A hash uses the full 64 bits, which a plain Lua number could round.
    LuaPushLargeInteger(L, value);
    return 1;
}

// Move collections: the asset of the name in the creature's package, read only inside its data.
const LuaClassDesc* MoveCollectionClass() {
    // The same class record is used to box a collection in FindMoveCollection and to recognise it
    // in IsDoingCollectionMove. If the two asked for different classes, no box would be accepted.
    return LuaDataTypes_Find("tMoveCollection", kLuaClassDcPointer);
}

int FindMoveCollection(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const LuaClassDesc* desc = MoveCollectionClass();
    if (creature->objectDataContext == nullptr || desc == nullptr) return 0;
    const void* asset = Wad_FindAssetByName(name, creature->objectDataContext, -1);
    // Record yields the typed pointer only if the whole structure lies in the package data, so an
    // asset too near the end is answered with no value.
    const auto* collection =
        asset != nullptr ? Creature_DataView(asset).Record<dc::tMoveCollection>(asset) : nullptr;
    if (collection == nullptr) return 0;
    BoxAndMemoizePointer(L, const_cast<dc::tMoveCollection*>(collection), desc);
    return 1;
}

// Answers true when a move now playing is named in the collection, and otherwise returns nothing
// rather than false. In a condition both read the same, but a count of the results differs.
int IsDoingCollectionMove(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const LuaClassDesc* desc = MoveCollectionClass();
    // The class is compared by the address of its descriptor, and a full userdata must also be at
    // least a box long. Anything else raises a Lua error. The raise must not return, since the
    // next statement reads the box's body.
    const LuaUntagged box = LuaUntagUserdata(L, 2);
    if (desc == nullptr || box.body == nullptr || box.desc != desc ||
        (lua_type(L, 2) == LUA_TUSERDATA && lua_rawlen(L, 2) < kLuaBoxSize))
        LuaRaiseUnboxError(L, 2, desc);
    const auto* collection =
        reinterpret_cast<const dc::tMoveCollection*>(static_cast<const LuaBoxBody*>(box.body)->word1);
    // The pointer comes from a box the script may have kept, so the record is checked against the
    // package data again before its move list is read. The list and the move records are then
    // checked through the same view.
    const WadDataView view = Creature_DataView(collection);
    if (view.Record<dc::tMoveCollection>(collection) == nullptr) return 0;
    uint32_t count = 0;
    dc::tMove* const* moves = view.Elements(collection->Moves, &count);
    LuaCreatureMoveState move;
    if (moves == nullptr || !MoveState(creature, &move)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tMove* record = view.Record<dc::tMove>(moves[i]);
        // One unreadable move is passed over; the remaining ones can still match.
        if (record == nullptr) continue;
        for (int32_t k = 0; k < move.moveCount; ++k)
            if (move.moves[k].name == record->MoveName) {
                lua_pushboolean(L, 1);
                return 1;
            }
    }
    return 0;
}

int IsAllowUseWorldHack(lua_State* L) {
    lua_pushboolean(L, StateServices().allowUseWorld != nullptr && StateServices().allowUseWorld());
    return 1;
}

int IsPlayerEnteringBoatFromCheckpoint(lua_State* L) {
    lua_pushboolean(L, StateServices().enteringBoatFromCheckpoint != nullptr &&
                           StateServices().enteringBoatFromCheckpoint());
    return 1;
}

// A constant answer: false, whatever argument 1 is. The argument is not checked either.
int DebugIsSelectedCreature(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

int DebugGetMotionDebuggerRecordLocation(lua_State* L) {
    const float zero[3] = {0, 0, 0};
    LuaPushVector(L, zero);
    return 1;
}

// Availability and action ranks

bool IsAvailable(goSoldier* creature, int32_t kind) {
    return creature->IsAvailable(kind);
}

// The kinds follow the order of the availability flags: 0 sync, 1 banter, 2 in level, 3 combat, 4
// unoccupied. Kind 3 has its own function because a further switch applies to it.
template <int kKind> int AvailableFor(lua_State* L) {
    lua_pushboolean(L, IsAvailable(LuaCheckSoldier(L, 1), kKind));
    return 1;
}

int IsAvailableForCombat(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // The switch overrides the creature's own state: while it is on, no creature is available for
    // combat.
    const bool off = StateServices().combatSwitch != nullptr && StateServices().combatSwitch();
    lua_pushboolean(L, !off && IsAvailable(creature, 3));
    return 1;
}

// Ranks are looked up by object id. False means there is no hook or no rank for this creature, and
// the outputs should then not be used.
bool Rank(goSoldier* creature, uint8_t* rank, int32_t* ordinal) {
    return StateServices().actionRank != nullptr &&
           StateServices().actionRank(GameObjectId_Of(creature->gameObject), rank, ordinal);
}

int GetActionRank(lua_State* L) {
    uint8_t rank = 0;
    int32_t ordinal = 0;
    if (!Rank(LuaCheckSoldier(L, 1), &rank, &ordinal)) return 0;
    lua_pushnumber(L, ordinal);
    return 1;
}

int GetActionRankOrdinal(lua_State* L) {
    uint8_t rank = 0;
    int32_t ordinal = 0;
    if (!Rank(LuaCheckSoldier(L, 1), &rank, &ordinal)) return 0;
    // The stored ordinal counts from 0 and the script's from 1, so 0 is answered as 1. A creature
    // without a rank gets no value instead of a 0.
    lua_pushnumber(L, double(ordinal) + 1.0);
    return 1;
}

// Normalises the list: a null pointer, a negative count or a missing hook all come back as 0, so
// callers can loop or index by the count alone. The ids stay the property of whoever supplied them
// and are not freed here.
int32_t RankedIds(const uint64_t** ids) {
    *ids = nullptr;
    const int32_t n = StateServices().rankedIds != nullptr ? StateServices().rankedIds(ids) : 0;
    return *ids != nullptr && n > 0 ? n : 0;
}

int GetNearestCreatureWithActionRank(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // A wider number wraps into the byte: 257 selects rank 1.
    const uint8_t wanted = uint8_t(LuaCheckInt64(L, 2)) /* the low 8 bits */;
    Vec4 p;
    creature->GetWorldPosition(&p);
    const uint64_t* ids = nullptr;
    const int32_t n = RankedIds(&ids);
    goSoldier* best = nullptr;
    float bestDistance = 3.4028235e38f;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t rank = 0;
        int32_t ordinal = 0;
        if (StateServices().actionRank == nullptr || !StateServices().actionRank(ids[i], &rank, &ordinal) ||
            rank != wanted)
            continue;
        goSoldier* other = LuaCreature_SoldierOfId(ids[i]);
        if (other == nullptr) continue; // gone, or no creature's object
        Vec4 q;
        other->GetWorldPosition(&q);
        const float x = Vec4_GetX(q) - Vec4_GetX(p), y = Vec4_GetY(q) - Vec4_GetY(p),
                    z = Vec4_GetZ(q) - Vec4_GetZ(p);
        // Squared distance is enough for ordering, so no root is taken: an offset of (3, 4, 0)
        // gives 25. With the strict comparison below, creatures at equal distance resolve to the
        // one listed first.
        const float d = x * x + y * y + z * z;
        if (d < bestDistance) {
            bestDistance = d;
            best = other;
        }
    }
    // Still null when no listed creature has the rank, so this pushes one result in that case too.
    LuaPushCreature(L, best);
    return 1;
}

int GetCreatureWithOrdinalRank(lua_State* L) {
    // Argument 1 is the rank here, not a creature, which is why this is a static. Ranks start at
    // 1: argument 1 reads ids[0], while 0 or anything past the list leads to a push of null.
    const int64_t index = LuaCheckInt64(L, 1) - 1;
    const uint64_t* ids = nullptr;
    const int32_t n = RankedIds(&ids);
    LuaPushCreature(L, index >= 0 && index < n ? LuaCreature_SoldierOfId(ids[index]) : nullptr);
    return 1;
}

// Properties

LuaCreatureProbe Probe(goSoldier* creature) {
    LuaCreatureProbe probe;
    // A probe that fails may have written part of the struct, so it is replaced by a default one.
    // The property getters then see defaults rather than a mix.
    if (StateServices().probe != nullptr && !StateServices().probe(creature, &probe))
        probe = LuaCreatureProbe{};
    return probe;
}

int GroundLevel(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    wadContext* level =
        StateServices().groundLevel != nullptr ? StateServices().groundLevel(creature) : nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // pushLevel leaves its value on the stack only when it returns true; in the other cases nil is
    // pushed, so the property has exactly one result.
    if (level == nullptr || hooks.pushLevel == nullptr || !hooks.pushLevel(L, level)) lua_pushnil(L);
    return 1;
}

// EXPR is evaluated with the probe in scope as p, so the name p is part of the macro's contract.
#define WYRM_PROBE_BOOL(NAME, EXPR)                                                                          \
    int NAME(lua_State* L) {                                                                                 \
        const LuaCreatureProbe p = Probe(LuaCheckSoldier(L, 1));                                             \
        lua_pushboolean(L, EXPR);                                                                            \
        return 1;                                                                                            \
    }
// The probe runs again for each property read; nothing is shared between two reads in the same
// script line.
#define WYRM_PROBE_NUMBER(NAME, FIELD)                                                                       \
    int NAME(lua_State* L) {                                                                                 \
        lua_pushnumber(L, Probe(LuaCheckSoldier(L, 1)).FIELD);                                               \
        return 1;                                                                                            \
    }
// The ledge test accepts either the way down or the wall jump. DistanceToVault and
// CollisionProbeDistance both read forwardDistance, so they differ in name only.
WYRM_PROBE_BOOL(HasValidDistanceToTraverseDown, p.downValid)
WYRM_PROBE_BOOL(HasValidDistanceToJumpWall, p.wallJumpValid)
WYRM_PROBE_BOOL(HasValidDistanceToLedge, p.downValid || p.wallJumpValid)
WYRM_PROBE_BOOL(HasValidDistanceToVault, p.vaultValid)
WYRM_PROBE_BOOL(HasValidDistanceToJump, p.jumpValid)
WYRM_PROBE_NUMBER(DistanceToLedge, ledgeDistance)
WYRM_PROBE_NUMBER(DistanceDown, downDistance)
WYRM_PROBE_NUMBER(DistanceToVault, forwardDistance)
WYRM_PROBE_NUMBER(CollisionProbeDistance, forwardDistance)
WYRM_PROBE_NUMBER(JumpDistance, jumpDistance)
WYRM_PROBE_NUMBER(JumpHeight, jumpHeight)
#undef WYRM_PROBE_BOOL
#undef WYRM_PROBE_NUMBER

int JumpDirection(lua_State* L) {
    // The probe is a temporary that lasts until this statement ends, which covers the push.
    // Keeping the pointer in a variable for a later statement would not be covered.
    PushFloats(L, Probe(LuaCheckSoldier(L, 1)).jumpDirection);
    return 1;
}

int LedgeNormal(lua_State* L) {
    PushFloats(L, Probe(LuaCheckSoldier(L, 1)).ledgeNormal);
    return 1;
}

int SpawnPosition(lua_State* L) {
    PushVec(L, LuaCheckSoldier(L, 1)->spawnTransform.r[3]);
    return 1;
}

int SpawnFacing(lua_State* L) {
    // Forward is the negated third row of the transform: an identity rotation has (0, 0, 1) there
    // and faces (0, 0, -1), the same direction the warp helpers use for heading 0.
    PushVec(L, Vec4_Neg(LuaCheckSoldier(L, 1)->spawnTransform.r[2]));
    return 1;
}

int HitPoints(lua_State* L) {
    lua_pushnumber(L, Health(LuaCheckSoldier(L, 1)));
    return 1;
}

int MaxHitPoints(lua_State* L) {
    lua_pushnumber(L, MaxHealth(LuaCheckSoldier(L, 1)));
    return 1;
}

// On a scale of 0 to 100 for health within its maximum: 50 of 200 gives 25. The result is not
// clamped.
int PercentageOfHealth(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float maximum = MaxHealth(creature);
    // Without a maximum (no health record) the share is 0 rather than a division by zero.
    lua_pushnumber(L, maximum != 0.0f ? Health(creature) / maximum * 100.0f : 0.0f);
    return 1;
}

int OwnedPOI(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // The hook does the push itself and must leave exactly one value when it returns true, since
    // that is the count reported to Lua.
    if (StateServices().pushOwnedPOI == nullptr || !StateServices().pushOwnedPOI(L, creature)) return 0;
    return 1;
}

// Takes the script name and its hash from the function's own identifier, so renaming a function
// renames it for scripts. Rows bound to template instances are written out by hand, and there the
// two strings must be kept equal.
#define WYRM_ROW(NAME)                                                                                       \
    { StringHash64(#NAME), #NAME, &NAME }
LuaClassFunctionEntry g_stateRows[] = {
    WYRM_ROW(GetGameObject),
    WYRM_ROW(GetAI),
    WYRM_ROW(GetPlayer),
    WYRM_ROW(GetAnimTimeTotalTime),
    WYRM_ROW(GetCreatureTweaks),
    WYRM_ROW(GetLastMovement),
    WYRM_ROW(GetVelocity),
    WYRM_ROW(GetImpulse),
    WYRM_ROW(SetImpulse),
    WYRM_ROW(GetUnitTime),
    WYRM_ROW(GetCameraTargetPosition),
    WYRM_ROW(GetLastAttacker),
    WYRM_ROW(GetLastAttacked),
    WYRM_ROW(GetHitPoints),
    WYRM_ROW(IsDead),
    WYRM_ROW(IsDying),
    {StringHash64("IsOnGround"), "IsOnGround", &GroundStateIn<1, 2>},
    {StringHash64("IsJumping"), "IsJumping", &GroundStateIn<3, 3>},
    {StringHash64("IsFalling"), "IsFalling", &GroundStateIn<4, 4>},
    {StringHash64("IsInAir"), "IsInAir", &GroundStateIn<5, 5>},
    WYRM_ROW(IsDoingSyncMove),
    WYRM_ROW(IsSyncMaster),
    WYRM_ROW(IsSyncSlave),
    WYRM_ROW(IsWeaponEmbedded),
    WYRM_ROW(IsInVehicle),
    WYRM_ROW(IsPlayingMove),
    WYRM_ROW(IsInNavigationMove),
    WYRM_ROW(GetActiveMovePercent),
    WYRM_ROW(IsAllowUseWorldHack),
    WYRM_ROW(IsPlayerEnteringBoatFromCheckpoint),
    WYRM_ROW(DebugIsSelectedCreature),
    WYRM_ROW(DebugGetMotionDebuggerRecordLocation),
    WYRM_ROW(SetNavBank),
    WYRM_ROW(GetContext),
    WYRM_ROW(GetPhase),
    WYRM_ROW(TriggerMoveEvent),
    WYRM_ROW(IterateActiveWeapons),
    WYRM_ROW(IsTargetedByHostileAI),
    WYRM_ROW(LookupConstant),
    WYRM_ROW(LookupFloatConstant),
    WYRM_ROW(LookupHashConstant),
    WYRM_ROW(FindMoveCollection),
    WYRM_ROW(IsDoingCollectionMove),
    {StringHash64("IsAvailableForSync"), "IsAvailableForSync", &AvailableFor<0>},
    {StringHash64("IsAvailableForBanter"), "IsAvailableForBanter", &AvailableFor<1>},
    {StringHash64("IsAvailableInLevel"), "IsAvailableInLevel", &AvailableFor<2>},
    WYRM_ROW(IsAvailableForCombat),
    {StringHash64("IsUnoccupied"), "IsUnoccupied", &AvailableFor<4>},
    WYRM_ROW(GetActionRank),
    WYRM_ROW(GetActionRankOrdinal),
    WYRM_ROW(GetNearestCreatureWithActionRank),
};

LuaClassFunctionEntry g_propertyRows[] = {
    WYRM_ROW(GroundLevel),
    WYRM_ROW(HasValidDistanceToTraverseDown),
    WYRM_ROW(HasValidDistanceToJumpWall),
    WYRM_ROW(HasValidDistanceToLedge),
    WYRM_ROW(HasValidDistanceToVault),
    WYRM_ROW(HasValidDistanceToJump),
    WYRM_ROW(DistanceToLedge),
    WYRM_ROW(DistanceDown),
    WYRM_ROW(DistanceToVault),
    WYRM_ROW(JumpDistance),
    WYRM_ROW(JumpHeight),
    WYRM_ROW(JumpDirection),
    WYRM_ROW(LedgeNormal),
    WYRM_ROW(CollisionProbeDistance),
    WYRM_ROW(SpawnPosition),
    WYRM_ROW(SpawnFacing),
    WYRM_ROW(HitPoints),
    WYRM_ROW(MaxHitPoints),
    WYRM_ROW(PercentageOfHealth),
    WYRM_ROW(OwnedPOI),
};
// A row added or removed without adjusting this number stops the build.
static_assert(std::size(g_propertyRows) == 20, "the class has twenty properties");

LuaClassFunctionEntry g_rankStatics[] = {
    WYRM_ROW(GetCreatureWithOrdinalRank),
};
#undef WYRM_ROW

} // namespace

// Returns a pointer into a table with static storage, together with its length. The caller must
// not free it, and the length follows the table when rows are added.
LuaCreatureRows LuaCreature_StateMethodRows() {
    return {g_stateRows, int32_t(std::size(g_stateRows))};
}

LuaCreatureRows LuaCreature_PropertyRows() {
    return {g_propertyRows, int32_t(std::size(g_propertyRows))};
}

LuaCreatureRows LuaCreature_RankStaticRows() {
    return {g_rankStatics, int32_t(std::size(g_rankStatics))};
}
