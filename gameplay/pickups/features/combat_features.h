// Features that change how their holder fights or is hit: ModifyAttributesFeature (type 4) adds
// to base attributes, UseShieldFeature (12) holds a shield of a side among the creature's eight
// hit-modifier sources, UseHitModifierFeature (13) takes one of the move system's eight
// hit-modifier slots, StunCreatureFeature (41) keeps the creature stunned, BlockFeature (55)
// registers a block action for the creature's object (the profile's BlockRegistry), and
// FireConcussionFeature (29) releases concussions from the creature, once or at a rate. What they
// hold is held only while they are on. Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tModifyAttributesFeature, Modifiers) == 32 && sizeof(dc::tAttributeData) == 16 &&
              offsetof(dc::tUseShieldFeature, ExposedSideName) == 32 &&
              offsetof(dc::tUseShieldFeature, Shield) == 40 &&
              offsetof(dc::tUseShieldFeature, ShieldDefaultHitModifierList) == 48 &&
              offsetof(dc::tUseShieldFeature, KeepOn) == 60 &&
              offsetof(dc::tUseHitModifierFeature, HitModifier) == 32 &&
              offsetof(dc::tBlockFeature, BlockData) == 40 &&
              offsetof(dc::tFireConcussionFeature, Heap) == 40 &&
              offsetof(dc::tFireConcussionFeature, Rate) == 44 &&
              sizeof(dc::tHitModifierWithConditions) == 64 &&
              offsetof(dc::tHitModifierWithConditions, HitModifier) == 56);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureModifyAttributes = 4;
constexpr uint8_t kFeatureUseShield = 12;
constexpr uint8_t kFeatureUseHitModifier = 13;
constexpr uint8_t kFeatureFireConcussion = 29;
constexpr uint8_t kFeatureStunCreature = 41;
constexpr uint8_t kFeatureBlock = 55;

/// What the combat features need beyond the pickups; the app installs it. A null entry does
/// nothing (or answers the value beside it).
struct CombatFeatureHost {
    /// The creature's stunned flag.
    void (*setStunned)(goSoldier* creature, uint8_t stunned);
    /// The creature's scaled frame step (GetObjectTimeScale); the game's frame step.
    float (*creatureStep)(goSoldier* creature);
};
void CombatFeatures_SetHost(const CombatFeatureHost& host);

/// The hit modifier with its lists and its tHitModifier, when all of them lie in the package of
/// `record` (the definition that refers to it); else null.
const dc::tHitModifierWithConditions* HitModifierRecord_Checked(const void* record,
                                                                const dc::tHitModifierWithConditions* entry);

/// A spawn record at the creature's position, with its object as source, the package Heap names
/// for it and the joint of the description's JointName (-1 without one), to ConcussionScript_Spawn.
void Concussion_SpawnFromCreature(goSoldier* creature, int32_t heap, const dc::tConcussionBase* description);

class ModifyAttributesFeature final : public PickupFeature {
public:
    ModifyAttributesFeature(goCreatureController* controller, const dc::tModifyAttributesFeature* definition);
    /// Base values += the modifiers' values (names outside the catalogue passed over); true.
    bool Activate() override;
    /// The same taken off again; true.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tModifyAttributesFeature* definition;

private:
    void Add(float sign);
};

class UseShieldFeature final : public PickupFeature {
public:
    UseShieldFeature(goSoldier* creature, const dc::tUseShieldFeature* definition);
    /// The side's shield (re)filled with its amount and hit modifiers, or a free source taken;
    /// nothing when all eight are busy. True.
    bool Activate() override;
    /// The side's shield cleared; true.
    bool Deactivate() override;
    /// 0 when the side holds no shield, or a spent one without KeepOn; else 1.
    int32_t Update(int32_t state) override;

    goSoldier* creature;
    const dc::tUseShieldFeature* definition;
};

class UseHitModifierFeature final : public PickupFeature {
public:
    UseHitModifierFeature(goSoldier* creature, const dc::tUseHitModifierFeature* definition, int32_t slot);
    /// A slot of the move system's hit modifiers taken; false (still turning on) without a
    /// record, a move system or a free slot.
    bool Activate() override;
    /// The slot cleared; true, also when the feature holds none (nothing to give back).
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tUseHitModifierFeature* definition;
    int32_t slot;
};

class StunCreatureFeature final : public PickupFeature {
public:
    StunCreatureFeature(goSoldier* creature, const dc::tStunCreatureFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tStunCreatureFeature* definition;
};

class BlockFeature final : public PickupFeature {
public:
    BlockFeature(uint64_t owner, const dc::tBlockFeature* definition, int32_t index);
    /// BlockData registered for the owner (a full registry leaves the index -1); true.
    bool Activate() override;
    /// The registration given back; true.
    bool Deactivate() override;

    uint64_t owner;
    const dc::tBlockFeature* definition;
    int32_t index;
};

class FireConcussionFeature final : public PickupFeature {
public:
    FireConcussionFeature(goSoldier* creature, const dc::tFireConcussionFeature* definition, float timer);
    /// One concussion, then the timer at Rate; true.
    bool Activate() override;
    /// With a running timer: the creature's step off it, and one more concussion when it runs
    /// out (at most one a frame). 1.
    int32_t Update(int32_t state) override;

    goSoldier* creature;
    const dc::tFireConcussionFeature* definition;
    float timer;

private:
    void Fire();
};

} // namespace pickup
