#include "script/combat_nodes/time_nodes.h"

#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionCreatureSlowdown, Amount) == 24 &&
              offsetof(dc::tActionCreatureSlowdown, ApplyToTargetOnly) == 28);
static_assert(offsetof(dc::tActionTimer, Duration) == 24 && offsetof(dc::tActionTimer, ResetTimerAcrossMoves) == 26);
#pragma GCC diagnostic pop

void SCR_Timer::OnExecute(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionTimer>(Definition());
    const float duration = HalfToFloatFast(record.Duration.bits);
    // The test comes before the addition: a zero duration raises the trigger at the first execute.
    if (const ScriptMove* move = Params().move) {
        if (duration > elapsed)
            move->flags &= ~kMoveCustomTrigger;
        else
            move->flags |= kMoveCustomTrigger;
    }
    elapsed += CombatCreature().frameTime(creature);
}

bool SCR_Timer::CanReplace(HelperBase* other) {
    return other != nullptr && ActionRecord_As<dc::tActionTimer>(other->Definition()).ResetTimerAcrossMoves == 0;
}

namespace {

uint64_t IdOf(goSoldier* creature) {
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    return system != nullptr ? ScriptCreatures().objectIdOfSystem(system) : 0;
}

// The slowed creature back at normal speed, its children inheriting its time again.
void Restore(goSoldier* slowed) {
    const CombatCreatureFields& fields = CombatCreature();
    fields.setChildrenStopInherit(slowed, false);
    fields.setTimeScale(slowed, kSlowdownTimeScaleFactor, 1.0f, 1.0f);
}

} // namespace

void SCR_CreatureSlowdown::OnFirstStart(goSoldier* creature) {
    target = 0;
    const auto record = ActionRecord_As<dc::tActionCreatureSlowdown>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* slowed = record.ApplyToTargetOnly != 0 ? (creature != nullptr ? fields.target(creature) : nullptr)
                                                      : creature;
    if (slowed == nullptr) return MarkNodeFinished();
    target = slowed == creature ? ObjectId() : IdOf(slowed);
    // The creature pushes its scale to those children itself.
    fields.setChildrenStopInherit(slowed, true);
    fields.setTimeScale(slowed, kSlowdownTimeScaleFactor, record.Amount, Off());
}

void SCR_CreatureSlowdown::OnExecute(goSoldier* creature) {
    if ((ActionScript_Head(Definition()).Flags & kFUser1) == 0 || creature == nullptr) return;
    ms::MoveSystem* system = ScriptCreatures().moveSystem(creature);
    if (system == nullptr || (system->stateFlags & kMoveSystemHitTaken) == 0) return;
    goSoldier* slowed = ScriptNode_ResolveCreature(target);
    if (slowed == nullptr) return MarkNodeFinished();
    // Finish skips OnStop: the children's flags are cleared here too.
    Restore(slowed);
    Finish();
}

void SCR_CreatureSlowdown::OnStop(goSoldier*) {
    if (goSoldier* slowed = ScriptNode_ResolveCreature(target)) Restore(slowed);
}
