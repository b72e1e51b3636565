/*
 * A starting SCR_Modulate sends its action block to the creature's listeners and, when none takes
 * it, creates a delegate node that carries the block instead. The delegate subscribes on its first
 * start, so later sends reach it, and each execute moves the size one step by whichever block it
 * holds then. The starting node finishes at once either way; the delegate ends itself.
 */
#include "script/aim_nodes/modulate_nodes.h"

#include "core/text/string_hash.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/script_support.h"

#include <cmath>

namespace {

float Sign(float x) {
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

} // namespace

float Modulate_Step(float value, float target, float velocity, float dt, bool* arrived) {
    float d = target - value;
    const float s1 = Sign(d);
    float n = value + dt * s1 * velocity;
    // Any change of sign, landing exactly on the target included, counts as arrival: value 1,
    // target 2, velocity 4 and dt 0.5 give n = 3, so the result is 2 and d becomes 0.
    if (Sign(target - n) != s1) {
        n = target;
        d = 0.0f;
    }
    // A NaN distance never keeps the delegate alive.
    *arrived = !(std::fabs(d) >= 0.01f);
    return n == n ? n : target;
}

void SCR_Modulate::OnFirstStart(goSoldier* creature) {
    msg::ListenerList* listeners = creature != nullptr ? AimCreature().listeners(creature) : nullptr;
    msg::ModulateScript message;
    message.block = Definition();
    const bool handled = listeners != nullptr && msg::Send(listeners, &message);
    if (!handled) {
        ScriptNodeParams params;
        params.objectId = ObjectId();
        params.move = Params().move;
        params.definition = Definition();
        params.group = Group();
        params.typeHash = StringHash64NoCase("SCR_ModulateDelegate");
        if (goScript* node = ms::script::Create(params, nullptr))
            if (auto* delegate = dynamic_cast<SCR_ModulateDelegate*>(ScriptNode_Helper(node)))
                delegate->block = Definition();
    }
    MarkNodeFinished();
}

void SCR_ModulateDelegate::OnFirstStart(goSoldier* creature) {
    if (block == nullptr) block = Definition();
    if (list == nullptr && creature != nullptr)
        if (msg::ListenerList* listeners = AimCreature().listeners(creature)) Subscribe(listeners);
}

bool SCR_ModulateDelegate::OnMessage(const msg::ModulateScript& message) {
    block = message.block;
    return true;
}

void SCR_ModulateDelegate::OnExecute(goSoldier* creature) {
    // Keeps EndNode from being called a second time if the node is executed again before it is
    // gone.
    if (ended) return;
    if (creature == nullptr) {
        ended = true;
        return EndNode(this);
    }
    // Read afresh on each execute, so a block swapped in by OnMessage takes effect on the next
    // step.
    const ActionModulate p = ActionRecord_As<ActionModulate>(block);
    if (p.ModulateTarget != 0) return;
    const AimCreatureAccess& access = AimCreature();
    bool arrived = false;
    access.setSize(creature, Modulate_Step(access.size(creature), p.TargetValue, p.ModulateVelocity,
                                           access.timeStep(creature), &arrived));
    if (!arrived) return;
    ended = true;
    EndNode(this);
}
