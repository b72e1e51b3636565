// The level-script natives: the 309 rows of the game module's native table (name, signature,
// function), sorted by the unsigned 32-bit name hash when the game module installs them. The
// natives without an effect and those that answer a constant have their bodies here; the
// timer, object, sound and UI families theirs in level_natives_*.cpp (thin: each calls the
// service that owns the state); the fades and the counters keep the bodies of their modules.
// A native whose owner is not built yet answers its neutral result (0, 0.0, false or a null
// string, by the signature's first letter) and reports the call to the family hook. Main thread.
//
//   LevelNatives_SetUnbuiltHook(&CountFamily);   // the app's seam rows
//   LevelNatives_Install();                      // the game module's table; sorted at its reset
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include <cstddef>
#include <cstdint>

/// Where a native's body comes from.
enum class eLevelNativeFamily : uint8_t {
    kBuiltHere,    // no effect, or a constant
    kCounters,     // the player counters' (gameplay/pickups)
    kBanter,       // the banter and dialogue starts
    kAvatar,       // avatar, pickup and loadout natives
    kTimers,       // timers, shuffle decks, arrays and arithmetic
    kGameFlow,     // game flow, save slots and options
    kObjects,      // object visibility, animation and physics
    kTextUi,       // text, UI, camera and fades (the fades are the game module's)
    kEntityEvents, // entity, event, hook and creature natives
    kSound,        // sound, music, pad and video
    kCount
};

struct LevelNativeRow {
    const char* name;
    const char* signature;
    eLevelNativeFamily family;
};

constexpr size_t kLevelNativeCount = 309;
/// The rows in name order, as the level data's compiler knows them.
const LevelNativeRow* LevelNatives_Rows();

/// The table with every row's function: bodies bound by name over the family bodies. Static
/// storage; the game module sorts it in place.
sliNativeEntry* LevelNatives_Table(size_t* count);
/// Gives the named row another body (a module that builds a family binds its natives). False,
/// logged, for a name the table does not have.
bool LevelNatives_Bind(const char* name, sliNativeFunction function);
/// Rebuilds the table's functions from the rows (the family bodies), then binds the game
/// module's fades and the player counters' natives, and installs it as the game module's table.
void LevelNatives_Install();

/// Called with the family of every native call that has no body yet; null: none.
void LevelNatives_SetUnbuiltHook(void (*hook)(eLevelNativeFamily family));

/// The neutral result of a signature: the type of its first letter (i 1, f 0, b 2, s 3), the
/// result slot left zero.
int32_t LevelNatives_NeutralType(const char* signature);
