// The pickup instance a slot object keeps for its pickup at one stage (pickup::Base, the
// weapon classes): it creates the stage's features on acquisition, switches them with the
// activation, their suspension flags and their time window, counts the cooldown after a
// deactivation, runs the stage's event triggers (which move the pickup to another stage) and
// reports its life to the UI and the level (item events 315-324). It allocates nothing while it
// lives: features sit in its arena. Game thread.
//
//   pickup::Base* p = pickup::Instance_Create(controller, slot, pickupId, stage);  // Init: 324
//   p->HandleEvent(pickup::kPEAcquire, 0, 0);                                       // 315
//   p->HandleEvent(pickup::kPEActivate, 0, 0);                                      // 321
//   p->Update();                                                                    // each frame
#pragma once

#include "core/math/vec4.h"
#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goGameObject;
class goSoldier;
class Inventory;
struct HeapZone;
struct NamedPoolType;
namespace dc {
struct tConcussionBase;
} // namespace dc

namespace pickup {

enum ePickupEvent : uint8_t {
    kPEInvalid = 0,
    kPEAcquire = 1,
    kPERelinquish = 2,
    kPEActivate = 3,
    kPEDeactivate = 4,
    kPEPlayerSpawn = 5,
    kPEPlayerDeath = 6,
    kPEPlayerDisable = 7,
    kPEReset = 8,
    kPEGameOver = 9,
    kPEScoreChange = 10,
    kPEMeterChange = 11,
    kPECollectibleChange = 12,
    kPETimer = 13,
};

// Item events (UI and level).
constexpr int32_t kEvtItemAcquired = 315;
constexpr int32_t kEvtItemLost = 316;
constexpr int32_t kEvtItemCooldownStart = 317;
constexpr int32_t kEvtItemCooldownEnd = 318;
constexpr int32_t kEvtItemCooldownChange = 319;
constexpr int32_t kEvtItemActivated = 321;
constexpr int32_t kEvtItemDeactivated = 322;
constexpr int32_t kEvtItemAcquiring = 324;
constexpr int32_t kEvtItemTimerStart = 325;
constexpr int32_t kEvtItemTimerEnd = 326;
constexpr int32_t kEvtItemTimerChange = 327;

constexpr int32_t kFeaturesPerStage = 20; // bits of a 32-bit mask in Base

/// What an instance asks of the creature and the game; null members answer the value beside
/// them (the app fills them, with seams for what is not built).
struct InstanceHost {
    /// The game's frame step in seconds; 0.
    float (*frameStep)();
    /// The creature's own step (its time scales times its group's step); the frame step.
    float (*creatureStep)(goCreatureController* controller);
    /// UI events to the UI script context (sender: the creature's object) and level events for
    /// the creature's object; nothing. Arguments travel as words (floats as their bits).
    void (*uiEvent)(goCreatureController* controller, int32_t id, uint64_t a, uint64_t b, uint64_t c);
    void (*levelEvent)(goCreatureController* controller, int32_t id, uint64_t a, uint64_t b, uint64_t c);
    /// The move system's active move key is not 0; false.
    bool (*activeMoveKey)(goCreatureController* controller);
    /// Some move carries neither move flag 0x1000 nor 0x1; false.
    bool (*busyMove)(goCreatureController* controller);
    /// The synch flag or synchronised partners; false.
    bool (*inSynch)(goCreatureController* controller);
    /// The user interface's vendor flag; false.
    bool (*vendorOpen)();
    /// The creature's current weapon mode hash; 0.
    uint64_t (*weaponMode)(goCreatureController* controller);
    /// goSoldier_MatchesEffectFilter of the creature against a Visibility mask; mask has kVLocal.
    bool (*matchesEffectFilter)(goCreatureController* controller, uint8_t visibility);
    /// The player's option to scale pickup cooldowns and the global scale; off, 1.
    bool (*cooldownScaleOn)(goCreatureController* controller);
    float (*cooldownScale)();
    /// The product of the creature's cooldown rate modifiers (flag bit 2, no owner); 1.
    float (*cooldownRate)(goCreatureController* controller);
    /// The creature's meter value by meter name hash; false without one.
    bool (*meterValue)(goCreatureController* controller, uint64_t meterName, float* value);
    /// The creature of the slot entry's origin (the giver), as a soldier; null.
    goSoldier* (*origin)(goCreatureController* controller, int32_t slot);
};
void Instance_SetHost(const InstanceHost& host);
const InstanceHost& Instance_Host();

class Base {
public:
    Base();
    virtual ~Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    /// The engine heap of the current allocation scope; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    /// Stores the four values, binds the records and sends 324 (pickup, stage, 0).
    virtual void Init(goCreatureController* controller, int32_t slot, int32_t pickup, int32_t stage);
    /// The per-frame step while applied.
    virtual void Update();
    /// The event's own action, then the stage's triggers for it.
    virtual void HandleEvent(uint8_t event, int32_t value, int32_t value2);
    virtual bool IsUsable() { return true; }
    /// Event 8's own step (kPEReset); no class does anything with it.
    virtual void OnReset(int32_t value) { (void)value; }

    bool CanActivate();
    float GetFullCooldown();
    void SetCooldown(float seconds) { cooldown = seconds; }
    /// activeTime 0 and every refreshable timer's duration again.
    void RestartTimers();
    bool AllFeaturesOff() const;
    bool AnyFeatureTurningOn() const;
    void VisitActiveFeatures(FeatureVisitor* visitor);
    void DeactivateAcquiredFeatures();
    /// Applied and active: the use word cleared and every running feature of type 1 or 20
    /// turned off (the holder stops using the pickup without giving it up).
    void StopUse();
    /// Appends a made feature of the stage (at most kFeaturesPerStage) with its definition.
    void AddFeature(PickupFeature* feature, const dc::tPickupFeature* definition);
    /// UI and level event with the creature's object.
    void NotifyItemEvent(int32_t eventId, uint64_t a, uint64_t b, uint64_t c);
    goSoldier* Creature() const;
    Inventory* Table() const;

    // The controller's list of instances (its slots hold them; the link is kept for the lists
    // that walk them).
    Base* next = nullptr;
    Base* previous = nullptr;
    goCreatureController* controller = nullptr;
    const dc::tPickup* definition = nullptr;
    const dc::tPickupStage* stageDefinition = nullptr;
    int32_t slot = -1;
    int32_t pickup = -1;
    int32_t stage = -1;
    int32_t applied = 0;
    int32_t activated = 0;
    float activeTime = 0.0f;
    float cooldown = 0.0f;
    uint8_t flags = 0;    // bit 0 keepCooldown
    uint32_t useWord = 0; // what the holder is using the pickup for; 0: nothing
    FeatureArena featureArena;
    struct FeatureEntry {
        PickupFeature* feature;
        const dc::tPickupFeature* definition;
    };
    FeatureEntry features[kFeaturesPerStage] = {};
    int32_t featureCount = 0;
    // Read from the definitions once, in AddFeature, so that a frame's evaluation need not
    // visit them: bit i for feature i. An always-on feature has no On/Off window, no tested
    // suspension flag and no weapon mode.
    uint32_t alwaysOnFeatures = 0;
    uint32_t acquiredFeatures = 0;  // OnWhenAcquired
    uint8_t testedSuspendFlags = 0; // of every feature's Flags, those a suspension can match

protected:
    void CreateFeatures();
    void ClearFeatureList();
    [[gnu::always_inline]] void EvaluateFeatures(bool onlyAcquired);
    void Activate();
    void Deactivate();
    void RunTriggers(uint8_t event, int32_t value, int32_t value2);
    bool HoldsObjective() const;
    /// The creature's states the suspension flags test, read once per pass.
    struct Suspension {
        bool combat, synch, objective, vendor;
        bool Applies(uint8_t suspendFlags) const;
        /// The suspension flags that hold now (4, 8 and 32 are never tested).
        uint8_t Mask() const;
    };
    Suspension ReadSuspension(bool activating) const;
};

constexpr uint8_t kInstanceKeepCooldown = 1;

/// The weapon classes: usable unless the stage's first meter creator's meter is below 0.
class Weapon : public Base {
public:
    bool IsUsable() override;
};

/// The explosive script object an explosive pickup runs (its arrow volley's node): the pickup's
/// sixth operation (Detonate) hands it the two arguments, runs its completion callback once and
/// gives it back; the pickup's teardown ends it the same way without the arguments.
class ExplosiveEffect {
public:
    virtual ~ExplosiveEffect() = default;
    virtual void Receive(const dc::tConcussionBase* blast, int32_t heap) = 0;
    /// Back to whoever lent it; the explosive has let go of it already.
    virtual void Release() {}
    void (*onComplete)(ExplosiveEffect* effect, void* user) = nullptr;
    void* completeUser = nullptr;
};

/// The blast as a concussion from the holder's position (its object the source, the heap's
/// package its spawn package): what an explosive pickup's stage records describe.
class ConcussionBlast final : public ExplosiveEffect {
public:
    explicit ConcussionBlast(goSoldier* creature_) : creature(creature_) {}
    void Receive(const dc::tConcussionBase* blast, int32_t heap) override;
    goSoldier* creature;
};

// The explosive and fire classes come and go with every pickup of their kind: their blocks come
// from the class's pool in the current heap (none: no instance) and go back to the pool of the
// heap that owns them.
class tExplosive final : public Weapon {
public:
    /// Ends the script object it still runs (the volley's arrows with it).
    ~tExplosive() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    /// Into the pool of the given heap; a block that pool does not own is left alone.
    static void FreeInHeap(void* block, HeapZone* heap) noexcept;
    static inline NamedPoolType* s_kind = nullptr;

    /// Acquisition clears `released`, loss sets it (what its script object reads), then the
    /// common handling.
    void HandleEvent(uint8_t event, int32_t value, int32_t value2) override;
    /// With an effect: the arguments to it, its completion callback once (then cleared), the
    /// effect handed back and the handle cleared. Nothing without one.
    virtual void Detonate(const dc::tConcussionBase* blast, int32_t heap);
    /// Holds the script object until it is released (a second one replaces it, unreleased).
    void Arm(ExplosiveEffect* effect_) { effect = effect_; }

    /// One arrow of the volley: where it lands and starts, its object (null: the slot is free),
    /// the pickup, and its fall.
    struct RainArrow {
        Vec4 landing = Vec4_Zero();
        Vec4 launch = Vec4_Zero();
        goGameObject* arrow = nullptr;
        tExplosive* owner = nullptr;
        float fallTime = 0.0f;
        float elapsed = 0.0f;
    };
    static constexpr int32_t kRainArrows = 20;
    RainArrow rainArrows[kRainArrows];
    ExplosiveEffect* effect = nullptr; // the script object it runs
    uint32_t released = 0;             // lost by its holder (its features gone)
    int32_t arrowCount = 0;            // arrows added to the current volley

private:
    void EndEffect(bool detonate, const dc::tConcussionBase* blast, int32_t heap);
};

class tFire final : public Weapon {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void FreeInHeap(void* block, HeapZone* heap) noexcept;
    static inline NamedPoolType* s_kind = nullptr;

    /// A burning state has nothing to set off.
    virtual void Detonate(const dc::tConcussionBase* blast, int32_t heap) { (void)blast, (void)heap; }

    uint64_t scriptWord = 0;
};

/// The class a pickup's Type gives (kPTExplosive, kPTFire, kPTWeapon, kPTPickup in that order),
/// made and Init'ed; null for none of the bits, an unknown pickup, a stage outside its list
/// (logged once per pickup) or, for the pooled classes, a current heap without a free block of
/// the class's pool (logged once per class).
Base* Instance_Create(goCreatureController* controller, int32_t slot, int32_t pickup, int32_t stage);
/// Runs the destructors of the features (in place, in the arena) and of the instance, and frees
/// the instance to where it came from.
void Instance_Destroy(Base* instance);
/// The first instance of the pickup among the controller's slots (0 up); null.
Base* Instance_FindInList(goCreatureController* controller, int32_t pickup);
/// Whether the controller holds the pickup applied (goCreatureController::HasAppliedPickup).
bool Instance_HasAppliedPickup(goCreatureController* controller, int32_t pickup);

/// Makes slot i's instance match its entry (the slot object's step, each refresh): a new
/// instance for a new pickup or stage (its cooldown carried when keepCooldown was set) and
/// acquired; activated while the entry says so and it can; deactivated when the entry no longer
/// says so; an instance of another pickup or stage (or of an emptied entry) is deactivated, and
/// relinquished and destroyed once every feature is off.
void PickupSlot_Apply(Inventory* table, int32_t slot, int32_t pickup, int32_t stage, bool activated);
/// Every instance of the table's slots updated (slot 0 up).
void PickupSlots_UpdateInstances(Inventory* table);

/// The slot's own removal as its table empties: deactivated, relinquished, destroyed, the
/// slot's pointer cleared.
void Instance_RemoveFromSlot(Base* instance, Inventory* table, int32_t slot);
/// Gives the controller's instance queries (gameobjects' creature seams) these instances.
void Instance_InstallQueries();

/// Meter activate conditions of a stage (false for a stage beyond the count, true without
/// conditions; only kACMeter conditions can hold).
bool PickupDb_CheckActivateConditions(goCreatureController* controller, int32_t pickup, int32_t stage);

/// A stage of -1 stands for the inventory's stage (the inventory is marked changed); then the
/// assignment without origin.
void AcquirePickup(Inventory* slots, int32_t pickup, int32_t stage, int32_t reason);
/// Applies a refresh record to the instance of its RefreshSlot in the soldier's controller.
void RefreshCooldown(goSoldier* soldier, const dc::tRefreshCooldown* record);
/// The cooldown a refresh gives: c x scale + adjust + percent x full, at least 0.05 s when c > 0,
/// else at least 0; at most full when capped.
float RefreshCooldown_Value(float current, float full, float scale, float adjust, float percentOfMax,
                            bool cap);

} // namespace pickup
