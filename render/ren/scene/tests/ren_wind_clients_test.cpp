// The wind's region, motor and branch clients: the record layouts they read, the region's
// buffers freed before its data part, the motor's two matrices, and the branch array in the
// client's one allocation.
#include "render/ren/scene/ren_wind_clients.h"

#include "core/memory/heap_stack.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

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
    template <class T> bool Parm(dc::ClientBase::ClientParmBase* parm, T* data) {
        return dc::InitTypeParm(parm, 16u | (1u << kSvrKindShift), "Wind", data, dc::TypeNumberOf<T>::value);
    }
};

TEST_F(WindClients, ARegionFreesItsBuffersAndAdvancesItsPhase) {
    alignas(16) dc::tWindRegion record{};
    record.WidthDivisions = 4;
    record.HeightDivisions = 2;
    record.DepthDivisions = 0; // taken as 1
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    {
        tb::WindRegionClient region(&parm, nullptr);
        EXPECT_EQ(region.CellCount(), 8);
        ASSERT_TRUE(region.AllocateBuffers(uint32_t(region.CellCount()) * 16));
        for (void* b : region.buffers) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        }
        EXPECT_FALSE(region.AllocateBuffers(0));
        EXPECT_EQ(region.buffers[0], nullptr);
        ASSERT_TRUE(region.AllocateBuffers(64)); // held until the destructor frees them
        region.Update(0.75f);
        region.Update(0.5f);
        EXPECT_NEAR(region.phase, 0.25f, 1e-6f);
    } // ASan reports a buffer the destructor did not free
}

TEST_F(WindClients, AMotorKeepsThisAndTheLastFramesMatrix) {
    alignas(16) dc::tWindMotor record{};
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(Parm(&parm, &record));
    tb::WindMotorClient motor(&parm, nullptr);
    motor.world.r[3] = Vec4_Set(1, 2, 3, 1); // stale: the first update takes the owner's on both
    motor.Update();
    EXPECT_FALSE(motor.firstUpdate);
    EXPECT_TRUE(Vec4_AlmostEqual(motor.previousWorld.r[3], Vec4_Set(0, 0, 0, 1), 0.0f, 0));
    EXPECT_TRUE(Vec4_AlmostEqual(motor.world.r[3], Vec4_Set(0, 0, 0, 1), 0.0f, 0));
}

TEST_F(WindClients, ABranchHoldsItsArrayInOneAllocation) {
    svrClientParm parm{};
    parm.typeWord = 16u | (2u << kSvrKindShift);
    windBranch::Client* branch = windBranch::Client::Create(&parm, nullptr, 5);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(branch->branches) - reinterpret_cast<uint8_t*>(branch),
              ptrdiff_t(windBranch::kBranchArrayOffset));
    EXPECT_EQ(branch->branchCount, 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(Vec4_AlmostEqual(branch->branches[i], Vec4_Zero(), 0.0f, 0));
    EXPECT_EQ(branch->words[0] | branch->words[1] | branch->words[2], 0u);
    branch->branches[4] = Vec4_Set(1, 2, 3, 4); // the last one is inside the block (ASan)
    windBranch::Client::Destroy(branch);
    EXPECT_EQ(windBranch::Client::Create(&parm, nullptr, windBranch::Client::kMaxBranches + 1), nullptr);
    windBranch::Client* none = windBranch::Client::Create(&parm, nullptr, 0);
    ASSERT_NE(none, nullptr);
    windBranch::Client::Destroy(none);
}

} // namespace
