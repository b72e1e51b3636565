// The camera's own math: the rotation from angles in degrees, the screen-bounds helpers at the
// display aspect, and the script clock over its driving animation or its own times, its start
// for a move and the choice of a random blend driving it.
#include "gameplay/camera/camera_math.h"

#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/tests/node_world.h"
#include "anim/tree/tests/tree_fixture.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectRow(Vec4 row, float x, float y, float z, float w) {
    EXPECT_NEAR(Vec4_GetX(row), x, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(row), y, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(row), z, 1e-6f);
    EXPECT_NEAR(Vec4_GetW(row), w, 1e-6f);
}

TEST(CameraMath, MatrixFromAnglesInDegrees) {
    const Mat44 none = camera::Camera_MatrixFromAngles(0, 0, 0);
    // The comparisons convert to 1.0f or 0.0f, so zero angles must give exactly the identity,
    // including the last row and the w column.
    for (int i = 0; i < 4; ++i) ExpectRow(none.r[i], i == 0, i == 1, i == 2, i == 3);
    // A positive pitch turns the view axis (+z row) down to -y.
    const Mat44 pitched = camera::Camera_MatrixFromAngles(90, 0, 0);
    // At pitch 90 the sine is 1 and the cosine 0, so the z row (sy·cp, -sp, cy·cp) comes to (0,
    // -1, 0). The y row swings onto +z with it, which pins the direction of the turn.
    ExpectRow(pitched.r[2], 0, -1, 0, 0);
    ExpectRow(pitched.r[1], 0, 0, 1, 0);
    // Yaw then turns about y; the rows stay orthonormal with roll.
    const Mat44 m = camera::Camera_MatrixFromAngles(20, 35, -10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[i], m.r[i])), 1.0f, 1e-6f);
        // The index wraps, so the three passes cover the pairs 0-1, 1-2 and 2-0.
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[i], m.r[(i + 1) % 3])), 0.0f, 1e-6f);
    }
    const float sy = std::sin(35 * 0.017453292f), cy = std::cos(35 * 0.017453292f);
    const float cp = std::cos(20 * 0.017453292f), sp = std::sin(20 * 0.017453292f);
    // The expected row holds only yaw 35 and pitch 20. The roll of -10 must not show up here,
    // because roll turns about the view axis and leaves that axis where it is.
    ExpectRow(m.r[2], sy * cp, -sp, cy * cp, 0);
}

TEST(CameraMath, ScreenBoundsOrderClampAndTangentsRoundTrip) {
    // The screen inputs are shared state reached through a reference. This test starts from the
    // defaults, narrows the width further down and puts the defaults back at the end, so that
    // later tests don't inherit its aspect.
    camera::ScreenInputs_Get() = camera::ScreenInputs{}; // 16:9
    dc::tScreenBounds b{10, 20, 5, -5};
    // The values run Top, Bottom, Left, Right. Both pairs start reversed: Bottom 20 lies above Top
    // 10, and Left 5 lies right of Right -5.
    camera::ScreenBounds_Order(&b);
    EXPECT_EQ(b.Bottom, 10.0f);
    EXPECT_EQ(b.Left, -5.0f);
    // Each side lies outside the outer bounds, so all four must come back as the outer value.
    dc::tScreenBounds inner{30, -30, -9, 9};
    camera::ScreenBounds_ClampInto(&inner, dc::tScreenBounds{12, -4, -6, 6});
    EXPECT_EQ(inner.Top, 12.0f);
    EXPECT_EQ(inner.Bottom, -4.0f);
    EXPECT_EQ(inner.Left, -6.0f);
    EXPECT_EQ(inner.Right, 6.0f);

    EXPECT_NEAR(camera::ScreenBounds_Aspect(), 16.0f / 9.0f, 1e-6f);
    // Each zone already has Left no more than Top and Right no more than Bottom. A zone that broke
    // either rule would be limited on the way back and could not round-trip.
    const dc::tScreenBounds zones[] = {{12, 8, -20, -25}, {0, 0, 0, 0}, {25, -10, -30, -30}};
    for (const dc::tScreenBounds& zone : zones) {
        float tangents[4];
        camera::ScreenBounds_ToViewTangents(zone, 60.0f, tangents);
        dc::tScreenBounds back{};
        camera::ScreenBounds_FromViewTangents(tangents, 60.0f, &back);
        EXPECT_NEAR(back.Top, zone.Top, 1e-4f);
        EXPECT_NEAR(back.Bottom, zone.Bottom, 1e-4f);
        EXPECT_NEAR(back.Left, zone.Left, 1e-4f);
        EXPECT_NEAR(back.Right, zone.Right, 1e-4f);
    }
    // tan(Top)·k/T with T = tan(fov / 2); the other aspect changes the top and left only.
    float t[4];
    // Both tan 45 and T are 1 here, so t[0] is the bare aspect k. Bottom is -45 yet t[2] is +1:
    // the bottom tangent has the opposite sign to its angle.
    camera::ScreenBounds_ToViewTangents(dc::tScreenBounds{45, -45, 0, 0}, 90.0f, t);
    EXPECT_NEAR(t[0], 16.0f / 9.0f, 1e-5f);
    EXPECT_NEAR(t[2], 1.0f, 1e-5f);
    // Only the width changes, and t[0] drops from 16/9 to 1, so the aspect follows the shared
    // inputs at the time of the call.
    camera::ScreenInputs_Get().width = 720;
    camera::ScreenBounds_ToViewTangents(dc::tScreenBounds{45, -45, 0, 0}, 90.0f, t);
    EXPECT_NEAR(t[0], 1.0f, 1e-5f);
    // The final rules: Left no more than Top, Right no more than Bottom.
    const float wide[4] = {0.1f, 0.9f, -0.2f, -0.9f};
    dc::tScreenBounds limited{};
    camera::ScreenBounds_FromViewTangents(wide, 90.0f, &limited);
    // Exact equality shows that the limit lands on its bound and doesn't merely stay below it.
    EXPECT_EQ(limited.Left, limited.Top);
    EXPECT_EQ(limited.Right, limited.Bottom);
    camera::ScreenInputs_Get() = camera::ScreenInputs{};
}

TEST(CameraMath, ScriptClockReadsItsDrivingAnimationWhileItResolves) {
    tools::anim::SetSection section;
    section.tracks = {{.firstFrame = 0, .keyCount = 1, .keys = tools::anim::KeyBytes<float>({1.0f})}};
    tools::anim::SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 1}};
    desc.groups = {
        {.name = "Clips",
         .entries = {{.name = "swing", .duration = 4.0f, .descriptors = {{.sections = {section}}}}}}};
    anim_test::TreeFixture f(desc);
    auto* player =
        static_cast<anmPlayer*>(f.animator->Play(nullptr, f.Entry(0, 0), true, false, 0.0f, kAnmCurveLinear));
    ASSERT_NE(player, nullptr);
    // The times are set by hand, so the clock's answers depend on these two values and not on any
    // stepping of the animator.
    player->startTime = 2.0f;
    player->time = 3.5f;

    camera::ScriptClockNode node{6.0f};
    camera::ScriptClock clock;
    clock.node = &node;
    clock.baseTime = 0.25f;
    clock.currentTime = 1.0f;
    clock.relative = 1;
    // Its own times while nothing drives it.
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetDuration(clock), 6.0f);
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetCurrentTime(clock), 1.0f);
    // Relative local time is the current time less the base: 1.0 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetLocalTime(clock), 0.75f);
    // A relative clock whose animation started at 2 s and now plays at 3.5 s is at 1.5.
    player->GetSafeRef(&clock.driver);
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetDuration(clock), player->Duration());
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetCurrentTime(clock), 3.5f);
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetLocalTime(clock), 1.5f);
    clock.relative = 0;
    // The base is now the animation's start time of 2.0, not the clock's own baseTime of 0.25.
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetLocalTime(clock), 2.0f) << "an absolute clock answers the base";
    // Once the animation is gone the clock's own times answer again.
    f.animator->StopAll(false);
    // The flag was cleared above. The fallback value of 0.75 needs it set again, since it is a
    // difference from the base.
    clock.relative = 1;
    EXPECT_EQ(clock.driver.Get(), nullptr);
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetLocalTime(clock), 0.75f);
    clock.driver.Reset();
    clock.node = nullptr;
    // With neither a driver nor a node the duration is 0.
    EXPECT_FLOAT_EQ(camera::ScriptClock_GetDuration(clock), 0.0f);
}

// A random blend over three clips of 4 s with even weights.
anim_test::NodeSet RandomBlend(const char* type = "UIRandomBlend") {
    // The block holds 3 at offset 16, matching the three weights attached at offset 8 and the
    // three clip lengths; keep them in step.
    anim_test::Block b{.name = "RandomSelectNodeData"};
    b.Put<uint32_t>(4, 0).Put<uint32_t>(16, 3u).Put<uint64_t>(8, 0);
    b.bytes.resize(24);
    return anim_test::NodeSet(type, b.Array(8, std::vector<float>{1.0f, 1.0f, 1.0f}), {4, 4, 4});
}

TEST(CameraMath, AMovesStartSetsTheClockFromItsNodeOrItsRuleAndCountsBackwardsAtANegativeRate) {
    anim_test::NodeWorld w(RandomBlend(), false);
    ASSERT_NE(w.node, nullptr);
    // This player belongs to the play list in w.node, so its time of 1.0 is what the list cases
    // read too.
    anmPlayer* first = w.Player(0);
    first->time = 1.0f;
    const camera::ScriptClockRule rule{.duration = 2.0f, .replace = 1, .cycle = 1, .animIndex = 5};
    int owner = 0;

    // Reversing mirrors both time and phase. A driven clock mirrors within the clip's 4 s, 4 - 1 =
    // 3, although the rule's length is 2. Without a node the time is phase times length: 0.25 · 2
    // = 0.5 forwards, 0.75 · 2 = 1.5 backwards.
    struct Case {
        const char* what;
        anmNode* node;
        float nodeRate, clockRate, phase, duration;
        uint8_t reversed;
        float time, phaseAfter, length;
    } cases[] = {
        {"the driving player's time", w.node, 1.0f, 1.0f, 0.25f, 2.0f, 0, 1.0f, 0.25f, 2.0f},
        {"a play list's own negative rate", w.node, -1.0f, 1.0f, 0.25f, 2.0f, 1, 3.0f, 0.75f, 2.0f},
        {"a play list's rate over the clock's", w.node, 1.0f, -1.0f, 0.25f, 2.0f, 0, 1.0f, 0.25f, 2.0f},
        {"a player node takes the clock's rate", first, -1.0f, -1.0f, 0.25f, 2.0f, 1, 3.0f, 0.75f, 2.0f},
        {"no node: the phase of the length", nullptr, 1.0f, 1.0f, 0.25f, 2.0f, 0, 0.5f, 0.25f, 2.0f},
        {"no node, backwards", nullptr, 1.0f, -1.0f, 0.25f, 2.0f, 1, 1.5f, 0.75f, 2.0f},
        {"a negative length raised to 0", nullptr, 1.0f, 1.0f, 0.5f, -3.0f, 0, 0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        // The rate has to be on the node before the start, which reads it to choose the direction.
        // The cases share their nodes, so the loop's last line sets it back to 1.
        if (c.node != nullptr) c.node->SetRate(c.nodeRate);
        camera::ScriptClock clock;
        clock.rate = c.clockRate;
        camera::ScriptClockRule r = rule;
        r.duration = c.duration;
        EXPECT_FLOAT_EQ(camera::ScriptClock_InitForMove(&clock, &owner, c.node, c.phase, r), c.time)
            << c.what;
        EXPECT_FLOAT_EQ(clock.currentTime, c.time) << c.what;
        EXPECT_FLOAT_EQ(clock.phase, c.phaseAfter) << c.what;
        EXPECT_FLOAT_EQ(clock.length, c.length) << c.what;
        EXPECT_EQ(clock.reversed, c.reversed) << c.what;
        EXPECT_EQ(clock.driver.Get(), c.node) << c.what;
        EXPECT_EQ(clock.owner, &owner);
        EXPECT_EQ(clock.replace, 1);
        EXPECT_EQ(clock.cycle, 1);
        EXPECT_EQ(clock.animIndex, 5);
        if (c.node != nullptr) c.node->SetRate(1.0f);
    }

    // A new start lets go of the node it held.
    anmNodeRef held;
    // This extra reference gives the test a count to read. The first start adds one to it, and
    // starting again on another node must take that one away.
    w.node->GetSafeRef(&held);
    const uint32_t before = held.Count();
    camera::ScriptClock clock;
    camera::ScriptClock_InitForMove(&clock, &owner, w.node, 0.0f, rule);
    EXPECT_EQ(held.Count(), before + 1);
    camera::ScriptClock_InitForMove(&clock, &owner, first, 0.0f, rule);
    EXPECT_EQ(held.Count(), before);
    clock.driver.Reset();
}

TEST(CameraMath, OnlyARandomBlendDrivingTheClockTakesAndGivesItsChoice) {
    // The clock outlives the inner block's node world, so its driver is reset before that world
    // goes away.
    camera::ScriptClock clock;
    {
        anim_test::NodeWorld random(RandomBlend(), false);
        ASSERT_NE(random.node, nullptr);
        EXPECT_FALSE(camera::ScriptClock_SetRandomBlendChoice(&clock, 1)) << "nothing drives it";
        EXPECT_EQ(camera::ScriptClock_GetRandomBlendChoice(clock), -1);
        random.node->GetSafeRef(&clock.driver);
        EXPECT_TRUE(camera::ScriptClock_SetRandomBlendChoice(&clock, 2));
        EXPECT_EQ(camera::ScriptClock_GetRandomBlendChoice(clock), 2);
        // The choice is stored in the node itself, and the clock only passes it through.
        EXPECT_EQ(static_cast<anmRandomListNode*>(random.node)->GetSelected(), 2);
        clock.driver.Reset();

        // A player, and a play list of another type, hold no choice.
        random.Player(0)->GetSafeRef(&clock.driver);
        EXPECT_FALSE(camera::ScriptClock_SetRandomBlendChoice(&clock, 1));
        EXPECT_EQ(camera::ScriptClock_GetRandomBlendChoice(clock), -1);
        clock.driver.Reset();
    }
    // The data is the same as before and only the type name differs, so it is the node's type that
    // decides whether a choice is taken.
    anim_test::NodeWorld mood(RandomBlend("UIMoodBlend"), false);
    ASSERT_NE(mood.node, nullptr);
    mood.node->GetSafeRef(&clock.driver);
    EXPECT_FALSE(camera::ScriptClock_SetRandomBlendChoice(&clock, 1));
    EXPECT_EQ(camera::ScriptClock_GetRandomBlendChoice(clock), -1);
    clock.driver.Reset();
}

} // namespace
