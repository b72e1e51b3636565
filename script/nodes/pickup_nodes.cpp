/*
 * Applies pickup, cooldown, allegiance and counter changes, each from the first start of a script
 * node. A node reads its typed record from Definition() and hands the values to the pickup
 * functions or the counter table, keeping no state of its own. Only the pickup node marks itself
 * finished here.
 */
#include "script/nodes/pickup_nodes.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_actions.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/player_counters.h"
#include "script/script_registry.h"

void SCR_Pickup::OnFirstStart(goSoldier* creature) {
    const auto definition = ActionRecord_As<dc::tActionPickup>(Definition());
    // A null creature never reaches the controller lookup; without a controller the flags are
    // dropped.
    goCreatureController* controller = creature != nullptr ? ScriptCreatures().controller(creature) : nullptr;
    if (controller != nullptr)
        pickup::ApplyPickupFlags(controller->inventory, definition.PickupFlags, definition.Pickup,
                                 definition.Stage);
    MarkNodeFinished();
}

void SCR_RefreshCooldown::OnFirstStart(goSoldier* creature) {
    const auto definition = ActionRecord_As<dc::tActionRefreshCooldown>(Definition());
    const dc::tRefreshCooldown* record = definition.RefreshCooldown;
    // The record is package data read in place: only a whole one is applied.
    if (creature == nullptr || record == nullptr || !ActionRecord_Readable(record, sizeof *record)) return;
    pickup::RefreshCooldown(creature, record);
}

void SCR_ChooseAllegiance::OnFirstStart(goSoldier* creature) {
    (void)creature;
    pickup::ChooseAllegiance(ActionRecord_As<dc::tActionChooseAllegiance>(Definition()).Allegiance);
}

void SCR_CounterAdjust::OnFirstStart(goSoldier* creature) {
    (void)creature;
    const auto definition = ActionRecord_As<dc::tActionCounterAdjust>(Definition());
    Apply(definition.Name, definition.Amount, definition.CFlags);
}

// The mode picks how amount is used: with amount 3, mode 0 passes 3 to AddValue, mode 1 passes 3
// to SetValue, and mode 2 ignores it. Static, so it needs no node instance.
void SCR_CounterAdjust::Apply(uint64_t name, int32_t amount, uint8_t mode) {
    PlayerCounter* counter = PlayerCounters_Lookup(name);
    if (counter == nullptr || mode > kCounterAdjustInitial) return;
    if (mode == kCounterAdjustRelative) return counter->AddValue(amount);
    if (mode == kCounterAdjustAbsolute) return counter->SetValue(amount);
    // A counter without a definition has no initial value to return to and keeps its current one.
    if (const dc::tGlobal_tCounter* definition = counter->Definition())
        counter->SetValue(definition->Initial);
}

bool SCR_CounterAdjust_Register(const char* name) {
    return ScriptNodeType_Register<SCR_CounterAdjust>(name);
}
