// Transform generations walked up attachment parents, the generator seed, name-hash steps,
// packed half vectors, stand-alone parms, float pairs, lane helpers and object-reference owners.
#include "render/ren/scene/ren_shared_helpers.h"

#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks small helpers against values worked out by hand or against a slower route to the same
// result. The transform tests use real game objects: touching a node raises its generation, and
// the query looks at the node and its chain of parents. The plain tests cover seeding, hashing,
// half floats, parameter copies and vector lanes. The last fixture puts a context into a server
// slot and resolves object references through it.
class RenGenerations : public gotest::GameObjectTest {};

TEST_F(RenGenerations, ChangesAreSeenUpTheParentChain) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    goGameObject* other = Make("GO_Other");

    const uint64_t before = TransformGeneration_Read();
    EXPECT_EQ(TransformGeneration_Next(), before) << "the value before the advance";
    EXPECT_EQ(TransformGeneration_Read(), before + 1);

    // One above the current generation, so no change made so far can count; a later touch will.
    const uint64_t since = TransformGeneration_Read() + 1;
    for (goGameObject* o : {parent, child, other}) EXPECT_FALSE(goGameObject_UpdatedSinceFrame(o, since));
    parent->transform.node.Touch();
    EXPECT_TRUE(goGameObject_UpdatedSinceFrame(parent, since));
    EXPECT_TRUE(goGameObject_UpdatedSinceFrame(child, since)) << "through its parent";
    EXPECT_FALSE(goGameObject_UpdatedSinceFrame(other, since));
    EXPECT_FALSE(goGameObject_UpdatedSinceFrame(child, TransformGeneration_Read() + 1));

    const uint64_t later = TransformGeneration_Read() + 1;
    child->transform.node.Touch();
    EXPECT_TRUE(goGameObject_UpdatedSinceFrame(child, later));
    EXPECT_FALSE(goGameObject_UpdatedSinceFrame(parent, later)) << "a child's change is not the parent's";

    // With 0 every existing object counts as updated, whereas a null object gives false even then.
    for (goGameObject* o : {parent, child, other}) EXPECT_TRUE(goGameObject_UpdatedSinceFrame(o, 0));
    EXPECT_FALSE(goGameObject_UpdatedSinceFrame(nullptr, 0));

    // A free node hung from the child sees the chain above it.
    goTransformNode node;
    node.Init();
    node.AttachToObject(child, 0xFFFF);
    const uint64_t last = TransformGeneration_Read() + 1;
    EXPECT_FALSE(TransformNode_UpdatedSince(&node, last));
    // The touched object is two links above the free node, so the query has to climb past the
    // child.
    parent->transform.node.Touch();
    EXPECT_TRUE(TransformNode_UpdatedSince(&node, last));
    EXPECT_TRUE(TransformNode_UpdatedSince(&node, 0));
    node.Destroy();
}

TEST(RenSharedHelpers, RanmarSeedSplitsTheInteger) {
    // The seeds sit at the edges of the split: 31328 gives (31328, 0) and 31329 gives (0, 1). The
    // largest gives 12027 and 137092, and the second is reduced modulo 30082 to 16764; without
    // that it would leave the generator's range.
    for (uint32_t seed : {0u, 31328u, 31329u, 8252u + 17061u * 31329u, 123456789u, 0xFFFFFFFFu}) {
        RanmarState seeded, direct;
        Ranmar_Seed(&seeded, seed);
        Ranmar_Init(&direct, int32_t(seed % 31329), int32_t((seed / 31329) % 30082));
        for (int i = 0; i < 8; ++i) ASSERT_EQ(Ranmar::Next(&seeded), Ranmar::Next(&direct)) << seed;
    }
}

TEST(RenSharedHelpers, NameHashStepsHashTheBytesLowestFirst) {
    const uint64_t h = StringHash64("prefix");
    const uint64_t value = 0x0123456789ABCDEFull;
    EXPECT_EQ(NameHash_Step8(h, value), BytesHash64(&value, 8, h));
    const uint32_t v4 = 0xA1B2C3D4u;
    EXPECT_EQ(NameHash_Step4(h, v4), BytesHash64(&v4, 4, h));
    const uint16_t v2 = 0xBEEF;
    EXPECT_EQ(NameHash_Step2(h, v2), BytesHash64(&v2, 2, h));
    EXPECT_EQ(NameHash_Step1(0, 'a'), StringHash64("a"));
    // The low byte 'b' goes in before 'c', so a one-byte step and a two-byte step give the same
    // hash as the whole string.
    EXPECT_EQ(NameHash_Step2(NameHash_Step1(0, 'a'), uint16_t('b' | 'c' << 8)), StringHash64("abc"));
}

TEST(RenSharedHelpers, HalfVectorsAreScaledPackageHalves) {
    // The decoder reads three halves at byte 72 and a float scale at byte 80; the rest of the
    // record stays zero.
    alignas(16) uint8_t record[96] = {};
    struct Case {
        uint16_t halves[3];
        float scale;
        float expected[3];
    } cases[] = {
        {{0x3C00, 0xC000, 0x0000}, 0.5f, {0.5f, -1.0f, 0.0f}},
        {{0x0001, 0x8400, 0x7BFF}, 1.0f, {0x1p-24f, -0x1p-14f, 65504.0f}}, // subnormal, normal, largest
        {{0x7C00, 0x3555, 0x8000}, 2.0f, {131072.0f, 0.333251953125f * 2.0f, -0.0f}}, // 0x7C00 is 65536
    };
    for (const Case& c : cases) {
        std::memcpy(record + 72, c.halves, 6);
        std::memcpy(record + 80, &c.scale, 4);
        const Vec4 v = HalfVec3_Decode(record);
        EXPECT_EQ(Vec4_GetX(v), c.expected[0]);
        EXPECT_EQ(Vec4_GetY(v), c.expected[1]);
        EXPECT_EQ(Vec4_GetZ(v), c.expected[2]);
        // Negative zero compares equal to zero, so the sign needs its own check.
        EXPECT_EQ(std::signbit(Vec4_GetZ(v)), std::signbit(c.expected[2]));
        EXPECT_EQ(Vec4_GetW(v), 0.0f);
    }
}

TEST(RenSharedHelpers, StandaloneParmsAndFloatPairs) {
    uint32_t record[10];
    // Ten different words, 0x11111111 to 0xAAAAAAAA, so a word copied from the wrong place is
    // noticed.
    for (uint32_t i = 0; i < 10; ++i) record[i] = 0x11111111u * (i + 1);
    svrStandaloneParm parm;
    // Filled with a non-zero pattern first, so the zeros expected below must have been written by
    // the copy.
    std::memset(&parm, 0xCC, sizeof parm);
    StandaloneParm_Copy(&parm, record);
    EXPECT_EQ(parm.typeWord, 0x11111111u | 0x90000000u);
    EXPECT_EQ(parm.reserved4, 0u);
    EXPECT_EQ(parm.references[0], 0u);
    EXPECT_EQ(parm.references[1], 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parm.words[i], record[6 + i]) << i;

    const float nan = std::nanf("");
    // Comparison is by value, not by bits: 0 equals -0, and a NaN differs even from itself.
    // 2.0000002f is the next float after 2, so there is no tolerance.
    struct Case {
        FloatPair a, b;
        bool equal;
    } cases[] = {
        {{1, 2}, {1, 2}, true},  {{0.0f, 1}, {-0.0f, 1}, true}, {{1, 2}, {1, 2.0000002f}, false},
        {{1, 2}, {2, 1}, false}, {{nan, 0}, {nan, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatPair_Equal(c.a, c.b), c.equal);
        EXPECT_EQ(FloatPair_Differ(c.a, c.b), !c.equal);
    }
}

TEST(RenSharedHelpers, LaneHelpers) {
    const float values[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Starts one float into the array, 4 bytes off its beginning; the seventeenth value keeps the
    // load in bounds.
    const Mat44 m = Mat44_LoadUnaligned(values + 1);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(Mat44_Get(m, row, column), float(1 + 4 * row + column));
    const Mat44 d = Mat44_SubRows(m, Mat44_Identity());
    EXPECT_EQ(Mat44_Get(d, 0, 0), 0.0f);
    // Row 2, column 3 holds 1 + 8 + 3 = 12, and the identity takes nothing from it.
    EXPECT_EQ(Mat44_Get(d, 2, 3), 12.0f);
    Mat44 copy = Mat44_Identity();
    Mat44_CopyRows(&copy, m);
    EXPECT_EQ(Mat44_Get(copy, 3, 2), 15.0f);
    const Vec4 s = Vec4_ShuffleYZXW(Vec4_Set(1, 2, 3, 4));
    EXPECT_EQ(Vec4_GetX(s), 2.0f);
    EXPECT_EQ(Vec4_GetY(s), 3.0f);
    EXPECT_EQ(Vec4_GetZ(s), 1.0f);
    EXPECT_EQ(Vec4_GetW(s), 4.0f);
    const Vec4 l = Vec4_LengthSquared4(Vec4_Set(1, 2, 3, 4));
    // 1 + 4 + 9 + 16 = 30, with w included and the sum repeated across lanes.
    EXPECT_EQ(Vec4_GetX(l), 30.0f);
    EXPECT_EQ(Vec4_GetW(l), 30.0f);
}

class RenObjectRefs : public gotest::GameObjectTest {
protected:
    void TearDown() override {
        // The slot still holds the address of a context local to the test body, which is gone by
        // now, so it is restored before the server is deleted.
        if (server != nullptr) server->contextSlots[kSlot] = savedSlot;
        objects_.clear();
        delete server;
        svrClearServerTable();
        GameObjectTest::TearDown();
    }
    static constexpr uint32_t kSlot = 5;
    goServer* server = nullptr;
    uint64_t savedSlot = 0;
};

TEST_F(RenObjectRefs, OwnerPackageByKind) {
    svrClearServerTable();
    server = new goServer;
    server->Register();
    goContextParm parm{};
    parm.typeWord = 1 | kSvrContextBit;
    goServerContext package(&parm), context(&parm);
    // The lookup goes from the object's owner index to the slot, to this context, and on to its
    // package. The package is the answer, not the context.
    context.ownerPackage = &package;
    savedSlot = server->contextSlots[kSlot];
    server->contextSlots[kSlot] = reinterpret_cast<uint64_t>(&context);
    goGameObject* object = Make("GO_Referenced");
    object->ownerIndex = kSlot;
    goGameObject* loose = Make("GO_Loose"); // in no context

    svrClient active, idle;
    active.stateFlags = kSvrStateActive;
    struct Case {
        int32_t kind;
        goGameObject* object;
        const svrClient* second;
        const svrContextBase* expected;
        svrContextBase* owner;
    } cases[] = {
        {1, object, nullptr, nullptr, &package},
        {2, object, nullptr, nullptr, &package},
        {3, nullptr, nullptr, nullptr, nullptr},
        {4, object, &active, nullptr, &package},
        {4, object, &idle, nullptr, nullptr},
        {4, object, nullptr, nullptr, nullptr},
        {5, object, &active, nullptr, nullptr},
        {0, object, nullptr, nullptr, nullptr},
        {1, object, nullptr, &package, &package},
        {1, object, nullptr, &context, nullptr}, // another expected context
        {1, loose, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectRef_OwnerContext({c.kind, c.object, c.second}, c.expected), c.owner) << c.kind;
}

} // namespace
