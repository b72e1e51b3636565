// KnmSolverRow: one constraint direction of the solver, kept between steps for warm starting.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

struct KnmSolverRow {
    KnmFloat3 m_direction;    // unit, world space
    float m_target;           // impulse change wanted from zero relative velocity, times m_invEffectiveMass
    float m_invEffectiveMass; // 1 / (direction · K · direction)
    float m_lowerBound;
    float m_upperBound;
    float m_accumulatedImpulse;
};
static_assert(sizeof(KnmSolverRow) == 32);
