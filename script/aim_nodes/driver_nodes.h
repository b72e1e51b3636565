// The driver nodes: "SCR_SetDriver" writes a constant into a named driver; "SCR_ChoiceDriver"
// writes the value of a weighted random entry (one draw of the program-wide stream), never the
// entry recorded on the driver; "SCR_CountDownTimer" is the detached countdown a choice driver
// starts, which forgets the recorded entry when it runs out. A choice driver started while a
// timer for its block runs restarts that timer (message 34) instead of making another. Main
// thread.
#pragma once

#include "script/aim_nodes/aim_nodes.h"
#include "script/msg_listener.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionSetDriver {
    uint8_t header[24];
    uint64_t DriverName;
    float Value;
    uint8_t Duration; // not read
    uint8_t reserved[3];
};
struct ActionChoice {
    float Chance;
    float Value;
};
struct ActionChoiceDriver {
    uint8_t header[24];
    float RecoveryTime;
    uint8_t reserved0[4];
    const ActionChoice* Choice;
    uint16_t ChoiceCount;
    uint8_t reserved1[6];
    uint64_t DriverName;
};
static_assert(sizeof(ActionSetDriver) == 40 && offsetof(ActionSetDriver, Value) == 32);
static_assert(sizeof(ActionChoiceDriver) == 56 && offsetof(ActionChoiceDriver, Choice) == 32 &&
              offsetof(ActionChoiceDriver, ChoiceCount) == 40 && offsetof(ActionChoiceDriver, DriverName) == 48);

namespace msg {
struct ChoiceDriverCountdown {
    int32_t type = kChoiceDriverCountdown;
    anmNamedDriver* driver = nullptr;
    const ActionScript* block = nullptr;
    bool stop = false;
};
} // namespace msg

/// The entry a draw u in [0, 1) picks, skipping `excluded`: the walk over the weights (divided
/// by their sum, or by 1 below a sum of 0.001); the last entry visited when the walk ends
/// without a pick; -1 when no entry is visited. Unreadable lists hold no entry.
int32_t ChoiceDriver_Pick(const ActionChoiceDriver& block, int32_t excluded, float u);

class SCR_SetDriver final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

    AimDriver a;
};

class SCR_ChoiceDriver final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(ms::script::HelperBase* other) override;

    AimDriver a;
};

class SCR_CountDownTimer final : public ms::script::DetachedHelper,
                                 public msg::EmbeddedListener<msg::ChoiceDriverCountdown> {
public:
    SCR_CountDownTimer() : msg::EmbeddedListener<msg::ChoiceDriverCountdown>(msg::kChoiceDriverCountdown) {}
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool OnMessage(const msg::ChoiceDriverCountdown& message) override;

    float remaining = 0.0f;
    // The driver is found again by its name when the countdown ends: the record may have been
    // freed while nobody held it.
    bool hasDriver = false;
    bool ended = false;
};
static_assert(sizeof(SCR_CountDownTimer) <= 256, "the medium helper pool");
