// What a weapon strike tells scripts, and which surfaces a weapon passes through. The hit table
// ("HitCreature", "PartFlags", "HitFlags", "Context", "IsPrecision", "IsBlocked", "IsHeadShot",
// "ThrowName") is gathered from engine values first and then built in the Lua state of the script
// that receives it, so a table never crosses from one state into another. Main thread.
//
//   const WeaponHitFacts facts = WeaponHit_Gather(target, &strike, partFlags, modeData, headMask);
//   LuaPushWeaponHitTable(L, facts); // in the receiver's own state
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class CollisionClient;
namespace collision {
struct CastStats;
struct QueryFilter;
struct QueryHit;
} // namespace collision
class goCreature;
class goGameObject;
struct lua_State;
namespace attachment {
class tThrowableBase;
}
namespace dc {
struct tArrow;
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

// The hooks. Each runs on the receiver's script (its global function with the object first, or
// its sub-object's method) inside an immediate request scope, only when that script may run and
// has the hook; false when nothing ran.
/// On the target: (target, owner, weapon or nil, text 1, text 2).
bool SendWeaponEvent(goGameObject* target, const char* hook, goGameObject* owner, goGameObject* weapon,
                     const char* text1, const char* text2);
/// "OnWeaponEmbed" / "OnWeaponUnembed" on the host: (host, owner, weapon or nil).
bool SendWeaponEmbedHook(goGameObject* host, const char* hook, goGameObject* owner, goGameObject* weapon);
/// "OnHitByWeapon" on the target: (target, weapon or nil, owner, HitFlags, Context), the two from
/// the throw mode's Collision record (0 without one).
bool SendOnHitByWeapon(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                       const dc::tThrowModeData* mode);
/// "OnWeaponHitGameObject" on the owner: (owner, weapon or nil, target or nil, hit table).
bool SendOnWeaponHitGameObject(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                               const WeaponHitFacts& facts);
/// "OnHitGameObject" on the weapon: (weapon, owner, target or nil, hit table).
bool SendOnHitGameObject(goGameObject* weapon, goGameObject* owner, goGameObject* target,
                         const WeaponHitFacts& facts);
/// "OnHitByArrow" on the object hit: (hit, shooter or nil, the arrow's object or nil, the tArrow
/// record's box).
bool SendOnHitByArrow(goGameObject* hit, goGameObject* shooter, goGameObject* arrowObject,
                      const dc::tArrow* arrow);
/// "OnArrowHitWorld" on the shooter: (shooter, object hit or nil, the position as a Vector, the
/// tArrow record's box).
bool SendOnArrowHitWorld(goGameObject* shooter, goGameObject* hit, Vec4 position, const dc::tArrow* arrow);
/// The three hooks of a strike (owner, target, weapon), each with a table built in its own state;
/// nothing without a target or when the owner has no script.
void ReportWeaponHit(attachment::tThrowableBase* throwable, goGameObject* target, const WeaponStrike* strike,
                     uint32_t partFlags);
/// "OnTargetPassedThrough" ("", the entry's ThrowName or "??") and "OnHitByWeapon" for every
/// entry whose target still exists and whose fraction is within a non-negative threshold (a
/// negative threshold takes all); a reported target that holds the pending hit clears it. The
/// list is emptied.
void ReportPassThroughs(attachment::tThrowableBase* throwable);

/// The segment from `from` to `to` through physics world 0 under `filter`: the nearest hit in
/// `hit` (cleared first); whether a surface lies on the segment. With `stats` the cast's
/// broadphase is timed into it.
bool WeaponRay_Segment(Vec4 from, Vec4 to, const collision::QueryFilter* filter, collision::QueryHit* hit,
                       collision::CastStats* stats = nullptr);

/// What the weapon ray cast found. A miss: normal (0, 1, 0), position the ray's end, fraction -1,
/// part -1, the bytes 0.
struct WeaponRayHit {
    CollisionClient* client;
    uint64_t object; // GameObjectId of the hit object, 0 when not addressable
    Vec4 normal;
    Vec4 position;
    float fraction;
    int16_t part;
    uint8_t shape;
    uint8_t hit;
    uint8_t flagged; // the hit surface's flags hold 0x10002
};
/// Filter words of the weapon ray: leaving out the owner, or the weapon.
constexpr uint32_t kWeaponRayIgnoreOwner = 65546;
constexpr uint32_t kWeaponRayIgnoreWeapon = 65538;
/// A ray through physics world 0 from `from` to `to` that leaves out the owner's object (with
/// ignoreOwner) or the weapon's, and passes the surfaces ShouldPassThrough lets the throwable's
/// current throw mode through (listing them on the throwable when it records them); whether
/// something was hit. The response sets come from the game data.
bool WeaponRayCast(Vec4 from, Vec4 to, goCreature* owner, goGameObject* weapon, bool ignoreOwner, WeaponRayHit* out,
                   attachment::tThrowableBase* throwable);
/// The same with the game data's record given.
bool WeaponRayCastWith(Vec4 from, Vec4 to, goCreature* owner, goGameObject* weapon, bool ignoreOwner,
                       WeaponRayHit* out, attachment::tThrowableBase* throwable, const dc::tGlobal* global);
