// Positioning and ragdoll nodes: SCR_CSMoveFindSafeSpot (once, sends a creature standing outside
// a polygon of marker points to the polygon's nearest border point), SCR_SimpleTranslationWarp
// (stretches the move's root translation between two progress points so the creature travels
// Distance along its heading), SCR_LedgeProbe (probes for a drop-off around the creature and sets
// its ledge flag) and SCR_Ragdoll (fills the ragdoll request at a random moment of its window,
// and the exit request at deactivation). Main thread.
#pragma once

#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionCSMoveFindSafeSpot {
    ActionScript head;
    const char* MarkersGameObjectName;
    float Duration;
    uint8_t reserved[4];
};
struct ActionSimpleTranslationWarp {
    ActionScript head;
    float WarpBegin;
    float WarpEnd;
    float Distance;
    uint8_t IncludeStartDistance;
    uint8_t reserved[3];
    uint64_t AnimName; // not read
};
// eDirection
constexpr uint8_t kLedgeForwards = 1, kLedgeBackwards = 2, kLedgeLeft = 4, kLedgeRight = 8;
struct ActionLedgeProbe {
    ActionScript head;
    float Delay;
    float Scale;
    float Offset;
    float Distance;
    float Depth;
    uint8_t Direction;
    uint8_t reserved[3];
};
// eState
constexpr uint8_t kRagdollOff = 0, kRagdollActive = 1, kRagdollActivateOnCollision = 2,
                  kRagdollActivateOnCollisionOrKeepActive = 3;
struct ActionRagdoll {
    ActionScript head;
    uint8_t State;
    uint8_t reserved0[3];
    float VelocityFromAnimation;
    float RandomActivateWindowEnd;
    float GroundCollisionDetectionStart;
    float GroundCollisionDetectionStop;
    float WallCollisionDetectionStart;
    float WallCollisionDetectionStop;
    float CreatureCollisionDetectionStart;
    float CreatureCollisionDetectionStop;
    float ForceRagdollTime;
    float AllowImpulseStart;
    float Gravity;
    uint64_t UseAlternativeParams;
    uint64_t UseAlternativeParamsOnExit;
    float TimeToInhibitGroundPush;
    float TimeToInhibitWallPush;
    float TimeToInhibitRoll;
    uint8_t UseCustomGravity;
    uint8_t ActivateOnFlatGroundCollision;
    uint8_t ActivateOnSlopedGroundCollision;
    uint8_t ActivateOnWallCollision;
    uint8_t ActivateOnRegularCreatureCollision;
    uint8_t ActivateOnLargeCreatureCollision;
    uint8_t IncludeCapsuleForActivateOnCollision;
    uint8_t reserved1[5];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionCSMoveFindSafeSpot, Duration) == 32 && sizeof(ActionCSMoveFindSafeSpot) == 40);
static_assert(offsetof(ActionSimpleTranslationWarp, IncludeStartDistance) == 36 &&
              offsetof(ActionSimpleTranslationWarp, AnimName) == 40 &&
              sizeof(ActionSimpleTranslationWarp) == 48);
static_assert(offsetof(ActionLedgeProbe, Direction) == 44 && sizeof(ActionLedgeProbe) == 48);
static_assert(offsetof(ActionRagdoll, VelocityFromAnimation) == 28 &&
              offsetof(ActionRagdoll, ForceRagdollTime) == 60 && offsetof(ActionRagdoll, Gravity) == 68 &&
              offsetof(ActionRagdoll, UseAlternativeParams) == 72 &&
              offsetof(ActionRagdoll, TimeToInhibitGroundPush) == 88 &&
              offsetof(ActionRagdoll, UseCustomGravity) == 100 &&
              offsetof(ActionRagdoll, IncludeCapsuleForActivateOnCollision) == 106 &&
              sizeof(ActionRagdoll) == 112);
#pragma GCC diagnostic pop

constexpr int32_t kSafeSpotCorners = 100;
/// The nearest point of the closed polygon's border to q (heights 0; the first wins ties).
F3 SafeSpot_NearestBorderPoint(const F3* corners, int32_t count, F3 q);
/// Whether q lies outside the polygon: the parity of the crossings of a ray from q through its
/// nearest border point, a corner counted once.
bool SafeSpot_IsOutside(const F3* corners, int32_t count, F3 q, float edgeTolerance, float rayLength);

class SCR_CSMoveFindSafeSpot : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    float edgeTolerance = 0.001f;
    float rayLength = 100.0f;
};

class SCR_SimpleTranslationWarp : public ms::script::Helper {
public:
    /// The sampled pose goes back when the node is destroyed without a deactivation.
    ~SCR_SimpleTranslationWarp() override;
    void OnStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;

    int32_t warpState = 0; // 0 sampling, 1 waiting for WarpBegin, 2 warping, 3 done
    bool animNode = false;
    bool poseSamples = false; // a sampled pose is held under poseKey
    uint64_t poseKey = 0;
    Vec4 startPosition = Vec4_Zero();
    Mat44 warpWorld = Mat44_Identity();
    Vec4 warpStart = Vec4_Zero();
    Vec4 naturalEnd = Vec4_Zero();
    Vec4 goal = Vec4_Zero();
    float naturalLength = 0.0f;
    float distance = 0.0f;

private:
    void ReleasePoses();
};

class SCR_LedgeProbe : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    float delayRemaining = 0.0f;
};

class SCR_Ragdoll : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;

    float windowSeconds = 0.0f;
    float activateAt = 0.0f;
    bool waitForRagdollEnd = false;
    bool firstRequest = false;
};
