// The effect script nodes built so far: "SCR_PlayFX" (`SCR_PlayEffect`), which plays a `PlayFX`
// record on its creature while the creature is near the player and stops it when it leaves
// that range or the node stops (not a `kFLeave` effect, which its leave node ends). A node of
// the next move with the same record takes a running one over, so its effect spans the moves,
// unless the record has `kFDontSpanMoves`. Main thread.
#pragma once

#include "script/effects/effect_play.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

// eVisibility
constexpr uint8_t kVLocal = 1;
constexpr uint8_t kVRemote = 2;
constexpr uint8_t kVFriendly = 4;
constexpr uint8_t kVHostile = 8;
constexpr uint8_t kVLastAttacker = 16;
constexpr uint8_t kVNonLastAttacker = 32;
constexpr uint8_t kVDefault = 63;

/// The definition record of "SCR_PlayFX".
struct ActionPlayFX : ActionScript {
    const PlayFX* ArgData;
    uint8_t VisibilityFlags;
    uint8_t reserved0[3];
    float PlayRange; // negative: no limit
    uint8_t reserved1[8];
    float Tint[4];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionPlayFX) == 64 && offsetof(ActionPlayFX, ArgData) == 24 &&
              offsetof(ActionPlayFX, VisibilityFlags) == 32 && offsetof(ActionPlayFX, PlayRange) == 36 &&
              offsetof(ActionPlayFX, Tint) == 48);
#pragma GCC diagnostic pop

class SCR_PlayEffect : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    void PlayOn(goSoldier* creature);
    ActionPlayFX Record() const;

    fxPlayHandle handle{};
};

/// Negative distance: true; no player: false; else distance > |creature - player|.
bool Effect_WithinPlayerRange(float distance, goSoldier* creature);
bool SCR_PlayEffect_Register(const char* name);
