// The soldiers' animation driver pass as the frame runs it: each soldier of the soldier list owns
// its driver slots and heading block (goSoldier::animDrivers, ::heading); once a frame, last
// among the creature passes, their inputs are gathered from the soldier, its object and the
// first player's pad, the pass runs over them, and the pose values go back to the soldiers.
// No allocation (the units are static, a batch at a time); game thread.
//
//   Soldiers_UpdateAnimationDrivers();   // the frame's last creature pass
#pragma once

#include "gameobjects/creatures/soldier/creature_anim_drivers.h"

#include <cstdint>

class goSoldier;

/// The soldiers one batch of the pass holds; a longer list is run in further batches.
constexpr int32_t kAnimDriverPassBatch = 64;

/// The soldier's inputs of this frame: its scaled frame time, its world matrix, velocity and
/// move input, scale, health, the player's flags and the first player's pad channels 22 and 23.
void SoldierAnimDrivers_GatherFrame(goSoldier* soldier, uint32_t frameNumber, AnimDriverFrame* frame,
                                    CreatureHeadingFrame* headingFrame);
/// The soldier's pose values to the pass's record and back.
void SoldierAnimDrivers_ReadPose(const goSoldier& soldier, SoldierDriverPose* pose);
void SoldierAnimDrivers_WritePose(goSoldier* soldier, const SoldierDriverPose& pose);
/// Every soldier of the soldier list through the pass (Soldiers_AnimationDriverPass).
void Soldiers_UpdateAnimationDrivers();
/// The frames the pass has run (its event stamps).
uint32_t Soldiers_AnimationDriverFrames();
