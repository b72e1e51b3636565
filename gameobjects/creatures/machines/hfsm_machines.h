// The enemy, reactive and vehicle state machines ("Enemy1", "Reactive", "Vehicle") in the
// pattern of hfsm_pattern.h, and the creators of all five kinds. The AI controllers' own calls
// go through machine_seams.h until their owner builds them.
//
//   SEnemy1 (root)                          SReactive (root)          SVehicle (root)
//     SStart                                  SInitialize               SInit
//       SCheckForClearSpawn                   SAlreadyDead              SInitialMove
//       SInitialMove                          SInitialMove                SInitialMoveDelay
//         SInitialMoveDelay                   SIdle                       SInitialMoveWithoutDelay
//         SInitialMoveWithoutDelay            SDying                    SRunning
//       SRunning                              SDestroy                  SDone
//     SPAUSE, SPREPDIE, SSINK, SDESTROYAI, SDEAD
#pragma once

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/creatures/machines/hfsm_player.h"
#include "gameobjects/go_compact_transform.h"

#include <cstdint>

struct NamedPoolType;
namespace dc {
struct tMove;
}

namespace HFSM_Enemy1 {

/// AI flags: bit 6 blocks retargeting on hits, bit 7 marks the pause, bit 13 keeps the
/// per-model flag waiting for the initial move, bit 17 is cleared with it.
constexpr uint32_t kAINoHitRetarget = 1u << 6;
constexpr uint32_t kAIPaused = 1u << 7;
constexpr uint32_t kAIInitialMoveHidden = 1u << 13;
constexpr uint32_t kAIInitialMoveBit17 = 1u << 17;
/// The creature's interaction flag that forbids world use.
constexpr uint32_t kCreatureWorldUseOff = 0x2000000;
/// The creature's state bit that lets the spawn test run without an attack slot.
constexpr uint32_t kCreatureSpawnTestReady = 0x40000;
/// Highest team value EVT_SET_TEAM accepts.
constexpr uint32_t kMaxTeam = 8;
/// Behaviour-profile flags: 0x1000 waits for a clear spawn point, 0x80 keeps the target on hits.
constexpr uint16_t kProfileWaitForClearSpawn = 0x1000;
constexpr uint16_t kProfileKeepTargetOnHit = 0x80;
/// AI modes the chart writes: 3 while the spawn point is tested, 0 when the start timer ends.
constexpr int32_t kAIModeSpawnTest = 3;
constexpr int32_t kAIModeNormal = 0;
/// Death records past this stage run the death update, others the creature's script update.
constexpr int32_t kDeathStageScripted = 2;

/// The instance data has an initial move: word 1 names a branch, or bit 2 of byte 116 builds
/// one from the data. False without data.
bool InstanceHasInitialMove(const void* data);

class hfsmEnemy1 final : public hfsMachine {
public:
    class SEnemy1;
    /// A state without reactions of its own: everything goes to its parent.
    class SPlain : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmState* parent = nullptr;
    };
    class SEnemy1 final : public hfsmState {
    public:
        class SStart final : public hfsmState {
        public:
            class SCheckForClearSpawn final : public hfsmState {
            public:
                hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                       bool* handled) override;
                /// A new start timer; body parts back on when the object is active.
                void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                SStart* parent = nullptr;
            };
            class SInitialMove final : public hfsmState {
            public:
                class SInitialMoveDelay final : public hfsmState {
                public:
                    hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                           bool* handled) override;
                    void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                    SInitialMove* parent = nullptr;
                };
                class SInitialMoveWithoutDelay final : public hfsmState {
                public:
                    hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                           bool* handled) override;
                    void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                    const dc::tMove* initialMove = nullptr;
                    SInitialMove* parent = nullptr;
                };
                hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                       bool* handled) override;
                /// Restores the per-model flag when it waits, clears AI bit 17.
                void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                SStart* parent = nullptr;
                SInitialMoveDelay delay;
                SInitialMoveWithoutDelay withoutDelay;
            };
            class SRunning final : public hfsmState {
            public:
                hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                       bool* handled) override;
                void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                SStart* parent = nullptr;
            };
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            /// Stops the timer.
            void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
            /// A new timer, then the initial choice: the spawn test when the profile asks for
            /// it, else the initial move while one is pending and the instance data has one,
            /// else running.
            hfsmState* Enter(bhvrHFSMClient* client);
            int32_t timer = -1;
            SEnemy1* parent = nullptr;
            SCheckForClearSpawn checkForClearSpawn;
            SInitialMove initialMove;
            SRunning running;
        };
        class SPAUSE final : public hfsmState {
        public:
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            /// AI bit 7 cleared, the creature shown.
            void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
            /// The clients off as for death, AI bit 7, the AI's main update.
            hfsmState* Enter(bhvrHFSMClient* client);
            SEnemy1* parent = nullptr;
        };
        class SDEAD final : public hfsmState {
        public:
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
            SEnemy1* parent = nullptr;
        };
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmEnemy1* machine = nullptr;
        uint8_t initialMovePending = 0;
        SStart start;
        SPAUSE pause;
        SPlain prepDie;
        SPlain sink;
        SPlain destroyAI;
        SDEAD dead;
    };

    hfsmEnemy1();
    /// Gives its entry of the AI object table back.
    ~hfsmEnemy1() override;
    /// The AI's set-up, the state word 1 and bytes 0, the object's entry in the AI object table,
    /// the initial move pending, then SStart's entry and initial choice.
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;

    goAI ai;
    int32_t stateWord = 0;
    uint8_t stateBytes[2] = {};
    int32_t aiTableIndex = -1; // -1: the table was full
    SEnemy1 root;
};

/// The table of AI objects the enemy machines enter as they start: 256 entries of an object and
/// a value (2.0 on entry), filled from the first free one.
constexpr int32_t kAIObjectTableSize = 256;
struct AIObjectEntry {
    goGameObject* object;
    float value;
};
/// The entry's index, or -1 when all 256 are taken.
int32_t AIObjectTable_Add(goGameObject* object);
void AIObjectTable_Remove(int32_t index);
const AIObjectEntry* AIObjectTable_At(int32_t index);
int32_t AIObjectTable_Count();
void AIObjectTable_Clear();

class HFSMCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Enemy1"; }
    uint32_t GetInstanceDataSize() const override { return 416; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Enemy1

namespace HFSM_Reactive {

/// The spawn record the machine builds on first connect: the instance data's 144 bytes and
/// its final word.
constexpr uint32_t kSpawnRecordSize = 152;
static_assert(kSpawnRecordSize == sizeof(CreatureSaveState),
              "the reactive spawn record is a creature save state");
/// SInitialize's countdown (the first frame fires) and SDestroy's (the fifth frame removes).
constexpr int8_t kInitializeCountdown = 2;
constexpr int8_t kDestroyCountdown = 4;

/// The reactive machine holds a pointer to its controller, made at once when a runtime spawn
/// is in progress and otherwise on the object's first connect.
class hfsmReactive final : public hfsMachine {
public:
    class SReactive;
    class SChild : public hfsmState {
    public:
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        SReactive* parent = nullptr;
    };
    class SInitialize final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// Deferred unless a spawn is in progress; the controller made when not deferred.
        hfsmState* Enter(bhvrHFSMClient* client);
        int8_t countdown = 0;
        uint8_t deferred = 0;
    };
    class SAlreadyDead final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    };
    class SInitialMove final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// The spawned hook ("OnPassiveSpawned").
        hfsmState* Enter(bhvrHFSMClient* client);
    };
    class SIdle final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    };
    class SDying final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// EVT_INSTANT_DIE to the object of the kill link.
        hfsmState* Enter(bhvrHFSMClient* client);
    };
    class SDestroy final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// The destroyed hook, health 0, the respawn record, the clients off, the triggers re-armed.
        hfsmState* Enter(bhvrHFSMClient* client);
        int8_t countdown = -1;
    };
    class SReactive final : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmReactive* machine = nullptr;
        SInitialize initialize;
        SAlreadyDead alreadyDead;
        SInitialMove initialMove;
        SIdle idle;
        SDying dying;
        SDestroy destroy;
    };
    hfsmReactive();
    /// The controller's shutdown, then it is deleted.
    ~hfsmReactive() override;
    /// SInitialize's entry; SInitialize.
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;
    /// The controller's shutdown and deletion; null afterwards.
    void DestroyController();

    goReactiveController* reactive = nullptr;
    SReactive root;
};

/// The controller reaches the state: already in it, or a request the transition rule lets
/// through moves it there (goReactiveController::SetReactionState).
bool RequestReactionState(goReactiveController* controller, int32_t state);
/// The request for state 6: from states 1 to 4, and from 5 once the death is done.
bool RequestDeadState(goReactiveController* controller);

class HFSMCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Reactive"; }
    uint32_t GetInstanceDataSize() const override { return kSpawnRecordSize; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Reactive

namespace HFSM_Vehicle {

/// Controller flags of the vehicle: bit 0 the per-model flag waits for the initial move, bit 1
/// paused.
constexpr uint32_t kVehicleModelFlagPending = 0x1;
constexpr uint32_t kVehiclePaused = 0x2;
/// SDone's countdown: the fifth frame end removes the vehicle.
constexpr int8_t kDoneCountdown = 4;

/// The fields of the vehicle's 416-byte instance data the machine reads.
struct VehicleInstance {
    uint64_t dataHash;      // word 0
    float moveStartValue;   // f32 at 16
    const void* parameters; // the creature parameters at 36
    bool hasInitialMove;    // word 1 or bit 2 of byte 116
    int32_t cameraSelector; // at 136
    int16_t setupValue;     // at 400
    int16_t initialHealth;  // at 402, negative for none
    int16_t poseVariant;    // at 404, -1 for none
    uint8_t setupA;         // at 410
    uint8_t setupB;         // at 413
};
/// Read within the 416 bytes; all zero (and no pose variant) without data.
VehicleInstance VehicleInstance_Read(const void* data);

class hfsmVehicle final : public hfsMachine {
public:
    class SVehicle;
    class SChild : public hfsmState {
    public:
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmState* parent = nullptr;
        SVehicle* root = nullptr;
    };
    class SInit final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    };
    class SInitialMove final : public SChild {
    public:
        class SInitialMoveDelay final : public SChild {
        public:
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        };
        class SInitialMoveWithoutDelay final : public SChild {
        public:
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            const dc::tMove* initialMove = nullptr;
        };
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// The per-model flag when it waits.
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        /// The passengers spawned; the delay's leaf.
        hfsmState* Enter(bhvrHFSMClient* client);
        SInitialMoveDelay delay;
        SInitialMoveWithoutDelay withoutDelay;
    };
    class SRunning final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    };
    class SDone final : public SChild {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// The countdown; the object's triggers re-armed.
        hfsmState* Enter(bhvrHFSMClient* client);
        int8_t countdown = -1;
    };
    class SVehicle final : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmVehicle* machine = nullptr;
        SInit init;
        SInitialMove initialMove;
        SRunning running;
        SDone done;
    };
    hfsmVehicle();
    /// The set-up from the instance data; SInit.
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;

    goVehicleController vehicle;
    SVehicle root;
};

class HFSMCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Vehicle"; }
    uint32_t GetInstanceDataSize() const override { return 416; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Vehicle

HFSM_Enemy1::HFSMCreator* HFSM_Enemy1_GetCreator();
HFSM_Reactive::HFSMCreator* HFSM_Reactive_GetCreator();
HFSM_Vehicle::HFSMCreator* HFSM_Vehicle_GetCreator();

/// Registers the five creators after "DefaultHFSM": Player, Enemy1, Reactive, Vehicle,
/// Breakable. False when the table took fewer.
bool HFSM_RegisterCreators();
