// The locomotion frame of 40 creatures: 20 AI creatures pathing along 10-point paths and 20
// player-like ones steering by their input heading. Ours: LocomotionController::UpdateEarlyAll
// and UpdateLateAll over the controllers (sampling through the creature hook, the turn-rate blend,
// the path follower's straight segments, the start/stop states, speeds, move direction and
// facing, the publish to the move input record and the locomotion information). Floor: a plain
// loop over the same records doing only the required per-creature work (the speed choice with
// its ramp, the move direction turned toward the path point and the facing, the publish).
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kCreatures = 40;
constexpr int kPathing = 20;
constexpr float kDt = 1.0f / 30.0f;

struct Creature {
    ms::LocomotionCreatureSample sample;
    goMoveInput input{};
    Vec4 points[ms::kLocomotionMaxDestinations];
    // The floor's own record.
    Vec4 moveDir = Vec4_Set(0, 0, -1, 0);
    float speed = 0.0f;
    int32_t index = 0;
};
Creature g_creatures[kCreatures];

goSoldier* OwnerOf(int i) {
    return reinterpret_cast<goSoldier*>(uintptr_t(0x1000 + 16 * i));
}
int IndexOf(goSoldier* owner) {
    return int((reinterpret_cast<uintptr_t>(owner) - 0x1000) / 16);
}

void SetUpScene() {
    ms::LocomotionCreatureHooks hooks{};
    hooks.sample = [](goSoldier* owner, ms::LocomotionCreatureSample* out) {
        *out = g_creatures[IndexOf(owner)].sample;
        return true;
    };
    hooks.moveInput = [](goSoldier* owner) { return &g_creatures[IndexOf(owner)].input; };
    ms::LocomotionCreature_Install(&hooks);
    for (int i = 0; i < kCreatures; ++i) {
        Creature& c = g_creatures[i];
        c.sample.playerController = i >= kPathing;
        c.sample.aiController = i < kPathing;
        c.sample.motionRecord = c.sample.motionRecordActive = true;
        c.sample.animTranslation = c.sample.animRotation = false;
        c.sample.frameTime = kDt;
        c.sample.creatureMaxSpeed = 6.0f;
        c.sample.position = Vec4_Set(float(i), 0, 0, 1);
        c.sample.zAxis = Vec4_Set(0, 0, 1, 0);
        c.sample.velocity = Vec4_Set(0, 0, -1, 0);
        c.sample.inputHeading = Vec4_Set(std::sin(0.1f * float(i)), 0, std::cos(0.1f * float(i)), 1);
        for (int k = 0; k < ms::kLocomotionMaxDestinations; ++k)
            c.points[k] = Vec4_Set(float(i) + 3.0f * std::sin(0.7f * float(k)), 0, -4.0f * float(k + 1), 1);
        ms::LocomotionController* controller = ms::LocomotionController::Create(OwnerOf(i));
        if (i < kPathing) controller->SetDestinations(c.points, ms::kLocomotionMaxDestinations, -1, -1, true, false);
    }
}

void Teardown() {
    for (int i = 0; i < kCreatures; ++i) ms::LocomotionController::Destroy(OwnerOf(i));
    ms::LocomotionCreature_Install(nullptr);
}

void Locomotion_Ours(benchmark::State& state) {
    SetUpScene();
    for (auto _ : state) {
        ms::LocomotionController::UpdateEarlyAll();
        ms::LocomotionController::UpdateLateAll();
        benchmark::DoNotOptimize(g_creatures[0].input);
    }
    Teardown();
    state.counters["creatures"] = kCreatures;
}

// The required work per creature and frame.
void FloorFrame() {
    using namespace ms::loco;
    for (int i = 0; i < kCreatures; ++i) {
        Creature& c = g_creatures[i];
        const Vec4 p = c.sample.position;
        Vec4 desired;
        if (i < kPathing) {
            while (c.index < ms::kLocomotionMaxDestinations - 1 && DistanceXZ(c.points[c.index], p) <= 0.5f) ++c.index;
            desired = UnitXZ(Vec4_Sub(c.points[c.index], p), Vec4_Set(0, 0, -1, 0));
        } else {
            desired = UnitXZ(c.sample.inputHeading, Vec4_Set(0, 0, -1, 0));
        }
        const float target = std::fmin(4.0f, c.sample.creatureMaxSpeed);
        const float a = c.speed >= 3.0f ? 3.0f : 10.5f;
        c.speed = c.speed < target ? std::fmin(c.speed + a * kDt, target) : target;
        const float yaw = Vec_YawBetween(c.moveDir, desired);
        const float step = 3.14159265f * kDt;
        c.moveDir = ms::RotateDirectionXZ(c.moveDir, std::fabs(yaw) <= step ? yaw : (yaw < 0 ? -step : step));
        c.input.direction = Vec4_WithW(c.moveDir, c.speed / c.sample.creatureMaxSpeed);
        c.input.desiredFacing = desired;
    }
}

void Locomotion_Floor(benchmark::State& state) {
    SetUpScene();
    for (auto _ : state) {
        FloorFrame();
        benchmark::DoNotOptimize(g_creatures[0].input);
    }
    Teardown();
    state.counters["creatures"] = kCreatures;
}

BENCHMARK(Locomotion_Ours)->Name("LocomotionFrame40/ours:locomotion-controller");
BENCHMARK(Locomotion_Floor)->Name("LocomotionFrame40/floor:plain-loop");

} // namespace
