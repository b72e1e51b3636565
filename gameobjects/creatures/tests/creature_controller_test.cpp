// Creature controllers: kinds and downcasts, start values, the pickup-slot table from the
// package's pool and what destroying a controller frees, the pickup queries, targeting, the
// AI's stances and the player's switches.
#include "gameobjects/creatures/go_creature_controller.h"

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include "anim/anm_anim_set.h"

#include <string>

namespace {

using namespace gotest;

// Adds nothing to CreatureWorld; the name only groups these tests.
class CreatureControllerTest : public CreatureWorld {};

/// A slot's pickup instance as the creature seams' instance queries see it.
struct FakeInstance {
    int32_t pickup, stage;
    bool applied, activated;
    // Only the address is converted, since no pickup::Base is ever constructed here. A feature
    // pointer made this way may be read only through the queries installed below, which cast it
    // back with Of.
    pickup::Base* AsBase() { return reinterpret_cast<pickup::Base*>(this); }
    static const FakeInstance& Of(const pickup::Base* base) {
        return *reinterpret_cast<const FakeInstance*>(base);
    }
};
// The queries are positional. Pickup and stage have the same signature, and so do applied and
// activated, so swapping either pair would still compile and quietly answer wrong. The last hook
// only records the slot number and leaves the slot's feature pointer as it was.
void InstallInstanceQueries() {
    goCreatureSeams_InstallPickupInstances(
        [](const pickup::Base* b) { return FakeInstance::Of(b).pickup; },
        [](const pickup::Base* b) { return FakeInstance::Of(b).stage; },
        [](const pickup::Base* b) { return FakeInstance::Of(b).applied; },
        [](const pickup::Base* b) { return FakeInstance::Of(b).activated; },
        [](pickup::Base*, Inventory*, int32_t slot) {
            CreatureDoubles::Note("remove " + std::to_string(slot));
        });
}

TEST_F(CreatureControllerTest, KindsAndDowncasts) {
    goCreatureController base;
    goPlayer player;
    goAI ai;
    goPassiveAI passive;
    goUICreatureController ui;
    goVehicleController vehicle;
    struct Row {
        goCreatureController* controller;
        int32_t kind;
        bool player, ai, reactive, vehicle;
    };
    // AsAI and AsReactive exclude each other here: goAI answers only the first and goPassiveAI
    // only the second, so a check for one does not cover the other.
    const Row rows[] = {
        {&base, 0, false, false, false, false}, {&player, 1, true, false, false, false},
        {&ai, 2, false, true, false, false},    {&passive, 3, false, false, true, false},
        {&ui, 4, false, false, false, false},   {&vehicle, 5, false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        goCreatureController* c = row.controller;
        EXPECT_EQ(c->GetKind(), row.kind);
        EXPECT_EQ(c->AsPlayer() != nullptr, row.player);
        EXPECT_EQ(c->AsAI() != nullptr, row.ai);
        EXPECT_EQ(c->AsReactive() != nullptr, row.reactive);
        EXPECT_EQ(c->AsVehicle() != nullptr, row.vehicle);
        // Comparing as void pointers checks the raw address, so a downcast that shifted the
        // pointer would fail here.
        if (row.player) EXPECT_EQ(static_cast<void*>(c->AsPlayer()), static_cast<void*>(c));
        if (row.reactive) EXPECT_EQ(static_cast<void*>(c->AsReactive()), static_cast<void*>(c));
    }
}

TEST_F(CreatureControllerTest, StartValuesAndNoTableWithoutAPool) {
    Current current(wad); // the package has no Inventory pool
    goCreatureController c;
    EXPECT_EQ(c.teamOverride, 10);
    EXPECT_EQ(c.baseTeam, 10) << "both team bytes start unset, not 0";
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.value0, 0);
    EXPECT_EQ(c.value1, -1);
    EXPECT_EQ(c.selfRef, &c);
    EXPECT_TRUE(c.listeners.Empty());
    EXPECT_EQ(c.listeners.owner, &c);
    EXPECT_EQ(c.inventory, nullptr);
    EXPECT_EQ(c.creature, nullptr);
    EXPECT_EQ(c.controlSystem, nullptr);

    // Without a table the pickup queries answer false or 0 and nothing is read.
    EXPECT_FALSE(c.HasAnyPickupFeature());
    EXPECT_FALSE(c.GetPickupFeatureFlag(3));
    EXPECT_FALSE(c.IsPickupFeatureAvailable(3));
    EXPECT_EQ(c.GetPickupFeatureLevel(3), 0);
    EXPECT_FALSE(c.CanPerformAction({0, 0}));
    goPlayer player;
    player.ActivatePickup(3, false);
    EXPECT_TRUE(doubles().calls.empty());
}

TEST_F(CreatureControllerTest, TheTableComesFromThePoolAndGoesBackWithTheCreature) {
    Pools({"Inventory", "goSoldier"}, 2);
    // Must be set before the controller is built, because the records take their names during
    // construction. Slot 0 is given no name and so reads "Unnamed".
    doubles().slotNames[1] = "Bow";
    // The lambda confines Current to the constructor call, where the table is taken from the
    // package's pool. The delete further down runs outside that scope and must still return the
    // table.
    auto* ai = [&] {
        Current current(wad);
        return new goAI;
    }();
    ASSERT_NE(ai->inventory, nullptr);
    Inventory* table = ai->inventory;
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(Inventory::s_kind), table));
    EXPECT_STREQ(table->slots[0].name, "Unnamed");
    EXPECT_STREQ(table->slots[1].name, "Bow");
    EXPECT_EQ(table->slots[63].index, 63);
    EXPECT_EQ(table->slots[5].owner, ai);
    EXPECT_EQ(table->PickupAt(5), -1) << "every slot starts empty";
    EXPECT_FALSE(table->slots[5].IsOwnerUIController());
    doubles().slotNames[2] = std::string(80, 'n'); // longer than a record's name
    PickupSlotRecord record{};
    struct Case {
        int32_t slot;
        const char* name;
        int32_t index;
    };
    // The cases cover a named slot, an unnamed one, and an index beyond each end of the table. Out
    // of range, Init stores index -1 rather than the number it was given.
    for (const Case& c : {Case{1, "Bow", 1}, Case{0, "Unnamed", 0}, Case{-3, "Invalid", -1},
                          Case{kInventorySlots, "Invalid", -1}}) {
        // A non-null address is planted before each Init, so the null expected afterwards proves
        // that Init clears the field and did not merely find it empty.
        record.feature = reinterpret_cast<pickup::Base*>(&record);
        record.Init(ai, c.slot);
        EXPECT_STREQ(record.name, c.name) << c.slot;
        EXPECT_EQ(record.index, c.index) << c.slot;
        EXPECT_EQ(record.feature, nullptr) << c.slot;
        EXPECT_EQ(record.owner, ai);
    }
    record.Init(nullptr, 2);
    EXPECT_EQ(std::string(record.name), std::string(kInventoryNameSize - 1, 'n')) << "cut, terminated";
    EXPECT_FALSE(record.IsOwnerUIController()) << "no owner";
    goUICreatureController ui;
    record.owner = &ui;
    EXPECT_TRUE(record.IsOwnerUIController());

    goSoldier* soldier = MakeSoldier("Bird");
    ASSERT_NE(soldier, nullptr);
    ai->Possess(soldier);
    EXPECT_EQ(ai->creature, soldier);
    EXPECT_EQ(soldier->brain, ai);
    EXPECT_EQ(table->creature, soldier);
    EXPECT_EQ(soldier->controlKind, kCreatureControlAI);

    // An activated slot's instance is told to leave as the table empties.
    InstallInstanceQueries();
    // Both instances are applied, but only the first is activated. That difference decides at
    // which point of the teardown each one is removed.
    FakeInstance active{7, 0, true, true}, idle{8, 0, true, false};
    table->slots[2].feature = active.AsBase();
    // A slot word holds the pickup number with the activated mark added as a bit. Slot 2 carries 7
    // with the mark, slot 3 a plain 8.
    table->slotWords[2] = 7 | kPickupSlotActivated;
    table->slots[3].feature = idle.AsBase();
    table->slotWords[3] = 8;
    // Deleting the controller also frees the soldier it possesses. From here on, table and soldier
    // are dangling and serve only as addresses to compare.
    delete ai;
    EXPECT_EQ(doubles().calls,
              (std::vector<std::string>{"remove 2", "summary", "remove 3", "spawn marker removed"}))
        << "the activated instance leaves as the table empties, the other as it is freed";
    // Both blocks went back: the next controller and soldier take them again.
    Current current(wad);
    // Getting the same addresses back relies on the pool handing out a freed block ahead of any
    // spare one.
    goAI again;
    EXPECT_EQ(again.inventory, table);
    goSoldier* next = new goSoldier(Make("Next"), nullptr);
    EXPECT_EQ(next, soldier);
    goBody_Destroy(next, kGoDestroyFree);
}

// A vehicle controller gives its creature the control kind its vehicle keeps; without a vehicle
// the kind stays, and an AI keeps its own whatever the vehicle says.
TEST_F(CreatureControllerTest, AVehicleControllerGivesTheVehiclesControlKind) {
    Pools({"goSoldier"}, 3);
    const goCreatureSeamHooks saved = goCreatureSeams_Installed();
    // Starting from a copy of the installed hooks keeps the others working while one is replaced.
    goCreatureSeamHooks hooks = saved;
    // Static so that the lambda can read it without a capture. It is true again by the end of the
    // test, so a repeated run in the same process starts alike.
    static bool hasVehicle = true;
    // The kind is written even when the answer is false. The raft keeping its default kind
    // therefore shows that the return value is obeyed, not just the output.
    hooks.vehicleControlKind = [](const goSoldier*, uint32_t* kind) {
        *kind = 16;
        return hasVehicle;
    };
    goCreatureSeams_Install(&hooks);
    goSoldier* boat = MakeSoldier("Boat");
    goSoldier* raft = MakeSoldier("Raft");
    goSoldier* hero = MakeSoldier("Hero");
    {
        goVehicleController vehicle;
        vehicle.Possess(boat);
        EXPECT_EQ(boat->controlKind, 16u);
        EXPECT_EQ(boat->brain, &vehicle);
        // Letting go first keeps the boat alive when the controller leaves scope, since a
        // controller takes its creature with it. Clearing the soldier's side as well avoids a
        // pointer to a dead local.
        vehicle.ReleaseCreature();
        boat->SetController(nullptr);
        hasVehicle = false;
        goVehicleController empty;
        empty.Possess(raft);
        EXPECT_EQ(raft->controlKind, kCreatureControlDefault) << "no vehicle on the object";
        empty.ReleaseCreature();
        raft->SetController(nullptr);
        // With the hook offering 16 again, the hero's AI kind can only mean that an AI does not
        // take the vehicle's kind.
        hasVehicle = true;
        goAI ai;
        ai.Possess(hero);
        EXPECT_EQ(hero->controlKind, kCreatureControlAI);
    }
    goCreatureSeams_Install(&saved);
    // The hero is not in this list because the AI still possessed it at the end of its scope and
    // freed it there. Destroying it here would be a second free.
    for (goSoldier* s : {boat, raft}) goBody_Destroy(s, kGoDestroyFree);
}

// The presentation settles a slot: not for a UI controller's slot, nor a slot that nothing
// presents; otherwise while edited, while it shows another pickup than the one last applied, and
// while the presentation's group fails its check (asked once per pending mark).
TEST_F(CreatureControllerTest, ASlotWaitsForItsPresentationOnly) {
    goAI ai;
    goUICreatureController ui;
    PickupSlotRecord record{};
    record.Init(&ai, 4);
    // Only its address is used, as a non-null feature; its content means nothing.
    int stand = 0;
    PickupSlotPresentation& shown = PickupSlotPresentation_Get();
    // The presentation is shared by whoever calls PickupSlotPresentation_Get, so it is reset here
    // and again at the end to keep state from passing between tests.
    shown.Reset();
    PickupSlotPresentationEntry& entry = shown.entries[4];
    EXPECT_FALSE(record.IsWaitingForAssets()) << "no instance";
    record.feature = reinterpret_cast<pickup::Base*>(&stand);
    EXPECT_FALSE(record.IsWaitingForAssets()) << "nothing presents the slot";
    entry.objectName = "Belt";
    shown.edited = &entry;
    EXPECT_TRUE(record.IsEdited());
    EXPECT_TRUE(record.IsWaitingForAssets());
    record.owner = &ui;
    EXPECT_FALSE(record.IsEdited()) << "a UI controller's slot is the one edited, never held";
    EXPECT_FALSE(record.IsWaitingForAssets());
    record.owner = &ai;
    shown.edited = &shown.entries[5];
    EXPECT_FALSE(record.IsEdited());
    // The last applied pickup becomes 3 at stage 1 while entry 4 is still blank, so the slot waits
    // until the entry shows the same pair.
    shown.lastPickup[4] = 3;
    shown.lastStage[4] = 1;
    EXPECT_TRUE(record.IsWaitingForAssets()) << "still showing the empty entry";
    entry.pickup = 3;
    entry.stage = 1;
    EXPECT_FALSE(record.IsWaitingForAssets());

    static int asked = 0;
    static bool found = true;
    // Raw aligned bytes, never constructed as a set. That suffices because the check installed
    // below ignores the set it is handed.
    alignas(16) static unsigned char setBytes[sizeof(anmAnimSet)];
    shown.findGroup = [](goCreatureController*, uint64_t, const anmAnimSet** set, uint32_t*) {
        ++asked;
        *set = reinterpret_cast<const anmAnimSet*>(setBytes);
        return found;
    };
    static bool loaded = false;
    anmAnimSet_InstallGroupCheck([](const anmAnimSet*, uint32_t) { return loaded; });
    shown.groupLoaded = [](const anmAnimSet* set, uint32_t group) { return set->CheckGroupChain(group); };
    // Traced: the first query asks once, finds the group not loaded and leaves the mark. The
    // second asks again, finds it loaded and clears the mark. The third sees no mark and returns
    // without asking, so the count ends at 2.
    entry.pending = 1;
    EXPECT_TRUE(record.IsWaitingForAssets());
    EXPECT_EQ(entry.pending, 1);
    loaded = true;
    EXPECT_FALSE(record.IsWaitingForAssets());
    EXPECT_EQ(entry.pending, 0);
    EXPECT_FALSE(record.IsWaitingForAssets());
    EXPECT_EQ(asked, 2) << "a settled entry is not asked again";
    found = false;
    loaded = false;
    entry.pending = 1;
    EXPECT_FALSE(record.IsWaitingForAssets()) << "a group the creature lacks is not waited for";
    EXPECT_EQ(entry.pending, 0);

    // These hooks outlive the test body, so they are taken out before another test can reach them.
    anmAnimSet_InstallGroupCheck(nullptr);
    shown.findGroup = nullptr;
    shown.groupLoaded = nullptr;
    shown.Reset();
}

TEST_F(CreatureControllerTest, PickupQueriesAskTheInstanceOfThePickupsSlot) {
    Pools({"Inventory"}, 1);
    Current current(wad);
    goCreatureController c;
    ASSERT_NE(c.inventory, nullptr);
    EXPECT_FALSE(c.HasAnyPickupFeature());
    InstallInstanceQueries();
    // Applied and activated differ, so the flag query and the availability query must give
    // different answers for the same pickup.
    FakeInstance instance{12, 3, true, false};
    c.inventory->slots[9].feature = instance.AsBase();
    // The queries below name pickup 12, not slot 9. This word is what leads from the pickup to the
    // slot whose instance is asked.
    c.inventory->slotWords[9] = 12;
    EXPECT_TRUE(c.HasAnyPickupFeature());
    EXPECT_FALSE(c.GetPickupFeatureFlag(12));
    EXPECT_TRUE(c.IsPickupFeatureAvailable(12));
    EXPECT_EQ(c.GetPickupFeatureLevel(12), 3);
    EXPECT_EQ(c.GetPickupFeatureLevel(13), 0) << "no record's feature belongs to it";
    // The pair is a slot and the stage it must have reached: slot 9 is at stage 3, so 3 passes and
    // 4 fails.
    EXPECT_TRUE(c.CanPerformAction({9, 3}));
    EXPECT_FALSE(c.CanPerformAction({9, 4}));
    EXPECT_FALSE(c.CanPerformAction({10, 0})) << "an empty slot";
    EXPECT_FALSE(c.CanPerformAction({64, 0}));
    // The instance is declared after the controller and so dies first. Without this, the
    // controller's destructor would find a feature pointing at a dead object.
    c.inventory->slots[9].feature = nullptr;
}

TEST_F(CreatureControllerTest, TargetingOfThePlayerAndTheAI) {
    dc::tSoldier allowed{}, refused{};
    allowed.Flags = kSoldierFlagAllowAIToTarget;
    refused.Flags = 0x200;
    dc::tCreature allowedRecord{}, refusedRecord{};
    allowedRecord.Soldier = &allowed;
    refusedRecord.Soldier = &refused;
    // The soldiers are built in place in these blocks, so they must be ended with
    // kGoDestroyInPlace, which does not hand the memory to a pool.
    alignas(goSoldier) unsigned char blocks[3][sizeof(goSoldier)];
    auto* mayBeTargeted = new (blocks[0]) goSoldier(Make("A"), &allowedRecord);
    auto* other = new (blocks[1]) goSoldier(Make("B"), &refusedRecord);
    auto* hero = new (blocks[2]) goSoldier(Make("Hero"), &refusedRecord);
    goPlayer player;
    player.Possess(hero);
    EXPECT_EQ(hero->controlKind, kCreatureControlPlayer);
    goAI brainOfOther;
    // Only the soldier's side is linked, without Possess, so brainOfOther has no creature to take
    // along when it is destroyed.
    other->brain = &brainOfOther;

    struct Row {
        goSoldier* target;
        uint32_t flags;
        bool ai;
    };
    // The hero's record refuses targeting, yet an AI may target him because a player controls him.
    // The other soldier has the same record but an AI brain and is refused. Flag 4 blocks every
    // row, even the one without a target.
    const Row rows[] = {
        {nullptr, 0, true},       {nullptr, 4, false},       {hero, 0, true},   {hero, 4, false},
        {mayBeTargeted, 0, true}, {mayBeTargeted, 4, false}, {other, 0, false}, {other, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.target != nullptr ? row.target->gameObject->GetName() : "none") << " flags "
                     << row.flags);
        goAI ai;
        ai.flags = row.flags;
        EXPECT_EQ(ai.CanTarget(row.target), row.ai);
        goPlayer anyPlayer;
        anyPlayer.flags = row.flags;
        EXPECT_EQ(anyPlayer.CanTarget(row.target), row.flags == 0) << "the player looks only at its flag";
    }
    other->brain = nullptr;
    // The player is destroyed after the soldiers, so it must forget the hero or its destructor
    // would reach a body already destroyed.
    player.creature = nullptr;
    for (auto* s : {mayBeTargeted, other, hero}) goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureControllerTest, DifficultyInvulnerabilityAndThePlayerImmortalSwitch) {
    goCreatureController c;
    goPlayer player;
    EXPECT_EQ(c.ScaleByDifficulty(10.0f), 10.0f);
    // The AIs' damage follows what the player takes, not what it deals.
    const goDifficultyEntry hard{4.0f, 1.5f, 1.0f, 2.0f};
    doubles().difficulty = &hard;
    EXPECT_EQ(c.ScaleByDifficulty(10.0f), 15.0f);
    doubles().overrideFactor = 2.0f;
    EXPECT_EQ(c.ScaleByDifficulty(10.0f), 15.0f) << "the factor counts only while its switch is on";
    doubles().overrideOn = true;
    EXPECT_EQ(c.ScaleByDifficulty(10.0f), 30.0f);

    EXPECT_FALSE(c.IsInvulnerable());
    EXPECT_FALSE(player.IsDamageImmune(5.0f));
    doubles().invulnerable = true;
    doubles().playerImmortal = true;
    EXPECT_TRUE(c.IsInvulnerable());
    EXPECT_TRUE(player.IsDamageImmune(5.0f));
    EXPECT_FALSE(c.IsDamageImmune(5.0f)) << "only the player's controller reads that switch";
}

TEST_F(CreatureControllerTest, TheAIsStanceIsAStanceAssetOfItsCreaturesPackage) {
    dc::tAI data{};
    data.DefaultStance = const_cast<dc::tAIStanceBase*>(Stance(2));
    data.HealthMeterIdx = 4;
    goAI ai;
    ai.data = &data;
    EXPECT_EQ(ai.GetStance(), Stance(2)) << "index -1: the data's default stance";
    ai.SetStance(Stance(0));
    EXPECT_TRUE(doubles().calls.empty()) << "no creature: no package to find the stance in";

    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];
    auto* body = new (block) goSoldier(Make("Bird"), PackageCreature());
    ai.Possess(body);
    // Stance 2 is already current through the data's default although no index was ever stored, so
    // the comparison has to be with the effective stance.
    ai.SetStance(Stance(2));
    EXPECT_TRUE(doubles().calls.empty()) << "already the current stance";
    ai.SetStance(nullptr);
    EXPECT_TRUE(doubles().calls.empty());

    ai.SetStance(Stance(0));
    EXPECT_EQ(ai.stanceIndex, 0);
    EXPECT_EQ(ai.GetStance(), Stance(0));
    EXPECT_EQ(doubles().Taken("312"), (std::vector<std::string>{"312 5 0 0"}));
    ai.SetStance(Stance(0));
    EXPECT_EQ(doubles().Taken("312").size(), 1u) << "an unchanged stance sends nothing";

    // Moving to stance 1 raises the meter flag and leaves the count of 312 calls at one. Moving on
    // to stance 2 drops the flag and brings the count to two.
    ai.SetStance(Stance(1));
    EXPECT_EQ(ai.stanceIndex, 1);
    EXPECT_NE(ai.flags & kControllerFlagHealthMeter, 0u) << "a stance that shows the meter";
    EXPECT_EQ(doubles().Taken("312").size(), 1u);
    ai.SetStance(Stance(2));
    EXPECT_EQ(ai.flags & kControllerFlagHealthMeter, 0u);
    EXPECT_EQ(doubles().Taken("312").size(), 2u);

    const dc::tAIStance notAnAsset{};
    ai.SetStance(&notAnAsset);
    EXPECT_EQ(ai.GetStance(), Stance(2)) << "a record outside the package's stances is not kept";
    // The body lives in a local block and is destroyed by hand, so the AI must not still hold it
    // when its own destructor runs.
    ai.creature = nullptr;
    goBody_Destroy(body, kGoDestroyInPlace);
}

TEST_F(CreatureControllerTest, ListenersAreUpdatedAndToldEventsInOrderAndMayLeave) {
    goCreatureController c;
    struct Listener : goEventListener {
        explicit Listener(std::string n) : name(std::move(n)) {}
        void Update() override { CreatureDoubles::Note("update " + name); }
        void OnEvent(uint8_t event, uint32_t a, uint32_t b) override {
            // The numbers are joined without separators, so event 7 with both arguments 0 is
            // recorded as "700".
            CreatureDoubles::Note(name + " " + std::to_string(event) + std::to_string(a) + std::to_string(b));
        }
        std::string name;
    };
    // Held by pointer so that it can be destroyed halfway through the test, while the second
    // listener stays in the list.
    auto first = std::make_unique<Listener>("a");
    Listener second("b");
    c.listeners.Append(first.get());
    c.listeners.Append(&second);
    EventListenerList_UpdateAll(&c.listeners);
    EventListenerList_Broadcast(&c.listeners, 7);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"update a", "update b", "a 700", "b 700"}));
    // Destroying a listener is enough to take it off the list; nothing removes it explicitly, and
    // the next update must reach only b.
    first.reset();
    doubles().calls.clear();
    EventListenerList_UpdateAll(&c.listeners);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"update b"}));
}

} // namespace
