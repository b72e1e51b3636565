// The "game" library's controls functions (game.GetKey(13) ...): key glyphs of the button slots,
// rebinding through a pending capture, the default and stored key mappings, the controller
// type and layouts, and the player's control options; and its trophy, activity-feed, screen
// capture and memory-stress functions. The controls act at once on the bindings
// (platform/input) and the live options; the trophy and feed functions check their arguments
// and post requests. Integer arguments go through the checked conversion, a negative one reading
// as 0. Main thread.
//
//   LuaGameOptionsInit();   // takes LuaGameControls_Rows() into "game"
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

constexpr int32_t kTrophyIdLimit = 50; // ids 1-49
constexpr double kStressRate = 30000.0;

/// What the functions need of the game above this library; a null member gives false.
struct LuaGameControlsServices {
    /// The game's reticle override hides the reticle now. The game keeps no override, so it
    /// installs none and the option stands as set.
    bool (*reticleForcedHidden)();
};
void LuaGameControls_InstallServices(const LuaGameControlsServices* services);

/// The rows, null-terminated.
const LuaClassFunctionEntry* LuaGameControls_Rows();

/// AcquireNewControl's work: "Primary"/"Secondary" (any case) and a binding name start a capture
/// of the next key into that slot; false (nothing changes) for any other text.
bool LuaGameControls_AcquireNewControl(const char* binding);
