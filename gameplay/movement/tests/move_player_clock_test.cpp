// A running move's clock read from the player its animation started, over a real walker's
// client: the player's time and clip length while it lives, and its count dropped once it is gone.
#include "anim/anm_anim_system.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/ms_move_instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace move_player_clock {
namespace {

std::vector<uint8_t> MarkerSet() {
    std::vector<uint8_t> record;
    EXPECT_TRUE(tools::anim::SampleAnimationRecord("walkerMarkerSet", &record));
    return record;
}

uint32_t Counts(const goCountedRef* ref) {
    return reinterpret_cast<const safeRef<anmNode>*>(ref)->refCount.load();
}

TEST(MovePlayerClock, TheMoveReadsItsPlayersTimeAndLengthUntilThePlayerIsGone) {
    anim_test::AnimWorld world{0, {}, MarkerSet()};
    anmClient* walker = world.AddWalker();
    ASSERT_NE(walker, nullptr);
    tAnimSystem anims{nullptr};
    anims.mainClient = walker;
    anmPlayer* player = anims.PlayAnimationEx(0, 0.5f, 0.0f, 0.25f, -1.0f, kAnmCurveLinear, false, false);
    ASSERT_NE(player, nullptr);
    const goAnimNodeAccess* access = goAnimNodeAccess_Get();
    ASSERT_NE(access, nullptr);

    alignas(ms::MoveInstance) unsigned char block[sizeof(ms::MoveInstance)];
    auto* m = new (block) ms::MoveInstance;
    m->duration = 7.0f; // the move's own guess, which the player's clip corrects
    m->time = 3.0f;
    m->player = access->nodeRef(player);
    ASSERT_NE(m->player, nullptr);
    const uint32_t counted = Counts(m->player); // the node's own, the animation system's, the move's

    ASSERT_TRUE(ms::MoveInstance_ReadPlayerClock(m));
    EXPECT_FLOAT_EQ(m->duration, player->Duration());
    EXPECT_FLOAT_EQ(m->inverseDuration, 1.0f / player->Duration());
    EXPECT_FLOAT_EQ(m->time, 0.25f * player->Duration()) << "where the play put it";
    const float start = m->time;
    for (int frame = 0; frame < 4; ++frame) {
        world.Frame();
        ASSERT_TRUE(ms::MoveInstance_ReadPlayerClock(m));
        EXPECT_EQ(m->time, player->time) << frame;
    }
    EXPECT_GT(m->time, start) << "the walk advanced at its rate";

    // Another animation takes the client at once: the move's player ends and its count goes.
    const goCountedRef* held = m->player;
    ASSERT_NE(anims.PlayAnimationEx(1, 1.0f, 0.0f, 0.0f, -1.0f, kAnmCurveLinear, false, false), nullptr);
    EXPECT_LT(Counts(held), counted) << "the animation system let go";
    EXPECT_GE(Counts(held), 1u) << "the move's count keeps the record while the move lives";
    bool read = true;
    for (int frame = 0; frame < 30 && read; ++frame) {
        world.Frame();
        const float before = m->time;
        read = ms::MoveInstance_ReadPlayerClock(m);
        if (!read) EXPECT_EQ(m->time, before) << "a gone player leaves the time where it stood";
    }
    EXPECT_FALSE(read) << "the replaced player is released";
    EXPECT_EQ(m->player, nullptr);
    EXPECT_FALSE(ms::MoveInstance_ReadPlayerClock(m)) << "nothing to read without a player";
    std::destroy_at(m);
}

} // namespace
} // namespace move_player_clock
