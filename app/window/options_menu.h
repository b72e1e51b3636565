// The options menu's Lua functions over the display and graphics settings (GetResolutions,
// SetDisplayMode, SetMonitor, SetVideoPreset, GetUsedVRAM, ...): each takes its argument from
// the Lua stack, applies the setting and pushes the result. Every VM gets them as globals with
// the other engine functions (LuaAddEngineFunctions). A setter that changes a value asks for an
// options save. Main thread.
#pragma once

struct luaL_Reg;

/// The functions, null-terminated.
const luaL_Reg* OptionsMenu_Functions();
/// Adds them to the engine functions of every VM made afterwards and to the "game" library.
void OptionsMenu_Register();
