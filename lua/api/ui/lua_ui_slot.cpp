// The UI package slot and the engine-to-UI calls.
#include "lua/api/ui/lua_ui.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/table_maker.h"

namespace {

// Keeps the package whose level script acts as the UI and carries engine events into that script's
// hooks. A sender names a hook and an argument count and hands over a callback that pushes the
// arguments; the call ends in CallHook, which drops it silently when the package has no running
// client or the script lacks the hook. Registration therefore has to come before a sender can have
// an effect. Engine state such as the weapon or the map's collision objects is read through the
// installed service table, and an absent function there falls back to a default.
constinit wadContext* g_slots[kLuaUiSlots] = {};
constinit LuaUiServices g_services = {};

enum eQueue : bool { kNoQueue = false, kOwnQueue = true };

// The calling pattern every sender shares: the hook and the Level, then `push`'s arguments,
// called in an immediate scope of its own unless the caller's takes the requests.
template <class Push>
void CallHook(wadContext* package, const char* hook, eQueue queue, int nargs, Push&& push) {
    // `nargs` counts what `push` adds and leaves out the Level, so a hook without arguments passes
    // 0. `top` is taken before the hook is pushed and marks the stack height the call started
    // from.
    LuaLevelClient* client = LuaUI_RunningClient(package);
    if (client == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(client, package, hook)) return;
    if (queue == kNoQueue) {
        push(L);
        LuaCallHook(client, nullptr, hook, nargs, top);
        return;
    }
    // The scope opens before the arguments are pushed and closes after the hook returns, so
    // requests the hook posts have run by the time the sender returns.
    ScopedLuaRequestQueueImmediate scope(client);
    scope.name = hook;
    push(L);
    LuaCallHook(client, nullptr, hook, nargs, top);
}

template <class Push> void CallFirst(const char* hook, eQueue queue, int nargs, Push&& push) {
    CallHook(g_slots[0], hook, queue, nargs, push);
}

void CallNoArguments(const char* hook, eQueue queue) {
    CallFirst(hook, queue, 0, [](lua_State*) {});
}

void CallIdAndFlag(const char* hook, uint64_t markerId, bool flag) {
    CallFirst(hook, kOwnQueue, 2, [&](lua_State* L) {
        // A plain Lua number cannot hold every 64-bit value, so the id takes the large-integer
        // path.
        LuaPushLargeInteger(L, markerId);
        lua_pushboolean(L, flag);
    });
}

// Sends the table on top as the one argument and pops it.
void CallWithTable(const char* hook) {
    lua_State* L = LuaUI_State();
    if (L == nullptr) return;
    // The index is absolute because the hook and the Level are pushed above the table before the
    // callback copies it. The table is popped even when the hook was not called.
    const int table = lua_gettop(L);
    CallFirst(hook, kOwnQueue, 1, [table](lua_State* state) { lua_pushvalue(state, table); });
    lua_settop(L, table - 1);
}

} // namespace

bool LuaUI_RegisterContext(wadContext* package) {
    if (package == nullptr) return false;
    // Registering the same package again succeeds, while a different one is refused until the slot
    // is emptied.
    if (g_slots[0] == package) return true;
    if (g_slots[0] != nullptr) return false;
    g_slots[0] = package;
    return true;
}

int32_t LuaUI_UnregisterContext(wadContext* package) {
    for (int32_t i = 0; i < kLuaUiSlots; ++i) {
        // Without the null test, a null package would match an empty slot and be reported as
        // removed from it.
        if (package != nullptr && g_slots[i] == package) {
            g_slots[i] = nullptr;
            return i;
        }
    }
    return -1;
}

bool LuaUI_IsRegistered(const wadContext* package) {
    return package != nullptr && g_slots[0] == package;
}

void LuaUI_ClearContexts() {
    for (wadContext*& slot : g_slots) slot = nullptr;
}

void LuaUI_FirstContext(int32_t& pos) {
    // One before the first slot, because LuaUI_NextContext steps forward before it looks.
    pos = -1;
    LuaUI_NextContext(pos);
}

void LuaUI_NextContext(int32_t& pos) {
    for (++pos; pos < kLuaUiSlots; ++pos)
        if (g_slots[pos] != nullptr) return;
    // Stepping on from the end overshoots by one; this puts `pos` back on the value
    // LuaUI_EndContext gives, so a `pos != end` loop stops.
    pos = kLuaUiSlots;
}

wadContext* LuaUI_ContextAt(int32_t pos) {
    return pos >= 0 && pos < kLuaUiSlots ? g_slots[pos] : nullptr;
}

void LuaUI_EndContext(int32_t& end) {
    end = kLuaUiSlots;
}

LuaLevelClient* LuaUI_RunningClient(wadContext* package) {
    if (package == nullptr || !LuaUI_IsRegistered(package)) return nullptr;
    LuaLevelClient* client = LuaLevelClientOf(package);
    return client != nullptr && client->Running() ? client : nullptr;
}

lua_State* LuaUI_State() {
    LuaLevelClient* client = LuaUI_RunningClient(g_slots[0]);
    return client != nullptr ? client->state : nullptr;
}

void LuaUiServices_Install(const LuaUiServices* services) {
    // The table is copied, so the caller's may be a local; null puts the default one back.
    g_services = services != nullptr ? *services : LuaUiServices{};
}

const LuaUiServices& LuaUiServicesInstalled() {
    return g_services;
}

// Senders

void LuaUI_CallEvent(const char* name) {
    CallFirst("UI_CALL_EVENT", kOwnQueue, 1, [name](lua_State* L) { lua_pushstring(L, name); });
}

void LuaUI_CallEventNumber(const char* name, float value) {
    CallFirst("UI_CALL_EVENT", kOwnQueue, 2, [name, value](lua_State* L) {
        lua_pushstring(L, name);
        lua_pushnumber(L, static_cast<lua_Number>(value));
    });
}

bool LuaUI_IsActive() {
    int32_t pos = 0, end = 0;
    LuaUI_EndContext(end);
    // Looks at the slots alone: it can be true while the registered client is not running and the
    // senders do nothing.
    LuaUI_FirstContext(pos);
    return pos != end;
}

void LuaUI_CallGlobal(const char* name) {
    if (name != nullptr) CallNoArguments(name, kOwnQueue);
}

void LuaUI_ForceHUDState(bool state, const bool elements[5]) {
    // Six arguments: the state, then the five elements in array order, so `elements` must point to
    // at least five values.
    CallFirst("Hook_tActionForceHUDState", kOwnQueue, 6, [&](lua_State* L) {
        lua_pushboolean(L, state ? 1 : 0);
        for (int i = 0; i < 5; ++i) lua_pushboolean(L, elements[i] ? 1 : 0);
    });
}

void LuaUI_CallEvent3(const char* a, const char* b, const char* c) {
    // No scope is opened here, so a caller whose hook may post requests has to hold one. A null
    // string goes in as nil, which keeps the count at three.
    CallFirst("UI_CALL_EVENT", kNoQueue, 3, [&](lua_State* L) {
        lua_pushstring(L, a);
        lua_pushstring(L, b);
        lua_pushstring(L, c);
    });
}

void LuaUI_CompassMarkerWithinRadius(uint64_t markerId, bool inside) {
    CallIdAndFlag("HandleWithinCompassMarkerRadius", markerId, inside);
}

void LuaUI_ShowCompassMarkerForQuest(uint64_t markerId, bool flag) {
    CallIdAndFlag("ShowCompassMarkerForQuest", markerId, flag);
}

void LuaUI_HideCompassMarkerForQuest(uint64_t markerId, bool flag) {
    CallIdAndFlag("HideCompassMarkerForQuest", markerId, flag);
}

void LuaUI_ClearCompassMarkersForQuest(bool flag) {
    CallFirst("ClearCompassMarkersForQuest", kOwnQueue, 1,
              [flag](lua_State* L) { lua_pushboolean(L, flag); });
}

void LuaUI_CompassAcquired() {
    int32_t pos = 0, end = 0;
    LuaUI_EndContext(end);
    for (LuaUI_FirstContext(pos); pos != end; LuaUI_NextContext(pos))
        CallHook(LuaUI_ContextAt(pos), "EVT_COMPASS_ACQUIRED", kOwnQueue, 0, [](lua_State*) {});
}

void LuaUI_ToggleCompassCheat() {
    CallNoArguments("EVT_COMPASS_TOGGLE_CHEAT", kOwnQueue);
}

const char* LuaUI_PlayerWeaponName() {
    static constexpr const char* kNames[] = {"Axe", "Ridare", "Bare"};
    // The service must supply a case-insensitive hash: that of "ridare" gives "Ridare", the
    // spelling listed here. A hash that matches none of the names gives "Bare".
    uint64_t hash = 0;
    if (g_services.playerWeaponHash == nullptr || !g_services.playerWeaponHash(&hash)) return "Bare";
    for (const char* name : kNames)
        if (StringHash64NoCase(name) == hash) return name;
    return "Bare";
}

void LuaUI_PlayerWeaponChanged() {
    CallFirst("OnPlayerWeaponChanged", kOwnQueue, 1,
              [](lua_State* L) { lua_pushstring(L, LuaUI_PlayerWeaponName()); });
}

void LuaUI_PlayerWeaponEvent(goGameObject* object, const char* eventName) {
    CallFirst("OnPlayerWeaponEvent", kOwnQueue, 2, [&](lua_State* L) {
        if (object != nullptr)
            LuaPushGameObjectHandle(L, object);
        else
            lua_pushnil(L);
        lua_pushstring(L, eventName);
    });
}

void LuaUI_TargetedStateChanged() {
    CallNoArguments("HandleTargetedStateChange", kNoQueue);
}

void LuaUI_MapCollisionChanged() {
    lua_State* L = LuaUI_State();
    if (L == nullptr) return;
    const uint64_t* ids = nullptr;
    const int32_t count =
        g_services.mapCollisionObjects != nullptr ? g_services.mapCollisionObjects(&ids) : 0;
    // An id that is 0 or no longer resolves leaves nil at its position, so the others keep theirs:
    // for {A, 0, B}, B stays at 3. With no service the hook still gets an empty table.
    lua_createtable(L, count > 0 ? count : 0, 0);
    for (int32_t i = 0; i < count && ids != nullptr; ++i) {
        goGameObject* object = ids[i] != 0 ? GameObjectId_Resolve(ids[i]) : nullptr;
        if (object != nullptr)
            LuaPushGameObjectHandle(L, object);
        else
            lua_pushnil(L);
        lua_rawseti(L, -2, i + 1);
    }
    CallWithTable("MapCollisionChangeHook");
}

void LuaUI_MapCursorArrivedAtTarget() {
    CallNoArguments("EVT_MAPCURSOR_ARRIVED_AT_TARGET", kOwnQueue);
}

void LuaUI_SendTableMessage(const TableMaker& message) {
    lua_State* L = LuaUI_State();
    if (L == nullptr) return;
    lua_newtable(L);
    // FillTable must leave the stack as it found it, since CallWithTable takes whatever is on top
    // as the table.
    message.FillTable(L, lua_gettop(L));
    CallWithTable(message.GetName());
}

void TableMaker::SendToUI() const {
    LuaUI_SendTableMessage(*this);
}

void LuaUI_PlayerDamaged() {
    LuaUI_CallEvent("EVT_PlayerDamaged");
}

void LuaUI_SendCinematicMode() {
    // Without the service the mode counts as off, and the end event is sent.
    const bool on = g_services.cinematicMode != nullptr && g_services.cinematicMode();
    LuaUI_CallEvent(on ? "EVT_CINEMATIC_MODE_START" : "EVT_CINEMATIC_MODE_END");
}

void LuaUI_SetPlaytestMode(bool on) {
    LuaUI_CallEvent(on ? "EVT_PLAYTEST_MODE_START" : "EVT_PLAYTEST_MODE_END");
}

void LuaUI_SetSystemMenu(bool entered) {
    LuaUI_CallEvent(entered ? "EVT_SYSTEM_MENU_ENTER" : "EVT_SYSTEM_MENU_EXIT");
}

void LuaUI_UpdateCombatStatus() {
    LuaUI_CallEvent("UpdateCombatStatus");
}

void LuaUI_ManualSaveComplete() {
    LuaUI_CallEvent("EVT_ManualSaveComplete");
}
