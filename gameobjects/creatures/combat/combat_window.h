// The attack windows of a creature's running moves as the combat pass reads them: where a move
// stands this frame (t0 the current normalised time, t1 where the frame's time takes it) and
// whether a window [On, Off] is open over that span, widened on long frames so that a window
// shorter than the frame is not stepped over. Main thread.
#pragma once

#include <cstdint>

namespace dc {
struct tCollision;
}
namespace ms {
struct ActiveMoveInfo;
}

/// One running move's span over the frame.
struct CombatMoveClock {
    float t0;
    float t1;
    float duration;
};
/// t0 = the move's progress, t1 = min(1, t0 + delta × rate / duration) (t0 for no duration).
CombatMoveClock CombatMoveClock_Of(const ms::ActiveMoveInfo& move, float delta);
/// 0, or delta / max(duration, 0.01) when delta is above 1/26 s and the window's flags lack
/// kFIgnoreLowFrameRateCompensate (0x40).
float CombatWindow_Tolerance(float delta, float duration, uint32_t flags);
/// t0 <= end + tolerance and t1 >= start - tolerance, over half-float On and Off.
bool CombatWindow_IsOpen(const dc::tCollision& window, const CombatMoveClock& clock, float delta);

/// The frame time of the pass under way (the definitions of contacts read their windows with it).
float CombatWindow_PassDelta();
void CombatWindow_SetPassDelta(float delta);
