// The creature animation system reached from the weapons and the move system: a held item's
// client mirrored as an extra state, the hand's equipped animation, and a move's animation at its
// start and end. Start-up, main thread.
#pragma once

#include <cstdint>

class anmPlayer;
class goCreature;
class goGameObject;
class goSoldier;
namespace dc {
struct tMove;
}
namespace ms {
struct MoveAnimationEnd;
}

void AnimSystemServices_Install();

// What the hooks do, for the tests.
void AnimSystemServices_AddExtraState(goCreature* owner, goGameObject* item);
void AnimSystemServices_RemoveExtraState(goCreature* owner, goGameObject* item);
void AnimSystemServices_EquippedAnim(goCreature* owner, uint64_t animation, float blendTime, bool on);
/// The player the move's animation started on the creature's system, or null.
anmPlayer* AnimSystemServices_PlayMoveAnimation(goSoldier* owner, const dc::tMove* move, float speed,
                                                float tween, float start, float phase, uint16_t easing,
                                                int32_t multiple, bool special);
void AnimSystemServices_EndMoveAnimation(goSoldier* owner, const dc::tMove* move,
                                         const ms::MoveAnimationEnd& end);
