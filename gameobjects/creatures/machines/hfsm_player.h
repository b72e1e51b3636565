// The hero's state machine ("Player"): it owns the goPlayer controller, keeps the hero disabled
// (body parts, models and animation off) until it is spawned and enabled, runs the player's
// per-frame update while alive (event 120) or dead (event 104), turns the move and pause events
// into controller calls and goes to its dead state on the death events.
//
//   SPlayer (root)
//     SDisabled (initial)
//     SEnabled
//       SRunning
//       SDead
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/hfsm.h"

#include <cstdint>

struct NamedPoolType;

namespace HFSM_Player {

/// The controller's pause bit.
constexpr uint32_t kPlayerPaused = 0x4;
/// The creature's interaction flags: the spawn bits of the marker rule. (Its clients are off as
/// for death while its state word has the spawn's disabled bit, kCreatureStateHidden.)
constexpr uint32_t kCreatureSpawnBits = 0x180000;
/// The move system flag the running state sets.
constexpr uint32_t kMoveSystemPlayerRunning = 0x4;
/// Client types the disabled state switches off (model, animation) and the dead state (collision).
constexpr int32_t kClientTypeModel = 12;
constexpr int32_t kClientTypeAnimation = 2;
constexpr int32_t kClientTypeCollision = 4;
/// Listener codes.
constexpr uint8_t kListenerDisabled = 7;
constexpr uint8_t kListenerDead = 6;
/// The current medium value of a creature under water, and above it.
constexpr uint32_t kMediumWater = 9;

class hfsmPlayer final : public hfsMachine {
public:
    class SPlayer final : public hfsmState {
    public:
        class SDisabled final : public hfsmState {
        public:
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
            hfsmState* Enter(bhvrHFSMClient* client);
            SPlayer* parent = nullptr;
        };
        class SEnabled final : public hfsmState {
        public:
            class SRunning final : public hfsmState {
            public:
                hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                       bool* handled) override;
                void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                hfsmState* Enter(bhvrHFSMClient* client);
                SEnabled* parent = nullptr;
            };
            class SDead final : public hfsmState {
            public:
                hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                       bool* handled) override;
                void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
                hfsmState* Enter(bhvrHFSMClient* client);
                SEnabled* parent = nullptr;
            };
            hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
            void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
            SPlayer* parent = nullptr;
            SRunning running;
            SDead dead;
        };
        hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
        /// The root has no exit action and does not forward.
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
        hfsmPlayer* machine = nullptr;
        SDisabled disabled;
        SEnabled enabled;
    };

    hfsmPlayer();
    /// goPlayer::Setup, then the disabled state's entry.
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static inline NamedPoolType* s_kind = nullptr;
    static void operator delete(void* block) noexcept;

    goPlayer controller;
    SPlayer root;
};

class HFSMCreator final : public HFSMCreatorBase {
public:
    /// From the "hfsmPlayer" pool of the current package's heap; null without one.
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Player"; }
    uint32_t GetInstanceDataSize() const override { return 0; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Player

HFSM_Player::HFSMCreator* HFSM_Player_GetCreator();
