// The "QuestManager", "Map" and "Pickup" modules and the "Compass" class: their function tables,
// filled once before any VM exists, and what they need of the player (installed by the game; each
// null: the answer in brackets). Game thread.
//
//   LuaSystemsClassInit();                 // once, at start-up
#pragma once

#include <cstdint>

constexpr int32_t kHighMipVariants = 8;

class goGameObject;
struct LuaClassFunctionEntry;

struct LuaSystemsServices {
    /// The player creature's world position and facing (x, y, z, w); false without a player
    /// (false).
    bool (*playerPose)(float position[4], float facing[4]);
    /// The player's own reasons to keep the compass off: the "QuestDisableEvades" pickup at
    /// stage 0 in its slots, or the "InVendor" marker entity on its object (false).
    bool (*playerHidesCompass)();
    /// The case-insensitive name hash of the player's current level package; false without a
    /// player (false).
    bool (*playerLevelWad)(uint64_t* wadHash);
    /// Every mip of the textures of the object's render models asked for, with the material
    /// variants named (at most 8); true when all are resident already (true).
    bool (*loadHighMips)(goGameObject* object, const uint64_t* variants, int32_t variantCount);
};
void LuaSystems_Install(const LuaSystemsServices* services);

/// Fills the "QuestManager", "Map", "Pickup" and "Compass" function tables (sorted by name hash)
/// and the "Token" class once.
void LuaSystemsClassInit();

const LuaSystemsServices& LuaSystems_Services();
LuaClassFunctionEntry* LuaQuestManager_Rows();
LuaClassFunctionEntry* LuaMap_Rows();
LuaClassFunctionEntry* LuaPickup_Rows();
LuaClassFunctionEntry* LuaCompass_Rows();

/// Compass_ShouldBeDisplayed: the compass is acquired, not forced hidden, no cinematic runs, and
/// the player does not hide it.
bool Compass_ShouldBeDisplayed();
