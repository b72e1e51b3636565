// libFuzzer target of the boat's tuning record: the input is a package block that starts with a
// tBoatVehicle; each list's pointer word is taken as an offset into the block (inside or not). A
// boat is activated with it on a flat floor and rowed for 60 steps by a scripted stick; nothing
// may read outside the block, and the pose must stay finite or be refused.
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema.h"
#include "gameplay/vehicles/tests/boat_test_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

void PointInto(dc::Array<float>* list, uint8_t* base) {
    uint32_t offset = list->words[0];
    const uint32_t count = list->Count() % 64;
    const uintptr_t address = reinterpret_cast<uintptr_t>(base) + offset;
    float* data;
    std::memcpy(&data, &address, sizeof(data));
    list->Set(data, count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        Thread_RegisterMain(); // the boat runs on the main thread
        dc::InstallSchema();
        tb::SetDebugSink(&Quiet);
        return true;
    }();
    (void)ready;
    if (size < sizeof(tb::tBoatVehicle)) return 0;

    boattest::World world;
    // The block holds the record at its own alignment.
    alignas(8) static uint8_t storage[1 << 16];
    const size_t n = size < sizeof(storage) ? size : sizeof(storage);
    std::memcpy(storage, data, n);
    auto* record = reinterpret_cast<tb::tBoatVehicle*>(storage);
    PointInto(&record->ForwardDirectionalScaleSignedTargetSpeedList, storage);
    PointInto(&record->ForwardDirectionalScaleAngleList, storage);
    PointInto(&record->BackwardDirectionalScaleSignedTargetSpeedList, storage);
    PointInto(&record->BackwardDirectionalScaleAngleList, storage);
    static const tb::tBoatVehicle* s_record;
    static WadDataView s_view;
    s_record = record;
    s_view = WadDataView{storage, storage + n};

    boattest::World::Current() = &world;
    boattest::InstallHost();
    tb::Boat_Host().findParams = [](void*, WadDataView* view) {
        *view = s_view;
        return s_record;
    };
    world.body.hasFloor = true;
    world.body.floorY = -0.5f;
    world.body.hasWall = true;
    world.body.wallPoint = tb::V3{0, 0, -20};
    world.body.wallNormal = tb::V3{0, 0, 1};

    dc::tPhysicsCustomClient type{StringHash64NoCase("Boat")};
    dc::ClientBase::ClientParmBase parm{};
    dc::InitTypeParm(&parm, physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift),
                     "boat", &type, 82);
    tb::Boat boat(&parm, nullptr);
    if (boat.OnActivate()) {
        boat.OnStateChanged(tb::eInBoat);
        for (int i = 0; i < 60; ++i) {
            const float angle = float(i) * 0.2f;
            boattest::SetStick(&world.pad, std::sin(angle), std::cos(angle * 0.5f));
            boat.UpdateThrust();
            boat.UpdateSteeringTorque();
            const float dt = 1.0f / 30.0f;
            boat.OnPhysicsStep(physics::StepInfo{0, dt, 1});
            tb::boatmath::SetRow(&world.body.pose, 3,
                                 tb::boatmath::Add(tb::boatmath::Position(world.body.pose),
                                                   tb::boatmath::Scale(world.body.linear, dt)),
                                 1);
            boat.OnPhysicsStep(physics::StepInfo{1, dt, 1});
        }
        boat.OnDeactivate();
    }
    tb::Boat_Host() = tb::BoatHost{};
    boattest::World::Current() = nullptr;
    return 0;
}
