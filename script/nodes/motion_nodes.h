// The motion and move-control nodes: SCR_ApplyImpulse (pushes the creature in its own frame or
// away from its target or last attacker), SCR_InterestingTargetRedirect (turns a creature that
// moves along its facing axis toward an interesting target), SCR_TurnOnSpot (turns toward the
// desired direction every evaluation), SCR_ClearVelocity (stops the creature's motion),
// SCR_CancelMove (stops the first running move of a name), SCR_CancelAllReplaceMoves (stops the
// cancellable running moves), SCR_PlayReplace (plays an animation on the main state and again at
// its end; a node of the same animation takes over), SCR_RestrictTimescale (takes over a running
// node of its type and finishes at once; its MinTimeScale is for other systems) and
// SCR_TrigCustIfTarLost (marks its stretch of the move). Record offsets follow natural alignment
// after the 24-byte head. Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// `ImpulseFaceOverride`.
enum ImpulseFaceOverride : uint8_t {
    kIFONone = 0,
    kIFOFaceTarget = 1,
    kIFOFaceLastAttacker = 2,
};

struct ActionApplyImpulse {
    ActionScript head;
    uint16_t Impulse[3]; // half floats X (sideways), Y (up), Z (back)
    float Duration;
    uint8_t FaceOverride; // ImpulseFaceOverride
};
struct ActionInterestingTargetRedirect {
    ActionScript head;
    float InterestingTargetRedirectionAngle; // degrees; 0: no search
    float InterestingTargetRedirectionMaximumDistance;
    float InterestingTargetRedirectionMinimumDistance;
};
using ActionTurnOnSpot = ActionScript;
using ActionCancelAllReplaceMoves = ActionScript;
struct ActionCancelMove {
    ActionScript head;
    uint64_t Name;
};
struct ActionPlayReplace {
    ActionScript head;
    uint64_t AnimName;
    float TweenTime;
};
struct ActionRestrictTimescale {
    ActionScript head;
    float MinTimeScale;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionApplyImpulse, Impulse) == 24 && offsetof(ActionApplyImpulse, Duration) == 32 &&
              offsetof(ActionApplyImpulse, FaceOverride) == 36 && sizeof(ActionApplyImpulse) == 40);
static_assert(offsetof(ActionInterestingTargetRedirect, InterestingTargetRedirectionAngle) == 24 &&
              offsetof(ActionInterestingTargetRedirect, InterestingTargetRedirectionMinimumDistance) == 32 &&
              sizeof(ActionInterestingTargetRedirect) == 40);
static_assert(offsetof(ActionCancelMove, Name) == 24 && sizeof(ActionCancelMove) == 32);
static_assert(offsetof(ActionPlayReplace, AnimName) == 24 && offsetof(ActionPlayReplace, TweenTime) == 32 &&
              sizeof(ActionPlayReplace) == 40);
static_assert(offsetof(ActionRestrictTimescale, MinTimeScale) == 24 && sizeof(ActionRestrictTimescale) == 32);
#pragma GCC diagnostic pop

/// The facing yaw of a horizontal direction: atan2(-x, -z) wrapped into [-pi, pi).
float MotionNodes_FacingYaw(float x, float z);
/// An angle wrapped into [-pi, pi).
float MotionNodes_WrapAngle(float angle);


class SCR_ApplyImpulse : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_InterestingTargetRedirect : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_TurnOnSpot : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_ClearVelocity : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_CancelMove : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_CancelAllReplaceMoves : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_PlayReplace : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(HelperBase* other) override;
};

class SCR_RestrictTimescale : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier*) override { MarkNodeFinished(); }
    void OnStop(goSoldier*) override {}
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
};

class SCR_TrigCustIfTarLost : public ms::script::Helper {
public:
    void OnExecute(goSoldier*) override { MarkNodeFinished(); }
};
