// The "game" library's game-flow and time functions: quit, restart and the jumps to another
// level package or a bookmark, the movie request, the pause and time scale, the slowdown
// request, the game time and a few world-state answers. They act at once on the values the game
// flow, the movie request and the frame clock own (SetSlowdown posts a request). The game flow
// lives above this library, so the app installs its answers. Main thread.
//
//   LuaGameFlow_InstallServices(&services);  // the app, at its start-up
//   game.QuitAndJumpToWad("Zez200")            -- a script
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

class wadContext;

constexpr uint32_t kJumpPackageNameSize = 32; // 31 characters kept
constexpr uint32_t kJumpBookmarkSize = 512;   // 511 characters kept
/// The level variable the completed cinematics are counted in.
constexpr const char* kCompletedCineNumberName = "CompletedCineNumber";

/// What the functions read and set of the game flow; a null member gives the neutral answer
/// (false, 0, nothing done).
struct LuaGameFlowServices {
    void (*quit)();
    void (*restart)();
    bool (*quitting)();
    bool (*restarting)();
    /// Asks the flow to quit to the menu and start this package; false when refused.
    bool (*jumpToPackage)(const char* name);
    bool (*paused)();
    int32_t (*gameTimeSeconds)();
    void (*evaluateLoadZones)();
    bool (*newGamePlus)();
    /// The loaded package of that level name whose level is loaded; null when none.
    wadContext* (*findLoadedLevel)(const char* name);
    bool (*photoModeActive)();
    /// The skip prompt's Lua permission; the meter starts again from 0.
    void (*setAbleToSkip)(bool allowed);
    /// Every creature's cloth restarts at the next cloth update.
    void (*resetClothAllCreatures)();
};
void LuaGameFlow_InstallServices(const LuaGameFlowServices* services);

/// The rows, null-terminated; LuaGameOptionsInit takes them into "game".
const LuaClassFunctionEntry* LuaGameFlow_Rows();

/// A name a script may hand the file system as a package or bookmark: letters, digits, '_' and
/// '-' only, 1 to `maxChars` of them (no separators, no "..").
bool LuaGameFlow_IsPlainName(const char* name, uint32_t maxChars);

/// The bookmark a script last asked to jump to and its request flag (the flow does not read it
/// yet).
struct JumpBookmark {
    char name[kJumpBookmarkSize];
    bool requested;
};
JumpBookmark& LuaGameFlow_Bookmark();
void LuaGameFlow_Reset();
