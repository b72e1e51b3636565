// The "game" library's option and hardware functions (game.GetAimToggle() ...): plain getters
// and setters of the user options (platform/options, the pads' own copies) and of the back
// end's display, upscaler and low-latency state, and the memory queries. They act at once,
// post nothing, and read booleans by Lua truth and integers by the standard integer check
// (through the checked conversion). Main thread.
//
//   LuaGameOptionsInit();                    // before any VM: the rows join "game"
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

struct luaL_Reg;

constexpr int32_t kGameOptionFunctionCount = 50;

/// The 48 option rows, CHECK_FEATURE and InitEntitlementsResources, null-terminated (sorted by name hash once
/// attached); a fuller "game" table takes them in.
LuaClassFunctionEntry* LuaGameOptions_Rows();
/// Fills the script feature set and attaches the rows, the display rows and the added lists as
/// "game"'s one sorted function table (once).
void LuaGameOptionsInit();
/// Adds a null-terminated list (the options menu's functions, which stay globals too) to "game";
/// before any VM exists. A name already in the table keeps its first function.
void LuaGameLibrary_AddFunctions(const luaL_Reg* functions);

/// What "GetIsLowRam" measured last: physical and page-file MiB (0 before).
struct GameMemoryFigures {
    uint32_t physicalMiB;
    uint32_t pageFileMiB;
};
GameMemoryFigures GameOptions_Memory();
/// Measures (GlobalMemoryStatusEx), stores the figures and answers whether physical memory is
/// below the threshold of the current video preset.
bool GameOptions_IsLowRam();
bool GameOptions_IsLowPagefile();
/// The threshold index: the texture quality for the custom preset 4, else preset + 1; at most 5.
uint32_t GameOptions_MemoryIndex();
/// Key prompts show only the primary binding.
bool GameOptions_OnlyShowPrimaryKey();
/// The memory figures and the primary-key flag at their start (tests).
void GameOptions_Reset();
