// Interactive objects: the cycling chest and its looks, the action node's requests, the crank's
// save state, the pulled object's progress events and rest sound, and the synchronised moves.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/kinds/tests/breakable_test_support.h"
#include "platform/time/frame_clock.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

using gotest::ObjectDoubles;

// Fixture that builds goZadIO controllers by hand and drives them through UpdateBehaviour,
// HandleEvent and the action node. The tests read the outcome from the controller's own fields and
// from the calls and flags recorded by doubles_(). A test spawns from a data record of its own,
// and TearDown disposes of every controller that Spawn made.
class ZadIOTest : public gotest::ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        FrameClock_Reset();
        FrameClock_Init();
        Pools({"goSoldier"}, 8);
    }
    void TearDown() override {
        // Spawn uses placement new on aligned storage, so disposal takes three steps: Release, an
        // explicit destructor call, then the delete that matches the aligned new. It runs before
        // ObjectWorld::TearDown, so the controllers go while the world around them is still up.
        for (goZadIO* io : made_) {
            io->Release();
            io->~goZadIO();
            ::operator delete(static_cast<void*>(io), std::align_val_t(alignof(goZadIO)));
        }
        made_.clear();
        ObjectWorld::TearDown();
    }

    /// A spawned controller on a new object with the joints, for the AI record.
    goZadIO* Spawn(const dc::tZadIO* record, const std::vector<gotest::JointSpec>& joints = {}) {
        // The controller receives a raw pointer to this creature record. Holding each one in a
        // unique_ptr keeps its address fixed when spawns_ grows, so a second Spawn in the same
        // test doesn't move the first one's data.
        spawns_.push_back(std::make_unique<dc::tCreature>());
        spawns_.back()->AI = const_cast<dc::tZadIO*>(record);
        void* block = ::operator new(sizeof(goZadIO), std::align_val_t(alignof(goZadIO)));
        goZadIO* io = new (block) goZadIO;
        made_.push_back(io);
        io->SetData(spawns_.back().get());
        goGameObject* object = ObjectWorld::Make("IO");
        // Joints are given before io->Spawn, so the skeleton is complete by the time the
        // controller starts. An empty list leaves the object as Make built it.
        if (!joints.empty()) GiveJoints(object, joints);
        Current current(wad);
        io->Spawn({object}, 0, 0, 7);
        // Drops whatever was recorded during the spawn, so a test's expectations count only the
        // calls made after it.
        doubles_().calls.clear();
        return io;
    }
    // Value-initialisation zeroes every field not set here, so a test states just the fields it
    // depends on. IOModule picks the behaviour under test, and Record has to be the record type
    // that goes with that module.
    template <class Record> static Record Data(uint8_t module) {
        Record record{};
        record.Type = 6;
        record.IOModule = module;
        return record;
    }
    // Runs one update of the action node on the controller's creature. The flags word belongs to
    // the node: an accepted deactivation sets kIOActionNodeFinished in it, while a refused action
    // leaves it at 0.
    static void Act(goZadIO* io, uint8_t action, float value, uint32_t* flags) {
        dc::tActionIO parameters{};
        parameters.Action = action;
        parameters.ArgVal = value;
        SCR_IOAction_Update(io->creature, &parameters, flags);
    }
    // The value is copied bytewise into the start of the event's data, which avoids reading the
    // buffer through a mismatched type. Any remaining bytes stay zero.
    static bhvrEvent Event(int32_t number, uint64_t value) {
        bhvrEvent event{};
        event.number = number;
        std::memcpy(event.data, &value, sizeof value);
        return event;
    }

    std::vector<std::unique_ptr<dc::tCreature>> spawns_;
    std::vector<goZadIO*> made_;
};

// In the expected lists, slot n belongs to phase n + 2, and phase 5 is followed by 2. With slots 0
// and 2 filled, the cycle passes over 5 and 3 and alternates between 2 and 4. With no slot filled,
// four advances give 5, 2, 3, 4, so each update ends on 4 again.
TEST_F(ZadIOTest, AStormChestCyclesOverTheEmittersItHas) {
    dc::tOrbEmitter emitters[4]{};
    struct Case {
        const char* what;
        std::vector<int> slots;
        std::vector<int> phases;
    };
    const Case cases[] = {
        {"emitters in slots 0 and 2", {0, 2}, {2, 4, 2, 4}},
        {"no emitter: four advances, then the fourth phase", {}, {4, 4, 4}},
        {"every slot", {0, 1, 2, 3}, {5, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
        chest.CSMType = kChestStorm;
        // With no cycle time to wait for, every UpdateBehaviour call moves the cycle on, so one
        // reading per update lines up with one entry in phases.
        chest.StormCycleTime = 0.0f;
        for (int slot : c.slots) chest.OrbEmitterList[slot] = &emitters[slot];
        goZadIO* io = Spawn(&chest);
        EXPECT_EQ(io->orbPhase, kChestStorm) << c.what;
        std::vector<int> seen;
        for (size_t i = 0; i < c.phases.size(); ++i) {
            io->UpdateBehaviour(0);
            seen.push_back(io->orbPhase);
        }
        EXPECT_EQ(seen, c.phases) << c.what;
    }
    // A running move without flag 0x1 or 0x1000 holds the cycle.
    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    chest.CSMType = kChestStorm;
    // Slot 0 is filled so that a cycle that wasn't held would show: the update would go to phase
    // 2, as in the first case above, instead of staying at kChestStorm.
    chest.OrbEmitterList[0] = &emitters[0];
    goZadIO* io = Spawn(&chest);
    doubles_().allMovesFlagged = false;
    io->UpdateBehaviour(0);
    EXPECT_EQ(io->orbPhase, kChestStorm);
}

TEST_F(ZadIOTest, TheGreenPartsShowOnlyInPhaseTwoAndDeactivationHidesThem) {
    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    chest.CSMType = kChestHealth;
    // Both green joints start hidden and differ in case and ending, so showing them needs a match
    // that ignores case and accepts a longer name. "Lid" starts shown and must stay so, as it
    // isn't a green part.
    goZadIO* io = Spawn(&chest, {{"root", -1}, {"Green", 0, false}, {"GREEN_LID", 0, false}, {"Lid", 0}});
    // Every bit of the mask must be set for a joint to count as shown; a joint with only some of
    // them counts as hidden. The index is the joint's position in the list given to Spawn.
    const auto shown = [&](int joint) {
        return (io->creature->gameObject->skeleton->visibility[size_t(joint)] & kAnmJointShownBits) ==
               kAnmJointShownBits;
    };
    io->UpdateBehaviour(0);
    EXPECT_TRUE(shown(1) && shown(2));
    EXPECT_TRUE(shown(3));

    uint32_t node = 0;
    // The node finishes and world use is blocked at once, though the deactivated flag follows only
    // when the 0.5 second timer has run out.
    Act(io, kIOActionDeactivate, 0.5f, &node);
    EXPECT_EQ(node, kIOActionNodeFinished);
    EXPECT_TRUE(doubles_().worldUseBlocked);
    FrameClock_Init(); // 1/60 a frame: the timer runs out in 30
    // 29 updates cover 29/60, about 0.483 s, which is short of 0.5 s, so the flag must still be
    // clear. Two more updates take it past the end of the timer.
    for (int i = 0; i < 29; ++i) io->UpdateBehaviour(0);
    EXPECT_EQ(io->reactiveFlags & kIOFlagDeactivated, 0u);
    io->UpdateBehaviour(0);
    io->UpdateBehaviour(0);
    EXPECT_NE(io->reactiveFlags & kIOFlagDeactivated, 0u);
    EXPECT_FALSE(shown(1) || shown(2));
}

TEST_F(ZadIOTest, TheActionNodeRequestsAndOnlyChestsTakeChestActions) {
    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    chest.CSMType = kChestPlain;
    dc::tOrbEmitter emitter{};
    doubles_().names[&emitter] = "chest";
    chest.OrbEmitterList[0] = &emitter;
    goZadIO* io = Spawn(&chest);

    uint32_t node = 0;
    Act(io, kIOActionReleasePayload, 1.0f, &node);
    EXPECT_EQ(io->payloadTimer, 1.0f);
    // Lowering the timer by hand makes a restart visible: a second request that was ignored would
    // leave 0.25 here instead of 1.0.
    io->payloadTimer = 0.25f;
    Act(io, kIOActionReleasePayload, 1.0f, &node);
    EXPECT_EQ(io->payloadTimer, 1.0f) << "restarted while not released";
    io->payloadTimer = 0.0f;
    io->UpdateBehaviour(0);
    EXPECT_NE(io->reactiveFlags & kIOFlagPayloadReleased, 0u);
    // Once the payload is out, a new request must change nothing: the timer stays at 0 rather than
    // taking 3.0, and no request flag is left behind to fire later.
    Act(io, kIOActionReleasePayload, 3.0f, &node);
    EXPECT_EQ(io->payloadTimer, 0.0f) << "not once released";
    EXPECT_EQ(io->reactiveFlags & kIOFlagPayloadRequested, 0u);

    // Orbs are requested twice with an update after each, yet one release and one stat are
    // expected, so the second request has no effect. "chest" in the recorded call is the name
    // given to the emitter's address above.
    Act(io, kIOActionReleaseOrbs, 0, &node);
    io->UpdateBehaviour(0);
    Act(io, kIOActionReleaseOrbs, 0, &node);
    io->UpdateBehaviour(0);
    EXPECT_EQ(doubles_().Taken("orbs"), std::vector<std::string>{"orbs chest"});
    EXPECT_EQ(doubles_().Taken("stat chest").size(), 1u);

    // These actions are refused even by a chest, so the node word stays 0 and the node doesn't
    // report itself finished.
    for (uint8_t action : {uint8_t(kIOActionNull), uint8_t(kIOActionSetToOpen), uint8_t(9)}) {
        node = 0;
        Act(io, action, 0, &node);
        EXPECT_EQ(node, 0u) << int(action);
    }
    dc::tTnF pull = Data<dc::tTnF>(kIOModulePull);
    goZadIO* other = Spawn(&pull);
    for (uint8_t action :
         {uint8_t(kIOActionReleasePayload), uint8_t(kIOActionReleaseOrbs), uint8_t(kIOActionInteract)}) {
        node = 0;
        Act(other, action, 1.0f, &node);
        EXPECT_EQ(node, 0u) << "not a chest: " << int(action);
    }
    // A zero node word alone wouldn't show that the request was dropped, so the flags are checked
    // too: none of the three may be pending on an object that isn't a chest.
    EXPECT_EQ(other->reactiveFlags &
                  (kIOFlagPayloadRequested | kIOFlagOrbsRequested | kIOFlagInteractRequested),
              0u);
}

TEST_F(ZadIOTest, ASavedCrankIsUsableAgainWhileAChestStaysSpent) {
    dc::tCrankParameters parameters{};
    dc::tCrank crank = Data<dc::tCrank>(kIOModuleCrank);
    crank.CrankParameters = &parameters;
    goZadIO* io = Spawn(&crank);
    EXPECT_EQ(io->crankAxes[0].parameters, &parameters);
    EXPECT_EQ(io->crankAxes[0].flags, kCrankAxisJustStarted);
    // Locking the first axis is what spends the crank: the updates that follow turn it into both
    // the deactivated and the locked flag.
    io->crankAxes[0].locked = 1;
    io->UpdateBehaviour(0);
    io->UpdateBehaviour(0);
    EXPECT_NE(io->reactiveFlags & kIOFlagDeactivated, 0u);
    EXPECT_NE(io->reactiveFlags & kIOFlagLocked, 0u);
    goIOSaveState saved{};
    io->crankParamsIndex = 5;
    io->SaveState(&saved);
    EXPECT_EQ(saved.savedFlags & kIOFlagDeactivated, 0u);
    EXPECT_NE(saved.savedFlags & kIOFlagWorldUseBlocked, 0u);
    // The word is index 5 with the top bit set. The chest further down saves a plain 0, so the two
    // stay distinguishable.
    EXPECT_EQ(saved.crankWord, 0x80000005u);
    io->crankParamsIndex = -1;
    io->RestoreState(&saved);
    EXPECT_EQ(io->crankParamsIndex, -1) << "an index the package does not hold";

    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    chest.CSMType = kChestPlain;
    goZadIO* box = Spawn(&chest);
    box->reactiveFlags |= kIOFlagDeactivated | kIOFlagReleased;
    // The double's flag is shared by all controllers of the test and still holds the crank's
    // block. Clearing it keeps kIOFlagWorldUseBlocked out of the chest's saved flags, which are
    // compared for equality.
    doubles_().worldUseBlocked = false;
    box->SaveState(&saved);
    EXPECT_EQ(saved.savedFlags, kIOFlagDeactivated) << "released is not saved";
    EXPECT_EQ(saved.crankWord, 0u);
    // Cleared again so that the block seen afterwards can only come from RestoreState, which
    // applies it for a chest saved as deactivated.
    doubles_().worldUseBlocked = false;
    box->RestoreState(&saved);
    EXPECT_TRUE(doubles_().worldUseBlocked);
}

TEST_F(ZadIOTest, TheReactiveRecordCarriesTheKindsWordsAndACranksProgressBack) {
    dc::tCrankParameters parameters{};
    dc::tCrank crank = Data<dc::tCrank>(kIOModuleCrank);
    crank.CrankParameters = &parameters;
    goZadIO* io = Spawn(&crank);
    io->reactiveTimer = 1.5f;
    io->payloadTimer = 0.25f;
    io->crankAxes[0].value = 0.4f;
    io->reactiveFlags |= kIOFlagDeactivated | kIOFlagLocked | kIOFlagReleased;
    io->creature->meterRecords[0].value = 6.4f; // the fixture has no meter limits
    // The blocked state is set in the double and not in reactiveFlags, so its appearance in
    // controllerBits shows that saving asks the world for it.
    doubles_().worldUseBlocked = true;
    CreatureSaveState record;
    std::memset(&record, 0, sizeof record);
    GoSavedState_Reset(&record.placement);
    io->FillSaveRecord(&record);
    EXPECT_EQ(record.soldierValue, 6);
    EXPECT_EQ(record.controllerBits, kIOFlagLocked | kIOFlagWorldUseBlocked)
        << "a crank is saved usable, its blocked world use kept, released never saved";
    EXPECT_FLOAT_EQ(record.controllerValue, 40.0f) << "a crank's progress x 100";

    // A new crank on the same data takes the words back; a chest saves no progress.
    goZadIO* again = Spawn(&crank);
    // Unblocked first, so that the blocked state checked below is the work of RestoreFromSave. The
    // saved 40.0 comes back divided by 100, as a crankStart of 0.4.
    doubles_().worldUseBlocked = false;
    EXPECT_FALSE(again->RestoreFromSave(record));
    EXPECT_EQ(again->reactiveTimer, 1.5f);
    EXPECT_EQ(again->payloadTimer, 0.25f);
    EXPECT_FLOAT_EQ(again->crankStart, 0.4f);
    EXPECT_EQ(again->GetFlags() & kIOSavedFlagMask, kIOFlagLocked | kIOFlagWorldUseBlocked);
    EXPECT_TRUE(doubles_().worldUseBlocked);

    // Saved data: a progress that is no number starts the crank at 0.
    record.controllerValue = std::numeric_limits<float>::quiet_NaN();
    again->RestoreFromSave(record);
    EXPECT_EQ(again->crankStart, 0.0f);

    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    goZadIO* box = Spawn(&chest);
    std::memset(&record, 0, sizeof record);
    box->FillSaveRecord(&record);
    EXPECT_EQ(record.controllerValue, 0.0f);
}

TEST_F(ZadIOTest, APulledObjectPostsOnlyTheEndsAndItsRestSoundNeedsARise) {
    dc::tTnF pull = Data<dc::tTnF>(kIOModulePull);
    pull.PostDetachRate = 2.0f;
    pull.ResetSound = "SND_Rest";
    goZadIO* io = Spawn(&pull);
    EXPECT_EQ(doubles_().Taken("default state").size(), 0u) << "state 2 is the module's";
    io->UpdateBehaviour(0);
    EXPECT_EQ(doubles_().Taken("sound"), std::vector<std::string>{"sound SND_Rest"})
        << "at rest from the start";

    // Held: progress arrives; let go at 40 %, it runs on with the time ratio.
    io->HandleEvent(Event(kIOEventSyncStarted, 0));
    // Progress arrives as a whole percentage, so 40 becomes 0.4.
    io->HandleEvent(Event(kIOEventProgress, 40));
    EXPECT_FLOAT_EQ(io->tnfProgress, 0.4f);
    doubles_().timeRatio = 0.5f;
    io->HandleEvent(Event(kIOEventSyncEnded, 0));
    // The rate is the progress divided by the time ratio at the moment of letting go: 0.4 / 0.5 =
    // 0.8. From then on, progress is the rate times the current ratio.
    EXPECT_FLOAT_EQ(io->tnfRate, 0.8f);
    struct Frame {
        float ratio;
        const char* event; // "" for none
    };
    // At rate 0.8 the ratios give 0.72, 1.04, 1.12, 0.48 and 0. Reaching the far end posts 100
    // once, staying there posts nothing more, values in between are silent, and the return to the
    // start posts 0.
    const Frame frames[] = {{0.9f, ""},
                            {1.3f, "creature event 10072 100"},
                            {1.4f, ""},
                            {0.6f, ""},
                            {0.0f, "creature event 10072 0"}};
    for (const Frame& f : frames) {
        doubles_().calls.clear();
        doubles_().timeRatio = f.ratio;
        io->UpdateBehaviour(0);
        const auto posted = doubles_().Taken("creature event");
        EXPECT_EQ(posted.empty() ? std::string() : posted[0], f.event) << f.ratio;
    }
    EXPECT_EQ(io->reactiveFlags & kIOFlagReleased, 0u) << "back at the start";
    EXPECT_GT(doubles_().animRate, 1.0f) << "the rate moves toward PostDetachRate";
    EXPECT_EQ(doubles_().Taken("sound").size(), 1u) << "the rest sound again";

    // Below 0.015 the sound does not come back; from 0.015 it can.
    io->reactiveFlags |= kIOFlagReleased;
    io->tnfRate = 1.0f;
    // With rate 1.0, progress equals the ratio. 0.012 is too small a rise to arm the sound, so the
    // first 0.0 is silent; 0.02 arms it and the second 0.0 plays it. Taken doesn't empty the log,
    // so the count of 2 includes the sound from the last frame above. Released is set each time
    // because arriving at the start clears it.
    for (float ratio : {0.012f, 0.0f, 0.02f, 0.0f}) {
        doubles_().timeRatio = ratio;
        io->reactiveFlags |= kIOFlagReleased;
        io->UpdateBehaviour(0);
    }
    EXPECT_EQ(doubles_().Taken("sound").size(), 2u);
}

TEST_F(ZadIOTest, OnlyAnObjectOfTheBaseModuleIsMarkedAsSuch) {
    dc::tZadIO base = Data<dc::tZadIO>(kIOModuleBase);
    dc::tCSM chest = Data<dc::tCSM>(kIOModuleChest);
    goZadIO* plain = Spawn(&base);
    goZadIO* cycling = Spawn(&chest);
    // ASSERT rather than EXPECT, because the lines below dereference both creatures and a null one
    // has to end the test here.
    ASSERT_NE(plain->creature, nullptr);
    ASSERT_NE(cycling->creature, nullptr);
    EXPECT_EQ(plain->creature->miscStateFlags, 0x80u);
    EXPECT_EQ(cycling->creature->miscStateFlags, 0u);
}

TEST_F(ZadIOTest, SynchronisedMovesBindThePartnerAndTellTheLevel) {
    dc::tCrankParameters parameters{};
    dc::tCrank crank = Data<dc::tCrank>(kIOModuleCrank);
    crank.CrankParameters = &parameters;
    goZadIO* io = Spawn(&crank);
    goSoldier* hero = MakeSoldier("HERO");
    TypedHandle handle = 0;
    TypedHandle_CreateCreature(&handle, hero->gameObject, hero);
    // The event carries two numbers and the partner's handle. The numbers come back in the level
    // event as "7 3", and the handle is how the crank finds the hero to put on both axes.
    goSyncMoveEventData sync{7, 3, handle};
    bhvrEvent start{};
    start.number = kIOEventSyncStarted;
    std::memcpy(start.data, &sync, sizeof sync);
    io->HandleEvent(start);
    EXPECT_EQ(io->crankAxes[0].driver, hero);
    EXPECT_EQ(io->crankAxes[1].driver, hero);
    // The whole log is compared, not a filtered part, so the start may record this one level event
    // and nothing else.
    EXPECT_EQ(doubles_().calls, (std::vector<std::string>{"level event 10004 7 3"}));
    // The partner works the crank on the crank's clock and remembers the crank's creature.
    EXPECT_EQ(hero->gameObject->timeGroup, 2u);
    EXPECT_NE(hero->stateWord & kCreatureStatePassenger, 0u);
    EXPECT_EQ(hero->GetCarrier(), io->creature);

    doubles_().calls.clear();
    // The expected input is the direction scaled by its own w: x is 1 × 0.5 = 0.5 and w is 0.5 ×
    // 0.5 = 0.25.
    hero->moveInput.direction = Vec4_Set(1, 0, 0, 0.5f);
    io->UpdateBehaviour(0);
    EXPECT_EQ(Vec4_GetX(io->crankAxes[0].input), 0.5f);
    EXPECT_EQ(Vec4_GetW(io->crankAxes[0].input), 0.25f);
    EXPECT_EQ(doubles_().Taken("move request"), std::vector<std::string>{"move request 83"});

    // The end event reuses the start's payload, so it names the same partner. It must undo
    // everything the start did to the hero: driver, time group, passenger state and carrier.
    bhvrEvent end = start;
    end.number = kIOEventSyncEnded;
    io->HandleEvent(end);
    EXPECT_EQ(io->crankAxes[0].driver, nullptr);
    EXPECT_EQ(doubles_().Taken("level event"), std::vector<std::string>{"level event 10022 7 3"});
    EXPECT_EQ(hero->gameObject->timeGroup, 1u);
    EXPECT_EQ(hero->stateWord & kCreatureStatePassenger, 0u);
    EXPECT_EQ(hero->GetCarrier(), nullptr);
    // The test created this handle and gives it back only after the end event, which still carries
    // it.
    TypedHandle_Release(handle);
}

} // namespace
