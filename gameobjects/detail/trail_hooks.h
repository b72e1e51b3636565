// The calls a weapon trail makes every frame (the renderer, the move time, the weapon's joint
// matrices), read from the hook tables where the update runs. The wrappers in weapon_seams.h
// and seams.h are these; inline, an update spares a call frame for each (eight trails a frame
// make 32 such calls). Only the trail update calls these directly; everything else calls the
// wrappers.
#pragma once

#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/seams.h"

extern goSeamHooks g_goSeams;             // seams.cpp
extern goWeaponSeamHooks g_goWeaponSeams; // weapon_seams.cpp

namespace trail_hooks {

using AddSample = decltype(goWeaponSeamHooks::trailAddSample);

/// TrailRenderer_AddSample's target, null while TrailRenderer_IsBound is false.
inline AddSample Renderer() {
    return g_goWeaponSeams.trailAddSample;
}

/// msMoveSystem_CurrentMoveTime.
inline bool CurrentMoveTime(goCreature* creature, float* out) {
    const auto moveTime = g_goWeaponSeams.moveTime;
    return moveTime != nullptr && moveTime(creature, out);
}

/// anmSkeleton_JointWorldMatrices.
inline const Mat44* JointWorldMatrices(anmSkeleton* skeleton, int32_t* count) {
    *count = 0;
    const auto worlds = g_goSeams.skeletonJointWorlds;
    return worlds != nullptr && skeleton != nullptr ? worlds(skeleton, count) : nullptr;
}

} // namespace trail_hooks
