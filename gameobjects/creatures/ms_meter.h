// Meters of the move system: ms::tMeter, a value in [0, max] that moves and scripts fill and
// drain, and ms::tStunMeter, which drains by itself once a delay after its last fill has run
// out; and ms::CreatureMeter, the part of a creature's status meter (the movement code owns
// the rest) that goCreature::ResetMeters resets. Main thread.
//
//   ms::tStunMeter stun(moveSystem);
//   stun.Init(20.0f, 1.5f, 100.0f);   // drains 20 a second, 1.5 s after the last Adjust
//   stun.Adjust(35.0f);
//   stun.Update();                    // a frame of the creature's scaled time
#pragma once

#include <cstdint>

class goCreature;
namespace dc {
struct tMeterBase;
}

namespace ms {

class MoveSystem;

class tMeter {
public:
    /// Value 0, max 100.
    explicit tMeter(MoveSystem* system) : owner(system) {}
    virtual ~tMeter() = default;
    /// value = clamp(value + delta, 0, max); a NaN sum gives 0.
    virtual void Adjust(float delta);
    /// The maximum, the value 0.
    void Init(float maximum) {
        max = maximum;
        value = 0.0f;
    }

    MoveSystem* owner;
    float value = 0.0f;
    float max = 100.0f;
};

class tStunMeter : public tMeter {
public:
    /// As tMeter; drains 1 a second after a delay of 1 s; initial max 100.
    explicit tStunMeter(MoveSystem* system) : tMeter(system) {}
    /// The delay starts again, then as tMeter.
    void Adjust(float delta) override;
    /// max and initialMax = maximum, value and delay timer 0.
    void Init(float rate, float delay, float maximum);
    /// A frame of the owner creature's time step: the delay runs down; once it is out the value
    /// drains by step × rate, within [0, max].
    void Drain(float step);
    /// Drain by the owner creature's scaled frame time (none without an owner).
    void Update();

    float drainRate = 1.0f;
    float drainDelay = 1.0f;
    float initialMax = 100.0f;
    float delayTimer = 0.0f;
};

/// A creature's meter as its reset sees it; a creature's meters form a ring.
struct CreatureMeter {
    CreatureMeter* next = this;
    CreatureMeter* previous = this;
    goCreature* owner = nullptr;
    const dc::tMeterBase* definition = nullptr;
    float value = 0.0f;
    uint8_t paused = 0;
    uint8_t disabled = 0;
    uint8_t resetBytes[2] = {};
    uint8_t lastChange = 0;
    CreatureMeter* linked = nullptr;
    float regenTimers[2] = {};
    int32_t counters[2] = {};
    float regenTickAmount = 0.0f;
    float valueAtLastChange = 0.0f;

    /// Links after `at` in its ring.
    void InsertAfter(CreatureMeter* at);
};

} // namespace ms
