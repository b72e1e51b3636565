// The soldier's life cycle: the creature motion pool, the teardown order, the reset to spawn,
// the collision reset, the tuning records and the loot flags kept under the creature's handle.
#include "gameobjects/creatures/go_creature.h"

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_data_view.h"

#include <cmath>
#include <map>

namespace {

using namespace gotest;

// Every test here runs on the creature doubles, with the soldier and object hooks replaced by ones
// that note their step. Tests clear doubles().calls just before the action and then compare the
// notes, so the order of steps is checked as well as their presence. The base SetUp comes first
// and the base TearDown last, around the hooks installed here.
class SoldierLifecycleTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
        hooks.soldierStep = [](goSoldier*, const char* step, int32_t value) {
            // A step with value 0 is noted by its name alone, and any other value is appended:
            // "bank insert" with 100 becomes "bank insert 100". The expected lists below depend on
            // this form.
            CreatureDoubles::Note(value != 0 ? std::string(step) + " " + std::to_string(value) : step);
        };
        goCreatureSeams_Install(&hooks);
        // The struct starts zeroed, so the three hooks set here are the only ones present. A test
        // that needs another copies the installed set, adds to it and installs the copy.
        goObjectSeamHooks objectHooks{};
        objectHooks.moveSystemReset = [](goSoldier*) { CreatureDoubles::Note("move system reset"); };
        objectHooks.syncMoveBreak = [](goSoldier*) { CreatureDoubles::Note("sync break"); };
        objectHooks.animSystemReset = [](goSoldier*) { CreatureDoubles::Note("anim reset"); };
        goObjectSeams_Install(&objectHooks);
    }
    void TearDown() override {
        goObjectSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    // Builds the soldier inside a block owned by the fixture. The block is plain bytes, so freeing
    // it runs no soldier destructor: each test must end its soldiers with goBody_Destroy. The mode
    // must be kGoDestroyInPlace, because the memory belongs to blocks_ and not to a soldier pool.
    // MakeSoldier, by contrast, is paired with kGoDestroyFree below.
    goSoldier* Soldier(const char* name, const dc::tCreature* spawn = nullptr, bool motion = false) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), spawn, motion);
    }
    struct Block {
        // Placement new needs storage with the soldier's own alignment, which a bare byte array
        // would not promise.
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

TEST_F(SoldierLifecycleTest, TheMotionPoolHasFortyRecordsAndTheDestructorGivesThemBack) {
    std::vector<goSoldier*> soldiers;
    for (int32_t i = 0; i < kCreatureMotionRecords + 1; ++i)
        soldiers.push_back(Soldier("Rat", nullptr, true));
    EXPECT_EQ(CreatureMotionPool_InUse(), kCreatureMotionRecords);
    goSoldier* last = soldiers.back();
    EXPECT_EQ(last->motionRecord, nullptr) << "the 41st gets none";
    // Without a motion record the fourth component is the uniform scale and multiplies the others:
    // y is 2 times 3, giving 6.
    last->scaleVector = Vec4_Set(1.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_EQ(last->GetUniformScale(), 3.0f) << "without a record: the creature's own";
    EXPECT_EQ(last->GetMotionRate(), 0.0f);
    Vec4 v;
    last->GetScaleVector(&v);
    EXPECT_EQ(Vec4_GetY(v), 6.0f);

    goSoldier* first = soldiers.front();
    ASSERT_NE(first->motionRecord, nullptr);
    first->motionRecord->scale = 1.5f;
    first->motionRecord->rate = 0.75f;
    // The same vector as above, now with a record present. The record's 1.5 must win over the
    // creature's 3, and it fills the x and y components while w comes back as 0.
    first->scaleVector = Vec4_Set(1.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_EQ(first->GetUniformScale(), 1.5f);
    EXPECT_EQ(first->GetMotionRate(), 0.75f);
    first->GetScaleVector(&v);
    EXPECT_EQ(Vec4_GetX(v), 1.5f);
    EXPECT_EQ(Vec4_GetY(v), 1.5f);
    EXPECT_EQ(Vec4_GetW(v), 0.0f);

    // The pointer is kept because the soldier's own field cannot be read after its destructor. The
    // record belongs to the pool and stays readable.
    CreatureMotionRecord* record = first->motionRecord;
    goBody_Destroy(first, kGoDestroyInPlace);
    EXPECT_EQ(record->state, 2u);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(CreatureMotionPool_InUse(), kCreatureMotionRecords - 1);
    // The other 39 records are still held by the remaining soldiers, so the one just given back is
    // the only place a new soldier can get.
    goSoldier* again = Soldier("Rat", nullptr, true);
    EXPECT_EQ(again->motionRecord, record) << "the freed slot is the first free one";
    goBody_Destroy(again, kGoDestroyInPlace);
    // Starts at 1 because the first soldier was already destroyed above. The last one has no
    // record, and its teardown must not lower the count further.
    for (size_t i = 1; i < soldiers.size(); ++i) goBody_Destroy(soldiers[i], kGoDestroyInPlace);
    EXPECT_EQ(CreatureMotionPool_InUse(), 0);
}

TEST_F(SoldierLifecycleTest, TheDestructorRunsItsStepsInOrder) {
    // One block per pool makes a leak visible: if the teardown kept either block, the second
    // soldier or its flying system at the end of the test could not be made.
    Pools({"goSoldier", "tFlyingSystem"}, 1);
    // Cases before this one may leave records of the pool in use.
    const int32_t motionsInUse = CreatureMotionPool_InUse();
    goSoldier* s = MakeSoldier("Guard");
    ASSERT_NE(s, nullptr);
    {
        Current current(wad);
        s->motionRecord = CreatureMotionPool_Take();
        dc::tSoldierStance flying{};
        flying.NavFlags = kNavFlagFly;
        s->SetSoldierStance(&flying);
    }
    ASSERT_NE(s->flyingSystem, nullptr);
    goPlayer player;
    // The links are set in both directions, player to soldier and soldier to player, so that the
    // check after the teardown can tell that the destructor cleared the player's side.
    s->SetController(&player);
    player.creature = s;
    s->gameObject->flags |= kGoFlagSoldier;
    s->linkedObjects[3] = {s->gameObject, 1};
    // Saved because the soldier's memory goes back to its pool in the call below, while the game
    // object lives on and is inspected afterwards.
    goGameObject* object = s->gameObject;
    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    s->localTransform = placed;
    doubles().calls.clear();
    goBody_Destroy(s, kGoDestroyFree);
    // The whole vector is compared, so a missing, extra or swapped step fails. The teardown begins
    // with the motion job and removes the spawn marker last.
    EXPECT_EQ(doubles().calls,
              (std::vector<std::string>{"motion job 1", "throwables", "lua unregister 1", "controller data",
                                        "sync move", "handle map", "attachment system", "bank release",
                                        "locomotion free", "effect slots", "spawn marker removed"}));
    EXPECT_EQ(player.creature, nullptr);
    EXPECT_EQ(object->flags & kGoFlagSoldier, 0u);
    EXPECT_EQ(object->controller, nullptr);
    EXPECT_EQ(CreatureMotionPool_InUse(), motionsInUse);
    // Both pools of one block take again: the soldier and its flying system went back.
    goSoldier* next = MakeSoldier("Next");
    ASSERT_NE(next, nullptr);
    {
        Current current(wad);
        dc::tSoldierStance flying{};
        flying.NavFlags = kNavFlagFly;
        next->SetSoldierStance(&flying);
    }
    EXPECT_NE(next->flyingSystem, nullptr);
    goBody_Destroy(next, kGoDestroyFree);
}

TEST_F(SoldierLifecycleTest, ResetToSpawnWritesItsValuesAndCallsItsStepsInOrder) {
    dc::tSoldierStance shape{};
    shape.Class = 1;
    shape.Radius = 0.5f;
    shape.Height = 3.0f;
    dc::tSoldier soldierData{};
    soldierData.DefaultStance = &shape;
    dc::tCreature data{};
    data.Soldier = &soldierData;
    goSoldier* s = Soldier("Guard", &data);
    // Every field checked later is first given a value that differs from its reset value, so that
    // a field the reset skips cannot pass by chance.
    for (float& v : s->animValues) v = 7.0f;
    s->statusFlags = 0xFF;
    s->movingTime = s->stillTime = s->stopTimer = s->fallTime = 2.0f;
    s->poseFlags = 3;
    s->effectSetId = 4;
    s->layerOverride = 2;
    s->defaultLayer = 5;
    dc::tTargetingParameters overrideRecord{};
    s->tuningOverrides[2] = &overrideRecord;
    s->targetSlots.count = 3;
    s->targetSlots.entries[0].index = 2;
    s->markerTimer = 3.5f;
    s->markerShown = 1;
    s->attachState = 1;
    s->linkedObjects[0] = {s->gameObject, 1};
    s->stance.height = 9.0f;
    doubles().calls.clear();
    s->ResetToSpawn();

    // A 7 marks a value the reset leaves alone, since all sixteen were filled with 7 above. These
    // are the entries 5, 9, 11, 12 and 13; the rest are written.
    const float want[kSoldierAnimValues] = {0.5f, 0, 0.5f, 0, 0.5f, 7, 0.5f, 0.5f, 1, 7, 0, 7, 7, 7, 0, 1};
    for (int32_t i = 0; i < kSoldierAnimValues; ++i) EXPECT_EQ(s->animValues[i], want[i]) << "value " << i;
    EXPECT_EQ(s->statusFlags, 0u);
    EXPECT_EQ(s->movingTime + s->stillTime + s->stopTimer + s->fallTime, 0.0f);
    EXPECT_EQ(s->poseBytes[1], 1);
    EXPECT_EQ(s->poseFlags, 0);
    EXPECT_EQ(s->driver31Value, -1.0f);
    EXPECT_EQ(s->effectSetId, -1);
    EXPECT_EQ(Vec4_GetY(s->upVector), 1.0f);
    EXPECT_EQ(s->layerOverride, kSoldierNoLayerOverride);
    EXPECT_EQ(s->defaultLayer, 0);
    EXPECT_EQ(s->tuningOverrides[2], nullptr);
    EXPECT_EQ(s->targetSlots.count, 0);
    EXPECT_EQ(s->targetSlots.entries[0].index, 0xFFFF);
    EXPECT_EQ(s->markerTimer, 0.0f);
    EXPECT_EQ(s->markerShown, 0);
    EXPECT_EQ(s->attachState, 0) << "the collision contact cleared";
    EXPECT_FALSE(s->IsLinkedObjectActive(s->gameObject)) << "the effect slots released";
    EXPECT_EQ(s->stance.height, 3.0f) << "the defaults, then the data's shape record";
    EXPECT_EQ(s->stance.radius, 0.5f);
    // The capsule centre follows the shape that was just restored: half of the height 3 is 1.5.
    // Had the old stance height of 9 been used, it would be 4.5.
    EXPECT_EQ(Vec4_GetY(s->capsuleCentre[0]), 1.5f);
    EXPECT_EQ(Vec4_GetW(s->capsuleCentre[1]), 1.0f);
    EXPECT_EQ(s->freeze.mode, 2) << "the freeze block set up again";
    EXPECT_EQ(doubles().calls,
              (std::vector<std::string>{"motion params", "move system reset", "sync break", "anim reset",
                                        "bank clear", "bank insert 100", "reset attachments",
                                        "reset death record", "effect slots", "enable joints"}));
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The collision reset: the mode goes to 4 unless flag 1 keeps it or it is 7-9; flags 2 and 8 set
// move-system flags; soldierFlags bit 10 always; the player's global reset only for the player.
TEST_F(SoldierLifecycleTest, ResetCollisionByFlagsAndMode) {
    struct Row {
        uint32_t flags;
        int32_t mode;
        int32_t wantMode;
        uint32_t wantMoveFlags;
        bool rootReset;
    };
    // The animation root is reset exactly in the rows where the mode moves to 4. In the last row
    // flags 2, 8 and 1 are combined: the move flags add up, 4 plus 0x20000 giving 0x20004, while
    // flag 1 keeps mode 2 and suppresses the root reset.
    const Row rows[] = {
        {0, 1, kCollisionModeReset, 0, true},
        {1, 1, 1, 0, false},
        {0, 7, 7, 0, false},
        {0, 9, 9, 0, false},
        {2, 6, 4, 4, true},
        {8, 3, 4, 0x20000, true},
        {10 | 1, 2, 2, 0x20004, false},
    };
    goSoldier* s = Soldier("Guard");
    // The move system lives on the stack and is lent to the soldier. The pointer is taken back
    // before the destructor runs, as is the brain that points at the local player.
    ms::MoveSystem moves(s);
    s->moveSystem = &moves;
    for (const Row& row : rows) {
        // The soldier is shared by the rows, so mode, both flag words, the attach state and the
        // call record are put back each time; otherwise bits from one row would count in the next.
        s->collisionMode = row.mode;
        s->soldierFlags = 0;
        moves.stateFlags = 0;
        s->attachState = 2;
        doubles().calls.clear();
        s->ResetCollision(row.flags);
        EXPECT_EQ(s->collisionMode, row.wantMode) << row.flags << " " << row.mode;
        EXPECT_EQ(moves.stateFlags, row.wantMoveFlags) << row.flags;
        EXPECT_EQ(s->attachState, 0);
        EXPECT_NE(s->soldierFlags & kSoldierFlagCollisionReset, 0u);
        EXPECT_EQ(doubles().Taken("anim root").size(), row.rootReset ? 1u : 0u)
            << row.flags << " " << row.mode;
        EXPECT_EQ(doubles().Taken("physics clients"),
                  std::vector<std::string>{(row.flags & 4) != 0 ? "physics clients 1" : "physics clients"});
        EXPECT_TRUE(doubles().Taken("player").empty());
    }
    // The player's creature: the global reset; a motion record takes the world matrix.
    goPlayer player;
    s->brain = &player;
    s->motionRecord = CreatureMotionPool_Take();
    // The x of 4 is a marker value: finding it in the motion record shows that the reset copied
    // the creature's current matrix there.
    s->localTransform.r[3] = Vec4_Set(4.0f, 0.0f, 1.0f, 1.0f);
    doubles().calls.clear();
    s->ResetCollision(4);
    EXPECT_EQ(doubles().Taken("player"), std::vector<std::string>{"player collision reset"});
    EXPECT_EQ(Vec4_GetX(s->motionRecord->transform.r[3]), 4.0f);
    s->brain = nullptr;
    s->moveSystem = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierLifecycleTest, TuningRecordsByKindAndTheirOverrides) {
    dc::tSoldier soldierData{};
    dc::tCreature data{};
    data.Soldier = &soldierData;
    goSoldier* s = Soldier("Guard", &data);
    struct Row {
        uint32_t kind;
        const dc::tTargetingParameters* want;
    };
    // The kind is a single bit that selects the record. Kind 0 and a bit above the four known
    // ones, such as 16, fall back to the default targeting record.
    const Row rows[] = {
        {1, &soldierData.DefaultTargetingParameters},
        {2, &soldierData.DefaultInteractsTargetingParameters},
        {4, &soldierData.DefaultBreakablesTargetingParameters},
        {8, &soldierData.DefaultTetherCranksTargetingParameters},
        {0, &soldierData.DefaultTargetingParameters},
        {16, &soldierData.DefaultTargetingParameters},
    };
    for (const Row& row : rows) EXPECT_EQ(s->GetTuningRecord(row.kind), row.want) << row.kind;
    dc::tTargetingParameters mine{};
    // Overrides are indexed by bit position, not by the kind itself: kind 8 is bit 3, so entry 3
    // is set. Kind 4 looks at entry 2 and still gets the record from the data.
    s->tuningOverrides[HighestBitIndex(8)] = &mine;
    EXPECT_EQ(s->GetTuningRecord(8), &mine);
    EXPECT_EQ(s->GetTuningRecord(4), &soldierData.DefaultBreakablesTargetingParameters);
    // With neither an override for the kind nor a spawn record there is nothing to return, so
    // callers can get null from GetTuningRecord.
    s->spawnRecord = nullptr;
    EXPECT_EQ(s->GetTuningRecord(1), nullptr);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The handle joints: handle1, handle2, ... until one is missing; a missing handle1 stays as -1.
TEST_F(SoldierLifecycleTest, HandleJointsByName) {
    // Static so that the captureless hook can reach it. It is keyed by the case-insensitive hash,
    // which lets the row with "HANDLE1" match a lookup of handle1.
    static std::map<uint64_t, int32_t> s_joints;
    goObjectSeamHooks objectHooks = goObjectSeams_Installed();
    objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) {
        auto found = s_joints.find(hash);
        return found != s_joints.end() ? found->second : -1;
    };
    goObjectSeams_Install(&objectHooks);
    struct Row {
        std::vector<std::pair<const char*, int32_t>> joints;
        std::vector<int16_t> want;
    };
    // With no joints at all the count is 0, not a lone -1; the -1 stays only when handle2 follows.
    // In the fourth row handle3 is missing, so the search ends there and handle4's joint 9 is not
    // reached. Nine joints yield eight, the size of the output array.
    const Row rows[] = {
        {{}, {}},
        {{{"handle1", 4}}, {4}},
        {{{"handle2", 6}}, {-1, 6}},
        {{{"HANDLE1", 3}, {"handle2", 5}, {"handle4", 9}}, {3, 5}},
        {{{"handle2", 6}, {"handle3", 7}}, {-1, 6, 7}},
        {{{"handle1", 1},
          {"handle2", 2},
          {"handle3", 3},
          {"handle4", 4},
          {"handle5", 5},
          {"handle6", 6},
          {"handle7", 7},
          {"handle8", 8},
          {"handle9", 9}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Row& row : rows) {
        s_joints.clear();
        for (const auto& [name, joint] : row.joints) s_joints[StringHash64NoCase(name)] = joint;
        int16_t out[8] = {};
        const auto* skeleton = reinterpret_cast<const anmSkeleton*>(&s_joints); // only the hook reads it
        const uint16_t count = HandleJoints_Find(skeleton, out);
        EXPECT_EQ(std::vector<int16_t>(out, out + count), row.want) << row.joints.size();
    }
}

TEST_F(SoldierLifecycleTest, InitForPlayRunsItsStepsInOrder) {
    dc::tSoldier soldierData{};
    dc::tCreature data{};
    data.Soldier = &soldierData;
    Mat44 spawn = Mat44_Identity();
    spawn.r[3] = Vec4_Set(2.0f, 0.0f, 5.0f, 1.0f);
    // Built by hand because the fixture's Soldier makes its object without a spawn matrix, and
    // this test needs one away from the origin to see where the matrix is copied.
    blocks_.push_back(std::make_unique<Block>());
    goSoldier* s = new (blocks_.back()->bytes) goSoldier(Make("Guard", spawn), &data, true);
    ASSERT_NE(s->motionRecord, nullptr);
    // Starting with every bit set shows the exact mask: afterwards just the bits of
    // kSoldierMoveStateInitClear may be gone, and the others must survive.
    s->moveStateFlags = 0xFFFFFFFF;
    s->effectSetId = 3;
    int controllerData = 0;
    int job = 0;
    goSoldierCreation creation;
    creation.controllerData = &controllerData;
    creation.jobRecord = &job;
    doubles().calls.clear();
    s->InitForPlay(9, creation);
    EXPECT_EQ(s->creatureId, 9);
    EXPECT_NE(s->gameObject->flags & kGoFlagSoldier, 0u);
    EXPECT_EQ(s->moveStateFlags, ~kSoldierMoveStateInitClear);
    EXPECT_NE(s->savedStateFlags & kSoldierSavedAttachments, 0);
    EXPECT_EQ(s->effectSetId, -1);
    EXPECT_EQ(s->controllerData, &controllerData);
    EXPECT_EQ(s->jobRecord, &job);
    EXPECT_EQ(s->variation, 1);
    EXPECT_EQ(s->handleSystem, nullptr) << "no handle record";
    EXPECT_EQ(Vec4_GetZ(s->lastPosition), 5.0f);
    ExpectNear(s->spawnTransform, spawn, 0.0f);
    EXPECT_EQ(s->motionRecord->owner, s);
    EXPECT_EQ(s->motionRecord->initialised, 1);
    EXPECT_EQ(Vec4_GetX(s->motionRecord->transform.r[3]), 2.0f);
    // From "motion params" to "enable joints" this is the same sequence that ResetToSpawn produces
    // on its own. The set-up puts the death record, the Lua registration and the motion clients
    // before it and picks the animation variant after it.
    const std::vector<std::string> want = {
        "death record",       "lua register 1", "motion clients", "motion params",   "move system reset",
        "sync break",         "anim reset",     "bank clear",     "bank insert 100", "reset attachments",
        "reset death record", "effect slots",   "enable joints",  "anim variant"};
    EXPECT_EQ(doubles().calls, want);
    // A second set-up only hands the motion record the matrix.
    doubles().calls.clear();
    // The record's initialised flag is already 1 from the first call, so the motion clients are
    // not set up a second time.
    s->InitForPlay(9, creation);
    EXPECT_TRUE(doubles().Taken("motion clients").empty());
    // Disabling the attachments clears the bit and asks for the default move.
    doubles().calls.clear();
    s->EnableAttachmentSystem(false);
    EXPECT_EQ(s->savedStateFlags & kSoldierSavedAttachments, 0);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"attachment system", "default move"}));
    goBody_Destroy(s, kGoDestroyInPlace);
}

// A soldier whose data lists attachment sets has one attachment system, emptied by the reset to
// spawn, which also leaves only the data's default bank on the bank stack; disabling or the
// destructor frees it (the sanitizer checks the free).
TEST_F(SoldierLifecycleTest, TheAttachmentSystemAndBankStackFollowTheSoldier) {
    // The creature data and its lists point at these locals, so they are declared before the
    // soldiers and outlast them.
    dc::tNavBank fallback{}, pushed{};
    dc::tAttachments set{};
    set.NavBank = &pushed;
    dc::tAttachments* sets[] = {&set};
    dc::tNavBank* banks[] = {&fallback};
    dc::tSoldier soldierData{};
    soldierData.AttachmentList.Set(sets, 1);
    dc::tCreature data{};
    data.Soldier = &soldierData;
    data.NavBankList.Set(banks, 1);
    goSoldier* s = Soldier("Guard", &data);
    ASSERT_EQ(s->attachmentSystem, nullptr);

    s->EnableAttachmentSystem(true);
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(s);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->owner, s);
    EXPECT_EQ(system->flags, 0) << "nothing built yet";
    EXPECT_EQ(system->filters[attachment::kInHandFilter].mask, 1u);
    s->EnableAttachmentSystem(true);
    EXPECT_EQ(attachment::AttachmentSystem_Of(s), system) << "one system a soldier";

    ASSERT_TRUE(system->PushSet(&set, 0));
    EXPECT_EQ(system->active.Count(), 1u);
    // The soldier has not been reset yet, so its default bank is not on the stack and the single
    // entry is the one that came with the pushed set.
    EXPECT_EQ(s->bankStack.banks.Count(), 1u) << "the set's bank";
    s->ResetToSpawn();
    EXPECT_EQ(attachment::AttachmentSystem_Of(s), system) << "reset, not made again";
    EXPECT_EQ(system->active.Count(), 0u);
    ASSERT_EQ(s->bankStack.banks.Count(), 1u);
    // The count is 1 both before and after the reset, so the identity is what matters: the set's
    // bank has gone and the data's own bank has taken its place.
    EXPECT_EQ(s->bankStack.banks.ItemAt(0), &fallback);
    EXPECT_EQ(s->bankStack.banks.PriorityAt(0), kSoldierDefaultBankPriority);

    s->EnableAttachmentSystem(false);
    EXPECT_EQ(s->attachmentSystem, nullptr);
    // Enabled once more so that the destructor below has a system to free, which covers the second
    // way it can end.
    s->EnableAttachmentSystem(true);
    EXPECT_NE(s->attachmentSystem, nullptr);
    goBody_Destroy(s, kGoDestroyInPlace);

    // Without listed sets no system is made.
    soldierData.AttachmentList.Set(nullptr, 0);
    goSoldier* bare = Soldier("Bare", &data);
    bare->EnableAttachmentSystem(true);
    EXPECT_EQ(bare->attachmentSystem, nullptr);
    goBody_Destroy(bare, kGoDestroyInPlace);
}

// Creature data is read where it lies in its package: a list or record reaching outside is left
// out.
TEST_F(SoldierLifecycleTest, DataOutsideItsPackageIsLeftOut) {
    // Static because the data view lambda captures nothing yet must name s_data. Statics keep
    // their contents between runs in one process, so the records are assigned afresh below.
    static dc::tCreature s_data{};
    static dc::tSoldier s_soldier{};
    static dc::tSoldierStance s_shape{};
    static dc::tCreatureMarker s_markers[2]{};
    s_data = dc::tCreature{};
    s_soldier = dc::tSoldier{};
    s_shape.Radius = 0.25f;
    s_shape.Height = 1.0f;
    s_soldier.DefaultStance = &s_shape;
    s_soldier.AudioVariations = 3;
    s_data.Soldier = &s_soldier;
    s_data.Markers.Set(s_markers, 2);
    goCreatureSeamHooks hooks = goCreatureSeams_Installed();
    hooks.markerCreate = [](goGameObject*, int32_t, uint64_t id, uint32_t) -> void* {
        CreatureDoubles::Note("marker " + std::to_string(id));
        return nullptr;
    };
    goCreatureSeams_Install(&hooks);
    // The package holds the creature record alone.
    Creature_InstallDataView([](const void*) {
        // The readable range runs from the start of s_data to just past it. The soldier record,
        // the shape and the marker array are separate objects outside that range, so following any
        // of those pointers must count as reaching outside the package.
        return WadDataView{reinterpret_cast<const uint8_t*>(&s_data),
                           reinterpret_cast<const uint8_t*>(&s_data + 1)};
    });
    doubles().calls.clear();
    goSoldier* s = Soldier("Stray", &s_data);
    EXPECT_EQ(doubles().Taken("marker"), std::vector<std::string>{"marker 65335"}) << "the spawn marker only";
    EXPECT_EQ(s->SoldierRecord(), nullptr);
    EXPECT_EQ(s->ShapeRecord(), nullptr);
    s->ResetToSpawn();
    // The shape out of reach says 0.25, so 0.6 shows that it was not applied.
    EXPECT_EQ(s->stance.radius, 0.6f) << "the default shape stays";
    // The callback always draws 2, which could select something other than 1 if the three
    // variations of the soldier record were read.
    s->ChooseVariation([](void*) { return 2u; }, nullptr);
    EXPECT_EQ(s->variation, 1) << "no variation count read";
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The banter registration by controller kind: a vehicle's creature gets a handle and a debug name
// but no voice record and no banter registration; a UI creature no handle either; the voice record
// goes with the soldier.
TEST_F(SoldierLifecycleTest, BanterRegistrationByControllerKind) {
    goCreatureSeamHooks hooks = goCreatureSeams_Installed();
    // The hooks note whether a handle was passed, not its value, since handle values are not
    // predictable here: "speaker 1" means a nonzero handle.
    hooks.addSpeaker = [](TypedHandle h) { CreatureDoubles::Note("speaker " + std::to_string(h != 0)); };
    hooks.removeSpeaker = [](TypedHandle h) {
        CreatureDoubles::Note("speaker gone " + std::to_string(h != 0));
    };
    hooks.trackBanterCreature = [](TypedHandle h) {
        CreatureDoubles::Note("banter " + std::to_string(h != 0));
    };
    goCreatureSeams_Install(&hooks);
    struct Row {
        int kind; // 0 none, 1 player, 2 vehicle, 3 UI
        bool handle;
        std::vector<std::string> registered;
        std::vector<std::string> released;
    };
    const Row rows[] = {
        {0, true, {"speaker 1", "banter 1"}, {"speaker gone 1"}},
        {1, true, {"speaker 1", "banter 1"}, {"speaker gone 1"}},
        {2, true, {}, {}},
        {3, false, {}, {}},
    };
    for (const Row& row : rows) {
        goPlayer player;
        goVehicleController vehicle;
        goUICreatureController ui;
        // Indexed by the row's kind, so the order must stay the same as in the comment on that
        // field. The controllers are declared in the loop body before the soldier and remain alive
        // until after its teardown.
        goCreatureController* controllers[] = {nullptr, &player, &vehicle, &ui};
        goSoldier* s = Soldier("Wolf");
        s->SetController(controllers[row.kind]);
        doubles().calls.clear();
        s->LoadBanterFacts(77);
        EXPECT_EQ(s->scriptId, 77u);
        EXPECT_EQ(s->handle != 0, row.handle) << row.kind;
        EXPECT_EQ(doubles().calls, row.registered) << row.kind;
        if (row.kind == 1) EXPECT_STREQ(s->debugName, "Player");
        // rfind with position 0 can match only at the very start, so this asks whether the name
        // begins with "Wolf (" and leaves the rest open.
        if (row.kind == 2) EXPECT_EQ(std::string(s->debugName).rfind("Wolf (", 0), 0u) << s->debugName;
        doubles().calls.clear();
        s->brain = controllers[row.kind];
        // Copied before the teardown, because the soldier's field is not to be read afterwards.
        // Resolving the old value must give null, or a stale handle would lead to a destroyed
        // soldier.
        const TypedHandle own = s->handle;
        goBody_Destroy(s, kGoDestroyInPlace);
        EXPECT_EQ(doubles().Taken("speaker gone"), row.released) << row.kind;
        if (own != 0) EXPECT_EQ(TypedHandle_Resolve(own), nullptr);
    }
}

TEST_F(SoldierLifecycleTest, ReleaseCreatureHandleFindsTheCreaturesHandle) {
    goSoldier* s = Soldier("Wolf");
    goCreature::ReleaseCreatureHandle(s);
    EXPECT_EQ(s->handle, 0u) << "none: nothing happens";
    s->LoadBanterFacts(0);
    const TypedHandle own = s->handle;
    ASSERT_NE(own, 0u);
    EXPECT_EQ(TypedHandle_GetSoldier(own), s);
    goCreature::ReleaseCreatureHandle(s);
    // Both sides must be cleared: the table no longer resolves the old value, and the creature's
    // own field is 0, so it does not go on using a released handle.
    EXPECT_EQ(TypedHandle_Resolve(own), nullptr);
    EXPECT_EQ(s->handle, 0u);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierLifecycleTest, LootFlagsAreKeptUnderTheHandleAndGoWithTheSoldiersTeardown) {
    // The table is shared by the whole program. Entries left by an earlier test would disturb the
    // exact counts at the end.
    CreatureLootFlags_Clear();
    goSoldier* bare = Soldier("Bare");
    EXPECT_FALSE(CreatureLootFlags_Set(bare, 1)) << "no handle to keep them under";
    EXPECT_EQ(CreatureLootFlags_Get(bare), 0u);
    goSoldier* wolf = Soldier("Wolf");
    goSoldier* bear = Soldier("Bear");
    wolf->LoadBanterFacts(0);
    bear->LoadBanterFacts(0);
    ASSERT_TRUE(CreatureLootFlags_Set(wolf, 0b11));
    ASSERT_TRUE(CreatureLootFlags_Set(bear, 0b100));
    ASSERT_TRUE(CreatureLootFlags_Set(wolf, 0b10)) << "a second set replaces";
    // Merging would have left 0b11 from the first call; 0b10 shows that the old value is
    // overwritten.
    EXPECT_EQ(CreatureLootFlags_Get(wolf), 0b10u);
    EXPECT_EQ(CreatureLootFlags_Get(bear), 0b100u);
    goBody_Destroy(wolf, kGoDestroyInPlace);
    EXPECT_EQ(CreatureLootFlags_Count(), 1) << "the wolf's teardown dropped its entry";
    // The bear's entry is looked up again to show that the wolf's teardown removed its own entry
    // and no other.
    EXPECT_EQ(CreatureLootFlags_Get(bear), 0b100u);
    goBody_Destroy(bear, kGoDestroyInPlace);
    goBody_Destroy(bare, kGoDestroyInPlace);
    EXPECT_EQ(CreatureLootFlags_Count(), 0);
}

TEST_F(SoldierLifecycleTest, StopMotionRecomputesTheCapsule) {
    goSoldier* s = Soldier("Guard");
    // The scale is written straight into the field, which recomputes nothing by itself. StopMotion
    // is the only call made before the radius is read.
    s->scale = 2.0f;
    s->velocity = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    s->StopMotion();
    EXPECT_EQ(Vec4_GetX(s->velocity), 0.0f);
    EXPECT_FLOAT_EQ(s->capsule.radius, 0.8f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

} // namespace
