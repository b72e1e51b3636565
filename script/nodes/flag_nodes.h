// The flag-holding nodes: each sets a flag on the player or its creature when its behaviour
// begins and clears it in OnStop. SCR_KillPlayerGroup (the player's move system), SCR_DeathMenuPause
// (the player's playerFlags), SCR_BlockBlends (bits of a full soldier's blockBlendFlags; the
// first node to stop clears a shared bit) and SCR_AutoAimUntilFailed (the creature's auto-aim
// failed flag from the first failed search). Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// The player's playerFlags bit while the death menu pauses (kPlayerFlagDeathMenuPauses): the
/// player's death answer refuses while it is set.
constexpr uint32_t kPlayerDeathMenuPause = 0x2;
// eAFBlockBlends
constexpr uint8_t kAFBlockBlendForwardBias = 1;
constexpr uint8_t kAFBlockBlendStrafeDir = 2;
constexpr uint8_t kAFBlockBlendAllStrafe = 4;
constexpr uint8_t kAFBlockBlendLockToPrevInput = 8;

struct ActionBlockBlends {
    ActionScript head;
    uint8_t BlockBlendFlags;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionBlockBlends, BlockBlendFlags) == 24 && sizeof(ActionBlockBlends) == 32);
#pragma GCC diagnostic pop

class SCR_KillPlayerGroup : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_DeathMenuPause : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_BlockBlends : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_AutoAimUntilFailed : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

    bool trying;
};
