// The creatures (and other tagged objects) whose collision lies within a radius of a creature,
// kept by hostility toward that creature; creatures that may not be targeted never come back.
// Main thread: the hit callback runs inside the collision query.
//
//   CreatureProximityQuery query;
//   query.Init(hero, 8.0f);                 // hostile creatures by default
//   for (int32_t i = 0, n = query.Run(); i < n; ++i) Use(query.GetHandle(i));
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goGameObject;
class goSoldier;
struct RanmarState;
namespace collision {
struct QueryFilter;
struct QueryHit;
} // namespace collision

constexpr int32_t kProximityQueryHandles = 128;
constexpr uint32_t kProximityDefaultLayers = 0x80000;
constexpr uint32_t kProximityFriendly = 0;
constexpr uint32_t kProximityHostile = 1;
constexpr uint32_t kProximityAny = 2;
// Collision flags a collidable must carry one of in collidable mode.
constexpr uint32_t kProximityCollidableFlags = 0x201;

/// A caller's extra test: whether the creature may join the `count` already collected.
class CreatureProximityFilter {
public:
    virtual bool Accepts(goSoldier* creature, int32_t count) = 0;

protected:
    ~CreatureProximityFilter() = default;
};

struct CreatureProximityQuery {
    float centre[4];
    float radius;
    goSoldier* subject;
    uint32_t layerMask;
    uint32_t hostility;
    uint8_t collidableMode;
    CreatureProximityFilter* filter;
    TypedHandle handles[kProximityQueryHandles];
    int32_t count;

    /// Centre the subject's world position (the origin without one), hostile creatures on the
    /// default layers, plain form, no filter, nothing collected.
    void Init(goSoldier* subjectCreature, float queryRadius);
    /// The collected handle at the index; 0 outside 0..count-1.
    TypedHandle GetHandle(int32_t index) const;
    /// The point-radius collision query over the layer mask (the transformed form in collidable
    /// mode); answers count.
    int32_t Run();

    /// One collision hit: the hit object's handle collected when it passes. `flags` is the hit
    /// collidable's collision-flag word, null when it has none.
    void OnHit(goGameObject* object, const uint32_t* flags);
    /// Whether the handle would be kept (hostility, targetability, the filter); a handle that
    /// does not name a live creature passes.
    bool Passes(TypedHandle handle) const;
    /// Appends the handle unless it is 0, already held or the list is full.
    bool Append(TypedHandle handle);
    bool Contains(TypedHandle handle) const;
    /// Every position i from 0 to count - 2 swaps with one from i to count - 1.
    void Shuffle(RanmarState* generator);
};
