// What tests read of an effector set: the last mask, the solve count and the control word each
// kind of call saw.
#pragma once

#include "shim/humanik/humanik.h"

#include <cstdint>

namespace humanik::test {

enum CallKind : int32_t { kEffectorRead = 0, kEffectorWrite, kMaskWrite, kWeightWrite, kSolve, kCallKinds };

struct EffectorSetView {
    uint32_t mask;
    int32_t solveCount;
    int32_t calls[kCallKinds];
    uint32_t controlWord[kCallKinds]; // at the last call of each kind
};
EffectorSetView View(const EffectorSetState* effectors);

} // namespace humanik::test
