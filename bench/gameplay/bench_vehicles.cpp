// One boat's physics update (phase 0, the world step as the body's own velocity, phase 1) being
// rowed and steered, with its body and casts answered by the test double (a floor, a wall ahead).
// The floor is the double's work alone for one update: the two casts and the pose reads and
// writes any boat step makes; the boat's own cost is the difference. Target: under 2 us a step.
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema.h"
#include "gameplay/vehicles/tests/boat_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

namespace bm = tb::boatmath;

// Members are declared so that the world, record and parm exist before the boat is built from
// them. A pointer to the world is published in the constructor, so a Rig must stay at one address
// and only one may be live at a time.
struct Rig {
    boattest::World world;
    dc::tPhysicsCustomClient record{};
    dc::ClientBase::ClientParmBase parm{};
    std::unique_ptr<tb::Boat> boat;
    Rig() {
        Thread_RegisterMain();
        dc::InstallSchema();
        record.Type = StringHash64NoCase("Boat");
        dc::InitTypeParm(&parm, physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift),
                         "boat", &record, 82);
        // The world is published before the host is installed and the boat is built and activated,
        // so that it is already current if either of them asks for it.
        boattest::World::Current() = &world;
        boattest::InstallHost();
        world.body.hasFloor = true;
        world.body.floorY = -0.5f;
        world.body.hasWall = true;
        // The wall stands 1000 units down -z and faces back along +z, far enough that a 5-unit
        // cast from the origin doesn't reach it.
        world.body.wallPoint = tb::V3{0, 0, -1000};
        world.body.wallNormal = tb::V3{0, 0, 1};
        boat = std::make_unique<tb::Boat>(&parm, nullptr);
        boat->OnActivate();
        boat->OnStateChanged(tb::eInBoat);
    }
    ~Rig() {
        // Teardown runs in reverse of setup: the boat is destroyed while its host and world are
        // still in place, then the host is emptied, and last the world pointer is cleared, because
        // it would dangle once this Rig is gone.
        boat.reset();
        tb::Boat_Host() = tb::BoatHost{};
        boattest::World::Current() = nullptr;
    }
};

constexpr float kDt = 1.0f / 30.0f;

void BoatStep_Ours(benchmark::State& state) {
    Rig rig;
    int i = 0;
    for (auto _ : state) {
        // The angle runs from 0 to 12.75 radians over 256 steps, about two full turns of the sine,
        // so the stick sways between -0.7 and 0.7 sideways with a constant 0.7 on the other axis.
        const float a = float(i++ & 255) * 0.05f;
        boattest::SetStick(&rig.world.pad, std::sin(a) * 0.7f, 0.7f);
        rig.boat->UpdateThrust();
        rig.boat->UpdateSteeringTorque();
        rig.boat->OnPhysicsStep(physics::StepInfo{0, kDt, 1});
        boattest::FakeBody& b = rig.world.body;
        // Only the position row moves between the phases, by velocity times the step, with its
        // last element kept at 1. Without this, phase 1 would see the pose that phase 0 left.
        bm::SetRow(&b.pose, 3, bm::Add(bm::Position(b.pose), bm::Scale(b.linear, kDt)), 1);
        rig.boat->OnPhysicsStep(physics::StepInfo{1, kDt, 1});
        // After every 1024 steps, about 34 simulated seconds, the boat returns to the origin.
        // Reaching the wall sooner would take an average of over 29 units a second. The velocities
        // are not reset with the pose.
        if ((i & 1023) == 0) b.pose = boattest::PoseAt(tb::V3{0, 0, 0});
        benchmark::DoNotOptimize(b.pose);
    }
}
BENCHMARK(BoatStep_Ours)->Name("BoatStep/ours:phase0_phase1")->Unit(benchmark::kNanosecond);

void BoatStep_Floor(benchmark::State& state) {
    Rig rig;
    boattest::FakeBody& b = rig.world.body;
    tb::BoatBody& body = b;
    tb::BoatHit hit;
    for (auto _ : state) {
        // With the body at the origin the first cast runs from y = 1 down to y = -5 and crosses
        // the floor at -0.5, while the second looks 5 units along -z and ends well short of the
        // wall.
        const Mat44 m = body.WorldMatrix();
        const tb::V3 p = bm::Position(m);
        benchmark::DoNotOptimize(
            body.SphereCast(bm::Add(p, tb::V3{0, 1, 0}), bm::Sub(p, tb::V3{0, 5, 0}), 0.2f, &hit));
        benchmark::DoNotOptimize(body.SphereCast(p, bm::Add(p, tb::V3{0, 0, -5}), 0.5f, &hit));
        // The pose just read is written back, and the linear velocity likewise below, so the body
        // does not drift and successive passes do the same work.
        body.SetPose(m);
        body.SetVelocities(body.LinearVelocity(), tb::V3{});
        body.SetPose(body.WorldMatrix());
        benchmark::DoNotOptimize(b.pose);
    }
}
BENCHMARK(BoatStep_Floor)->Name("BoatStep/floor:casts_and_pose")->Unit(benchmark::kNanosecond);

} // namespace

// ws::Controller::Update for the two players' pads (no control system applied, meters on),
// against a plain loop of the same per-frame arithmetic over the same pad values: the 32
// channel timers and the three meters.
#include "gameobjects/creatures/go_control_systems.h"
#include "platform/input/pad_input_state.h"

namespace {

struct Pads {
    PadInputState pads[2];
    Pads() {
        // The tuning is set globally, not per pad. Its 0.25 s window and threshold of 100 appear
        // again as literals in the plain loop, so a change here must be made there too.
        ws::ControllerTuning t;
        t.doubleTapWindow = 0.25f;
        t.analogPressThreshold = 100;
        t.stickRotationDecay = t.secondStickDecay = t.mashDecay = 0.5f;
        ws::ControllerTuning_Set(t);
        for (PadInputState& p : pads) {
            p = PadInputState{};
            p.Construct();
        }
    }
    void Press(int frame) {
        for (PadInputState& p : pads) {
            // The low three bits of the frame pick the control and its lowest bit the value, so
            // controls 1, 3, 5 and 7 are given 255 and controls 0, 2, 4 and 6 are given 0.
            p.recordB.SetControl(frame & 7, (frame & 1) ? 255 : 0);
            // Control 20 sweeps from 128 to 191 every 64 frames, so it changes each frame but
            // stays above the press threshold of 100.
            p.recordB.SetControl(20, uint32_t(128 + (frame & 63)));
        }
    }
};

void ControllerUpdate_Ours(benchmark::State& state) {
    Pads pads;
    ws::Controller a(&pads.pads[0]), b(&pads.pads[1]);
    a.Frame().flags |= ws::kFrameMetersOn;
    b.Frame().flags |= ws::kFrameMetersOn;
    int frame = 0;
    for (auto _ : state) {
        pads.Press(frame++);
        a.Update(1.0f / 30.0f);
        b.Update(1.0f / 30.0f);
        benchmark::DoNotOptimize(a.Frame().heldTime[0] + b.Frame().mashMeter);
    }
}
BENCHMARK(ControllerUpdate_Ours)->Name("ControllerUpdate2/ours:update")->Unit(benchmark::kNanosecond);

void ControllerUpdate_Floor(benchmark::State& state) {
    Pads pads;
    struct Plain {
        float held[32], pressure[32], since[32];
        uint32_t previous, taps;
        float meters[3], lastLeft[2], lastRight[2];
    } plain[2] = {};
    int frame = 0;
    const float dt = 1.0f / 30.0f;
    auto length = [](float x, float y) { return std::sqrt(x * x + y * y); };
    for (auto _ : state) {
        pads.Press(frame++);
        for (int k = 0; k < 2; ++k) {
            const PadInputState& pad = pads.pads[k];
            Plain& s = plain[k];
            const uint32_t down = pad.Selected().buttons & pad.GetEnabledMask();
            // Bits that are down now but were not last frame: the press edges. Holding a button
            // therefore counts as one press, not one per frame.
            const uint32_t pressed = down & ~s.previous;
            uint32_t values[32];
            pad.GetValues(values, 32);
            for (int i = 0; i < 32; ++i) {
                const uint32_t bit = 1u << i;
                s.held[i] = (down & bit) ? s.held[i] + dt : 0;
                if (pressed & bit) {
                    // The timer holds the time since the last press. Presses on frames 0 and 5
                    // leave four frames of 1/30 s between them, 0.133 s, which is under 0.25 and
                    // marks a double tap.
                    if (s.since[i] >= 0 && s.since[i] < 0.25f) s.taps |= bit;
                    s.since[i] = 0;
                } else {
                    s.since[i] += dt;
                }
                // The value must exceed 100 for the time to build up; exactly 100 clears it.
                s.pressure[i] = float(values[i]) > 100 ? s.pressure[i] + dt : 0;
            }
            const PadStick& l = pad.sticks[kPadStickLeft];
            const PadStick& r = pad.sticks[kPadStickRight];
            const float lc = length(l.outX - s.lastLeft[0], l.outUp - s.lastLeft[1]);
            // The meter gains 0.2 per unit of stick travel since the last frame and loses 0.5 a
            // second, never going below zero. With the stick at rest, 0.1 drains in about six
            // frames.
            s.meters[0] = std::fmax(0.0f, s.meters[0] + 0.2f * lc - 0.5f * dt);
            s.meters[1] = std::fmax(
                0.0f,
                s.meters[1] + 0.2f * length(r.outX - s.lastRight[0], r.outUp - s.lastRight[1]) - 0.2f * dt);
            // Several presses among the low eight buttons in one frame still add 1 in total, and
            // that 1 takes two seconds, 60 frames, to drain.
            s.meters[2] = std::fmax(0.0f, s.meters[2] + ((pressed & 0xFF) ? 1.0f : 0.0f) - 0.5f * dt);
            // Saved only after both stick meters are worked out, because they measure travel from
            // the previous frame's position.
            s.lastLeft[0] = l.outX, s.lastLeft[1] = l.outUp, s.lastRight[0] = r.outX,
            s.lastRight[1] = r.outUp;
            s.previous = down;
        }
        benchmark::DoNotOptimize(plain[0].held[0] + plain[1].meters[2]);
    }
}
BENCHMARK(ControllerUpdate_Floor)->Name("ControllerUpdate2/floor:plain_loop")->Unit(benchmark::kNanosecond);

} // namespace
