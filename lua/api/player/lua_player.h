// "Player", the script class of the player's creature: a Player value is the memoized box of
// the player creature's object and answers every "Creature" method too. Queries answer at once;
// changes are requests. What the class needs of subsystems not built yet (the lock-on system,
// the weapon-mode restore) goes through
// LuaPlayerServices: a null entry does nothing (the app's rows of app/seams.cpp list them).
// VM thread.
//
//   goPlayer* player = LuaCheckPlayer(L, 1);          // or "Unable to unbox Player ..."
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

struct CubicCurve;
struct lua_State;
class goPlayer;
class goSoldier;

/// Prepares "Player"'s rows and metamethods; once, after LuaCreatureClassInit.
void LuaPlayerClassInit();

/// The player a value at the index stands for (its object's creature driven by a player
/// controller), or null; never raises.
goPlayer* LuaToPlayer(lua_State* L, int index);
/// The same, or the unbox error for the index naming "Player".
goPlayer* LuaCheckPlayer(lua_State* L, int index);

/// The weapon name the creature's current weapon mode names: "Axe", "Ridare", else "Bare" (also
/// without a creature).
const char* GetPlayerWeaponName(const goSoldier* creature);

/// The marked weapon mode of the global player (0: none).
uint64_t LuaPlayer_MarkedWeaponMode();

/// The speed control's choice from the curve parameters of the player (tP) and the creature
/// (tQ), the creature's distance d to the player's curve point and the back test. A band whose
/// width is not positive answers that band's clamp bound instead of dividing by it.
struct LuaSplineSpeed {
    float speed = 0.0f;
    bool lockA = false, lockB = false, lockC = false;
};
struct LuaSplineSpeedInput {
    float playerParam = 0.0f, creatureParam = 0.0f, distance = 0.0f;
    bool backward = false;
    float nearDistance = 0.0f, nearDistanceAlt = 0.0f, farDistance = 0.0f, maxDistance = 0.0f;
    bool useAlt = true;
};
LuaSplineSpeed LuaPlayer_ChooseSplineSpeed(const LuaSplineSpeedInput& in);

/// What the speed control measures along a curve: the player's and the creature's normalised
/// parameters, the creature's distance to the player's curve point, and whether the player's
/// stick points back along the curve.
struct LuaSplineGeometry {
    float playerParam = 0.0f, creatureParam = 0.0f, distance = 0.0f;
    bool backward = false;
};

/// The curve (arc-length parameter, endParam its length L) measured for the speed control: the
/// closest-point parameters of the player's and the creature's positions over L, held to
/// [0, 1] (0 for a curve without length), the creature's distance to the player's closest
/// curve point, and the back test: the stick (x, up) turned into the ground plane by the
/// camera's x and z rows (z pointing back) moves the player to a lower parameter.
LuaSplineGeometry LuaPlayer_MeasureSpline(const CubicCurve& curve, Vec4 player, Vec4 creature, float stickX,
                                          float stickUp, const Mat44& camera);

/// The lock-on requests' effects, told when each request runs.
enum class eLuaLockOnChange : uint8_t { kSetTarget, kClearTarget, kEnableSystem, kEnableCreatureOverride };

struct LuaPlayerServices {
    /// A lock-on request ran (target: the object's id or 0; on: the flag). Null: nothing.
    void (*lockOn)(eLuaLockOnChange change, uint64_t target, bool on) = nullptr;
    /// Puts the marked weapon mode back on the player's creature. Null: nothing.
    void (*restoreWeaponMode)(goPlayer* player, uint64_t mode) = nullptr;
    /// Whether an active point-of-interest entry of the creature is of a controlling kind
    /// (1, 3, 4, 5, 6, 8 or 21). Null: false.
    bool (*underPoiControl)(goSoldier* creature) = nullptr;
    /// The player's pad's position in the engine's pad table (-1 when not there); false when
    /// the player has no pad. Null: no pad.
    bool (*padIndex)(goPlayer* player, int32_t* index) = nullptr;
    /// The package name of the creature's current level context, else its home one; null for
    /// neither. Null: none.
    const char* (*levelWadName)(goSoldier* creature) = nullptr;
};
void LuaPlayerServices_Set(const LuaPlayerServices* services);
const LuaPlayerServices& LuaPlayerServices_Get();
