// Animation-end records of a walker's client in an animation server's context: Lua commands'
// watches, and the records going back to the pool when the object is forgotten.
#include "anim/tests/anim_world_fixture.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/script_anims.h"
#include "core/text/string_hash.h"
#include "testsupport/small_memory.h"

namespace {

int g_posted = 0;

struct ScriptAnimsWorld : testing::Test {
    void SetUp() override {
        testsupport::StartSmallMemory(); // the record pool comes from the current heap
        GameModule_Reset(true);
        AnimEnds_ClearAll();
        g_posted = 0;
        CineNeighbourHooks hooks{};
        hooks.postEvent = [](int32_t, uint64_t, uint64_t, uint64_t, goGameObject*, int32_t) { ++g_posted; };
        hooks.inGame = [] { return true; };
        hooks.loadedLevelCount = [] { return 1; };
        CineNeighbours_Install(&hooks);
    }
    void TearDown() override {
        AnimEnds_ClearAll();
        CineNeighbours_Install(nullptr);
        GameModule_Shutdown();
    }
};

TEST_F(ScriptAnimsWorld, AForgottenClientsRecordsGoBackToThePool) {
    anim_test::AnimWorld w;
    anmClient* walker = w.AddWalker();
    ASSERT_NE(walker, nullptr);
    anmPlayArgs a;
    a.client = walker;
    a.flags = kAnmPlayNotify;
    a.animationName = "!";
    a.eventName = "Done";
    a.listener[0] = 1;
    ASSERT_TRUE(anmPlayArgs::Play(a));
    ASSERT_NE(AnimEnd_FirstRecord(walker), nullptr);
    // A Lua command's watch: the object's name hash as its event.
    AnimEnd_PlayWithCallback(AnimEndListener{{0, 0}, 5}, walker, 0, true);
    AnimEndRecord* r = AnimEnd_FirstRecord(walker);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->eventHash, StringHash64NoCase(w.objects[0]->GetName()));
    EXPECT_EQ(r->listenerData, 5u);
    EXPECT_EQ(r->animationHash, 0u);
    EXPECT_NE(r->player->flags & kAnmPlayerNoLuaCallbacks, 0u);
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "the same player keeps its one record";

    // An end is pending when the object goes: forgetting it frees the record and its slot.
    AnimEnd_OnPlayerEvent(r->player, kPlayerEventTargetReached);
    EXPECT_EQ(AnimEnd_PendingCount(), 1);
    AnimEnd_ForgetClient(w.objects[0]);
    EXPECT_EQ(AnimEnd_FirstRecord(walker), nullptr);
    EXPECT_EQ(AnimEnd_RecordCount(), 0);
    GameModule_Update();
    EXPECT_EQ(g_posted, 0) << "nothing is delivered for it";
    EXPECT_EQ(AnimEnd_PendingCount(), 0);
}

TEST_F(ScriptAnimsWorld, ADestroyedClientTakesItsRecordsAndPendingEndsWithIt) {
    anim_test::AnimWorld w;
    auto watch = [](anmClient* c) {
        anmPlayArgs a;
        a.client = c;
        a.flags = kAnmPlayNotify;
        a.animationName = "!";
        a.eventName = "Done";
        a.listener[0] = 1;
        return anmPlayArgs::Play(a) && AnimEnd_FirstRecord(c) != nullptr;
    };
    anmClient* walker = w.AddWalker();
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(watch(walker));
    anmClient* other = w.AddWalker(4.0f);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(watch(other));
    AnimEndRecord* r = AnimEnd_FirstRecord(walker);
    ASSERT_NE(r, nullptr);
    AnimEnd_OnPlayerEvent(r->player, kPlayerEventTargetReached);
    ASSERT_EQ(AnimEnd_PendingCount(), 1);
    ASSERT_EQ(AnimEnd_RecordCount(), 2);
    {
        svrImmediateScope immediate;
        w.RemoveClient(walker); // its players go first, then the client
    }
    w.clients[0] = nullptr;
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "the other client's record stays";
    EXPECT_NE(AnimEnd_FirstRecord(other), nullptr);
    GameModule_Update(); // its pending slot was cleared: nothing is delivered for it
    EXPECT_EQ(g_posted, 0);
    EXPECT_EQ(AnimEnd_PendingCount(), 0);
}

} // namespace
