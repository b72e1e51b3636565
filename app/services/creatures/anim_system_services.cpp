/*
 * Passes weapon and move events on to the animation system of the creature concerned. Install
 * hands these functions to the weapon hand seams and the movement seams, which call them from then
 * on. Each call looks up the owner's system afresh and keeps nothing between calls, so an owner
 * without one is skipped quietly.
 */
#include "app/services/creatures/anim_system_services.h"

#include "anim/anm_anim_system.h"
#include "anim/anm_client.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/weapons/hand_seams.h"

namespace {

// Only a goSoldier carries an animation system here. The cast also turns a null creature into
// null, so callers need a single check on the result.
tAnimSystem* SystemOf(goCreature* creature) {
    auto* soldier = dynamic_cast<goSoldier*>(creature);
    return soldier != nullptr ? soldier->animSystem : nullptr;
}

} // namespace

void AnimSystemServices_AddExtraState(goCreature* owner, goGameObject* item) {
    tAnimSystem* system = SystemOf(owner);
    // An item without an animation client has no state to mirror, so the call then leaves the
    // owner's system untouched.
    anmClient* client = item != nullptr ? anmClient_OfObject(item) : nullptr;
    if (system != nullptr && client != nullptr) system->AddExtraState(client);
}

void AnimSystemServices_RemoveExtraState(goCreature* owner, goGameObject* item) {
    tAnimSystem* system = SystemOf(owner);
    anmClient* client = item != nullptr ? anmClient_OfObject(item) : nullptr;
    if (system != nullptr && client != nullptr) system->RemoveExtraState(client);
}

void AnimSystemServices_EquippedAnim(goCreature* owner, uint64_t animation, float blendTime, bool on) {
    tAnimSystem* system = SystemOf(owner);
    // Animation 0 means no animation, both when equipping and when putting down.
    if (system == nullptr || animation == 0) return;
    if (on) {
        system->PlayAnimation(animation, blendTime);
        return;
    }
    // Put down: only a player of it that still runs takes the blend back.
    system->PlayAnimationIndexByName(animation, blendTime, false);
}

anmPlayer* AnimSystemServices_PlayMoveAnimation(goSoldier* owner, const dc::tMove* move, float speed,
                                                float tween, float start, float phase, uint16_t easing,
                                                int32_t multiple, bool special) {
    tAnimSystem* system = owner != nullptr ? owner->animSystem : nullptr;
    if (system == nullptr || move == nullptr) return nullptr;
    ms::MoveReplaceRule rule;
    // MoveReplace_Init settles which animation this owner plays for the move. A negative index
    // means there is none, and the caller gets null instead of a player.
    if (ms::MoveReplace_Init(&rule, owner, move)->animIndex < 0) return nullptr;
    // A marked request keeps its player held beside the current one.
    return system->PlayAnimationEx(rule.animIndex, speed, tween, start, phase, easing, multiple != 0,
                                   special);
}

void AnimSystemServices_EndMoveAnimation(goSoldier* owner, const dc::tMove* move,
                                         const ms::MoveAnimationEnd& end) {
    (void)move;
    tAnimSystem* system = owner != nullptr ? owner->animSystem : nullptr;
    if (system == nullptr) return;
    if (end.featherOut) system->PlayAnimationIndex(end.animIndex, end.blendTime, end.forced);
    // Cleared whether or not the move feathers out, so the index left pending does not outlive the
    // move.
    system->pendingAnimation = -1;
}

void AnimSystemServices_Install() {
    WeaponHandSeams_InstallAnimation(&AnimSystemServices_AddExtraState, &AnimSystemServices_RemoveExtraState,
                                     &AnimSystemServices_EquippedAnim);
    ms::MovementSeams_InstallMoveAnimation(&AnimSystemServices_PlayMoveAnimation,
                                           &AnimSystemServices_EndMoveAnimation);
}
