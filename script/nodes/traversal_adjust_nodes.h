// The traversal position adjustment nodes: they bend a traversal move's baked root motion so
// the creature lands where its traversal probe found the ledge, the far side of an obstacle
// or the jump target, and faces the right way. They never move the creature: they write the
// traversal controller's MotionWarp request, which the movement code carries out. Onto and Up
// (identical) and Down act once in FirstStart; Over corrects twice (at the start and after
// half the move); Jump skips one evaluation, computes on the next and fires once the move has
// passed its `Start` fraction. None replaces a running node, none undoes its warp at Stop.
// Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tOverTraversalPositionAdjustment {
    ActionScript head;
    uint64_t JointName; // no-case name hash of a skeleton joint
    uint16_t Offset[3]; // half floats, metres, world axes
    uint8_t reserved[2];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tOverTraversalPositionAdjustment, JointName) == 24 &&
              offsetof(tOverTraversalPositionAdjustment, Offset) == 32 &&
              sizeof(tOverTraversalPositionAdjustment) == 40);
#pragma GCC diagnostic pop

struct tJumpTraversalPositionAdjustment {
    ActionScript head;
    float Start; // fraction of the move's duration at which the correction begins
    float Stop;  // fraction at which it must be complete
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tJumpTraversalPositionAdjustment, Start) == 24 &&
              offsetof(tJumpTraversalPositionAdjustment, Stop) == 28 &&
              sizeof(tJumpTraversalPositionAdjustment) == 32);
#pragma GCC diagnostic pop

/// Drifts the creature onto `LedgePosition` over the whole move and faces it along
/// -`LedgeNormal`.
class SCR_OntoTraversalPositionAdjustment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    static void Adjust(goSoldier* creature);
};

class SCR_UpTraversalPositionAdjustment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

/// The facing alone.
class SCR_DownTraversalPositionAdjustment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_OverTraversalPositionAdjustment : public ms::script::Helper {
public:
    /// The first correction over 0.3 s; armed for the second when the far side and its ground
    /// are found, else finished.
    void OnFirstStart(goSoldier* creature) override;
    /// The second correction, strictly after half the rate-scaled duration.
    void OnExecute(goSoldier* creature) override;

    float duration;
    float timer;
    Vec4 predictedLanding;
    Vec4 groundLanding;
};

class SCR_JumpTraversalPositionAdjustment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;

    uint8_t skip;
    uint8_t computed;
    Vec4 displacement;
    float duration;
    float timer;
};

// The other nodes of the traversal registration run.
namespace traversal_nodes {
/// The register routine of a traversal node name, or null when it is not one of them (or not
/// built yet).
using RegisterFn = bool (*)(const char* name);
RegisterFn RegistrarOf(const char* name);
} // namespace traversal_nodes
