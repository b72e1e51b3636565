// An icon's animation request over a real animation client: the numbered or named animation
// plays on the icon's animators; icons without a client, no icon and unknown names take nothing.
#include "anim/tests/anim_world_fixture.h"
#include "core/text/string_hash.h"
#include "ui/mp_icon.h"

#include <gtest/gtest.h>

namespace {

using anim_test::AnimWorld;

TEST(MPIconAnim, TheNumberedAnimationPlaysOnTheIconsClientAndNothingElseTakesIt) {
    AnimWorld w;
    anmClient* icon = w.AddWalker(0.0f, 0.0f, "GO_Icon");
    ASSERT_NE(icon, nullptr);
    MPIconAnimRequest request;
    request.animation = w.Set()->FlatToId(0);
    EXPECT_EQ(MPIcon_PlayAnim(icon->owner, request), 1u);
    anmPlayer* players[4] = {};
    int32_t count = 0;
    (void)icon->FindAnimPlayers(request.animation, -1, players, 4, &count);
    EXPECT_EQ(count, 1) << "the animation's player runs on the icon";

    EXPECT_EQ(MPIcon_PlayAnim(nullptr, request), 0u);
    goGameObject bare(reinterpret_cast<const svrClientParm*>(&w.walkerTemplate), nullptr, nullptr);
    EXPECT_EQ(MPIcon_PlayAnim(&bare, request), 0u) << "no animation client";
}

TEST(MPIconAnim, TheNamedAnimationPlaysByItsHash) {
    AnimWorld w;
    anmClient* icon = w.AddWalker(0.0f, 0.0f, "GO_Icon");
    ASSERT_NE(icon, nullptr);
    MPIconAnimRequest request;
    request.animation = 12345; // not read
    EXPECT_EQ(MPIcon_PlayAnimByHash(icon->owner, StringHash64NoCase("WALK"), request), 1u);
    anmPlayer* players[4] = {};
    int32_t count = 0;
    (void)icon->FindAnimPlayers(w.Set()->FlatToId(0), -1, players, 4, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(MPIcon_PlayAnimByHash(icon->owner, StringHash64NoCase("SkipPromptMeterFill"), request), 0u);
    EXPECT_EQ(MPIcon_PlayAnimByHash(nullptr, StringHash64NoCase("walk"), request), 0u);
}

} // namespace
