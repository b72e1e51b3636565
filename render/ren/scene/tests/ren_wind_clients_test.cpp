// The wind's region, motor and branch clients: the record layouts they read, the region's
// buffers freed before its data part, the motor's two matrices, and the branch array in the
// client's one allocation.
#include "render/ren/scene/ren_wind_clients.h"

#include "core/math/ranmar.h"
#include "core/memory/heap_stack.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// These asserts pin the record bytes the clients read: three four-byte slots run from offset 4 to
// 16, then two division counts two bytes apart fill the record to its 20 bytes. Moving or widening
// a member stops the build here.
static_assert(sizeof(dc::tWindRegion) == 20 && alignof(dc::tWindRegion) == 4);
static_assert(offsetof(dc::tWindRegion, Width) == 4 && offsetof(dc::tWindRegion, Depth) == 12);
static_assert(offsetof(dc::tWindRegion, WidthDivisions) == 16 &&
              offsetof(dc::tWindRegion, DepthDivisions) == 18);
static_assert(sizeof(dc::tWindMotor) == 24 && offsetof(dc::tWindMotor, Type) == 1);
static_assert(offsetof(dc::tWindMotor, Radius) == 4 && offsetof(dc::tWindMotor, Projected) == 20);

class WindClients : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
    }
    // The type number is derived from T, so the parm cannot name a different type from the record
    // it points at. It returns false when the parm could not be set up, which the tests assert
    // before constructing a client from it.
    template <class T> bool Parm(dc::ClientBase::ClientParmBase* parm, T* data) {
        return dc::InitTypeParm(parm, 16u | (1u << kSvrKindShift), "Wind", data, dc::TypeNumberOf<T>::value);
    }
};

// Both tables come from the program-wide generator, per cell A's three draws before B's three.
TEST_F(WindClients, ARegionDrawsItsTablesCellByCellAThenB) {
    alignas(16) dc::tWindRegion record{};
    record.Width = 4;
    record.Height = 2;
    record.Depth = 6;
    record.WidthDivisions = 3; // not read: the resolution is fixed
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    // The global generator and the local copy get equal seeds, so both yield the same sequence.
    // This has to precede the region's construction, because the constructor is what draws from
    // the global one.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    RanmarState expected;
    Ranmar_Init(&expected, 1802, 9373);
    tb::WindRegionClient region(&parm, nullptr);
    ASSERT_TRUE(region.tables[0] && region.tables[1]);
    // 8000 is 20 x 20 x 20, unaffected by the 3 set in WidthDivisions.
    EXPECT_EQ(region.resolution[0] * region.resolution[1] * region.resolution[2], 8000);
    for (int32_t i : {0, 1, 7999}) {
        // Cells 2 to 7998 are not compared, but their six draws each still have to be consumed, or
        // the expected stream would be 7997 x 6 = 47982 numbers behind at the last cell.
        if (i == 7999)
            for (int32_t skip = 2; skip < 7999; ++skip)
                for (int k = 0; k < 6; ++k) Ranmar::Next(&expected);
        for (const Vec4* table : region.tables) {
            // A draw n in 0 to 1 becomes 2n - 1, in -1 to 1; a draw of 0.25 gives -0.5. The
            // comparison can be exact because both sides do the same arithmetic on the same draws.
            // The w lane is zero and uses up no draw.
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(Vec4_GetLane(table[i], a), 2.0f * Ranmar::Next(&expected) - 1.0f) << i << a;
            EXPECT_EQ(Vec4_GetW(table[i]), 0.0f);
        }
    }
    EXPECT_EQ(region.size[2], 6.0f);
} // ASan reports a table the destructor did not free

TEST_F(WindClients, ARegionsPhaseCyclesEveryTwoSeconds) {
    alignas(16) dc::tWindRegion record{};
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    struct Case {
        float seconds, phase;
        int32_t index;
        float fraction;
    };
    // Index is the whole part of the phase and fraction the rest: 3.5 s wraps to 1.5, giving 1 and
    // 0.5. Exactly 1.0 already belongs to the second half, with fraction 0.
    for (const Case& c : {Case{2.5f, 0.5f, 0, 0.5f}, Case{3.5f, 1.5f, 1, 0.5f}, Case{1.0f, 1.0f, 1, 0.0f}}) {
        tb::WindRegionClient region(&parm, nullptr);
        // A quarter second is exact in binary, so 1.0 s is four updates with no rounding that
        // could leave the phase just under 1 and the index at 0.
        for (float t = 0.0f; t < c.seconds - 1e-4f; t += 0.25f) region.Update(0.25f);
        EXPECT_NEAR(region.phase, c.phase, 1e-5f) << c.seconds;
        EXPECT_EQ(region.phaseIndex, c.index) << c.seconds;
        EXPECT_NEAR(region.phaseFraction, c.fraction, 1e-5f) << c.seconds;
    }
    tb::WindRegionClient region(&parm, nullptr);
    // Nine seconds is four whole periods plus 1. Taking off a single period would leave 7, outside
    // the range.
    region.Update(9.0f); // a long hitch still lands inside the period
    EXPECT_NEAR(region.phase, 1.0f, 1e-5f);
}

TEST_F(WindClients, ARegionsGeometryFollowsItsMatrixAndKeepsItWhenDegenerate) {
    alignas(16) dc::tWindRegion record{};
    record.Width = 4;
    record.Height = 2;
    record.Depth = 6;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    tb::WindRegionClient region(&parm, nullptr);
    Mat44 m = Mat44_Identity();
    // The row's length of 2 goes into the extents, not the axis: half of Width 4 times 2 gives 4,
    // while the unscaled rows give 2 / 2 = 1 and 6 / 2 = 3.
    m.r[0] = Vec4_Set(0, 2, 0, 0); // x along world y, scaled 2
    m.r[1] = Vec4_Set(-1, 0, 0, 0);
    m.r[3] = Vec4_Set(5, 6, 7, 1);
    region.UpdateGeometry(m);
    EXPECT_TRUE(Vec4_AlmostEqual(region.axes[0], Vec4_Set(0, 1, 0, 0), 1e-6f, 4));
    EXPECT_TRUE(Vec4_AlmostEqual(region.halfExtents, Vec4_Set(4, 1, 3, 0), 1e-6f, 4));
    EXPECT_TRUE(Vec4_AlmostEqual(region.position, Vec4_Set(5, 6, 7, 1), 0.0f, 0));
    // The point lies 2 along world y from the region's position, which is one length of the scaled
    // x row, so it maps to local x = 1. The inverse therefore undoes scale as well as rotation and
    // translation.
    const Vec4 local = Mat44_Transform(Vec4_Set(5, 8, 7, 1), region.regionFromWorld);
    EXPECT_TRUE(Vec4_AlmostEqual(local, Vec4_Set(1, 0, 0, 1), 1e-5f, 8));

    Mat44 flat = m;
    // A zero row makes the matrix singular, so it has no inverse. Its translation is valid and
    // differs from the old one, which shows that the position is not taken over on its own.
    flat.r[2] = Vec4_Set(0, 0, 0, 0);
    flat.r[3] = Vec4_Set(100, 0, 0, 1);
    region.UpdateGeometry(flat);
    EXPECT_TRUE(Vec4_AlmostEqual(region.position, Vec4_Set(5, 6, 7, 1), 0.0f, 0)) << "kept";
}

// The cell of a point follows the box's placement; the value runs from A to B over the first
// second of the phase and back over the second.
TEST_F(WindClients, ARegionsTurbulenceReadsTheCellAtAPointThroughThePhase) {
    alignas(16) dc::tWindRegion record{};
    record.Width = 20;
    record.Height = 10;
    record.Depth = 40;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    tb::WindRegionClient region(&parm, nullptr);
    ASSERT_TRUE(region.tables[0] && region.tables[1]);
    // The box now spans x 90 to 110, y -5 to 5 and z -20 to 20, so a cell measures 1 x 0.5 x 2.
    // For the corner point that gives 19.5 / 1, 9.9 / 0.5 = 19.8 and 0.1 / 2 = 0.05, each rounded
    // down. The flat index counts x fastest, then y, then z: 399 for the corner, 4210 for the
    // middle.
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(100, 0, 0, 1);
    region.UpdateGeometry(m);
    // (109.5, 4.9, -19.9): cells x 19, y 19, z 0; (100, 0, 0) the middle cell (10, 10, 10).
    const int32_t corner = 19 + 20 * 19, middle = 10 + 20 * (10 + 20 * 10);
    // Known values replace the random ones. With A along x and B along y, the corner result shows
    // the two blend weights directly.
    region.tables[0][corner] = Vec4_Set(1, 0, 0, 0), region.tables[1][corner] = Vec4_Set(0, 1, 0, 0);
    region.tables[0][middle] = Vec4_Set(0, 0, 2, 0), region.tables[1][middle] = Vec4_Set(0, 0, 4, 0);
    struct Case {
        float phase;
        Vec4 at, expected;
    };
    const Vec4 kCorner = Vec4_Set(109.5f, 4.9f, -19.9f, 1), kMiddle = Vec4_Set(100, 0, 0, 1);
    // At phase 1.25 the blend is a quarter of the way back, so B weighs 0.75 and A 0.25. The
    // middle cell at 0.5 averages 2 and 4 to 3. The last two points lie half a unit beyond the x
    // and z faces, where the turbulence is zero.
    for (const Case& c :
         {Case{0.0f, kCorner, Vec4_Set(1, 0, 0, 0)}, Case{0.25f, kCorner, Vec4_Set(0.75f, 0.25f, 0, 0)},
          Case{1.25f, kCorner, Vec4_Set(0.25f, 0.75f, 0, 0)}, Case{0.5f, kMiddle, Vec4_Set(0, 0, 3, 0)},
          Case{0.5f, Vec4_Set(110.5f, 0, 0, 1), Vec4_Set(0, 0, 0, 0)},
          Case{0.5f, Vec4_Set(100, 0, 20.5f, 1), Vec4_Set(0, 0, 0, 0)}}) {
        // The three phase fields are set together so that they agree, as they do after Update.
        region.phase = c.phase;
        region.phaseIndex = static_cast<int32_t>(c.phase);
        region.phaseFraction = c.phase - static_cast<float>(region.phaseIndex);
        EXPECT_TRUE(Vec4_AlmostEqual(region.Turbulence(c.at), c.expected, 1e-6f, 4)) << c.phase;
    }
}

TEST_F(WindClients, AMotorKeepsThisAndTheLastFramesMatrix) {
    alignas(16) dc::tWindMotor record{};
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    tb::WindMotorClient motor(&parm, nullptr);
    motor.world.r[3] = Vec4_Set(1, 2, 3, 1); // stale: the first update takes the owner's on both
    motor.Update();
    EXPECT_FALSE(motor.firstUpdate);
    // With a null owner the result sits at the origin. Both matrices match after the first update,
    // so the stale (1, 2, 3) cannot appear as movement between frames.
    EXPECT_TRUE(Vec4_AlmostEqual(motor.previousWorld.r[3], Vec4_Set(0, 0, 0, 1), 0.0f, 0));
    EXPECT_TRUE(Vec4_AlmostEqual(motor.world.r[3], Vec4_Set(0, 0, 0, 1), 0.0f, 0));
}

TEST_F(WindClients, ABranchHoldsItsArrayInOneAllocation) {
    svrClientParm parm{};
    parm.typeWord = 16u | (2u << kSvrKindShift);
    windBranch::Client* branch = windBranch::Client::Create(&parm, nullptr, 5);
    ASSERT_NE(branch, nullptr);
    // The array starts at a fixed byte offset from the client itself, so the single Destroy call
    // releases both.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(branch->branches) - reinterpret_cast<uint8_t*>(branch),
              ptrdiff_t(windBranch::kBranchArrayOffset));
    EXPECT_EQ(branch->branchCount, 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(Vec4_AlmostEqual(branch->branches[i], Vec4_Zero(), 0.0f, 0));
    // The OR of the three words is zero only when each of them is zero.
    EXPECT_EQ(branch->words[0] | branch->words[1] | branch->words[2], 0u);
    branch->branches[4] = Vec4_Set(1, 2, 3, 4); // the last one is inside the block (ASan)
    windBranch::Client::Destroy(branch);
    // One joint over the limit yields null instead of a client with a shortened array, so callers
    // have to check the result.
    EXPECT_EQ(windBranch::Client::Create(&parm, nullptr, windBranch::Client::kMaxBranches + 1), nullptr);
    // A count of zero is valid: it still makes a client, which has to be destroyed like the
    // others.
    windBranch::Client* none = windBranch::Client::Create(&parm, nullptr, 0);
    ASSERT_NE(none, nullptr);
    windBranch::Client::Destroy(none);
}

} // namespace
