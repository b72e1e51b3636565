// What the creature motion solve asks of stages and neighbours not built yet; each does nothing
// and is listed in app/seams.cpp.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct MotionFrameBatch;
class goSoldier;

/// The creature's motion target's position (none).
bool MotionSolveStandIn_MotionTarget(const goSoldier* creature, Vec4* position);
/// The creature's motion-excluded status bit (an inactive object for now) and no-stick bit (clear).
bool MotionSolveStandIn_MotionExcluded(const goSoldier* creature);
bool MotionSolveStandIn_NoStick(const goSoldier* creature);
/// The physics server's creature-touch byte (2 applied, 1 not).
void MotionSolveStandIn_SetCreatureTouch(uint8_t value);
