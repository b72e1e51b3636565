// The "Beam" box and the two beam requests, over a 16-slot double of the combat code's table:
// a new box reads -1, the 17th beam gets -1, a slot destroyed twice resets once, the lowest free
// slot is reused, a gone owner gets no beam, a late release of a reused slot leaves the new owner
// alone, and a box collected before its create request runs is kept until the request wrote it.
#include "lua/api/combat/lua_beam.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_box.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kPool = 27;

struct TableDouble {
    bool used[kBeamAttackSlots] = {};
    uint32_t generations[kBeamAttackSlots] = {};
    int resets = 0;
};
TableDouble g_table;

class BeamTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaBeam_RegisterClass(); // before the first box: the collector is set with the metatable
        OpenVM();
        g_table = TableDouble{};
        LuaBeamAttacks attacks{};
        attacks.create = [](uint64_t, const void*) {
            for (int32_t i = 0; i < kBeamAttackSlots; ++i)
                if (!g_table.used[i]) {
                    g_table.used[i] = true;
                    return i;
                }
            return -1;
        };
        attacks.inUse = [](int32_t slot) { return g_table.used[slot]; };
        attacks.generation = [](int32_t slot) { return g_table.generations[slot]; };
        attacks.release = [](int32_t slot, uint32_t generation) {
            if (generation != g_table.generations[slot]) return;
            g_table.used[slot] = false;
            ++g_table.generations[slot];
            ++g_table.resets;
        };
        LuaBeamAttacks_Install(&attacks);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        owner_ = luatest::World::MakeObject(1, "Eye");
        ASSERT_TRUE(GameObjectPool_Register(owner_, kPool, nullptr));
    }
    void TearDown() override {
        LuaBeamAttacks_Install(nullptr);
        if (owner_ != nullptr) GameObjectPool_Unregister(owner_);
        CloseVM();
        world_.reset();
        GameObjectPool_ReleaseId(kPool, false);
    }
    int32_t Create(int32_t* slot, uint32_t* generation = nullptr) {
        CreateBeamRequest request;
        request.ownerId = GameObjectId_Of(owner_);
        request.slot = slot;
        request.generation = generation;
        request.Execute(&context_);
        return *slot;
    }
    void Destroy(int32_t slot) {
        DestroyBeamRequest request;
        request.slot = slot;
        request.generation = slot >= 0 && slot < kBeamAttackSlots ? g_table.generations[slot] : 0;
        request.Execute(&context_);
    }

    std::unique_ptr<luatest::WorldScope> world_ = std::make_unique<luatest::WorldScope>();
    goGameObject* owner_ = nullptr;
    RequestContext context_;
};

TEST_F(BeamTest, TheBoxReadsMinusOneUntilItsRequestRanAndOtherValuesAreNoBeam) {
    int32_t* slot = LuaNewBeam(L);
    EXPECT_EQ(*slot, -1);
    EXPECT_EQ(LuaToBeamOrNull(L, -1), slot);
    lua_pushinteger(L, 3);
    EXPECT_EQ(LuaToBeamOrNull(L, -1), nullptr);
    lua_settop(L, 0);
    lua_pushcfunction(L, [](lua_State* S) {
        (void)LuaToBeam(S);
        return 0;
    });
    lua_setglobal(L, "Check");
    EXPECT_NE(RunScript("Check({})").find("'Beam'"), std::string::npos);
    EXPECT_EQ(Create(slot), 0);
}

TEST_F(BeamTest, SixteenSlotsTheLowestFreeFirstAndOneResetPerBeam) {
    int32_t slots[kBeamAttackSlots + 1];
    for (int32_t i = 0; i < kBeamAttackSlots; ++i) {
        slots[i] = -1;
        EXPECT_EQ(Create(&slots[i]), i);
    }
    slots[kBeamAttackSlots] = 7;
    EXPECT_EQ(Create(&slots[kBeamAttackSlots]), -1) << "the 17th";
    Destroy(slots[kBeamAttackSlots]);
    Destroy(99);
    EXPECT_EQ(g_table.resets, 0);
    Destroy(5);
    Destroy(5);
    EXPECT_EQ(g_table.resets, 1) << "a free slot is not reset again";
    Destroy(2);
    int32_t again = -1;
    EXPECT_EQ(Create(&again), 2) << "the lowest free slot";

    CreateBeamRequest request;
    request.ownerId = GameObjectId_Of(owner_);
    GameObjectPool_Unregister(owner_);
    int32_t orphan = 4;
    request.slot = &orphan;
    owner_ = nullptr;
    request.Execute(&context_);
    EXPECT_EQ(orphan, -1) << "a gone owner";
}

TEST_F(BeamTest, AReleaseCarryingAnOldGenerationLeavesTheSlotsNewOwnerAlone) {
    int32_t* first = LuaNewBeam(L);
    ASSERT_EQ(Create(first, LuaBeamGenerationField(first)), 0);
    DestroyBeamRequest late;
    late.slot = 0;
    late.generation = LuaBeamGeneration(first);
    Destroy(0); // the first owner's beam goes
    int32_t* second = LuaNewBeam(L);
    ASSERT_EQ(Create(second, LuaBeamGenerationField(second)), 0) << "the slot is reused";
    EXPECT_NE(LuaBeamGeneration(second), late.generation);
    late.Execute(&context_);
    EXPECT_TRUE(g_table.used[0]) << "the late release names the old beam";
}

TEST_F(BeamTest, ABoxCollectedBeforeItsCreateRequestRunsIsWrittenAliveAndItsBeamFreedAfter) {
    lua_gc(L, LUA_GCSTOP, 0);
    int32_t* slot = LuaNewBeam(L);
    LuaPinUserdata(L, -1);
    CreateBeamRequest request;
    request.ownerId = GameObjectId_Of(owner_);
    request.slot = slot;
    request.generation = LuaBeamGenerationField(slot);
    request.state = L;
    lua_settop(L, 0); // the script dropped its handle
    lua_gc(L, LUA_GCRESTART, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    request.Execute(&context_); // would write freed memory without the pin
    EXPECT_EQ(*slot, 0);
    EXPECT_TRUE(g_table.used[0]);
    lua_gc(L, LUA_GCCOLLECT, 0); // now unpinned: collected, and without a queue freed at once
    EXPECT_FALSE(g_table.used[0]);
    EXPECT_EQ(g_table.resets, 1);
}

} // namespace
