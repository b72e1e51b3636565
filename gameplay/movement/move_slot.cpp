/*
 * Fills move slots in two forms: a bounds-checked write into a table, with two floats and two
 * integers, and a write through a slot pointer, with three floats and one integer.
 */
#include "gameplay/movement/move_slot.h"

namespace ms {

bool MoveSlot_Set(MoveSlot* slots, int32_t count, int32_t index, float a, float b, int32_t i, int32_t j) {
    if (slots == nullptr || index < 0 || index >= count) return false;
    MoveSlot& slot = slots[index];
    slot.values[0] = a;
    slot.values[1] = b;
    slot.values[2] = 0.0f;
    slot.ints[0] = i;
    slot.ints[1] = j;
    slot.reserved = 0;
    slot.kind = kMoveSlotKindCreature;
    return true;
}

// The slot is dereferenced without a test, so the caller must pass a valid one.
void MoveSlot_Init(MoveSlot* slot, float a, float b, float c, int32_t i) {
    slot->values[0] = a;
    slot->values[1] = b;
    slot->values[2] = c;
    slot->ints[0] = i;
    slot->ints[1] = 0;
    slot->reserved = 0;
    slot->kind = kMoveSlotKindCreature;
}

} // namespace ms
