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

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/player/player_target_state.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/locomotion/steering.h"

#include <cstdint>

class goSoldier;
class goPlayer;
struct PromptRequest;
class goAI;
class goReactiveController;
class goVehicleController;
class goGameObject;
class wadContext;
class wypObstacleClient;
class Inventory;
struct PickupSlotRecord;
class Enemy_SaveListItem;
struct EnemySaveRecord;
namespace pickup {
class Base;
}
namespace ws {
class Controller;
}
namespace dc {
struct tAI;
struct tCreature;
struct tAIStanceBase;
struct tMove;
struct tResourceStatus;
struct tSoldier;
} // namespace dc

/// The tSoldier record's scale; 1 without a record or for a scale that is not above 0 (data
/// that would shrink the creature to nothing).
float SoldierScale(const dc::tSoldier* record);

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
/// A requirement asked by slot (ActionRequirement) or by pickup (PickupRequirement): the
/// level's range, a mask of the pickup's requirement flags (0: any) and the mode.
struct ActionRequirement {
    int16_t slot;
    int8_t minimum;
    int8_t maximum;
    int32_t mask;
    uint8_t mode;
};
struct PickupRequirement {
    int16_t pickup;
    int8_t minimum;
    int8_t maximum;
    int32_t mask;
    uint8_t mode;
};

/// An action cooldown list: sorted by remaining time, longest first (the decisions' lists).
constexpr int32_t kAICooldownCapacity = 30;
struct goAICooldownList {
    struct Entry {
        const void* action;
        float remaining;
    } entries[kAICooldownCapacity];
    int32_t count;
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
    /// value × the current difficulty's damage-taken factor × the global override factor, each
    /// when there. The player's own takes its factors instead.
    virtual float ScaleByDifficulty(float value);
    /// ScaleByDifficulty of the creature data's combat damage multiplier (1 without a record).
    float ScaleDataDamage(const dc::tCreature* type);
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
    /// A branch's resource condition: whether the wallet keyed by the creature's character id
    /// owns the resource with an amount in MinLevel..MaxLevel (signed, both held); no record:
    /// true. Defined beside the wallets (gameplay/economy), which sit above the creatures.
    bool HasResourceInRange(const dc::tResourceStatus* condition);
    /// Null: true. A held pickup: mode 1 false; mode 3 only while its feature is available; then
    /// its level within [minimum, maximum] and the mask met. An empty slot: only mode 1.
    bool CanPerformAction(const ActionRequirement* requirement);
    bool CanPerformActionArgs(int32_t slot, int32_t minimum, int32_t maximum, uint32_t mask, uint8_t mode);
    /// Null: true. Mode 0: no feature at all; mode 1: the pickup's feature flag clear; others: the
    /// flag set, the level in range and the mask met, then mode 3 ready, mode 4 available.
    bool MeetsPickupRequirement(const PickupRequirement* requirement);
    bool MeetsPickupRequirementArgs(int32_t pickup, int32_t minimum, int32_t maximum, uint32_t mask,
                                    uint8_t mode);
    /// The pickup's instance applied, not activated and ready.
    bool IsPickupReady(int32_t pickup);
    /// The slot record whose feature belongs to the pickup, or null.
    const PickupSlotRecord* FindPickupRecord(int32_t pickup) const;
    /// The live instance of the first slot record whose instance is of that kind (its pickup
    /// id), or null.
    pickup::Base* FindFeatureOfKind(int32_t kind) const;
    /// Lets go of the creature without destroying it: the table's link and the pointer cleared.
    void ReleaseCreature();

    /// The team: the base byte, else the creature data's; a synchronised partner's (move-system
    /// flag 0x10) instead; the override wins over both. kCreatureTeamUnset: no team.
    uint8_t GetTeam() const;
    void SetTeamOverride(uint8_t team) { teamOverride = team; }
    void ClearTeamOverride() { teamOverride = kCreatureTeamUnset; }
    uint8_t GetBaseTeam() const { return baseTeam; }
    void SetBaseTeam(uint8_t team) { baseTeam = team; }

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

/// A stick sample: direction in x, y, z and its magnitude in w.
struct PlayerStickSample {
    float x, y, z, w;
};

/// The recent damage sources of the player: 8 entries of 24 sub-entries each, the live ones
/// 0..top (top -1: none). The damage scaling adds them; the player's update ages them.
constexpr int32_t kPlayerDamageSources = 8;
constexpr int32_t kPlayerDamageSubEntries = 24;
struct PlayerDamageSubEntry {
    float lifetime;
};
struct PlayerDamageSource {
    float lifetime = 0.0f;
    uint8_t kind = 7; // 7: a free entry
    uint64_t identity = 0;
    PlayerDamageSubEntry sub[kPlayerDamageSubEntries] = {};
    int32_t subTop = -1;
};
struct PlayerDamageSources {
    const void* config = nullptr; // the hero set-up row's damage-source configuration
    PlayerDamageSource entries[kPlayerDamageSources];
    int32_t top = -1;
};

constexpr uint32_t kPlayerSavedStateSize = 256;

/// The player's forward probe: the last ray (its filter words, the creature's collision word, its
/// ends, the creature's position and the direction) and what it hit, read back once the probe's
/// job group has finished.
struct PlayerForwardProbe {
    Vec4 hitPoint = Vec4_Zero();
    uint32_t filterWords[2] = {0x10802u, 0}; // category and kind (the creature's carry state)
    uint32_t collisionWord = 0;
    Vec4 end = Vec4_Zero();
    Vec4 start = Vec4_Zero();
    Vec4 position = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    uint8_t hit = 0;
};

/// The player's HUD flag byte: set while the player's meter bar is to be shown.
constexpr uint8_t kPlayerHudMeterBarShown = 0x02;

class goPlayer : public goCreatureController {
public:
    /// Every field at its start value; the saved state's creature record reset from byte 12.
    goPlayer();
    /// The player's own teardown, then the base's; g_player cleared when it is this player.
    ~goPlayer() override;
    int32_t GetKind() override { return kCreatureControllerPlayer; }
    goPlayer* AsPlayer() override { return this; }
    /// The global player-immortal switch, or game option byte 0 (gameobjects/player/player_scales.cpp).
    bool IsDamageImmune(float amount) override;
    /// Unless flag 4 is set; the creature is not looked at.
    bool CanTarget(goSoldier* other) override;
    void ActivatePickup(int32_t pickup, bool quiet) override;
    // The difficulty scales (gameobjects/player/player_scales.cpp): each the current difficulty
    // row's factor (1 without a row) times the player's own equipment factor.
    /// The row's damage dealt; times equipmentFactors[0] unless raw.
    float GetDamageDealtScale(bool raw) override;
    /// The damage the player takes: value × the row's damage taken, × the tuning's factor while
    /// game option 3 is on, × equipmentFactors[1].
    float ScaleByDifficulty(float value) override;
    /// Game option 8 on: the tuning's stun factor; else the stun-maximum switch on: 10000; else
    /// the row's stun. Times equipmentFactors[4].
    float GetStunDamageScale() override;
    /// The row's maximum health × equipmentFactors[3], health orb × [5], weapon orb × [6]
    /// (× the global weapon-orb factor while its switch is on).
    float GetMaxHealthScale() const;
    float GetHealthOrbScale() const;
    float GetWeaponOrbScale() const;

    // The per-frame update and its steps (gameobjects/player/).
    void Update();
    void AgeDamageSources(float step);
    void UpdateUsePromptTimer(float groupStep);
    void PostStanceChangeEvent();
    void UpdateSecondaryStick();
    // Idle: any of the seven reasons set.
    void SetIdle(int32_t reason, bool on);
    void ClearIdle();
    uint8_t GetIdleMask() const;
    void SetIdleMask(uint8_t mask);
    bool IsIdle() const { return savedState[kIdleByte] != 0; }
    void OnRespawn();
    /// The controller and its creature back to a clean state (gameobjects/player/player_reset.cpp).
    void ResetState();
    /// Every equipment factor 1, times the factors of each item the slots hold that carries them.
    void RecomputeEquipmentFactors();
    /// Listener event 6, the three life stamps the play clock, the checkpoint's life byte set.
    void StampLifeStart();
    // Small operations (player_operations.cpp).
    void SetUsePromptMode(bool on);
    bool NeedsHudRefresh() const { return (playerFlags & (1u << 3)) != 0; }
    void SetUrnOption(int32_t bit, bool on);
    /// Listener event 7; the creature hidden with its clients and markers off unless it is.
    void HideCreatureForDeath();
    void ResetCameraTargets();
    void QueueMove(uint64_t moveHash) { useWorldState = moveHash; }
    void ClearQueuedMove() { useWorldState = 0; }
    /// The queued move played (when one is) and cleared.
    void PlayQueuedMove();
    /// Plays pendingMoveHash (a restored move) when it is set.
    void PlayPendingMove();
    void UpdateOptionsFromSettings();
    bool AreControlOptionsSet() const { return (savedState[kControlOptionsByte] & 3) == 3; }
    void SetControlOption(int32_t bit, bool on);
    // Control input (player_input.cpp).
    void UpdateControlInput();
    void FillMoveButtons();
    bool CanStartInteraction();
    void UpdateStickFlick(const PlayerStickSample& v);
    void SetStickSpeedClass();
    void ApplyTraversalButtons();
    void RefreshControlFrame(bool suspended);
    // Stick filtering (player_stick.cpp).
    PlayerStickSample FilterStickDirection(const PlayerStickSample& s);
    PlayerStickSample ComputeMoveVector(const PlayerStickSample& s);
    // Spawn, reset, warp and the hero set-up (player_spawn.cpp).
    /// The binding to the machine client's object, then SpawnSoldier on it.
    void Setup(goGameObject* object);
    /// The hero's creature made on the object, bound, hidden and disabled until OnRespawn.
    void SpawnSoldier(goGameObject* object);
    void ResetAtCurrentPlace();
    /// Event 110 with the creature's object to the controller's object (the enabled state
    /// re-enables the creature and resets).
    void ResetMove();
    void WarpToSpawnMarker(uint32_t entityId);
    void ApplyHeroSetup();
    void ResetCameraTargetSelection();
    void ForwardObjectReleased(goGameObject* object, int32_t a, int32_t b);
    /// The synchronised partner while in a synchronised move, else the carrier when it is a
    /// vehicle's; null outside a synchronised move.
    goSoldier* GetSyncPartnerOrVehicle();
    // Queries (player_operations.cpp).
    /// The focus joint's world position raised 1.5 along the creature's world up axis (the
    /// creature's position without a skeleton or focus joint); false without a creature.
    bool GetFocusPoint(Vec4* out);
    /// A lock is held and the creature's move system has a target creature.
    bool HasLockedTarget();
    /// Some hostile AI whose creature data flags bit 0 has the player's creature as its move
    /// target and is nearer than its settings' in-fight distance.
    bool IsTargetedByHostileInRange();
    /// -1 while the flags are frozen; else the creature's movement-state flags (0 without one)
    /// with bit 0 while IsTargetedByHostileInRange.
    int32_t GetMovementStateFlags();
    void ClearControlOverride();
    // Use, prompts and the HUD feed (player_interaction.cpp, player_hud.cpp).
    bool CanUseNow();
    bool UseWorld();
    void UpdateTimedUsePrompt(PromptRequest* out);
    void OfferCreatureInteraction(PromptRequest* out, bool alternate);
    void StartSyncInteraction(goSoldier* target, uint16_t entry);
    void AdvanceUsePromptTimer();
    uint8_t GetFirstPromptButton() const;
    void ShowTopPrompt();
    void ClearPromptSlots();
    void UpdateInteractionPrompt();
    void UpdateHud();
    uint8_t interactPromptShown = 0;
    // Guidance at points of interest (player_guidance.cpp).
    void UpdateGuidedMovement();
    Vec4 guideDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    uint8_t guidedMoveHold = 0;
    /// The move direction handed to the animation system, or, while the grab-idle move plays,
    /// the last probe read back and the next one filled and handed to its job
    /// (gameobjects/player/player_probe.cpp).
    void UpdateForwardProbe();

    // savedState bytes.
    static constexpr uint32_t kSavedHealthByte = 4;
    static constexpr uint32_t kOptionEnableByte = 8;
    static constexpr uint32_t kCreatureRecordByte = 12;
    static constexpr uint32_t kControlOptionsByte = 105;
    static constexpr uint32_t kHomeContextByte = 108;
    static constexpr uint32_t kSavedBloodByte = 112;
    static constexpr uint32_t kPromptSlotsByte = 120;
    static constexpr uint32_t kPromptSlotSize = 16;
    static constexpr uint32_t kIdleByte = 248;
    static constexpr uint32_t kIdleReasonsByte = 249;
    static constexpr int32_t kIdleReasons = 7;
    /// A prompt slot's value (0: empty) and its button character (32: none).
    uint64_t PromptSlotValue(int32_t slot) const;
    uint8_t PromptSlotButton(int32_t slot) const {
        return savedState[kPromptSlotsByte + static_cast<uint32_t>(slot) * kPromptSlotSize + 10];
    }
    void SetPromptSlot(int32_t slot, uint64_t value, uint8_t shown, uint8_t style, uint8_t button);

    uint32_t zoneValue = 0;   // the zone the player's machine was told last
    uint32_t playerFlags = 0; // kPlayerFlag*
    int32_t focusJointIndex = -1;
    float promptSlot3Timer = 0.0f;
    float maxStickStep = 0.0f; // 0: the tuning default
    uint8_t promptState[4] = {};
    PlayerDamageSources damageSources;
    int32_t lastStateFlags = -1;
    int32_t lastCollisionMode = 0;
    uint8_t lockActive = 0;
    uint8_t lockWasActive = 0;
    uint8_t targetedNotifyLatch = 0;
    uint8_t lockReleaseReason = 0;
    uint8_t lockRestorePending = 0;
    int32_t lockButtonCountdown = 0;
    TypedHandle rememberedLockTarget = 0;
    goGameObject* lockMarker = nullptr; // from the "goTargetLK" pool, or none
    void* currentTargetHud = nullptr;
    void* combatEvaluation = nullptr; // the combat evaluation record (none without its pool)
    PlayerStickSample stickDirection{0.0f, 0.0f, 0.0f, 0.0f};
    float stickSpeed = 0.0f;
    float stickDeflection = 0.0f;
    uint8_t stickReversed = 0;
    uint8_t flickActive = 0;
    float flickHoldTime = 0.0f;
    float flickTimer = 0.0f;
    int32_t flickCount = 0;
    int32_t respawnArgument = 0;
    float healthBarTimer = 0.0f;
    float usePromptTimer = 0.0f;
    float equipmentFactors[7] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    alignas(8) uint8_t savedState[kPlayerSavedStateSize] = {};
    uint64_t pendingMoveHash = 0;
    uint64_t markedWeaponMode = 0; // kept by scripts to restore later; 0: none
    int32_t respawnCounter = -1;
    uint64_t useWorldState = 0;
    PlayerForwardProbe forwardProbe;
    uint8_t promptCooldown = 0;
    uint32_t lifeStamps[3] = {};
    uint8_t indicatorsAlwaysShown = 0;
    uint8_t indicatorsEnabled = 1;
    float indicatorScale = 0.5f;
    float threatDirection[4] = {};
    uint8_t threatSide = 2;
    uint8_t hudFlags = kPlayerHudMeterBarShown; // kPlayerHud*
    PlayerTargetingState targeting;             // gameobjects/player/targeting/
};

/// The one live player (null when none).
extern goPlayer* g_player;

/// The navigation query filter an AI hands to the navigation queries: area costs, include,
/// exclude and identity masks, a further word and the object it claimed.
struct goAINavFilter {
    float areaCost[64];
    uint16_t includeFlags;
    uint16_t excludeFlags;
    uint16_t identityMask;
    uint16_t extra;
    const void* claimedObject;
};
/// A navigation point: a position and its two polygon references (0: none).
struct goAINavPoint {
    Vec4 position;
    uint64_t polygon;
    uint64_t second;
};
/// A result list of the think, double-buffered: the think writes buffer `index`, the Lua AI API
/// reads the other.
template <int32_t N> struct goAIResultList {
    struct Record {
        uint64_t words[4];
    };
    Record buffers[2][N];
    int32_t counts[2];
    static constexpr int32_t kCapacity = N;
};
constexpr int32_t kAIResultListA = 7;
constexpr int32_t kAIResultListB = 8;

// goAI flags (aiFlags).
constexpr uint32_t kAIFlagDead = 0x80;
constexpr uint32_t kAIFlagFrame = 0x800;
constexpr uint32_t kAIFlagNeverReshow = 0x2000; // shown at once: the fade waits for the spawn
constexpr uint32_t kAIFlagLineOfFire = 0x4000;
constexpr uint32_t kAIFlagThought = 0x10000;
constexpr uint32_t kAIFlagAlwaysUpdate = 0x20000;
constexpr uint32_t kAIFlagThinkingDisabled = 0x40000;
constexpr uint32_t kAIFlagClientsDisabledForDeath = 0x1000000; // once, on the death path
// Render bits (renderBits): shown by the AI's frame; its spawn still pending.
constexpr uint8_t kAIRenderVisible = 0x1;
constexpr uint8_t kAIRenderSpawnPending = 0x2;
// goAI states.
constexpr int32_t kAIStateNone = 0;
constexpr int32_t kAIStateSpawned = 1;
constexpr int32_t kAIStateUnspawned = 2;
constexpr int32_t kAIStateCulledOnRequest = 3;
constexpr int32_t kAIStateIgnoreCulling = 4;
// Spawn bits.
constexpr uint8_t kAISpawnRefusedSlot = 0x1;
constexpr uint8_t kAISpawnCompleted = 0x2;
/// Game-object event posted when an AI's creature is culled.
constexpr int32_t kAIEventCulled = 110;
/// Game-object event that carries the AI's move target.
constexpr int32_t kAIEventTarget = 10069;

/// The spawn move a spawn names: its move hash (0: the default command on the move-set entry
/// with the blend time, when `fromEntry` says a move was recorded there), and the spawn bits
/// (0x18: a synchronised spawn with the player, 0x8 the player leading).
struct goAISpawnMove {
    uint64_t moveHash = 0;
    int32_t moveSetEntry = 0;
    float blendTime = 0.0f;
    uint8_t spawnBits = 0;
    bool fromEntry = false;
};
constexpr uint8_t kAISpawnSynchronised = 0x18;
constexpr uint8_t kAISpawnPlayerLeads = 0x8;
/// The snapshot flag that shows a spawned creature at once.
constexpr uint8_t kAISpawnShownAtOnce = 0x4;
/// AI settings bits (the settings' memory byte) that ask for the optional work blocks.
constexpr uint8_t kAISettingsWorkBlock = 0x4;
constexpr uint8_t kAISettingsTransformBlock = 0x8;
/// The optional work blocks: a cleared block for the script API, and 288 transform entries
/// that start as the identity rotation.
struct goAIWorkBlock {
    uint64_t words[32];
};
struct goAITransformBlock {
    struct Entry {
        float rotation[4];
        float translation[4];
    };
    Entry entries[288];
};

class goAI : public goCreatureController {
public:
    /// Everything cleared: the open filter, profile -1, state 2 (not spawned), culled.
    goAI();
    /// Navigation reset, target 0, the handle released, the boss bar hidden when shown, then the
    /// AI's own teardown and the base's.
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
    /// Ignored without settings or for kind 4 and for a creature it may not target; a live
    /// target that changes first completes the current action; the wanted target follows.
    void SetTarget(TypedHandle target) override;
    /// On: state 0 becomes 4. Off: state 4 becomes 0 and a culled creature posts event 110.
    void SetIgnoreCulling(bool on) override;
    /// The damage multiplier of the creature data's combat record (1 without one) scaled by the
    /// difficulty.
    float GetDamageDealtScale(bool raw) override;
    /// Unless the state is kept: the default profile, the creature's meters reset and its
    /// capsule recomputed.
    void OnSpawned(bool keepState) override;
    /// No other creature's vertical line (its position up by its capsule's height) passes
    /// through the sphere of the settings' spawn radius around this creature; true without a
    /// creature, settings or radius. Creatures carried by the same owner do not block.
    bool IsSpawnPointClear() const;
    /// The same, as the respawn's reset calls it.
    void RespawnReset(bool keepState) { OnSpawned(keepState); }

    /// Enters the controller in the AI list (its typed handle under the AI tag); once.
    void Register();
    /// Leaves the list and releases the handle (the destructor).
    void Unregister();
    TypedHandle GetHandle() const { return handle; }
    /// Every registered AI controller, in list order, up to capacity; how many were written.
    static int32_t CollectAll(goAI** out, int32_t capacity);
    /// The zone kept (null clears). Only a registered AI keeps one, so that a zone that goes can
    /// find every AI holding it; false when refused.
    bool SetLeashZone(const wypObstacleClient* zone);
    /// Every registered AI that keeps to the zone loses it (the zone is going).
    static void ForgetLeashZone(const wypObstacleClient* zone);

    // The frame (go_ai_frame.cpp).
    /// Once a frame: this frame's thinkers, at most min((n + 5) / 6, 3) ordinary ones of at most
    /// 10 candidates, the companion's and urgent ones outside the budget.
    static void ScheduleThinkers();
    /// Whether the controller is in this frame's thinker list.
    bool IsThinkingThisFrame() const;
    /// The last schedule's thinkers and the registered controllers now culled (the run report).
    static int32_t LiveCount();
    static int32_t ScheduledThinkerCount();
    static int32_t CulledCount();
    /// Frame event 103.
    void Update();
    /// The think: hover, then "OnAIUpdate" or the native path.
    void Think();
    /// Frame event 104: the death path once (the creature not available for option 2), the
    /// action dropped without a holding move, every move stopped off screen, then (unless culled)
    /// the follow-up and this frame's think requests, and the distance fade.
    void PostUpdate();
    /// The distance fade and cull against the player (PostUpdate's last step).
    void UpdateDistanceFade();
    /// The creature placed on the ground below the navigation point nearest the player (its
    /// orientation kept) and its motion reset; nothing without either, a point or a ground hit.
    void WarpNearPlayer();
    /// The point of interest released, every move stopped, the traversal record at its landing
    /// defaults.
    void ResetMotionState();
    /// The creature's own transform copied into its object's local matrix, the node marked
    /// changed.
    void SyncObjectTransform();
    /// Once a frame before ScheduleThinkers: flag 0x4000 of every AI that may think set by
    /// HasLineOfFire to the creature behind its move target.
    static void UpdateLinesOfFire();
    /// False without a target, a creature or while thinking is disabled; true when the profile
    /// says so (flag 0x200); else whether the cast from its own aim point to the target's passes.
    bool HasLineOfFire(goSoldier* target);
    /// Clears the decision scratch, then the move target back to the wanted target.
    void ResetDecisionState();
    /// Game-object event 10069 on the creature's object with the move target's handle (low and
    /// high halves) while that target is a live creature; nothing otherwise.
    void PostTargetEvent();
    /// The level goes: every AI creature whose object belongs to it has a death that may finish
    /// now finished and its level entity despawned.
    static void DespawnAllForLevel(const wadContext* level);
    /// Appends a record to the current buffer of list A or B; false when the list is full.
    bool AppendResultA(const uint64_t words[4]);
    bool AppendResultB(const uint64_t words[4]);
    void SetState(int32_t newState) { state = newState; }

    // The save item (save/enemy_save_ai.cpp).
    /// The enemy save item of the creature on the object: health, state word, bank index, spawn
    /// word, motion snapshot, move state, pose variant, profile, the 64 packed pickup words and
    /// the object script's pickle (none when it needs more than the item holds). Null without
    /// a creature or when the item pool is empty.
    Enemy_SaveListItem* CreateSaveItem(goGameObject* object, int32_t spawnIndex, uint64_t saveId,
                                       int32_t objectSlot, bool objectActive);
    /// The record's AI fields applied to the spawned creature: the spawn word, the health (a
    /// negative one only counts; 0 on a marker of kind 5 gives 100), the pose variant, a profile
    /// override, and the 64 pickup words (each checked against the pickup database first).
    void ApplySpawnRecord(const EnemySaveRecord& record, int32_t pickupCount);

    // The spawn (go_ai_create.cpp, go_ai_spawn.cpp).
    /// The creature of the spawn record's creature data (its first word) made on the spawn
    /// object and bound: upright at the object's place, hover goal, spawn navigation point,
    /// scale and capsule, bank stack, the data's pickups, control kind 8, the spawn's team, the
    /// work blocks the settings ask for, then ResetNavigation. Null (nothing made) without the
    /// data or a soldier from the package's pool; the creature it has when it has one.
    goSoldier* CreateCreature(goGameObject* spawnObject, const EnemySaveRecord& spawn);
    /// The work blocks back to their pools (the destructor).
    void ReleaseWorkBlocks();
    /// The spawn record applied to the creature made for it: the motion snapshot with the flying
    /// rule, the move word, visibility, then ApplySpawnRecord's fields and the camera-target
    /// joint. Nothing without a creature.
    void InitFromSpawn(const EnemySaveRecord& record, int32_t pickupCount);
    /// "OnAIPreSpawn" (a returned name picks the move), the spawn move played (none when its hash
    /// names nothing), state 1, spawn bit 1, "OnAIPostSpawn", then the level's "OnAISpawned".
    /// The move used, or null.
    const void* RunSpawnHooks(const goAISpawnMove& spawn);

    // Navigation (go_ai_nav.cpp).
    /// The decision scratch, blocks and ring cleared and the filter rebuilt by the marker kind.
    void ResetNavigation();
    /// ((slot of the typed handle mod 254) + 1) × 256.
    uint16_t GetNavIdentityMask() const;
    /// Pushes a navigation point into the two-entry ring.
    void PushNavPosition(const goAINavPoint& point);
    /// The nearest navigation point (extents 10, 10, 10) to the query point pushed into the
    /// ring, or stored as the spawn point; nothing when none is found.
    void RecordNavPosition();
    void SnapSpawnToNav();
    /// The hover height: the creature's height above the newest ring entry when it has a
    /// polygon, else above the nearest point under the open filter (include 0x8077, identity
    /// 0xfe); unchanged when none is found.
    void UpdateNavOffset();
    /// The creature's world position, lowered by the hover height along its up axis while it
    /// flies (motion state 6, settings of kind 1); w: GetCapsuleHalfWidth.
    Vec4 GetNavQueryPoint() const;
    /// The point raised the same way while it flies; otherwise, or without a creature, the point
    /// itself.
    Vec4 AddHoverOffset(const Vec4& point) const;
    /// The creature's world position lowered the same way (the origin, w 1, without a creature).
    Vec4 GetGroundedPosition() const;
    /// The creature's world matrix; the identity without a creature.
    Mat44 GetCreatureMatrix() const;
    /// Half the larger of the capsule's x and z sizes; 1 without a creature.
    float GetCapsuleHalfWidth() const;

    const dc::tAI* data = nullptr;
    int32_t stanceIndex = -1;
    /// The decision-tree action waiting to be committed and how long it is held (0: none).
    const void* pendingAction = nullptr;
    float pendingHoldTime = 0.0f;

    TypedHandle handle = 0;       // under the AI tag once registered
    TypedHandle wantedTarget = 0; // what the move target goes back to after a think
    goAINavPoint navRing[2] = {};
    int32_t navRingIndex = 0;
    goAINavPoint spawnNavPoint = {};
    goAINavFilter filter = {};
    /// The decision scratch (fight intent, fight knowledge input), cleared together.
    uint8_t decisionScratch[64] = {};
    goAIResultList<kAIResultListA> resultA = {};
    goAIResultList<kAIResultListB> resultB = {};
    int32_t bufferA = 0;
    int32_t bufferB = 0;
    uint64_t spawnWord = 0;
    uint32_t lastThinkFrame = 0;
    float gameTimeSinceThink = 0.0f;
    float realTimeSinceThink = 0.0f;
    uint8_t urgent = 0;
    const void* followUpAction = nullptr;
    float followUpDelay = 0.0f;
    float hoverHeight = 0.0f;
    float hoverGoal = 0.0f;
    float holdTime = 0.0f;
    float timeSinceAction = 0.0f;
    uint32_t aiFlags = 0; // kAIFlag*
    // What scripts switch (AI:SetContextBehaviorName, AI:SetAggroState), kept until changed:
    // no-case name hashes, 0 none. The aggro state is the AI's combat state by name
    // ("INCOMBAT", "INAGGRO"), which the combat status, the indicators and banter read.
    uint64_t contextBehaviourName = 0;
    uint64_t aggroState = 0;
    // The leash zone it keeps to (set by scripts and by its encounter), null for none; a zone
    // that goes clears itself out of every registered AI.
    const wypObstacleClient* leashZone = nullptr;
    int32_t state = kAIStateUnspawned;
    uint8_t culled = 1;
    uint8_t spawnBits = 0;  // kAISpawn*
    float alpha = 1.0f;     // the distance fade's last alpha
    uint8_t renderBits = 0; // kAIRender*
    uint64_t attackSlotOwner = 0;
    uint8_t bankIndex = 255;            // the spawn's bank within the creature data; 255: none
    int16_t poseVariant = -1;           // the skeleton pose variant the spawn chose; -1: none
    uint64_t spawnHash = 0;             // the creature data the spawn named (the save re-creates it)
    uint64_t spawnMoveHash = 0;         // the spawn's move; 0: none
    goAIWorkBlock* workBlock = nullptr; // settings bit 2; null: none (or the pool was empty)
    goAITransformBlock* transformBlock = nullptr; // settings bit 3
    // The decisions (gameobjects/creatures/ai/fight): the node last chosen, the tree reactions
    // use, the own cooldown list.
    const void* decisionNode = nullptr;
    const void* decisionTree = nullptr;
    goAICooldownList ownCooldowns = {};
    // The avoidance inputs scripts give (AI:SetAvoidanceInput), kept until the next call
    // replaces both: the circle this AI is for others, and where it is going itself. A block
    // whose set byte is 0 takes no part.
    ms::AvoidanceCircle avoidanceObstacle;
    ms::AvoidanceAgent avoidanceAgent;
};

/// The creature data (asset type 850) of the hash: the object's package and its dependencies,
/// then the current package's; null.
const dc::tCreature* goAI_FindCreatureData(goGameObject* object, uint64_t dataHash);
/// Work blocks of both pools in use (tests).
int32_t goAI_WorkBlocksInUse();

/// The boss bar's percentage, a whole number: health / maximum × 100 rounded up, within
/// 0..100; 0 when the maximum is not positive.
float goAI_BossBarPercent(float health, float maximum);

/// The controller of a creature's game object (the creature body's brain), or null.
goCreatureController* goCreatureController_OfObject(goGameObject* object);
/// The AI controller of a game object whose creature client is a creature, or of an object id
/// without sub-object bits; null otherwise (goSoldier::GetAIController for a creature).
goAI* goGameObject_GetAIController(goGameObject* object);
goAI* GameObjectId_GetAIController(uint64_t id);
/// The soldier driving the object of an id; null for 0, an id that names no object, or an
/// object that is not a soldier.
goSoldier* GameObjectId_GetSoldier(uint64_t id);
