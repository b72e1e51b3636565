/*
 * Ties a traversal move to two records of the creature, its link state and its path controller,
 * both reached through the TraversalCreature() table. The link nodes mark a link entered and clear
 * it again. The path nodes either write request fields on the controller or drive the animation
 * phase directly. Weapon set and restore share the controller's savedWeaponMode, where 0 means
 * nothing is saved, so set has to run before restore can act.
 */
#include "script/nodes/traverse_link_nodes.h"

#include "core/math/ranmar.h"
#include "script/nodes/node_creature.h"
#include "script/nodes/traversal_creature.h"

#include <algorithm>
#include <cmath>

namespace traverse_link {

// A null creature gives a null result, so callers need only test what comes back.
TraverseLinkState* LinkOf(goSoldier* creature) {
    return creature != nullptr ? TraversalCreature().linkState(creature) : nullptr;
}

TraversalPathController* PathOf(goSoldier* creature) {
    return creature != nullptr ? TraversalCreature().pathController(creature) : nullptr;
}

} // namespace traverse_link

using namespace traverse_link;

void SCR_TraverseLinkEnter::OnFirstStart(goSoldier* creature) {
    TraverseLinkState* link = LinkOf(creature);
    if (link == nullptr || link->inLink != 0) return;
    // Set before the callback runs, so a callback that leads back here for the same creature finds
    // the link already entered and does not run twice.
    link->inLink = 1;
    if (link->enterCallback != nullptr && link->enterCallback[0] != '\0')
        TraversalCreature().executeObjectCallback(creature, link->linkObject, link->enterCallback);
}

void SCR_TraverseLinkExit::OnStop(goSoldier* creature) {
    if (TraverseLinkState* link = LinkOf(creature)) TraverseLinkState_Clear(link);
}

void SCR_TraversePathSynch::OnDeactivate(goSoldier* creature) {
    // Without an active move the progress reads below 0: nothing to resynchronise.
    const float progress = TraversalCreature().activeMoveProgress(creature);
    // Written as a negated comparison so that a NaN progress also returns.
    if (!(progress >= 0.94f)) return;
    TraversalPathController* path = PathOf(creature);
    if (path == nullptr || !TraversalCreature().objectResolves(path->pathObject)) return;
    // A pending request is used up once: the position search reads resyncA and resyncB, so they
    // are zeroed only after it. Later updates in the same move skip this block and only refresh
    // the path from the creature.
    if (path->resyncPending != 0) {
        g_traversePathResyncParity = static_cast<uint8_t>(g_traversePathResyncParity ^ 1);
        path->attachment = TraversalCreature().findPathPosition(path, creature, path->resyncA, path->resyncB,
                                                                path->resyncByte);
        TraversalCreature().updatePathFromCreature(path, creature);
        path->resyncA = 0.0f;
        path->resyncB = 0.0f;
        path->resyncPending = 0;
    }
    TraversalCreature().updatePathFromCreature(path, creature);
}

// With the rate at 0 the animation does not advance by itself, and OnExecute moves the phase from
// the ratio read here.
void SCR_TraversePathIdle::OnStart(goSoldier* creature) {
    TraversalCreature().setAnimRate(creature, 0.0f);
    phase = TraversalCreature().animTimeRatio(creature);
    settledTime = 0.0f;
}

void SCR_TraversePathIdle::OnFirstStart(goSoldier*) {
    easeWindow = ActionRecord_As<tActionTraversePathIdle>(Definition()).Damping;
    rising = 1;
}

void SCR_TraversePathIdle::OnExecute(goSoldier* creature) {
    constexpr float kTwoPi = 6.28318531f;
    const auto block = ActionRecord_As<tActionTraversePathIdle>(Definition());
    const float dt = TraversalCreature().timeStep(creature);
    // As easeWindow runs down to 0, s climbs to 2 and k follows a cubic ease-in-out up to full
    // speed. A window of 1 gives s = 0 and k = 0, 0.5 gives s = 1 and k = 0.5, and 0 gives s = 2
    // and k = 1. The downward branch is the same curve negated.
    const float s = 2.0f * (1.0f - easeWindow);
    const bool up = phase < block.Target;
    float k;
    if (up)
        k = s < 1.0f ? 0.5f * s * s * s : 1.0f + 0.5f * (s - 2.0f) * (s - 2.0f) * (s - 2.0f);
    else
        k = s < 1.0f ? -0.5f * s * s * s : -1.0f - 0.5f * (s - 2.0f) * (s - 2.0f) * (s - 2.0f);
    float next = phase + dt * block.Speed * k;
    // Clamping lands phase exactly on Target, which the equality test below depends on.
    next = up ? std::min(next, block.Target) : std::max(next, block.Target);
    // settledTime stays 0 until the phase has settled, so the wobble starts from zero without a
    // jump. With Frequency 0.5, Amplitude 2 and half a second settled, the sine is 1 and 0.02 is
    // added.
    const float applied = next + std::sin(block.Frequency * kTwoPi * settledTime) * block.Amplitude * 0.01f;
    TraversalCreature().setAnimPhase(creature, applied);
    easeWindow = std::max(easeWindow - TraversalCreature().defaultGroupFrameTime(), 0.0f);
    // Equality is tested first because a settled phase makes up false, which would otherwise look
    // like a change of direction and restart the ease.
    if (phase == block.Target) {
        settledTime += dt;
    } else if (uint8_t(up ? 1 : 0) != rising) {
        easeWindow = block.Damping;
        rising = up ? 1 : 0;
    }
    // The phase is stored without the wobble, so the wobble cannot unsettle it.
    phase = next;
    if (goSoldier* partner = NodeCreature().syncPartner(creature))
        if (partner != creature) TraversalCreature().setAnimPhase(partner, applied);
}

// Starts a new wait and withdraws the request. With bounds 2 and 4, a draw of 0.25 gives 2.5.
void SCR_TraversePathAdditive::Draw(goSoldier* creature) {
    coolDown = minimum + (maximum - minimum) * Ranmar_Uniform();
    if (TraversalPathController* path = PathOf(creature)) path->additiveRequest = 0;
}

void SCR_TraversePathAdditive::OnStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionTraversePathAdditive>(Definition());
    minimum = block.CoolDownTimeMin;
    maximum = block.CoolDownTimeMax;
    Draw(creature);
}

void SCR_TraversePathAdditive::OnExecute(goSoldier* creature) {
    const bool busy = TraversalCreature().animBusy(creature);
    // The countdown stands still while an animation is busy. Once it has run out, the request is
    // raised on each update until busy turns true, and that update draws the next wait.
    if (busy && coolDown > 0.0f) return;
    coolDown -= TraversalCreature().defaultGroupFrameTime();
    TraversalPathController* path = PathOf(creature);
    if (!(coolDown > 0.0f) && path != nullptr) path->additiveRequest = 1;
    if (busy) Draw(creature); // the additive has started
}

void SCR_TraversePathAdditive::OnDeactivate(goSoldier* creature) {
    if (TraversalPathController* path = PathOf(creature)) path->additiveRequest = 0;
}

void SCR_TraversalApproach::OnFirstStart(goSoldier* creature) {
    TraversalPathController* path = PathOf(creature);
    if (path == nullptr) return;
    const auto block = ActionRecord_As<tActionTraversalApproach>(Definition());
    // The record is a local copy, so the pointer is valid only during this call.
    TraversalCreature().beginApproach(path, creature, &block);
}

void SCR_TraversalSetWeapon::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    TraversalPathController* path = PathOf(creature);
    if (path != nullptr) {
        // Zeroed first so that a creature without a weapon system leaves nothing to restore. The
        // current mode is read before the new move is played; a second set without a restore
        // between them overwrites the saved mode.
        path->savedWeaponMode = 0;
        if (TraversalCreature().hasWeaponSystem(creature))
            path->savedWeaponMode = TraversalCreature().currentWeaponMode(creature);
    }
    TraversalCreature().playMoveByHash(
        creature, ActionRecord_As<tActionTraversalSetWeapon>(Definition()).WeaponMode, 0, 0);
}

void SCR_TraversalRestoreWeapon::OnFirstStart(goSoldier* creature) {
    TraversalPathController* path = PathOf(creature);
    if (path == nullptr || path->savedWeaponMode == 0) return;
    TraversalCreature().playMoveByHash(creature, path->savedWeaponMode, 0, 1);
    // Cleared so that a second restore does nothing.
    path->savedWeaponMode = 0;
}
