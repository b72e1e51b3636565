// Camera-target masks and names, the active camera target and the camera's point, aim points
// without a table and their clamp, directional ranges through 0, the angle of a point around a
// creature and the hit direction.
#include "gameobjects/creatures/soldier/creature_camera_targets.h"

#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"

#include <cstring>

namespace {

using namespace gotest;

// A camera target as the soldier code sees it through the access functions, with counters that
// record which calls reached it.
struct FakeTarget {
    const char* name;
    bool registered;
    bool defaultEnabled;
    int16_t priority;
    int32_t state;
    int offs = 0;
    int serverOffs = 0;
    int resets = 0;
};
// Global because List is a plain function and the access lambdas capture nothing. The infos carry
// addresses of these elements, so the vector must not change between listing the targets and using
// them.
std::vector<FakeTarget> g_targets;

int32_t List(goGameObject*, CameraTargetInfo* out, int32_t capacity) {
    // Writes at most capacity infos and returns how many it wrote, so a short buffer cuts the list
    // off instead of being overrun.
    const int32_t n = std::min<int32_t>(capacity, int32_t(g_targets.size()));
    for (int32_t i = 0; i < n; ++i) {
        const FakeTarget& t = g_targets[size_t(i)];
        // X is the target's index, and the two points differ in y, 5 against 7, so a test can tell
        // which target and which of its points was used.
        out[i] = CameraTargetInfo{&g_targets[size_t(i)],
                                  t.registered,
                                  t.state,
                                  t.name,
                                  t.defaultEnabled,
                                  t.priority,
                                  Vec4_Set(float(i), 5.0f, 0.0f, 1.0f),
                                  Vec4_Set(float(i), 7.0f, 0.0f, 1.0f)};
    }
    return n;
}

class CameraTargetsTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        g_targets.clear();
        CameraTargetAccess access{};
        access.list = &List;
        access.activate = [](void* c) { static_cast<FakeTarget*>(c)->state = kCameraTargetOn; };
        access.setOff = [](void* c, bool server) {
            auto* t = static_cast<FakeTarget*>(c);
            t->state = kCameraTargetOff;
            ++t->offs;
            if (server) ++t->serverOffs;
        };
        access.reset = [](void* c, bool) { ++static_cast<FakeTarget*>(c)->resets; };
        CameraTargets_Install(&access);
    }
    // The access tables are taken out before the world goes down, so the next test doesn't start
    // with this one's functions.
    void TearDown() override {
        CameraTargets_Install(nullptr);
        MoveSetAccess_Install(nullptr);
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        // The soldier is built in place in raw storage. Each block is its own allocation, so the
        // pointer stays good when blocks_ grows; freeing a block releases the bytes without
        // running a goSoldier destructor.
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

TEST_F(CameraTargetsTest, MasksNamesAndTheDefaultEnabledTargets) {
    // The fields are name, registered, default-enabled, priority and state. Bit i of a mask stands
    // for target i, so 0b101 is Head and HeadBack.
    g_targets = {{"Head", true, true, 1, 0}, {"Chest", true, false, 1, 2}, {"HeadBack", false, true, 0, 1}};
    goSoldier* s = Soldier("Target");
    // Names match without regard to case, and a trailing star matches any ending. Without the
    // star, "Head" further down means target 0 alone and leaves HeadBack out.
    EXPECT_EQ(s->FindCameraTargetByName("head*"), 0b101u);
    EXPECT_EQ(s->FindCameraTargetByName(nullptr), 0u);
    EXPECT_EQ(s->SetCameraTargetMask(~0u), 0b101u) << "-1: the default-enabled ones";
    EXPECT_EQ(g_targets[1].state, kCameraTargetOff);
    EXPECT_EQ(g_targets[1].serverOffs, 1) << "an on, registered target is deactivated by its server";
    EXPECT_EQ(s->cameraTargetMask, 0b101u);
    EXPECT_EQ(s->EnableCameraTargetsByName("Head"), 0u) << "already enabled";
    // Enabling answers the bits that are newly on, here Chest. Disabling answers the mask that is
    // left: 0b111 without the two Head targets is 0b010, and taking Chest away as well leaves 0.
    EXPECT_EQ(s->EnableCameraTargetsByName("Chest"), 0b010u);
    EXPECT_EQ(s->DisableCameraTargetsByName("Head*"), 0b010u);
    EXPECT_EQ(s->DisableCameraTargets(0b010u), 0u);
    s->ResetCameraTargets();
    EXPECT_EQ(g_targets[0].resets + g_targets[1].resets + g_targets[2].resets, 3);
}

TEST_F(CameraTargetsTest, TheActiveTargetIsTheFirstRegisteredOfTheHighestPriority) {
    goSoldier* s = Soldier("Target");
    EXPECT_EQ(goSoldier_GetActiveCameraTarget(s), nullptr);
    // A has the highest priority but isn't registered, so it can't be the active target; B and C
    // tie at 3 and the earlier one wins.
    g_targets = {{"A", false, false, 9, 0}, {"B", true, false, 3, 0}, {"C", true, false, 3, 0}};
    EXPECT_EQ(goSoldier_GetActiveCameraTarget(s), &g_targets[1]) << "equal priorities: the first";
    Vec4 point;
    s->GetCameraTargetPoint(&point);
    EXPECT_EQ(Vec4_GetY(point), 5.0f) << "the active target's point";
    g_targets[1].registered = g_targets[2].registered = false;
    s->GetCameraTargetPoint(&point);
    // With nothing registered there is no active target. The point then comes from A, priority 9
    // at index 0, and it is the info's second point, y 7 instead of 5.
    EXPECT_EQ(Vec4_GetX(point), 0.0f) << "the highest priority, registered or not";
    EXPECT_EQ(Vec4_GetY(point), 7.0f);
    g_targets.clear();
    // An extent of 2 in y gives 0.9 * 2 = 1.8 above an object standing at height 0.
    s->bodyExtents = Vec4_Set(1.0f, 2.0f, 1.0f, 0.0f);
    s->GetCameraTargetPoint(&point);
    EXPECT_NEAR(Vec4_GetY(point), 1.8f, 1e-6f) << "no camera joint: 0.9 of the height over the object";
}

TEST_F(CameraTargetsTest, AimPointsWithoutATableAndTheirClamp) {
    goSoldier* target = Soldier("Target");
    target->stance.height = 2.0f;
    target->gameObject->transform.local.r[3] = Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f);
    AimRequest request{target, nullptr};
    Mat44 aim;
    Creature_GetAimPoint(&aim, &request);
    EXPECT_EQ(request.chosenJoint, -1);
    EXPECT_NEAR(Vec4_GetY(aim.r[3]), 1.0f, 1e-6f) << "half the capsule height";
    EXPECT_NEAR(Vec4_GetX(aim.r[3]), 3.0f, 1e-6f);

    Vec4 clamped;
    // The aim point is (3, 1, 0) and the asked point lies 1 m away along x, so the result stops at
    // the 0.2 sphere, x 3.2. A point only 0.1 away lies inside and is returned as it is.
    Creature_GetClampedAimPoint(&clamped, &request, Vec4_Set(4.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(Vec4_GetX(clamped), 3.2f, 1e-5f) << "radius 0.2 toward the point";
    EXPECT_NEAR(Vec4_GetY(clamped), 1.0f, 1e-5f);
    Creature_GetClampedAimPoint(&clamped, &request, Vec4_Set(3.1f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(Vec4_GetX(clamped), 3.1f, 1e-5f) << "inside the sphere it stays";
}

TEST(DirectionalRanges, ARangeThroughZero) {
    // A range whose start is larger than its end runs through 0: 300 to 60 holds angles from 300
    // up and angles up to 60, so 10 and 330 are in and 180 is out. The ends belong to the range,
    // as 20 in 10 to 20 shows.
    EXPECT_TRUE(DirectionalRange_Holds(300.0f, 60.0f, 10.0f));
    EXPECT_TRUE(DirectionalRange_Holds(300.0f, 60.0f, 330.0f));
    EXPECT_FALSE(DirectionalRange_Holds(300.0f, 60.0f, 180.0f));
    EXPECT_TRUE(DirectionalRange_Holds(10.0f, 20.0f, 20.0f));
    EXPECT_FALSE(DirectionalRange_Holds(10.0f, 20.0f, 21.0f));
}

// Both entries cover the same angles, so only the last number, the id, decides between them.
const DirectionalReactionEntry kEntries[] = {{"a", 300.0f, 60.0f, 1}, {"b", 300.0f, 60.0f, 2}};
const DirectionalMoveTable kTable{0, kEntries, 2};
// Only the address is used, as a move system that isn't null; the access function installed by the
// test ignores it.
int g_system = 0;

TEST_F(CameraTargetsTest, TheAngleAroundACreatureAndItsKeyedEntries) {
    MoveSetAccess access{};
    access.directionalTable = [](const ms::MoveSystem*, uint64_t) { return &kTable; };
    MoveSetAccess_Install(&access);
    goSoldier* s = Soldier("Victim");
    EXPECT_EQ(goCreature::AngleToPoint(Vec4_Set(0, 0, -1, 1), s, false), 0.0f) << "no move system: 0";
    s->moveSystem = reinterpret_cast<ms::MoveSystem*>(&g_system);
    // The victim looks along -z, so a point at -z is at 0 degrees, -x is at 90 and +x at 270. A
    // point behind it is at 180, which the reversed form turns into 0.
    EXPECT_NEAR(goCreature::AngleToPoint(Vec4_Set(0, 0, -5, 1), s, false), 0.0f, 1e-4f);
    EXPECT_NEAR(goCreature::AngleToPoint(Vec4_Set(-5, 0, 0, 1), s, false), 90.0f, 1e-4f);
    EXPECT_NEAR(goCreature::AngleToPoint(Vec4_Set(5, 0, 0, 1), s, false), 270.0f, 1e-4f) << "360 - angle";
    EXPECT_NEAR(goCreature::AngleToPoint(Vec4_Set(0, 0, 5, 1), s, true), 0.0f, 1e-4f) << "reversed";
    EXPECT_EQ(goCreature::FindDirectionalEntry(Vec4_Set(0, 0, -5, 1), s, 2), &kEntries[1]);
    EXPECT_EQ(goCreature::FindDirectionalEntryAnyKey(Vec4_Set(0, 0, -5, 1), s), &kEntries[0]);
    // The point behind is at 180 degrees, outside 300 to 60, so a matching id isn't enough.
    EXPECT_EQ(goCreature::FindDirectionalEntry(Vec4_Set(0, 0, 5, 1), s, 1), nullptr);

    // A locator's local place goes through its object's parent: 5 m behind the victim, then
    // carried 10 m ahead of it by the parent.
    DirectionalLocator locator;
    locator.local.r[3] = Vec4_Set(0, 0, 5, 1);
    EXPECT_EQ(goSoldier::SelectDirectionalMove(locator, s, 2), nullptr) << "no object: behind it";
    Mat44 ahead = Mat44_Identity();
    ahead.r[3] = Vec4_Set(0, 0, -10, 1);
    goGameObject* holder = Make("Holder", ahead);
    locator.object = Make("Post");
    goTransformNode node;
    node.Init();
    // The node only carries the new parent to ReattachTo and is destroyed once the post hangs
    // under the holder.
    node.AttachToObject(holder, 0);
    locator.object->ReattachTo(node);
    node.Destroy();
    // The parent sits at z -10 and the locator's local z is 5, so the place is z -5: in front of
    // the victim and inside the range, where the same local place without an object was behind.
    EXPECT_EQ(goSoldier::SelectDirectionalMove(locator, s, 2), &kEntries[1]);
    EXPECT_EQ(goSoldier::SelectDirectionalMove(locator, s, 3), nullptr) << "no entry of that id";
    EXPECT_EQ(goSoldier::SelectDirectionalMove(locator, nullptr, 2), nullptr);
    s->moveSystem = nullptr;
}

// A move system's tables as the movement code gives them: tables of keys 7 (the default) and 9,
// three aim sets (set 0 with two weights), the first active move's joint override.
const DirectionalMoveTable kKeyed7{0, kEntries, 1}, kKeyed9{0, kEntries + 1, 1};
const float kWeights[] = {0.75f, 0.0f};
const AimPointSet kSets[] = {
    {nullptr, 0, 0, 0.2f, kWeights, 2}, {nullptr, 0, 0, 0.2f, nullptr, 0}, {nullptr, 0, 0, 0.2f, nullptr, 0}};
// The lambdas below capture nothing, so what the tests vary about the tables is kept in globals.
int32_t g_jointOverride = -1;
AimPointTable g_aimTable{};
MoveSetAccess TablesAccess(uint32_t setCount) {
    g_aimTable = {kSets, setCount};
    MoveSetAccess access{};
    access.aimPointTable = [](const ms::MoveSystem*) -> const AimPointTable* { return &g_aimTable; };
    access.directionalTable = [](const ms::MoveSystem*, uint64_t key) {
        // A key other than 7 or 9 has no table of its own, which makes the lookup fall back on the
        // default key, 7.
        return key == 7 ? &kKeyed7 : key == 9 ? &kKeyed9 : nullptr;
    };
    access.defaultKey = [](const ms::MoveSystem*) { return uint64_t(7); };
    access.activeMoveKey = [](const ms::MoveSystem*, int32_t* jointOverride) {
        *jointOverride = g_jointOverride;
        return uint64_t(0);
    };
    return access;
}

TEST_F(CameraTargetsTest, AMoveTargetFindsItsTablesEntryRecordsAndAimJoint) {
    MoveSetAccess access = TablesAccess(3);
    MoveSetAccess_Install(&access);
    ms::MoveSystem system(nullptr);
    system.target.owner = &system;
    ms::MoveTarget& target = system.target;

    EXPECT_EQ(DirectionalTable_FindEntry(&target, 9), &kKeyed9);
    EXPECT_EQ(DirectionalTable_FindEntry(&target, 5), &kKeyed7) << "an unknown key: the default's";
    EXPECT_EQ(DirectionalTable_FindEntry(nullptr, 9), nullptr);

    // An index from 0 up picks its set directly, and one past the three sets falls back to set 0.
    // A negative index takes the target's parameter instead: 2 gives set 2, while 9 and -3 are out
    // of range and give set 0.
    const struct {
        int32_t index, parameter;
        const AimPointSet* record;
    } records[] = {{1, 0, &kSets[1]},  {2, 0, &kSets[2]},  {3, 0, &kSets[0]},  {40, 0, &kSets[0]},
                   {-1, 2, &kSets[2]}, {-1, 9, &kSets[0]}, {-7, 0, &kSets[0]}, {-1, -3, &kSets[0]}};
    for (const auto& row : records) {
        target.parameter = row.parameter;
        EXPECT_EQ(MoveTarget_GetEntryRecord(&target, row.index), row.record)
            << row.index << " " << row.parameter;
    }
    // The weights of set 0 answer by entry index, the first past its count; -1 asks for none.
    const struct {
        // Index 5 is past the two weights and takes the first, 0.75. A stored weight of 0 is a
        // real answer and isn't replaced by the neutral 0.5.
        int32_t index;
        float weight;
    } weights[] = {{0, 0.75f}, {1, 0.0f}, {5, 0.75f}, {-1, 0.5f}};
    for (const auto& row : weights)
        EXPECT_EQ(target.GetEntryWeight(row.index, nullptr), row.weight) << row.index;
    target.SetOverrideAll();
    EXPECT_EQ(target.GetEntryWeight(0, nullptr), 0.0f) << "the override still comes first";
    target.ClearOverride();
    access = TablesAccess(0);
    MoveSetAccess_Install(&access);
    EXPECT_EQ(MoveTarget_GetEntryRecord(&target, 0), nullptr) << "an empty table";
    // Index 1 answered 0 from set 0 before; with no sets in the table it gets the neutral 0.5.
    EXPECT_EQ(target.GetEntryWeight(1, nullptr), 0.5f);

    // The aim joint: the active move's override, else the skeleton's index marked in the upper
    // 16 bits.
    goSoldier* s = Soldier("Aimer");
    static int skeleton = 0;
    s->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(&skeleton);
    // Starting from the installed hooks changes the joint lookup alone and leaves the world's
    // other hooks working.
    goObjectSeamHooks joints = goObjectSeams_Installed();
    joints.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) { return hash == 0x51 ? 5 : -1; };
    goObjectSeams_Install(&joints);
    // An override of 0 is a valid joint; only a negative one means there is none. Joint 5 from the
    // skeleton becomes 0xffff0005, which is -65531 as a signed number, so callers have to tell it
    // apart from -1, the answer for an unknown joint. Without a move system the override of 3
    // isn't consulted.
    const struct {
        bool moveSystem;
        int32_t jointOverride;
        uint64_t joint;
        int32_t chosen;
    } aims[] = {{true, 3, 0x51, 3},
                {true, 0, 0x51, 0},
                {true, -1, 0x51, int32_t(0xffff0005u)},
                {true, -1, 0x52, -1},
                {false, 3, 0x51, int32_t(0xffff0005u)}};
    for (const auto& row : aims) {
        s->moveSystem = row.moveSystem ? &system : nullptr;
        g_jointOverride = row.jointOverride;
        EXPECT_EQ(goSoldier_SelectAimJoint(s, row.joint), row.chosen)
            << row.jointOverride << " " << row.joint;
    }
    EXPECT_EQ(goSoldier_SelectAimJoint(nullptr, 0x51), -1);
    // The move system is a local and the skeleton only a marker, so both are taken off the soldier
    // before the test ends. The hooks and the override are global and would otherwise reach later
    // tests.
    s->moveSystem = nullptr;
    s->gameObject->skeleton = nullptr;
    joints.findJoint = nullptr;
    goObjectSeams_Install(&joints);
    g_jointOverride = -1;
}

TEST_F(CameraTargetsTest, AHitIntoTheFaceIsFrontalAndOneFromBehindIsNot) {
    goSoldier* s = Soldier("Guard"); // faces -z
    const float half = 45.0f;
    // The first vector is the direction the hit travels: +z runs against the facing of -z and is
    // frontal, 2, while -z comes from behind, 1. With a zero direction the point decides, and a
    // hit from z -3 travels along +z, so it is frontal too.
    EXPECT_EQ(s->ClassifyHitDirection(Vec4_Set(0, 0, 1, 0), Vec4_Zero(), &half), 2);
    EXPECT_EQ(s->ClassifyHitDirection(Vec4_Set(0, 0, -1, 0), Vec4_Zero(), &half), 1);
    EXPECT_EQ(s->ClassifyHitDirection(Vec4_Zero(), Vec4_Set(0, 0, -3, 1), &half), 2) << "from the point";
    EXPECT_EQ(s->ClassifyHitDirection(Vec4_Zero(), Vec4_Zero(), &half), 1) << "nowhere: 1";
}

} // namespace
