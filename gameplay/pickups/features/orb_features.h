// The orb features: EmitOrbsFeature (type 33) has the holder emit orbs once per Rate seconds
// while it is on, the first time on its first update; AttractOrbsFeature (type 34) makes the
// holder the receiver of one orb type while it is on, through a typed handle of its own class
// that emitters walk (the first live attractor of the type in handle order receives, else the
// player). Game thread.
//
//   OrbFeatures_SetEmitter(&OrbEmitter::EmitFromCreature);
//   goSoldier* receiver = AttractOrbs_FindReceiver(orbType); // null: the player's turn
#pragma once

#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;
namespace dc {
struct tOrbEmitter;
}

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tEmitOrbsFeature, Originator) == 32 &&
              offsetof(dc::tEmitOrbsFeature, Rate) == 36 && offsetof(dc::tEmitOrbsFeature, Emitter) == 40 &&
              offsetof(dc::tAttractOrbsFeature, OrbType) == 32);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureEmitOrbs = 33;
constexpr uint8_t kFeatureAttractOrbs = 34;
// ePlayer
constexpr uint8_t kPickupOwner = 0;
constexpr uint8_t kPickupHolder = 1;

/// What emits a creature's orbs (null: nothing is emitted).
using OrbEmitFn = void (*)(const dc::tOrbEmitter* emitter, goSoldier* creature);
void OrbFeatures_SetEmitter(OrbEmitFn emit);

class EmitOrbsFeature final : public PickupFeature {
public:
    EmitOrbsFeature(goCreatureController* holder, goCreatureController* owner,
                    const dc::tEmitOrbsFeature* definition);
    /// The first emission is due on the first update.
    bool Activate() override;
    /// Counts the game's step down; when it runs out it starts again at Rate (leftover time is
    /// dropped) and emits from the owner's or the holder's creature. 1.
    int32_t Update(int32_t state) override;

    goCreatureController* holder;
    goCreatureController* owner;
    const dc::tEmitOrbsFeature* definition;
    float timer;
};

class AttractOrbsFeature final : public PickupFeature {
public:
    AttractOrbsFeature(goCreatureController* controller, const dc::tAttractOrbsFeature* definition);
    /// Releases a handle that still names the feature.
    ~AttractOrbsFeature() override;
    /// Seen by emitters from here...
    bool Activate() override;
    /// ...to here.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tAttractOrbsFeature* definition;
    TypedHandle handle;
};

/// The creature of the first live attractor of the orb type, in handle order; null when none.
goSoldier* AttractOrbs_FindReceiver(uint64_t orbType);

} // namespace pickup
