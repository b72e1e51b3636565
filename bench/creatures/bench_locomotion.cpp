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
#include <cstdio>
#include <cstring>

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

// A digest of every controller's published state after each frame: the bench's own still scene,
// then the same scene walking by its move input (paths advanced, arrivals, stops, a focus, a
// turning stick). A change meant to keep the results must keep both values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void F(float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        Bytes(&u, sizeof u);
    }
    void V(Vec4 v) {
        F(Vec4_GetX(v)), F(Vec4_GetY(v)), F(Vec4_GetZ(v)), F(Vec4_GetW(v));
    }
    void I(int64_t i) { Bytes(&i, sizeof i); }
};

void DigestController(Digest& d, const ms::LocomotionController& c, const goMoveInput& input) {
    const ms::LocomotionInfo& i = c.info;
    d.V(input.direction), d.V(input.desiredFacing), d.I(input.buttons);
    d.V(c.moveDir), d.V(c.outFacing), d.V(c.smoothedPosition), d.V(c.desiredDir);
    d.F(c.currentSpeed), d.F(c.targetSpeed), d.F(c.stuckTime), d.F(c.remaining), d.F(c.lookAhead);
    d.F(c.moveTurnRate), d.F(c.facingTurnRate), d.I(c.state), d.I(c.path.index), d.I(c.flags);
    d.F(i.TargetSpeed), d.F(i.NextSpeed), d.I(i.IsPathingEnabled), d.I(i.IsTraversalApproachEnabled);
    d.I(i.IsStartingApproach), d.I(i.WantsToMove), d.I(i.HasFocus), d.V(i.FocusDirection), d.V(i.PathDirection);
    d.V(i.StrafeFacing), d.F(i.PathAngle), d.F(i.InputAngle), d.F(i.FocusAngle), d.F(i.PositionToFocusAngle);
    d.F(i.PathLength), d.F(i.PathStraightDistance), d.F(i.LeftFootPhase), d.F(i.RightFootPhase);
    d.F(i.PathfindStopTargetXDistance), d.I(i.IsStrafe), d.I(i.DataFlag), d.I(i.IsCloseRangeApproach);
    d.I(i.TurnOnStart), d.I(i.LocoStrafeDir), d.F(i.StuckTime);
}

uint64_t RunDigest(bool walk, int frames) {
    SetUpScene();
    for (int i = 0; i < kCreatures; ++i) {
        g_creatures[i].input = goMoveInput{};
        g_creatures[i].sample.runMove = false;
        if (walk && i % 4 == 1)
            ms::LocomotionController::Find(OwnerOf(i))->SetFocus(ms::LocomotionFocus::Point(Vec4_Set(0, 0, -20, 1)));
    }
    Digest d;
    for (int f = 0; f < frames; ++f) {
        ms::LocomotionController::UpdateEarlyAll();
        ms::LocomotionController::UpdateLateAll();
        for (int i = 0; i < kCreatures; ++i) {
            const ms::LocomotionController& c = *ms::LocomotionController::Find(OwnerOf(i));
            DigestController(d, c, g_creatures[i].input);
            if (!walk) continue;
            ms::LocomotionCreatureSample& s = g_creatures[i].sample;
            const Vec4 v = Vec4_Set(Vec4_GetX(c.moveDir) * c.currentSpeed, 0, Vec4_GetZ(c.moveDir) * c.currentSpeed, 0);
            s.velocity = v;
            s.position = Vec4_Add(s.position, Vec4_Scale(v, kDt));
            if (Vec4_GetX(c.outFacing) != 0.0f || Vec4_GetZ(c.outFacing) != 0.0f) s.zAxis = Vec4_Neg(c.outFacing);
            s.runMove = c.currentSpeed > 0.5f;
            const float a = 0.1f * float(i) + 0.02f * float(f);
            s.inputHeading = Vec4_Set(std::sin(a), 0, std::cos(a), 1);
        }
    }
    Teardown();
    return d.h;
}

void Locomotion_Digest(benchmark::State& state) {
    uint64_t still = 0, walking = 0;
    for (auto _ : state) {
        still = RunDigest(false, 120);
        walking = RunDigest(true, 400);
    }
    char text[96];
    std::snprintf(text, sizeof text, "digest still %016llx walking %016llx", (unsigned long long)still,
                  (unsigned long long)walking);
    state.SetLabel(text);
}

BENCHMARK(Locomotion_Ours)->Name("LocomotionFrame40/ours:locomotion-controller");
BENCHMARK(Locomotion_Floor)->Name("LocomotionFrame40/floor:plain-loop");
BENCHMARK(Locomotion_Digest)->Name("LocomotionFrame40/digest")->Iterations(1);

} // namespace
