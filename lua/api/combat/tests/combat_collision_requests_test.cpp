// "AddSubObjectCombatCollision", "RemoveSubObjectCombatCollision" (and "RemoveArrows"): the argument errors a
// script sees before anything is queued, and the two requests run against real pooled objects
// (a whole live object only; a gone one is left to the purge).
#include "lua/api/combat/lua_combat_collision.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/go_pool.h"
#include "lua/api/combat/lua_combat.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Covers two layers separately: scripts run in a bare Lua state to provoke argument errors, while
// the request objects are filled in and executed by the test itself. Both layers end at the same
// registry, so its count and entries show whether a call had any effect. gate_ is the one pooled
// object, and its registration decides whether a request acts or is ignored.
constexpr int32_t kCombatCollisionRequestsPool = 26;

class CombatCollisionRequestsTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        OpenVM();
        // The natives are bound as short globals, so a script line passes its arguments straight
        // to the function under test.
        lua_register(L, "Add", &LuaCombat_AddSubObjectCombatCollision);
        lua_register(L, "Remove", &LuaCombat_RemoveSubObjectCombatCollision);
        lua_register(L, "RemoveArrows", &LuaCombat_RemoveArrows);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kCombatCollisionRequestsPool));
        ASSERT_TRUE(CombatCollisionRegistry_Create());
        CombatCollisionRegistry_Clear();
        gate_ = luatest::World::MakeObject(1, "Gate");
        ASSERT_TRUE(GameObjectPool_Register(gate_, kCombatCollisionRequestsPool, nullptr));
    }
    void TearDown() override {
        CombatCollisionRegistry_Clear();
        // Null when the test has already unregistered the gate itself.
        if (gate_ != nullptr) GameObjectPool_Unregister(gate_);
        CloseVM();
        world_.reset();
        GameObjectPool_ReleaseId(kCombatCollisionRequestsPool, false);
    }
    std::unique_ptr<luatest::WorldScope> world_ = std::make_unique<luatest::WorldScope>();
    goGameObject* gate_ = nullptr;
};

TEST_F(CombatCollisionRequestsTest, ScriptsSeeTheArgumentAndTweakErrors) {
    // Looks for a fragment of the message, so the position Lua puts in front does not matter.
    const auto has = [&](const char* script, const char* text) {
        const std::string got = RunScript(script);
        EXPECT_NE(got.find(text), std::string::npos) << script << ": " << got;
    };
    has("Add(7, 'COL_Gate')", "'GameObject'");
    has("Remove()", "'GameObject'");
    has("RemoveArrows(7)", "'GameObject'");
    // {object = 1} gets past the object check, so the error comes from the second argument.
    has("Add({object = 1}, {})", "string expected");
    // Both arguments have the right type here, and it is the asset lookup that fails. "Gate" in
    // the text is the name of the object made with number 1 in SetUp.
    has("Add({object = 1}, 'COL_Gate')",
        "Couldn't find tCollision tweak COL_Gate in WAD for level <none> (GameObject Gate)");
    // None of the failed calls left an entry behind.
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 0u);
}

TEST_F(CombatCollisionRequestsTest, RequestsChangeOnlyTheEntriesOfLiveWholeObjects) {
    const uint64_t id = GameObjectId_Of(gate_);
    // Supplies two distinct addresses to compare; the ints themselves are never read.
    int tweaks[2];
    RequestContext context;
    AddCombatCollisionRequest add;
    add.objectId = id;
    add.tweak = &tweaks[0];
    add.Execute(&context);
    add.tweak = &tweaks[1];
    add.Execute(&context);
    ASSERT_NE(CombatCollisionRegistry_Find(id), nullptr);
    EXPECT_EQ(CombatCollisionRegistry_Find(id)->tweak, &tweaks[1]) << "the second replaces the first";
    // The test sets just the id and the tweak, so the kind in the entry was filled in by the
    // request.
    EXPECT_EQ(CombatCollisionRegistry_Find(id)->tweakKind, uint32_t(kCombatCollisionTweakKind));

    // The copy keeps a usable tweak, which leaves the id as the sole reason for no second entry.
    AddCombatCollisionRequest sub = add;
    sub.objectId = GameObjectId_PackSub(id, 5, 1);
    sub.Execute(&context);
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 1u) << "a sub-object's id takes no entry";

    RemoveCombatCollisionRequest remove;
    remove.objectId = id;
    remove.Execute(&context);
    // The entry is already gone, and removing again must do no harm.
    remove.Execute(&context);
    EXPECT_EQ(CombatCollisionRegistry_Find(id), nullptr);

    // Puts the entry back while the gate is still live, since the request would add nothing
    // afterwards.
    add.Execute(&context);
    GameObjectPool_Unregister(gate_);
    // Tells TearDown that the gate has left the pool.
    gate_ = nullptr;
    remove.Execute(&context);
    EXPECT_NE(CombatCollisionRegistry_Find(id), nullptr) << "a gone object's entry waits for the purge";
    add.Execute(&context); // nothing for a gone object
    EXPECT_EQ(CombatCollisionRegistry_Purge(), 1);
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 0u);
}

} // namespace
