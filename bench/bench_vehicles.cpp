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
        boattest::World::Current() = &world;
        boattest::InstallHost();
        world.body.hasFloor = true;
        world.body.floorY = -0.5f;
        world.body.hasWall = true;
        world.body.wallPoint = tb::V3{0, 0, -1000};
        world.body.wallNormal = tb::V3{0, 0, 1};
        boat = std::make_unique<tb::Boat>(&parm, nullptr);
        boat->OnActivate();
        boat->OnStateChanged(tb::eInBoat);
    }
    ~Rig() {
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
        const float a = float(i++ & 255) * 0.05f;
        boattest::SetStick(&rig.world.pad, std::sin(a) * 0.7f, 0.7f);
        rig.boat->UpdateThrust();
        rig.boat->UpdateSteeringTorque();
        rig.boat->OnPhysicsStep(physics::StepInfo{0, kDt, 1});
        boattest::FakeBody& b = rig.world.body;
        bm::SetRow(&b.pose, 3, bm::Add(bm::Position(b.pose), bm::Scale(b.linear, kDt)), 1);
        rig.boat->OnPhysicsStep(physics::StepInfo{1, kDt, 1});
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
        const Mat44 m = body.WorldMatrix();
        const tb::V3 p = bm::Position(m);
        benchmark::DoNotOptimize(
            body.SphereCast(bm::Add(p, tb::V3{0, 1, 0}), bm::Sub(p, tb::V3{0, 5, 0}), 0.2f, &hit));
        benchmark::DoNotOptimize(body.SphereCast(p, bm::Add(p, tb::V3{0, 0, -5}), 0.5f, &hit));
        body.SetPose(m);
        body.SetVelocities(body.LinearVelocity(), tb::V3{});
        body.SetPose(body.WorldMatrix());
        benchmark::DoNotOptimize(b.pose);
    }
}
BENCHMARK(BoatStep_Floor)->Name("BoatStep/floor:casts_and_pose")->Unit(benchmark::kNanosecond);

} // namespace
