// The reactive family and the passive AI: the flags word, the handle types, the destructors,
// spawning and release, culling by distance from the player, the target pick, the state hooks
// and the passive-AI lists.
#include "gameobjects/creatures/ai/go_passive_ai.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_time.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "platform/time/frame_clock.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <strings.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace gotest;

constexpr uint8_t kTypePassive = 5;

class PassiveAITest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        for (float& step : TimeGroupSteps) step = 0.25f;
        soldier.Scale = 2.0f;
        data.Type = kTypePassive;
        data.CullRadius = 10.0f;
        data.AutoUnfreeze = 1.0f;
        data.StartBranch = &branch;
        data.DefaultStance = &plain;
        spawn.Soldier = &soldier;
        spawn.AI = &data;
        delayed.Flags = kStanceFlagReactiveDelayStartBranch;
        noTargeting.Flags = kStanceFlagReactiveNoTargeting;
        meter.Flags = kStanceFlagShowHealthMeter;
    }
    void TearDown() override {
        if (player_ != nullptr) player_->creature = nullptr;
        if (hero_ != nullptr) goBody_Destroy(hero_, kGoDestroyInPlace);
        player_.reset();
        FrameClock_Reset();
        CreatureWorld::TearDown();
    }

    /// A player whose creature stands at the origin with its handle.
    void MakePlayer() {
        player_ = std::make_unique<goPlayer>();
        hero_ = new (heroBlock_) goSoldier(Make("Hero"), nullptr);
        player_->Possess(hero_);
        hero_->InitForPlay(1);
        doubles().player = player_.get();
    }

    /// A passive AI spawned on an object with a model; the object counts its events 110.
    void Spawned(goPassiveAI* passive, uint16_t spawnFlags = 0) {
        goGameObject* object = Make("Critter");
        models_.push_back(std::make_unique<goClient>(&modelRecord_, object));
        object->eventCallback = [](goGameObject*, const bhvrEvent& event, void* count) {
            if (event.number == kGoEventReset) ++*static_cast<int*>(count);
        };
        object->eventContext = &resets;
        passive->SetData(&spawn);
        Current current(wad);
        passive->Spawn({object}, spawnFlags, 7, 42);
    }
    static void Place(goSoldier* body, float x) { body->localTransform.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f); }

    dc::tSoldier soldier{};
    dc::tPassiveAI data{};
    dc::tCreature spawn{};
    dc::tBranch branch{};
    dc::tAIStance plain{}, delayed{}, noTargeting{}, meter{};
    int resets = 0;
    std::unique_ptr<goPlayer> player_;
    goSoldier* hero_ = nullptr;
    alignas(goSoldier) unsigned char heroBlock_[sizeof(goSoldier)];
    svrClientParm modelRecord_ = [] {
        svrClientParm record{};
        record.typeWord = uint32_t(kGoClientTypeModel) | 0x10000000u;
        return record;
    }();
    std::vector<std::unique_ptr<goClient>> models_;
};

TEST_F(PassiveAITest, TheFlagsWordKeepsItsHalvesApart) {
    goPassiveAI r;
    r.reactiveFlags = 0xAAAA5555;
    EXPECT_EQ(r.SetFlagsMasked(0x12345678, 0), 0xAAAA5555u) << "mask 0 changes nothing";
    EXPECT_EQ(r.SetFlagsMasked(0x12345678, 0xFFFFFFFF), 0x12345678u);
    EXPECT_EQ(r.SetFlagsMasked(0xFFFF0000, 0x00FF00FF), 0x12FF5600u);
    r.reactiveFlags = 0;
    EXPECT_EQ(r.SetLowFlags(0xFFFF0003), 0x3u);
    EXPECT_EQ(r.GetFlags(), 0x3u) << "the high half is not touched";
    r.reactiveFlags = 0xFFFFFFFF;
    EXPECT_EQ(r.ClearLowFlags(0xFFFF0001), ~0x1u);
    EXPECT_EQ(r.GetFlags(), 0xFFFFFFFEu);
    r.ClearHighFlags(0x0003FFFF);
    EXPECT_EQ(r.GetFlags(), 0xFFFCFFFEu) << "the low half is not touched";
    EXPECT_EQ(r.GetSavedFlags(), 0u) << "the base saves nothing";
}

TEST_F(PassiveAITest, EachKindHasItsHandleTypeAndAMissingHandleReleasesNothing) {
    goPassiveAI a, b;
    goVehicleController v;
    goGameObject* object = Make("Critter");
    const TypedHandle ha = goReactiveController_Handles().CreateHandle(object, &a);
    const TypedHandle hv = goVehicleController_Handles().CreateHandle(object, &v);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hv, 0u);
    EXPECT_NE(TypedHandle_Tag(ha), TypedHandle_Tag(hv));
    EXPECT_EQ(goReactiveController_Handles().FindHandleOf(&a), ha);
    EXPECT_EQ(goReactiveController_Handles().FindHandleOf(&b), 0u);
    EXPECT_EQ(goVehicleController_Handles().FindHandleOf(&a), 0u) << "not under another kind's type";
    EXPECT_EQ(goUICreatureController_Handles().FindHandleOf(&a), 0u);
    goReactiveController_Handles().ReleaseHandleOf(&b);
    EXPECT_EQ(TypedHandle_Resolve(ha), &a);
    EXPECT_EQ(TypedHandle_GetOwner(ha), object);
    goReactiveController_Handles().ReleaseHandleOf(&a);
    EXPECT_EQ(TypedHandle_Resolve(ha), nullptr);
    goVehicleController_Handles().ReleaseHandleOf(&v);
}

TEST_F(PassiveAITest, DestructorsHideTheMeterOnlyForItsStanceAndTheVehicleShutsDownFirst) {
    for (const dc::tAIStanceBase* stance :
         {static_cast<const dc::tAIStanceBase*>(nullptr), static_cast<const dc::tAIStanceBase*>(&plain),
          static_cast<const dc::tAIStanceBase*>(&meter)}) {
        std::optional<goPassiveAI> reactive;
        reactive.emplace();
        reactive->stance = stance;
        reactive.reset();
    }
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"312 0 0 0"}));

    doubles().calls.clear();
    auto vehicle = std::make_unique<goVehicleController>();
    goGameObject* boat = Make("Boat");
    const TypedHandle handle = goVehicleController_Handles().CreateHandle(boat, vehicle.get());
    vehicle->Possess(MakeSoldier("Boatman"));
    ASSERT_NE(vehicle->creature, nullptr);
    vehicle.reset();
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"spawn marker removed"}));
}

TEST_F(PassiveAITest, SpawnMakesBindsAndStartsTheCreature) {
    goPassiveAI passive;
    EXPECT_EQ(passive.dyingTime, 0.0f);
    EXPECT_EQ(passive.cullMode, kPassiveCullInitial);
    EXPECT_TRUE(passive.culled);
    EXPECT_EQ(passive.reactiveState, kReactiveConstructed);
    Spawned(&passive, 1);
    goSoldier* body = passive.creature;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->brain, &passive);
    EXPECT_EQ(body->creatureId, 42);
    EXPECT_EQ(TypedHandle_Resolve(body->handle), body);
    EXPECT_NE(body->stateWord & kCreatureStatePassiveSpawn, 0u);
    EXPECT_EQ(body->sheetCollision, 8u);
    EXPECT_EQ(body->scale, 2.0f);
    EXPECT_EQ(passive.GetStance(), &plain);
    EXPECT_EQ(passive.GetStartBranch(), &branch);
    EXPECT_NE(passive.GetFlags() & kPassiveFlagStartBranchPlaying, 0u);
    EXPECT_NE(passive.GetFlags() & kReactiveFlagSpawned, 0u);
    EXPECT_EQ(passive.reactiveState, kReactiveActive);
    EXPECT_EQ(passive.cullMode, kPassiveCullInitial);
    const TypedHandle handle = goReactiveController_Handles().FindHandleOf(&passive);
    EXPECT_EQ(TypedHandle_GetOwner(handle), body->gameObject);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"play 6 -1"}))
        << "the machine's default handling does nothing for state 2";
    EXPECT_TRUE(body->bankStack.banks.IsEmpty())
        << "the bank stack restarted at bank 7, which the data lacks";

    passive.Release();
    EXPECT_EQ(passive.creature, nullptr);
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr);
    EXPECT_EQ(passive.GetFlags() & kReactiveFlagSpawned, 0u);
    EXPECT_EQ(doubles().Taken("spawn marker removed").size(), 1u);
    passive.Release();
    EXPECT_EQ(doubles().Taken("spawn marker removed").size(), 1u) << "nothing left to release";

    // Flag 0 leaves the creature flag clear; a delayed start branch waits; radius 0 never culls.
    goPassiveAI other;
    data.DefaultStance = &delayed;
    data.CullRadius = 0.0f;
    doubles().calls.clear();
    Spawned(&other);
    ASSERT_NE(other.creature, nullptr);
    EXPECT_EQ(other.creature->stateWord & kCreatureStatePassiveSpawn, 0u);
    EXPECT_TRUE(doubles().Taken("play").empty());
    EXPECT_EQ(other.GetStartBranch(), &branch);
    EXPECT_EQ(other.cullMode, kPassiveCullNever);
    EXPECT_FALSE(other.culled);
    MakePlayer();
    Place(other.creature, 1000.0f);
    EXPECT_FALSE(other.CullTest());
    other.OnStateRequest(kReactiveStarting, nullptr);
    EXPECT_FALSE(other.CullTest()) << "never culled, whatever the state machine asks";
    EXPECT_EQ(resets, 0);
}

TEST_F(PassiveAITest, CullingFollowsTheDistanceFromThePlayerOncePerTransition) {
    MakePlayer();
    goPassiveAI passive;
    Spawned(&passive);
    goSoldier* body = passive.creature;
    ASSERT_NE(body, nullptr);
    enum Step { kMove, kStart, kIgnore, kStopIgnoring };
    struct Row {
        Step step;
        float x;
        bool culled; // what the test answers
        int resets;  // events 110 so far
        const char* why;
    };
    const Row rows[] = {
        {kMove, 20, true, 0, "fresh: starts culled"},
        {kMove, 5, false, 0, "in range"},
        {kMove, 20, false, 0, "not active yet: leaving does not cull"},
        {kStart, 20, true, 1, "active: out of range culls"},
        {kMove, 10, true, 1, "exactly at the radius is out; no second event"},
        {kMove, 0, false, 1, "the player's own place"},
        {kMove, 12, true, 2, "out again"},
        {kIgnore, 12, false, 2, "a script ignores culling"},
        {kStopIgnoring, 12, true, 3, "culled when the script stops ignoring it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Place(body, row.x);
        if (row.step == kStart) passive.RequestState(kReactiveStarting);
        if (row.step == kIgnore) passive.SetIgnoreCulling(true);
        if (row.step == kStopIgnoring) passive.SetIgnoreCulling(false);
        EXPECT_EQ(passive.CullTest(), row.culled);
        EXPECT_EQ(resets, row.resets);
    }
    passive.SetIgnoreCulling(false);
    EXPECT_EQ(resets, 3) << "off while not ignoring changes nothing";

    // A squared length below the smallest normal float is distance 0.
    data.CullRadius = 1e-25f;
    Place(body, 1e-20f);
    EXPECT_FALSE(passive.CullTest());
    // Without a player or a model nothing is measured.
    data.CullRadius = 10.0f;
    Place(body, 50.0f);
    doubles().player = nullptr;
    EXPECT_FALSE(passive.CullTest());
    doubles().player = player_.get();
    models_.clear();
    EXPECT_FALSE(passive.CullTest());
    EXPECT_EQ(resets, 3);
}

TEST_F(PassiveAITest, TheTargetIsThePlayerOrThePickersAnswer) {
    MakePlayer();
    goPassiveAI passive;
    Spawned(&passive);
    doubles().calls.clear();
    const std::string player = "target " + std::to_string(hero_->handle);
    passive.UpdateBehaviour(0);
    passive.UpdateBehaviour(0);
    EXPECT_EQ(doubles().Taken("target"), (std::vector<std::string>{player, player})) << "empty picker list";

    doubles().calls.clear();
    doubles().player = nullptr;
    passive.UpdateBehaviour(0);
    EXPECT_EQ(doubles().Taken("target"), (std::vector<std::string>{"target 0"}));
    doubles().player = player_.get();

    dc::tTargetTest tests[2] = {};
    dc::tTargetTest* pickers[2] = {&tests[0], &tests[1]};
    data.TargetPicker.Set(pickers, 2);
    data.TargetPickerSearchRadius = 8.0f;
    doubles().stimulusAnswer = 77;
    doubles().calls.clear();
    passive.UpdateBehaviour(0);
    passive.UpdateBehaviour(0);
    EXPECT_EQ(doubles().Taken("target"), (std::vector<std::string>{"target 77", "target 77"}))
        << "refractory period 0: a pick every frame";
    EXPECT_EQ(doubles().Taken("pick"), (std::vector<std::string>{"pick 8 3.141593 2", "pick 8 3.141593 2"}));

    data.TargetPickerRefractoryPeriod = 0.6f; // frames of 0.25 s
    passive.targetPickTimer = 0.0f;
    doubles().calls.clear();
    for (int frame = 0; frame < 6; ++frame) passive.UpdateBehaviour(0);
    EXPECT_EQ(doubles().Taken("pick").size(), 2u) << "on the third and sixth frame";
    EXPECT_EQ(passive.targetPickTimer, 0.0f);

    passive.stance = &noTargeting;
    doubles().calls.clear();
    passive.UpdateBehaviour(0);
    EXPECT_EQ(doubles().Taken("target"), (std::vector<std::string>{"target 0"}));
    EXPECT_TRUE(doubles().Taken("pick").empty());

    Vec4 facing = Vec4_Zero();
    passive.creature->GetFacing(&facing);
    EXPECT_EQ(Vec4_GetZ(passive.creature->moveInput.desiredFacing), Vec4_GetZ(facing));
    EXPECT_EQ(Vec4_GetZ(facing), -1.0f) << "the negated z axis of an identity placement";
}

TEST_F(PassiveAITest, FreezingThawingAndDying) {
    MakePlayer(); // in range, so the creature is updated
    goPassiveAI passive;
    Spawned(&passive);
    ASSERT_NE(passive.creature, nullptr);
    bool answer = true;
    EXPECT_FALSE(passive.QueryStateExit(&answer)) << "active: not the hook's to decide";
    EXPECT_TRUE(passive.RequestState(kReactiveFrozen));
    EXPECT_EQ(passive.reactiveState, kReactiveFrozen);
    EXPECT_EQ(passive.unfreezeTimer, 1.0f);
    EXPECT_TRUE(passive.QueryStateExit(&answer));
    EXPECT_FALSE(answer);
    for (int frame = 0; frame < 4; ++frame) passive.UpdateBehaviour(0);
    EXPECT_TRUE(passive.QueryStateExit(&answer));
    EXPECT_TRUE(answer) << "leaving is allowed once the timer has run out";
    bool allowed = false;
    EXPECT_TRUE(passive.QueryStateEntry(kReactiveActive, &allowed));
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(passive.RequestState(kReactiveFrozen));
    EXPECT_EQ(passive.unfreezeTimer, 1.0f) << "entering again restarts the timer";

    passive.reactiveState = kReactiveDying;
    EXPECT_TRUE(passive.QueryStateExit(&answer));
    EXPECT_FALSE(answer);
    doubles().calls.clear();
    passive.UpdateBehaviour(1);
    EXPECT_EQ(passive.cullMode, kPassiveCullNever);
    EXPECT_EQ(passive.dyingTime, 0.25f);
    passive.creature->deathState = 3;
    EXPECT_TRUE(passive.IsDead());
    passive.UpdateBehaviour(1);
    EXPECT_EQ(passive.dyingTime, 0.5f);
    EXPECT_TRUE(passive.QueryStateExit(&answer));
    EXPECT_TRUE(answer);
    EXPECT_EQ(doubles().Taken("update").size(), 2u);
    passive.UpdateBehaviour(0);
    EXPECT_EQ(passive.dyingTime, 0.0f);

    EXPECT_TRUE(passive.IsFreezable());
    soldier.Flags = kSoldierFlagNotFreezeable;
    EXPECT_FALSE(passive.IsFreezable());
}

TEST_F(PassiveAITest, PassiveAIsJoinTheCurrentListAndLeaveIt) {
    Pools({"goPassiveAI"}, 3);
    Current current(wad);
    auto* a = new goPassiveAI;
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(goPassiveAI::s_kind), a));
    goPassiveAI_SetCurrentList(1);
    auto* b = new goPassiveAI;
    goPassiveAI_SetCurrentList(0);
    auto* c = new goPassiveAI;
    EXPECT_TRUE(goPassiveAI_IsListed(a, 0));
    EXPECT_TRUE(goPassiveAI_IsListed(c, 0));
    EXPECT_FALSE(goPassiveAI_IsListed(b, 0));
    EXPECT_EQ(goPassiveAI_First(1), b);
    EXPECT_EQ(goPassiveAI_Next(b), nullptr);
    goPassiveAI_SetCurrentList(5);
    EXPECT_EQ(goPassiveAI_CurrentList(), 0) << "no such list";
    delete a;
    EXPECT_EQ(goPassiveAI_First(0), c);
    EXPECT_EQ(goPassiveAI_Next(c), nullptr);
    delete b;
    EXPECT_EQ(goPassiveAI_First(1), nullptr);
    EXPECT_EQ(new goPassiveAI, b) << "back to the pool it came from";
    delete c;
    delete b;
}

} // namespace

TEST_F(PassiveAITest, TheTransitionRuleGuardsEveryReactionState) {
    // {from, to, freeze ran out, death finished, entered}
    struct Row {
        int32_t from, to;
        bool frozenDone, deathDone, entered;
    };
    const Row rows[] = {
        {kReactiveActive, kReactiveDying, false, false, true},
        {kReactiveStarting, kReactiveFrozen, false, false, true},
        {kReactiveDying, kReactiveDying, false, false, true}, // the current state again
        {kReactiveDying, kReactiveStarting, false, true, false},
        {kReactiveDying, kReactiveDead, false, false, false},
        {kReactiveDying, kReactiveDead, false, true, true},
        {kReactiveFrozen, kReactiveDying, true, false, false},
        {kReactiveFrozen, kReactiveStarting, false, false, false},
        {kReactiveFrozen, kReactiveStarting, true, false, true},
        {kReactiveFrozen, kReactiveDead, false, false, true},
        {kReactiveDead, kReactiveActive, false, false, false},
    };
    for (const Row& row : rows) {
        goPassiveAI passive;
        passive.reactiveState = row.from;
        passive.unfreezeTimer = row.frozenDone ? 0.0f : 1.0f;
        if (row.deathDone) passive.reactiveFlags |= kPassiveFlagDeathFinished;
        EXPECT_EQ(passive.SetReactionState(row.to), row.entered) << row.from << " -> " << row.to;
        EXPECT_EQ(passive.reactiveState, row.entered ? row.to : row.from) << "a refusal keeps the state";
    }
    goPassiveAI passive;
    passive.reactiveState = kReactiveFrozen;
    EXPECT_TRUE(passive.MayEnterState(kReactiveDead)) << "the frozen passive's entry hook allows";
    EXPECT_FALSE(passive.IsStateDone(kReactiveDying)) << "not the current state";
}

// The model flag bytes the model clients were given, in order.
std::vector<int>& ModelFlags() {
    static std::vector<int> flags;
    return flags;
}

TEST_F(PassiveAITest, TheTickWaitsOnePendingMoveCountsShowsFlagBackAndFeedsTheMeter) {
    goModelClientOps models{};
    models.flagByte = [](goClient*, uint8_t value) { ModelFlags().push_back(value); };
    goSeams_InstallModelClients(&models);
    ModelFlags().clear();
    data.DefaultStance = &delayed;
    goPassiveAI passive;
    Spawned(&passive);
    ASSERT_NE(passive.creature, nullptr);
    svrClientParm mainModel{};
    mainModel.typeWord = uint32_t(kGoClientTypeModel) | (uint32_t(kGoClientSubKindMain) << 16) | 0x10000000u;
    models_.push_back(std::make_unique<goClient>(&mainModel, passive.creature->gameObject));
    EXPECT_EQ(passive.startBranch, &branch) << "queued";
    EXPECT_EQ(passive.GetFlags() & kPassiveFlagStartBranchPlaying, 0u) << "the profile defers it";
    passive.reactiveFlags |= kReactiveFlagPendingMove;
    passive.unfreezeTimer = 1.0f;
    passive.UpdateTick(0);
    EXPECT_NE(passive.GetFlags() & kPassiveFlagStartBranchPlaying, 0u) << "played on the first tick";
    EXPECT_EQ(passive.GetFlags() & kReactiveFlagPendingMove, 0u);
    EXPECT_EQ(passive.unfreezeTimer, 1.0f) << "nothing else that tick";
    passive.UpdateTick(0);
    EXPECT_EQ(passive.unfreezeTimer, 0.75f) << "the kind's update from the next";

    // Show clears the model flag; it comes back on the second tick after, once.
    passive.Show();
    EXPECT_EQ(ModelFlags(), (std::vector<int>{0}));
    for (int tick = 1; tick <= 3; ++tick) {
        passive.UpdateTick(0);
        EXPECT_EQ(ModelFlags().size(), tick >= 2 ? 2u : 1u) << "tick " << tick;
    }
    EXPECT_EQ(ModelFlags().back(), 1);
    EXPECT_EQ(passive.GetFlags() & kReactiveCountdownMask, 0u);

    // Hidden: the kind's update stops; a profile with the meter feeds it each tick.
    passive.SetHidden(true, false);
    passive.unfreezeTimer = 1.0f;
    passive.UpdateTick(0);
    EXPECT_EQ(passive.unfreezeTimer, 1.0f) << "no update while hidden";
    passive.SetHidden(false, false);
    passive.stance = &meter;
    doubles().calls.clear();
    passive.UpdateTick(0);
    EXPECT_EQ(doubles().calls.back(), "312 0 1 0") << "after the update; no maximum: 0 percent";
    passive.stance = &plain;
    goSeams_InstallModelClients(nullptr);

    // A playing move ends once the creature's move system runs another, not while the
    // request waits in its queue.
    static const void* running = nullptr;
    goObjectSeamHooks objectHooks = goObjectSeams_Installed();
    objectHooks.activeMove = [](goSoldier*) { return running; };
    goObjectSeams_Install(&objectHooks);
    ms::MoveSystem system(passive.creature);
    passive.creature->moveSystem = &system;
    ASSERT_NE(passive.GetFlags() & kPassiveFlagStartBranchPlaying, 0u);
    const struct {
        const void* active;
        int32_t queued;
        bool playing;
    } ticks[] = {{nullptr, 1, true}, {&branch, 0, true}, {&soldier, 0, false}};
    for (const auto& tick : ticks) {
        running = tick.active;
        system.queueCount = tick.queued;
        passive.UpdateTick(0);
        EXPECT_EQ((passive.GetFlags() & kPassiveFlagStartBranchPlaying) != 0, tick.playing) << tick.queued;
        EXPECT_EQ(passive.startBranch, tick.playing ? &branch : nullptr);
    }
    system.queueCount = 0;
    passive.creature->moveSystem = nullptr;
    goObjectSeams_Install(nullptr);
    passive.Release();
}

TEST_F(PassiveAITest, ASavedRecordOfADeadReactiveQueuesItsDeathUnlessMadeDuringAnImmediateSpawn) {
    goPassiveAI passive;
    Spawned(&passive);
    ASSERT_NE(passive.creature, nullptr);
    CreatureSaveState record;
    std::memset(&record, 0, sizeof record);
    GoSavedState_Reset(&record.placement);
    passive.FillSaveRecord(&record);
    passive.creature->deathState = 3;
    gotest::Calls().clear();
    EXPECT_FALSE(goReactiveController_ApplySpawnRecord(&passive, &record)) << "never saved: instance data";
    record.placement.flags |= kSavedStateFromSave;
    const struct {
        uint32_t flags;
        bool queued;
    } rows[] = {{0x4100, true}, {0xC100, false}};
    for (const auto& row : rows) {
        passive.reactiveFlags = row.flags;
        gotest::Calls().clear();
        EXPECT_TRUE(goReactiveController_ApplySpawnRecord(&passive, &record));
        EXPECT_EQ(gotest::Calls() == std::vector<std::string>{"queue 10048"}, row.queued)
            << std::hex << row.flags;
    }
    passive.Release();
}

TEST_F(PassiveAITest, UICreaturesAreFoundByNameWithoutCaseInListOrderAndGoWithTheirHandle) {
    const char* names[] = {"Menu_Hero", "Menu_Horse", "MENU_HERO"};
    goUICreatureController* made[3] = {};
    for (int i = 0; i < 3; ++i) {
        made[i] = new goUICreatureController;
        goSoldier* body = MakeSoldier(names[i]);
        made[i]->Possess(body);
        ASSERT_NE(goUICreatureController_Handles().CreateHandle(body->gameObject, made[i]), 0u);
    }
    TypedHandle order[4];
    ASSERT_EQ(TypedHandle_CollectOfTag(goUICreatureController_Handles().tag, order, 4), 3);
    goUICreatureController* first = nullptr;
    for (TypedHandle h : order)
        if (first == nullptr && h != 0 && strcasecmp(TypedHandle_GetOwner(h)->GetName(), "menu_hero") == 0)
            first = static_cast<goUICreatureController*>(TypedHandle_Resolve(h));
    EXPECT_EQ(goUICreatureController::FindByName("menu_hero"), first) << "the first of the two in list order";
    EXPECT_EQ(goUICreatureController::FindByName("MENU_HORSE"), made[1]);
    EXPECT_EQ(goUICreatureController::FindByName("Menu_Hero_2"), nullptr);
    EXPECT_EQ(goUICreatureController::FindByName(nullptr), nullptr);

    // Destroyed, a creature is no longer found; the other of its name is.
    goUICreatureController* other = first == made[0] ? made[2] : made[0];
    goUICreatureController::Destroy(first);
    EXPECT_EQ(goUICreatureController::FindByName("menu_hero"), other);
    goUICreatureController::Destroy(other);
    goUICreatureController::Destroy(made[1]);
    goUICreatureController::Destroy(nullptr);
    EXPECT_EQ(TypedHandle_CollectOfTag(goUICreatureController_Handles().tag, order, 4), 0);
}

TEST_F(PassiveAITest, AVehiclesSeatsHoldOnlyItsSeatCountAndItsValuesSmoothAtItsRate) {
    goVehicleController vehicle;
    vehicle.riders.count = 2;
    goSoldier* rider = MakeSoldier("Rider");
    goSoldier* walker = MakeSoldier("Walker");
    vehicle.SetPassenger(0, rider);
    vehicle.SetPassenger(2, walker);
    vehicle.SetPassenger(-1, walker);
    for (int32_t index : {-1, 1, 2, 8}) EXPECT_EQ(vehicle.GetPassenger(index), nullptr) << index;
    EXPECT_TRUE(vehicle.IsPassenger(rider));
    EXPECT_FALSE(vehicle.IsPassenger(walker)) << "outside the seats nothing was stored";
    EXPECT_FALSE(vehicle.RemovePassenger(walker)) << "in no seat";
    EXPECT_FALSE(vehicle.RemovePassenger(nullptr));
    EXPECT_EQ(vehicle.GetPassenger(0), rider) << "removing one in no seat changes nothing";
    EXPECT_TRUE(vehicle.RemovePassenger(rider));
    EXPECT_EQ(vehicle.GetPassenger(0), nullptr);
    for (goSoldier* body : {rider, walker}) goBody_Destroy(body, kGoDestroyFree);

    // Rate 3 and a frame of 0.1 s: 0.3 a call toward 1, never past it; the second on its own.
    for (float& step : TimeGroupSteps) step = 0.1f;
    EXPECT_EQ(vehicle.smoothingRate, 3.0f);
    for (float expected : {0.3f, 0.6f, 0.9f, 1.0f, 1.0f})
        EXPECT_NEAR(vehicle.SmoothFirst(1.0f), expected, 1e-6f);
    EXPECT_NEAR(vehicle.SmoothSecond(-0.2f), -0.2f, 1e-6f);
    EXPECT_NEAR(vehicle.SmoothFirst(0.0f), 0.7f, 1e-6f);
    vehicle.smoothed[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(vehicle.SmoothSecond(0.5f), 0.5f) << "a value that is no number takes the request";
}

TEST_F(PassiveAITest, AVehiclesDataGiveItsSeatsAndItsListingLetsAGonePackageReachItsCreature) {
    dc::tAIVehicle::tSlot slots[10] = {};
    dc::tAIVehicle::tSlot* list[10];
    for (int i = 0; i < 10; ++i) list[i] = &slots[i];
    dc::tAIVehicle boat{};
    boat.Type = 8;
    dc::tAIVehicle notVehicle{};
    notVehicle.Type = 5;
    notVehicle.SlotList.Set(list, 2);
    dc::tCreature asset{};
    struct Row {
        dc::tAIVehicle* settings;
        uint32_t slots;
        int32_t seats;
        bool vehicle;
    } rows[] = {{&boat, 2, 2, true},
                {&boat, 10, 8, true},
                {&boat, 0, 0, true},
                {&notVehicle, 2, 0, false},
                {nullptr, 0, 0, false}};
    for (const Row& row : rows) {
        if (row.settings == &boat) boat.SlotList.Set(row.slots > 0 ? list : nullptr, row.slots);
        asset.AI = row.settings;
        goVehicleController vehicle;
        vehicle.SetData(&asset);
        EXPECT_EQ(vehicle.GetSeatCount(), row.seats) << row.slots;
        EXPECT_EQ(vehicle.GetVehicleSettings() != nullptr, row.vehicle);
        EXPECT_EQ(vehicle.GetDataAsset(), &asset);
    }

    goVehicleController vehicle, unlisted;
    vehicle.Register();
    EXPECT_EQ(goVehicleController_Handles().FindHandleOf(&vehicle), 0u) << "no creature, no listing";
    vehicle.Possess(MakeSoldier("Boat"));
    unlisted.Possess(MakeSoldier("Raft"));
    vehicle.Register();
    vehicle.Register();
    const TypedHandle handle = goVehicleController_Handles().FindHandleOf(&vehicle);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(TypedHandle_GetOwner(handle), vehicle.creature->gameObject);
    TypedHandle listed[4];
    EXPECT_EQ(TypedHandle_CollectOfTag(goVehicleController_Handles().tag, listed, 4), 1) << "listed once";

    alignas(wadContext) static unsigned char groundBytes[sizeof(wadContext)];
    auto* gone = reinterpret_cast<wadContext*>(groundBytes);
    int surface = 0;
    for (goVehicleController* v : {&vehicle, &unlisted})
        v->creature->SetContact(&surface, gone, 7, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), 3);
    goVehicleController::NotifyAllContextReleased(gone);
    EXPECT_EQ(vehicle.creature->groundContext, nullptr);
    EXPECT_EQ(unlisted.creature->groundContext, gone) << "only listed controllers are told";

    goVehicleController::Unregister(&vehicle);
    goVehicleController::Unregister(nullptr);
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr);
}

TEST_F(PassiveAITest, AVehicleSpawnsItsCreatureOnceListedWithEmptySeatsAndStopsItsRidersMoves) {
    Mat44 skewed = Mat44_Identity();
    skewed.r[0] = Vec4_Set(2.0f, 0.0f, 0.0f, 0.0f); // scaled: the creature's matrix is not
    skewed.r[3] = Vec4_Set(4.0f, 1.0f, -3.0f, 1.0f);
    goGameObject* dock = Make("Dock", skewed);
    Current current(wad);
    goVehicleController vehicle;
    auto* stowaway = reinterpret_cast<goSoldier*>(uintptr_t(0x100));
    vehicle.riders.riders[0] = stowaway;
    EXPECT_EQ(vehicle.SpawnCreature(dock, StringHash64NoCase("CRT_Missing"), -1, 0, 3), nullptr);
    EXPECT_EQ(vehicle.creature, nullptr) << "no data: nothing made";

    goSoldier* body = vehicle.SpawnCreature(dock, StringHash64NoCase("CRT_Data"), -1, 2, 3);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->brain, &vehicle);
    EXPECT_EQ(body->creatureId, 2);
    EXPECT_NE(dock->state & 0x2u, 0u) << "the object is marked spawned";
    EXPECT_EQ(vehicle.GetDataAsset(), PackageCreature());
    EXPECT_EQ(vehicle.GetSeatCount(), 0) << "data that are not a vehicle's have no seats";
    EXPECT_EQ(vehicle.riders.riders[0], nullptr) << "every seat empty";
    EXPECT_EQ(vehicle.GetBaseTeam(), 3);
    EXPECT_EQ(body->controlKind, kCreatureControlAI);
    EXPECT_EQ(body->scale, 1.0f);
    EXPECT_NE(goVehicleController_Handles().FindHandleOf(&vehicle), 0u);
    Mat44 placed;
    body->GetWorldMatrix(&placed);
    EXPECT_NEAR(Vec4_GetX(placed.r[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetX(placed.r[3]), 4.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(placed.r[3]), -3.0f, 1e-5f);
    EXPECT_EQ(vehicle.SpawnCreature(Make("Other"), StringHash64NoCase("CRT_Data"), -1, 0, 0), body)
        << "a second spawn keeps the first creature";

    // Stopping the rider's moves: the vehicle's first, then a player rider's; another's stays.
    static std::vector<const goSoldier*> stopped;
    stopped.clear();
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    hooks.stopCurrentMove = [](goSoldier* creature) { stopped.push_back(creature); };
    goCreatureSeams_Install(&hooks);
    MakePlayer();
    goSoldier* walker = MakeSoldier("Walker");
    goPassiveAI other;
    other.Possess(walker);
    vehicle.StopRiderMoves(hero_);
    vehicle.StopRiderMoves(walker);
    vehicle.StopRiderMoves(nullptr);
    EXPECT_EQ(stopped, (std::vector<const goSoldier*>{body, hero_, body, body}));
    other.creature = nullptr;
    walker->brain = nullptr;
    const goCreatureSeamHooks usual = CreatureDoubles::Hooks();
    goCreatureSeams_Install(&usual);

    vehicle.Shutdown();
    EXPECT_EQ(vehicle.creature, nullptr);
    EXPECT_EQ(goVehicleController_Handles().FindHandleOf(&vehicle), 0u);
}

TEST_F(PassiveAITest, APassengerSitsAtItsSeatJointUntilRemovedOrTheVehicleShutsDown) {
    constexpr uint64_t kSeatJoint = 0x5EA7, kHipJoint = 0x41B;
    static anmSkeleton* hull = nullptr;
    static anmSkeleton* limbs = nullptr;
    anmSkeleton hullSkeleton, limbSkeleton;
    hull = &hullSkeleton;
    limbs = &limbSkeleton;
    static std::vector<const goSoldier*> reset;
    reset.clear();
    goObjectSeamHooks objectHooks = goObjectSeams_Installed();
    objectHooks.findJoint = [](const anmSkeleton* skeleton, uint64_t hash, int32_t after) -> int32_t {
        if (after >= 0) return -1;
        if (skeleton == hull && hash == kSeatJoint) return 3;
        return skeleton == limbs && hash == kHipJoint ? 1 : -1;
    };
    objectHooks.moveSystemReset = [](goSoldier* creature) { reset.push_back(creature); };
    goObjectSeams_Install(&objectHooks);

    dc::tAIVehicle::tSlot seats[2] = {};
    seats[0].Joint = kSeatJoint;
    seats[0].CreatureJoint = kHipJoint;
    seats[1].Joint = 0xBAD; // the hull has no such joint
    seats[1].CreatureJoint = kHipJoint;
    dc::tAIVehicle::tSlot* list[2] = {&seats[0], &seats[1]};
    dc::tAIVehicle boat{};
    boat.Type = 8;
    boat.SlotList.Set(list, 2);
    dc::tCreature asset{};
    asset.AI = &boat;

    MakePlayer();
    goVehicleController vehicle;
    vehicle.Possess(MakeSoldier("Boat"));
    vehicle.SetData(&asset);
    goSoldier* body = vehicle.creature;
    for (auto [skeleton, object, joints] :
         {std::tuple{hull, body->gameObject, 4}, {limbs, hero_->gameObject, 2}}) {
        skeleton->object = object;
        skeleton->locals.assign(size_t(joints), Mat44_Identity());
        skeleton->parents.assign(size_t(joints), -1);
        object->skeleton = skeleton;
    }
    hull->locals[3].r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    goSoldier* stranger = MakeSoldier("Stranger"); // no seat joint of its own
    Mat44 where = Mat44_Identity();
    where.r[3] = Vec4_Set(2.0f, 0.5f, -1.0f, 1.0f);
    hero_->gameObject->transform.SetWorldMatrix(where);

    EXPECT_FALSE(vehicle.AddPassenger(1, hero_)) << "the hull has no joint for seat 1";
    EXPECT_FALSE(vehicle.AddPassenger(2, hero_)) << "beyond the seats";
    EXPECT_EQ(hero_->gameObject->Parent(), nullptr) << "a refused seat leaves it where it was";
    EXPECT_TRUE(doubles().Taken("ui").empty());

    ASSERT_TRUE(vehicle.AddPassenger(0, hero_));
    EXPECT_EQ(vehicle.GetPassenger(0), hero_);
    EXPECT_EQ(hero_->gameObject->Parent(), body->gameObject);
    EXPECT_EQ(hero_->gameObject->transform.node.joint, 3);
    EXPECT_EQ(hero_->carrierJoint, 1);
    EXPECT_NE(hero_->stateWord & kCreatureStatePassenger, 0u);
    Mat44 placed;
    hero_->gameObject->transform.GetWorldMatrix(&placed);
    EXPECT_NEAR(Vec4_GetX(placed.r[3]), 2.0f, 1e-5f) << "attached where it stood";
    EXPECT_EQ(doubles().Taken("ui"), std::vector<std::string>{"ui 10116"});
    EXPECT_FALSE(vehicle.AddPassenger(1, stranger));

    EXPECT_TRUE(vehicle.RemovePassenger(hero_));
    EXPECT_EQ(hero_->gameObject->Parent(), nullptr);
    EXPECT_EQ(hero_->carrierJoint, -1);
    EXPECT_EQ(hero_->stateWord & kCreatureStatePassenger, 0u);
    EXPECT_EQ(doubles().Taken("ui").size(), 2u) << "the player is told it left";
    EXPECT_FALSE(vehicle.RemovePassenger(hero_)) << "in no seat: nothing changes";
    EXPECT_EQ(doubles().Taken("ui").size(), 2u);

    ASSERT_TRUE(vehicle.AddPassenger(0, hero_));
    reset.clear();
    goGameObject* hullObject = body->gameObject;
    vehicle.Shutdown();
    EXPECT_EQ(reset, (std::vector<const goSoldier*>{hero_, body})) << "the seated first, then the vehicle";
    EXPECT_EQ(hero_->gameObject->Parent(), nullptr) << "a shut-down vehicle carries no one";
    EXPECT_EQ(vehicle.creature, nullptr);
    hullObject->skeleton = nullptr;
    hero_->gameObject->skeleton = nullptr;
    goBody_Destroy(stranger, kGoDestroyFree);
    goObjectSeams_Install(nullptr);
}

TEST_F(PassiveAITest, ASaveShowsARememberedHideAndRestoresOnlyTheKindsFlags) {
    goPassiveAI passive;
    Spawned(&passive);
    ASSERT_NE(passive.creature, nullptr);
    passive.creature->meterRecords[0].value = 7.6f; // the fixture has no meter limits
    passive.SetHidden(true, true);
    EXPECT_NE(passive.creature->stateWord & kCreatureStateHidden, 0u);
    CreatureSaveState record{};
    passive.FillSaveRecord(&record);
    EXPECT_EQ(record.soldierValue, 8) << "health rounded to the nearest";
    EXPECT_EQ(record.controllerBits, 0u) << "a passive saves no flags";
    EXPECT_TRUE(passive.IsHidden());
    EXPECT_NE(passive.GetFlags() & kReactiveFlagHiddenRemember, 0u) << "hidden again, still remembered";
    EXPECT_NE(passive.creature->stateWord & kCreatureStateHidden, 0u);
    passive.SetHidden(false, false);
    EXPECT_EQ(passive.GetFlags() & (kReactiveFlagHidden | kReactiveFlagHiddenRemember), 0u);
    EXPECT_EQ(passive.creature->stateWord & kCreatureStateHidden, 0u);

    // A goZadIO keeps its live bits outside the mask; only a controller not spawned immediately
    // asks for the dead event, and only when its creature is dead.
    goZadIO io;
    io.reactiveFlags = 0xC100 | kReactiveFlagInteractive | kIOFlagReleased;
    record.controllerBits = 0xFFFFFFFFu;
    record.soldierValue = -1;
    EXPECT_FALSE(io.RestoreFromSave(record));
    EXPECT_EQ(io.GetFlags(), 0xC100u | kReactiveFlagInteractive | kIOFlagReleased | kIOSavedFlagMask);
    passive.creature->deathState = 3;
    passive.reactiveFlags &= ~kReactiveFlagSpawnedImmediately;
    record.soldierValue = 0;
    EXPECT_TRUE(passive.RestoreFromSave(record));
    EXPECT_EQ(passive.creature->GetHealth(), 0.0f) << "a saved 0 is restored";
    passive.reactiveFlags |= kReactiveFlagSpawnedImmediately;
    EXPECT_FALSE(passive.RestoreFromSave(record)) << "made during an immediate spawn: no event";
    passive.Release();
}

TEST_F(PassiveAITest, AReactiveScalesItsDataDamageKnowsItsCrankAndDropsAGoneGround) {
    goPassiveAI passive;
    const goDifficultyEntry hard{1.0f, 2.0f};
    doubles().difficulty = &hard;
    EXPECT_FLOAT_EQ(passive.GetDamageDealtScale(false), 2.0f) << "no data: 1 scaled by the difficulty";
    soldier.Scale = 0.0f;
    Spawned(&passive);
    ASSERT_NE(passive.creature, nullptr);
    EXPECT_EQ(passive.creature->scale, 1.0f) << "a scale of 0 in the data would shrink it to nothing";
    dc::tCombat combat{};
    combat.DamageMultiplier = 1.5f;
    spawn.Combat = &combat;
    EXPECT_FLOAT_EQ(passive.GetDamageDealtScale(true), 3.0f) << "the data the controller was made from";
    spawn.Combat = nullptr;

    // Only an interactive object whose settings name the crank is of sub-kind 2.
    dc::tZadIO crank{};
    crank.Type = 6;
    crank.IOModule = kIOModuleCrank;
    dc::tZadIO chest = crank;
    chest.IOModule = kIOModuleChest;
    dc::tCreature crankData{}, chestData{};
    crankData.AI = &crank;
    chestData.AI = &chest;
    struct Row {
        const dc::tCreature* data;
        bool interactive;
        bool subKind2;
    } rows[] = {{&crankData, true, true},
                {&chestData, true, false},
                {&crankData, false, false},
                {nullptr, true, false},
                {&spawn, true, false}};
    for (const Row& row : rows) {
        goZadIO io;
        io.SetData(row.data);
        if (!row.interactive) io.reactiveFlags &= ~kReactiveFlagInteractive;
        EXPECT_EQ(io.IsZadIOSubKind2(), row.subKind2) << (row.data == nullptr ? 0 : int(row.data->AI->Type));
    }
    EXPECT_FALSE(passive.IsZadIOSubKind2());

    // A package going: every listed reactive's creature forgets a ground of it, and only of it.
    alignas(wadContext) static unsigned char groundBytes[2][sizeof(wadContext)];
    auto* gone = reinterpret_cast<wadContext*>(groundBytes[0]);
    auto* kept = reinterpret_cast<wadContext*>(groundBytes[1]);
    goPassiveAI other;
    Spawned(&other);
    ASSERT_NE(other.creature, nullptr);
    int surface = 0;
    passive.creature->SetContact(&surface, gone, 7, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), 3);
    other.creature->SetContact(&surface, kept, 7, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), 3);
    goReactiveController::NotifyAllContextReleased(nullptr);
    EXPECT_EQ(passive.creature->groundContext, gone);
    goReactiveController::NotifyAllContextReleased(gone);
    EXPECT_EQ(passive.creature->groundContext, nullptr);
    EXPECT_EQ(passive.creature->lastGroundContext, nullptr);
    EXPECT_EQ(passive.creature->contactWord, 0u);
    EXPECT_EQ(other.creature->groundContext, kept);
    EXPECT_EQ(other.creature->lastGroundContext, kept);
    passive.Release();
    other.Release();
}

namespace {

// The factory's creature data, each settings record referenced from its creature record: kind 5
// (passive), 7 (a weapon's passive), 6 (interactive objects, one cut short before its module's
// part) and 0 (a fighting AI's). Each row's data end with its settings record.
struct FactoryRow {
    const char* name;
    uint8_t kind;
    uint8_t module;
    uint32_t settingsBytes;
};
constexpr FactoryRow kFactoryRows[] = {
    {"CRT_Critter", 5, 0, sizeof(dc::tPassiveAI)},
    {"CRT_Sword", 7, 0, sizeof(dc::tWeapon)},
    {"CRT_Chest", 6, kIOModuleChest, sizeof(dc::tCSM)},
    {"CRT_Lever", 6, kIOModuleBase, sizeof(dc::tZadIO)},
    {"CRT_Guard", 0, 0, sizeof(dc::tPassiveAI)},
    {"CRT_ShortCrank", 6, kIOModuleCrank, sizeof(dc::tZadIO)},
};

size_t ModuleOffset() {
    const dc::tZadIO io{};
    return size_t(reinterpret_cast<const char*>(&io.IOModule) - reinterpret_cast<const char*>(&io));
}

void FactoryRecords(tools::WadWriter& w) {
    constexpr uint32_t kSettingsAt = (sizeof(dc::tCreature) + 7) & ~7u;
    constexpr uint32_t kSettingsPointerAt = 16; // AI, after the template and the soldier record
    std::vector<tools::Asset> assets;
    for (const FactoryRow& row : kFactoryRows) {
        tools::ByteVector bytes(kSettingsAt + row.settingsBytes, 0);
        bytes[kSettingsAt] = row.kind;
        const float cullRadius = 10.0f;
        std::memcpy(&bytes[kSettingsAt + offsetof(dc::tAIBase, CullRadius)], &cullRadius, sizeof cullRadius);
        if (row.kind == 6) bytes[kSettingsAt + ModuleOffset()] = row.module;
        assets.push_back({row.name, 850, bytes, {{kSettingsPointerAt, kSettingsAt}}, {}});
    }
    w.DataPackage("PKG_Reactive", assets);
}

class ReactiveFactoryTest : public CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = &FactoryRecords;
        s_extraKinds = [] {
            ASSERT_TRUE(NamedPool_Register(&goZadIO::s_kind, "goZadIO", 16, sizeof(goZadIO)));
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        s_extraKinds = nullptr;
        // The data end where the test says (a record cut short ends its block there).
        Creature_InstallDataView([](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               s_dataEnd != nullptr ? s_dataEnd
                                                    : reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        });
    }
    void TearDown() override {
        s_dataEnd = nullptr;
        CreatureWorld::TearDown();
    }
    static inline const uint8_t* s_dataEnd = nullptr;
};

TEST_F(ReactiveFactoryTest, EachReactiveSettingsKindMakesItsControllerAndOthersNone) {
    Pools({"goSoldier", "goPassiveAI", "goZadIO"}, 2);
    Current current(wad);
    enum class Made { kNone, kPassive, kInteractive };
    const struct {
        const char* name;
        Made made;
    } rows[] = {{"CRT_Critter", Made::kPassive},   {"CRT_Sword", Made::kPassive},
                {"CRT_Chest", Made::kInteractive}, {"CRT_Lever", Made::kInteractive},
                {"CRT_ShortCrank", Made::kNone},   {"CRT_Guard", Made::kNone}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t hash = StringHash64NoCase(row.name);
        const auto* type = static_cast<const dc::tCreature*>(Wad_FindAssetByName(row.name, wad, 850));
        ASSERT_NE(type, nullptr);
        const FactoryRow* written = nullptr;
        for (const FactoryRow& r : kFactoryRows)
            if (std::strcmp(r.name, row.name) == 0) written = &r;
        s_dataEnd = reinterpret_cast<const uint8_t*>(type->AI) + written->settingsBytes;
        goReactiveController* made = goReactiveController_CreateFromData(Make(row.name), hash, false);
        s_dataEnd = nullptr;
        auto* passive = dynamic_cast<goPassiveAI*>(made);
        auto* io = dynamic_cast<goZadIO*>(made);
        EXPECT_EQ(passive != nullptr, row.made == Made::kPassive);
        EXPECT_EQ(io != nullptr, row.made == Made::kInteractive);
        if (made == nullptr) continue;
        EXPECT_EQ(made->dataHash, hash);
        EXPECT_EQ(made->GetFlags() & 0xC100u, kReactiveFlagsMade) << "0x4100 after the factory";
        ASSERT_NE(made->creature, nullptr);
        if (passive != nullptr) EXPECT_EQ(passive->cullMode, kPassiveCullInitial);
        if (io != nullptr) EXPECT_NE(io->GetFlags() & kReactiveFlagInteractive, 0u);
        made->Release();
        delete made;
    }
}

TEST_F(ReactiveFactoryTest, AControllerIsMadeWithItsCreatureSpawnedOnTheObject) {
    Pools({"goSoldier", "goPassiveAI"}, 1);
    Current current(wad);
    goGameObject* object = Make("Critter");
    for (const char* name : {"CRT_Guard", "CRT_Missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(goReactiveController_CreateFromData(object, StringHash64NoCase(name), false), nullptr);
    }
    EXPECT_EQ(goReactiveController_CreateFromData(nullptr, StringHash64NoCase("CRT_Critter"), false),
              nullptr);

    goReactiveController* made =
        goReactiveController_CreateFromData(object, StringHash64NoCase("CRT_Critter"), true, 7);
    auto* passive = dynamic_cast<goPassiveAI*>(made);
    ASSERT_NE(passive, nullptr);
    ASSERT_NE(passive->creature, nullptr);
    EXPECT_EQ(passive->creature->creatureId, 7u);
    CreatureSaveState saved{};
    saved.soldierWord = -2;
    passive->FillSaveRecord(&saved);
    EXPECT_EQ(saved.soldierWord, 7) << "the id goes back into the record it came from";
    EXPECT_EQ(passive->spawnRecord, Wad_FindAssetByName("CRT_Critter", wad, 850));
    ASSERT_NE(passive->creature, nullptr);
    EXPECT_EQ(passive->creature->gameObject, object);
    EXPECT_EQ(passive->reactiveState, kReactiveActive) << "the spawn asks for the active state";
    EXPECT_NE(passive->GetFlags() & kReactiveFlagSpawned, 0u);
    EXPECT_EQ(passive->GetFlags() & 0xC100u, 0xC100u) << "made during a runtime spawn";

    passive->Release();
    delete passive;
    goReactiveController* again =
        goReactiveController_CreateFromData(Make("Third"), StringHash64NoCase("CRT_Critter"), false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFlags() & kReactiveFlagSpawnedImmediately, 0u);
    again->Release();
    delete again;
}

} // namespace

namespace {

// UI creatures on objects of the "UI_Hero" template's spawn pool.
class UICreatureTest : public CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = [](tools::WadWriter& w) { w.ClientParm("UI_Hero", G(0x901), TemplateRecord()); };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        hero = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "UI_Hero"));
        ASSERT_NE(hero, nullptr);
    }
    void TearDown() override {
        for (goUICreatureController* made : made_) goUICreatureController::Destroy(made);
        CreatureAttributes_InstallCatalogue(nullptr);
        CreatureWorld::TearDown();
    }
    void Reserve(int32_t objects, uint32_t soldiers) {
        Current current(wad);
        ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), hero, objects), objects);
        if (soldiers > 0) Pools({"goSoldier"}, soldiers);
    }
    uint32_t FreeObjects() { return goSpawnPool_FreeCount(StringHash64NoCase("UI_Hero"), wad); }
    goSoldier* Made(goGameObject* object) {
        goSoldier* body = object != nullptr ? goSoldier_OfObject(object) : nullptr;
        if (body != nullptr && body->brain != nullptr && body->brain->GetKind() == kCreatureControllerUI)
            made_.push_back(static_cast<goUICreatureController*>(body->brain));
        return body;
    }

    const svrClientParm* hero = nullptr;
    std::vector<goUICreatureController*> made_;
};

TEST_F(UICreatureTest, AUICreatureIsBoundToItsOwnHandleAndNeverDies) {
    Reserve(2, 2);
    Current current(wad);
    goGameObject* object = goUICreatureController::CreateCreature(hero, nullptr);
    goSoldier* body = Made(object);
    ASSERT_NE(body, nullptr);
    auto* controller = static_cast<goUICreatureController*>(body->brain);
    EXPECT_EQ(controller->creature, body);
    EXPECT_NE(object->state & kGoStateRegistered, 0u);
    EXPECT_TRUE(object->IsActive());
    EXPECT_EQ(FreeObjects(), 1u);
    const TypedHandle handle = goUICreatureController_Handles().FindHandleOf(controller);
    ASSERT_NE(handle, 0u);
    TypedHandle own = 0;
    body->GetControllerHandle(&own);
    EXPECT_EQ(own, handle) << "a UI creature is known by its controller's handle";
    EXPECT_EQ(TypedHandle_GetOwner(handle), object);

    CreatureDeath* death = CreatureDeath_Of(body);
    ASSERT_NE(death, nullptr);
    bool askLua = true;
    EXPECT_FALSE(death->canDie(body, &askLua));
    EXPECT_FALSE(askLua) << "no script is asked";
    body->SetHealth(0.0f, false);
    EXPECT_FALSE(death->canDie(body, &askLua)) << "not even at health 0";
}

TEST_F(UICreatureTest, AFailedCreationLeavesNoCreatureAndGivesTheObjectBack) {
    // No object: nothing made.
    Current current(wad);
    EXPECT_EQ(goUICreatureController::CreateCreature(hero, nullptr), nullptr);
    EXPECT_EQ(goUICreatureController::CreateCreature(nullptr, nullptr), nullptr);

    // No creature (its pool is empty): the object goes back to its pool.
    Reserve(1, 0);
    EXPECT_EQ(goUICreatureController::CreateCreature(hero, nullptr), nullptr);
    EXPECT_EQ(FreeObjects(), 1u);

    // No controller (the current heap is full): the creature is destroyed, the object given back.
    Pools({"goSoldier"}, 1);
    alignas(4096) static unsigned char arena[1u << 14];
    HeapZone* full = Mem_CreateHeap(arena, sizeof arena, "UIFull", nullptr);
    ASSERT_NE(full, nullptr);
    while (Mem_HeapAlloc(full, 16, 16) != nullptr) {
    }
    // The doubles' notes would take from the full heap too: this marker removal only counts.
    static int markersRemoved = 0;
    goCreatureSeamHooks quiet = CreatureDoubles::Hooks();
    quiet.markerRemove = [](goGameObject*, uint64_t) { ++markersRemoved; };
    goCreatureSeams_Install(&quiet);
    goGameObject* object = nullptr;
    {
        ScopedHeap scoped(full);
        object = goUICreatureController::CreateCreature(hero, nullptr);
    }
    Mem_DestroyHeap(full);
    const goCreatureSeamHooks usual = CreatureDoubles::Hooks();
    goCreatureSeams_Install(&usual);
    EXPECT_GT(markersRemoved, 0) << "the creature was made and torn down";
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(FreeObjects(), 1u);
    EXPECT_EQ(SoldierList_First(), nullptr) << "the constructed creature is gone";
    TypedHandle handles[4];
    EXPECT_EQ(TypedHandle_CollectOfTag(goUICreatureController_Handles().tag, handles, 4), 0);

    // With room again the same object makes a creature.
    EXPECT_NE(Made(goUICreatureController::CreateCreature(hero, nullptr)), nullptr);
    EXPECT_EQ(FreeObjects(), 0u);
}

TEST_F(UICreatureTest, ResetAllClearsEveryUICreaturesAttributesAndSuspendingFollowsTheEnabledBits) {
    static int rebuilt = 0;
    rebuilt = 0;
    static const CreatureAttributeCatalogue catalogue{[] { return 2; }, [](uint64_t) { return -1; },
                                                      [](goSoldier* creature) {
                                                          ++rebuilt;
                                                          creature->attributeBase[0] = 1.0f;
                                                      }};
    CreatureAttributes_InstallCatalogue(&catalogue);
    Reserve(2, 2);
    Current current(wad);
    goSoldier* bodies[2] = {Made(goUICreatureController::CreateCreature(hero, nullptr)),
                            Made(goUICreatureController::CreateCreature(hero, nullptr))};
    for (goSoldier* body : bodies) {
        ASSERT_NE(body, nullptr);
        CreatureAttributes_AddBase(body, 0, 5.0f);
        CreatureAttributes_AddBonus(body, 1, 3.0f);
        CreatureAttributes_AddBonus(body, 2, 4.0f);
    }
    rebuilt = 0;
    goUICreatureController::ResetAll();
    EXPECT_EQ(rebuilt, 2);
    for (goSoldier* body : bodies) {
        EXPECT_EQ(body->attributeBase[0], 1.0f) << "cleared, then rebuilt";
        EXPECT_EQ(CreatureAttributes_GetBonus(body, 1), 0.0f);
        EXPECT_EQ(CreatureAttributes_GetBonus(body, 2), 4.0f) << "not a defined attribute";
    }

    // Only the groups whose bits are set are turned off; other bits stay.
    const uint32_t first = 1u << 28, second = 1u << 21,
                   model = 1u << (kGoStateEnabledShift + kGoClientTypeModel);
    struct Row {
        uint32_t before, after;
    } rows[] = {{first | second | model, model}, {first, 0}, {second | model, model}, {model, model}};
    goGameObject* object = Make("Menu");
    for (const Row& row : rows) {
        object->state = (object->state & ~(first | second | model)) | row.before;
        goUICreatureController::SuspendClients(object);
        EXPECT_EQ(object->state & (first | second | model), row.after) << std::hex << row.before;
    }
    goUICreatureController::SuspendClients(nullptr);
}

} // namespace
