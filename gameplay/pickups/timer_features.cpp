/*
 * Counts a pickup's time down by the frame step and ends it when the time is used up. Activate
 * loads the scaled duration into remaining, Update subtracts from it, and an answer of 1 keeps the
 * feature going while 0 ends it. One feature sends the pickup instance an event at the end; the
 * other reports start, change and end to the UI. Time and UI calls go through optional host
 * callbacks: without a frame step the time stands still, and without a UI callback nothing is
 * sent.
 */
#include "gameplay/pickups/timer_features.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_instance.h"

namespace pickup {

namespace {

goSoldier* CreatureOf(goCreatureController* controller) {
    return controller != nullptr ? controller->creature : nullptr;
}
float FrameStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}
// Truncates toward zero: 1.239 s gives 123. NaN and values outside the limits give 0, because
// converting them to int32_t could be undefined.
int32_t Centiseconds(float seconds) {
    const float c = seconds * 100.0f;
    return c > -2.0e9f && c < 2.0e9f ? int32_t(c) : 0;
}
void ToUi(goCreatureController* controller, int32_t id, int64_t a, int64_t b, int64_t c) {
    if (Instance_Host().uiEvent != nullptr)
        Instance_Host().uiEvent(controller, id, uint64_t(a), uint64_t(b), uint64_t(c));
}

} // namespace

TimerFeature::TimerFeature(goCreatureController* controller_, int32_t pickup_,
                           const dc::tTimerFeature* definition_)
    : controller(controller_), pickup(pickup_), definition(definition_), remaining(0.0f) {
    RecomputeDuration();
}

void TimerFeature::RecomputeDuration() {
    remaining = AttributeScale_Apply(CreatureOf(controller), &definition->Duration, nullptr);
}

bool TimerFeature::Activate() {
    RecomputeDuration();
    return true;
}

int32_t TimerFeature::Update(int32_t state_) {
    if (state_ != kFeatureOn) return 1;
    float step = FrameStep();
    if (definition->UseCreatureTime != 0 && Instance_Host().creatureStep != nullptr)
        step = Instance_Host().creatureStep(controller);
    remaining -= step;
    if (remaining > 0.0f) return 1;
    // The event goes out before the 0, so the instance handles it before this feature reports its
    // end.
    if (Base* instance = Instance_FindInList(controller, pickup)) instance->HandleEvent(kPETimer, 0, 0);
    return 0;
}

DeactivateOnTimeoutFeature::DeactivateOnTimeoutFeature(goCreatureController* controller_, int32_t pickup_,
                                                       const dc::tDeactivateOnTimeoutFeature* definition_)
    : controller(controller_), pickup(pickup_), startCentiseconds(0), definition(definition_),
      remaining(0.0f) {}

void DeactivateOnTimeoutFeature::RecomputeDuration() {
    remaining = AttributeScale_Apply(CreatureOf(controller), &definition->Timeout, nullptr);
}

bool DeactivateOnTimeoutFeature::Activate() {
    RecomputeDuration();
    startCentiseconds = Centiseconds(remaining);
    ToUi(controller, kEvtItemTimerStart, pickup, startCentiseconds, 0);
    return true;
}

int32_t DeactivateOnTimeoutFeature::Update(int32_t) {
    remaining -= FrameStep();
    // Also sent on the last frame, when the time left may be zero or negative, and before the end
    // event.
    ToUi(controller, kEvtItemTimerChange, pickup, Centiseconds(remaining), startCentiseconds);
    if (remaining > 0.0f) return 1;
    ToUi(controller, kEvtItemTimerEnd, pickup, 0, 0);
    return 0;
}

} // namespace pickup
