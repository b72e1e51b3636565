#include "gameplay/movement/motion_solve_stand_ins.h"

#include "gameobjects/creatures/go_creature.h"

bool MotionSolveStandIn_MotionTarget(const goSoldier*, Vec4*) {
    return false;
}

bool MotionSolveStandIn_MotionExcluded(const goSoldier* creature) {
    // Until the creature has its status bit, an inactive object is left out of the solve.
    return creature != nullptr && creature->gameObject != nullptr && !creature->gameObject->IsActive();
}

bool MotionSolveStandIn_NoStick(const goSoldier*) {
    return false;
}

void MotionSolveStandIn_SetCreatureTouch(uint8_t) {}
