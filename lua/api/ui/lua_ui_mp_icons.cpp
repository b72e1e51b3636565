// The MP icons of a container object and the cinematic-skip load screen.
#include "lua/api/ui/lua_ui.h"
#include "lua/api/ui/lua_ui_menu_functions.h"

#include "core/text/string_hash.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "sound/global_controls.h"

namespace {

// Turns script calls about a container object's icons into calls on the installed UI services, and
// switches the cinematic-skip load screen. The icon functions read and check their Lua arguments
// first, hash the icon names without regard to case, and then call a service callback if one is
// set. The load screen pair keeps its state in the sound module's flag, which LuaUI_Skipping reads
// back, and posts a UI event at each change.
struct IconAction {
    const char* name;
    // Passed on to mpIconEvent unchanged. Values must stay non-negative, because HandleMPIconEvent
    // uses -1 for an action it did not find.
    int32_t kind;
};
constexpr IconAction kActions[] = {
    {"MP_ICON_OFF", 0},    {"MP_ICON_TWEAK", 1},   {"MP_ICON_VIS_OFF", 2},  {"MP_ICON_VIS_ON", 3},
    {"MP_ICON_PARENT", 4}, {"MP_ICON_FADE_IN", 5}, {"MP_ICON_FADE_OUT", 6},
};

const LuaUiServices& IconServices() {
    return LuaUiServicesInstalled();
}

// A missing or non-string argument raises a Lua error inside luaL_checkstring, so no hash is
// returned for it; a number is accepted and converted to its text.
uint64_t NameHash(lua_State* L, int arg) {
    return StringHash64NoCase(luaL_checkstring(L, arg));
}

// Only an absent or nil argument takes the fallback; a value of another type that is not
// convertible to a number still raises a Lua error.
float OptionalNumber(lua_State* L, int arg, float fallback) {
    return lua_isnoneornil(L, arg) ? fallback : static_cast<float>(luaL_checknumber(L, arg));
}

} // namespace

namespace lua_ui_menu {

// Script arguments are the container, the action name, the icon name and an optional second name.
int HandleMPIconEvent(lua_State* L) {
    goGameObject* container = LuaCheckGameObject(L, 1);
    const char* action = luaL_checkstring(L, 2);
    const uint64_t actionHash = StringHash64NoCase(action);
    int32_t kind = -1;
    for (const IconAction& a : kActions)
        if (StringHash64NoCase(a.name) == actionHash) kind = a.kind;
    // luaL_error does not return, so an unknown action never reaches the callback.
    if (kind < 0) return luaL_error(L, "Invalid MP icon action: %s", action);
    const uint64_t icon = NameHash(L, 3);
    // An omitted fourth argument reaches the callback as 0.
    const uint64_t other = lua_isnoneornil(L, 4) ? 0 : NameHash(L, 4);
    if (IconServices().mpIconEvent != nullptr) IconServices().mpIconEvent(container, kind, icon, other);
    return 0;
}

int PlayMPIconAnim(lua_State* L) {
    goGameObject* container = LuaCheckGameObject(L, 1);
    const uint64_t icon = NameHash(L, 2);
    const int32_t animation = LuaCheckInt32(L, 3);
    // The text belongs to Lua and is only sure to live while the argument is on the stack, that
    // is, during this call.
    const char* name = lua_isnoneornil(L, 4) ? "" : luaL_checkstring(L, 4);
    // With arguments 5 to 8 omitted the callback receives 1, 0, -1 and -1.
    const float a = OptionalNumber(L, 5, 1.0f), b = OptionalNumber(L, 6, 0.0f);
    const float c = OptionalNumber(L, 7, -1.0f), d = OptionalNumber(L, 8, -1.0f);
    if (IconServices().mpIconAnim != nullptr)
        IconServices().mpIconAnim(container, icon, animation, name, a, b, c, d);
    return 0;
}

int SetMPIconText(lua_State* L) {
    goGameObject* container = LuaCheckGameObject(L, 1);
    const uint64_t icon = NameHash(L, 2);
    const char* joint = luaL_checkstring(L, 3);
    const char* text = luaL_checkstring(L, 4);
    if (IconServices().mpIconText != nullptr) IconServices().mpIconText(container, icon, joint, text);
    return 0;
}

int SetMPIconMaterialSwap(lua_State* L) {
    goGameObject* container = LuaCheckGameObject(L, 1);
    const uint64_t icon = NameHash(L, 2);
    const uint64_t material = NameHash(L, 3);
    // A material whose hash is 0 is dropped without an error, leaving the icon as it was.
    if (material != 0 && IconServices().mpIconMaterialSwap != nullptr)
        IconServices().mpIconMaterialSwap(container, icon, material);
    return 0;
}

int CineSkipLoadScreenOn(lua_State*) {
    // The flag changes before the event is posted, so a listener that asks LuaUI_Skipping() finds
    // the new state.
    sound::wwise::SetCineSkipLoadScreenActive(true);
    UI_PostEvent(kUiEvtSkipping, 1);
    return 0;
}

int CineSkipLoadScreenOff(lua_State*) {
    sound::wwise::SetCineSkipLoadScreenActive(false);
    // Posted without the argument 1 that the On call sends, which is how a listener can tell the
    // two apart.
    UI_PostEvent(kUiEvtSkipping);
    return 0;
}

} // namespace lua_ui_menu

bool LuaUI_Skipping() {
    return sound::wwise::CineSkipLoadScreenActive();
}
