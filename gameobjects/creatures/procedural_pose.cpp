/*
 * Keeps or clears a pose's pin; without a body, nothing stale remains.
 */
#include "gameobjects/creatures/procedural_pose.h"

void ProceduralPose_SetPinTarget(ProceduralPose* pose, const ProcPosePinTarget& target) {
    if (pose == nullptr) return;
    pose->pin = target.body != nullptr ? target : ProcPosePinTarget{};
}
