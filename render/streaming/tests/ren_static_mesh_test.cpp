// Static mesh sets: the checked data, the slot rule, the parts' node axes, attached instances
// with their once-a-frame caches, and the group registry's show and hide.
#include "render/streaming/ren_model.h"

#include "core/math/mat44.h"
#include "core/memory/global_operators.h"
#include "core/text/guid.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/scene/ren_wind.h"
#include "render/streaming/tests/static_mesh_bytes.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Only reports a failed read and still returns, so a broken record shows up here first and then in
// the caller's checks. Callers keep the byte builder in a named local that lives at least as long
// as the returned data.
renStaticMeshData Read(StaticMeshBytes& b) {
    renStaticMeshData d;
    EXPECT_TRUE(renStaticMeshData_Read(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()), 0, &d));
    return d;
}

// The joint source and the GPU slot table are process-wide, so both are put back around each test.
// The pose values in Poses are not reset here: a test that moves the joint sets x before the frame
// that reads it, and one that hides it must show it again.
class StaticMeshTest : public testing::Test {
protected:
    void SetUp() override {
        Thread_RegisterMain();
        // Slot counts are compared with exact numbers below, so slots left behind by an earlier
        // test must not be in the table.
        renGpuSlotTable::Reset();
    }
    void TearDown() override {
        renStaticMeshInstances_SetJointSource(nullptr);
        renGpuSlotTable::Reset();
    }
};

// The part range of an instance is half open: instance 1 starts at part 1 and ends before part 2,
// so it holds one part.
TEST_F(StaticMeshTest, TheReaderGivesTheTablesOfAGoodRecord) {
    StaticMeshBytes b(StaticMeshTwoGroups());
    const renStaticMeshData d = Read(b);
    EXPECT_EQ(d.partCount, 2u);
    EXPECT_EQ(d.instanceCount, 2u);
    EXPECT_EQ(d.entryCount, 2u);
    EXPECT_EQ(d.NodeOfPart(1), 1u);
    EXPECT_EQ(d.InstanceFirstPart(1), 1u);
    EXPECT_EQ(d.InstanceEndPart(1), 2u);
    EXPECT_EQ(d.GroupKey(1), 0x2222u);
}

// Each case makes a single kind of damage to a record that is otherwise good, so a refusal can be
// laid to the rule the case names. A refused read must also leave the output's byte pointer null,
// so that a caller who ignores the result has no half-checked tables to walk.
TEST_F(StaticMeshTest, TheReaderRefusesRecordsThatReachOutsideOrOverflow) {
    struct Case {
        const char* what;
        std::function<void(StaticMeshBytes&)> spoil;
    };
    // Finds the byte position of instance record i. Offsets in the record count from the field
    // that holds them, so there are two hops: field 64 leads to a table of 4-byte offsets, and
    // entry i leads to the record. With 100 stored at 64 the table is at 164, entry 1 at 168, and
    // the record at 168 plus the value stored there.
    const auto instanceRecord = [](StaticMeshBytes& b, uint32_t i) {
        int32_t tableOff;
        std::memcpy(&tableOff, b.bytes.data() + 64, 4);
        const size_t at = 64 + tableOff + 4 * i;
        int32_t off;
        std::memcpy(&off, b.bytes.data() + at, 4);
        return at + off;
    };
    // Finds the first element of a 16-bit table from the field that holds its self-relative
    // offset. Adding 2 to the result reaches the second element, as several cases do.
    const auto u16Table = [](StaticMeshBytes& b, size_t field) {
        int32_t off;
        std::memcpy(&off, b.bytes.data() + field, 4);
        return field + off;
    };
    // The good record has two parts, two instances and two groups, so index 2 is the first bad
    // group. The offset and count cases overwrite header fields in place, while the index cases
    // follow an offset and damage the table behind it, leaving the header as it was.
    const std::vector<Case> cases = {
        {"cut short", [](StaticMeshBytes& b) { b.bytes.resize(100); }},
        {"1,025 parts", [](StaticMeshBytes& b) { b.Put<uint32_t>(100, 1025); }},
        {"1,025 instances", [](StaticMeshBytes& b) { b.Put<uint32_t>(68, 1025); }},
        {"part table past the end", [](StaticMeshBytes& b) { b.Put<int32_t>(80, 1 << 20); }},
        {"negative table offset", [](StaticMeshBytes& b) { b.Put<int32_t>(40, -1000); }},
        {"node past the node count", [](StaticMeshBytes& b) { b.Put<uint32_t>(44, 1); }},
        {"instance past the count", [&](StaticMeshBytes& b) { b.Put<uint16_t>(u16Table(b, 72) + 2, 7); }},
        {"primitive past the count", [&](StaticMeshBytes& b) { b.Put<uint16_t>(u16Table(b, 96), 1); }},
        {"group past the count", [&](StaticMeshBytes& b) { b.Put<uint16_t>(u16Table(b, 128) + 2, 2); }},
        {"unsorted group index",
         [&](StaticMeshBytes& b) {
             // Both values are valid group indices, 1 and then 0, so a range check alone would
             // accept them. The order is what must be refused.
             b.Put<uint16_t>(u16Table(b, 128), 1);
             b.Put<uint16_t>(u16Table(b, 128) + 2, 0);
         }},
        {"part range past the parts",
         [&](StaticMeshBytes& b) {
             // The field at 104 of the instance record leads to its part range, with the first
             // part at +8 and the end at +10. An end of 3 reaches past the two parts of the
             // record.
             const size_t r = instanceRecord(b, 1);
             int32_t off;
             std::memcpy(&off, b.bytes.data() + r + 104, 4);
             b.Put<uint16_t>(r + 104 + off + 10, 3);
         }},
        {"part range backwards",
         [&](StaticMeshBytes& b) {
             // Neither 2 nor 1 exceeds the part count of 2, so this record gets through a check of
             // the bounds one by one. It is refused because the range would start after its end.
             const size_t r = instanceRecord(b, 1);
             int32_t off;
             std::memcpy(&off, b.bytes.data() + r + 104, 4);
             b.Put<uint16_t>(r + 104 + off + 8, 2);
             b.Put<uint16_t>(r + 104 + off + 10, 1);
         }},
        {"no part ranges", [&](StaticMeshBytes& b) { b.Put<uint32_t>(instanceRecord(b, 0) + 108, 0); }},
        {"row values past the block",
         [](StaticMeshBytes& b) {
             b.Put<uint64_t>(32, 0);
             b.Put<uint32_t>(28, 4);
         }},
    };
    for (const Case& c : cases) {
        // The record is built anew for each case, otherwise the damage would add up and a later
        // case could be refused for an earlier reason.
        StaticMeshBytes b(StaticMeshTwoGroups());
        c.spoil(b);
        renStaticMeshData d;
        EXPECT_FALSE(renStaticMeshData_Read(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()), 0, &d))
            << c.what;
        EXPECT_EQ(d.bytes, nullptr) << c.what;
    }
}

// An instance on one node gets a secondary slot when its node's axes are alike enough, and
// otherwise its node gets a primary one. The cases pin the edge: axes 1 and 10 still count as
// alike, 1 and 10.5 do not, and an axis of length zero never does. An instance whose parts use two
// nodes skips the axis test, which is why its zero axes do not matter.
TEST_F(StaticMeshTest, SlotChoiceFollowsTheNodeAxes) {
    struct Case {
        std::array<float, 12> node;
        bool twoNodes;
        bool secondary;
    };
    const Case cases[] = {
        {StaticNode(1, 1, 1), false, true},      {StaticNode(1, 10, 1), false, true},
        {StaticNode(1, 10.5f, 1), false, false}, {StaticNode(1, 0, 1), false, false},
        {StaticNode(0, 0, 0), true, true}, // spanning two nodes is always secondary
    };
    for (const Case& c : cases) {
        renGpuSlotTable::Reset();
        StaticMeshSpec s;
        s.nodes = {c.node, c.node};
        s.primitiveExtents = {{1, 1, 1}};
        s.instances.resize(1);
        s.instances[0].endPart = 2;
        // The third value is the part's node, so the second part either shares node 0 or moves to
        // node 1 and makes the instance span two nodes.
        s.parts = {{0, 0, 0, 0}, {0, 0, static_cast<uint16_t>(c.twoNodes ? 1 : 0), 0}};
        StaticMeshBytes b(s);
        renStaticMeshData d = Read(b);
        renStaticMeshInstances inst;
        ASSERT_TRUE(inst.Setup(&d));
        EXPECT_EQ(inst.SecondarySlot(0) != kRenStaticNoSlot, c.secondary) << c.node[4];
        // The choice is one or the other: set-up must not take a slot in both lists for the same
        // instance and node.
        EXPECT_EQ(inst.PrimarySlot(0) != kRenStaticNoSlot, !c.secondary) << c.node[4];
        // The slots are given back by hand because the instances object lives until the end of the
        // loop body, after the counts are read.
        inst.ReleaseSlots();
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u);
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);
    }
}

// Part 0 has the flag that takes the axes from the instance, part 1 does not. The old axes of node
// 0 are replaced, not multiplied: 9 becomes 2 x 3 = 6, not 54. The node keeps its own translation,
// so the 5, 6, 7 of the instance matrix is not added at this point.
TEST_F(StaticMeshTest, ScaledPartsTakeTheInstanceAxesOnceOthersKeepTheirs) {
    StaticMeshSpec s = StaticMeshTwoGroups();
    s.parts[0].flags = 0x2;
    s.instances[0].matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    s.nodes[0] = StaticNode(9, 9, 9, 1, 2, 3);
    s.nodes[1] = StaticNode(4, 4, 4);
    StaticMeshBytes b(s);
    renStaticMeshData d = Read(b);
    const std::vector<uint8_t> before = b.bytes;
    for (int pass = 0; pass < 2; ++pass) { // a second set-up gives the same values
        renStaticMeshInstances inst;
        ASSERT_TRUE(inst.Setup(&d));
        float t[12];
        inst.NodeTransform(0, t);
        EXPECT_FLOAT_EQ(t[0], 6.0f); // 2 x the largest extent, 3
        EXPECT_FLOAT_EQ(t[4], 6.0f);
        EXPECT_FLOAT_EQ(t[1], 0.0f);
        EXPECT_FLOAT_EQ(t[9], 1.0f); // translation kept
        inst.NodeTransform(1, t);
        EXPECT_FLOAT_EQ(t[0], 4.0f);
    }
    // Equal values in both passes would not reveal a write into the record, since replacing the
    // axes twice gives 6 again. Comparing the bytes does.
    EXPECT_EQ(b.bytes, before); // the package data stays as it was checked
}

// Joint poses the test moves by hand; counts reads.
struct Poses {
    // Static because the joint source is a plain function pointer and has no object to carry
    // state. The values therefore outlive a test.
    static inline float x = 0.0f;
    static inline bool visible = true;
    // Ignores the object and the joint index, so the tests can pass a made-up object pointer that
    // this function never follows. The joint's movement goes into element 12, the x translation.
    static bool Read(goGameObject*, int32_t, renStaticJointPose* out) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        std::memcpy(out->matrix, m, sizeof m);
        out->visible = visible;
        out->opacity = 0.5f;
        out->param = 0.25f;
        return true;
    }
};

// Builds instances with one part and one node each, node i standing at x = i. The first ones are
// attached, and all of those name the same object and joint; the rest belong to no object.
// Attached(4, 3) gives four instances of which 0, 1 and 2 follow the joint.
StaticMeshSpec Attached(uint32_t count, uint32_t attached) {
    StaticMeshSpec s;
    s.primitiveExtents = {{1, 1, 1}};
    for (uint32_t i = 0; i < count; ++i) {
        s.nodes.push_back(StaticNode(1, 1, 1, float(i)));
        StaticMeshSpec::Instance in;
        in.firstPart = static_cast<uint16_t>(i);
        in.endPart = static_cast<uint16_t>(i + 1);
        in.sphere = {1, 0, 0, 2};
        if (i < attached) {
            in.object = 0xABC;
            in.joint = 3;
        }
        s.instances.push_back(in);
        s.parts.push_back({0, static_cast<uint16_t>(i), static_cast<uint16_t>(i), 0});
    }
    return s;
}

TEST_F(StaticMeshTest, AttachedTransformsAreComputedOnceAFrameAndASkippedFrameHasNoMotion) {
    renStaticMeshInstances_SetJointSource(&Poses::Read);
    StaticMeshBytes b(Attached(2, 1));
    renStaticMeshData d = Read(b);
    renStaticMeshInstances inst;
    ASSERT_TRUE(inst.Setup(&d));
    ASSERT_EQ(inst.AttachmentCount(), 1u);
    auto* fake = reinterpret_cast<goGameObject*>(uintptr_t{0x1000});
    inst.SetAttachmentObject(0, fake);
    // Instance 1 is not attached, so it has no joint transform to give and callers must expect
    // null.
    EXPECT_EQ(inst.GetAttachedInstanceTransform(1, 1), nullptr);

    Poses::x = 1.0f;
    inst.BeginFrame(1, nullptr);
    // Taken after BeginFrame, so the equality below shows that the three getter calls were
    // answered from the frame's cache and did not read the joint again.
    const uint32_t reads = inst.PoseReads();
    const renStaticAttachedInstance* t = inst.GetAttachedInstanceTransform(0, 1);
    ASSERT_NE(t, nullptr);
    inst.GetAttachedInstanceTransform(0, 1);
    float node[12];
    inst.GetNodeTransform(0, 1, node);
    EXPECT_EQ(inst.PoseReads(), reads); // the frame's one read was BeginFrame's
    EXPECT_FLOAT_EQ(t->world[12], 1.0f);
    // The sphere's centre moves with the joint, 1 + 1 = 2, and its radius stays 2.
    EXPECT_FLOAT_EQ(t->sphere[0], 2.0f);
    EXPECT_FLOAT_EQ(t->sphere[3], 2.0f);
    EXPECT_FLOAT_EQ(node[9], 1.0f); // node 0's translation 0 moved by the joint
    EXPECT_FLOAT_EQ(inst.GetAttachmentOpacity(0), 0.5f);
    // Index 1 has no attachment and counts as fully opaque, not as zero.
    EXPECT_FLOAT_EQ(inst.GetAttachmentOpacity(1), 1.0f);

    Poses::x = 3.0f; // the next frame: previous is frame 1's
    inst.BeginFrame(2, nullptr);
    t = inst.GetAttachedInstanceTransform(0, 2);
    EXPECT_FLOAT_EQ(t->world[12], 3.0f);
    EXPECT_FLOAT_EQ(t->previous[12], 1.0f);

    Poses::x = 7.0f; // frame 3 skipped: zero motion
    // The last prepared frame is 2, so its position 3 is not that of the frame just before 4.
    // Using it as the previous position would show two frames of movement as one, so the previous
    // matrix takes the new value, 7.
    inst.BeginFrame(4, nullptr);
    t = inst.GetAttachedInstanceTransform(0, 4);
    EXPECT_FLOAT_EQ(t->world[12], 7.0f);
    EXPECT_FLOAT_EQ(t->previous[12], 7.0f);

    Poses::visible = false;
    inst.BeginFrame(5, nullptr);
    EXPECT_FALSE(inst.IsAttachmentVisible(0));
    EXPECT_TRUE(inst.IsAttachmentVisible(1));
    // The flag is shared by the tests in this process, so leaving it false would hide the joint in
    // later ones.
    Poses::visible = true;
}

// With four instances the threshold falls at three: 3 and 4 attached give one wholesale clear, 2
// and 0 give none. The second frame then moves the joint to check that neither way leaves an old
// transform behind.
TEST_F(StaticMeshTest, CachesAreClearedWholesaleFromThreeQuartersAttached) {
    renStaticMeshInstances_SetJointSource(&Poses::Read);
    struct Case {
        uint32_t count, attached, wholesale;
    };
    for (const Case c : {Case{4, 3, 1}, Case{4, 4, 1}, Case{4, 2, 0}, Case{4, 0, 0}}) {
        renGpuSlotTable::Reset();
        StaticMeshBytes b(Attached(c.count, c.attached));
        renStaticMeshData d = Read(b);
        renStaticMeshInstances inst;
        ASSERT_TRUE(inst.Setup(&d));
        // The attached instances share one object and joint, so setting attachment 0 serves them
        // all. With none attached there is no attachment to set.
        if (c.attached > 0) inst.SetAttachmentObject(0, reinterpret_cast<goGameObject*>(uintptr_t{0x1000}));
        inst.BeginFrame(1, nullptr);
        EXPECT_EQ(inst.WholesaleClears(), c.wholesale) << c.attached << " of " << c.count;
        // Either way every attached instance is fresh in the new frame.
        Poses::x = 2.0f;
        inst.BeginFrame(2, nullptr);
        for (uint32_t i = 0; i < c.attached; ++i)
            EXPECT_FLOAT_EQ(inst.GetAttachedInstanceTransform(i, 2)->world[12], 2.0f);
        Poses::x = 0.0f;
    }
}

TEST_F(StaticMeshTest, CullingTakesAGpuResultOnlyForSmallFarBoundsElseThePlanes) {
    // Instance 0 has its own slot (sphere at x = 100, radius 1); instance 1 a flat node's
    // primary slot. Planes: x <= 200 kept.
    StaticMeshSpec s = StaticMeshTwoGroups();
    s.instances[0].sphere = {100, 0, 0, 1};
    s.nodes[0] = StaticNode(1, 1, 1, 100, 0, 0);
    s.nodes[1] = StaticNode(1, 0, 1, 300, 0, 0);
    StaticMeshBytes b(s);
    renStaticMeshData d = Read(b);
    renStaticMeshInstances inst;
    ASSERT_TRUE(inst.Setup(&d));
    // The plane keeps points where 200 - x is not negative. The sphere at x = 100 gives 100 and is
    // kept; the node at x = 300 gives -100, more than its size can make up for.
    const Vec4 planes[1] = {Vec4_Set(-1, 0, 0, 200)};
    // The camera looks down -z from (100, 0, 200): the objects lie 200 away.
    Mat44 view = Mat44_Identity();
    // The view moves the world by (-100, 0, -200), which puts the object at x = 100 on the view
    // axis at z = -200.
    view.r[3] = Vec4_Set(-100, 0, -200, 1);
    const renStaticCullView cull{planes, 1, &view, true};
    uint32_t out = 0;
    // No GPU result yet (all ones, as headless): the planes decide.
    EXPECT_TRUE(inst.PrepareInstanceDraw(0, 1, cull, 0x1, &out));
    EXPECT_EQ(out, kRenGpuMaskNoResult);
    EXPECT_FALSE(inst.PrepareNodeDraw(1, 1, cull, 0x1, &out)); // x = 300 lies outside
    // A result: small and far, so the mask decides.
    renGpuSlotTable::Masks(eRenGpuList::kSecondary)[inst.SecondarySlot(0)] = 0x2;
    // The stored result 0x2 shares no bit with the asked 0x1, so the instance is dropped although
    // the planes would keep it. Asking with 0x3 shares bit 1 and draws it.
    EXPECT_FALSE(inst.PrepareInstanceDraw(0, 1, cull, 0x1, &out));
    EXPECT_EQ(out, 0x2u);
    EXPECT_TRUE(inst.PrepareInstanceDraw(0, 1, cull, 0x3, &out));
    // Without the screen-size test the planes decide again.
    const renStaticCullView near{planes, 1, &view, false};
    EXPECT_TRUE(inst.PrepareInstanceDraw(0, 1, near, 0x1, &out));
    // The slot still holds 0x2 from above, yet the output says there is no result: a mask that was
    // not used for the decision must not be passed on to the draw.
    EXPECT_EQ(out, kRenGpuMaskNoResult);
    // A node drawn with a mask gets its slot on demand.
    ASSERT_EQ(inst.PrepareNodeDraw(0, 1, cull, 0x1, &out), true);
    EXPECT_NE(inst.PrimarySlot(0), kRenStaticNoSlot);
}

// Adds a package in which sets register their groups. The record bytes and copies stay with the
// fixture and are freed after TearDown, while a test destroys its own sets before it ends, when
// the package they are registered in is still there.
class StaticGroupTest : public StaticMeshTest {
protected:
    void SetUp() override {
        StaticMeshTest::SetUp();
        package = std::make_unique<wadContext>(&packageParm);
    }
    void TearDown() override {
        package.reset();
        StaticMeshTest::TearDown();
    }
    // Makes a set from a blank 40-byte record and resolves it against its own copy of the mesh
    // data, which also enters its groups in the package. The caller must pass the result to
    // Destroy.
    renStaticMeshClientParm* Set(const StaticMeshSpec& spec) {
        bytes.push_back(std::make_unique<StaticMeshBytes>(spec));
        auto& b = *bytes.back();
        copies.push_back(renModelRecord_Copy(b.bytes.data(), static_cast<uint32_t>(b.bytes.size())));
        std::vector<uint8_t> record(40, 0);
        auto* parm = renStaticMeshClientParm_Create(record.data(), static_cast<uint32_t>(record.size()));
        EXPECT_TRUE(renStaticMeshClientParm_Resolve(parm, copies.back(), package.get()));
        return parm;
    }
    void Destroy(renStaticMeshClientParm* parm) { renStaticMeshClientParm_Destroy(parm); }
    // Runs after TearDown, so the copies outlive both the sets that were resolved against them and
    // the package.
    ~StaticGroupTest() override {
        for (svrClientParm* c : copies) renModelRecord_Free(c);
    }
    wadContextParm packageParm{};
    std::unique_ptr<wadContext> package;
    std::vector<std::unique_ptr<StaticMeshBytes>> bytes;
    std::vector<svrClientParm*> copies;
};

TEST_F(StaticGroupTest, ShowAndHideTwiceCountOnlyTheBitsThatChange) {
    renStaticMeshClientParm* set = Set(StaticMeshTwoGroups());
    EXPECT_EQ(set->visibleInstanceCount, 0u); // every position starts hidden
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x1111, true), 1u);
    // The return value counts the sets that hold the group, not the bits that changed, so a
    // repeated call still gives 1 while the counters below stay as they were.
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x1111, true), 1u);
    EXPECT_EQ(set->visibleInstanceCount, 1u);
    EXPECT_EQ(set->visiblePartCount, 1u);
    EXPECT_EQ(set->visibleBits[0], 0x1u);
    renStaticMesh_ShowGroup(package.get(), 0x2222, true);
    EXPECT_EQ(set->visibleInstanceCount, 2u);
    renStaticMesh_ShowGroup(package.get(), 0x1111, false);
    renStaticMesh_ShowGroup(package.get(), 0x1111, false);
    // Two instances were visible and the group was hidden twice. Counting calls would give 0 here,
    // and one more would wrap the unsigned counter; counting changed bits gives 1.
    EXPECT_EQ(set->visibleInstanceCount, 1u); // no wrap below zero
    EXPECT_EQ(set->visiblePartCount, 1u);
    EXPECT_EQ(set->visibleBits[0], 0x2u);
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x3333, true), 0u);
    Destroy(set);
}

// A node slot made by drawing is extra for an instance that has its own secondary slot, so hiding
// can free it. The primary slot of the flat node was given at set-up and is the one its instance
// is culled by, so hiding must leave it.
TEST_F(StaticGroupTest, HidingFreesOnlyOnDemandNodeSlotsOfSlottedInstances) {
    StaticMeshSpec s = StaticMeshTwoGroups();
    s.nodes[1] = StaticNode(1, 0, 1); // instance 1: a flat node, a primary slot at set-up
    // Puts both instances in group 0x1111, so one hide meets both kinds of slot.
    s.groupOfPosition = {0, 0};
    renStaticMeshClientParm* set = Set(s);
    renStaticMeshInstances& inst = set->instances;
    ASSERT_NE(inst.SecondarySlot(0), kRenStaticNoSlot);
    ASSERT_NE(inst.PrimarySlot(1), kRenStaticNoSlot);
    renStaticMesh_ShowGroup(package.get(), 0x1111, true);
    ASSERT_NE(inst.EnsureNodeSlot(0, 1), kRenStaticNoSlot); // the draw code's on-demand slot
    renStaticMesh_ShowGroup(package.get(), 0x1111, false);
    EXPECT_EQ(inst.PrimarySlot(0), kRenStaticNoSlot);
    EXPECT_NE(inst.PrimarySlot(1), kRenStaticNoSlot);
    renStaticMesh_ShowGroup(package.get(), 0x1111, true);
    EXPECT_NE(inst.EnsureNodeSlot(0, 2), kRenStaticNoSlot); // made anew
    Destroy(set);
    // The on-demand slot was made again just before, so this also shows that destroying a set
    // frees slots that set-up did not make.
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);
}

TEST_F(StaticGroupTest, AnEmptiedGroupListLeavesTheDictionary) {
    renStaticMeshClientParm* a = Set(StaticMeshTwoGroups());
    renStaticMeshClientParm* b = Set(StaticMeshTwoGroups());
    // The dictionary counts keys, not sets: both sets have the groups 0x1111 and 0x2222 and share
    // the two entries. An entry must stay until the last set in its list has gone.
    EXPECT_EQ(package->dictionary.Count(), 2u);
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x1111, true), 2u);
    Destroy(a);
    EXPECT_EQ(package->dictionary.Count(), 2u);
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x1111, true), 1u);
    Destroy(b);
    EXPECT_EQ(package->dictionary.Count(), 0u);
    EXPECT_EQ(package->dictionary.Find(0x1111), nullptr);
}

TEST_F(StaticGroupTest, AFullDictionaryRefusesTheGroupWhichStaysHidden) {
    // Fills every slot with keys whose low 32 bits are zero, so none can equal 0x1111 or 0x2222
    // and the set's groups find no room.
    for (uint64_t k = 1; k <= package->dictionary.SlotCount(); ++k)
        package->dictionary.Insert(k << 32, nullptr);
    renStaticMeshClientParm* set = Set(StaticMeshTwoGroups());
    EXPECT_EQ(renStaticMesh_ShowGroup(package.get(), 0x1111, true), 0u);
    // Positions start hidden and are shown through their group, so a set whose group was refused
    // stays invisible. Resolving it still succeeds, and destroying it must cope with groups that
    // were never entered.
    EXPECT_EQ(set->visibleInstanceCount, 0u);
    Destroy(set);
    package->dictionary.Clear();
}

TEST_F(StaticGroupTest, ThePrepareBodyRefreshesASharedSetOnceAFrame) {
    renStaticMeshInstances_SetJointSource(&Poses::Read);
    StaticMeshSpec spec = Attached(2, 1);
    spec.groupKeys = {0x5};
    spec.groupOfPosition = {0, 0};
    renStaticMeshClientParm* set = Set(spec);
    set->instances.SetAttachmentObject(0, reinterpret_cast<goGameObject*>(uintptr_t{0x1000}));
    {
        // Two clients share the set and so its caches. They live in an inner block so that they
        // are gone before the set is destroyed.
        renStaticMesh a(set, nullptr), b(set, nullptr);
        renStaticMesh* clients[2] = {&a, &b};
        renStaticMesh_PrepareFrame(clients, 2);
        EXPECT_EQ(set->instances.PoseReads(), 0u); // hidden positions are not refreshed
        renStaticMesh_ShowGroup(package.get(), 0x5, true);
        // The first call has already marked this frame as prepared, even though it had nothing
        // visible to refresh. Without clearing the mark the next calls would skip the set and the
        // count would stay 0.
        set->preparedFrame.store(0);
        renStaticMesh_PrepareFrame(clients, 2);
        renStaticMesh_PrepareFrame(clients, 2);
        // Two calls with two clients each reach the set four times, and the joint is read once.
        EXPECT_EQ(set->instances.PoseReads(), 1u);
    }
    Destroy(set);
}

// The first client builds each part's draw information from its material slot and row flags;
// the set's pass mask is the OR of the parts' list flags; later clients change nothing.
TEST_F(StaticGroupTest, TheFirstClientBuildsThePartsDrawInformationOnce) {
    StaticMeshSpec spec = StaticMeshTwoGroups();
    spec.parts[0].flags = 0x80;     // row bit 7: list bits 0x801
    spec.parts[1].flags = 0x400;    // row byte 1 bit 2: list bit 0x100000
    // The set has one material, so slot 5 is past the end of the array. The part must end up with
    // a null instance and not read beyond the array.
    spec.parts[1].materialSlot = 5; // names no material
    renStaticMeshClientParm* set = Set(spec);
    rentest::MaterialBytes bytes;
    bytes.flags = 1u << 5; // depth tested
    const std::vector<uint8_t> record = bytes.Build();
    renMaterialClientParm* material =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
    ASSERT_NE(material, nullptr);
    set->materials =
        static_cast<const renMaterialClientParm**>(Mem_GlobalAlloc(sizeof(void*), alignof(void*)));
    set->materials[0] = material;
    set->materialCount = 1;
    {
        renStaticMesh first(set, nullptr);
        ASSERT_NE(set->drawInfo, nullptr);
        // Kept by value, so the comparison after the second client would notice if that client had
        // rebuilt the entries.
        const renStaticMeshPartDrawInfo a = set->drawInfo[0], b = set->drawInfo[1];
        EXPECT_EQ(a.instance, material->sharedInstance);
        EXPECT_EQ(b.instance, nullptr);
        EXPECT_EQ(a.listFlags, 0x801u);
        EXPECT_EQ(b.listFlags, 0x100000u);
        // 0x801 from part 0 and 0x100000 from part 1 share no bits, so the OR of the two is
        // 0x100801.
        EXPECT_EQ(set->passMask, 0x100801u);
        // The depth-tested material keeps the depth test (state bit 12 clear); no material sets it.
        EXPECT_EQ(a.stateFlags & (1u << 12), 0u);
        EXPECT_NE(b.stateFlags & (1u << 12), 0u);
        EXPECT_NE(a.stateHash, b.stateHash);
        renStaticMesh second(set, nullptr);
        EXPECT_EQ(std::memcmp(&set->drawInfo[0], &a, sizeof a), 0);
        EXPECT_EQ(set->passMask, 0x100801u);
    }
    Destroy(set);
    // Destroyed after the set, whose material array and draw information still point at this
    // material and its shared instance.
    renMaterialRecord_Destroy(material);
}

// Parts take the registry index of the first leaves client (kind 3 or 5) of the object their
// node record names; other wind clients are passed over; a missing object, one without leaves
// or an id the package lacks give -1; resolved once.
TEST_F(StaticGroupTest, PartsTakeTheLeavesIndexOfTheirNodesObjectOnce) {
    // The game object is built on the record beside it. The record is declared first so that it is
    // destroyed last, and an Object must stay where it was made, since moving it would leave the
    // game object with the old address.
    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        Object() {
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        }
    };
    const auto windParm = [](uint32_t kind) {
        dc::ClientBase::ClientParmBase parm;
        parm.typeWord = uint32_t(tb::WindServer::kServerId) | (kind << kSvrKindShift);
        return parm;
    };
    // The objects and the client data are declared before the clients that use them, so at the end
    // of the test the clients are destroyed first.
    Object a, b, c;
    dc::tWindLeaves leaves{};
    dc::ClientBase::ClientParmBase other = windParm(4), plain = windParm(5), data = windParm(3);
    data.defaultData = &leaves;
    data.dataSize = sizeof leaves;
    // Shares object a with the leaves client below, so a lookup that took any wind client without
    // checking its kind could settle on this one.
    auto motor = std::make_unique<goClient>(&other, a.object.get()); // a wind client, not leaves
    auto aLeaves = std::make_unique<windLeaves::ClientNew>(&plain, a.object.get(), 7, Guid{});
    auto bLeaves = std::make_unique<windLeaves::Client>(&data, b.object.get(), 2);
    package->objectsByPath.Insert(a.object.get(), 0xA);
    package->objectsByPath.Insert(b.object.get(), 0xB);
    package->objectsByPath.Insert(c.object.get(), 0xC);

    StaticMeshSpec spec;
    spec.nodes = {StaticNode(1, 1, 1)};
    spec.primitiveExtents = {{1, 1, 1}};
    spec.instances.resize(1);
    spec.instances[0].endPart = 5;
    spec.parts.resize(5);
    // The object with id 0xC is in the package but has no leaves, and 0xD is not in the package at
    // all. Both must end as -1, by different routes.
    spec.partNodeObjects = {0xA, 0xB, 0xC, 0xD};
    // Parts 0 and 1 name the same node record and so both get index 7 from object a. Part 2 gets 2
    // from object b.
    const uint16_t nodeRecord[5] = {0, 0, 1, 2, 3};
    for (uint16_t p = 0; p < 5; ++p) spec.parts[p].partNode = nodeRecord[p];
    spec.groupKeys = {0x1111};
    spec.groupOfPosition = {0};
    renStaticMeshClientParm* set = Set(spec);
    { renStaticMesh client(set, nullptr); } // the parts' arrays
    EXPECT_EQ(renStaticMeshClientParm_GetPartLeavesIndex(set, 0), -1) << "not resolved yet";
    renStaticMeshClientParm_ResolveLeavesIndices(set);
    const int32_t expected[5] = {7, 7, 2, -1, -1};
    for (uint32_t p = 0; p < 5; ++p) EXPECT_EQ(renStaticMeshClientParm_GetPartLeavesIndex(set, p), expected[p]) << p;
    // The set has parts 0 to 4, so 5 is out of range and gives the same -1 as a part without
    // leaves.
    EXPECT_EQ(renStaticMeshClientParm_GetPartLeavesIndex(set, 5), -1);
    // Leaves that come later are not looked for again.
    auto cLeaves = std::make_unique<windLeaves::ClientNew>(&plain, c.object.get(), 9, Guid{});
    renStaticMeshClientParm_ResolveLeavesIndices(set);
    EXPECT_EQ(renStaticMeshClientParm_GetPartLeavesIndex(set, 3), -1);
    package->objectsByPath.Clear();
    Destroy(set);
}

// The path holds two ids of 16 bytes, so 32 bytes are hashed, whatever room the list has beyond
// its count. The value in the last word of the second id makes the result depend on the end of
// that range.
TEST_F(StaticGroupTest, TheGroupKeyHashesTheIdPathBytes) {
    GuidList path{};
    path.count = 2;
    path.entries[0].w0 = 1;
    path.entries[1].w3 = 7;
    uint64_t h = 0;
    for (size_t i = 0; i < 32; ++i) {
        // Adds a byte, multiplies by 1025 and folds the high bits down, in 64-bit arithmetic that
        // may wrap. With a first byte of 1 the hash becomes 1, then 1025, then 1025 ^ 16 = 1041.
        // The three steps must keep this order, or keys computed here and in the engine no longer
        // match.
        h += reinterpret_cast<const uint8_t*>(path.entries)[i];
        h *= 1025;
        h ^= h >> 6;
    }
    EXPECT_EQ(renStaticMeshGroupKey(path), h);
}

} // namespace
