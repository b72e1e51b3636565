/*
 * Adds up the life spans of the movements, so that a flight can tell from its age alone which
 * movement is due and when the list has run out.
 */
#include "gameplay/weapons/arrows/arrow_records.h"

namespace arrows {

float Arrow_LifeSpanThrough(const dc::tArrow& arrow, uint32_t index) {
    float sum = 0;
    const uint32_t count = Arrow_MovementCount(arrow);
    for (uint32_t i = 0; i < count && i <= index; ++i) {
        if (const dc::tArrowMovement* m = Arrow_Movement(arrow, i)) sum += m->LifeSpan;
    }
    return sum;
}

float Arrow_TotalLifeSpan(const dc::tArrow& arrow) {
    const uint32_t count = Arrow_MovementCount(arrow);
    return count == 0 ? 0.0f : Arrow_LifeSpanThrough(arrow, count - 1);
}

} // namespace arrows
