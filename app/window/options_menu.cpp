/*
 * Binds the display and graphics options to Lua. kOptionsMenuFunctions pairs each script name with
 * a function that reads its argument at stack index 1, calls the engine and pushes one result.
 * Number setters go through SetAndPush, which compares the option before and after to decide on a
 * save; the VSync and HDR switches do the same by hand on Options_Live(). Some getters report the
 * state in effect rather than the stored option, so a getter need not return what its setter
 * pushed. OptionsMenu_Register hands the table to the Lua side.
 */
#include "app/window/options_menu.h"

#include "app/frame/frame_state.h"
#include "app/window/display.h"
#include "lua/api/game/lua_game_options.h"
#include "lua/lua_api.h"
#include "lua/lua_core_globals.h"
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_dlss.h"

#include <algorithm>

namespace options_menu_lua {

// The screen scale and the user's offset add up to 90..100 when read.
constexpr int32_t kScreenScaleSumLow = 90;
constexpr int32_t kScreenScaleSumHigh = 100;

// Options are never negative: a negative number reads as 0 rather than wrapping to a huge value.
int32_t ArgInt(lua_State* L) {
    // An argument that cannot be converted raises a Lua error here and does not return, so the
    // setter is not run. The clamp comes before the cast, which would otherwise cut off the high
    // bits of a wide value.
    const lua_Integer value = luaL_checkinteger(L, 1);
    return static_cast<int32_t>(std::clamp<lua_Integer>(value, 0, INT32_MAX));
}
/// The screen-scale offset is the one signed option.
int32_t ArgSignedInt(lua_State* L) {
    const lua_Integer value = luaL_checkinteger(L, 1);
    return static_cast<int32_t>(std::clamp<lua_Integer>(value, INT32_MIN, INT32_MAX));
}

/// A switch: a boolean, or a number (0 is off, as the menu's numbers mean it).
bool ArgFlag(lua_State* L) {
    // Numbers are tested first because Lua counts 0 as true, and lua_toboolean would turn it on. A
    // missing argument reads as off.
    if (lua_type(L, 1) == LUA_TNUMBER) return lua_tonumber(L, 1) != 0;
    return lua_toboolean(L, 1) != 0;
}

// The 1 returned here and by the functions below is the number of results Lua takes from the
// stack.
int PushInt(lua_State* L, int32_t value) {
    lua_pushinteger(L, value);
    return 1;
}

int PushFlag(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

/// Runs the setter and asks for an options save when the value it reads back changed.
template <typename Get, typename Set>
int SetAndPush(lua_State* L, Get get, Set set, int32_t (*read)(lua_State*) = &ArgInt) {
    // The option is read back instead of trusting the argument: if the setter refuses or adjusts
    // the value, the script gets what is really stored, and no save is requested unless that
    // differs from before. `get` must therefore read the same option that `set` writes.
    const int32_t before = get();
    set(read(L));
    const int32_t after = get();
    if (after != before) SaveData_RequestOptionsSave();
    return PushInt(L, after);
}

int GetUsedVRAM(lua_State* L) {
    lua_pushinteger(L, Video_GetUsedMemoryMB());
    return 1;
}
int GetAvailableVRAM(lua_State* L) {
    lua_pushinteger(L, Video_GetDedicatedMemoryMB());
    return 1;
}

int SetAspectRatioIndex(lua_State* L) {
    return SetAndPush(L, &AspectRatio_GetIndex, &AspectRatio_SetIndex);
}
int GetAspectRatioIndex(lua_State* L) {
    return PushInt(L, AspectRatio_GetIndex());
}
int GetAspectRatios(lua_State* L) {
    lua_createtable(L, kAspectRatioCount, 0);
    for (int32_t i = 0; i < kAspectRatioCount; ++i) {
        lua_pushstring(L, AspectRatio_GetName(i));
        // lua_rawseti pops the name, leaving the table on top for the next pass. Lua arrays start
        // at 1, so entry 1 names index 0; a script has to subtract 1 from the position to get the
        // engine's index.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int SetResolutionIndex(lua_State* L) {
    // Windowed the window takes the size; borderless only the render target does.
    return SetAndPush(L, &DisplayMode_GetSelected,
                      [](int32_t index) { DisplayMode_Select(index, Display_GetWindowMode() == 0); });
}
int GetResolutionIndex(lua_State* L) {
    return PushInt(L, DisplayMode_GetSelected());
}
int GetResolutions(lua_State* L) {
    // The labels and the count come from the same list, so the positions in the table follow the
    // engine's mode order, shifted by 1.
    const DisplayModeList& modes = EnumerateDisplayModes();
    lua_createtable(L, modes.count, 0);
    for (int32_t i = 0; i < modes.count; ++i) {
        lua_pushstring(L, DisplayMode_GetLabel(modes, i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int GetVideoDevices(lua_State* L) {
    lua_newtable(L);
    for (int i = 0; i < kDxMaxAdapters; ++i) {
        // Zeroed on each pass, so a call that writes no name ends the list instead of repeating
        // the previous adapter. Stopping at the first empty name also keeps the Lua array free of
        // holes.
        char name[kDxAdapterNameSize] = {};
        DxGetAdapterName(i, name, sizeof name);
        if (name[0] == '\0') break;
        lua_pushstring(L, name);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int SetFpsLimit(lua_State* L) {
    return SetAndPush(
        L, [] { return Options_Live().fpsLimit; },
        [](int32_t fps) {
            // Must come first: the sleep mode below takes its cap from Options_Live().fpsLimit,
            // which would still be the old one.
            FpsLimit_Set(fps);
            // The driver's low-latency mode carries the cap: it is applied again with the new one.
            const OptionsLive& o = Options_Live();
            NvLowLatency_ApplySleepMode({o.latencyEnable, o.latencyBoost, o.latencyMarkers, o.fpsLimit});
        });
}
int GetFpsLimit(lua_State* L) {
    return PushInt(L, Options_Live().fpsLimit);
}

int SetVSync(lua_State* L) {
    const bool on = ArgFlag(L);
    // Compared before the assignment; afterwards the two would be equal and no save would be
    // requested.
    if (Options_Live().vsync != on) SaveData_RequestOptionsSave();
    Options_Live().vsync = on;
    DxSetVSync(on);
    return PushFlag(L, on);
}
int GetVSync(lua_State* L) {
    return PushFlag(L, Options_Live().vsync);
}

int SetDisplayMode(lua_State* L) {
    return SetAndPush(L, &Display_GetWindowMode, &Display_SetWindowMode);
}
int GetDisplayMode(lua_State* L) {
    return PushInt(L, Display_GetWindowMode());
}

// The change is judged by the stored option, while GetMonitor asks for the monitor currently in
// use.
int SetMonitor(lua_State* L) {
    return SetAndPush(
        L, [] { return Options_Live().monitor; },
        [](int32_t index) {
            Monitor_MoveWindowTo(index);
            // The returned list is not needed here; the call is made for its effect, and after the
            // move so that it runs with the window on its new monitor.
            EnumerateDisplayModes();
        });
}
int GetMonitor(lua_State* L) {
    return PushInt(L, Monitor_GetCurrent());
}
int GetNumMonitors(lua_State* L) {
    return PushInt(L, Monitor_GetCount());
}

// A luaL_Reg entry is a bare function pointer with no room for data, so the quality is a template
// argument and each one gets a function of its own. The setter compares and pushes the stored
// level; GetQuality pushes the effective one, which may differ.
template <eQuality kQuality> int SetQuality(lua_State* L) {
    return SetAndPush(
        L, [] { return Quality_GetStored(kQuality); }, [](int32_t value) { Quality_Set(kQuality, value); });
}
template <eQuality kQuality> int GetQuality(lua_State* L) {
    return PushInt(L, Display_EffectiveQuality(kQuality));
}

int SetVideoPreset(lua_State* L) {
    return SetAndPush(L, &GraphicsPreset_Get, &GraphicsPreset_Set);
}
int GetVideoPreset(lua_State* L) {
    return PushInt(L, GraphicsPreset_Get());
}

// The range moves with the screen scale: at 95 the offset may run from -5 to 5, at 100 from -10 to
// 0.
int GetScreenScaleUserOffsetMax(lua_State* L) {
    return PushInt(L, kScreenScaleSumHigh - Options_Live().screenScale);
}
int GetScreenScaleUserOffsetMin(lua_State* L) {
    return PushInt(L, kScreenScaleSumLow - Options_Live().screenScale);
}
int GetScreenScaleUserOffset(lua_State* L) {
    return PushInt(L, ScreenScale_GetUserOffset());
}
// Needs ArgSignedInt: the default reader would turn an offset of -5 into 0.
int SetScreenScaleUserOffset(lua_State* L) {
    return SetAndPush(L, &ScreenScale_GetUserOffset, &ScreenScale_SetUserOffset, &ArgSignedInt);
}

int IsHDRAvailable(lua_State* L) {
    return PushFlag(L, DxDisplayReportsHdr());
}
// Stores the wish without asking whether the display reports HDR; GetEnableHDR returns that wish,
// so a script that needs the display's answer calls IsHDRAvailable.
int SetEnableHDR(lua_State* L) {
    const bool on = ArgFlag(L);
    if (Options_Live().hdrWanted != on) SaveData_RequestOptionsSave();
    Options_Live().hdrWanted = on;
    Hdr_Choose(on);
    return PushFlag(L, on);
}
int GetEnableHDR(lua_State* L) {
    return PushFlag(L, Options_Live().hdrWanted);
}

// The setter is passed directly; the value pushed is what Options_Live() holds after it has run.
int SetBrightness(lua_State* L) {
    return SetAndPush(
        L, [] { return Options_Live().brightness; }, &Brightness_Set);
}
int GetBrightness(lua_State* L) {
    return PushInt(L, Options_Live().brightness);
}

// The strings are the names scripts call, so renaming one breaks its callers. New entries go
// before the null pair, which ends the list for the code that walks it.
const luaL_Reg kOptionsMenuFunctions[] = {
    {"GetUsedVRAM", &GetUsedVRAM},
    {"GetAvailableVRAM", &GetAvailableVRAM},
    {"SetAspectRatioIndex", &SetAspectRatioIndex},
    {"GetAspectRatioIndex", &GetAspectRatioIndex},
    {"GetAspectRatios", &GetAspectRatios},
    {"SetResolutionIndex", &SetResolutionIndex},
    {"GetResolutionIndex", &GetResolutionIndex},
    {"GetResolutions", &GetResolutions},
    {"GetVideoDevices", &GetVideoDevices},
    {"SetFpsLimit", &SetFpsLimit},
    {"GetFpsLimit", &GetFpsLimit},
    {"SetVSync", &SetVSync},
    {"GetVSync", &GetVSync},
    {"SetDisplayMode", &SetDisplayMode},
    {"GetDisplayMode", &GetDisplayMode},
    {"SetMonitor", &SetMonitor},
    {"GetMonitor", &GetMonitor},
    {"GetNumMonitors", &GetNumMonitors},
    {"SetOcclusionQuality", &SetQuality<eQuality::kOcclusion>},
    {"GetOcclusionQuality", &GetQuality<eQuality::kOcclusion>},
    {"SetAtmosphereQuality", &SetQuality<eQuality::kAtmosphere>},
    {"GetAtmosphereQuality", &GetQuality<eQuality::kAtmosphere>},
    {"SetReflectionQuality", &SetQuality<eQuality::kReflection>},
    {"GetReflectionQuality", &GetQuality<eQuality::kReflection>},
    {"SetShadowQuality", &SetQuality<eQuality::kShadow>},
    {"GetShadowQuality", &GetQuality<eQuality::kShadow>},
    {"SetFilterQuality", &SetQuality<eQuality::kFilter>},
    {"GetFilterQuality", &GetQuality<eQuality::kFilter>},
    {"SetModelQuality", &SetQuality<eQuality::kModel>},
    {"GetModelQuality", &GetQuality<eQuality::kModel>},
    {"SetTextureQuality", &SetQuality<eQuality::kTexture>},
    {"GetTextureQuality", &GetQuality<eQuality::kTexture>},
    {"SetVideoPreset", &SetVideoPreset},
    {"GetVideoPreset", &GetVideoPreset},
    {"GetScreenScaleUserOffsetMax", &GetScreenScaleUserOffsetMax},
    {"GetScreenScaleUserOffsetMin", &GetScreenScaleUserOffsetMin},
    {"GetScreenScaleUserOffset", &GetScreenScaleUserOffset},
    {"SetScreenScaleUserOffset", &SetScreenScaleUserOffset},
    {"IsHDRAvailable", &IsHDRAvailable},
    {"SetBrightness", &SetBrightness},
    {"GetBrightness", &GetBrightness},
    {"SetEnableHDR", &SetEnableHDR},
    {"GetEnableHDR", &GetEnableHDR},
    {nullptr, nullptr},
};

} // namespace options_menu_lua

// Points at a static array, so the caller neither frees it nor has to copy it.
const luaL_Reg* OptionsMenu_Functions() {
    return options_menu_lua::kOptionsMenuFunctions;
}

void OptionsMenu_Register() {
    LuaAddEngineFunctions(options_menu_lua::kOptionsMenuFunctions);
    // The same functions in "game" as well: the menu script keeps its globals.
    LuaGameLibrary_AddFunctions(options_menu_lua::kOptionsMenuFunctions);
}
