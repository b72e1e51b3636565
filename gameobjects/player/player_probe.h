// The player's forward probe: while the content's grab-idle move plays, one ray ahead of the
// hero each frame, cast by a job. The creature's upkeep fills the probe's parameter block
// (goPlayer::UpdateForwardProbe); the frame kicks the job once every creature has updated and
// finishes it before anything may change the physics world again, so the world is read-only
// while the ray runs; the next frame's upkeep reads what it hit.
//
//   g_player->UpdateForwardProbe();  // the creature's upkeep
//   PlayerJobs_KickForwardProbe();   // after the soldiers' pass
//   PlayerJobs_FinishForwardProbe(); // before the behaviours run
//
// Main thread, but for the job itself.
#pragma once

#include <cstdint>

class goPlayer;
namespace tb::Scheduler {
struct JobParams;
}

/// The grab-idle move of the hero's move set whose playing switches the probe on.
inline constexpr char kPlayerGrabIdleMove[] = "MOV_HeroGrabIdle";
/// Its no-case name hash, computed on first use.
uint64_t PlayerGrabIdleMoveHash();

/// The probe's job: the ray of the block in `block`, its hit byte set when it hit.
void ForwardProbe_Run(tb::Scheduler::JobParams* params, uint64_t block, uint64_t unused);

/// The probe's job group (tag 40) made from the current frame memory with its one job, when a
/// parameter block waits; with no frame memory or no running scheduler the ray is cast here.
void PlayerJobs_KickForwardProbe();
/// Waits for the probe's group (kicking a block that still waits first), forgets it and hands
/// what the ray hit to the player that asked for it.
void PlayerJobs_FinishForwardProbe();
/// The player goes: its probe finished and dropped.
void PlayerJobs_ForgetForwardProbe(const goPlayer* player);
/// A probe block waits for its kick or its finish.
bool PlayerJobs_ForwardProbePending();
