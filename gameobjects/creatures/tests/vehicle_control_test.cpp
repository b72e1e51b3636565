// The vehicle controller's hold on its rider's controls and its frame: the controls taken with the
// vehicle set and given back on foot, the rider's input into the vehicle creature and the
// vehicle driven from the first seat.
#include "gameobjects/creatures/ai/go_reactive_controller.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/tests/control_systems_fixture.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"

#include <memory>
#include <vector>

namespace {

using namespace gotest;

// One call of the vehicle update hook with the arguments it was given. The pointers are compared
// by identity and not owned.
struct Drive {
    goGameObject* object;
    const ws::Controller* controls;
    const void* tuning;
    goSoldier* driver;
};
struct Seen {
    std::vector<Drive> drives;
    std::vector<std::pair<goSoldier*, goSoldier*>> dismounts;
    std::vector<goSoldier*> interests;
};
// One static record, because the hook lambdas capture nothing; SetUp empties it for each test.
Seen& Saw() {
    static Seen seen;
    return seen;
}

class VehicleControlTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        Saw() = Seen{};
        // Starts from the usual doubles and replaces three hooks, so the rest of the creature code
        // still finds its own.
        goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
        hooks.vehicleControlUpdate = [](goGameObject* object, const ws::Controller* controls,
                                        const void* given, goSoldier* driver) {
            Saw().drives.push_back({object, controls, given, driver});
        };
        hooks.dismountMove = [](goSoldier* carrier, goSoldier* rider) {
            Saw().dismounts.emplace_back(carrier, rider);
        };
        hooks.pointOfInterest = [](goSoldier* creature) { Saw().interests.push_back(creature); };
        goCreatureSeams_Install(&hooks);
        // The control systems are registered before ControlSystems_Activate below, which has to
        // find the on-foot set among them.
        ControlSystems_Register(systems.Record());

        seat = {};
        seatList[0] = &seat;
        boat.Type = 8;
        // The tuning's address is what the tests look for later, both in the pad and in the
        // recorded drives.
        boat.VehicleControls = &tuning;
        boat.SlotList.Set(seatList, 1);
        asset.AI = &boat;

        player = std::make_unique<goPlayer>();
        hero = MakeSoldier("Hero");
        player->Possess(hero);
        doubles().player = player.get();
        player->controlSystem = &pad;
        ASSERT_TRUE(ControlSystems_Activate(&pad, ws::CS_Follow)); // on foot: two analog rows
        vehicle.Possess(MakeSoldier("Boat"));
        // The data comes after the creature is possessed; it supplies the single seat and the
        // tuning.
        vehicle.SetData(&asset);
    }
    void TearDown() override {
        ControlSystems_Register({});
        // The vehicle goes first, while the player it may still owe controls to and the soldiers
        // it may seat exist. The player follows, its creature link cut by hand, and the world
        // comes last.
        vehicle.Shutdown();
        player->creature = nullptr;
        player.reset();
        CreatureWorld::TearDown();
    }
    // Tells the two control sets apart: the on-foot set has two analog rows, the vehicle set none.
    uint32_t AnalogRows() const { return pad.ControlTables().analogCount; }

    ctltest::Fixture systems;
    ws::Controller pad{nullptr};
    dc::tActionVehicle tuning{};
    dc::tAIVehicle::tSlot seat{};
    dc::tAIVehicle::tSlot* seatList[1] = {};
    dc::tAIVehicle boat{};
    dc::tCreature asset{};
    std::unique_ptr<goPlayer> player;
    goSoldier* hero = nullptr;
    // Declared last, so it is destroyed before the pad, the tuning and the asset that it points
    // to.
    goVehicleController vehicle;
};

TEST_F(VehicleControlTest, ARidersControlsDriveTheVehicleUntilItIsReleasedAndGetsThemBackOnFoot) {
    ASSERT_EQ(vehicle.GetSeatCount(), 1);
    goPassiveAI bystander;
    vehicle.TakeControlsFrom(&bystander);
    EXPECT_EQ(vehicle.controlSystem, nullptr) << "a brain without controls gives none";

    // The controls move and are not shared: the vehicle gets the pad, the player's pointer becomes
    // null, and the pad switches to the vehicle set with this vehicle's tuning.
    vehicle.TakeControlsFrom(player.get());
    EXPECT_EQ(vehicle.controlSystem, &pad);
    EXPECT_EQ(player->controlSystem, nullptr) << "the rider no longer holds them";
    EXPECT_EQ(pad.vehicleTuning, &tuning);
    EXPECT_EQ(AnalogRows(), 0u) << "the vehicle set";
    ws::Controller other(nullptr);
    // A second pad shows that a vehicle already holding controls neither swaps them nor takes the
    // rider's new ones. It is taken away again below, so that the return of the first pad can be
    // seen.
    player->controlSystem = &other;
    vehicle.TakeControlsFrom(player.get());
    EXPECT_EQ(vehicle.controlSystem, &pad) << "held controls are kept";
    player->controlSystem = nullptr;

    vehicle.SetPassenger(0, hero);
    // Undoes the whole hold in one call: the pad returns to the player in its on-foot set without
    // tuning, the seat is emptied and the rider is sent through the dismount move.
    vehicle.ReleaseControl();
    EXPECT_EQ(vehicle.controlSystem, nullptr);
    EXPECT_EQ(player->controlSystem, &pad);
    EXPECT_EQ(pad.vehicleTuning, nullptr);
    EXPECT_EQ(AnalogRows(), 2u) << "the on-foot set";
    EXPECT_EQ(vehicle.GetPassenger(0), nullptr);
    ASSERT_EQ(Saw().dismounts.size(), 1u);
    EXPECT_EQ(Saw().dismounts[0], std::make_pair(vehicle.creature, hero));
    vehicle.ReleaseControl();
    EXPECT_EQ(Saw().dismounts.size(), 1u) << "nothing held, nothing released";

    // A vehicle that goes gives held controls back, seated player or not.
    for (bool seated : {true, false}) {
        SCOPED_TRACE(seated ? "seated" : "unseated");
        goVehicleController ferry;
        ferry.Possess(MakeSoldier("Ferry"));
        ferry.SetData(&asset);
        // This works in the second round only because the first one gave the pad back to the
        // player.
        ferry.TakeControlsFrom(player.get());
        ASSERT_EQ(ferry.controlSystem, &pad);
        if (seated) ferry.SetPassenger(0, hero);
        ferry.Shutdown();
        EXPECT_EQ(player->controlSystem, &pad);
        EXPECT_EQ(AnalogRows(), 2u);
    }
}

TEST_F(VehicleControlTest, AVehicleThatGoesStopsTheMovesOfEveryCreatureRidingIt) {
    // Static, so that the lambda below can reach it without a capture; cleared at once because it
    // would survive a repeated run.
    static std::vector<const goSoldier*> reset;
    reset.clear();
    const goObjectSeamHooks usual = goObjectSeams_Installed();
    goObjectSeamHooks hooks = usual;
    hooks.moveSystemReset = [](goSoldier* creature) { reset.push_back(creature); };
    goObjectSeams_Install(&hooks);
    goSoldier* body = vehicle.creature;
    body->InitForPlay(0);                        // riders name it by its creature handle
    goSoldier* clinger = MakeSoldier("Clinger"); // riding it, its seat pose blocked: in no seat
    goSoldier* walker = MakeSoldier("Walker");   // riding nothing
    // Rides the body without being given a seat, so going through the seats alone would miss it.
    clinger->EnterAsPassenger(body);
    vehicle.SetPassenger(0, hero);
    // Forgets resets reported while the riders were being set up; only those from the shutdown
    // count.
    reset.clear();
    vehicle.Shutdown();
    EXPECT_EQ(reset, (std::vector<const goSoldier*>{clinger, hero, body}))
        << "the riders outside a seat, the seated, then the vehicle";
    (void)walker;
    // The hook set is put back, as the list it writes to belongs to this test alone.
    goObjectSeams_Install(&usual);
}

TEST_F(VehicleControlTest, EachFrameTheRidersInputMovesTheVehicleCreatureAndDrivesItsVehicle) {
    goSoldier* body = vehicle.creature;
    vehicle.Update();
    EXPECT_EQ(Saw().interests, std::vector<goSoldier*>{body});
    EXPECT_TRUE(Saw().drives.empty()) << "no controls held: the vehicle is not driven";

    vehicle.TakeControlsFrom(player.get());
    vehicle.SetPassenger(0, hero);
    // The x of 3 is looked for in the pad's creatureWorld, which shows that the update passes the
    // creature's placement on to the controls.
    body->localTransform.r[3] = Vec4_Set(3.0f, 0.0f, 1.0f, 1.0f);
    ws::ControllerFrame& frame = pad.Frame();
    frame.referenceMatrix.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    struct Row {
        float move, turn;
        int32_t contact;
        float expectedUpY;
        const char* why;
    } rows[] = {
        {0.5f, 0.0f, 1, 0.8f, "moving on the ground: its normal, its own facing"},
        {0.0f, 0.7f, 3, 1.0f, "a still stick keeps the input; off the ground: straight up"},
    };
    // With 0.8 in y and 0.6 in z the ground normal leans, so its y can be told from the 1.0 of
    // straight up.
    body->attachValue[1] = 0.8f;
    body->attachValue[2] = 0.6f;
    // Starts from zero, so the direction found after the first row can only have come from the
    // stick.
    body->GetMoveState()->direction = Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
    // The rows depend on their order: the second leaves the move stick at 0 and still expects the
    // weight of 0.5 that the first one stored.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Saw().drives.clear();
        body->attachState = row.contact;
        frame.stickMagnitude[0] = row.move;
        frame.stickDirection[0][0] = 1.0f;
        frame.stickMagnitude[1] = row.turn;
        frame.stickDirection[1][0] = -1.0f;
        vehicle.Update();
        EXPECT_NEAR(pad.UpVector()[1], row.expectedUpY, 1e-6f);
        EXPECT_NEAR(Vec4_GetX(pad.creatureWorld.r[3]), 3.0f, 1e-6f);
        const goMoveInput* input = body->GetMoveState();
        EXPECT_NEAR(Vec4_GetX(input->direction), 1.0f, 1e-6f);
        EXPECT_NEAR(Vec4_GetW(input->direction), 0.5f, 1e-6f) << "the last positive weight";
        EXPECT_NEAR(Vec4_GetW(body->locomotionInput.desiredMove), 0.5f, 1e-6f);
        // With the turn stick at 0.7 its direction of -1 in x becomes the facing. At 0 the
        // creature's own facing, -1 in z, is used instead.
        EXPECT_NEAR(Vec4_GetX(input->desiredFacing), row.turn > 0.0f ? -1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(Vec4_GetZ(input->desiredFacing), row.turn > 0.0f ? 0.0f : -1.0f, 1e-6f)
            << "the creature's own facing without a turn";
        EXPECT_NEAR(Vec4_GetZ(input->frameVector), 1.0f, 1e-6f);
        ASSERT_EQ(Saw().drives.size(), 1u);
        const Drive& drive = Saw().drives[0];
        EXPECT_EQ(drive.object, body->gameObject);
        EXPECT_EQ(drive.controls, &pad);
        EXPECT_EQ(drive.tuning, &tuning);
        EXPECT_EQ(drive.driver, hero) << "the first seat drives";
    }

    // Withheld controls (the machine's pause): the vehicle is driven by no one.
    Saw().drives.clear();
    // Held but withheld differs from not held: the vehicle is still updated once, with null
    // controls and no driver, whereas without controls the hook is not called at all.
    vehicle.flags |= kVehicleFlagControlsWithheld;
    vehicle.Update();
    ASSERT_EQ(Saw().drives.size(), 1u);
    EXPECT_EQ(Saw().drives[0].controls, nullptr);
    EXPECT_EQ(Saw().drives[0].driver, nullptr);
    vehicle.flags &= ~kVehicleFlagControlsWithheld;
    vehicle.ReleaseControl();
}

} // namespace
