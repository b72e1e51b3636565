/*
 * Gives scripts the Player class: its function tables, the requests behind its setters and the
 * maths for following a creature along a curve. Some functions unbox the player at stack index 1
 * and raise when it is none; others ignore that argument and use the current player. Changes to
 * lock-on, counters and the marked weapon mode are posted as requests, and those that need the
 * player look it up again when they run. Other subsystems are reached through g_services.
 * LuaPlayerClassInit attaches the tables to the class and has to run before scripts can use them.
 */
#include "lua/api/player/lua_player.h"

#include "core/math/cubic_curve.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_interaction.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/pickups/reticle_queries.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_nav_curve.h"
#include "lua/api/combat/lua_counter_requests.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/handles/lua_pad.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "nav/wyp_clients.h"
#include "platform/input/pad_input_state.h"

#include <cmath>

namespace {

// Replaced as a whole by LuaPlayerServices_Set. An entry may be null, so each use tests it first
// and falls back to doing nothing or to an empty answer.
LuaPlayerServices g_services;

constexpr uint64_t kAxeHash = StringHash64NoCase("Axe");
constexpr uint64_t kRidareHash = StringHash64NoCase("Ridare");
// A move (or the move system) with this move flag keeps the player from aiming.
constexpr uint32_t kAimBlockingMoveFlag = 8;

// NaN reads as the lower bound, so a bad distance never reaches the follower as its speed.
float Clamp(float value, float lo, float hi) {
    // The comparison is value >= lo because it is false for NaN, which then gives lo. Testing
    // value < lo first would let NaN through.
    return value >= lo ? (value <= hi ? value : hi) : lo;
}

// Null stands both for no current player and for a player without a creature, so callers need one
// test.
goSoldier* GlobalPlayerCreature() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

void TellLockOn(eLuaLockOnChange change, uint64_t target, bool on) {
    if (g_services.lockOn != nullptr) g_services.lockOn(change, target, on);
}

// The lock-on requests run on the game thread after the script's call.
struct SetLockOnTargetRequest : RequestWithType<SetLockOnTargetRequest> {
    uint64_t target = 0;
    void Execute(RequestContext*) override {
        // The player is looked up when the request runs, as it may have gone since the script's
        // call. Without one the change is dropped.
        if (goPlayer_Current() != nullptr) TellLockOn(eLuaLockOnChange::kSetTarget, target, true);
    }
};
struct ClearLockOnTargetRequest : RequestWithType<ClearLockOnTargetRequest> {
    void Execute(RequestContext*) override {
        if (goPlayer_Current() != nullptr) TellLockOn(eLuaLockOnChange::kClearTarget, 0, false);
    }
};
struct EnableLockOnSystemRequest : RequestWithType<EnableLockOnSystemRequest> {
    uint8_t enabled = 0;
    // Unlike setting and clearing a target, the two switches are passed on even when there is no
    // current player.
    void Execute(RequestContext*) override { TellLockOn(eLuaLockOnChange::kEnableSystem, 0, enabled != 0); }
};
struct EnableLockOnCreatureOverrideRequest : RequestWithType<EnableLockOnCreatureOverrideRequest> {
    uint8_t enabled = 0;
    void Execute(RequestContext*) override {
        TellLockOn(eLuaLockOnChange::kEnableCreatureOverride, 0, enabled != 0);
    }
};

struct MarkCurrentWeaponModeRequest : RequestWithType<MarkCurrentWeaponModeRequest> {
    void Execute(RequestContext*) override {
        goPlayer* player = goPlayer_Current();
        goSoldier* creature = GlobalPlayerCreature();
        // Stores the weapon id itself as the mark. The value 0 means that nothing is marked, so
        // marking while the id is 0 is the same as clearing.
        if (player != nullptr && creature != nullptr) player->markedWeaponMode = creature->currentWeaponId;
    }
};
struct RestoreMarkedWeaponModeRequest : RequestWithType<RestoreMarkedWeaponModeRequest> {
    void Execute(RequestContext*) override {
        goPlayer* player = goPlayer_Current();
        if (player == nullptr || player->markedWeaponMode == 0) return;
        if (g_services.restoreWeaponMode != nullptr)
            g_services.restoreWeaponMode(player, player->markedWeaponMode);
        // The mark is used up by the first restore, even when no service took it. A second restore
        // finds 0 and returns early.
        player->markedWeaponMode = 0;
    }
};
struct ClearMarkedWeaponModeRequest : RequestWithType<ClearMarkedWeaponModeRequest> {
    void Execute(RequestContext*) override {
        if (goPlayer* player = goPlayer_Current()) player->markedWeaponMode = 0;
    }
};

// An optional on/off argument: absent or nil is 0, else an integer (true raises).
bool OptionalSwitch(lua_State* L, int arg) {
    if (lua_isnoneornil(L, arg)) return false;
    return LuaCheckInt32(L, arg) != 0;
}

uint64_t CounterHash(lua_State* L, int arg) {
    // luaL_checkstring raises a Lua error for an argument that is neither a string nor a number,
    // so the hash function does not see null. Names that differ just in case reach the same
    // counter.
    return StringHash64NoCase(luaL_checkstring(L, arg));
}

// Statics

int FindPlayer(lua_State* L) {
    goSoldier* creature = GlobalPlayerCreature();
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    // An object with id 0 counts as no player. The script gets an explicit nil here, not an empty
    // result.
    if (object == nullptr || GameObjectId_Of(object) == 0) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushCreature(L, creature);
    return 1;
}

// Lock-on

goSoldier* LockedTarget(goPlayer* player) {
    // Has to come first: the next line follows the creature and its move system without tests of
    // its own. A handle that no longer resolves gives null, the same answer as no lock at all.
    if (!player->HasLockedTarget()) return nullptr;
    goCreature* target = goCreature::Resolve(player->creature->moveSystem->target.handle);
    return target != nullptr ? LuaCreature_SoldierOf(target->gameObject) : nullptr;
}

int GetLockOnTarget(lua_State* L) {
    goSoldier* target = LockedTarget(LuaCheckPlayer(L, 1));
    // Returns no value at all, which a script's assignment still reads as nil.
    if (target == nullptr) return 0;
    LuaPushCreature(L, target);
    return 1;
}

int IsLockedOnTarget(lua_State* L) {
    lua_pushboolean(L, LockedTarget(LuaCheckPlayer(L, 1)) != nullptr);
    return 1;
}

int SetLockOnTarget(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 2);
    SetLockOnTargetRequest request;
    // The id is stored, not the pointer, because the object may be gone when the request runs. An
    // argument that is no game object raises nothing; the request is posted with target 0.
    request.target = object != nullptr ? GameObjectId_Of(object) : 0;
    LuaPostRequest(L, request);
    return 0;
}

int ClearLockOnTarget(lua_State* L) {
    LuaPostRequest(L, ClearLockOnTargetRequest{});
    return 0;
}

int EnableLockOnSystem(lua_State* L) {
    EnableLockOnSystemRequest request;
    request.enabled = OptionalSwitch(L, 2) ? 1 : 0;
    LuaPostRequest(L, request);
    return 0;
}

// Camera tracking has no switch of its own yet: both post the creature-override request.
int EnableLockOnCreatureOverride(lua_State* L) {
    EnableLockOnCreatureOverrideRequest request;
    request.enabled = OptionalSwitch(L, 2) ? 1 : 0;
    LuaPostRequest(L, request);
    return 0;
}

int UpdateTargetedState(lua_State* L) {
    // Acts at once on the unboxed player, unlike the lock-on setters, which post requests.
    Player_UpdateTargetedState(LuaCheckPlayer(L, 1));
    return 0;
}

// Counters

int GetPlayerCounter(lua_State* L) {
    // This 0 is what the script reads when the lookup finds no such counter and leaves the value
    // alone.
    int32_t value = 0;
    PlayerCounters_Find(CounterHash(L, 2), &value);
    lua_pushnumber(L, value);
    return 1;
}

int SetPlayerCounter(lua_State* L) {
    SetPlayerCounterRequest request;
    request.counter = CounterHash(L, 2);
    request.value = LuaCheckInt32(L, 3);
    // The change is posted, so a read that follows in the same script can still give the old
    // value.
    LuaPostRequest(L, request);
    return 0;
}

int IncrementPlayerCounter(lua_State* L) {
    IncrementPlayerCounterRequest request;
    request.counter = CounterHash(L, 2);
    LuaPostRequest(L, request);
    return 0;
}

int PlayerCounterAdd(lua_State* L) {
    // The name is checked before the amount, so a bad name raises even when the amount is absent.
    // An absent, nil or zero amount posts nothing.
    const uint64_t hash = CounterHash(L, 2);
    if (lua_isnoneornil(L, 3)) return 0;
    const int32_t amount = LuaCheckInt32(L, 3);
    if (amount == 0) return 0;
    PlayerCounterAddRequest request;
    request.counter = hash;
    request.delta = amount;
    LuaPostRequest(L, request);
    return 0;
}

// Weapons

int GetCurrentWeapon(lua_State* L) {
    // A null creature is allowed: the name function answers "Bare" for it, so the script gets a
    // string in each case.
    lua_pushstring(L, GetPlayerWeaponName(GlobalPlayerCreature()));
    return 1;
}

int MarkCurrentWeaponMode(lua_State* L) {
    LuaPostRequest(L, MarkCurrentWeaponModeRequest{});
    return 0;
}

int RestoreMarkedWeapon(lua_State* L) {
    LuaPostRequest(L, RestoreMarkedWeaponModeRequest{});
    return 0;
}

int ClearMarkedWeapon(lua_State* L) {
    LuaPostRequest(L, ClearMarkedWeaponModeRequest{});
    return 0;
}

// Aim

int IsInDebugMovementMode(lua_State* L) {
    // A constant answer; neither the argument nor the player is looked at.
    lua_pushboolean(L, 0);
    return 1;
}

// Without a player nothing blocks aiming.
int CanAim(lua_State* L) {
    const goSoldier* creature = GlobalPlayerCreature();
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    // The move system's own flags and every active move's.
    const bool blocked = moves != nullptr && moves->GetMoveFlags(kAimBlockingMoveFlag) != 0;
    lua_pushboolean(L, blocked ? 0 : 1);
    return 1;
}

int GetReticleState(lua_State* L) {
    const ReticleUiState& ui = Reticle_Get().UiState();
    // Room for the two texts and five flags below. The number is a size hint for Lua, so a further
    // field would still work without changing it.
    lua_createtable(L, 0, 7);
    // lua_pushstring turns a null text into nil, and a field set to nil is absent from the table.
    lua_pushstring(L, ui.hitType);
    lua_setfield(L, -2, "HitType");
    lua_pushstring(L, ui.mechanic);
    lua_setfield(L, -2, "Mechanic");
    const struct {
        const char* name;
        uint8_t value;
    } flags[] = {{"IsMechanicInRange", ui.isMechanicInRange},
                 {"IsMechanicAvailable", ui.isMechanicAvailable},
                 {"IsAiming", ui.isAiming},
                 {"IsInRange", ui.isInRange},
                 {"InvalidTarget", ui.invalidTarget}};
    for (const auto& f : flags) {
        // Pushed as booleans because Lua treats the number 0 as true, so a plain number would make
        // a cleared flag read as set.
        lua_pushboolean(L, f.value != 0 ? 1 : 0);
        lua_setfield(L, -2, f.name);
    }
    return 1;
}

int IsUnderPOIControl(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    // Without the service the answer is false, but an argument that is no player has already
    // raised above.
    const bool under = g_services.underPoiControl != nullptr && g_services.underPoiControl(player->creature);
    lua_pushboolean(L, under ? 1 : 0);
    return 1;
}

// Properties

// The first attached throwable whose weapon is the name's.
int PushThrowable(lua_State* L, uint64_t weapon) {
    goSoldier* creature = LuaCheckPlayer(L, 1)->creature;
    auto* system = creature != nullptr
                       ? static_cast<attachment::AttachmentSystem*>(creature->GetAttachmentSystem())
                       : nullptr;
    attachment::tAttachment* found = system != nullptr ? system->FindThrowableByWeaponId(weapon) : nullptr;
    // An attachment of another kind is treated as not found, and the property then reads as nil.
    if (found == nullptr || found->kind != attachment::eKind::kThrowable) return 0;
    LuaPushGameObjectHandle(L, found->object);
    return 1;
}
int GetAxe(lua_State* L) {
    return PushThrowable(L, kAxeHash);
}
int GetRidare(lua_State* L) {
    return PushThrowable(L, kRidareHash);
}

constexpr uint64_t kCompanionHeadHash = StringHash64NoCase("gobrannochead00");
// The head found last, kept as an id and not as a pointer so that a removed object is noticed when
// it is resolved. It is 0 after a search that found nothing.
uint64_t g_companionHead = 0;

bool IsCompanionHead(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr && StringHash64NoCase(name) == kCompanionHeadHash;
}

// Found without unboxing: the remembered object while it is still the head, else the player's
// attached items are searched.
int GetBrannocHead(lua_State* L) {
    goGameObject* head = GameObjectId_Resolve(g_companionHead);
    // The name is tested again on each call, so a remembered id that resolves to nothing or to
    // some other object starts a new search.
    if (!IsCompanionHead(head)) {
        head = nullptr;
        goSoldier* creature = GlobalPlayerCreature();
        auto* system = creature != nullptr
                           ? static_cast<attachment::AttachmentSystem*>(creature->GetAttachmentSystem())
                           : nullptr;
        if (system != nullptr)
            system->ForEach(0, [&head](attachment::tAttachment* a) {
                // The callback returns nothing and so cannot stop the loop; the null test makes
                // the first match win over later ones.
                if (head == nullptr && IsCompanionHead(a->object)) head = a->object;
            });
        // Storing 0 after a failed search means the next call searches again, so a head attached
        // later is found.
        g_companionHead = head != nullptr ? GameObjectId_Of(head) : 0;
    }
    if (head == nullptr) return 0;
    LuaPushGameObjectHandle(L, head);
    return 1;
}

int GetCanUseWorld(lua_State* L) {
    lua_pushboolean(L, goPlayer_CanUseWorld(LuaCheckPlayer(L, 1)->creature) ? 1 : 0);
    return 1;
}

int GetReticleTargetCreature(lua_State* L) {
    goSoldier* target = Reticle_GetTargetCreature();
    if (target == nullptr) return 0;
    LuaPushCreature(L, target);
    return 1;
}

int GetSonReticleHitData(lua_State* L) {
    const ReticleSonTarget& son = Reticle_Get().Result().sonTarget;
    lua_createtable(L, 0, 3);
    LuaPushVec4(L, son.position);
    lua_setfield(L, -2, "HitPosition");
    // The position above is written whatever the valid flag says. The object is taken from a valid
    // hit that has a client; otherwise null is handed on.
    goGameObject* object = son.valid != 0 && son.client != nullptr ? son.client->owner : nullptr;
    LuaPushGameObjectHandle(L, object);
    lua_setfield(L, -2, "HitGameObject");
    // The hit records the collision node, not a skeleton joint.
    lua_pushnumber(L, -1);
    lua_setfield(L, -2, "HitJointId");
    return 1;
}

int GetPad(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    int32_t index = -1;
    // Without a service, or when it answers false, the script gets nil. The index is read after a
    // true answer, so the starting -1 does not reach the pad.
    if (g_services.padIndex == nullptr || !g_services.padIndex(player, &index)) {
        lua_pushnil(L);
        return 1;
    }
    LuaPad_Push(L, index);
    return 1;
}

int GetCurrentLevelWadName(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    const char* name =
        g_services.levelWadName != nullptr ? g_services.levelWadName(player->creature) : nullptr;
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    return 1;
}

// Leash zones, over the AI's zone search (contexts in list order, clients in storage order)

// The translation of the player object's world matrix; false without an object.
bool PlayerPoint(goPlayer* player, float out[3]) {
    goGameObject* object = player->creature != nullptr ? player->creature->gameObject : nullptr;
    if (object == nullptr) return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    out[0] = Vec4_GetX(world.r[3]), out[1] = Vec4_GetY(world.r[3]), out[2] = Vec4_GetZ(world.r[3]);
    return true;
}

int32_t LeashZones(LuaAILeashZone* out) {
    const auto search = LuaAIServices_Get().leashZones;
    if (search == nullptr) return 0;
    const int32_t n = search(out, kLuaAILeashZoneCapacity);
    // Keeps the count inside the callers' stack arrays: -1 becomes 0, and anything above the
    // capacity becomes the capacity.
    return n < 0 ? 0 : (n > kLuaAILeashZoneCapacity ? kLuaAILeashZoneCapacity : n);
}

bool ZoneContains(const LuaAILeashZone& zone, const float point[3]) {
    const auto contains = LuaAIServices_Get().zoneContains;
    return contains != nullptr && contains(zone.id, point);
}

int GetLeashZone(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    // Made before the position is looked up, so a player without an object still gives the script
    // a table, though an empty one.
    lua_newtable(L);
    float point[3];
    if (!PlayerPoint(player, point)) return 1;
    LuaAILeashZone zones[kLuaAILeashZoneCapacity];
    const int32_t n = LeashZones(zones);
    int32_t listed = 0;
    for (int32_t i = 0; i < n && listed < kLuaAILeashZoneResults; ++i) {
        // Passed-over zones do not advance the list index, so the Lua array has no holes: if zones
        // 0 and 2 hold the point, they become entries 1 and 2. The loop also ends once
        // kLuaAILeashZoneResults names are listed.
        if (zones[i].name == nullptr || !ZoneContains(zones[i], point)) continue;
        lua_pushstring(L, zones[i].name);
        lua_rawseti(L, -2, ++listed);
    }
    return 1;
}

int IsInsideLeashZone(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    float point[3];
    bool inside = false;
    if (PlayerPoint(player, point)) {
        LuaAILeashZone zones[kLuaAILeashZoneCapacity];
        const int32_t n = LeashZones(zones);
        // Zones without a name count here, while GetLeashZone skips them, so this can be true
        // although that list is empty.
        for (int32_t i = 0; i < n && !inside; ++i) inside = ZoneContains(zones[i], point);
    }
    lua_pushboolean(L, inside);
    return 1;
}

int IsInsideNamedLeashZone(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    const char* name = luaL_checkstring(L, 2);
    float point[3];
    bool inside = false;
    if (PlayerPoint(player, point)) {
        LuaAILeashZone zones[kLuaAILeashZoneCapacity];
        const int32_t n = LeashZones(zones);
        for (int32_t i = 0; i < n; ++i) {
            // The comparison respects case, unlike the counter and weapon names. The first zone
            // with the name decides the answer, and later ones with the same name are not asked.
            if (zones[i].name == nullptr || std::strcmp(zones[i].name, name) != 0) continue;
            inside = ZoneContains(zones[i], point);
            break;
        }
    }
    lua_pushboolean(L, inside);
    return 1;
}

// Speed control

// The world-matrix translation of the creature's object (the origin without one).
Vec4 CreaturePoint(goSoldier* creature) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    if (object == nullptr) return Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world.r[3];
}

// Works in three stages: the arguments are checked in stack order, the positions and the stick are
// measured against the curve, and the speed is chosen from both. The script gets four results, the
// speed and then the three locks.
int SpeedControl(lua_State* L) {
    goPlayer* player = LuaCheckPlayer(L, 1);
    const CubicCurve* curve = LuaCheckNavCurve(L, 2)->GetCurve(); // a curve or the unbox error
    goSoldier* creature = LuaToSoldier(L, 3);
    if (creature == nullptr) LuaRaiseUnboxError(L, 3, &g_LuaClassCreature);
    LuaSplineSpeedInput in;
    in.nearDistance = float(luaL_checknumber(L, 4));
    in.nearDistanceAlt = float(luaL_checknumber(L, 5));
    in.farDistance = float(luaL_checknumber(L, 6));
    in.maxDistance = float(luaL_checknumber(L, 7));
    // Follows Lua's idea of truth: absent, nil and false turn it off, while anything else, the
    // number 0 included, turns it on.
    in.useAlt = !(lua_isnoneornil(L, 8) || (lua_isboolean(L, 8) && !lua_toboolean(L, 8)));
    // The movement stick after its dead zones, turned by the camera the controls steer by.
    const ws::Controller* control = player->controlSystem;
    const PadInputState* pad = control != nullptr ? control->Pad() : nullptr;
    const PadStick* stick = pad != nullptr ? &pad->sticks[kPadStickLeft] : nullptr;
    const LuaSplineGeometry g =
        LuaPlayer_MeasureSpline(*curve, CreaturePoint(player->creature), CreaturePoint(creature),
                                stick != nullptr ? stick->outX : 0.0f, stick != nullptr ? stick->outUp : 0.0f,
                                control != nullptr ? control->Frame().camera : Mat44_Identity());
    in.playerParam = g.playerParam;
    in.creatureParam = g.creatureParam;
    in.distance = g.distance;
    in.backward = g.backward;
    const LuaSplineSpeed out = LuaPlayer_ChooseSplineSpeed(in);
    lua_pushnumber(L, out.speed);
    lua_pushboolean(L, out.lockA);
    lua_pushboolean(L, out.lockB);
    lua_pushboolean(L, out.lockC);
    return 4;
}

int PlayerIsNil(lua_State* L) {
    // Uses the form that does not raise, because this question has to be answered for a value that
    // holds no player.
    lua_pushboolean(L, LuaToPlayer(L, 1) == nullptr);
    return 1;
}

// Uses one identifier for the hash, the script name and the function, so renaming a function here
// also renames it for scripts. Entries whose script name differs from the function are written out
// in full.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// Each table is closed by a row of zeros, so new rows go above it.
LuaClassFunctionEntry g_statics[] = {WYRM_ROW(FindPlayer), {0, nullptr, nullptr}};
LuaClassFunctionEntry g_methods[] = {
    WYRM_ROW(CanAim),
    WYRM_ROW(GetReticleState),
    WYRM_ROW(IsUnderPOIControl),
    WYRM_ROW(ClearLockOnTarget),
    WYRM_ROW(ClearMarkedWeapon),
    {StringHash64("EnableLockOnCameraTracking"), "EnableLockOnCameraTracking", &EnableLockOnCreatureOverride},
    WYRM_ROW(EnableLockOnCreatureOverride),
    WYRM_ROW(EnableLockOnSystem),
    WYRM_ROW(GetCurrentWeapon),
    WYRM_ROW(GetLeashZone),
    WYRM_ROW(GetLockOnTarget),
    WYRM_ROW(GetPlayerCounter),
    WYRM_ROW(IncrementPlayerCounter),
    WYRM_ROW(IsInDebugMovementMode),
    WYRM_ROW(IsInsideLeashZone),
    WYRM_ROW(IsInsideNamedLeashZone),
    WYRM_ROW(IsLockedOnTarget),
    WYRM_ROW(MarkCurrentWeaponMode),
    WYRM_ROW(PlayerCounterAdd),
    WYRM_ROW(RestoreMarkedWeapon),
    WYRM_ROW(SetLockOnTarget),
    WYRM_ROW(SetPlayerCounter),
    {StringHash64("SpeedControl_DetermineSplineSpeedAndInputLocks"),
     "SpeedControl_DetermineSplineSpeedAndInputLocks", &SpeedControl},
    WYRM_ROW(UpdateTargetedState),
    {0, nullptr, nullptr},
};
// Attached as getters, so they run when a script reads the field. Pad, Axe, Ridare, CanUseWorld
// and CurrentLevelWadName check the player at index 1; BrannocHead and the two reticle entries do
// not look at it.
LuaClassFunctionEntry g_properties[] = {
    {StringHash64("Pad"), "Pad", &GetPad},
    {StringHash64("Axe"), "Axe", &GetAxe},
    {StringHash64("Ridare"), "Ridare", &GetRidare},
    {StringHash64("BrannocHead"), "BrannocHead", &GetBrannocHead},
    {StringHash64("CanUseWorld"), "CanUseWorld", &GetCanUseWorld},
    {StringHash64("ReticleTargetCreature"), "ReticleTargetCreature", &GetReticleTargetCreature},
    {StringHash64("SonReticleHitData"), "SonReticleHitData", &GetSonReticleHitData},
    {StringHash64("CurrentLevelWadName"), "CurrentLevelWadName", &GetCurrentLevelWadName},
    {0, nullptr, nullptr},
};
#undef WYRM_ROW

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &PlayerIsNil},
    {nullptr, nullptr},
};

// Set on the first initialisation so that the rows are not attached twice.
bool g_ready = false;

} // namespace

// Null has three causes: the value is no soldier, the soldier has no controller, or its controller
// is not a player's. Nothing is raised, so callers that need a player use LuaCheckPlayer.
goPlayer* LuaToPlayer(lua_State* L, int index) {
    goSoldier* creature = LuaToSoldier(L, index);
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    return brain != nullptr ? brain->AsPlayer() : nullptr;
}

goPlayer* LuaCheckPlayer(lua_State* L, int index) {
    goPlayer* player = LuaToPlayer(L, index);
    if (player == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassPlayer);
    return player;
}

// The results are string literals, so a caller may keep the pointer. Any weapon id other than the
// two known hashes reads as "Bare".
const char* GetPlayerWeaponName(const goSoldier* creature) {
    if (creature == nullptr) return "Bare";
    const uint64_t mode = creature->currentWeaponId;
    if (mode == kAxeHash) return "Axe";
    if (mode == kRidareHash) return "Ridare";
    return "Bare";
}

uint64_t LuaPlayer_MarkedWeaponMode() {
    const goPlayer* player = goPlayer_Current();
    // The answer 0 does not tell a missing player from a player without a mark.
    return player != nullptr ? player->markedWeaponMode : 0;
}

// Picks a speed by distance band, and the order of the tests matters. With near 2, far 6, max 10,
// no alternate and the stick not backward: distance 1 gives 0.2 with all locks, 4 gives 2.0, 8
// gives 3.5 and 12 gives 10000 with no locks.
LuaSplineSpeed LuaPlayer_ChooseSplineSpeed(const LuaSplineSpeedInput& in) {
    const float d = in.distance;
    const float near = in.useAlt ? in.nearDistanceAlt : in.nearDistance;
    const float slow = in.backward ? 3.0f : 0.2f;
    // A creature that lies earlier on the curve than the player is handled like one that is too
    // near, and this wins over the far bands whatever the distance.
    if (in.creatureParam < in.playerParam || d <= near) return {slow, true, true, true};
    if (in.maxDistance < d) return {10000.0f, false, false, false};
    if (in.farDistance < d) {
        const float width = in.maxDistance - in.farDistance;
        // Rises from 3 at the far distance to 4 at the maximum, going on from the 3 that the
        // middle band reaches at its end. The backward flag plays no part here.
        const float speed = width > 0.0f ? Clamp((d - in.farDistance) / width + 3.0f, 1.0f, 4.0f) : 4.0f;
        return {speed, false, true, false};
    }
    // Can be true just with the alternate bound in use, as the first test has already taken these
    // distances otherwise. With near 2, alternate 1 and distance 1.5 the speed is the slow one,
    // but the first lock stays open.
    if (d <= in.nearDistance) return {slow, false, true, true};
    // A band of no width (or a NaN bound) answers its clamp bound rather than dividing by it.
    const float width = in.farDistance - in.nearDistance;
    float speed = width > 0.0f ? Clamp((d - in.nearDistance) / width * 2.0f + 1.0f, 1.0f, 4.0f) : 1.0f;
    // Replaces the computed speed over the whole middle band, the same value that backward gives
    // in the near band.
    if (in.backward) speed = 3.0f;
    return {speed, false, true, true};
}

LuaSplineGeometry LuaPlayer_MeasureSpline(const CubicCurve& curve, Vec4 player, Vec4 creature, float stickX,
                                          float stickUp, const Mat44& camera) {
    const float length = curve.endParam;
    const auto param = [&](Vec4 at) {
        // Scales the curve's own parameter to the range 0 to 1: 15 on a curve that ends at 60
        // gives 0.25. A curve of no length places everything at the start, which avoids dividing
        // by zero.
        const float t = length > 0.0f ? curve.FindClosestParam(at) / length : 0.0f;
        return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // NaN reads as the start
    };
    // A vector too short to have a direction is left as it is.
    const auto normalise = [](float v[3]) {
        const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Written as a negated test so that NaN leaves the vector alone too.
        if (!(squared > 1e-30f)) return;
        const float inverse = 1.0f / std::sqrt(squared);
        for (int i = 0; i < 3; ++i) v[i] *= inverse;
    };
    LuaSplineGeometry g;
    g.playerParam = param(player);
    g.creatureParam = param(creature);
    // The distance runs straight from the creature to the point of the curve nearest the player,
    // not to the player. Evaluate takes the curve's own parameter, so the search result is not
    // divided by the length here.
    const Vec4 nearest = curve.Evaluate(length > 0.0f ? curve.FindClosestParam(player) : 0.0f);
    const Vec4 gap = Vec4_Sub(creature, nearest);
    g.distance = std::sqrt(Vec4_GetX(gap) * Vec4_GetX(gap) + Vec4_GetY(gap) * Vec4_GetY(gap) +
                           Vec4_GetZ(gap) * Vec4_GetZ(gap));
    // Dropping the height and normalising again keeps the push level and makes it independent of
    // how far the camera is tilted.
    float side[3] = {Vec4_GetX(camera.r[0]), 0.0f, Vec4_GetZ(camera.r[0])};
    float back[3] = {Vec4_GetX(camera.r[2]), 0.0f, Vec4_GetZ(camera.r[2])};
    normalise(side);
    normalise(back);
    float push[3];
    // The third camera axis is subtracted, so stick up pushes against it: with an identity camera,
    // stick (0, 1) gives (0, 0, -1).
    for (int i = 0; i < 3; ++i) push[i] = stickX * side[i] - stickUp * back[i];
    // Makes the push one unit long, so a slight tilt of the stick is tested over the same distance
    // as a full one.
    normalise(push);
    const Vec4 pushed =
        Vec4_Set(Vec4_GetX(player) + push[0], Vec4_GetY(player) + push[1], Vec4_GetZ(player) + push[2], 1.0f);
    // Backward means that a step of one unit along the stick lands earlier on the curve, for
    // example at 0.48 from 0.50. With the stick at rest both points are the same and the answer is
    // false.
    g.backward = g.playerParam > param(pushed);
    return g;
}

void LuaPlayerServices_Set(const LuaPlayerServices* services) {
    // The struct is copied, so the caller's may go afterwards. Null puts back a default set, which
    // tests can use to undo their own.
    g_services = services != nullptr ? *services : LuaPlayerServices{};
}

const LuaPlayerServices& LuaPlayerServices_Get() {
    return g_services;
}

void LuaPlayerClassInit() {
    if (g_ready) return;
    g_ready = true;
    LuaClass_AttachRows(&g_LuaClassPlayer, kLuaRowsFunctions, g_statics);
    LuaClass_AttachRows(&g_LuaClassPlayer, kLuaRowsMethods, g_methods);
    LuaClass_AttachRows(&g_LuaClassPlayer, kLuaRowsGetters, g_properties);
    // The class refers to the array from here on, so the array has to have static storage.
    g_LuaClassPlayer.m_metamethods = kMetamethods;
}
