// The UI functions of engine events: registration, the event being delivered, sending events.
#include "lua/api/ui/lua_ui.h"
#include "lua/api/ui/lua_ui_menu_functions.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/telemetry/telemetry.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The top entry and the word an index names; raises the function's own errors.
const UiCurrentEvent& CurrentEvent(lua_State* L, const char* function) {
    const UiCurrentEvent* top = UiEventStack_Top();
    // luaL_error does not return, so the reference below is formed from a non-null entry.
    if (top == nullptr) luaL_error(L, "%s called outside of event handler", function);
    return *top;
}

// Scripts can ask for words 1 to 3. Word 0 is the sender's object id and is refused here;
// GetEventSenderGameObject reads it.
int32_t WordIndex(lua_State* L, const char* function) {
    const int64_t index = LuaCheckInt64(L, 1);
    if (index < 1 || index > 3) luaL_error(L, "%s: invalid event field index", function);
    return static_cast<int32_t>(index);
}

uint64_t Word(lua_State* L, const char* function, const UiCurrentEvent** entry = nullptr,
              int32_t* at = nullptr) {
    // The event is checked before the argument, so a call outside a handler reports that even when
    // its index is bad too.
    const UiCurrentEvent& event = CurrentEvent(L, function);
    const int32_t index = WordIndex(L, function);
    if (entry != nullptr) *entry = &event;
    if (at != nullptr) *at = index;
    return event.words[index];
}

int RegisterForEvents(lua_State* L) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    wadContext* package = client != nullptr ? client->GetWadContext() : nullptr;
    if (!LuaUI_RegisterContext(package))
        return luaL_error(L, "exceeded Lua UI client limit. Let Corin know.");
    // 300 is a size hint for the hash part and the table may grow past it. A fresh table replaces
    // the global at each call, so entries a script added to the old one are not carried over.
    lua_createtable(L, 0, 300);
    for (const UiEventRow& row : kUiPhaseAndPadEvents) {
        lua_pushnumber(L, row.id);
        lua_setfield(L, -2, row.name);
    }
    for (const UiEventRow& row : kUiEvtEvents) {
        lua_pushnumber(L, row.id);
        lua_setfield(L, -2, row.name);
    }
    lua_setglobal(L, "EngineEvents");
    return 0;
}

int GetEventArgInt(lua_State* L) {
    const uint64_t word = Word(L, "GetEventArgInt");
    // Keeps the low 32 bits and reads them as signed, so a word of 0xFFFFFFFF arrives in Lua as
    // -1.
    lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(word)));
    return 1;
}

int GetEventArgFloat(lua_State* L) {
    // The float lies as raw bits in the low half of the word: 0x3F800000 becomes 1.0. A numeric
    // cast would give 1065353216 instead.
    const uint32_t bits = static_cast<uint32_t>(Word(L, "GetEventArgFloat"));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    lua_pushnumber(L, value);
    return 1;
}

int GetEventArgBool(lua_State* L) {
    lua_pushboolean(L, Word(L, "GetEventArgBool") != 0);
    return 1;
}

// Only a word its sender marked as text is read as one; any other gives nil.
int GetEventArgString(lua_State* L) {
    const UiCurrentEvent* entry = nullptr;
    int32_t index = 0;
    const uint64_t word = Word(L, "GetEventArgString", &entry, &index);
    if (entry->stringWord[index] != 0 && word != 0)
        lua_pushstring(L, reinterpret_cast<const char*>(word));
    else
        lua_pushnil(L);
    return 1;
}

int GetEventArgStringHash(lua_State* L) {
    LuaPushLargeInteger(L, Word(L, "GetEventArgStringHash"));
    return 1;
}

int GetEventArgLargeInteger(lua_State* L) {
    LuaPushLargeInteger(L, Word(L, "GetEventArgLargeInteger"));
    return 1;
}

// Word 0 is the sender's object id, resolved through the pools: a stale id gives nil.
int GetEventSenderGameObject(lua_State* L) {
    const UiCurrentEvent& event = CurrentEvent(L, "GetEventSenderGameObject");
    // Id 0 means no sender and gives nil without a pool lookup.
    goGameObject* object = event.words[0] != 0 ? GameObjectId_Resolve(event.words[0]) : nullptr;
    if (object != nullptr)
        LuaPushGameObjectHandle(L, object);
    else
        lua_pushnil(L);
    return 1;
}

void RecordRestart(bool loadedIntoSaveSlot) {
    // The client's own gates decide whether anything is recorded (consent, sampling).
    TelemetryEvent event("RestartFromCheckpoint", false);
    event.AddInt("LoadedIntoSaveSlot", loadedIntoSaveSlot ? 1 : 0);
}

// The target picks the route, ignoring the case of Entity and Hero: Entity goes to the entity
// service, a lone * to the broadcast, * with a name to that object's queue, and other text to the
// receivers of that name. The order of the tests matters, since the lone * would otherwise match
// the named form.
int SendEvent(lua_State* L) {
    const char* target = luaL_checkstring(L, 1);
    const int32_t id = LuaCheckInt32(L, 2);
    const int n = lua_gettop(L);
    uint64_t a[3] = {};
    // The bound keeps a[i - 3] inside the array. Words left out are 0, and a call with more than
    // five arguments reads none, so its three words are 0.
    if (n <= 5)
        for (int i = 3; i <= n; ++i) a[i - 3] = static_cast<uint64_t>(LuaCheckInt64(L, i));
    // Recorded before the target is looked at, so these two ids count whatever the target is.
    if (id == 905 || id == 907) RecordRestart(id == 907);
    const LuaUiServices& services = LuaUiServicesInstalled();
    const UIScriptEvent event = UIScriptEvent::Make(id, a[0], a[1], a[2]);
    if (strcasecmp(target, "Entity") == 0) {
        if (services.postEntityEvent != nullptr) (void)services.postEntityEvent(id, a[0], a[1], a[2]);
        return 0;
    }
    if (target[0] == '*' && target[1] == '\0') {
        BhvrBroadcastEvent(event);
        return 0;
    }
    if (target[0] == '*') {
        const bool hero = strcasecmp(target + 1, "Hero") == 0;
        char name[64];
        // Two characters for the prefix, up to 61 of the name and the zero fill the 64 bytes;
        // *Door becomes goDoor.
        std::snprintf(name, sizeof name, "go%.61s", target + 1);
        if (services.queueObjectEvent != nullptr &&
            services.queueObjectEvent(hero ? nullptr : name, id, a[0], a[1], a[2]))
            return 0;
        // When the queue is absent or refuses the event, a named object falls through to the
        // receivers with its * still in the target, while Hero stops here.
        if (hero) return 0;
    }
    if (services.deliverToReceivers != nullptr) services.deliverToReceivers(target, event);
    return 0;
}

int PadEvents(lua_State* L) {
    const int32_t machine = LuaCheckInt32(L, 1);
    // A missing second argument reads as false.
    const bool on = lua_toboolean(L, 2) != 0;
    if (const auto subscribe = LuaUiServicesInstalled().padSubscribe) subscribe(machine, on);
    return 0;
}

int PadRepeat(lua_State* L) {
    const int32_t machine = LuaCheckInt32(L, 1);
    const float interval = static_cast<float>(luaL_checknumber(L, 2));
    if (const auto repeat = LuaUiServicesInstalled().padRepeat) repeat(machine, interval);
    return 0;
}

int PadClear(lua_State* L) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    wadContext* package = client != nullptr ? client->GetWadContext() : nullptr;
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    // The hook runs just when the caller is the running level client's own Lua state; padClearHeld
    // is called below in either case.
    if (level != nullptr && level->Running() && level->state == L) {
        const int top = lua_gettop(L);
        if (LuaPushHookWithLevel(level, package, "HandleUIPadClear"))
            LuaCallHook(level, nullptr, "HandleUIPadClear", 0, top);
    }
    if (const auto clear = LuaUiServicesInstalled().padClearHeld) clear();
    return 0;
}

// The identifier serves as hash, script name and function at once, so renaming a function changes
// the name scripts must call.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
constinit LuaClassFunctionEntry g_functions[] = {
    WYRM_ROW(RegisterForEvents),
    WYRM_ROW(GetEventSenderGameObject),
    WYRM_ROW(GetEventArgInt),
    WYRM_ROW(GetEventArgFloat),
    WYRM_ROW(GetEventArgBool),
    WYRM_ROW(GetEventArgString),
    WYRM_ROW(GetEventArgStringHash),
    WYRM_ROW(GetEventArgLargeInteger),
    WYRM_ROW(SendEvent),
    WYRM_ROW(PadEvents),
    WYRM_ROW(PadRepeat),
    WYRM_ROW(PadClear),
#define WYRM_MENU_ROW(name) {StringHash64(#name), #name, &lua_ui_menu::name},
    WYRM_UI_MENU_FUNCTIONS(WYRM_MENU_ROW)
#undef WYRM_MENU_ROW
    // One function under two names.
    {StringHash64("SendMapCursorArrivedAtTargetEvent_CHECKFEATURE"),
     "SendMapCursorArrivedAtTargetEvent_CHECKFEATURE", &lua_ui_menu::SoftSavePlayerState},
};
#undef WYRM_ROW
constexpr size_t kOwnFunctionCount = sizeof g_functions / sizeof g_functions[0];

// The rows above, then the options', then the null row.
constexpr size_t kOptionFunctionCapacity = 160;
LuaClassFunctionEntry g_allFunctions[kOwnFunctionCount + kOptionFunctionCapacity + 1];
LuaClassFunctionEntry g_table[kLuaUiFunctionCount + 1];

constinit bool g_registered = false;

} // namespace

void LuaUiApi_Register() {
    // Later calls do nothing, so option rows added after the first call are not picked up.
    if (g_registered) return;
    g_registered = true;
    size_t n = 0;
    for (const LuaClassFunctionEntry& row : g_functions) g_allFunctions[n++] = row;
    int32_t optionCount = 0;
    const LuaClassFunctionEntry* options = LuaUiOptions_Rows(&optionCount);
    TB_ASSERT(optionCount >= 0 && static_cast<size_t>(optionCount) <= kOptionFunctionCapacity,
              "LuaUiApi_Register: %d option functions", optionCount);
    // The limit is tested again so that the copy stays inside g_allFunctions when the assert does
    // not stop the program.
    for (int32_t i = 0; i < optionCount && static_cast<size_t>(i) < kOptionFunctionCapacity; ++i)
        g_allFunctions[n++] = options[i];
    // The null row sits at index n and is not part of the count passed on; the + 1 in the array's
    // size is its place.
    g_allFunctions[n] = {0, nullptr, nullptr};
    LuaUiTable_Build(g_allFunctions, static_cast<int32_t>(n), g_table);
    LuaClass_AttachRows(&g_LuaClassUI, kLuaRowsFunctions, g_table);
    LuaServer_SetStopObserver(&LuaUI_ClearContexts);
}
