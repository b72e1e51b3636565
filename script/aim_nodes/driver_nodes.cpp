/*
 * Writes constants or weighted random values into named drivers and runs the countdown that clears
 * a remembered choice. A choice start reads the recorded index, offers the countdown to running
 * timers by message, creates a timer if none answers, then draws, writes and records the new
 * entry. The choice node and the timer share the driver record's choiceIndex and recorded bit: one
 * sets them, the other clears them on stop. The address of the action block ties a timer to its
 * choice node.
 */
#include "script/aim_nodes/driver_nodes.h"

#include "anim/anm_named_driver.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/script_support.h"

#include <cmath>

namespace {

constexpr float kRecoveryEpsilon = 0.0001f;

// The entries when the whole list is readable; none otherwise.
const ActionChoice* Choices(const ActionChoiceDriver& block, uint32_t* count) {
    *count = 0;
    // Null, alignment and readability are tested before any entry is touched. A list that is only
    // partly readable counts as empty, so callers never see a shortened one.
    if (block.Choice == nullptr || block.ChoiceCount == 0 ||
        reinterpret_cast<uintptr_t>(block.Choice) % alignof(ActionChoice) != 0 ||
        !ActionRecord_Readable(block.Choice, size_t(block.ChoiceCount) * sizeof(ActionChoice)))
        return nullptr;
    *count = block.ChoiceCount;
    return block.Choice;
}

void SendCountdown(goSoldier* creature, anmNamedDriver* driver, const ActionScript* block, bool stop, bool* handled) {
    msg::ListenerList* listeners = creature != nullptr ? AimCreature().listeners(creature) : nullptr;
    msg::ChoiceDriverCountdown message;
    message.driver = driver;
    message.block = block;
    message.stop = stop;
    // With no listener list nothing is sent and the result is false, which the choice node takes
    // as "no timer is running".
    const bool any = listeners != nullptr && msg::Send(listeners, &message);
    if (handled != nullptr) *handled = any;
}

} // namespace

// Example: chances 1 and 3 sum to 4, giving weights 0.25 and 0.75. A draw of 0.5 passes the first,
// drops to 0.25 and stops at the second, index 1. With index 1 excluded the sum is 1 and index 0
// is picked. If all chances are 0, no weight stops the walk and the last entry visited is
// returned.
int32_t ChoiceDriver_Pick(const ActionChoiceDriver& block, int32_t excluded, float u) {
    uint32_t count = 0;
    const ActionChoice* choices = Choices(block, &count);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if (int32_t(i) != excluded) sum += choices[i].Chance;
    const float divisor = sum >= 0.001f ? sum : 1.0f;
    int32_t visited = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (int32_t(i) == excluded) continue;
        visited = int32_t(i);
        const float w = choices[i].Chance / divisor;
        // Written as a negated >= so that a NaN draw or weight stops here instead of walking on.
        if (!(u >= w)) return visited;
        u -= w;
    }
    // Rounding left part of the draw: the last entry visited is the one used.
    return visited;
}

// SCR_SetDriver

void SCR_SetDriver::OnFirstStart(goSoldier* creature) {
    const ActionSetDriver d = ActionRecord_As<ActionSetDriver>(Definition());
    a.Acquire(creature, d.DriverName);
    a.Write(d.Value);
    // Finishing does not give up the driver: the hold lasts until OnStop releases it.
    MarkNodeFinished();
}

void SCR_SetDriver::OnStop(goSoldier* creature) {
    a.Release(creature, ActionRecord_As<ActionSetDriver>(Definition()).DriverName);
}

// SCR_ChoiceDriver

void SCR_ChoiceDriver::OnFirstStart(goSoldier* creature) {
    const ActionChoiceDriver d = ActionRecord_As<ActionChoiceDriver>(Definition());
    a.Acquire(creature, d.DriverName);
    if (a.record == nullptr) return MarkNodeFinished();
    // Read before the new choice overwrites the index; -1 matches no entry, so nothing is skipped.
    const int32_t excluded =
        (a.record->holds & kAnmDriverChoiceRecorded) != 0 ? int32_t(a.record->choiceIndex) : -1;

    bool handled = false;
    SendCountdown(creature, a.record, Definition(), false, &handled);
    if (!handled && d.RecoveryTime > kRecoveryEpsilon) {
        ScriptNodeParams params;
        params.objectId = ObjectId();
        params.move = Params().move;
        params.definition = Definition();
        params.group = Group();
        params.typeHash = StringHash64NoCase("SCR_CountDownTimer");
        if (goScript* node = ms::script::Create(params, nullptr))
            if (auto* timer = dynamic_cast<SCR_CountDownTimer*>(ScriptNode_Helper(node))) {
                timer->remaining = d.RecoveryTime;
                timer->hasDriver = true;
            }
    }

    const float u = Ranmar::Next(Ranmar_Global());
    const int32_t used = ChoiceDriver_Pick(d, excluded, u);
    uint32_t count = 0;
    const ActionChoice* choices = Choices(d, &count);
    // A pick of -1, as when the only entry is the excluded one, writes nothing and leaves the
    // earlier record as it was.
    if (used >= 0 && uint32_t(used) < count) {
        a.Write(choices[used].Value);
        // The test is on the magnitude, so a RecoveryTime of -1 records the entry too, although
        // the branch above creates no timer for it.
        if (std::fabs(d.RecoveryTime) > kRecoveryEpsilon) {
            // The entry actually written is the one recorded, so the next start cannot repeat it.
            a.record->choiceIndex = static_cast<uint16_t>(used);
            a.record->holds = static_cast<uint16_t>(a.record->holds | kAnmDriverChoiceRecorded);
        }
    }
    MarkNodeFinished();
}

void SCR_ChoiceDriver::OnStop(goSoldier* creature) {
    if (a.record == nullptr) return;
    a.Release(creature, ActionRecord_As<ActionChoiceDriver>(Definition()).DriverName);
    SendCountdown(creature, nullptr, Definition(), true, nullptr);
}

// Only a node that drives the same named driver may take over; two choices on different drivers
// run side by side.
bool SCR_ChoiceDriver::CanReplace(ms::script::HelperBase* other) {
    return other != nullptr && ActionRecord_As<ActionChoiceDriver>(other->Definition()).DriverName ==
                                   ActionRecord_As<ActionChoiceDriver>(Definition()).DriverName;
}

// SCR_CountDownTimer

void SCR_CountDownTimer::OnFirstStart(goSoldier* creature) {
    // Subscribes only while on no list, so a repeated call does not add the listener twice.
    if (list == nullptr && creature != nullptr)
        if (msg::ListenerList* listeners = AimCreature().listeners(creature)) Subscribe(listeners);
}

bool SCR_CountDownTimer::OnMessage(const msg::ChoiceDriverCountdown& message) {
    // Matching is by block address, so timers of other choice blocks ignore the message. Returning
    // true is what keeps the sender from creating a second timer.
    if (message.block != Definition()) return false;
    // A choice driver of this block stopping leaves the countdown running.
    if (message.stop) return true;
    remaining = ActionRecord_As<ActionChoiceDriver>(Definition()).RecoveryTime;
    hasDriver = message.driver != nullptr;
    return true;
}

void SCR_CountDownTimer::OnExecute(goSoldier* creature) {
    if (ended) return;
    if (creature == nullptr) {
        ended = true;
        Finish();
        return EndNode(this);
    }
    remaining -= AimCreature().timeStep(creature);
    // A remainder of exactly 0 runs one more step, while NaN ends the countdown at once instead of
    // running forever.
    if (!(remaining < 0.0f) && remaining == remaining) return;
    ended = true;
    EndNode(this);
}

void SCR_CountDownTimer::OnStop(goSoldier* creature) {
    // Clearing hasDriver first makes a second stop do nothing.
    if (!hasDriver || creature == nullptr) return;
    hasDriver = false;
    anmNamedDriverTable* drivers = AimCreature().drivers(creature);
    if (drivers == nullptr) return;
    const uint64_t name = ActionRecord_As<ActionChoiceDriver>(Definition()).DriverName;
    if (anmNamedDriver* record = drivers->Peek(name)) {
        record->holds = static_cast<uint16_t>(record->holds & ~kAnmDriverChoiceRecorded);
        record->choiceIndex = 0;
    }
    HashTree_StoreShort(drivers, name, true);
}
