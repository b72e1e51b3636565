// Level-of-detail groups: states at the near and far limits with their hysteresis, the parent's
// state, the per-frame cache read from many threads, binding children to their entries, anchors.
#include "gameobjects/go_lod_group.h"

#include "gameobjects/tests/go_test_support.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

using gotest::GameObjectTest;

// The copy takes sizeof e.id bytes whatever the length of the string, so id has to be a full guid
// text. The centre and radius stay zero, which leaves the plain distance to the owner to decide
// the state.
goLodEntry Entry(float nearDistance, float farDistance,
                 const char* id = "00000000-0000-0000-0000-000000000000") {
    goLodEntry e{};
    e.nearDistance = nearDistance;
    e.farDistance = farDistance;
    std::memcpy(e.id, id, sizeof e.id);
    return e;
}

class LodGroupTest : public GameObjectTest {
protected:
    // Groups are cleared while their owners still exist. The view is shared by all groups and
    // outlives a test, so it is put back to the origin, scale 1 and frame 0 for the next one.
    void TearDown() override {
        for (goGameObject* o : owners) goGameObject_ClearLodGroup(o);
        GameObjectTest::TearDown();
        goLodGroup_SetView(Vec4_Set(0, 0, 0, 1), 1.0f, 0);
    }
    // Attaches the new group to its owner by hand and notes the owner, since TearDown clears only
    // the groups of the objects in owners.
    goLodGroup* Group(goGameObject* owner, std::vector<const goLodEntry*> list, goLodGroup* parent = nullptr,
                      int32_t parentEntry = -1) {
        goLodGroup* g = goLodGroup_Create(owner, parent, parentEntry, list.data(), int32_t(list.size()));
        owner->lodGroup = g;
        owners.push_back(owner);
        return g;
    }
    std::vector<goGameObject*> owners;
};

TEST_F(LodGroupTest, StatesAtTheLimitsKeepTenUnitsOfHysteresisAndFollowTheParent) {
    goGameObject* owner = Make("GO_Owner");
    const goLodEntry e = Entry(20.0f, 100.0f);
    goLodGroup* group = Group(owner, {&e});
    // State 0 is hidden, 1 near and 2 far. With limits 20 and 100, near holds from 20 up to but
    // not including 100, and far fills the ten units on either side: 10 to 20 and 100 to 110. The
    // lower bound of each band belongs to it, so 10 is already far and 110 already hidden.
    struct Case {
        float distance;
        int32_t state;
    } cases[] = {{5.0f, 0},  {10.0f, 2},  {19.0f, 2},  {20.0f, 1},
                 {99.5f, 1}, {100.0f, 2}, {109.5f, 2}, {110.0f, 0}};
    uint32_t frame = 1;
    for (const Case& c : cases) {
        // Every step takes a new frame number, because a repeated one would return the state
        // cached for the earlier distance.
        goLodGroup_SetView(Vec4_Set(c.distance, 0, 0, 1), 1.0f, frame++);
        EXPECT_EQ(group->GetState(0), c.state) << c.distance;
    }
    // The distance scale, the sphere's radius scaled by the owner's largest axis.
    goLodGroup_SetView(Vec4_Set(30.0f, 0, 0, 1), 3.5f, frame++);
    EXPECT_EQ(group->GetState(0), kGoLodFar) << "105 after scaling";
    goLodEntry wide = Entry(20.0f, 100.0f);
    wide.radius = 5.0f;
    owner->transform.local = gotest::Placement(0.0f, 0, 0, 0);
    // A scale of 3 on one axis turns the radius of 5 into 15. Unscaled, the distance would be 34 -
    // 5 = 29 and the state near, so the check below fails if the scale is dropped. The entry of
    // the first group has radius 0, so its distances do not change.
    owner->transform.local.r[0] = Vec4_Set(3, 0, 0, 0);
    owner->transform.node.Touch();
    goGameObject* other = Make("GO_Other");
    goLodGroup* scaled = Group(other, {&wide});
    other->transform.local = owner->transform.local;
    other->transform.node.Touch();
    goLodGroup_SetView(Vec4_Set(34.0f, 0, 0, 1), 1.0f, frame++);
    EXPECT_EQ(scaled->GetState(0), kGoLodFar) << "34 - 15 = 19: within the near hysteresis";

    // Near within a far parent is far; a hidden parent hides.
    goGameObject* child = Make("GO_Child", owner);
    const goLodEntry inner = Entry(0.0f, 1000.0f);
    // The inner limits, 0 and 1000, make this entry near at all three distances below, so each
    // change of state comes from entry 0 of the parent: near at 50, far at 105, hidden at 500.
    goLodGroup* nested = Group(child, {&inner}, group, 0);
    goLodGroup_SetView(Vec4_Set(50.0f, 0, 0, 1), 1.0f, frame++);
    EXPECT_EQ(nested->GetState(0), kGoLodNear);
    goLodGroup_SetView(Vec4_Set(105.0f, 0, 0, 1), 1.0f, frame++);
    EXPECT_EQ(nested->GetState(0), kGoLodFar);
    goLodGroup_SetView(Vec4_Set(500.0f, 0, 0, 1), 1.0f, frame++);
    EXPECT_EQ(nested->GetState(0), kGoLodHidden);
    EXPECT_EQ(nested->GetState(5), kGoLodHidden) << "no such entry";
}

TEST_F(LodGroupTest, AStateIsComputedOncePerFrameAndAgreesAcrossEightThreads) {
    goGameObject* owner = Make("GO_Owner");
    std::vector<goLodEntry> entries;
    for (int i = 0; i < kGoLodEntryCapacity; ++i)
        entries.push_back(Entry(float(i) * 10.0f, float(i) * 10.0f + 50.0f));
    // The pointers are taken in a second loop, once entries has stopped growing; a push_back that
    // reallocates would leave earlier ones dangling.
    std::vector<const goLodEntry*> list;
    for (const goLodEntry& e : entries) list.push_back(&e);
    goLodGroup* group = Group(owner, list);

    goLodGroup_SetView(Vec4_Set(25.0f, 0, 0, 1), 1.0f, 7);
    const int32_t before = group->GetState(0);
    // The view moves but the frame number stays 7, so entry 0, with limits 0 and 50, must keep the
    // state it had at 25.
    goLodGroup_SetView(Vec4_Set(500.0f, 0, 0, 1), 1.0f, 7);
    EXPECT_EQ(group->GetState(0), before) << "same frame: the cached state";
    goLodGroup_SetView(Vec4_Set(500.0f, 0, 0, 1), 1.0f, 8);
    EXPECT_EQ(group->GetState(0), kGoLodHidden) << "a new frame computes again";

    for (uint32_t frame = 9; frame < 29; ++frame) {
        goLodGroup_SetView(Vec4_Set(float(frame) * 13.0f, 0, 0, 1), 1.0f, frame);
        std::vector<int32_t> expected;
        // The expected states come from ComputeState, so no GetState call precedes the threads in
        // this frame and they are the first to ask for the cached states.
        for (int32_t e = 0; e < group->count; ++e) expected.push_back(group->ComputeState(e));
        // Sized before the threads start; each thread then appends only to its own inner vector,
        // so the results need no lock.
        std::vector<std::vector<int32_t>> seen(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round)
                    for (int32_t e = 0; e < group->count; ++e) seen[size_t(t)].push_back(group->GetState(e));
            });
        for (std::thread& th : threads) th.join();
        // Each thread walks all entries four times, so the i-th value it saw belongs to entry i
        // modulo the entry count.
        for (const std::vector<int32_t>& s : seen)
            for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], expected[i % expected.size()]) << frame;
    }
}

TEST_F(LodGroupTest, ChildrenBindToTheEntryNamingThemAndAnOwnedGroupOnlyHangsFromIt) {
    goGameObject* owner = Make("GO_Owner");
    const Guid a{0x11111111, 0x2222, 0x3333, 0x44444444};
    char text[kGuidTextSize];
    a.ToString(text);
    const goLodEntry first = Entry(0, 10, "99999999-9999-9999-9999-999999999999"), named = Entry(0, 10, text);
    goLodGroup* group = Group(owner, {&first, &named});
    records_.push_back(std::make_unique<gotest::Record>("GO_Named"));
    // The id is set before the object is built from the record. It is the guid whose text the
    // second entry carries, so the search has to pass over the first entry and give index 1.
    records_.back()->record.id = a;
    objects_.emplace_back(new goGameObject(records_.back()->Parm(), owner, nullptr));
    goGameObject* child = objects_.back().get();
    goGameObject* stranger = Make("GO_Stranger", owner);
    goGameObject_FindInstanceSlotInParent(child);
    goGameObject_FindInstanceSlotInParent(stranger);
    EXPECT_EQ(child->lodGroup, group);
    EXPECT_EQ(child->lodEntry, 1);
    EXPECT_EQ(stranger->lodEntry, -1);
    EXPECT_EQ(goGameObject_GetLodState(stranger), kGoLodNear) << "no entry: shown";
    EXPECT_EQ(goGameObject_GetLodState(Make("GO_Alone")), kGoLodNear);

    const goLodEntry inner = Entry(0, 10);
    // Overwrites the binding made above: from here on the child owns the group it points at, the
    // case in which SetLodGroup must not replace it.
    goLodGroup* own = Group(child, {&inner});
    // Entry 0 goes to the parent link of the child's own group.
    goGameObject_SetLodGroup(child, group, 0);
    EXPECT_EQ(child->lodGroup, own) << "keeps its own group";
    EXPECT_EQ(own->parent, group);
    EXPECT_EQ(own->parentEntry, 0);
}

TEST_F(LodGroupTest, AnchorsTakeThePlayerTheChildOrTheOwner) {
    goAnchor* anchor = goAnchor_Alloc();
    ASSERT_NE(anchor, nullptr);
    auto xyz = [](Vec4 v) {
        return std::vector<float>{Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), Vec4_GetW(v)};
    };
    EXPECT_EQ(xyz(anchor->GetWorldPosition()), (std::vector<float>{0, 0, 0, 1})) << "no owner";
    // Both objects are set at once, so each result shows which one the flags select. With no flag
    // set it is the owner.
    anchor->owner = Make("GO_Owner", nullptr, 0, gotest::Translation(1, 2, 3));
    anchor->child = Make("GO_Child", nullptr, 0, gotest::Translation(4, 5, 6));
    EXPECT_EQ(xyz(anchor->GetWorldPosition()), (std::vector<float>{1, 2, 3, 1}));
    anchor->flags = kGoAnchorUseChild;
    EXPECT_EQ(xyz(anchor->GetWorldPosition()), (std::vector<float>{4, 5, 6, 1}));
    // Assigned, not or-ed, so the child flag is gone. Without a player the result is the origin,
    // although an owner and a child are both present.
    anchor->flags = kGoAnchorFollowPlayer;
    EXPECT_EQ(xyz(anchor->GetWorldPosition()), (std::vector<float>{0, 0, 0, 1})) << "no player";
    goAnchor_Free(anchor);
}

} // namespace
