/*
 * Turns a move's progress into the span one frame covers and tests that span for overlap with an
 * attack window, widened on long frames.
 */
#include "gameobjects/creatures/combat/combat_window.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

#include <algorithm>

namespace {
float g_passDelta = 0.0f;
constexpr uint32_t kWindowNoLowFrameRateCompensation = 0x40;
} // namespace

CombatMoveClock CombatMoveClock_Of(const ms::ActiveMoveInfo& move, float delta) {
    CombatMoveClock clock{move.progress, move.progress, move.duration};
    // A move without a positive duration keeps t1 equal to t0, which also avoids dividing by zero.
    if (move.duration > 0.0f) clock.t1 = std::min(1.0f, move.progress + delta * move.rate / move.duration);
    return clock;
}

float CombatWindow_Tolerance(float delta, float duration, uint32_t flags) {
    // The negated comparison sends a NaN delta here too.
    if (!(delta > kCombatLongFrame) || (flags & kWindowNoLowFrameRateCompensation) != 0) return 0.0f;
    // As a fraction of the move: 0.05 s of a 0.5 s move gives 0.1.
    return delta / std::max(duration, 0.01f);
}

bool CombatWindow_IsOpen(const dc::tCollision& window, const CombatMoveClock& clock, float delta) {
    const float tolerance = CombatWindow_Tolerance(delta, clock.duration, window.Flags);
    // Both ends are inclusive, so a zero-length span can still match.
    return clock.t0 <= window.Off.Get() + tolerance && clock.t1 >= window.On.Get() - tolerance;
}

float CombatWindow_PassDelta() {
    return g_passDelta;
}
void CombatWindow_SetPassDelta(float delta) {
    g_passDelta = delta;
}
