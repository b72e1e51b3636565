// The locomotion frame of 40 creatures: 20 AI creatures pathing along 10-point paths and 20
// player-like ones steering by their input heading. Ours: LocomotionController::UpdateEarlyAll
// and UpdateLateAll over the controllers (sampling through the creature hook, the turn-rate blend,
// the path follower's straight segments, the start/stop states, speeds, move direction and
// facing, the publish to the move input record and the locomotion information). Floor: a plain
// loop over the same records doing only the required per-creature work of both passes (the blend,
// the start/stop states, the speed choice with its ramp, the move direction turned toward the path
// point and the facing, the publish and the information, the late pass).
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCreatures = 40;
constexpr int kPathing = 20;
constexpr float kDt = 1.0f / 30.0f;

struct FloorInfo {
    float targetSpeed, nextSpeed, pathAngle, inputAngle, focusAngle, pathLength, straightDistance;
    float stopTargetX, positionToFocusAngle, stuckTime, leftFootPhase, rightFootPhase;
    bool pathing, startingApproach, wantsToMove, hasFocus, strafe, dataFlag, approach, closeRange;
    bool turnOnStart;
    int16_t strafeDir;
    Vec4 pathDirection, focusDirection, strafeFacing;
};

struct Creature {
    ms::LocomotionCreatureSample sample;
    goMoveInput input{};
    Vec4 points[ms::kLocomotionMaxDestinations];
    // The floor's own record.
    Vec4 moveDir = Vec4_Zero();
    Vec4 smoothed = Vec4_Zero();
    Vec4 savedMoveDir = Vec4_Zero(), savedFacing = Vec4_Zero();
    float speed = 0.0f, stuck = 0.0f, turnRate = 0.0f, facingTurnRate = 0.0f, straightCos = 0.0f;
    float smoothing = 0.0f, turnBlend = 0.0f, lookAhead = 5.0f;
    bool blendOn = false, blendWasOn = false, leftDown = false, rightDown = false, prevLeft = false,
         prevRight = false;
    int32_t index = 0, state = 0;
    Vec4 segment[ms::kLocomotionMaxDestinations];
    float segmentLength[ms::kLocomotionMaxDestinations];
    float suffix[ms::kLocomotionMaxDestinations];      // the path's length from point k on
    float straightRun[ms::kLocomotionMaxDestinations]; // the unbent length from point k on
    FloorInfo info;
};
Creature g_creatures[kCreatures];

goSoldier* OwnerOf(int i) {
    return reinterpret_cast<goSoldier*>(uintptr_t(0x1000 + 16 * i));
}
int IndexOf(goSoldier* owner) {
    return int((reinterpret_cast<uintptr_t>(owner) - 0x1000) / 16);
}

void SetUpFloorRecord(Creature& c) {
    using namespace ms::loco;
    constexpr int kN = ms::kLocomotionMaxDestinations;
    c.moveDir = Vec4_Zero();
    c.smoothed = c.sample.position;
    c.speed = c.stuck = 0.0f;
    c.turnRate = c.facingTurnRate = 3.14159265f;
    c.turnBlend = 1.0f;
    c.state = 2;
    c.smoothing = 1.0f - std::pow(0.9f, 60.0f * kDt);
    c.straightCos = std::cos(0.52359878f);
    c.index = 0;
    c.info = FloorInfo{};
    c.info.strafeFacing = Vec4_Set(0, 0, -1, 0);
    for (int k = 0; k < kN; ++k) {
        c.segment[k] = k + 1 < kN ? Vec4_Sub(c.points[k + 1], c.points[k]) : Vec4_Zero();
        c.segmentLength[k] = LengthXZ(c.segment[k]);
    }
    for (int k = kN - 1; k >= 0; --k) {
        c.suffix[k] = c.segmentLength[k] + (k + 1 < kN ? c.suffix[k + 1] : 0.0f);
        const bool bendNext = k + 2 < kN && DotXZ(c.segment[k], c.segment[k + 1]) <
                                                c.straightCos * c.segmentLength[k] * c.segmentLength[k + 1];
        c.straightRun[k] = c.segmentLength[k] + (k + 1 < kN && !bendNext ? c.straightRun[k + 1] : 0.0f);
    }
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
        SetUpFloorRecord(c);
        ms::LocomotionController* controller = ms::LocomotionController::Create(OwnerOf(i));
        if (i < kPathing)
            controller->SetDestinations(c.points, ms::kLocomotionMaxDestinations, -1, -1, true, false);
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

// The required work per creature and frame, on the floor's own records. Every creature: its
// facing, look-ahead, turn-rate blend (open: the parameter rates, pi a second), feet and heading
// write. A pathing creature advances along its points, runs the start/stop states, picks its
// speed (the off-mesh and stop checks, the default ramp), turns its move direction toward the next
// point by its turn rate, faces it, publishes both and fills the information (speeds, flags, path
// direction and angles, the focus (none: the facing), remaining and straight lengths, the stop
// target's side distance and angle, the strafe facing turned by pi a second, stuck time); a
// player-like one not pathing resets its smoothing and stuck time, picks its speed and fills the
// information of its stick (path and input angles). The late pass keeps the move direction and
// facing and caps the speed. Path data that never changes (segment lengths, the straight runs)
// is the floor's precomputed record.
void FloorFrame() {
    using namespace ms::loco;
    constexpr int kN = ms::kLocomotionMaxDestinations;
    for (int i = 0; i < kCreatures; ++i) {
        Creature& c = g_creatures[i];
        const ms::LocomotionCreatureSample& sample = c.sample;
        FloorInfo& info = c.info;
        const Vec4 p = sample.position;
        const Vec4 back = Vec4_Neg(sample.zAxis);
        const Vec4 facing = UnitXZ(back, back);
        const bool pathing = i < kPathing;
        const float maxSpeed = pathing ? sample.creatureMaxSpeed : 10.0f;
        c.lookAhead =
            sample.animTranslation && sample.animRotation ? 5.0f : std::fmax(c.lookAhead - 2.0f * kDt, 2.0f);
        c.blendWasOn = c.blendOn;
        c.blendOn = pathing && sample.turnBlendRequest;
        c.turnBlend = std::fmin(c.turnBlend + 5.0f * kDt, 1.0f);
        c.turnRate = c.facingTurnRate = 3.14159265f;
        c.prevLeft = c.leftDown, c.prevRight = c.rightDown;
        c.input.direction = sample.inputHeading;
        float target = std::fmin(4.0f, maxSpeed);
        const float a = c.speed >= 3.0f ? 3.0f : 10.5f;
        const float d = c.speed >= 1.0f ? 5.5f : 8.5f;
        info.pathing = pathing;
        info.startingApproach = c.blendOn && !c.blendWasOn;
        info.focusDirection = facing;
        info.hasFocus = false;
        info.focusAngle = 0.0f;
        info.strafe = false;
        info.dataFlag = sample.strafePrototype;
        info.approach = false;
        info.leftFootPhase = sample.leftFootPhase;
        info.rightFootPhase = sample.rightFootPhase;
        info.closeRange = false;
        info.strafeDir = 0;
        info.turnOnStart = false;
        if (!pathing) {
            c.smoothed = p;
            c.stuck = 0.0f;
            c.speed = c.speed < target ? std::fmin(c.speed + a * kDt, target)
                                       : std::fmax(c.speed - d * kDt, target);
            info.targetSpeed = target;
            info.nextSpeed = c.speed;
            info.wantsToMove = target >= 0.01f;
            info.pathDirection = UnitXZ(sample.inputHeading, facing);
            info.pathAngle = ClampPi(YawXZ(facing, info.pathDirection));
            info.inputAngle = ClampPi(YawXZ(facing, sample.inputHeading));
            info.pathLength = info.straightDistance = info.stopTargetX = info.positionToFocusAngle = 0.0f;
            info.stuckTime = 0.0f;
            continue;
        }
        c.smoothed = Vec4_Add(Vec4_Scale(c.smoothed, 1.0f - c.smoothing), Vec4_Scale(p, c.smoothing));
        while (c.index < kN - 1 && DistanceXZ(c.points[c.index], p) <= 1.5f) ++c.index;
        const float toPoint = DistanceXZ(c.points[c.index], p);
        const float remaining = toPoint + c.suffix[c.index];
        const Vec4 desired = UnitXZ(Vec4_Sub(c.points[c.index], p), facing);
        // The start/stop states with the default start (0.1 m) and stop (0.5 m) distances.
        const bool far = remaining >= 0.5f && maxSpeed != 0.0f && remaining >= 0.1f;
        c.state = c.state == 1 || c.state == 2 ? (far ? 2 : 3) : (far && maxSpeed > 0.0f ? 1 : 0);
        const bool moving = c.state == 1 || c.state == 2;
        if (sample.offMeshDistance >= 0.15f) target = std::fmax(target, 3.0f);
        const float t = moving ? target : 0.0f;
        c.speed = c.speed < t ? std::fmin(c.speed + a * kDt, t) : std::fmax(c.speed - d * kDt, t);
        const float ratio = maxSpeed > 0.01f ? std::fmin(c.speed / maxSpeed, 1.0f) : 0.0f;
        const float q = Dot3(sample.velocity, sample.velocity);
        c.moveDir = Vec4_WithW(q > 0.01f && LengthXZSq(c.moveDir) > 0.0f
                                   ? ms::RotateTowardRate(c.moveDir, desired, c.turnRate, kDt)
                                   : desired,
                               ratio);
        c.input.direction = c.moveDir;
        c.input.desiredFacing = moving ? desired : facing;
        info.targetSpeed = t;
        info.nextSpeed = c.speed;
        info.wantsToMove = moving;
        info.pathDirection = desired;
        info.pathAngle = ClampPi(YawXZ(facing, desired));
        info.inputAngle = 0.0f;
        info.pathLength = remaining;
        const bool bend = c.index + 1 < kN && DotXZ(Vec4_Sub(c.points[c.index], p), c.segment[c.index]) <
                                                  c.straightCos * toPoint * c.segmentLength[c.index];
        info.straightDistance = toPoint + (bend ? 0.0f : c.straightRun[c.index]);
        const Vec4 toLast = Vec4_Sub(c.points[kN - 1], p);
        info.stopTargetX = Dot3(toLast, sample.sideAxis);
        info.positionToFocusAngle = ClampPi(YawXZ(toLast, facing));
        info.strafeFacing =
            UnitXZ(ms::RotateTowardRate(info.strafeFacing, Vec4_Neg(desired), 3.14159265f, kDt),
                   Vec4_Set(0, 0, -1, 0));
        const Vec4 moved = Vec4_Sub(p, c.smoothed);
        c.stuck = sample.runMove && Dot3(moved, moved) < 0.005625f ? std::fmin(c.stuck + kDt, 61.0f) : 0.0f;
        info.stuckTime = std::fmax(c.stuck - 1.0f, 0.0f);
    }
    for (int i = 0; i < kCreatures; ++i) {
        Creature& c = g_creatures[i];
        c.savedMoveDir = c.moveDir;
        c.savedFacing = c.input.desiredFacing;
        c.speed = std::fmin(i < kPathing ? c.sample.creatureMaxSpeed : 10.0f, c.speed);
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
    void V(Vec4 v) { F(Vec4_GetX(v)), F(Vec4_GetY(v)), F(Vec4_GetZ(v)), F(Vec4_GetW(v)); }
    void I(int64_t i) { Bytes(&i, sizeof i); }
};

void DigestController(Digest& d, const ms::LocomotionController& c, const goMoveInput& input) {
    const ms::LocomotionInfo& i = c.info;
    d.V(input.direction), d.V(input.desiredFacing), d.I(input.buttons);
    d.V(c.moveDir), d.V(c.outFacing), d.V(c.smoothedPosition), d.V(c.desiredDir);
    d.F(c.currentSpeed), d.F(c.targetSpeed), d.F(c.stuckTime), d.F(c.remaining), d.F(c.lookAhead);
    d.F(c.moveTurnRate), d.F(c.facingTurnRate), d.I(c.state), d.I(c.path.index), d.I(c.flags);
    d.F(i.TargetSpeed), d.F(i.NextSpeed), d.I(i.IsPathingEnabled), d.I(i.IsTraversalApproachEnabled);
    d.I(i.IsStartingApproach), d.I(i.WantsToMove), d.I(i.HasFocus), d.V(i.FocusDirection),
        d.V(i.PathDirection);
    d.V(i.StrafeFacing), d.F(i.PathAngle), d.F(i.InputAngle), d.F(i.FocusAngle), d.F(i.PositionToFocusAngle);
    d.F(i.PathLength), d.F(i.PathStraightDistance), d.F(i.LeftFootPhase), d.F(i.RightFootPhase);
    d.F(i.PathfindStopTargetXDistance), d.I(i.IsStrafe), d.I(i.DataFlag), d.I(i.IsCloseRangeApproach);
    d.I(i.TurnOnStart), d.I(i.LocoStrafeDir), d.F(i.StuckTime);
}

// What the tolerance check compares: per creature, where it stands and faces (walking scene, every
// 100 frames) or what it publishes (still scene, last frame): x and z of each, the speed ratio.
constexpr int kSnapshotFloats = 5;
constexpr int kWalkFrames = 400, kStillFrames = 120, kWalkSnapshots = kWalkFrames / 100;
constexpr int kReferenceFloats = (kWalkSnapshots + 1) * kCreatures * kSnapshotFloats;
#include "bench/creatures/bench_locomotion_reference.h"
static_assert(sizeof kReference / sizeof kReference[0] == kReferenceFloats);

void Snapshot(float* out, bool walk, const ms::LocomotionController& c, const ms::LocomotionCreatureSample& s,
              const goMoveInput& input) {
    const Vec4 where = walk ? s.position : input.direction;
    const Vec4 facing = walk ? Vec4_Neg(s.zAxis) : input.desiredFacing;
    const float values[kSnapshotFloats] = {Vec4_GetX(where), Vec4_GetZ(where), Vec4_GetX(facing),
                                           Vec4_GetZ(facing), c.GetSpeedRatio()};
    std::memcpy(out, values, sizeof values);
}

uint64_t RunDigest(bool walk, int frames, float* snapshots) {
    SetUpScene();
    for (int i = 0; i < kCreatures; ++i) {
        g_creatures[i].input = goMoveInput{};
        g_creatures[i].sample.runMove = false;
        // A third of the walkers ask for the turn blend (its start, the turn on start).
        g_creatures[i].sample.turnBlendRequest = walk && i < kPathing && i % 3 == 0;
        if (walk && i % 4 == 1)
            ms::LocomotionController::Find(OwnerOf(i))
                ->SetFocus(ms::LocomotionFocus::Point(Vec4_Set(0, 0, -20, 1)));
    }
    Digest d;
    for (int f = 0; f < frames; ++f) {
        ms::LocomotionController::UpdateEarlyAll();
        ms::LocomotionController::UpdateLateAll();
        for (int i = 0; i < kCreatures; ++i) {
            const ms::LocomotionController& c = *ms::LocomotionController::Find(OwnerOf(i));
            DigestController(d, c, g_creatures[i].input);
            if (!walk) {
                if (f + 1 == frames)
                    Snapshot(snapshots + i * kSnapshotFloats, false, c, g_creatures[i].sample,
                             g_creatures[i].input);
                continue;
            }
            ms::LocomotionCreatureSample& s = g_creatures[i].sample;
            const Vec4 v =
                Vec4_Set(Vec4_GetX(c.moveDir) * c.currentSpeed, 0, Vec4_GetZ(c.moveDir) * c.currentSpeed, 0);
            s.velocity = v;
            s.position = Vec4_Add(s.position, Vec4_Scale(v, kDt));
            if (Vec4_GetX(c.outFacing) != 0.0f || Vec4_GetZ(c.outFacing) != 0.0f)
                s.zAxis = Vec4_Neg(c.outFacing);
            s.runMove = c.currentSpeed > 0.5f;
            const float a = 0.1f * float(i) + 0.02f * float(f);
            s.inputHeading = Vec4_Set(std::sin(a), 0, std::cos(a), 1);
            if ((f + 1) % 100 == 0)
                Snapshot(snapshots + ((f + 1) / 100 * kCreatures + i) * kSnapshotFloats, true, c, s,
                         g_creatures[i].input);
        }
    }
    Teardown();
    return d.h;
}

void Locomotion_Digest(benchmark::State& state) {
    uint64_t still = 0, walking = 0;
    static float snapshots[kReferenceFloats];
    for (auto _ : state) {
        still = RunDigest(false, kStillFrames, snapshots);
        walking = RunDigest(true, kWalkFrames, snapshots);
    }
    if (const char* print = std::getenv("WYRM_LOCOMOTION_REFERENCE"); print != nullptr && print[0] == '1') {
        for (int k = 0; k < kReferenceFloats; ++k)
            std::printf("%a,%s", double(snapshots[k]),
                        k % kSnapshotFloats == kSnapshotFloats - 1 ? "\n" : " ");
    }
    float worst = 0.0f;
    for (int k = 0; k < kReferenceFloats; ++k)
        worst = std::fmax(worst, std::fabs(snapshots[k] - kReference[k]));
    char text[128];
    std::snprintf(text, sizeof text, "digest still %016llx walking %016llx, off the reference by %.2g%s",
                  (unsigned long long)still, (unsigned long long)walking, double(worst),
                  worst <= 1e-5f ? "" : " (over 1e-5: a wrong step)");
    state.SetLabel(text);
    if (!(worst <= 1e-5f)) state.SkipWithError(text);
}

BENCHMARK(Locomotion_Ours)->Name("LocomotionFrame40/ours:locomotion-controller");
BENCHMARK(Locomotion_Floor)->Name("LocomotionFrame40/floor:plain-loop");
BENCHMARK(Locomotion_Digest)->Name("LocomotionFrame40/digest")->Iterations(1);

} // namespace
