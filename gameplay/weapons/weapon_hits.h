// What a weapon strike tells scripts, and which surfaces a weapon passes through. The hit table
// ("HitCreature", "PartFlags", "HitFlags", "Context", "IsPrecision", "IsBlocked", "IsHeadShot",
// "ThrowName") is gathered from engine values first and then built in the Lua state of the script
// that receives it, so a table never crosses from one state into another. Main thread.
//
//   const WeaponHitFacts facts = WeaponHit_Gather(target, &strike, partFlags, modeData, headMask);
//   LuaPushWeaponHitTable(L, facts); // in the receiver's own state
#pragma once

#include <cstdint>

class goGameObject;
struct lua_State;
namespace dc {
struct tGlobal;
struct tThrowModeData;
} // namespace dc

/// The strike record's bytes the table reports.
struct WeaponStrike {
    uint8_t blocked;
    uint8_t precision;
};

struct WeaponHitFacts {
    bool hasRecord; // false: the table goes empty
    bool hitCreature;
    uint32_t partFlags;
    bool hasCollision; // a throw mode with a Collision record runs: HitFlags and Context go
    uint64_t hitFlags;
    uint64_t context;
    bool precision;
    bool blocked;
    bool headShot;
    const char* throwName; // null without a throw mode
};

/// The facts of a strike on the target (null strike: no record). The head shot needs every bit
/// of a non-zero head-shot mask in the part flags.
WeaponHitFacts WeaponHit_Gather(const goGameObject* target, const WeaponStrike* strike, uint32_t partFlags,
                                const dc::tThrowModeData* mode, uint32_t headShotMask);
/// A new table of 8 hash slots with the facts' keys in their order (none without a record).
void LuaPushWeaponHitTable(lua_State* L, const WeaponHitFacts& facts);

/// Whether a surface of the response set lets a weapon of the throw mode pass: not without
/// mode data nor for "RS_DEFAULT"; else the set's first override whose Original is the mode's
/// OnHitWorldAction or "ALL" decides, passing when its Override is "Ignore".
bool ShouldPassThrough(uint64_t responseSet, const dc::tThrowModeData* mode, const dc::tGlobal* global);
