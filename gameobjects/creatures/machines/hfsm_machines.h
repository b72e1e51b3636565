// The enemy, reactive and vehicle state machines ("Enemy1", "Reactive", "Vehicle") in the
// pattern of hfsm_pattern.h, and the creators of all five kinds. The enemy's chart holds its
// start state with the spawn timer and the initial-move sub-chart; the AI controllers' own
// calls go through machine_seams.h until their owner builds them.
//
//   SEnemy1 (root)
//     SStart
//       SInitialMove
//         SInitialMoveDelay
//         SInitialMoveWithoutDelay
//       SRunning
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_reactive_controller.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/creatures/machines/hfsm_player.h"

#include <cstdint>

struct NamedPoolType;
namespace dc {
struct tMove;
}

namespace HFSM_Enemy1 {

/// The AI flag kept while the per-model flag waits for the initial move; the bit the initial
/// move's exit clears besides.
constexpr uint32_t kAIInitialMoveHidden = 1u << 13;
constexpr uint32_t kAIInitialMoveBit17 = 1u << 17;
/// The creature's interaction flag that forbids world use.
constexpr uint32_t kCreatureWorldUseOff = 0x2000000;
/// Highest team value EVT_SET_TEAM accepts.
constexpr uint32_t kMaxTeam = 8;

class hfsmEnemy1 final : public hfsMachine {
public:
    class SEnemy1 final : public hfsmState {
    public:
        class SStart final : public hfsmState {
        public:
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
            /// A new timer, then the initial choice: the initial move while one is pending and
            /// the instance data names one, else running.
            hfsmState* Enter(bhvrHFSMClient* client);
            int32_t timer = -1;
            SEnemy1* parent = nullptr;
            SInitialMove initialMove;
            SRunning running;
        };
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmEnemy1* machine = nullptr;
        uint8_t initialMovePending = 0;
        SStart start;
    };

    hfsmEnemy1();
    ~hfsmEnemy1() override = default;
    /// The AI's set-up, the per-model flag held back, then SStart's entry and initial choice.
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;

    goAI ai;
    SEnemy1 root;
};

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

/// The reactive machine holds a pointer to its controller, made at Start (none until its owner
/// builds the reactive controller's factory); its root takes the move triggers and the frame.
class hfsmReactive final : public hfsMachine {
public:
    class SReactive final : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        hfsmReactive* machine = nullptr;
    };
    hfsmReactive() { root.machine = this; }
    /// The controller's shutdown, then it is deleted.
    ~hfsmReactive() override;
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;

    goReactiveController* reactive = nullptr;
    SReactive root;
};

class HFSMCreator final : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Reactive"; }
    uint32_t GetInstanceDataSize() const override { return 152; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Reactive

namespace HFSM_Vehicle {

/// The vehicle machine embeds its controller; its root takes the move triggers and the frame.
class hfsmVehicle final : public hfsMachine {
public:
    class SVehicle final : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        hfsmVehicle* machine = nullptr;
    };
    hfsmVehicle() { root.machine = this; }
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
