#include "gameobjects/creatures/ms_meter.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/ms_move_system.h"

#include <algorithm>
#include <cmath>

namespace ms {

namespace {
// Not std::clamp: a maximum below 0 must still give a defined result (the maximum). A NaN
// gives the low end, so a bad delta cannot poison the meter for good.
float ClampToRange(float x, float low, float high) {
    if (std::isnan(x)) x = low;
    return std::min(std::max(x, low), high);
}
} // namespace

void tMeter::Adjust(float delta) {
    value = ClampToRange(value + delta, 0.0f, max);
}

void tStunMeter::Adjust(float delta) {
    delayTimer = drainDelay;
    tMeter::Adjust(delta);
}

void tStunMeter::Init(float rate, float delay, float maximum) {
    max = maximum;
    value = 0.0f;
    delayTimer = 0.0f;
    drainRate = rate;
    drainDelay = delay;
    initialMax = maximum;
}

void tStunMeter::Drain(float step) {
    delayTimer -= step;
    if (delayTimer > 0.0f) return;
    value = ClampToRange(value - step * drainRate, 0.0f, max);
}

void tStunMeter::Update() {
    const goSoldier* creature = owner != nullptr ? owner->owner : nullptr;
    Drain(creature != nullptr ? creature->GetScaledDeltaTime() : 0.0f);
}

void CreatureMeter::InsertAfter(CreatureMeter* at) {
    next = at->next;
    previous = at;
    at->next->previous = this;
    at->next = this;
}

} // namespace ms
