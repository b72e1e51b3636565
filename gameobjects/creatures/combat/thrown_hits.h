// A thrown weapon's hit on a creature: the struck hit volume found by the id the creature's move
// set names it with, and the hit applied through the hit pipeline and told to both creatures' hit
// listeners, as the combat pass does for its own contacts. Main thread.
//
//   ThrowableHitRequest request{victim, owner, weaponObject, weaponBody, mode->Collision,
//                               point, direction, hitVolumeId};
//   if (ThrowableHit_Dispatch(request)) ... // the creature took the hit
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class CollisionClient;
class goGameObject;
class goSoldier;
namespace dc {
struct tCollision;
}

/// Shape index answered when no hit volume has the id.
constexpr uint8_t kHitVolumeNoShape = 255;
/// No hit volume id: outside the signed byte the ids are read as.
constexpr int32_t kHitVolumeNoId = -0x8000;

/// The first of the object's collision clients that is in its world with collision on and has a
/// shape whose surface record's id (its first byte, signed: the id the move set's spheres and
/// the combat pass use) is `id`. False, with *client null and *shape kHitVolumeNoShape, when none
/// has it. Either out may be null.
bool Creature_FindHitVolumeById(const goGameObject* object, int32_t id, CollisionClient** client,
                                uint8_t* shape);

/// The id of the client's shape (its surface record's first byte, signed), the one
/// Creature_FindHitVolumeById finds it by: the way from a query's struck shape index to the
/// volume. kHitVolumeNoId without a client or collidable, or for a shape it does not have.
int32_t Creature_HitVolumeIdOf(const CollisionClient* client, uint32_t shape);

/// The id of the object's hurt volume (surface flags 0x201; on a client in its world with
/// collision on) whose bounding sphere's surface lies nearest the point; a sphere holding the
/// point deeper than 0.1 is passed over. kHitVolumeNoId when none.
int32_t Creature_NearestHitVolumeId(const goGameObject* object, Vec4 point);

struct ThrowableHitRequest {
    goSoldier* victim;
    goSoldier* attacker;
    goGameObject* weapon;
    const CollisionClient* body; // the weapon's hit body, or null
    const dc::tCollision* weaponData;
    Vec4 position;
    Vec4 direction; // unit, the way the weapon travelled
    int32_t hitVolumeId;
};

/// Nothing (false) without a victim object, weapon data or a hit volume of the id on the victim.
/// Otherwise the hit is built from the weapon data, the attacker and the struck volume (its
/// client, shape, joint and surface; its part flags from the first sphere of the victim's move
/// set with the id), applied, and told to the attacker's hits-dealt and the victim's hits-taken
/// listeners; true.
bool ThrowableHit_Dispatch(const ThrowableHitRequest& request);
