/*
 * Applies and undoes a rope between a creature and its target. OnFirstStart copies the target into
 * the tether slot, and Target reads that slot back for the other methods, so it has to be filled
 * first and emptied last. OnMessage does the per-message work: it measures the flat distance,
 * updates the target's reactive controller if there is one, requests moves and writes the adjusted
 * velocity. OnStop puts the shared bank, flags and slot back.
 */
#include "script/nodes/body/tether_node.h"

#include <algorithm>
#include <cmath>

F3 Tether_AdjustVelocity(F3 v, F3 t, float o, float L) {
    // The negated comparisons also turn away NaN, which fails every ordered test.
    if (!(L > 0.0f) || !(o >= L)) return v;
    const float u = F3_Dot(v, t);
    if (!(u < 0.0f)) return v;
    // The pull grows linearly and is full at 1.1 L. With L = 4 and o = 4.2, k is 0.5, so a
    // straight outward speed of 6 drops to 3; from o = 4.4 on it drops to 0.
    const float k = std::min((o - L) * 10.0f / L, 1.0f);
    return v + t * (F3_Length(v) * k);
}

goSoldier* SCR_Tether::Target(goSoldier* creature) const {
    const BodyCreatureFields& body = BodyCreature();
    const MoveTether* tether = body.moveTether(creature);
    return tether != nullptr && tether->slotHandle != 0 ? body.resolveHandle(tether->slotHandle) : nullptr;
}

// Accepts a null target, so callers can pass the result of Target unchecked.
ReactiveTether* SCR_Tether::TetherMode(goSoldier* target) {
    ReactiveTether* reactive = target != nullptr ? BodyCreature().reactiveTether(target) : nullptr;
    return reactive != nullptr && (reactive->flags & kReactiveTetherMode) != 0 && reactive->tweakKind == 2
               ? reactive
               : nullptr;
}

void SCR_Tether::OnStart(goSoldier* creature) {
    if (msg::ListenerList* list = BodyCreature().listeners(creature)) Subscribe(list);
}

void SCR_Tether::OnFirstStart(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    MoveTether* tether = body.moveTether(creature);
    if (tether == nullptr) return;
    // Must precede the Target call below, which resolves slotHandle and treats 0 as no target.
    tether->slotHandle = tether->targetHandle;
    tether->slotParam = tether->targetParam;
    tether->creatureFlags |= kCreatureTethered;
    goSoldier* target = Target(creature);
    if (target == nullptr) return;
    // Stays 0 when the target has no tether data, which leaves its flagMask unchanged below.
    uint32_t mask = 0;
    if (const TetherData* data = body.tetherData(target)) {
        // On the one bank stack at priority 0; a flagged entry of it is pushed again.
        bool flagged = false;
        const int32_t index = body.bankIndex(creature, data->bankName, &flagged);
        if (index >= 0 && flagged) body.bankRemoveAt(creature, index);
        if (index < 0 || flagged) bankPushed = body.bankInsert(creature, data->bankName, 0) || bankPushed;
        mask = data->moveFlagMask;
    }
    if (!body.hasPlayerController(target)) tether->moveFlags |= kMoveSystemTethered;
    // SetMoveTarget: the target's controller aims back at the creature.
    body.setControllerTarget(target, body.controllerHandle(creature));
    if (MoveTether* theirs = body.moveTether(target))
        theirs->flagMask = (theirs->flagMask & ~mask) | (~theirs->defaultFlagMask & mask);
    if (ReactiveTether* reactive = TetherMode(target)) reactive->activeFlags |= kReactiveTetherActive;
}

void SCR_Tether::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* target = Target(creature);
    if (target != nullptr && !body.isDeadOrDying(target)) return;
    body.requestCombatMove(creature, kCombatMoveTetherLost, nullptr);
}

bool SCR_Tether::OnMessage(const msg::StrafeVelocityModifier& message) {
    const BodyCreatureFields& body = BodyCreature();
    // The fresh helper parked on a taken-over node stays linked until its node goes: it is silent.
    if (node == nullptr || (node->flags & kScriptNodeFinished) != 0) return true;
    goSoldier* creature = ScriptNode_ResolveCreature(ObjectId());
    goSoldier* target = creature != nullptr ? Target(creature) : nullptr;
    const TetherData* data = target != nullptr ? body.tetherData(target) : nullptr;
    if (data == nullptr) return true;
    const float L = data->length;
    if (!(L > 0.0f)) return true; // no rope: no adjustment
    F3 e = BodyCreature_Position(target) - BodyCreature_Position(creature);
    // Height is dropped, so a target straight above or below gives no distance and no pull.
    e.y = 0.0f;
    const float o = F3_Length(e);
    // The zero test protects the division that follows; below L the rope is slack.
    if (!(o > 0.0f) || o < L) return true;
    const F3 t = e * (1.0f / o);
    const F3 v = F3_Of(message.velocity);
    const float u = F3_Dot(v, t);
    if (ReactiveTether* reactive = TetherMode(target)) {
        const int32_t index = reactive->settingIndex;
        // An index of -1 selects the default setting. Any other index out of range skips only the
        // reactive part: the taut request and the velocity change still follow.
        if (index >= -1 && index < kTetherSettings) {
            const TetherSetting& s = index == -1 ? reactive->defaultSetting : reactive->settings[index];
            Mat44 world;
            const F3 z = body.worldMatrix(target, &world) ? F3_Row(world, 2) : F3{0.0f, 0.0f, 1.0f};
            // Cosine of the angle between the target's forward axis and the direction to the
            // creature: 1 straight ahead, -1 behind. The setting's angles are full cone widths,
            // hence the halving, and a wider cone has a smaller cosine.
            const float G = F3_Dot(t * -1.0f, z);
            const float c1 = std::cos(s.pullAngle * 0.5f * kBodyDegrees);
            const float c2 = std::cos(s.disconnectAngle * 0.5f * kBodyDegrees);
            // Slack when the creature is outside the pull cone or not moving outward. The last
            // test keeps 1 - c1 from being zero in the division below.
            if (G <= c1 || u >= 0.0f || !(c1 < 1.0f)) {
                reactive->pullSlack = 1;
                reactive->stateSlack = 1;
            } else {
                reactive->pullDirection[0] = reactive->pullDirection[1] = F3_Vec(t * -1.0f);
                // Rises from 0 at the cone's edge to 1 on its axis: with c1 = 0.5, a G of 0.75
                // gives 0.5.
                reactive->pullStrength[0] = reactive->pullStrength[1] = (G - c1) / (1.0f - c1);
            }
            if (G < c2 && (s.flags & kTetherNoAngleBreak) == 0)
                body.requestCombatMove(creature, kCombatMoveTetherLost, target);
            if (s.threshold < reactive->stateValue && (s.flags & kTetherNoLock) == 0) {
                ++reactive->pullStops; // the crank's ApplyValue(1), or its longest clip
                body.requestCombatMove(creature, kCombatMoveTetherBreak, target);
            }
        }
    }
    body.requestCombatMove(creature, kCombatMoveTetherTaut, target);
    const F3 adjusted = Tether_AdjustVelocity(v, t, o, L);
    // The message arrives const, but its adjusted field is how the result gets back to the sender.
    // A result that is not finite is never written.
    if (F3_Finite(adjusted)) const_cast<msg::StrafeVelocityModifier&>(message).adjusted = F3_Vec(adjusted);
    return true;
}

void SCR_Tether::OnStop(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    // Resolved before slotHandle is cleared, because Target would return null afterwards; the last
    // line still needs the pointer.
    goSoldier* target = Target(creature);
    if (target != nullptr) {
        if (const TetherData* data = body.tetherData(target)) {
            body.bankRemove(creature, data->bankName);
            if (MoveTether* theirs = body.moveTether(target))
                theirs->flagMask =
                    (theirs->flagMask & ~data->moveFlagMask) | (theirs->defaultFlagMask & data->moveFlagMask);
        }
    }
    bankPushed = false;
    if (MoveTether* tether = body.moveTether(creature)) {
        tether->slotHandle = 0;
        tether->slotParam = 0;
        tether->creatureFlags &= ~kCreatureTethered;
        tether->moveFlags &= ~kMoveSystemTethered;
    }
    if (ReactiveTether* reactive = TetherMode(target)) reactive->activeFlags &= ~kReactiveTetherActive;
}
