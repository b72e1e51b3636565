// Creature support routines: angle wrapping in exact single precision, breadth-first look-ups,
// effect-monitor handle lists, linked creatures and interact zones, the owning
// package's name and a soldier's Z axis.
#include "gameobjects/creatures/go_creature_support.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace gotest;

// The wrapped range is half open: -pi belongs to it and pi does not, so pi and 3 * pi both come
// back as -pi.
TEST(CreatureSupport, WrapAngleAndAngleLerpInExactSinglePrecision) {
    constexpr float pi = 3.1415927f;
    struct Case {
        float x, wrapped;
    };
    const Case wraps[] = {
        {pi, -pi},           {-pi, -pi},
        {3 * pi, -pi},       {0.0f, 0.0f},
        {-1.0f, -1.0f},      {1.0f, 0x1.000004p+0f},  // each step rounds once
        {2 * pi, -0x1p-22f}, {-7.0f, -0x1.6f025p-1f}, // a negative quotient goes down
        {1e20f, 1e20f},      {-1e20f, -1e20f},        // the quotient does not fit 32 bits
    };
    // EXPECT_EQ on floats has no tolerance, unlike EXPECT_FLOAT_EQ, so a change in the rounding
    // steps that moves a result by a single bit fails here.
    for (const Case& c : wraps) EXPECT_EQ(WrapAngle(c.x), c.wrapped) << c.x;
    // NaN compares unequal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(WrapAngle(std::numeric_limits<float>::quiet_NaN())));

    const float degree = pi / 180.0f;
    struct Lerp {
        float from, to, t, expected;
    };
    // In degrees, the raw difference of the first row is -340, or 20 once wrapped; half of it on
    // top of 170 gives 180, which wraps to -pi. The reverse row lands one float step short of -pi,
    // so the two directions do not meet in exactly the same value.
    const Lerp lerps[] = {
        {170 * degree, -170 * degree, 0.5f, -pi}, // the short way through 180 degrees, not 0
        {170 * degree, -170 * degree, 0.0f, WrapAngle(170 * degree)}, // the wrapped start
        {170 * degree, -170 * degree, 1.0f, -0x1.7bc89ap+1f},         // -170 degrees, rounded on the way
        {-170 * degree, 170 * degree, 0.5f, -0x1.921fb4p+1f},         // -180 degrees from below
        {0.0f, 90 * degree, 0.5f, 0x1.921fb8p-1f},
    };
    for (const Lerp& l : lerps) EXPECT_EQ(AngleLerp(l.from, l.to, l.t), l.expected) << l.from << " " << l.t;
}

TEST(CreatureSupport, BreadthFirstLookUpComparesUnsignedAndStopsAtAnEmptyPlace) {
    constexpr uint64_t kEmpty = ~uint64_t{0};
    // Read as signed, this value would be negative and sort below the root; its place as a right
    // child holds only for an unsigned comparison.
    constexpr uint64_t kHigh = 0x8000000000000000ull;
    // A tree of 7: root 100, children 50 and kHigh, then 25, an empty place, 200, kHigh + 1.
    const goBreadthFirstEntry table[] = {{0, 100},    {1, 50},  {2, kHigh},    {3, 25},
                                         {4, kEmpty}, {5, 200}, {6, kHigh + 1}};
    struct Case {
        uint64_t key;
        uint32_t count;
        int32_t found;
    };
    // The children of place i are 2i + 1 and 2i + 2. Key 200 goes from the root to kHigh at place
    // 2, then to place 5; with a count of 5 that place is outside, so the answer is -1. Key 75
    // goes right of 50 and meets the empty place 4.
    const Case cases[] = {
        {100, 7, 0}, {25, 7, 3},   {200, 7, 5},  {kHigh + 1, 7, 6}, // above the root: unsigned
        {75, 7, -1}, {100, 0, -1}, {200, 5, -1},                    // the path leaves the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(BreadthFirstTable_Find(table, c.key, c.count), c.found) << c.key << " of " << c.count;
    // 60 would be the right child of 50 (index 4) and stops at its empty place.
    const goBreadthFirstEntry early[] = {{0, 100}, {1, 50}, {2, 150}, {3, 25}, {4, kEmpty}, {5, 60}};
    // The key does stand in the table, at place 5, but under 150; a linear scan would find it, the
    // descent from the root does not.
    EXPECT_EQ(BreadthFirstTable_Find(early, 60, 6), -1);
}

// What the support doubles saw.
struct SupportDoubles {
    std::vector<std::string> calls;
    // The hooks are lambdas without captures, so they reach the record through this static. It
    // outlives a single test, which is why SetUp resets it.
    static SupportDoubles& Current() {
        static SupportDoubles doubles;
        return doubles;
    }
    static goSupportSeamHooks Hooks() {
        goSupportSeamHooks h{};
        // The pointer is the one the test gave TypedHandle_CreateTracked, an int whose value names
        // the monitor in the record. The fade loses its fraction: 0.5 would read as 0.
        h.effectMonitorRelease = [](void* monitor, float fade) {
            Current().calls.push_back("release " + std::to_string(*static_cast<int*>(monitor)) + " " +
                                      std::to_string(int(fade)));
        };
        return h;
    }
};

class CreatureSupportTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        SupportDoubles::Current() = SupportDoubles{};
        const goSupportSeamHooks hooks = SupportDoubles::Hooks();
        goSupportSeams_Install(&hooks);
    }
    // The reverse order of SetUp: the support hooks are in place only while the world they work on
    // exists.
    void TearDown() override {
        goSupportSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    std::vector<std::string>& calls() { return SupportDoubles::Current().calls; }
};

TEST_F(CreatureSupportTest, EffectMonitorListsEndLiveMonitorsAndClearEveryEntryLastListFirst) {
    uint32_t* monitorType = EffectMonitor_HandleType(); // only monitor handles are released
    int monitors[4] = {1, 2, 3, 4};
    TypedHandle handles[4] = {};
    for (int i = 0; i < 4; ++i) TypedHandle_CreateTracked(&handles[i], nullptr, &monitors[i], monitorType);
    TypedHandle_Release(handles[1]); // stale

    EffectMonitorHandleLists block{};
    EffectMonitorHandleList& first = block.lists[0];
    first.entries[0] = {10, 11, handles[0]};
    first.entries[1] = {20, 21, handles[1]};
    first.entries[2] = {30, 31, handles[2]}; // past the count: ignored
    first.count = 2;
    block.lists[5].entries[0] = {40, 41, handles[3]};
    block.lists[5].count = 1;

    // List 5 with monitor 4 goes before list 0 with monitor 1. Monitor 2 has a stale handle and
    // monitor 3 lies past the count, so neither shows up in the calls.
    block.ReleaseAll();
    EXPECT_EQ(calls(), (std::vector<std::string>{"release 4 0", "release 1 0"})) << "the last list first";
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(first.entries[1].monitor, 0u) << "a stale entry is cleared too";
    EXPECT_EQ(first.entries[1].second, 0u);
    EXPECT_EQ(first.entries[1].value, 20u) << "the first value stays";
    EXPECT_EQ(first.entries[2].monitor, handles[2]);
    // The release double only records its call, so the test gives the handles back itself.
    for (TypedHandle h : handles) TypedHandle_Release(h);

    // A creature's lists go with it.
    Pools({"goSoldier"}, 1);
    goSoldier* soldier = MakeSoldier("Guard");
    ASSERT_NE(soldier, nullptr);
    TypedHandle live = 0;
    TypedHandle_CreateTracked(&live, nullptr, &monitors[0], monitorType);
    // The count must be set along with the entry, because entries past it are ignored.
    soldier->effectMonitors.lists[3].entries[0].monitor = live;
    soldier->effectMonitors.lists[3].count = 1;
    // Drops the calls of the first half, so that the comparison below sees just what destroying
    // the soldier causes.
    calls().clear();
    goBody_Destroy(soldier, kGoDestroyFree);
    EXPECT_EQ(calls(), (std::vector<std::string>{"release 1 0"}));
    TypedHandle_Release(live);
}

TEST_F(CreatureSupportTest, LinkedCreaturesAndInteractZonesResolveOnlyTheirOwnHandles) {
    Pools({"goSoldier"}, 2);
    goSoldier* soldier = MakeSoldier("Guard");
    ASSERT_NE(soldier, nullptr);
    goGameObject* object = soldier->gameObject;
    EXPECT_EQ(object->GetLinkedCreature(), nullptr) << "no creature handle yet";
    static uint32_t otherType = 0;
    int other = 0;
    TypedHandle first = 0;
    TypedHandle_CreateTracked(&first, object, &other, &otherType); // a handle of another type comes first
    // The creature's handle exists from here on. The foreign handle was made earlier, so a look-up
    // that took the object's first handle without checking its type would fail below.
    soldier->InitForPlay(3);
    EXPECT_EQ(object->GetLinkedCreature(), soldier);
    EXPECT_EQ(Make("Crate")->GetLinkedCreature(), nullptr);

    int zone = 0;
    TypedHandle zoneHandle = 0;
    EXPECT_EQ(InteractZoneHandle_Resolve(0), nullptr);
    TypedHandle_CreateTracked(&zoneHandle, nullptr, &zone, InteractZone_HandleType());
    EXPECT_EQ(InteractZoneHandle_Resolve(zoneHandle), &zone);
    EXPECT_EQ(InteractZoneHandle_Resolve(first), nullptr) << "another type";
    TypedHandle_Release(zoneHandle);
    EXPECT_EQ(InteractZoneHandle_Resolve(zoneHandle), nullptr) << "its slot no longer holds it";

    // The link depends on the handle: once that is released the object has no linked creature,
    // although the soldier itself lives until the destroy below.
    TypedHandle_Release(soldier->handle);
    EXPECT_EQ(object->GetLinkedCreature(), nullptr) << "stale";
    TypedHandle_Release(first);
    goBody_Destroy(soldier, kGoDestroyFree);
}

TEST_F(CreatureSupportTest, OwningPackageNamesComeFromTheSlotOrTheCurrentPackage) {
    goGameObject* loose = Make("Loose");
    EXPECT_STREQ(GetOwningPackageName(loose), "?") << "no slot and no current package";
    {
        // The package is current only inside this block; the guard's destructor pops it, so the
        // slot checks below have no current package to fall back on.
        Current current(wad);
        EXPECT_STREQ(GetOwningPackageName(loose), wad->ChunkName());
    }
    svrContextBase* context = nullptr;
    // The package's context may be in either array, so both are searched.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad) context = array->entries[i];
    ASSERT_NE(context, nullptr);
    // Copies only the svrClient part, so the owner index can be changed without touching the
    // object itself.
    svrClient held = *loose;
    held.ownerIndex = context->slotIndex;
    EXPECT_STREQ(GetOwningPackageName(&held), wad->ChunkName());
    held.ownerIndex = 4000; // a slot no context holds
    EXPECT_STREQ(GetOwningPackageName(&held), "?");
    EXPECT_STREQ(GetOwningPackageName(nullptr), "?");
}

TEST_F(CreatureSupportTest, TheWorldZAxisIsTheThirdRowOfTheWorldMatrix) {
    Pools({"goSoldier"}, 1);
    goGameObject* carrier = Make("Carrier", Placement(0.7f, 1.0f, 2.0f, 3.0f));
    goSoldier* soldier = MakeSoldier("Rider");
    ASSERT_NE(soldier, nullptr);
    goTransformNode node;
    node.Init();
    node.AttachToObject(carrier, 0xFFFF);
    soldier->gameObject->ReattachTo(node);
    // The node is gone before the matrix is read, so the attachment must not depend on this local.
    node.Destroy();
    soldier->localTransform = Placement(-0.3f, 0.5f, 0.0f, -1.0f);
    Mat44 world;
    soldier->GetWorldMatrix(&world);
    Vec4 z;
    soldier->GetWorldZAxis(&z);
    // Row 2 counts from zero. Carrier and soldier both have placements of their own, so an axis
    // taken from the local transform alone would not pass unnoticed.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(Vec4_GetLane(z, c), Mat44_Get(world, 2, c), 1e-6f) << c;
    goBody_Destroy(soldier, kGoDestroyFree);
}

} // namespace
