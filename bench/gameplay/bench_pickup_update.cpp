// pickup::Base::Update over 64 acquired instances of 20 features each (timers, timeouts and plain
// features; some held off by their On time, a quarter of the instances cooling down) beside two
// floors over the same instances and feature objects: a plain loop doing the per-feature state
// test, the virtual Update call and its transition, and the instance's active-time or cooldown
// arithmetic; and the same loop also evaluating each feature's switch from its definition, as
// every frame must. Heap allocations in the timed loops are counted (any is an error).
#include "heap_count.h"

#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pickup;

constexpr int32_t kInstances = 64;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kForever = 1.0e9f;

WadDataView g_view{nullptr, nullptr};

struct Scene {
    pickuptest::PickupFixture f{1u << 20};
    std::vector<Base*> instances;
    bool ok = false;

    Scene() {
        for (int32_t id = 0; id < kInstances; ++id) {
            dc::tPickup* p = f.AddPickup(("Charm" + std::to_string(id)).c_str(), int16_t(id), -1, kPTPickup);
            dc::tPickupStage* s = f.AddStage(p, "", kForever);
            for (int32_t k = 0; k < kFeaturesPerStage; ++k) {
                dc::tPickupFeature* head = nullptr;
                if (k % 5 == 0) {
                    auto* timeout = f.AddFeature<dc::tDeactivateOnTimeoutFeature>(s, 20);
                    timeout->Timeout = s->Cooldown;
                    head = timeout;
                } else if (k % 5 == 1 || k % 5 == 3) {
                    auto* timer = f.AddFeature<dc::tTimerFeature>(s, 1);
                    timer->Duration = s->Cooldown;
                    head = timer;
                } else {
                    head = f.AddFeature<dc::tGemAttributesFeature>(s, kFeatureGemAttributes);
                }
                head->Visibility = 63;
                head->AvailableInDifficulty = 15;
                head->Off = -1.0f;
                head->On = k % 7 == 6 ? kForever : -1.0f; // a few wait for their time: off
                head->OnWhenAcquired = k % 4 == 0 ? 1 : 0;
            }
        }
        f.Finish();
        g_view = f.View();
        PickupsHost host{};
        host.viewOf = [](const void*) { return g_view; };
        PickupsHost_Install(host);
        InstanceHost ih{};
        ih.frameStep = [] { return kStep; };
        Instance_SetHost(ih);
        if (!PickupDb_Init(f.Source())) return;
        for (int32_t id = 0; id < kInstances; ++id) {
            Base* instance = Instance_Create(nullptr, id, id, 0);
            if (instance == nullptr) return;
            instance->HandleEvent(kPEAcquire, 0, 0);
            instance->HandleEvent(kPEActivate, 0, 0);
            if (id % 4 == 3) instance->HandleEvent(kPEDeactivate, 0, 0); // cooling down
            if (instance->featureCount != kFeaturesPerStage) return;
            instances.push_back(instance);
        }
        ok = true;
    }
    ~Scene() {
        for (Base* instance : instances) {
            instance->HandleEvent(kPERelinquish, 0, 0);
            Instance_Destroy(instance);
        }
        PickupDb_Release();
        Instance_SetHost(InstanceHost{});
        PickupsHost_Install(PickupsHost{});
    }
};

void Report(benchmark::State& state, uint64_t before) {
    const uint64_t allocations = g_benchHeapAllocations.load() - before;
    state.counters["allocations"] = double(allocations);
    if (allocations != 0) state.SkipWithError("heap allocations in the update");
}

void BM_PickupBaseUpdate(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) return state.SkipWithError("the instances could not be built");
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        for (Base* instance : scene.instances) instance->Update();
        benchmark::ClobberMemory();
    }
    Report(state, before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * kFeaturesPerStage);
}

// One instance's frame as a plain loop: the active-time or cooldown arithmetic, then per feature
// (with `evaluate`) the switch test of its definition (suspension flags against none, the On/Off
// window of active time), then the state test, the virtual Update call and its transition.
template <bool evaluate> void PlainFrame(Base* instance) {
    const float dt = kStep;
    const bool active = instance->activated != 0;
    if (active)
        instance->activeTime += dt;
    else if (instance->cooldown != 0.0f)
        instance->cooldown = std::max(0.0f, instance->cooldown - dt);
    if constexpr (evaluate) {
        const float t = instance->activeTime;
        for (int32_t i = 0; i < instance->featureCount; ++i) {
            const dc::tPickupFeature* def = instance->features[i].definition;
            if (!active && def->OnWhenAcquired == 0) continue;
            const bool on = ((def->Flags & 0) == 0) & !((def->On >= 0.0f) & (t < def->On)) &
                            !((def->Off >= 0.0f) & (t > def->Off)) & (def->RequiredWeaponMode == 0);
            PickupFeature* f = instance->features[i].feature;
            benchmark::DoNotOptimize(on == (f->state == kFeatureTurningOn || f->state == kFeatureOn));
        }
    }
    bool ended = false;
    for (int32_t i = 0; i < instance->featureCount; ++i) {
        PickupFeature* f = instance->features[i].feature;
        if (f->state == kFeatureOff) continue;
        const int32_t answer = f->Update(f->state);
        if (answer == 2) {
            if (f->state == kFeatureTurningOn)
                f->state = kFeatureOn;
            else if (f->state == kFeatureTurningOff)
                f->state = kFeatureOff;
        } else if (answer == 0) {
            ended = true;
        }
    }
    benchmark::DoNotOptimize(ended);
}

// The floor the target is set against: the state test, the virtual call and the arithmetic.
void BM_PickupUpdateFloor(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) return state.SkipWithError("the instances could not be built");
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        for (Base* instance : scene.instances) PlainFrame<false>(instance);
        benchmark::ClobberMemory();
    }
    Report(state, before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * kFeaturesPerStage);
}

// The work every frame requires besides: each feature's switch evaluated from its definition.
void BM_PickupUpdateEvaluatedFloor(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) return state.SkipWithError("the instances could not be built");
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        for (Base* instance : scene.instances) PlainFrame<true>(instance);
        benchmark::ClobberMemory();
    }
    Report(state, before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * kFeaturesPerStage);
}

} // namespace

BENCHMARK(BM_PickupBaseUpdate);
BENCHMARK(BM_PickupUpdateFloor);
BENCHMARK(BM_PickupUpdateEvaluatedFloor);
