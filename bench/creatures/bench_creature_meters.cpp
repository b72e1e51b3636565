// The creature meters' per-frame update, 16 meters on each of 40 creatures (each meter with
// regeneration, a shadow and a bar), against a floor: a plain loop doing the same required work
// on plain records (the clamp into the limits, the regeneration step towards its bound, the
// shadow's follow and the bar's fill and fade). The attribute scaling is a double that gives a
// value's Base (the pickups' evaluation is measured with the pickups).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_meter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kCreatures = 40;
constexpr int kMeters = 16;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kRefill = 256; // frames between two returns to the start value

dc::tModFloat Value(float v) {
    dc::tModFloat m{};
    m.Base = v;
    return m;
}

struct Definitions {
    dc::tMeterBase base{};
    dc::tMeterRegen regen{};
    dc::tMeterShadow shadow{};
    dc::tMeterDisplay bar{};
    Definitions() {
        base.Max = Value(100.0f);
        base.Min = Value(0.0f);
        base.Initial = 50.0f;
        regen.RegenTickAmount = Value(6.0f);
        regen.RegenScaleTickAmount.End = 1.0f;
        regen.RegenMaxThreshold = Value(100.0f);
        shadow.Flags = ms::kDecrementMode;
        shadow.ShadowThreshold = Value(0.5f);
        shadow.ShadowDelay = Value(0.25f);
        shadow.ShadowMoveAmount = Value(10.0f);
        bar.DisplayMode = ms::kMeterDisplayDefault;
        bar.MaxThreshold = 1.0f;
        bar.FadeTime = 4.0f;
        base.Regen = &regen;
        base.Shadow = &shadow;
        base.DisplayBar = &bar;
    }
};

void Meters_Ours(benchmark::State& state) {
    ms::MeterHooks hooks{};
    hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    ms::MeterHooks_Install(&hooks);
    static Definitions definitions;
    std::vector<ms::CreatureMeter> meters(kCreatures * kMeters);
    for (int c = 0; c < kCreatures; ++c)
        for (int m = 1; m < kMeters; ++m) meters[c * kMeters + m].InsertAfter(&meters[c * kMeters + m - 1]);
    for (ms::CreatureMeter& meter : meters) meter.Init(nullptr, &definitions.base);
    int frame = 0;
    for (auto _ : state) {
        if (++frame % kRefill == 0)
            for (ms::CreatureMeter& meter : meters) meter.value = 50.0f;
        // Each creature's ring from its first meter, as the creature update walks it.
        for (int c = 0; c < kCreatures; ++c) {
            ms::CreatureMeter* head = &meters[c * kMeters];
            ms::CreatureMeter* meter = head;
            do {
                meter->Update(kStep);
                meter = meter->next;
            } while (meter != head);
        }
        benchmark::DoNotOptimize(meters.data());
        benchmark::ClobberMemory();
    }
    ms::MeterHooks_Install(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCreatures * kMeters);
}

struct PlainMeter {
    float value, min, max, tick, bound;
    float shadow, shadowTimer, shadowThreshold, shadowDelay, shadowMove;
    float alpha, fade, fill;
};

void Meters_Floor(benchmark::State& state) {
    std::vector<PlainMeter> meters(kCreatures * kMeters,
                                   PlainMeter{50, 0, 100, 6, 100, 50, 0, 0.5f, 0.25f, 10, 0, 4, 0});
    int frame = 0;
    for (auto _ : state) {
        if (++frame % kRefill == 0)
            for (PlainMeter& m : meters) m.value = 50.0f;
        for (PlainMeter& m : meters) {
            float v = std::min(std::max(m.value, m.min), m.max);
            if (v < m.bound) v = std::min(v + m.tick * kStep, m.bound);
            m.value = v;
            if (std::fabs(v - m.shadow) < m.shadowThreshold) {
                m.shadowTimer = 0.0f;
                m.shadow = v;
            } else if ((m.shadowTimer += kStep) > m.shadowDelay) {
                m.shadow = v < m.shadow ? m.shadow - m.shadowMove * kStep : v;
            }
            m.fill = (v - m.min) / (m.max - m.min);
            const bool shown = m.fill <= 1.0f;
            m.alpha = std::min(std::max(m.alpha + (shown ? kStep : -kStep) * m.fade, 0.0f), 1.0f);
        }
        benchmark::DoNotOptimize(meters.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCreatures * kMeters);
}

} // namespace

BENCHMARK(Meters_Ours)->Name("CreatureMeterUpdate16x40/ours:creature-meters");
BENCHMARK(Meters_Floor)->Name("CreatureMeterUpdate16x40/floor:plain-loop");
