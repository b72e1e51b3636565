// The value slots a creature's update writes for its moves: each slot holds up to three floats
// and two integers with a kind, 2 once the creature update has written it. A slot is always
// written whole, so nothing of an earlier write of the other form stays behind.
#pragma once

#include <cstdint>

namespace ms {

constexpr int32_t kMoveSlotKindCreature = 2;

struct MoveSlot {
    float values[3] = {};
    int32_t ints[2] = {};
    int32_t reserved = 0; // always written 0
    int32_t kind = 0;
};

/// Slot `index` of `slots` (of `count`) = {a, b, i, j, 0, kind 2}; false, writing nothing, for
/// an index outside the table.
bool MoveSlot_Set(MoveSlot* slots, int32_t count, int32_t index, float a, float b, int32_t i, int32_t j);
/// `slot` = {a, b, c, i, 0, kind 2}.
void MoveSlot_Init(MoveSlot* slot, float a, float b, float c, int32_t i);

} // namespace ms
