// The pickup features' base, the arena every pickup instance places its features in, and the
// factory that turns a stage's feature definitions into feature objects. A feature is switched
// only by its instance (pickup_instance.h): states 0 off, 1 turning on, 2 on, 3 turning off.
// Features never leave their arena: they are destroyed in place with the instance, and the arena
// is never rewound. Game thread.
//
//   pickup::PickupFeature* f = instance->featureArena.CreateFeature(controller, instance, definition);
//   if (f != nullptr) { f->state = 1; if (f->Activate()) f->state = 2; }
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;

namespace pickup {

class Base;

// The 32-byte head every feature definition starts with.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tPickupFeature, Type) == 0 && offsetof(dc::tPickupFeature, Flags) == 1 &&
              offsetof(dc::tPickupFeature, Visibility) == 2 &&
              offsetof(dc::tPickupFeature, AvailableInDifficulty) == 3 &&
              offsetof(dc::tPickupFeature, RequiredWeaponMode) == 8 &&
              offsetof(dc::tPickupFeature, RequiredPickup) == 16 &&
              offsetof(dc::tPickupFeature, OnWhenAcquired) == 18 && offsetof(dc::tPickupFeature, On) == 20 &&
              offsetof(dc::tPickupFeature, Off) == 24 && sizeof(dc::tPickupFeature) == 32);
#pragma GCC diagnostic pop

enum eFeatureState : int32_t {
    kFeatureOff = 0,
    kFeatureTurningOn = 1,
    kFeatureOn = 2,
    kFeatureTurningOff = 3
};

// tPickupFeature Flags (suspension).
constexpr uint8_t kSuspendDuringCombat = 1;
constexpr uint8_t kSuspendDuringSynch = 2;
constexpr uint8_t kSuspendDuringLobby = 4;
constexpr uint8_t kSuspendNearEnemies = 8;
constexpr uint8_t kSuspendWithObjective = 16;
constexpr uint8_t kCustom1 = 32;
constexpr uint8_t kSuspendDuringVendor = 64;
/// The flags a suspension tests; lobby, near-enemies and kCustom1 are never tested.
constexpr uint8_t kSuspendTested =
    kSuspendDuringCombat | kSuspendDuringSynch | kSuspendWithObjective | kSuspendDuringVendor;
// AvailableInDifficulty.
constexpr uint8_t kPDNewGamePlus = 16;
constexpr uint8_t kPDNotNewGamePlus = 32;

/// Feature types (tPickupFeature Type) the factory knows: 1 to 56.
constexpr uint8_t kFeatureTypeFirst = 1;
constexpr uint8_t kFeatureTypeLast = 56;
constexpr uint8_t kFeatureGemAttributes = 3;
constexpr uint8_t kFeatureRake = 44;
constexpr uint8_t kFeaturePlayWeaponTrail = 51;

class FeatureVisitor {
public:
    virtual ~FeatureVisitor() = default;
    virtual void VisitAttachment(class PickupFeature* feature) = 0;
};

/// The base of every pickup feature. Slot order: destructor, an argument-less hook (OnNotify),
/// Visit, Activate (Apply), Deactivate (Remove), Update (state). The base is also the feature of
/// types without behaviour (kGemAttributes).
class PickupFeature {
public:
    virtual ~PickupFeature() = default;
    /// Nothing calls it; every feature leaves it empty.
    virtual void OnNotify() {}
    /// Offered to features in state 1 or 2.
    virtual void Visit(FeatureVisitor* visitor) { (void)visitor; }
    /// True when fully on; false keeps state 1 until Update answers 2.
    virtual bool Activate() { return true; }
    /// True when fully off; false keeps state 3 until Update answers 2.
    virtual bool Deactivate() { return true; }
    /// 1 go on, 2 the pending transition is done, 0 the feature has ended.
    virtual int32_t Update(int32_t currentState) {
        (void)currentState;
        return 1;
    }

    int32_t state = kFeatureOff;
};

/// The arena of one instance: features placed at the used count rounded up to 8 (16 for the
/// rake and the weapon-trail player), never freed back.
class FeatureArena {
public:
    /// Room for the twenty largest features of a stage as this build lays them out.
    static constexpr uint32_t kCapacity = 2560;

    FeatureArena() : base(buffer), capacity(kCapacity), used(0) {}
    FeatureArena(const FeatureArena&) = delete;
    FeatureArena& operator=(const FeatureArena&) = delete;

    /// Aligned room for `bytes`, or null when it does not fit (nothing is taken).
    void* Place(size_t bytes, size_t alignment);
    /// The feature for the definition's Type in state 0; null for a type outside 1-56, a type
    /// whose class is not built yet (logged once per type), a definition that does not lie in
    /// its package, or an arena without room (logged with pickup and stage).
    PickupFeature* CreateFeature(goCreatureController* controller, Base* instance,
                                 const dc::tPickupFeature* definition);

    alignas(16) uint8_t buffer[kCapacity];
    uint8_t* base;
    uint32_t capacity;
    uint32_t used;
};

/// Whether the factory builds a class for the type (so far).
bool FeatureFactory_Builds(uint8_t type);

} // namespace pickup
