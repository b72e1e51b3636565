// SCR_WallSyncProbe: while its node is evaluated the creature probes for a wall it could
// synchronise a move against (goSoldier::ProbeWall, movement's), and when it stops the
// creature's wall-sync answer is queued for the frame's reset (the creatures' wall-sync queue,
// resolved once a frame after the probes). Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

// eProbeDirection
constexpr uint8_t kProbeForwards = 0;
constexpr uint8_t kProbeBackwards = 1;
constexpr uint8_t kProbeAwayFromAttacker = 2;
constexpr uint8_t kProbeMovementDirection = 3;

struct tWallSynchProbe {
    float Length;
    float Height;
    float MaxAngleForStraightHit; // degrees
    uint8_t Direction;            // eProbeDirection
    uint8_t reserved[3];
};
struct tActionWallSynchProbe {
    ActionScript head;
    tWallSynchProbe Probe;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionWallSynchProbe, Probe) == 24 && sizeof(tActionWallSynchProbe) == 40);
#pragma GCC diagnostic pop

/// The scratch result a probe fills.
struct WallSyncResult {
    Vec4 first;
    Vec4 second;
    void* objectA;
    void* objectB;
    uint16_t status;
};

struct WallSyncCreatureFields {
    /// goSoldier::ProbeWall: its answer.
    bool (*probeWall)(goSoldier* creature, float length, float height, uint8_t direction, Vec4 sinMaxAngle,
                      WallSyncResult* result);
    /// The creature's soldier handle (the player controller's, else its object's soldier handle); 0
    /// when none.
    uint64_t (*handleOf)(goSoldier* creature);
    /// Queues the reset of the wall-sync answer of the soldier behind a handle (the frame's
    /// resolution performs it after the probes).
    void (*queueReset)(uint64_t handle);
};
/// Installs a table (null: the engine's, which probes nothing).
void WallSyncCreature_Install(const WallSyncCreatureFields* fields);
const WallSyncCreatureFields& WallSyncCreature();

class SCR_WallSyncProbe : public ms::script::Helper {
public:
    /// sinMaxAngle = sin(MaxAngleForStraightHit in radians) in all four lanes.
    void OnFirstStart(goSoldier* creature) override;
    /// The probe with the node's length, height, direction and sinMaxAngle.
    void OnExecute(goSoldier* creature) override;
    /// The creature's answer queued for the frame's reset (the node's Update).
    void OnDeactivate(goSoldier* creature) override;

    Vec4 sinMaxAngle;
    bool lastAnswer; // the probe's answer of the last evaluation
};
