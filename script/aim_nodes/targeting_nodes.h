// The targeting and lock-on nodes: while they run, scripts add targeting flags and a range
// (gathered from every "SCR_Targeting" node through message 58), override a targeting weight
// or the parameters of a target kind, force the target to the companion's or to the best
// filtered one, mark the approached target, refresh the reticle, and disable or clear the
// lock-on. Main thread (the filtered search switches a global candidate buffer).
#pragma once

#include "script/msg_listener.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

namespace ms {
struct MoveTarget;
}

// eTargetingFlags
constexpr int32_t kShowReticle = 0x1;
constexpr int32_t kDoNotSwitchTarget = 0x4;
constexpr int32_t kShowTargetingIcons = 0x400;
constexpr int32_t kTargetingFlagsKnown = 0x7FF; // 0x1 .. 0x400
constexpr int32_t kTargetKinds = 4;
constexpr uint8_t kCreatureLockOnAllowed = 0x80;

/// A creature controller's targeting parameters (the message's four values).
struct ControllerTargeting {
    int32_t flags = 0;
    float range = 0.0f;
    int32_t weightId = 0;
    int32_t jointId = -1;
};

/// The current player's lock-on fields.
struct PlayerLockOn {
    uint8_t lockOnFlag = 0;
    int32_t lockOnState = 0;
    uint64_t releasedTargetId = 0;
    int32_t lockOnRequest = 0;
};

struct TargetingAccess {
    /// The controller's targeting parameters; null without a controller.
    ControllerTargeting* (*controller)(goSoldier* creature);
    /// The four per-kind parameter overrides of the creature (null entries: default); null when
    /// it holds none.
    const void** (*kindOverrides)(goSoldier* creature);
    /// The creature's approached flag and its flags byte with the lock-on-allowed bit; null
    /// when it holds none.
    uint8_t* (*approachedFlag)(goSoldier* creature);
    uint8_t* (*creatureFlags)(goSoldier* creature);
    /// The creature's move target record; null without a move system.
    ms::MoveTarget* (*moveTarget)(goSoldier* creature);
    /// The live creature of a typed handle, or null.
    goSoldier* (*resolveCreature)(uint64_t handle);
    /// The companion's creature, the current player's creature and lock-on record, the global
    /// lock-on-request block; null when none.
    goSoldier* (*companion)();
    goSoldier* (*player)();
    PlayerLockOn* (*playerLockOn)();
    uint8_t* (*lockOnRequestBlock)();
    /// goPlayer::UpdateReticle for the player's creature.
    void (*updateReticle)(goSoldier* creature);
    /// goPlayer::FindTarget in the alternate candidate buffer (switched back after): the found
    /// handle, 0 when none. The default targeting range of the player's tuning.
    uint64_t (*findFilteredTarget)(goSoldier* creature, uint64_t current, int32_t parameter, float range, bool stun);
    float (*defaultRange)();
    /// The creature its move system targets; the game-object id of a creature's object.
    goSoldier* (*targetCreature)(goSoldier* creature);
    uint64_t (*objectId)(goSoldier* creature);
};
void TargetingNodes_Install(const TargetingAccess* access);
const TargetingAccess& TargetingNodes();

struct ActionTargeting {
    uint8_t header[24];
    float Range;
    uint16_t TargetingFlags;
    int8_t TargetWeightID;
    int8_t TargetJointID;
};
struct ActionOverrideTargetingWeight {
    uint8_t header[24];
    float TargetWeight;
    int8_t TargetWeightID;
    uint8_t reserved[3];
};
struct TargetingParameters {
    float values[24]; // MinDistance .. CamRelativeWeight
    uint8_t FailFlags;
    uint8_t reserved[3];
};
struct ActionTargetingParameters {
    uint8_t header[24];
    TargetingParameters Parameters;
    uint8_t TargetsType;
    uint8_t reserved[7];
};
struct ActionForcePlayerToFilteredTarget {
    uint8_t header[24];
    uint8_t IsStun;
    uint8_t reserved[7];
};
static_assert(sizeof(ActionTargeting) == 32 && offsetof(ActionTargeting, TargetJointID) == 31);
static_assert(sizeof(ActionOverrideTargetingWeight) == 32);
static_assert(offsetof(ActionTargetingParameters, TargetsType) == 24 + 100);

namespace msg {
struct TargetingParams {
    int32_t type = kTargetingParams;
    int32_t flags = 0;
    float range = 0.0f;
    int32_t weightId = 0;
    int32_t jointId = -1;
};
} // namespace msg

/// The parameters of every SCR_Targeting node listening on the creature, into its controller.
void TargetingParams_Gather(goSoldier* creature);

class SCR_Targeting final : public ms::script::Helper, public msg::EmbeddedListener<msg::TargetingParams> {
public:
    SCR_Targeting() : msg::EmbeddedListener<msg::TargetingParams>(msg::kTargetingParams) {}
    void OnStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    bool OnMessage(const msg::TargetingParams& message) override;
};

class SCR_OverrideTargetingWeight final : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_TargetingParameters final : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    uint8_t kinds = 0;
};

class SCR_UpdateReticle final : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_ForceTargetToSonsTarget final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    uint64_t savedHandle = 0;
    int32_t savedParameter = 0;
    int32_t savedDoNotSwitch = 0;
    bool saved = false;
};

class SCR_ForcePlayerToFilteredTarget final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_PlayerApproachTarget final : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    uint64_t approached = 0;
};

class SCR_DisableLockOn final : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
};

class SCR_DisableLockOnToMe final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_ClearLockOnRequest final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool stopped = false;
};
