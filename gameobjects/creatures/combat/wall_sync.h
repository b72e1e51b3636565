// Wall-sync placement probes: the move code's wall probes queue the free spot they found next to
// a wall (ten a frame, any thread: a slot is claimed with an atomic increment and published with
// a release store of its ready flag), and once a frame the main frame resolves them together so
// that no two creatures get the same spot and no spot overlaps another creature, writing each
// answer into the creature that asked; then the queued resets put answers back to their reset
// state. Resolution: main thread, after every producer finished.
//
//   WallSyncProbe probe{spot, normal, value, distance, radius, side};
//   WallSyncProbe_Queue(probe, creatureHandle);       // during the frame
//   WallProbeResults_Apply();                         // the main frame, once
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;

constexpr int32_t kWallSyncQueueCapacity = 10;

struct WallSyncProbe {
    Vec4 position;
    Vec4 normal;
    uint64_t value;
    float distance;
    float radius;
    uint8_t side; // 1..4
    uint8_t free; // written by the resolution
};

/// False (dropped) past the frame's ten.
bool WallSyncProbe_Queue(const WallSyncProbe& probe, uint64_t creatureHandle);
bool WallSyncProbe_QueueReset(uint64_t creatureHandle);
/// The probes in queue order (the first of two overlapping spots is free; touching at exactly the
/// sum of the radii is free; a blocked probe blocks nothing; the creature's synchronised-move
/// partners never block), then the resets, then both queues emptied. A slot claimed but not yet
/// published is skipped.
void WallSyncProbe_ResolveAll();
/// The main frame's pass: the move code's wall hits of the frame (its list of nine, emptied) are
/// queued after the probes already queued, then everything is resolved (WallSyncProbe_ResolveAll).
void WallProbeResults_Apply();
/// The answer's reset state: position 0, normal (0, 0, 1, 0), everything else 0.
void WallSyncAnswer_Reset(goSoldier* creature);
/// Probes and resets queued this frame (clamped to the capacity).
int32_t WallSyncProbe_QueuedProbes();
int32_t WallSyncProbe_QueuedResets();
