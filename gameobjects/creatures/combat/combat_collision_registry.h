// The objects scripts gave combat collision: a fixed dictionary of 513 slots from an object's id
// to the collision asset it was given. The combat pass makes each live one an attacker with that
// asset (CombatCollisionRegistry_Collision checks the asset is still its package's); each frame the purge
// drops the entries of objects that no longer exist (their ids collected into frame-stack scratch first,
// since removal moves entries). Cleared with the session's resets. Game thread.
//
//   CombatCollisionRegistry_Create();                    // start-up, once
//   CombatCollisionRegistry_Insert(GameObjectId_Of(object), entry);
//   CombatCollisionRegistry_Purge();                     // once a frame
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

class goGameObject;
namespace dc {
struct tCollision;
}

/// What an object's combat collision is: the asset, and where it was found so that a reader
/// can tell the package went (the asset's package id, name hash and type).
struct CombatCollisionEntry {
    const void* tweak;
    int32_t packageId;
    uint32_t tweakKind;
    uint64_t tweakNameHash;
};

constexpr uint64_t kCombatCollisionLastSlot = 512; // 513 slots
constexpr uint64_t kCombatCollisionMostKeys = kCombatCollisionLastSlot + 1;
using CombatCollisionRegistry = FixedDictionary<uint64_t, CombatCollisionEntry>;

/// Makes the registry (empty); a second call keeps the first.
bool CombatCollisionRegistry_Create();
/// Null before Create.
CombatCollisionRegistry* CombatCollisionRegistry_Get();
/// Every slot holds a key: a new key would not fit.
bool CombatCollisionRegistry_IsFull();
/// Writes the entry of the key (overwriting); a key that would not fit is logged and dropped,
/// as is the zero key. False when nothing was stored.
bool CombatCollisionRegistry_Insert(uint64_t key, const CombatCollisionEntry& entry);
/// Nothing when the key is not held.
void CombatCollisionRegistry_Remove(uint64_t key);
CombatCollisionEntry* CombatCollisionRegistry_Find(uint64_t key);
void CombatCollisionRegistry_Clear();
/// Drops every key that is no live whole object (invalid, a sub-object's, gone from its pool
/// slot); the number dropped.
int32_t CombatCollisionRegistry_Purge();
/// Whether a key names a live whole object (what the purge keeps).
bool CombatCollisionRegistry_KeyLives(uint64_t key);
/// The live whole object a key names, or null.
goGameObject* CombatCollisionRegistry_LiveObject(uint64_t key);
/// The entry's asset while the object's package (or one it depends on) still answers its name
/// with it; null once that package went.
const dc::tCollision* CombatCollisionRegistry_Collision(const CombatCollisionEntry& entry,
                                                        const goGameObject* object);
