// The AI controller's save item made from a possessed creature: every field the record carries,
// the spawn move kept only for a creature shown at once, and the item's own words; a spawn record
// applied to a new creature (the flying rule, the move word, visibility, health).
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"
#include "save/enemy_save_ai.h"
#include "save/object_respawn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gotest;

// These fixtures and tests drive the AI and vehicle controllers both ways: a possessed creature is
// turned into a save item, and a spawn record is turned back into controller and creature state.
// The fixtures stack: this one adds the save items to the creature world, InitFromSpawnTest adds
// recording hooks and a record builder, and CreateCreatureTest adds creature data from the
// package. The hooks are lambdas without captures, so what they see goes into static structs that
// set-up clears before a test and looping tests clear again per row. CreateCreature has to run
// before InitFromSpawn wherever the record should reach a creature.
class EnemySaveCreatureTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // A fatal failure in set-up keeps the test body from running, so no test goes on to make
        // items when this fails.
        ASSERT_TRUE(SaveItems_Init(Mem_GetRootHeap()));
    }
};

// Runs the same controller twice with only kAIFlagAlwaysUpdate changed, so a difference between
// the two records can come only from that flag.
TEST_F(EnemySaveCreatureTest, TheItemHoldsTheCreaturesStateAndTheControllersSpawn) {
    Pools({"goSoldier"}, 2);
    for (const bool shownAtOnce : {true, false}) {
        SCOPED_TRACE(shownAtOnce ? "shown at once" : "spawned by its move");
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        // Chosen to tell rounding from truncation: 41.6 must come back as 42, where cutting the
        // fraction would give 41.
        ai.creature->meterRecords[0].value = 41.6f;
        ai.creature->stateWord = 0x5;
        ai.spawnWord = 0x99;
        ai.spawnHash = 0xDA7A;
        // Set in both passes. The item carries it only when the flag below is on; otherwise the
        // record reads back 0, although the controller still holds 0x3117.
        ai.spawnMoveHash = 0x3117;
        ai.bankIndex = 2;
        ai.poseVariant = 3;
        // The record keeps this index under another name: it is read back below as profileIndex.
        ai.stanceIndex = 1;
        if (shownAtOnce) ai.aiFlags |= kAIFlagAlwaysUpdate;

        // The three numbers differ so that a swapped argument shows: 9 must land in spawnId,
        // 0x1234 in ownerKey and 5 in objectSlot. The last argument says whether the object is
        // active, and true gives unbound 0.
        Enemy_SaveListItem* item = ai.CreateSaveItem(nullptr, 9, 0x1234, 5, true);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->unbound, 0) << "an active object is bound";
        EXPECT_EQ(item->spawnId, 9);
        EXPECT_EQ(item->ownerKey, 0x1234u);
        EXPECT_EQ(item->objectSlot, 5);
        EXPECT_EQ(item->blobSize, 0) << "no script client";
        EXPECT_EQ(item->record.state.templateHash, 0xDA7Au);

        EnemySaveAIFields back;
        // 16 is the number of pickups the reader accepts, and the result counts the pickup words
        // it refused. 0 means that no slot was replaced by the empty word.
        EXPECT_EQ(EnemySaveRecord_GetAI(item->record, 16, &back), 0);
        EXPECT_EQ(back.health, 42) << "rounded";
        EXPECT_EQ(back.stateWord, 0x5u);
        EXPECT_EQ(back.spawnWord, 0x99u);
        EXPECT_EQ(back.spawnMove, shownAtOnce ? 0x3117u : 0u);
        EXPECT_EQ(back.bankIndex, 2);
        EXPECT_EQ(back.poseVariant, 3);
        EXPECT_EQ(back.profileIndex, 1);
        EXPECT_EQ(back.pickupWords[0], kPickupSlotEmpty);
        // The caller owns the item it was handed, so each pass frees its own.
        delete item;
    }
}

TEST_F(EnemySaveCreatureTest, AVehiclesItemHoldsItsCreatureItsBankItsPoseAndABoatsState) {
    Pools({"goSoldier"}, 2);
    // Static because the hook below is a lambda without captures and can reach only objects that
    // exist without one.
    static const goGameObject* boatObject = nullptr;
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    // Answers 5 for the one object marked as a boat and -1 for others. The -1 must not reach the
    // record, which is expected to hold 0 for a body that is no boat.
    hooks.boatState = [](const goGameObject* object) { return object == boatObject ? 5 : -1; };
    goCreatureSeams_Install(&hooks);
    struct Row {
        bool boat;
        int32_t bank;
        uint8_t savedBank;
    } rows[] = {{true, 2, 2}, {false, -1, 255}, {false, 300, 255}};
    for (const Row& row : rows) {
        goVehicleController vehicle;
        EXPECT_EQ(vehicle.CreateSaveItem(nullptr, 1, 2, -1, true), nullptr) << "no creature, no item";
        goSoldier* body = MakeSoldier("Raft");
        vehicle.Possess(body);
        // The other side of the rounding: 12.4 goes down to 12, so always rounding up would fail
        // here.
        body->meterRecords[0].value = 12.4f;
        body->stateWord = 0x9;
        // Has to follow Possess and come before CreateSaveItem, because the hook compares against
        // the object of this row's body.
        boatObject = row.boat ? body->gameObject : nullptr;
        vehicle.spawnBank = row.bank;
        vehicle.poseVariant = 4;

        Enemy_SaveListItem* item = vehicle.CreateSaveItem(nullptr, 3, 0x77, -1, false);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->unbound, 1) << "an inactive object stays unbound";
        EXPECT_EQ(item->spawnId, 3);
        EXPECT_EQ(item->record.boatState, row.boat ? 5 : 0);
        EnemySaveAIFields back;
        EXPECT_EQ(EnemySaveRecord_GetAI(item->record, 16, &back), 0);
        EXPECT_EQ(back.health, 12);
        EXPECT_EQ(back.stateWord, 0x9u);
        EXPECT_EQ(back.bankIndex, row.savedBank) << row.bank;
        EXPECT_EQ(back.poseVariant, 4);
        EXPECT_EQ(back.spawnMove, 0u);
        delete item;
        vehicle.Shutdown();
    }
    // Takes the boat answer out again, since boatObject may still point at an object of this test.
    const goCreatureSeamHooks usual = CreatureDoubles::Hooks();
    goCreatureSeams_Install(&usual);
}

// Gives a hull two attachment entries, one naming a joint it lacks, and checks that only the other
// is spawned, parented to the hull and placed at its joint.
TEST_F(EnemySaveCreatureTest, AVehiclesAttachmentsComeAsReactiveCreaturesAtTheirJoints) {
    Pools({"goSoldier"}, 2);
    constexpr uint64_t kMastJoint = 0x3A57;
    static anmSkeleton* hull = nullptr;
    anmSkeleton hullSkeleton;
    hull = &hullSkeleton;
    goObjectSeamHooks objectHooks = goObjectSeams_Installed();
    // The search can be repeated by passing the last joint found. The first ask (after below 0)
    // yields joint 1 and a further one yields -1, so a caller looking for more matches comes to an
    // end.
    objectHooks.findJoint = [](const anmSkeleton* skeleton, uint64_t hash, int32_t after) -> int32_t {
        return after < 0 && skeleton == hull && hash == kMastJoint ? 1 : -1;
    };
    goObjectSeams_Install(&objectHooks);
    static struct {
        std::vector<uint64_t> templates;
        std::vector<std::string> machines;
        float height = 0.0f;
        goGameObject* result = nullptr;
    } seen;
    // The struct is static and outlives a run of this test, so templates and machine names from an
    // earlier run would otherwise add to the lists compared below.
    seen = {};
    // Static so that the table outlives the call that installs it; it is taken out again at the
    // end. Its last function records what was asked for and returns the prepared object instead of
    // spawning one.
    static const ObjectRespawnHooks respawn = {
        nullptr, nullptr, [](uint64_t, wadContext*) { return 5; },
        [](const Mat44& world, uint64_t templateHash, uint64_t, bool, const char* machine, const void*) {
            seen.templates.push_back(templateHash);
            seen.machines.push_back(machine);
            seen.height = Vec4_GetY(world.r[3]);
            return seen.result;
        }};
    ObjectRespawn_InstallHooks(&respawn);

    dc::tAIVehicle::tAttachment entries[2] = {};
    // A template value that must never show up in seen.templates: the entry has to be dropped
    // before the spawn function is called, not after.
    entries[0].Creature = 0xBAD0;
    entries[0].Joint = 0x404; // the hull has no such joint
    entries[1].Creature = 0x1A47;
    entries[1].Joint = kMastJoint;
    dc::tAIVehicle::tAttachment* list[2] = {&entries[0], &entries[1]};
    dc::tAIVehicle boat{};
    boat.Type = 8;
    boat.AttachmentList.Set(list, 2);
    dc::tCreature asset{};
    asset.AI = &boat;
    goVehicleController vehicle;
    EXPECT_EQ(vehicle.SpawnAttachments(), 0) << "no creature";
    vehicle.Possess(MakeSoldier("Barge"));
    vehicle.SetData(&asset);
    goGameObject* body = vehicle.creature->gameObject;
    // The barge's object in the creature package: its attachments spawn there.
    auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoServerId));
    ASSERT_NE(server, nullptr);
    // Finds the context whose owner package is the test's and gives the body that slot index. Both
    // arrays are searched because the context may be active or inactive; the assertion below
    // confirms that the package now resolves from the body.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad) body->ownerIndex = array->entries[i]->slotIndex;
    ASSERT_EQ(goGameObject_GetPackageContext(body), wad);
    hull->object = body;
    // A skeleton of two joints: joint 0 is the root at identity, and joint 1 hangs from it 4 units
    // up. With the body at the origin, something spawned at joint 1 must appear at height 4.
    hull->locals.assign(2, Mat44_Identity());
    hull->parents = {-1, 0};
    hull->locals[1].r[3] = Vec4_Set(0.0f, 4.0f, 0.0f, 1.0f);
    body->skeleton = hull;

    // The spawn function hands this object back untouched, so the parent, the joint and the local
    // transform checked below can come only from SpawnAttachments.
    seen.result = Make("Lantern");
    EXPECT_EQ(vehicle.SpawnAttachments(), 1);
    EXPECT_EQ(seen.templates, std::vector<uint64_t>{0x1A47}) << "only the entry whose joint the hull has";
    EXPECT_EQ(seen.machines, std::vector<std::string>{"Reactive"});
    EXPECT_NEAR(seen.height, 4.0f, 1e-4f) << "spawned at the joint";
    EXPECT_EQ(seen.result->Parent(), body);
    EXPECT_EQ(seen.result->transform.node.joint, 1);
    Mat44 world;
    // Height 4 comes from the joint alone. Had the spawn's world position also been kept as the
    // local transform, the object would stand at 8.
    seen.result->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Vec4_GetY(world.r[3]), 4.0f, 1e-4f) << "identity under the joint";
    EXPECT_EQ(body->childNodes, &seen.result->transform.node) << "no stray node left on the hull";

    // Makes the spawn function return null, so the joint is found but there is no object to
    // attach, and the entry must not be counted.
    seen.result = nullptr;
    EXPECT_EQ(vehicle.SpawnAttachments(), 0) << "nothing spawned, nothing attached";
    // hullSkeleton is a local of this test, so the body must not keep pointing at it once the test
    // returns.
    body->skeleton = nullptr;
    ObjectRespawn_InstallHooks(nullptr);
    goObjectSeams_Install(nullptr);
}

// What the AI hooks were asked to do, plus the one answer they give (mayFly). It sits behind a
// static accessor so that lambdas without captures can reach it.
struct SpawnSeen {
    bool mayFly = false;
    int32_t enteredFlying = 0;
    int32_t modelFlags = -1; // the last set (1) or clear (0); -1: none
    int32_t cameraJoints = 0;
    static SpawnSeen& Get() {
        static SpawnSeen seen;
        return seen;
    }
};

// Replaces the AI hooks with recorders and offers Record to build a spawn record. Derived fixtures
// extend the installed hooks instead of replacing them, so these recorders keep working there.
class InitFromSpawnTest : public EnemySaveCreatureTest {
protected:
    void SetUp() override {
        EnemySaveCreatureTest::SetUp();
        SpawnSeen::Get() = SpawnSeen{};
        // Starts from an empty table, so hooks not set here stay null instead of carrying over
        // from an earlier test.
        goAIHooks h{};
        h.mayFly = [](goSoldier*) { return SpawnSeen::Get().mayFly; };
        h.enterFlying = [](goSoldier*) { ++SpawnSeen::Get().enteredFlying; };
        h.setModelFlags = [](goSoldier*, bool set) { SpawnSeen::Get().modelFlags = set ? 1 : 0; };
        h.setCameraTargetJoint = [](goSoldier*) { ++SpawnSeen::Get().cameraJoints; };
        goAIHooks_Install(&h);
        Pools({"goSoldier"}, 2);
    }
    void TearDown() override {
        goAIHooks_Install(nullptr);
        // The restore flag lives outside the fixture. A test that leaves it at 1 would make the
        // next one behave as if a save were being loaded.
        CreatureGameFlow_Get().restoreFlags[0] = 0;
        EnemySaveCreatureTest::TearDown();
    }
    // Builds a record with only health and spawn move chosen. The pickup words are filled with the
    // empty word because a word of 0 is not empty: it names pickup 0.
    static EnemySaveRecord Record(uint64_t spawnMove, int32_t health) {
        EnemySaveRecord record;
        EnemySaveRecord_Init(&record);
        EnemySaveAIFields fields;
        fields.health = health;
        fields.spawnMove = spawnMove;
        for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
        EnemySaveRecord_PutAI(&record, fields);
        return record;
    }
};

// The rule in the rows: a creature enters flight when it may fly and either flew before, or the
// record's snapshot says flying while a save is being restored. The third row has the flying
// snapshot but no load, so it stays down; the fifth has everything except permission.
TEST_F(InitFromSpawnTest, AFlyerFliesOnWhenItFlewBeforeOrWhileASaveIsRestored) {
    struct Row {
        bool mayFly, flewBefore, snapshotFlies, loading, flies;
    };
    const Row rows[] = {
        {true, true, false, false, true},  {true, false, true, true, true},
        {true, false, true, false, false}, {true, false, false, true, false},
        {false, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "may fly " << row.mayFly << ", flew " << row.flewBefore
                                        << ", snapshot " << row.snapshotFlies << ", loading " << row.loading);
        // Cleared per row, since the counters add up and the checks below expect exactly 0 or 1.
        SpawnSeen::Get() = SpawnSeen{};
        SpawnSeen::Get().mayFly = row.mayFly;
        CreatureGameFlow_Get().restoreFlags[0] = row.loading ? 1 : 0;
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        ai.creature->savedStateFlags = row.flewBefore ? kSoldierSavedFlying : 0;
        EnemySaveRecord record = Record(0, 50);
        // Flying is recorded in two places: the creature's own flags above, and the placement
        // flags of the record here. They are set apart so that each source is tested alone.
        if (row.snapshotFlies) record.state.placement.flags |= kSoldierSavedFlying;
        ai.InitFromSpawn(record, 16);
        EXPECT_EQ(SpawnSeen::Get().enteredFlying, row.flies ? 1 : 0);
        if (row.flies) EXPECT_NE(ai.creature->savedStateFlags & kSoldierSavedFlying, 0);
        // The camera joint is set once in every row, whether or not the creature flies.
        EXPECT_EQ(SpawnSeen::Get().cameraJoints, 1);
    }
}

TEST_F(InitFromSpawnTest, ASpawnMoveOrAValidMoveStateShowsTheCreatureAtOnce) {
    struct Row {
        uint64_t spawnMove;
        bool moveValid;
        bool shown;
    };
    // Either condition is enough to show the creature, so each appears alone, and the last row has
    // neither.
    const Row rows[] = {{0x3117, false, true}, {0, true, true}, {0, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "move " << row.spawnMove << ", valid " << row.moveValid);
        SpawnSeen::Get() = SpawnSeen{};
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        // The system is declared after the controller and so is destroyed before it. That is why
        // the creature's pointer is cleared at the end of the row: the controller's destructor
        // would otherwise find a creature with a dangling move system.
        ms::MoveSystem system(ai.creature);
        ai.creature->moveSystem = &system;
        EnemySaveRecord record = Record(row.spawnMove, 10);
        record.state.moveWord = 0x21;
        if (row.moveValid) record.state.placement.flags |= kAISaveMoveValid;
        ai.InitFromSpawn(record, 16);
        const uint32_t shownFlags = kAIFlagNeverReshow | kAIFlagAlwaysUpdate;
        // The two flags go together: both set or both clear. Comparing the masked value catches
        // one being set without the other.
        EXPECT_EQ(ai.aiFlags & shownFlags, row.shown ? shownFlags : 0u);
        // Showing clears the model flags (0) and hiding sets them (1). The initial -1 matches
        // neither, so the hook must have been called in each row.
        EXPECT_EQ(SpawnSeen::Get().modelFlags, row.shown ? 0 : 1);
        // Holds in all three rows, so the move word is restored even when the record does not mark
        // its move state as valid.
        EXPECT_EQ(system.stateFlags, 0x21u) << "the move word goes back";
        EXPECT_EQ(ai.spawnMoveHash, row.spawnMove);
        ai.creature->moveSystem = nullptr;
    }
}

// The spawn's health: a record without one (the creators fill its word with -1) leaves the
// creature its own and counts it; 0 is kept except under the companion's marker (kind 5), which
// gives 100; any other is set.
int32_t& MarkerKindSeen() {
    static int32_t kind = -1;
    return kind;
}

TEST_F(InitFromSpawnTest, TheSpawnHealthIsKeptSetOrFullUnderTheCompanionsMarker) {
    ms::MeterHooks meters{};
    // Returns the base value with no modifiers, which makes the maximum health of the rows exactly
    // 150.
    meters.evaluate = [](const dc::tModFloat* value, goCreature*, goCreature*) { return value->Base; };
    ms::MeterHooks_Install(&meters);
    // Copies the installed table and adds one hook, so the recorders of the fixture stay in place.
    goAIHooks h = goAIHooks_Installed();
    h.markerKind = [](goSoldier*) { return MarkerKindSeen(); };
    goAIHooks_Install(&h);
    dc::tMeterBase health{};
    // Deliberately not 100, so that the health given under the companion's marker cannot be
    // mistaken for the creature's maximum.
    health.Max.Base = 150.0f;

    struct Row {
        const char* what;
        int32_t health; // kNone: the creators' record
        int32_t markerKind;
        float expected;
        int32_t counted;
    };
    // A value no row uses as a real health. It selects the branch below that writes the creators'
    // bytes by hand.
    constexpr int32_t kNone = INT32_MIN;
    // The creature starts at 37, so 37 means it was left alone. 70000 passes two limits: the
    // record's 16-bit word holds at most 32767, and the creature's maximum then cuts that to 150.
    const Row rows[] = {
        {"a creator's record", kNone, -1, 37.0f, 1},
        {"a creator's record under the companion's marker", kNone, 5, 37.0f, 1},
        {"0 under the companion's marker", 0, 5, 100.0f, 0},
        {"0 under the player's marker", 0, 3, 0.0f, 0},
        {"0 without a marker", 0, -1, 0.0f, 0},
        {"a saved 60 under the companion's marker", 60, 5, 60.0f, 0},
        {"more than the word holds, clamped by the maximum", 70000, 0, 150.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MarkerKindSeen() = row.markerKind;
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        ai.creature->meterRecords[0].definition = &health;
        ai.creature->meterRecords[0].value = 37.0f;
        EnemySaveRecord record = Record(0, row.health == kNone ? 0 : row.health);
        if (row.health == kNone) {
            // As the creators leave it: 402..405 all ones, the instance at 400 beside them.
            std::memset(reinterpret_cast<unsigned char*>(&record) + 402, 0xFF, 4);
            // A value other than -1, so that a pose variant read from the instance's place at 400
            // would show as 7 in the check below.
            const int16_t instance = 7;
            std::memcpy(reinterpret_cast<unsigned char*>(&record) + 400, &instance, sizeof instance);
        }
        // The counter runs on across rows and tests, so only its change over this one call says
        // anything.
        const int32_t countedBefore = EnemySave_NegativeHealthCount();
        ai.InitFromSpawn(record, 16);
        EXPECT_FLOAT_EQ(ai.creature->GetHealth(), row.expected);
        EXPECT_EQ(EnemySave_NegativeHealthCount() - countedBefore, row.counted);
        if (row.health == kNone) EXPECT_EQ(ai.poseVariant, -1) << "no pose variant either, not the instance";
        // The definition is a local of the test, so the creature is not left holding its address.
        ai.creature->meterRecords[0].definition = nullptr;
    }
    ms::MeterHooks_Install(nullptr);
}

// The spawn move is stored even with nothing possessed, while the steps that act on a creature are
// skipped: the camera count stays 0 and the model flags keep their initial -1.
TEST_F(InitFromSpawnTest, WithoutACreatureOnlyTheControllersFieldsAreTaken) {
    goAI ai;
    EnemySaveRecord record = Record(0x3117, 10);
    ai.InitFromSpawn(record, 16);
    EXPECT_EQ(ai.spawnMoveHash, 0x3117u);
    EXPECT_EQ(SpawnSeen::Get().cameraJoints, 0);
    EXPECT_EQ(SpawnSeen::Get().modelFlags, -1);
}

// The creature of the spawn: the data's soldier on the spawn object, bound and listed, standing
// upright where the object is, with the spawn's team and bank, the hover goal, the spawn's
// navigation point under its own filter and the work blocks the settings ask for (returned with
// the controller).
struct CreateSeen {
    goAINavFilter filter{};
    Vec4 extents = Vec4_Zero();
    int32_t poseResets = 0;
    int32_t slotApplies = 0;
    static CreateSeen& Get() {
        static CreateSeen seen;
        return seen;
    }
};

class CreateCreatureTest : public InitFromSpawnTest {
protected:
    void SetUp() override {
        InitFromSpawnTest::SetUp();
        CreateSeen::Get() = CreateSeen{};
        // Extends the table the base fixture has just installed, so its set-up must run first.
        goAIHooks h = goAIHooks_Installed();
        // Copies the filter as it is during the call, because the controller resets its own filter
        // afterwards and a later look would see only the reset values. The fixed polygon 0x77 lets
        // a test see that the answer was stored.
        h.nearestNavPoint = [](const goAINavFilter& filter, Vec4, Vec4 extents, goAINavPoint* out) {
            CreateSeen::Get().filter = filter;
            CreateSeen::Get().extents = extents;
            out->position = Vec4_Set(3.0f, 0.0f, 5.0f, 1.0f);
            out->polygon = 0x77;
            return true;
        };
        h.resetPoseVariant = [](goGameObject*) { ++CreateSeen::Get().poseResets; };
        h.applyPickupSlots = [](Inventory*) { ++CreateSeen::Get().slotApplies; };
        goAIHooks_Install(&h);
        Pools({"Inventory"}, 2);
        // The package's creature data, pointed at settings of the test's own.
        data = const_cast<dc::tCreature*>(PackageCreature());
        ASSERT_NE(data, nullptr);
        settings.FlightHeight = 2.5f;
        settings.MemoryRequired = kAISettingsWorkBlock | kAISettingsTransformBlock;
        data->AI = &settings;
    }
    void TearDown() override {
        // Tear-down runs even when set-up failed, so data may still be null. The settings belong
        // to the fixture, and the package's data must not point at them after it is gone.
        if (data != nullptr) data->AI = nullptr;
        InitFromSpawnTest::TearDown();
    }
    // Names the creature data by its hash and writes the bank and team straight into bytes 412 and
    // 413. Bank 255 means no bank and team 0 means no team.
    static EnemySaveRecord SpawnOf(const char* dataName, uint8_t bank, uint8_t team) {
        EnemySaveRecord record = Record(0, 50);
        record.state.templateHash = StringHash64NoCase(dataName);
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        bytes[412] = bank;
        bytes[413] = team;
        return record;
    }
    dc::tCreature* data = nullptr;
    dc::tAI settings{};
};

TEST_F(CreateCreatureTest, TheDatasSoldierStandsUprightAtTheSpawnWithItsTeamBankAndBlocks) {
    // A spawn object leaning forward, at (3, 4, 5).
    Mat44 leaning = Mat44_Identity();
    // Up and forward are tilted but still of unit length and at right angles: 0.6 and 0.8 square
    // to 0.36 and 0.64. Dropping the forward row's height leaves (0, 0, 0.8), which normalises to
    // the (0, 0, 1) expected below.
    leaning.r[1] = Vec4_Set(0.0f, 0.8f, -0.6f, 0.0f);
    leaning.r[2] = Vec4_Set(0.0f, 0.6f, 0.8f, 0.0f);
    leaning.r[3] = Vec4_Set(3.0f, 4.0f, 5.0f, 1.0f);
    goGameObject* object = Make("Sentinel", leaning);
    const int32_t blocksBefore = goAI_WorkBlocksInUse();
    Current current(wad);
    // Held by pointer so that the test can destroy the controller midway and then count the blocks
    // again.
    auto ai = std::make_unique<goAI>();
    goSoldier* body = ai->CreateCreature(object, SpawnOf("CRT_Data", 2, 5));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ai->creature, body);
    EXPECT_EQ(body->brain, ai.get());
    EXPECT_EQ(body->gameObject, object);
    EXPECT_EQ(body->controlKind, kCreatureControlAI);
    EXPECT_NE(ai->GetHandle(), 0u) << "listed under the AI tag";
    EXPECT_EQ(ai->data, &settings);
    EXPECT_EQ(ai->spawnHash, StringHash64NoCase("CRT_Data"));
    EXPECT_EQ(CreateSeen::Get().poseResets, 1);

    const Mat44& placed = body->spawnTransform;
    EXPECT_FLOAT_EQ(Vec4_GetY(placed.r[2]), 0.0f) << "forward flattened";
    EXPECT_FLOAT_EQ(Vec4_GetZ(placed.r[2]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(placed.r[1]), 1.0f) << "up is +y";
    EXPECT_FLOAT_EQ(Vec4_GetX(placed.r[0]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(placed.r[3]), 3.0f) << "the position kept";
    EXPECT_FLOAT_EQ(Vec4_GetY(placed.r[3]), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(placed.r[3]), 5.0f);
    Vec4 where;
    body->GetWorldPosition(&where);
    EXPECT_FLOAT_EQ(Vec4_GetY(where), 4.0f) << "placed there";

    // The data's flight height becomes the goal only; the current height still starts at 0.
    EXPECT_FLOAT_EQ(ai->hoverGoal, 2.5f);
    EXPECT_FLOAT_EQ(ai->hoverHeight, 0.0f);
    EXPECT_EQ(ai->spawnNavPoint.polygon, 0x77u);
    EXPECT_EQ(CreateSeen::Get().filter.includeFlags, 0x8057);
    EXPECT_EQ(CreateSeen::Get().filter.identityMask, 0xfe);
    EXPECT_EQ(CreateSeen::Get().filter.excludeFlags, 0);
    EXPECT_FLOAT_EQ(CreateSeen::Get().filter.areaCost[63], 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(CreateSeen::Get().extents), 10.0f);
    EXPECT_EQ(ai->filter.includeFlags, 0xffff) << "the controller's own filter is reset after";

    EXPECT_EQ(ai->GetBaseTeam(), 5);
    EXPECT_EQ(ai->bankIndex, 2);
    EXPECT_EQ(body->bankStack.banks.count, 0u) << "reset: the test data lists no navigation banks";
    ASSERT_NE(ai->workBlock, nullptr);
    ASSERT_NE(ai->transformBlock, nullptr);
    EXPECT_FLOAT_EQ(ai->transformBlock->entries[287].rotation[3], 1.0f) << "identity rotations";
    // Two more than before: one work block and one transform block, as the settings' memory flags
    // ask.
    EXPECT_EQ(goAI_WorkBlocksInUse(), blocksBefore + 2);
    // A second call returns the creature already made instead of replacing it, so calling again
    // does no harm.
    EXPECT_EQ(ai->CreateCreature(object, SpawnOf("CRT_Data", 2, 5)), body) << "made once";
    ai.reset();
    EXPECT_EQ(goAI_WorkBlocksInUse(), blocksBefore) << "the blocks went back";
}

TEST_F(CreateCreatureTest, NoDataMakesNothingAndNoTeamKeepsTheBase) {
    goGameObject* object = Make("Sentinel");
    Current current(wad);
    {
        goAI ai;
        EXPECT_EQ(ai.CreateCreature(object, SpawnOf("CRT_Missing", 255, 0)), nullptr);
        EXPECT_EQ(ai.creature, nullptr);
        EXPECT_EQ(ai.GetHandle(), 0u) << "not listed";
    }
    // With no memory flags set, both block pointers must stay null, unlike in the test above.
    settings.MemoryRequired = 0;
    goAI ai;
    ASSERT_NE(ai.CreateCreature(object, SpawnOf("CRT_Data", 255, 0)), nullptr);
    EXPECT_EQ(ai.GetBaseTeam(), kCreatureTeamUnset) << "team 0 sets none";
    EXPECT_EQ(ai.workBlock, nullptr);
    EXPECT_EQ(ai.transformBlock, nullptr);
    EXPECT_EQ(ai.creature->bankStack.banks.count, 0u) << "no bank: the stack's none";
}

TEST_F(CreateCreatureTest, TheSpawnRecordsPickupWordsReachTheSlotObjects) {
    goGameObject* object = Make("Sentinel");
    Current current(wad);
    goAI ai;
    ASSERT_NE(ai.inventory, nullptr);
    ASSERT_NE(ai.CreateCreature(object, SpawnOf("CRT_Data", 255, 0)), nullptr);
    EnemySaveRecord record = SpawnOf("CRT_Data", 255, 0);
    // The pickup index sits in the low 12 bits and the stage above it, so this word is 3 + 4096 =
    // 0x1003. Index 3 is below the 16 passed to InitFromSpawn, so the reader keeps it.
    const uint32_t word = 3u | (1u << 12); // pickup 3, stage 1
    // Four bytes past the start is the second word, hence slot 1 in the check. Using a slot other
    // than the first also tests the step between slots.
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + kEnemySavePickupsAt + 4, &word, sizeof word);
    ai.InitFromSpawn(record, 16);
    EXPECT_EQ(ai.inventory->slotWords[1], word);
    // The count runs from set-up, so it covers CreateCreature as well: over both calls the slots
    // are applied a single time.
    EXPECT_EQ(CreateSeen::Get().slotApplies, 1) << "applied once, after the words were written";
}

TEST_F(CreateCreatureTest, AFreshSpawnRecordGivesFullHealthAndEmptySlots) {
    goGameObject* object = Make("Sentinel");
    Current current(wad);
    goAI ai;
    EnemySaveRecord record;
    // Unlike a zeroed record, this one has to mean a healthy creature with nothing picked up: zero
    // health is a real value, and a zero pickup word names pickup 0.
    EnemySaveRecord_InitFresh(&record);
    record.state.templateHash = StringHash64NoCase("CRT_Data");
    goSoldier* body = ai.CreateCreature(object, record);
    ASSERT_NE(body, nullptr);
    ai.InitFromSpawn(record, 16);
    EnemySaveAIFields fields;
    EnemySaveRecord_GetAI(record, 16, &fields);
    EXPECT_EQ(fields.health, kEnemySaveHealthMost)
        << "asks for the most a record holds; a zeroed record spawned it dead";
    EXPECT_FLOAT_EQ(body->GetHealth(), body->GetMaxHealth()) << "clamped to the creature's own";
    ASSERT_NE(ai.inventory, nullptr);
    for (uint32_t word : ai.inventory->slotWords) EXPECT_EQ(word, kPickupSlotEmpty) << "not pickup 0";
    EXPECT_EQ(ai.bankIndex, 255);
    EXPECT_EQ(ai.poseVariant, -1);
}

// The controller's own creature stands at the spawn point and must not count as blocking it; only
// a second body placed by the rows can do that.
TEST_F(CreateCreatureTest, TheSpawnPointIsClearUnlessAnotherCreatureStandsWithinTheRadius) {
    settings.SpawnClearRadius = 1.0f;
    Current current(wad);
    goAI ai;
    ASSERT_NE(ai.CreateCreature(Make("Sentinel"), SpawnOf("CRT_Data", 255, 0)), nullptr);
    EXPECT_TRUE(ai.IsSpawnPointClear()) << "alone";
    struct Row {
        float x, y;
        bool clear;
    };
    // Half a metre aside blocks; two metres aside or far below does not.
    const Row rows[] = {{0.5f, 0.0f, false}, {2.0f, 0.0f, true}, {0.0f, -6.0f, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "at " << row.x << ", " << row.y);
        Mat44 at = Mat44_Identity();
        at.r[3] = Vec4_Set(row.x, row.y, 0.0f, 1.0f);
        goSoldier* other = MakeSoldier("Other", nullptr, at);
        ASSERT_NE(other, nullptr);
        other->PlaceAt(at);
        EXPECT_EQ(ai.IsSpawnPointClear(), row.clear);
        // Without this the blocking body of the first row would still stand there in the second,
        // and the pool would also run short.
        goBody_Destroy(other, kGoDestroyFree); // its block back to the pool
    }
    settings.SpawnClearRadius = 0.0f;
    EXPECT_TRUE(ai.IsSpawnPointClear()) << "no radius: always clear";
}

// The scale falls back to 1 when there is no creature or no combat record. Otherwise it is a
// product: 1.5 from the data, then 1.5 * 2.0 = 3.0 once the global multiplier is on.
TEST_F(CreateCreatureTest, TheDamageScaleIsTheDatasMultiplierScaledByTheDifficulty) {
    Current current(wad);
    goAI ai;
    EXPECT_FLOAT_EQ(ai.GetDamageDealtScale(false), 1.0f) << "no creature";
    ASSERT_NE(ai.CreateCreature(Make("Sentinel"), SpawnOf("CRT_Data", 255, 0)), nullptr);
    EXPECT_FLOAT_EQ(ai.GetDamageDealtScale(false), 1.0f) << "no combat record";
    dc::tCombat combat{};
    combat.DamageMultiplier = 1.5f;
    data->Combat = &combat;
    EXPECT_FLOAT_EQ(ai.GetDamageDealtScale(false), 1.5f);
    doubles().overrideOn = true;
    doubles().overrideFactor = 2.0f;
    EXPECT_FLOAT_EQ(ai.GetDamageDealtScale(false), 3.0f) << "the global multiplier on";
    // The combat record is a local, and tear-down clears only the AI settings, so the shared data
    // has to drop this pointer here.
    data->Combat = nullptr;
}

} // namespace
