// The reactive family of creature controllers (kind 3: passive AI and interactive objects),
// the UI creature controller (kind 4) and the vehicle controller (kind 5): their fixed parts.
// The reactive flags word keeps the base's shared state in its low 16 bits and the kind's in
// the high 16; a reactive state machine (the AI's) drives the hooks below through the request
// protocol of RequestState. Each kind has one typed-handle type for its controllers. Main
// thread.
//
//   passive->Spawn(args, 0, bank, id);          // creature made, bound, handle registered
//   passive->UpdateBehaviour(0);                // each frame while the creature lives
//   passive->Release();                         // handle released, creature destroyed
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"

#include <cstdint>

struct bhvrEvent;
struct CreatureSaveState;
struct svrClientParm;
class wadContext;
namespace dc {
struct tTargetTest;
struct tAIBase;
struct tAIVehicle;
struct tBranch;
struct tCreature;
struct tMove;
struct tSoldier;
} // namespace dc

/// The reactive states.
enum eReactiveState : int32_t {
    kReactiveConstructed = 1,
    kReactiveActive = 2,
    kReactiveStarting = 3,
    kReactiveFrozen = 4,
    kReactiveDying = 5,
    kReactiveDead = 6,
};

/// Reactive flags: the controller's creature was spawned (the passive-AI catch-up reads it);
/// at removal the object is despawned through its level entity, not only its controller.
constexpr uint32_t kReactiveFlagSpawned = 0x200;
constexpr uint32_t kReactiveFlagDespawnObject = 0x8000;
constexpr uint32_t kReactiveLowFlags = 0xFFFF;
/// The flags of a controller spawned immediately (a script spawn or a restore that makes its
/// objects at once).
/// (The same bit as kReactiveFlagDespawnObject.)
constexpr uint32_t kReactiveFlagSpawnedImmediately = 0x8000;
/// What the factory sets on every controller it makes: a pending move waits for the first tick,
/// and the controller counts as made from data.
constexpr uint32_t kReactiveFlagPendingMove = 0x4000;
constexpr uint32_t kReactiveFlagFromData = 0x100;
constexpr uint32_t kReactiveFlagsMade = kReactiveFlagPendingMove | kReactiveFlagFromData;
/// Bits 0-3: the ticks left before the object's model flag is set again; Show starts them at 2.
constexpr uint32_t kReactiveCountdownMask = 0xF;
constexpr uint32_t kReactiveShowCountdown = 0x2;
/// Hidden; hidden by a save step and to be hidden again after it.
constexpr uint32_t kReactiveFlagHidden = 0x1000;
constexpr uint32_t kReactiveFlagHiddenRemember = 0x800;

/// What a spawn is given.
struct goSpawnArgs {
    goGameObject* object;
};

/// The typed-handle type of one controller kind: its tag once the first handle is made.
struct goControllerHandleType {
    uint32_t tag = 0;
    /// A tracked handle of the controller on the object; 0 when none could be had (logged).
    TypedHandle CreateHandle(goGameObject* object, void* controller);
    /// Releases the controller's handle (handle 0, which releases nothing, when it has none).
    void ReleaseHandleOf(const void* controller);
    /// The controller's handle, or 0.
    TypedHandle FindHandleOf(const void* controller) const;
};
goControllerHandleType& goReactiveController_Handles();
goControllerHandleType& goVehicleController_Handles();
goControllerHandleType& goUICreatureController_Handles();

/// The reactive controllers' static table: a first word, 12 records of 32 slots and 1026
/// entries {two words, an index, flags}, then three fields. It starts as the program file holds
/// it (first word -1, every slot -1, each entry {0, 0, -1, 0}, the three fields 0): no start-up
/// code builds it. Nothing on main reads it yet; the reactive controllers' next growth does, and
/// names the fields. Main thread.
constexpr int32_t kReactiveTableSlotRecords = 12;
constexpr int32_t kReactiveTableSlots = 32;
constexpr int32_t kReactiveTableEntries = 1026;
struct ReactiveControllerEntry {
    int32_t words[2];
    int32_t index; // -1: none
    uint32_t flags;
};
struct ReactiveControllerTable {
    int32_t first;
    int32_t slots[kReactiveTableSlotRecords][kReactiveTableSlots];
    ReactiveControllerEntry entries[kReactiveTableEntries];
    int32_t trailing[3];
};
/// The start values above; the table.
constexpr ReactiveControllerTable* ReactiveControllerTable_Setup(ReactiveControllerTable* table) {
    table->first = -1;
    for (auto& record : table->slots)
        for (int32_t& slot : record) slot = -1;
    for (ReactiveControllerEntry& entry : table->entries) entry = {{0, 0}, -1, 0};
    for (int32_t& field : table->trailing) field = 0;
    return table;
}
/// The process's table.
ReactiveControllerTable& ReactiveControllerTable_Get();

/// The move of the hash (asset type 972 in the creature's package) played as a start request
/// with its own blend time: that branch record, null without a creature, a hash or the move.
const dc::tBranch* goReactive_PlayMoveOfHash(goSoldier* creature, uint64_t moveHash);
/// The move a saved record names: its hash (word 1); without one, the move-set entry of its move
/// state when the record's flag 4 says the state is valid and its move flags that a move ran.
goAISpawnMove goAISpawnMove_FromRecord(const CreatureSaveState& record);
/// The move the spawn names played as a start request: the move of its hash with that move's
/// blend, else (`fromEntry`) a plain command on the move-set entry (the creature's move assets in
/// its data package, by index) with the spawn's blend. The tMove played; null when none is.
const dc::tMove* goReactive_PlaySavedMove(goSoldier* creature, const goAISpawnMove& spawn);

class goReactiveController : public goCreatureController {
public:
    goReactiveController() = default;
    /// Hides the HUD health meter when its stance shows it, then the base's clean-up.
    ~goReactiveController() override;

    int32_t GetKind() override { return kCreatureControllerReactive; }
    goReactiveController* AsReactive() override { return this; }
    /// (GetDamageScale) ScaleByDifficulty of the damage multiplier of the data the controller
    /// was made from.
    float GetDamageDealtScale(bool raw) override;
    const dc::tAIStanceBase* GetStance() override { return stance; }
    /// (SetBehaviourProfile) Stored unless null, unchanged, or there is no creature.
    void SetStance(const dc::tAIStanceBase* record) override;

    virtual void Spawn(const goSpawnArgs& args, uint16_t spawnFlags, int32_t bankIndex, uint16_t spawnId) {
        (void)args, (void)spawnFlags, (void)bankIndex, (void)spawnId;
    }
    /// The kind's own reset with the factory's value.
    virtual void Reset(float value) { (void)value; }
    /// An event of the controller's creature (synchronised moves, progress).
    virtual void HandleEvent(const bhvrEvent& event) { (void)event; }
    virtual void Release() {}
    /// (GetIdleMove) The move the creature idles in.
    virtual const dc::tBranch* GetStartBranch() { return nullptr; }
    virtual uint32_t GetSavedFlagMask() { return 0; }
    virtual bool IsDead() { return false; }
    /// (QueryCreatureFlag) Whether the creature's records and moves let it be frozen.
    virtual bool IsFreezable() { return false; }
    virtual bool PostsStateEvents() { return false; }
    /// (OnRespawnReset) The data's defaults back on the creature: profile, meters, idle move.
    virtual void ApplyData() {}
    /// mode 0 while the creature lives, 1 while it dies.
    virtual void UpdateBehaviour(int32_t mode) { (void)mode; }
    /// Plays the pending move (startBranch with its blend); nothing for kinds without one.
    virtual void PlayPendingMove() {}
    /// Each frame while the controller's updates are disabled.
    virtual void UpdateDisabled() {}
    /// The motion snapshot of the creature into the record.
    virtual void FillMotionSnapshot(void* record);
    /// The hooks answer whether they decided; the out value is the decision.
    virtual bool OnStateRequest(int32_t state, bool* accept) {
        (void)state, (void)accept;
        return false;
    }
    virtual bool QueryStateExit(bool* answer) {
        (void)answer;
        return false;
    }
    virtual bool QueryStateEntry(int32_t state, bool* allowed) {
        (void)state, (void)allowed;
        return false;
    }
    virtual void SaveState(void* out) { (void)out; }
    virtual void RestoreState(const void* in) { (void)in; }
    /// The kind's own words in the reactive save record, written after the shared ones (and may
    /// refine the saved flags) and read back after them.
    virtual void SaveExtra(CreatureSaveState* record) { (void)record; }
    virtual void RestoreExtra(const CreatureSaveState& record) { (void)record; }

    // The flags word
    uint32_t GetFlags() const { return reactiveFlags; }
    uint32_t GetSavedFlags() { return GetSavedFlagMask() & reactiveFlags; }
    uint32_t SetFlagsMasked(uint32_t value, uint32_t mask);
    uint32_t SetLowFlags(uint32_t bits);
    uint32_t ClearLowFlags(uint32_t bits);
    void ClearHighFlags(uint32_t bits);

    /// Entry asked, then the request; the state is entered unless a hook decided against it
    /// (the state machine's default handling runs when the request hook did not decide).
    bool RequestState(int32_t state);
    /// The entry hook's answer; allowed when it does not answer.
    bool MayEnterState(int32_t state);
    /// Whether the current state has run its course: the exit hook's answer; unanswered, a
    /// dying controller asks IsDead and other states are not done.
    bool IsStateDone(int32_t state);
    /// RequestState behind the transition rule: the current state again succeeds at once; from
    /// constructed, active or starting any state; from frozen only dead, or starting once the
    /// freeze is done; from dying only dead once the death is done; from dead nothing.
    bool SetReactionState(int32_t state);
    /// A saved record's flags taken over through the kind's mask; the rest stay the live ones.
    void RestoreSavedFlags(uint32_t saved);
    /// Whether a restored dead controller's level event is due: not when it was spawned
    /// immediately (its restore already knows it is dead).
    bool WantsDeadEventOnRestore();

    /// The machine's frame call. A pending move waits one tick: that tick only clears the flag
    /// and, when the profile defers moves, plays it. Otherwise the countdown loses its lowest bit
    /// and the tick after the one that emptied it sets the object's model flag again; then the
    /// kind's update (UpdateDisabled while hidden) and, with a profile that shows the health
    /// meter, the meter's percentage (event 312).
    void UpdateTick(int32_t mode);
    /// The best-ranked creature for the picker entries within the settings' search radius, all
    /// around the creature (goSoldier_BroadcastStimulus); 0 without a creature or reactive settings.
    TypedHandle BroadcastStimulus(uint32_t count, dc::tTargetTest* const* entries);
    /// Whether the profile defers the controller's moves to its next tick (profile flag 0x4000).
    bool DefersMoves() const;
    /// The move as the pending move with blend -1, played at once unless the profile defers it.
    void QueueMove(const dc::tBranch* move);
    /// Shows the creature unless its object hides itself, clears the object's model flag and
    /// starts the countdown that sets it again.
    void Show();
    /// Shutdown (Release), then the deleting destructor.
    void ShutdownAndDelete();
    /// Hiding (when not hidden) hides the creature and sets the hidden flag, and the remember
    /// flag when asked; showing (when hidden) shows it and clears both.
    void SetHidden(bool hidden, bool remember);
    bool IsHidden() const { return (reactiveFlags & kReactiveFlagHidden) != 0; }
    /// The player's targeting passes over a hidden, dying or dead reaction.
    bool RefusesTargeting() const {
        return IsHidden() || reactiveState == kReactiveDying || reactiveState == kReactiveDead;
    }
    /// The reactive save record: the data hash, the creature's saved placement and move state,
    /// health rounded (-1 without a creature), the saved flags, then the kind's words; the
    /// record's move hash (word 1) kept only while the controller's move plays. A controller
    /// hidden with remember is shown for the save and hidden again after it.
    void FillSaveRecord(CreatureSaveState* record);
    /// The record back: the saved placement asked of the creature, health when the saved value
    /// is not negative, the saved flags through the kind's mask, the kind's words, then the
    /// record's move (word 1, when there is one) played again. Answers whether the level's
    /// dead-reactive event is due.
    bool RestoreFromSave(const CreatureSaveState& record);
    /// A destroyed creature's record: health 0, then FillSaveRecord.
    void SaveDestroyed(CreatureSaveState* record);
    /// The creature's script update: mode 0 clears the dying time; mode 1 adds the creature's
    /// step to it and sets the flag once the death has finished. Needs a creature.
    void UpdateCreatureScript(int32_t mode, float* dyingTime, uint32_t deathFinishedFlag);
    /// The reactive kinds' release: the controller's handle, the table and the creature go.
    void ReleaseCreature();
    /// Not when the tSoldier record or a running move forbids freezing.
    bool IsCreatureFreezable();
    /// The spawn record and the tSoldier and AI records it references.
    void SetData(const dc::tCreature* spawn);
    /// An interactive object (flag 0x20) whose settings name the crank module.
    bool IsZadIOSubKind2() const;
    /// A package context goes: the creature of every reactive controller with a handle drops
    /// what it holds of it (goCreatureCollision::OnContextReleased).
    static void NotifyAllContextReleased(const wadContext* context);

    /// The name hash of the creature data asset the controller was made from (0: none).
    uint64_t dataHash = 0;
    const dc::tCreature* spawnRecord = nullptr;
    const dc::tSoldier* soldierRecord = nullptr;
    const dc::tAIBase* data = nullptr;
    const dc::tAIStanceBase* stance = nullptr;
    uint32_t reactiveFlags = 0;
    int32_t reactiveState = kReactiveConstructed;
    float unfreezeTimer = 0.0f;
    /// Seconds; the interactive objects' deactivation delay and chest cycle.
    float reactiveTimer = 0.0f;
    float targetPickTimer = 0.0f;
    const dc::tBranch* startBranch = nullptr;
    float startBranchBlend = 0.0f;
    /// The countdown emptied on the last tick: the next one sets the model flag.
    bool modelFlagDue = false;
    /// The typed handle of an object that dies with the creature (EVT_SET_BREAK_KILL); whole,
    /// since a typed handle resolves only with its tag.
    uint64_t killLink = 0;
};

/// Called as a reactive controller is destroyed (the level save items drop their link to it);
/// null: nothing.
void goReactiveController_SetGoneHook(void (*gone)(const goReactiveController*));

/// The reactive machine's default handling of a state request no hook decided: state 3 posts
/// EVT_PAUSE, state 5 sets the creature's health to 0 and posts EVT_UNPAUSE (each to the
/// creature's own object, from itself, when the kind posts state events); other states nothing.
void HFSM_Reactive_DefaultStateRequest(goReactiveController* controller, int32_t state);

/// The reactive controller of the creature data (type 850) the hash names, its creature spawned
/// on the object from the object's package: a passive AI for settings kinds 5 and 7, an
/// interactive object (goZadIO) for kind 6. Flags 0x4100, 0xC100 when `spawnedImmediately` (made
/// while a runtime spawn runs). Null, with a log line, when the data are missing or cut short
/// (the kind's and its module's record read whole), the kind is another, or a pool is empty.
/// The creature's id is `creatureId` (a spawn record's soldier word, which its save writes back).
goReactiveController* goReactiveController_CreateFromData(goGameObject* object, uint64_t dataHash,
                                                          bool spawnedImmediately, uint16_t creatureId = 0);

/// The spawn record a reactive machine made the controller with: one that went through a save
/// (its placement's saved bit) is restored onto the controller (RestoreFromSave), and a dead
/// reactive's due EVT_INSTANT_DIE (10048) queued for its object. True when it was restored.
bool goReactiveController_ApplySpawnRecord(goReactiveController* controller, const void* record);

class goUICreatureController : public goCreatureController {
public:
    int32_t GetKind() override { return kCreatureControllerUI; }

    /// The controller of the first UI creature, in the UI handle list's order, whose object's
    /// name is the name without regard to case; null when none is (or for a null name).
    static goUICreatureController* FindByName(const char* name);
    /// The slot table freed, the controller's handle released, the controller deleted (and its
    /// creature with it); nothing for null.
    static void Destroy(goUICreatureController* controller);

    /// A creature no brain drives, on an object of the template's spawn pool: the object
    /// registered in its package's pool with its first suspended client group off, the creature
    /// built with the tuning in the current package, possessed by a new UI controller with its
    /// handle, set up with no fight system, never allowed to die, and the object activated. Null
    /// (logged) when no object can be had; when the creature or the controller cannot be made,
    /// what was made is undone (the creature destroyed, the object released) and null answered.
    static goGameObject* CreateCreature(const svrClientParm* creatureData, const dc::tCreature* tuning);
    /// Every UI creature back to unequipped: its pickup slots emptied, its move system reset,
    /// the base and bonus of every defined attribute cleared and the attributes rebuilt.
    static void ResetAll();
    /// Turns the object's two suspended client groups off, each only while its enabled bit in
    /// the object's state word is set (bit 28 the first, bit 21 the second), and clears the bit.
    static void SuspendClients(goGameObject* object);
};

/// The client types of the groups SuspendClients turns off: their enabled bits are bits 28 and
/// 21 of the object's state word.
constexpr int32_t kUICreatureSuspendedFirst = 18;
constexpr int32_t kUICreatureSuspendedSecond = 11;

/// The vehicle controller's flags word (the base's): bit 0 is the vehicle machine's; bit 1 keeps
/// the rider's controls from the vehicle.
constexpr uint32_t kVehicleFlagControlsWithheld = 0x2;
/// Units per second a smoothed value moves toward its request.
constexpr float kVehicleSmoothingRate = 3.0f;

class goVehicleController : public goCreatureController {
public:
    /// Shutdown, then the base's clean-up (which finds nothing left).
    ~goVehicleController() override;
    int32_t GetKind() override { return kCreatureControllerVehicle; }
    goVehicleController* AsVehicle() override { return this; }
    /// The moves of every creature riding it reset, each seated one out of its seat (a player
    /// with the held controls back), the vehicle creature's moves reset, the handle released, the
    /// table freed with the creature.
    void Shutdown();

    // Seats: the rider table's first `count` entries (the data's seat count); seat 0 the rider.
    int32_t GetSeatCount() const { return riders.count; }
    /// Null for an index outside the seats.
    goSoldier* GetPassenger(int32_t index) const;
    /// Ignored for an index outside the seats.
    void SetPassenger(int32_t index, goSoldier* creature);
    bool IsPassenger(const goSoldier* creature) const;
    /// Seats the creature at the seat's joint of the vehicle creature: attached there keeping
    /// its world placement and riding on the vehicle's clock; a player gets the enter event.
    /// Stored in the seat (with its own seat joint followed) unless a running move of the
    /// vehicle blocks seating. False, nothing changed, without the vehicle's seat joint; false,
    /// attached, without the passenger's own seat joint.
    bool AddPassenger(int32_t index, goSoldier* creature);
    /// Empties the seat holding the creature: detached from the vehicle, back on its own clock,
    /// no seat joint followed; a player gets the event again. A null creature or one in no seat
    /// changes nothing (false).
    bool RemovePassenger(goSoldier* creature);
    /// The spawn move (asset by hash with its own blend time, or the default command on the
    /// spawn's move-set entry) played as a start request with the animation settled: the tMove
    /// it plays, null (nothing played) without a creature, a player or the move.
    const dc::tMove* PlaySpawnMove(const goAISpawnMove& spawn);
    /// The enemy save item of the vehicle creature on the object: health, state word, bank,
    /// placement, a boat's state, AI save state and pose variant (save/enemy_save_ai.cpp). Null
    /// without a creature or an item.
    Enemy_SaveListItem* CreateSaveItem(goGameObject* object, int32_t spawnIndex, uint64_t saveId,
                                       int32_t objectSlot, bool objectActive);
    /// Each entry of the settings' attachment list respawned as a reactive creature of its
    /// template in the vehicle creature's package, attached at its joint of the vehicle with an
    /// identity local transform (save/enemy_save_ai.cpp). An entry whose joint the vehicle lacks
    /// spawns nothing (logged). The count attached.
    int32_t SpawnAttachments();

    /// Each moves its stored value toward the request by at most the frame time x the rate,
    /// never past it, and answers it.
    float SmoothFirst(float request);
    float SmoothSecond(float request);

    /// The data asset, its creature data and, when the settings are of the vehicle kind (8) and
    /// whole, the vehicle settings; the seat count becomes theirs (at most 8, 0 without them).
    void SetData(const dc::tCreature* asset);
    const dc::tCreature* GetDataAsset() const { return spawnRecord; }
    const dc::tAIBase* GetCreatureData() const { return data; }
    const dc::tAIVehicle* GetVehicleSettings() const { return settings; }
    goSoldier* GetCreature() const { return creature; }
    /// The vehicle creature on the spawn object: the object marked spawned (its pose variant
    /// back to none), the data found (any package) and stored, a soldier from the object's
    /// package possessed and started with the variant at the object's world matrix made
    /// orthonormal, the controller listed; scale and capsule from the data, the bank stack at
    /// the bank, the data's pickups at priority 100, driven as an AI, the model flag off, a
    /// non-zero team as the base team and every seat empty. The creature; null (logged) without
    /// data or a soldier. Nothing for a controller that has one.
    goSoldier* SpawnCreature(goGameObject* spawnObject, uint64_t dataHash, int32_t bankIndex, int16_t variant,
                             uint8_t team);
    /// The vehicle creature's current move stopped, then the rider's through its player
    /// controller (a rider another brain drives keeps its move).
    void StopRiderMoves(goSoldier* rider);

    // The rider's controls and the frame (go_vehicle_control.cpp).
    /// Holding no controls, takes the rider controller's: they leave the rider, carry the
    /// vehicle's control tuning and get the vehicle set. Nothing when some are held or the rider
    /// has none.
    void TakeControlsFrom(goCreatureController* rider);
    /// The held controls get the on-foot set and go back to the rider's brain (dropped when it
    /// has none, the pads keep them); nothing while none are held.
    void ReturnControlsTo(goSoldier* rider);
    /// With controls held: they go back to the rider in the first seat, its dismount starts and
    /// it leaves the seat.
    void ReleaseControl();
    /// The rider's dismount move with the vehicle creature.
    void StartDismount(goSoldier* rider);
    /// The frame: the creature's point of interest, the vehicle's controls while some are held,
    /// then the creature's update.
    void Update();
    /// The creature's placement and ground normal into the controls, the rider's input into the
    /// creature, and the vehicle driven by the first seat (no one while the controls are
    /// withheld).
    void UpdateVehicle();
    /// The controls' stick direction and facing (each only with a positive weight, else the
    /// creature keeps its own) and reference vector into the creature's move input and
    /// locomotion.
    void UpdateRiderInput();
    /// Listed under the vehicle type tag on the creature's object (the list of every vehicle
    /// controller); nothing without a creature or when already listed.
    void Register();
    static void Unregister(goVehicleController* controller);
    /// A package context goes: the creature of every listed vehicle controller drops what it
    /// holds of it (goCreatureCollision::OnContextReleased).
    static void NotifyAllContextReleased(const wadContext* context);

    /// The creatures riding it (Vehicle_FindByRider).
    VehicleRiderTable riders;
    const dc::tCreature* spawnRecord = nullptr;
    const dc::tAIBase* data = nullptr;
    const dc::tAIVehicle* settings = nullptr;
    int16_t poseVariant = -1;
    int32_t spawnBank = -1; // the spawn's bank of the data; -1: none
    float smoothingRate = kVehicleSmoothingRate;
    float smoothed[2] = {0.0f, 0.0f};
};
