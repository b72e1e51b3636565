// A running move timed by the player its animation started: the count the move takes on it at
// its start, the player's time and length read at the start and at each frame step (whatever the
// client's rate), the own clock going on once the player is gone, and the count given back at
// the end. The animation layer's node access is a double here (real walkers:
// move_player_clock_test.cpp).
#include "gameplay/movement/tests/move_test_support.h"

#include "anim/anm_client.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace mvtest;

struct FakePlayer {
    float time = 0.0f, duration = 0.0f;
    bool alive = true;
    int32_t counts = 0;
};
FakePlayer g_player;

// A reference is the fake itself; the counts are kept on it.
const goAnimNodeAccess kFakeAccess{
    [](void* node) {
        return ++static_cast<FakePlayer*>(node)->counts, reinterpret_cast<goCountedRef*>(node);
    },
    [](goCountedRef* ref) { ++reinterpret_cast<FakePlayer*>(ref)->counts; },
    [](goCountedRef* ref) { --reinterpret_cast<FakePlayer*>(ref)->counts; },
    [](const goCountedRef* ref) -> void* {
        auto* p = reinterpret_cast<FakePlayer*>(const_cast<goCountedRef*>(ref));
        return p->alive ? p : nullptr;
    },
    [](void* node) { return node; },
    [](void*) {},
    [](void* node, float* time, float* duration) {
        *time = static_cast<FakePlayer*>(node)->time;
        *duration = static_cast<FakePlayer*>(node)->duration;
        return true;
    },
};

class MoveClockTest : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        if (HasFatalFailure()) return;
        saved = goAnimNodeAccess_Get();
        goAnimNodeAccess_Install(&kFakeAccess);
        g_player = FakePlayer{0.5f, 2.0f};
        tools::anim::SetDesc desc;
        desc.groups = {{.name = "Plain", .entries = {{.name = "swing"}}}};
        built.emplace(tools::anim::BuildSet(desc));
        client.emplace(nullptr, const_cast<anmAnimSet*>(built->Set()));
        soldier->gameObject->clientLists[1] = &*client;
        neighbours().clips[Name("swing")] = ms::MoveClip{7.0f, 0.0f, false};
        ms::MovementSeamHooks hooks = ms::MovementSeams_Installed();
        hooks.playMoveAnimation = [](goSoldier*, const dc::tMove*, float, float, float, float, uint16_t,
                                     int32_t, bool) { return reinterpret_cast<anmPlayer*>(&g_player); };
        ms::MovementSeams_Install(&hooks);
    }
    void TearDown() override {
        if (system != nullptr) system->StopAllMoves();
        if (soldier != nullptr) soldier->gameObject->clientLists[1] = nullptr;
        goAnimNodeAccess_Install(saved);
        MoveWorld::TearDown();
    }
    const goAnimNodeAccess* saved = nullptr;
    std::optional<tools::anim::BuiltSet> built;
    std::optional<anmClient> client;
};

TEST_F(MoveClockTest, TheMoveRunsOnItsPlayersClockWhileItLivesAndGivesItsCountBack) {
    dc::tMove* move = data.Move("swing", 1.0f, 0, "swing");
    ASSERT_TRUE(Play(data.Branch(move)));
    ms::MoveInstance* m = system->FindInstanceByMoveName(Name("swing"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_player.counts, 1) << "the move holds its player";
    EXPECT_EQ(m->duration, 2.0f) << "the player's clip, not the clip table's 7 s";
    EXPECT_EQ(m->time, 0.5f);
    EXPECT_EQ(m->progress, 0.25f);

    // The step would move the own clock by 0.5 s; the player says where the move stands, even
    // while the client's rate stops the own clock.
    Step(0.5f);
    for (float rate : {1.0f, 0.0f}) {
        neighbours().clientRate = rate;
        g_player.time += 0.125f;
        system->Update();
        EXPECT_EQ(m->time, g_player.time) << rate;
    }
    const float progress = m->time / 2.0f;
    EXPECT_EQ(m->previousProgress, 0.3125f) << "the progress of the step before";
    ms::MoveInstance_Update(m);
    EXPECT_EQ(m->progress, progress);

    // Gone: its count dropped once, and the own clock carries on from where it stood.
    g_player.alive = false;
    neighbours().clientRate = 1.0f;
    const float left = m->time;
    system->Update();
    EXPECT_EQ(g_player.counts, 0);
    EXPECT_EQ(m->player, nullptr);
    EXPECT_FLOAT_EQ(m->time, left + 0.5f);
    system->StopMove(m, 0);
    EXPECT_EQ(g_player.counts, 0);

    // Stopped while its player lives, the move gives its count back.
    g_player = FakePlayer{0.0f, 2.0f};
    ASSERT_TRUE(Play(data.Branch(move)));
    EXPECT_EQ(g_player.counts, 1);
    system->StopAllMoves();
    EXPECT_EQ(g_player.counts, 0);
}

} // namespace
