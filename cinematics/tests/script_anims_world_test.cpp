// Animation-end records of a walker's client in an animation server's context: Lua commands'
// watches, and the records going back to the pool when the object is forgotten.
#include "anim/tests/anim_world_fixture.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/script_anims.h"
#include "core/text/string_hash.h"

namespace {

int g_posted = 0;

struct ScriptAnimsWorld : testing::Test {
    void SetUp() override {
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

} // namespace
