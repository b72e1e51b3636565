// Interactive objects built as creatures: treasure chests, cranks the player turns, and objects
// the player pulls that return on their own. goZadIO is their reactive controller (kind 3, made
// for AI records of type 6 with reactive flag 0x20); the data's IOModule picks the module: none,
// the chest, the crank or the pulled object. Synchronised moves with the player raise 10014 and
// 10015, progress arrives as 10072, and the SCR_IOAction script node asks for deactivation,
// payload, orbs and interaction. Instances come from the "goZadIO" class pool. Main thread.
//
//   auto* io = new goZadIO;                 // null: no pool in the current package
//   io->SetData(spawn);
//   io->Spawn({object}, 0, 0, id);
//   io->UpdateBehaviour(0);                 // each frame
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/crank_axis.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goClient;
class goGameObject;
struct bhvrEvent;
namespace dc {
struct tZadIO;
struct tCSM;
struct tCrank;
struct tTnF;
struct tCrankParameters;
struct tActionIO;
struct tOrbEmitter;
} // namespace dc

enum eIOModule : uint8_t {
    kIOModuleBase = 0,
    kIOModuleChest = 1,
    kIOModuleCrank = 2,
    kIOModulePull = 3,
};

enum eChestType : uint8_t {
    kChestNone = 0,
    kChestPlain = 1,
    kChestHealth = 2,
    kChestWeapon = 3,
    kChestStorm = 4,
    kChestSummit = 5,
    kChestStandard = 6,
};

enum eIOAction : uint8_t {
    kIOActionNull = 0,
    kIOActionEnableWorldUse = 1,
    kIOActionDeactivate = 2,
    kIOActionReleasePayload = 3,
    kIOActionReleaseOrbs = 4,
    kIOActionSetToOpen = 5,
    kIOActionInteract = 6,
};

// The kind's flags in the reactive word.
constexpr uint32_t kIOFlagDeactivateRequested = 0x10000;
constexpr uint32_t kIOFlagDeactivated = 0x20000;
constexpr uint32_t kIOFlagPayloadRequested = 0x40000;
constexpr uint32_t kIOFlagPayloadReleased = 0x80000;
constexpr uint32_t kIOFlagOrbsRequested = 0x100000;
constexpr uint32_t kIOFlagOrbsReleased = 0x200000;
constexpr uint32_t kIOFlagWorldUseBlocked = 0x400000; // only in saved records
constexpr uint32_t kIOFlagMaxShardChest = 0x800000;
constexpr uint32_t kIOFlagAtRest = 0x1000000;
constexpr uint32_t kIOFlagLocked = 0x2000000;
constexpr uint32_t kIOFlagReleased = 0x4000000;
constexpr uint32_t kIOFlagDeathFinished = 0x8000000;
constexpr uint32_t kIOFlagInteractRequested = 0x10000000;
/// Every flag above but `released`.
constexpr uint32_t kIOSavedFlagMask = 0x1bff0000;
/// Reactive flags: set on every goZadIO by its factory; a restored crank starts as restored.
constexpr uint32_t kReactiveFlagInteractive = 0x20;
constexpr uint32_t kReactiveFlagRestored = 0x8000;

// tCrankParameters CrankFlags.
constexpr uint16_t kCrankTwoDimensional = 0x10;
constexpr uint16_t kCrankDriveAnimation = 0x20;
constexpr uint16_t kCrankControlSpaceControls = 0x100;
constexpr uint16_t kCrankControlsUseRightStick = 0x200;

// Events.
constexpr int32_t kIOEventSyncStarted = 10014;
constexpr int32_t kIOEventSyncEnded = 10015;
constexpr int32_t kIOEventProgress = 10072;
constexpr int32_t kIOEventInteractionStarted = 10004;
constexpr int32_t kIOEventInteractionEnded = 10022;

// Move request kinds of the crank.
constexpr int32_t kCrankMoveIdle = 6;
constexpr int32_t kCrankMoveHold = 83;
constexpr int32_t kCrankMoveBackward = 79; // + 1 at a stop
constexpr int32_t kCrankMoveForward = 81;  // + 1 at a stop

/// The package asset types of the records the module looks up.
constexpr int32_t kAssetTypeOrbEmitter = 239;
constexpr int32_t kAssetTypeCrankParameters = 812;

/// The data of a progress event: the percentage.
struct goProgressEventData {
    uint64_t value;
};

/// What the controller writes into the reactive save record (the reactive base writes the rest).
struct goIOSaveState {
    float reactiveTimer;
    float payloadTimer;
    uint32_t savedFlags;
    uint32_t crankWord; // bit 31: bits 0-30 hold the crank parameters' index
};

class goZadIO final : public goReactiveController, public goPooledClass<goZadIO> {
public:
    using goPooledClass<goZadIO>::operator new;
    using goPooledClass<goZadIO>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    using goCreatureController::PlayMove;

    goZadIO();

    /// The creature made and bound, the data applied, the module set up, state 2 asked for.
    void Spawn(const goSpawnArgs& args, uint16_t spawnFlags, int32_t bankIndex, uint16_t spawnId) override;
    void Reset(float value) override;
    void HandleEvent(const bhvrEvent& event) override;
    /// A held animation driver gives its blend driver entry back; then as goPassiveAI.
    void Release() override;
    uint32_t GetSavedFlagMask() override { return kIOSavedFlagMask; }
    bool IsDead() override;
    bool IsFreezable() override;
    void ApplyData() override;
    void UpdateBehaviour(int32_t mode) override;
    /// Crank only: the axes' emitters bound and axis A's pending sound events processed.
    void UpdateDisabled() override;
    bool OnStateRequest(int32_t state, bool* accept) override;
    bool QueryStateExit(bool* answer) override;
    bool QueryStateEntry(int32_t state, bool* allowed) override;
    void SaveState(void* out) override;
    void RestoreState(const void* in) override;
    /// The save state's words in the record's spare fields (the timers at 24 and 132, the crank
    /// word at 146), its flags as the saved flags; a crank's progress x 100 as the controller value.
    void SaveExtra(CreatureSaveState* record) override;
    /// The words back; a crank starts again from its saved progress.
    void RestoreExtra(const CreatureSaveState& record) override;

    uint8_t Module() const;
    const dc::tCSM* ChestData() const;
    const dc::tCrank* CrankData() const;
    const dc::tTnF* PullData() const;

    // Modules
    bool UpdateChest();
    bool UpdateCrank();
    bool UpdatePull();
    /// Shows the green parts only in phase 2.
    void ApplyChestPhase(uint8_t phase);
    void CrankReset(float blend);
    void CrankInitAxes(bool apply, float startValue);
    /// The parameters in use: the data's own while the index is -1 (which then becomes theirs),
    /// else the package's record at the index.
    const dc::tCrankParameters* CrankParameters();
    /// Makes the record current by its index among the package's records (-1 for null).
    void SelectCrankParameters(const dc::tCrankParameters* parameters);
    void PlayCrankIdle(float blend);
    static void PlayCrankHold(goSoldier* creature);
    static void PlayCrankBackward(goSoldier* creature, int32_t atStop);
    static void PlayCrankForward(goSoldier* creature, int32_t atStop);

    float payloadTimer = 0.0f;
    uint8_t orbPhase = 0;
    uint8_t appliedPhase = 0;
    CrankAxis crankAxes[2];
    float crankStart = 0.0f;
    int32_t crankParamsIndex = -1;
    float tnfDistance = 0.0f;
    float tnfRate = 0.0f;
    float tnfProgress = 0.0f;
    float dyingTime = 0.0f;
    static inline NamedPoolType* s_kind = nullptr;

private:
    void ResetCreatureMotion();
    void BlockWorldUse(bool blocked);
    void BindAxisEmitters();
    float PullRatio();
    wadContext* Package() const;
};

/// Switches the effect clients (type 8, sub-kind 7) of the object and its descendants.
void goZadIO_SwitchEffects(goGameObject* object, bool on);

/// The "SCR_IOAction" node's update on the creature it runs on: acts on its goZadIO and sets
/// bit 0x400 of the node's flags when it acted; an unknown or empty action leaves it running.
constexpr uint32_t kIOActionNodeFinished = 0x400;
void SCR_IOAction_Update(goSoldier* creature, const dc::tActionIO* parameters, uint32_t* nodeFlags);
