// The vehicle kinds in the physics server's types table, boats made by a physics context, the
// look-ups on a game object and the phases a boat hears from the server's step.
#include "gameplay/vehicles/tests/boat_test_support.h"

#include "core/text/string_hash.h"
#include "core/threads/tests/job_test_support.h"
#include "engine/physics/physics_server.h"
#include "engine/physics/tests/physics_test_support.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Client parms for boats and cars share this identity; the kind is told apart by the hashed name
// in the record.
constexpr uint32_t kVehicleCustomIdentity =
    physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);

// The parm is initialised with the address of its neighbour `record`, so a KindParm has to stay in
// place as long as a client made from it is in use.
struct KindParm {
    dc::tPhysicsCustomClient record{};
    dc::ClientBase::ClientParmBase parm{};
    explicit KindParm(const char* kind) {
        record.Type = StringHash64NoCase(kind);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(dc::InitTypeParm(&parm, kVehicleCustomIdentity, "vehicle", &record, 82));
    }
};

// A custom client of another update group, and a car stand-in: a vehicle that is not a boat.
class OtherClient final : public physics::CustomClient {
public:
    using CustomClient::CustomClient;
    bool Activate(physics::ClientArrays*, uint8_t) override { return true; }
    void Deactivate(physics::ClientArrays*, uint8_t) override {}
    void OnPhysicsStep(const physics::StepInfo&) override {}
    // A boat answers 1 here, so a look-up for vehicles has to pass over this client even when it
    // comes first in the list.
    int32_t GetCustomType() override { return 4; }
};
// It is a full Vehicle that does nothing, so what the base class does by itself can be seen;
// `applied` counts the calls the base makes back into it.
class CarDouble final : public tb::Vehicle {
public:
    using Vehicle::Vehicle;
    bool Activate(physics::ClientArrays*, uint8_t) override { return true; }
    void Deactivate(physics::ClientArrays*, uint8_t) override {}
    void OnPhysicsStep(const physics::StepInfo&) override {}
    void ResetTransform() override {}
    void PostSimulate(const physics::StepInfo&) override {}
    void ReadDriverInput(const void*, const PadInputState*, goGameObject*) override {}
    void ResetToLastGood() override {}
    bool IsSimulationReady(const physics::StepInfo&) override { return true; }
    int32_t GetVehicleType() override { return tb::kVehicleCar; }
    void ApplyTransform() override { ++applied; }
    int applied = 0;
};

// The kind table and the boat host are shared by the whole process, so they are reset on both
// sides of a test. Contexts, objects and records belong to the fixture and outlive the clients
// that a test puts on its stack.
class Vehicles : public testing::Test {
protected:
    void SetUp() override {
        physicstest::StartMemory();
        dc::InstallSchema();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(1);
        // Clearing the table here is what lets a test rely on no kind being known until it
        // registers one.
        physics::CustomClientTypes_Reset();
        boattest::World::Current() = &world_;
        boattest::InstallHost();
        svrMultiClientParm parm{};
        parm.typeWord = physics::kPhysicsServerId | kSvrContextBit;
        context_ = static_cast<physics::Context*>(server_.NewContext(&parm, nullptr));
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(server_.InitContext(context_, nullptr));
    }
    void TearDown() override {
        // The contexts go first, while the boat host and the world are still there for clients
        // that remain in them. The scheduler is ended before the frame region is released.
        server_.DestroyAllContexts();
        physics::CustomClientTypes_Reset();
        tb::Boat_Host() = tb::BoatHost{};
        boattest::World::Current() = nullptr;
        scheduler_.reset();
        FrameRegion_Release();
    }
    /// An object whose physics client list holds `clients` in that order.
    goGameObject* ObjectWith(std::vector<goClient*> clients) {
        // Records and objects are held by pointer, so their addresses stay the same when the
        // vectors grow.
        records_.push_back(std::make_unique<goInstanceRecord>());
        goInstanceRecord* r = records_.back().get();
        r->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(r->name, "GO_Boat", sizeof r->name - 1);
        objects_.push_back(
            std::make_unique<goGameObject>(reinterpret_cast<svrClientParm*>(r), nullptr, nullptr));
        goGameObject* object = objects_.back().get();
        // Server ids count from 1, so the list of server n is at index n - 1.
        goClient** link = &object->clientLists[physics::kPhysicsServerId - 1];
        // Each client is hung on the link of the one before it, which keeps the given order. A
        // client's old link is overwritten, so it should be taken off one object before it joins a
        // longer list on another.
        for (goClient* c : clients) *link = c, link = &c->objectLink;
        *link = nullptr;
        return object;
    }
    // Tests call this before they end, because their clients are locals while the object lives
    // until the fixture is destroyed; otherwise its list would point to clients that are gone.
    void Unlink(goGameObject* object) { object->clientLists[physics::kPhysicsServerId - 1] = nullptr; }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    physics::Server server_;
    physics::Context* context_ = nullptr;
    boattest::World world_;
    std::vector<std::unique_ptr<goInstanceRecord>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
};

TEST_F(Vehicles, OnlyRegisteredKindsAreMadeAndABoatTakesTheFirstFreeSlot) {
    KindParm boat("Boat");
    // The same parm succeeds further down, so the null here is due to the empty table alone.
    EXPECT_EQ(context_->CreateClient(&boat.parm, nullptr), nullptr) << "nothing registered yet";
    ASSERT_TRUE(tb::VehicleKinds_Register());
    // Registering twice reports success, which lets a restart call it without first asking whether
    // the row exists.
    EXPECT_TRUE(tb::VehicleKinds_Register()) << "a second start-up keeps its row";
    ASSERT_NE(physics::CustomClientTypes_Find(StringHash64NoCase("Boat")), nullptr);

    KindParm car("Car");
    EXPECT_EQ(context_->CreateClient(&car.parm, nullptr), nullptr) << "the car is not registered";
    goClient* made = static_cast<goClient*>(context_->CreateClient(&boat.parm, nullptr));
    ASSERT_NE(made, nullptr);
    // The casts are unchecked and rely on the kind being "Boat"; they go down one class at a time
    // from the client to the vehicle.
    auto* vehicle = static_cast<tb::Vehicle*>(static_cast<physics::CustomClient*>(made));
    EXPECT_EQ(vehicle->GetVehicleType(), tb::kVehicleBoat);
    EXPECT_EQ(vehicle->GetCustomType(), 1);
    context_->DestroyClient(made);
}

TEST_F(Vehicles, LookUpsFindTheFirstVehicleAndOnlyABoatIsActive) {
    KindParm parm("Boat");
    OtherClient other(&parm.parm, nullptr);
    tb::Boat boat(&parm.parm, nullptr);
    // The client that is no vehicle stands first, so a look-up that stopped at the first custom
    // client would fail.
    goGameObject* object = ObjectWith({&other, &boat});
    EXPECT_EQ(tb::Vehicle::FindOnGameObject(object), &boat) << "the second custom client is the vehicle";
    EXPECT_EQ(tb::Vehicle::FindActiveOnGameObject(object), &boat);
    Unlink(object);

    // The car is built from the "Boat" parm, so the look-ups below can tell it from a boat only by
    // the type it reports itself.
    CarDouble car(&parm.parm, nullptr);
    goGameObject* carObject = ObjectWith({&car});
    EXPECT_EQ(tb::Vehicle::FindOnGameObject(carObject), &car);
    EXPECT_EQ(tb::Vehicle::FindActiveOnGameObject(carObject), nullptr) << "a car is not a boat";
    EXPECT_EQ(tb::Vehicle::FindOnGameObject(nullptr), nullptr);
    Unlink(carObject);

    // Only a boat tells how hard it is steered.
    boattest::SetStick(&world_.pad, 0.3f, 0.4f);
    // Activation connects the boat to its creature, through which the pad is found, so it has to
    // come before the stick is read. The stick (0.3, 0.4) then has strength 0.5.
    ASSERT_TRUE(boat.OnActivate());
    boat.ReadStickInput();
    object = ObjectWith({&other, &boat});
    EXPECT_NEAR(tb::Boat_SteeringStrengthOn(object), 0.5f, 0.01f);
    Unlink(object);
    carObject = ObjectWith({&car});
    EXPECT_EQ(tb::Boat_SteeringStrengthOn(carObject), 0.0f);
    Unlink(carObject);
    EXPECT_EQ(tb::Boat_SteeringStrengthOn(nullptr), 0.0f);

    // An outside move leaves the vehicle at rest and applies it.
    car.linearVelocity = tb::V3{1, 2, 3};
    // The old velocity belongs to the old place, so the base clears it and then has the subclass
    // apply the new transform exactly once.
    car.SetTransformFromOutside(boattest::PoseAt(tb::V3{5, 0, 0}));
    EXPECT_EQ(car.linearVelocity.y, 0.0f);
    EXPECT_EQ(car.applied, 1);
}

TEST_F(Vehicles, TheCurrentBoatIsNamedByIdAndOnlyABoatStillThereIsFound) {
    constexpr int32_t kPool = 57;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    KindParm parm("Boat");
    tb::Boat boat(&parm.parm, nullptr);
    CarDouble car(&parm.parm, nullptr);
    goGameObject* boatObject = ObjectWith({&boat});
    goGameObject* carObject = ObjectWith({&car});
    // The same boat hangs on two objects. That works here because it is the sole client of both,
    // and it shows that the failure below comes from the object having no id.
    goGameObject* loose = ObjectWith({&boat});
    // `loose` is left out, so it is a proper object with a boat that has no id in the pool.
    for (goGameObject* object : {boatObject, carObject})
        ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));

    tb::Boat::SetCurrentBoat(boatObject);
    EXPECT_EQ(tb::Boat::FindCurrentBoat(), &boat);
    // This object does have an id and is found; the result is null because its vehicle is not a
    // boat.
    tb::Boat::SetCurrentBoat(carObject);
    EXPECT_EQ(tb::Boat::FindCurrentBoat(), nullptr) << "a car is not a boat";
    tb::Boat::SetCurrentBoat(loose);
    EXPECT_EQ(tb::Boat::FindCurrentBoat(), nullptr) << "an object no id names";
    tb::Boat::SetCurrentBoat(boatObject);
    // The current boat was set while the object was still registered. The look-up goes through the
    // id each time, so it fails once the slot is given up, although the object itself still
    // exists.
    GameObjectPool_Unregister(boatObject);
    EXPECT_EQ(tb::Boat::FindCurrentBoat(), nullptr) << "the boat's object left its slot";
    tb::Boat::SetCurrentBoat(nullptr);
    EXPECT_EQ(tb::Boat::FindCurrentBoat(), nullptr);

    // The boat's object was unregistered above, so this is the last one in the pool before its id
    // is released.
    GameObjectPool_Unregister(carObject);
    GameObjectPool_ReleaseId(kPool, false);
    for (goGameObject* object : {boatObject, carObject, loose}) Unlink(object);
}

TEST_F(Vehicles, AClampedStepReachesTheBoatInThreePhases) {
    ASSERT_TRUE(tb::VehicleKinds_Register());
    KindParm parm("Boat");
    goClient* made = static_cast<goClient*>(context_->CreateClient(&parm.parm, nullptr));
    ASSERT_NE(made, nullptr);
    auto* boat = static_cast<tb::Boat*>(static_cast<physics::CustomClient*>(made));
    ASSERT_TRUE(boat->Activate(nullptr, physics::kCustomClientSubKind));
    // Activation alone does not bring the boat its phases in this test; it has to be in an update
    // group for the server's step to call it.
    ASSERT_TRUE(physics::UpdateGroups_Push(boat));
    boat->OnStateChanged(tb::eInBoat);

    struct Case {
        float frame;
        int expectedPoseWrites; // phase 0 writes the pose, phase 1 syncs it, phase 2 is idle
        int expectedSyncs;
    };
    // At most 255 sub-steps of 1/28 s: 20 s are clamped and phase 2 changes nothing.
    for (const Case c : {Case{1.0f / 30.0f, 2, 1}, Case{20.0f, 2, 1}}) {
        SCOPED_TRACE(c.frame);
        // The counters start again for each frame, since activation and the frame before it may
        // have added to them.
        world_.body.poseWrites = 0;
        world_.syncs = 0;
        // 255 sub-steps of 1/28 s come to about 9.1 s, so the 20 s frame is cut to that, and the
        // boat still gets each phase once and not once per sub-step.
        const physics::StepTiming timing = server_.Step(c.frame);
        EXPECT_EQ(world_.body.poseWrites, c.expectedPoseWrites);
        EXPECT_EQ(world_.syncs, c.expectedSyncs);
        // One bit stands for each phase sent: 3 is phases 0 and 1, and 7 adds phase 2, which goes
        // out when the step leaves time over.
        EXPECT_EQ(server_.PhasesSent(), timing.leftover ? 7u : 3u);
    }
    // The boat leaves its update group before it is destroyed, so the group does not keep a
    // pointer to a client that is gone.
    physics::UpdateGroups_Remove(boat);
    context_->DestroyClient(made);
}

} // namespace
