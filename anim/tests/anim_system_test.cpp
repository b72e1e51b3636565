// A creature's animation system over real clients: name lookup, the play steps on the main
// client, and the extra states that mirror it.
#include "anim/anm_anim_system.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_anim_system.h"

#include <gtest/gtest.h>

namespace {

using anim_test::AnimWorld;

// The tests count on the sampled set holding target_ON at flat index 0 and target_OFF at flat
// index 1. The literal indices passed to the play calls below stand for these two names.
const uint64_t kOn = StringHash64NoCase("target_ON");
const uint64_t kOff = StringHash64NoCase("target_OFF");

// EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
// returns a value. If sampling fails, the test is marked failed but still runs on with whatever
// the record holds.
std::vector<uint8_t> TwoAnimationSet() {
    std::vector<uint8_t> record;
    EXPECT_TRUE(tools::anim::SampleAnimationRecord("walkerMarkerSet", &record));
    return record;
}

// Counts the players in the client's tree that play one flat index, which is first turned into the
// set's own id. The buffer has room for 16, far more than these tests start.
int32_t PlayerCount(anmClient* client, int32_t flat) {
    anmPlayer* players[16];
    int32_t count = 0;
    client->FindAnimPlayers(client->set->FlatToId(uint32_t(flat)), -1, players, 16, &count);
    return count;
}

// Passes no buffer and uses only the returned player, which is null when nothing in the tree plays
// the animation. The count is required by the call and dropped here.
anmPlayer* PlayerOf(anmClient* client, int32_t flat) {
    int32_t count = 0;
    return client->FindAnimPlayers(client->set->FlatToId(uint32_t(flat)), -1, nullptr, 0, &count);
}

// Member order matters: main is initialised from world, so world has to be declared first.
// Destruction runs in reverse, so system goes away while the client it points to still exists.
struct AnimSystemWorld {
    AnimWorld world{0, {}, TwoAnimationSet()};
    anmClient* main = world.AddWalker();
    tAnimSystem system{nullptr};
    AnimSystemWorld() { system.mainClient = main; }
    // The system holds a reference object rather than a bare player pointer, so the node has to be
    // fetched through the access table. With no reference the result is null and target is not
    // called.
    anmPlayer* Current() const {
        const goAnimNodeAccess* access = goAnimNodeAccess_Get();
        void* node = system.currentRef != nullptr ? access->target(system.currentRef) : nullptr;
        return static_cast<anmPlayer*>(node);
    }
};

TEST(CreatureAnimSystem, FindsAnimationsByNameOnLoadedGroups) {
    AnimSystemWorld w;
    struct Case {
        const anmClient* client;
        uint64_t hash;
        int32_t flat;
    } cases[] = {
        {w.main, kOn, 0}, {w.main, kOff, 1}, {w.main, StringHash64NoCase("walk"), -1}, {nullptr, kOn, -1}};
    for (const Case& c : cases) EXPECT_EQ(anmState_FindAnimation(c.client, c.hash), c.flat) << c.hash;
    // A static client answers only for its default animation, which this set lacks.
    w.main->flags |= kAnmClientNoEvaluation;
    EXPECT_EQ(anmState_FindAnimation(w.main, kOn), -1);
    w.main->flags &= ~kAnmClientNoEvaluation;
}

TEST(CreatureAnimSystem, PlayingTakesThePlayerAndPositionsIt) {
    AnimSystemWorld w;
    // Starts away from zero so that the reset done by the play is visible.
    w.system.updatesSincePlay = 5;
    anmPlayer* player = w.system.PlayAnimationEx(1, 0.5f, 0.0f, 0.25f, -1.0f, kAnmCurveQuad, true, true);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player, PlayerOf(w.main, 1));
    EXPECT_EQ(w.Current(), player);
    EXPECT_NE(w.system.secondaryRef, nullptr) << "hold keeps the player too";
    EXPECT_EQ(w.system.currentAnimation, 1);
    EXPECT_EQ(w.system.updatesSincePlay, 0);
    EXPECT_EQ(player->rate, 0.5f);
    EXPECT_EQ(player->fadeCurve, kAnmCurveQuad);
    // The start argument is a fraction of the clip, not a time: 0.25 on a clip lasting 2.0 would
    // start it at 0.5.
    EXPECT_FLOAT_EQ(player->time, 0.25f * player->Duration());
    EXPECT_FLOAT_EQ(w.system.GetCurrentAnimationRate(), 0.5f);
    w.system.SetCurrentAnimationRate(2.0f);
    EXPECT_EQ(player->rate, 2.0f);

    // Unknown names and indices start nothing and keep the current animation.
    EXPECT_EQ(w.system.PlayAnimation(StringHash64NoCase("walk"), 0.1f), nullptr);
    // -1 is also what the name lookup gives for an unknown name, so a failed lookup can be passed
    // on as an index.
    EXPECT_EQ(w.system.PlayAnimationEx(-1, 1.0f, 0.1f, 0.0f, -1.0f, kAnmCurveLinear, true, false), nullptr);
    EXPECT_EQ(w.system.currentAnimation, 1);
    EXPECT_EQ(w.Current(), player);

    // By name: rate 1 from the start with the linear curve.
    anmPlayer* on = w.system.PlayAnimation(kOn, 0.0f);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(w.system.currentAnimation, 0);
    EXPECT_EQ(on->rate, 1.0f);
    EXPECT_EQ(on->fadeCurve, kAnmCurveLinear);
    EXPECT_EQ(on->time, 0.0f);
    // Unlike the start fraction above, this value is stored as the time itself.
    w.system.SetAnimationTime(kOn, 0.125f);
    EXPECT_EQ(on->time, 0.125f);
    w.system.SetAnimationRate(kOn, 3.0f);
    EXPECT_EQ(on->rate, 3.0f);
}

TEST(CreatureAnimSystem, ALayeredPlayerLeavesTheCurrentAnimation) {
    AnimSystemWorld w;
    ASSERT_NE(w.system.PlayAnimationEx(0, 1.0f, 0.0f, 0.0f, -1.0f, kAnmCurveLinear, true, false), nullptr);
    w.main->playFlags |= 1; // additive: the next play keeps the first
    anmPlayer* layered = w.system.PlayAnimationEx(1, 1.0f, 0.0f, 0.0f, -1.0f, kAnmCurveLinear, true, false);
    ASSERT_NE(layered, nullptr);
    layered->flags |= kAnmNodePersistent;
    w.system.updatesSincePlay = 3;
    // Set by hand to differ from the index played next. If that play took over as current, this
    // would become 1 and the counter above would drop to 0.
    w.system.currentAnimation = 0;
    EXPECT_EQ(w.system.PlayAnimationEx(1, 1.0f, 0.0f, 0.0f, -1.0f, kAnmCurveLinear, true, false), layered);
    EXPECT_EQ(w.system.currentAnimation, 0);
    EXPECT_EQ(w.system.updatesSincePlay, 3);
}

TEST(CreatureAnimSystem, PlayingByIndexRestartsOnlyARunningAnimationUnlessForced) {
    AnimSystemWorld w;
    w.system.PlayAnimationIndex(1, 0.0f, false);
    EXPECT_EQ(PlayerCount(w.main, 1), 0) << "not running: not started";
    w.system.PlayAnimationIndex(1, 0.0f, true);
    ASSERT_EQ(PlayerCount(w.main, 1), 1);
    // Moves the player off its start; otherwise a restart could not be told from no action.
    PlayerOf(w.main, 1)->SetTime(0.5f);
    w.system.PlayAnimationIndexByName(kOff, 0.0f, false);
    ASSERT_GE(PlayerCount(w.main, 1), 1);
    EXPECT_EQ(PlayerOf(w.main, 1)->time, 0.0f) << "restarted";
    EXPECT_EQ(w.system.currentAnimation, -1) << "the current animation is not this call's";
    EXPECT_EQ(w.system.currentRef, nullptr);
    // Nothing is checked afterwards: the forced call with an invalid index only has to return.
    w.system.PlayAnimationIndex(-1, 0.0f, true);
}

TEST(CreatureAnimSystem, ExtraStatesMirrorTheMainClient) {
    AnimSystemWorld w;
    anmClient* item = w.world.AddWalker(1.0f);
    anmClient* other = w.world.AddWalker(2.0f);
    anmClient* stranger = w.world.AddWalker(3.0f);
    w.system.AddExtraState(item);
    w.system.AddExtraState(other);
    w.system.AddExtraState(item); // once only
    EXPECT_EQ(PtrList_Count(&w.system.extras), 2);
    EXPECT_TRUE(w.system.HasExtraState(item));
    EXPECT_FALSE(w.system.HasExtraState(stranger));
    EXPECT_NE(item->flags & kAnmClientParentDrivers, 0u);
    EXPECT_EQ(item->extraStateAnimation, -1);

    ASSERT_NE(w.system.PlayAnimationEx(1, 0.5f, 0.0f, 0.5f, -1.0f, kAnmCurveLinear, true, false), nullptr);
    for (anmClient* c : {item, other}) {
        anmPlayer* mirrored = PlayerOf(c, 1);
        ASSERT_NE(mirrored, nullptr);
        EXPECT_EQ(mirrored->rate, 0.5f);
        // The fraction is applied to the mirrored player's own duration.
        EXPECT_FLOAT_EQ(mirrored->time, 0.5f * mirrored->Duration());
        EXPECT_EQ(c->extraStateAnimation, 1);
    }
    EXPECT_EQ(PlayerCount(stranger, 1), 0);
    w.system.SetCurrentAnimationRate(4.0f);
    EXPECT_EQ(PlayerOf(other, 1)->rate, 4.0f);

    // Taken out: no flag, no more mirroring; a client never added keeps its flags.
    w.system.RemoveExtraState(other);
    EXPECT_FALSE(w.system.HasExtraState(other));
    EXPECT_EQ(other->flags & kAnmClientParentDrivers, 0u);
    w.system.PlayAnimation(kOn, 0.0f);
    EXPECT_NE(PlayerOf(item, 0), nullptr);
    EXPECT_EQ(PlayerOf(other, 0), nullptr);
    // Raised by hand on a client that is not in the list, so a removal that cleared the flag
    // without checking membership would fail below.
    stranger->flags |= kAnmClientParentDrivers;
    w.system.RemoveExtraState(stranger);
    EXPECT_NE(stranger->flags & kAnmClientParentDrivers, 0u) << "not ours to clear";
    w.system.RemoveExtraState(item);
    // One removal empties the list even though item was added twice, so the second add left no
    // extra entry behind.
    EXPECT_TRUE(PtrList_IsEmpty(&w.system.extras));
}

} // namespace
