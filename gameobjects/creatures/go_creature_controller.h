// The brain of a creature: goCreatureController decides what its body (a goSoldier) does. The
// base holds the team bytes, the player's input controller, the flags, the pickup-slot table
// (an Inventory from the current package's class pool, or none) and the event listeners, and
// answers thirty slots with harmless defaults; the player's and the AI's controllers override
// their kind, their downcast, targeting, stance and immortality here, the reactive, UI creature
// and vehicle controllers their own (go_reactive_controller.h). Destroying a controller frees its
// table and destroys the creature still bound to it. Main thread.
//
//   auto* ai = new goAI;                  // an Inventory when the current package has a pool
//   ai->Possess(soldier);                 // each stores the other
//   if (ai->CanTarget(other)) ai->SetTarget(handle);
//   delete ai;                            // frees the table and destroys the soldier
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;
class goPlayer;
class goAI;
class goReactiveController;
class goVehicleController;
class goGameObject;
class Inventory;
struct PickupSlotRecord;
namespace ws {
class Controller;
}
namespace dc {
struct tAI;
struct tAIStanceBase;
struct tMove;
} // namespace dc

/// The controller kinds other code switches on.
enum eCreatureControllerKind : int32_t {
    kCreatureControllerBase = 0,
    kCreatureControllerPlayer = 1,
    kCreatureControllerAI = 2,
    kCreatureControllerReactive = 3,
    kCreatureControllerUI = 4,
    kCreatureControllerVehicle = 5,
};

/// Team bytes start here: no team set.
constexpr uint8_t kCreatureTeamUnset = 10;
/// Controller flag: the controller may not target.
constexpr uint32_t kControllerFlagNoTargeting = 0x4;
/// AI flag: its stance shows the health meter.
constexpr uint32_t kControllerFlagHealthMeter = 0x10;
/// tSoldier Flags: the AI may target this creature.
constexpr uint32_t kSoldierFlagAllowAIToTarget = 0x10000;
/// tAIStanceBase Flags.
constexpr uint16_t kStanceFlagShowHealthMeter = 0x10;
constexpr uint16_t kStanceFlagReactiveNoTargeting = 0x2000;
constexpr uint16_t kStanceFlagReactiveDelayStartBranch = 0x4000;
/// The asset kind of stances in a package.
constexpr int32_t kAssetKindAIStance = 3;
/// The creature's control kind set by binding.
constexpr uint32_t kCreatureControlPlayer = 4;
constexpr uint32_t kCreatureControlAI = 8;

/// A link of a listener list; the head's item is null.
struct goListenerLink {
    goListenerLink* next = nullptr;
    goListenerLink* previous = nullptr;
    class goEventListener* item = nullptr;
};

/// A listener attached to a controller: its list link follows the vtable.
class goEventListener {
public:
    goEventListener() { link.item = this; }
    /// Leaves its list.
    virtual ~goEventListener();
    goEventListener(const goEventListener&) = delete;
    goEventListener& operator=(const goEventListener&) = delete;
    virtual void Update() {}
    virtual void OnEvent(uint8_t event, uint32_t a, uint32_t b) { (void)event, (void)a, (void)b; }

    goListenerLink link;
};

/// A controller's listener list: a head linked to itself when empty.
struct goEventListenerList {
    goListenerLink head;
    void* owner = nullptr;
    /// Empty, with the owner.
    void Init(void* listOwner);
    bool Empty() const { return head.next == &head; }
    /// Appends a listener, taking it out of any list it is in.
    void Append(goEventListener* listener);
    /// Takes a listener out of its list; one in none is left alone.
    static void Remove(goEventListener* listener);
};

/// Slot 2 of every listener, in list order.
void EventListenerList_UpdateAll(goEventListenerList* list);
/// Slot 3 of every listener with (event, 0, 0), in list order.
void EventListenerList_Broadcast(goEventListenerList* list, uint8_t event);

/// What an action needs of a pickup: the slot that holds it and the least level.
struct goActionRequirement {
    int32_t slot;
    int32_t minimumLevel;
};

class goCreatureController {
public:
    /// Unbound; an Inventory from the current package's pool, or none.
    goCreatureController();
    /// FreeSlotTable.
    virtual ~goCreatureController();
    goCreatureController(const goCreatureController&) = delete;
    goCreatureController& operator=(const goCreatureController&) = delete;

    virtual int32_t GetKind() { return kCreatureControllerBase; }
    virtual goPlayer* AsPlayer() { return nullptr; }
    virtual goAI* AsAI() { return nullptr; }
    virtual goReactiveController* AsReactive() { return nullptr; }
    virtual goVehicleController* AsVehicle() { return nullptr; }
    virtual float GetDamageDealtScale(bool raw) {
        (void)raw;
        return 1.0f;
    }
    /// value × the current difficulty's factor × the global override factor, each when there.
    virtual float ScaleByDifficulty(float value);
    virtual float GetStunDamageScale() { return 1.0f; }
    /// restored: a save re-created the creature with its state.
    virtual void OnSpawned(bool restored) { (void)restored; }
    virtual bool ShouldReact(goGameObject* source, uint32_t stimulus, uint64_t key, uint32_t mask) {
        (void)source, (void)stimulus, (void)key, (void)mask;
        return false;
    }
    virtual bool IsDamageImmune(float amount) {
        (void)amount;
        return false;
    }
    virtual bool IsStunImmune() { return false; }
    virtual bool IgnoresHit(goGameObject* source, float strength, int32_t kind) {
        (void)source, (void)strength, (void)kind;
        return false;
    }
    /// The global invulnerability switch.
    virtual bool IsInvulnerable();
    virtual const dc::tAIStanceBase* GetStance() { return nullptr; }
    virtual void SetStance(const dc::tAIStanceBase* stance) { (void)stance; }
    virtual bool CanTarget(goSoldier* other) {
        (void)other;
        return true;
    }
    /// The creature's move-system target, when it differs (the move system keeps it).
    virtual void SetTarget(TypedHandle target);
    virtual void PlayMoveByHash(uint64_t moveHash);
    virtual void PlayMove(const dc::tMove* move, int32_t ignored, float value);
    virtual void StopMoveByHash(uint64_t moveHash);
    virtual void StopCurrentMove();
    virtual void SetIgnoreCulling(bool on) { (void)on; }
    /// Told after every SetHealth, with the health before it.
    virtual void OnHealthChanged(float oldHealth) { (void)oldHealth; }
    /// No effect: only the player activates pickups.
    virtual void ActivatePickup(int32_t pickup, bool quiet) { (void)pickup, (void)quiet; }
    /// Whether any slot record carries a feature; false without an Inventory.
    virtual bool HasAnyPickupFeature();
    /// The feature of the pickup's slot record: its flag, availability and level; false or 0
    /// when no record's feature belongs to the pickup, or there is no Inventory.
    virtual bool GetPickupFeatureFlag(int32_t pickup);
    virtual bool IsPickupFeatureAvailable(int32_t pickup);
    virtual int32_t GetPickupFeatureLevel(int32_t pickup);

    /// Empties and frees the Inventory, then destroys the bound creature.
    void FreeSlotTable();
    /// Binds controller and creature both ways (the Inventory records it) and sets the
    /// creature's control kind: 4 player, 8 AI.
    void Possess(goSoldier* body);
    /// The pickup of the requirement's slot is available at the level asked; false without an
    /// Inventory.
    bool CanPerformAction(const goActionRequirement& requirement);
    /// The slot record whose feature belongs to the pickup, or null.
    const PickupSlotRecord* FindPickupRecord(int32_t pickup) const;

    goSoldier* creature = nullptr;
    int32_t aimIndex = -1; // the aim-point index its creature aims with (-1: 0)
    uint8_t teamOverride;
    uint8_t baseTeam;
    ws::Controller* controlSystem = nullptr;
    uint32_t flags;
    int32_t value0;
    int32_t value1;
    Inventory* inventory = nullptr;
    goEventListenerList listeners;
    goCreatureController* selfRef;
    uint8_t selfFlag = 0;
    uint32_t value2 = 0;
};

class goPlayer : public goCreatureController {
public:
    /// The player's own teardown, then the base's.
    ~goPlayer() override;
    int32_t GetKind() override { return kCreatureControllerPlayer; }
    goPlayer* AsPlayer() override { return this; }
    /// The global player-immortal switch.
    bool IsDamageImmune(float amount) override;
    /// Unless flag 4 is set; the creature is not looked at.
    bool CanTarget(goSoldier* other) override;
    void ActivatePickup(int32_t pickup, bool quiet) override;

    uint32_t zoneValue = 0;   // the zone the player's machine was told last
    uint32_t playerFlags = 0; // bit 3: a health modification to resend
};

class goAI : public goCreatureController {
public:
    /// The AI's own teardown, then the base's.
    ~goAI() override;
    int32_t GetKind() override { return kCreatureControllerAI; }
    goAI* AsAI() override { return this; }
    /// The data's default stance while the index is -1, else the stance asset of that index.
    const dc::tAIStanceBase* GetStance() override;
    /// Null or the current stance change nothing; a stance that shows the health meter sets flag
    /// 0x10, any other clears it and publishes event 312 with the data's meter index + 1.
    void SetStance(const dc::tAIStanceBase* stance) override;
    /// Another creature not the player's: only when its tSoldier allows the AI to target it.
    bool CanTarget(goSoldier* other) override;

    const dc::tAI* data = nullptr;
    int32_t stanceIndex = -1;
    /// The decision-tree action waiting to be committed and how long it is held (0: none).
    const void* pendingAction = nullptr;
    float pendingHoldTime = 0.0f;
};

/// The controller of a creature's game object (the creature body's brain), or null.
goCreatureController* goCreatureController_OfObject(goGameObject* object);
