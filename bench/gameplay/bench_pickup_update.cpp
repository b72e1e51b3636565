// pickup::Base::Update over 64 acquired instances of 20 features each (timers, timeouts,
// attribute modifiers and meter adjustments; some held off by their On time, a quarter of the
// instances cooling down with their acquired-on features still running), held by one soldier
// with four meters, beside two floors over the same instances and feature objects: a plain loop
// doing the per-feature state test, the virtual Update call and its transition, and the
// instance's active-time or cooldown arithmetic; and the same loop also evaluating each
// feature's switch, as every frame must (from its definition only where the instance's masks
// do not already answer it: a window, a tested suspension flag or a weapon mode). The meter
// ticks and their attribute scaling are each feature's own Update, so both floors do them too.
// Heap allocations in the timed loops are counted (any is an error), and the scene is checked
// unchanged afterwards.
#include "heap_count.h"

#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/ai_helpers.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/pickups/features/combat_features.h"
#include "gameplay/pickups/features/meter_features.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pickup;

constexpr int32_t kInstances = 64;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kForever = 1.0e9f;

WadDataView g_view{nullptr, nullptr};

constexpr const char* kMeters[] = {"Health", "Resolve", "Rage", "Focus"};
constexpr int32_t kMeterCount = 4;

/// The one creature every instance's features act on: a soldier with a move system and four
/// meters well inside their range, so that no adjustment clamps or fails.
struct Holder {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    std::unique_ptr<ms::MoveSystem> moves;
    goCreatureController controller;
    dc::tMeterBase meters[kMeterCount]{};

    Holder() {
        Mem_Startup();
        ms::MeterHooks hooks{};
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(record.name, "Holder", sizeof record.name - 1);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        record.joint = -1;
        object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        soldier = new (body) goSoldier(object.get(), nullptr);
        moves = std::make_unique<ms::MoveSystem>(soldier);
        soldier->moveSystem = moves.get();
        controller.creature = soldier;
        for (int32_t m = 0; m < kMeterCount; ++m) {
            meters[m].Name = StringHash64NoCase(kMeters[m]);
            meters[m].Initial = 5000.0f;
            meters[m].Max.Base = 10000.0f;
            (void)CreatureMeterList_Add(soldier, &meters[m]);
        }
    }
    ~Holder() {
        controller.creature = nullptr;
        CreatureMeterList_Clear(soldier);
        // The move system goes while its soldier is still whole.
        soldier->moveSystem = nullptr;
        moves.reset();
        soldier->~goSoldier();
        ms::MeterHooks_Install(nullptr);
    }
    /// Every meter still there and inside its range: no adjustment could have clamped or failed.
    bool MetersInRange() const {
        for (const dc::tMeterBase& m : meters) {
            const ms::CreatureMeter* meter = CreatureMeterList_FindByKey(soldier, m.Name);
            if (meter == nullptr || !(meter->value > 0.0f && meter->value < m.Max.Base)) return false;
        }
        return !soldier->IsDeadOrDying();
    }
};

struct Scene {
    pickuptest::PickupFixture f{1u << 20};
    Holder holder;
    std::vector<Base*> instances;
    std::vector<int32_t> states; // every feature's state after setup, in instance order
    bool ok = false;

    Scene() {
        f.AddAttribute("Strength");
        f.AddAttribute("Guard");
        const uint64_t strength = StringHash64NoCase("Strength");
        const uint64_t guard = StringHash64NoCase("Guard");
        for (int32_t id = 0; id < kInstances; ++id) {
            dc::tPickup* p = f.AddPickup(("Charm" + std::to_string(id)).c_str(), int16_t(id), -1, kPTPickup);
            dc::tPickupStage* s = f.AddStage(p, "", kForever);
            // Instance id and id + 4 (bit 2 clear) are twins but for the sign of their meter
            // ticks, so the meters stay where they are however long a row runs.
            const float sign = (id >> 2) % 2 == 0 ? 1.0f : -1.0f;
            for (int32_t k = 0; k < kFeaturesPerStage; ++k) {
                dc::tPickupFeature* head = nullptr;
                switch (k % 5) {
                case 0: {
                    auto* timeout = f.AddFeature<dc::tDeactivateOnTimeoutFeature>(s, 20);
                    timeout->Timeout = s->Cooldown;
                    head = timeout;
                    break;
                }
                case 1: {
                    auto* modify = f.AddFeature<dc::tModifyAttributesFeature>(s, kFeatureModifyAttributes);
                    auto* mods = f.New<dc::tAttributeData>(2);
                    mods[0] = {strength, 5.0f};
                    mods[1] = {guard, -3.0f};
                    modify->Modifiers.Set(mods, 2);
                    head = modify;
                    break;
                }
                case 3: {
                    // Half a rate per second, half ticks every quarter second; some scaled by
                    // the holder's attributes.
                    auto* adjust = f.AddFeature<dc::tAdjustMeterFeature>(s, kFeatureAdjustMeter);
                    adjust->MeterName = StringHash64NoCase(kMeters[1 + (id % 4 + k) % (kMeterCount - 1)]);
                    adjust->TickAmount = sign * 2.0f;
                    adjust->TickInterval = k % 2 == 0 ? 0.0f : 0.25f;
                    adjust->AttackerAdjustment = id % 2 == 0 ? strength : 0;
                    adjust->DefenderAdjustment = id % 4 == 0 ? guard : 0;
                    head = adjust;
                    break;
                }
                default: {
                    auto* timer = f.AddFeature<dc::tTimerFeature>(s, 1);
                    timer->Duration = s->Cooldown;
                    head = timer;
                    break;
                }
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
            Base* instance = Instance_Create(&holder.controller, id, id, 0);
            if (instance == nullptr) return;
            instance->HandleEvent(kPEAcquire, 0, 0);
            instance->HandleEvent(kPEActivate, 0, 0);
            if (id % 4 == 3) instance->HandleEvent(kPEDeactivate, 0, 0); // cooling down
            if (instance->featureCount != kFeaturesPerStage) return;
            instances.push_back(instance);
        }
        // One frame settles the scene: a deactivation turns every feature off, and the next
        // frame turns the acquired-on ones back on. Every row starts from these states.
        for (Base* instance : instances) instance->Update();
        states = States();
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
    std::vector<int32_t> States() const {
        std::vector<int32_t> out;
        for (const Base* instance : instances)
            for (int32_t i = 0; i < instance->featureCount; ++i)
                out.push_back(instance->features[i].feature->state);
        return out;
    }
    /// Every row must have done the same work to the end: no feature switched, no meter failed.
    bool Unchanged() const { return States() == states && holder.MetersInRange(); }
};

template <class Frame> void Run(benchmark::State& state, Scene& scene, Frame frame) {
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        frame(scene);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = g_benchHeapAllocations.load() - before;
    state.counters["allocations"] = double(allocations);
    if (allocations != 0) return state.SkipWithError("heap allocations in the update");
    if (!scene.Unchanged()) return state.SkipWithError("the scene changed under the update");
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances * kFeaturesPerStage);
}

void BM_PickupBaseUpdate(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) return state.SkipWithError("the instances could not be built");
    Run(state, scene, [](Scene& s) {
        for (Base* instance : s.instances) instance->Update();
    });
}

// One instance's frame as a plain loop: the active-time or cooldown arithmetic, then per feature
// (with `evaluate`) the switch test (an always-on feature by its mask bit, any other by its
// definition: suspension flags against none, the On/Off window of active time), then the state
// test, the virtual Update call and its transition.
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
            const uint32_t bit = 1u << i;
            if (!active && (instance->acquiredFeatures & bit) == 0) continue;
            bool on = true;
            if ((instance->alwaysOnFeatures & bit) == 0) {
                const dc::tPickupFeature* def = instance->features[i].definition;
                on = ((def->Flags & 0) == 0) & !((def->On >= 0.0f) & (t < def->On)) &
                     !((def->Off >= 0.0f) & (t > def->Off)) & (def->RequiredWeaponMode == 0);
            }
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
    Run(state, scene, [](Scene& s) {
        for (Base* instance : s.instances) PlainFrame<false>(instance);
    });
}

// The work every frame requires besides: each feature's switch evaluated from its definition.
void BM_PickupUpdateEvaluatedFloor(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) return state.SkipWithError("the instances could not be built");
    Run(state, scene, [](Scene& s) {
        for (Base* instance : s.instances) PlainFrame<true>(instance);
    });
}

} // namespace

BENCHMARK(BM_PickupBaseUpdate);
BENCHMARK(BM_PickupUpdateFloor);
BENCHMARK(BM_PickupUpdateEvaluatedFloor);
