#include "gameobjects/creatures/ms_meter.h"

#include <algorithm>

namespace ms {

namespace {
// Not std::clamp: a maximum below 0 must still give a defined result (the maximum).
float ClampToRange(float x, float low, float high) {
    return std::min(std::max(x, low), high);
}
} // namespace

void tMeter::Add(float delta) {
    value = ClampToRange(value + delta, 0.0f, max);
}

void tStunMeter::Add(float delta) {
    delayTimer = drainDelay;
    tMeter::Add(delta);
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

void CreatureMeter::InsertAfter(CreatureMeter* at) {
    next = at->next;
    previous = at;
    at->next->previous = this;
    at->next = this;
}

} // namespace ms
