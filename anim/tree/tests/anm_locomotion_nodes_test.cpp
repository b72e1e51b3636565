// The locomotion nodes: walk roles, selection and phase; grid weights; the amplitude/frequency
// easing, crossfade and teardown; the warp-curve tangent rules.
#include "anim/anm_seams.h"
#include "anim/tree/anm_locomotion_nodes.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "anim/tree/tests/node_world.h"
#include "platform/time/frame_clock.h"

#include <cfloat>
#include <cmath>
#include <tuple>

namespace {

using namespace anim_test;

// --- walk ----------------------------------------------------------------------------------

TEST(AnmWalkBlend, ChildRolesAndSelectionBySmoothedSpeed) {
    // The count jumps from none at three children to two at four and stops at three from five on.
    // The cases below rely on it: in a list of four the first two natural speeds belong to special
    // children and take no part in the choice by speed.
    EXPECT_EQ(anmWalk_SpecialCount(3), 0);
    EXPECT_EQ(anmWalk_SpecialCount(4), 2);
    EXPECT_EQ(anmWalk_SpecialCount(5), 3);
    EXPECT_EQ(anmWalk_SpecialCount(7), 3);

    struct Case {
        const char* what;
        std::vector<float> natural; // special children first
        float smoothed, u, land;
        std::vector<float> want;
    } cases[] = {
        {"below every speed child: the slowest alone", {1, 2, 3}, 0.5f, 0, 0, {1, 0, 0}},
        {"between the first two", {1, 2, 3}, 1.25f, 0, 0, {0.75f, 0.25f, 0}},
        {"above the top: the top alone", {1, 2, 3}, 5, 0, 0, {0, 0, 1}},
        {"equal neighbours: the faster takes all", {1, 1, 3}, 1, 0, 0, {0, 1, 0}},
        // Four children: two special; the top share split by |U|, special 1 for U < 0.
        {"two special, U ≥ 0", {0, 0, 1, 2}, 3, 0.25f, 0, {0.25f, 0, 0, 0.75f}},
        {"two special, U < 0", {0, 0, 1, 2}, 3, -0.25f, 0, {0, 0.25f, 0, 0.75f}},
        {"two special, into the top pair", {0, 0, 1, 2}, 1.5f, 1, 0, {0.5f, 0, 0.5f, 0}},
        // Five: three special; landing takes special 0, else U's sign picks 1 or 2.
        {"three special, U ≥ 0", {0, 0, 0, 1, 2}, 2, 0.5f, 0, {0, 0.5f, 0, 0, 0.5f}},
        {"three special, U < 0", {0, 0, 0, 1, 2}, 2, -0.5f, 0, {0, 0, 0.5f, 0, 0.5f}},
        {"three special, landing", {0, 0, 0, 1, 2}, 2, 0.5f, 0.25f, {0.25f, 0, 0, 0, 0.75f}},
        {"three special, not the top pair", {0, 0, 0, 1, 2, 3}, 1.5f, 1, 0, {0, 0, 0, 0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // All clips last 1 s, so only the speeds, U and the landing value shape the weights. The
        // step is filled in too, but the next test checks it.
        const std::vector<float> durations(c.natural.size(), 1.0f);
        std::vector<float> weights(c.natural.size());
        float step;
        // Example, "two special, into the top pair": smoothed speed 1.5 lies halfway between 1 and
        // 2, so slots 2 and 3 get 0.5 each. With |U| = 1 the whole top share then moves to special
        // 0, giving {0.5, 0, 0.5, 0}. When the top child is not in the pair, U changes nothing.
        anmWalk_Weigh(durations.data(), c.natural.data(), int32_t(c.natural.size()), c.smoothed, 1.0f, c.u,
                      c.land, 0.1f, weights.data(), &step);
        ExpectWeights(weights, c.want, c.what);
    }
}

TEST(AnmWalkBlend, PhaseFollowsTheRawSpeedAgainstTheBlendedClips) {
    const float durations[] = {1.0f, 2.0f};
    const float natural[] = {2.0f, 4.0f};
    float w[2], step;
    // Halfway: blended speed 3, blended duration 1.5; a raw speed of 6 runs twice as fast.
    anmWalk_Weigh(durations, natural, 2, 3.0f, 6.0f, 0, 0, 0.1f, w, &step);
    // The step is raw speed ÷ blended speed × dt ÷ blended duration: 6 ÷ 3 × 0.1 ÷ 1.5 ≈ 0.133.
    // The smoothed speed picks the weights, while the raw one sets the pace.
    EXPECT_NEAR(step, 6.0f / 3.0f * 0.1f / 1.5f, 1e-6f);
    // Slower than the slowest: that clip's speed and duration.
    anmWalk_Weigh(durations, natural, 2, 1.0f, 1.0f, 0, 0, 0.1f, w, &step);
    // The smoothed speed 1 is below the first clip's 2, so that clip counts alone: 1 ÷ 2 × 0.1 ÷ 1
    // = 0.05.
    EXPECT_NEAR(step, 0.05f, 1e-6f);
    // A clip without speed or length gives no step rather than a division by zero.
    const float still[] = {0.0f, 0.0f};
    anmWalk_Weigh(still, still, 2, 0.0f, 1.0f, 0, 0, 0.1f, w, &step);
    EXPECT_EQ(step, 0.0f);
    // The factor is 1 − 0.925^(60 × dt), so at 60 frames per second one frame closes 7.5 % of the
    // gap, and longer frames close correspondingly more.
    EXPECT_NEAR(anmWalk_SmoothingFactor(1.0f / 60.0f), 0.075f, 1e-6f);
}

TEST(AnmWalkBlend, NodeDrivesItsChildrenAndStopsAtTheEndWhenFlagged) {
    NodeSet set("UIWalkBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1.0f, 1.0f, 1.0f});
    // The speeds go into the description before the world is built from it. With three children
    // none is special, so all three are chosen by speed.
    for (size_t i = 0; i < 3; ++i) set.desc.groups[0].entries[i].speed = float(i + 1); // 1, 2, 3 per s
    NodeWorld w(set);
    auto* node = dynamic_cast<anmWalkBlendNode*>(w.node);
    ASSERT_NE(node, nullptr);
    w.controller.Set("CharacterScale", 1.0f);
    w.controller.Set("CharacterSpeed", 6.0f);
    // The client's frame step is its object's time group step.
    struct Owned {
        anmClient* client;
        // A failed ASSERT returns from the test early, so the reset sits in a destructor. The step
        // is a global that later tests would otherwise inherit. The guard is declared after the
        // world and so runs first, while the client still exists.
        ~Owned() {
            client->owner = nullptr;
            TimeGroupSteps[0] = 0.0f;
        }
    } owned{w.tree.client.get()};
    w.tree.client->owner = w.object;
    TimeGroupSteps[0] = 0.1f;

    EXPECT_TRUE(node->Update());
    // Smoothed from 0 toward 6 by 1 − 0.925^6: between the second and third child.
    const float s = 6.0f * anmWalk_SmoothingFactor(0.1f);
    // 0.925^6 is about 0.626, so s is about 6 × 0.374 = 2.24 and the weights come to roughly 0.76
    // and 0.24. The two asserts make sure that the expected formula below names the right pair of
    // children.
    ASSERT_GT(s, 2.0f);
    ASSERT_LT(s, 3.0f);
    ExpectWeights(w.Weights(), {0, 3.0f - s, s - 2.0f}, "after one frame");
    const float phase = node->phase;
    for (size_t i = 0; i < 3; ++i) {
        // The node writes the children's times from its own phase. A rate other than 0 would let a
        // player advance by itself as well and drift away from the shared phase.
        EXPECT_EQ(w.Player(i)->rate, 0.0f);
        EXPECT_NEAR(w.Player(i)->time, phase, 1e-6f) << "durations 1: time = phase";
    }
    // The blended speed cannot exceed the fastest child's 3, so a step at raw speed 6 is at least
    // 6 ÷ 3 × 0.1 = 0.2. Starting from 0.9 therefore always crosses 1, both here and after the
    // flag is set.
    node->phase = 0.9f;
    node->Update();
    EXPECT_LT(node->phase, 1.0f) << "wraps";
    node->AddFlags(kAnmWalkStopAtEnd);
    node->phase = 0.9f;
    node->Update();
    EXPECT_EQ(node->phase, 1.0f) << "stops at the end";

    // The rate is disturbed on purpose: PropagateRate has to put it back to 0 instead of handing
    // down a playing rate.
    w.Player(0)->rate = 1.0f;
    EXPECT_TRUE(node->PropagateRate());
    EXPECT_EQ(w.Player(0)->rate, 0.0f);
}

// The client's frame step is its object's time group step: owner and step for one test.
struct FrameStep {
    // Make this after its NodeWorld, so that it is destroyed first and the destructor still finds
    // a live client. Two of them in one test share the same global step, and the first to be
    // destroyed sets it to 0 for both.
    FrameStep(NodeWorld& w, float dt) : client(w.tree.client.get()) {
        client->owner = w.object;
        TimeGroupSteps[0] = dt;
    }
    ~FrameStep() {
        client->owner = nullptr;
        TimeGroupSteps[0] = 0.0f;
    }
    // Borrowed from the world's tree, not owned.
    anmClient* client;
};

TEST(AnmBalanceClimbBlend, WeightsAndPhaseRules) {
    // U runs from 1 at the first child to −1 at the last. With three children U = 0.5 falls at
    // position (1 − 0.5) ÷ 2 × 2 = 0.5, halfway between children 0 and 1. A single child gets full
    // weight whatever U is.
    for (auto [n, u, want] : std::vector<std::tuple<int32_t, float, std::vector<float>>>{
             {3, 0.5f, {0.5f, 0.5f, 0}}, {3, -1, {0, 0, 1}}, {1, 0.3f, {1}}, {5, 0, {0, 0, 1, 0, 0}}}) {
        std::vector<float> got;
        for (int32_t i = 0; i < n; ++i) got.push_back(anmBalance_Weight(i, n, u));
        ExpectWeights(got, want, "balance " + std::to_string(n));
    }

    NodeWorld balance(NodeSet("UIBalanceBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1, 1, 1}));
    ASSERT_NE(dynamic_cast<anmBalanceBlendNode*>(balance.node), nullptr);
    FrameStep step(balance, 0.1f);
    balance.controller.Set("GenericCharacterU", 0.5f);
    balance.controller.Set("CharacterSpeed", 1.0f);
    balance.controller.Set("CharacterScale", 1.0f);
    EXPECT_TRUE(balance.node->Update());
    ExpectWeights(balance.Weights(), {0.5f, 0.5f, 0}, "balance node");
    auto* list = static_cast<anmMatrixArrayPlayList*>(balance.node);
    EXPECT_EQ(list->phase, 0.0f) << "each frame starts from phase 0";
    EXPECT_NEAR(balance.Player(0)->time, 0.1f, 1e-6f) << "speed 1 over a clip of travel 1 per second";
    EXPECT_EQ(balance.Player(0)->rate, 0.0f);

    NodeWorld climb(NodeSet("UIClimbBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1, 1, 1, 1}));
    auto* node = dynamic_cast<anmClimbBlendNode*>(climb.node);
    ASSERT_NE(node, nullptr);
    FrameStep climbStep(climb, 0.1f);
    climb.controller.Set("CharacterSpeed", 2.0f, 1.0f); // its range limits it to 1
    climb.controller.Set("CharacterScale", 1.0f);
    // |U| + |V| is exactly 1 here, above the reset limit tested below, and the two magnitudes
    // serve directly as the weights of the chosen children.
    climb.controller.Set("GenericCharacterU", 0.6f);
    climb.controller.Set("GenericCharacterV", -0.4f);
    EXPECT_TRUE(node->Update());
    ExpectWeights(climb.Weights(), {0, 0.4f, 0.6f, 0}, "U > 0: child 2; V < 0: child 1");
    EXPECT_NEAR(node->phase, 0.1f, 1e-6f) << "dt × min(speed, range) ÷ blended travel 1";
    // With scale 0 the blended travel is 0 too, so this covers the case where the phase step would
    // divide by zero.
    climb.controller.Set("CharacterScale", 0.0f);
    node->Update();
    EXPECT_NEAR(node->phase, 0.1f, 1e-6f) << "no travel: the phase stays";
    // The scale is still 0, so the reset does not depend on there being travel. The weights keep
    // the values from U = 0.6, since the update stops before it writes new ones.
    climb.controller.Set("GenericCharacterU", 0.59f);
    node->Update();
    EXPECT_EQ(node->phase, 0.0f) << "|U| + |V| = 0.99: reset";
    ExpectWeights(climb.Weights(), {0, 0.4f, 0.6f, 0}, "and nothing else changes");
}

TEST(AnmStrafeBlend, RingTargetsAndTheRateLimit) {
    struct Case {
        const char* what;
        float u, v, g;
        bool diagonals;
        std::vector<std::pair<int32_t, float>> want; // the non-zero slots
    } cases[] = {
        {"right, slow ring", 1, 0, 0, false, {{1, 1}}},
        {"back-left, half fast", -0.6f, -0.8f, 0.5f, false, {{3, 0.3f}, {7, 0.3f}, {0, 0.4f}, {4, 0.4f}}},
        {"diagonal", 0.70710677f, 0.70710677f, 0, true, {{9, 1.414f * 0.70710677f}}},
        {"mostly forward with diagonals", 0.2f, -0.9f, 0, true, {{0, 0.7f}, {8, 0.2828f}}},
    };
    for (const Case& c : cases) {
        float t[16];
        // Slots 0–3 are the slow ring, 4–7 the fast one, and G splits each axis between them: |U|
        // = 0.6 at G = 0.5 puts 0.3 in slots 3 and 7. With diagonals the smaller axis moves to a
        // diagonal slot times √2 and the larger keeps the difference: U = 0.2, V = −0.9 gives 0.2
        // × 1.414 = 0.2828 in slot 8 and 0.7 in slot 0. The targets need not sum to 1.
        anmStrafe_Targets(c.u, c.v, c.g, c.diagonals, t);
        // Slots that a case does not list must come out as 0, so a stray weight in another slot
        // fails as well.
        std::vector<float> want(16, 0.0f);
        for (auto [slot, w] : c.want) want[size_t(slot)] = w;
        std::vector<float> got(t, t + 16);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << c.what << " slot " << i;
    }

    NodeWorld w(NodeSet("UIStrafeBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1, 1, 1, 1}));
    ASSERT_NE(dynamic_cast<anmStrafeBlendNode*>(w.node), nullptr);
    FrameStep step(w, 0.05f);
    w.controller.Set("GenericCharacterStrafeU", 1.0f);
    w.controller.Set("GenericCharacterStrafeV", 0.0f);
    w.controller.Set("CharacterSpeed", 1.0f);
    w.controller.Set("CharacterScale", 1.0f);
    for (anmNode* c : w.Children()) c->weight = 0.25f;
    // At faded weight 0 the node is not visible, so a jump in the weights cannot be seen and the
    // rate limit is skipped.
    w.node->fadedWeight = 0.0f;
    w.node->Update();
    ExpectWeights(w.Weights(), {0, 1, 0, 0}, "faded out: straight to the targets");
    // The jump above replaced the weights, so the even start is set again. From 0.25 the target
    // slot may rise to 0.45 and the other three fall to 0.05, which sums to 0.6.
    for (anmNode* c : w.Children()) c->weight = 0.25f;
    w.node->fadedWeight = 1.0f;
    w.node->Update();
    // Each slot moves by at most 4 × 0.05, then the sum (0.6) is normalised.
    ExpectWeights(w.Weights(), {0.05f / 0.6f, 0.45f / 0.6f, 0.05f / 0.6f, 0.05f / 0.6f}, "rate-limited");
    // 0.49 + 0.49 = 0.98, just under the limit. Such a short input has no clear direction, and the
    // old weights stay.
    w.controller.Set("GenericCharacterStrafeU", 0.7f);
    w.controller.Set("GenericCharacterStrafeV", 0.7f);
    const std::vector<float> before = w.Weights();
    w.node->Update();
    ExpectWeights(w.Weights(), before, "U² + V² ≤ 0.99: nothing changes");
}

// --- anim-driven ---------------------------------------------------------------------------

bool g_photoMode = false;
// Installed as the photo mode hook, it reads the global at call time, so the test can switch the
// mode between updates.
bool PhotoMode() {
    return g_photoMode;
}

TEST(AnmAnimDrivenBlend, ChildrenFollowTheirFloatChannels) {
    namespace build = tools::anim;
    const auto h = build::ChainHierarchy(0x72, 3, 2);
    const auto make = [&](const char* group) {
        ArrayOptions o;
        // The channel order, smile then brow, is the reverse of the entry positions below. A node
        // that matched by index instead of by name would swap the two weights and fail.
        o.floatNames = {"sliderfloatchannels._smile", "sliderfloatchannels._brow"};
        // Positions name the children: the brow entry is child 0, the smile child 1.
        o.extraGroups = {{.name = group,
                          .nodeType = StringHash32NoCase("UIAnimDrivenBlend"),
                          .entries = {{.name = "face#brow", .position = 0},
                                      {.name = "face#smile", .position = 1},
                                      {.name = "face#none", .position = 2}}}};
        return std::make_unique<ArrayFixture>(h, std::vector<ArrayClip>{{"clip", build::SineClip(h, 0, 31)}},
                                              o);
    };
    // The registry is filled before any fixture creates a node, because CreateNodeForEntry depends
    // on the factories to build the right type.
    anmNodeFactory_Reset();
    RegisterServerNodeFactories();
    anmSeamHooks hooks{};
    hooks.photoModeActive = PhotoMode;
    anmSeams_Install(&hooks);

    auto f = make("Face");
    // Group 0 holds the clips, so the extra group with the blend node's entries is group 1.
    auto* node =
        dynamic_cast<anmAnimDrivenBlendNode*>(f->array->CreateNodeForEntry(f->built.Set()->Group(1)));
    ASSERT_NE(node, nullptr);
    f->array->AddChildBack(node);
    // The three players share one clip and time. Only their order under the node matters, since
    // the child index is the position looked up in the channel table.
    for (int i = 0; i < 3; ++i) f->AddPlayer(0, 0.5f, node);
    f->array->floatValues[f->array->FloatSlot(0)] = 0.4f; // smile
    f->array->floatValues[f->array->FloatSlot(1)] = 1.7f; // brow
    EXPECT_FALSE(node->Update()) << "false even with weights set";
    // Channel 1 is the brow in floatNames, found through the part of the entry name after the '#'.
    // An entry whose name matches no channel keeps −1, as position 2 does, and its child gets
    // weight 0.
    EXPECT_EQ(node->GetState()->channel[0], 1) << "brow's channel at position 0";
    EXPECT_EQ(node->GetState()->channel[2], -1);
    std::vector<float> weights;
    anmForEachChild(node, [&](anmNode* c) { weights.push_back(c->weight); });
    ExpectWeights(weights, {1.0f, 0.4f, 0.0f}, "clamped; no channel: 0");

    // Photo mode with a face chosen: nothing changes; without photo mode the face is dropped.
    f->client->photoModeFace = 2;
    g_photoMode = true;
    // The smile value changes from 0.4 to 0, so an update that still followed the channels would
    // lower child 1's weight. Without this change the check below could not tell a frozen node
    // from a working one.
    f->array->floatValues[f->array->FloatSlot(0)] = 0.0f;
    node->Update();
    EXPECT_EQ(node->GetChildCount(), 3);
    anmForEachChild(node, [&, i = 0](anmNode* c) mutable { EXPECT_EQ(c->weight, weights[size_t(i++)]); });
    g_photoMode = false;
    node->Update();
    EXPECT_EQ(f->client->photoModeFace, -1);

    // Same node type and entries, but another group name. That name alone makes the node leave its
    // channel table at −1, so its child gets weight 0 even with photo mode off.
    auto photo = make("zzzPhotoModeFaceBlend");
    auto* face =
        dynamic_cast<anmAnimDrivenBlendNode*>(photo->array->CreateNodeForEntry(photo->built.Set()->Group(1)));
    ASSERT_NE(face, nullptr);
    photo->array->AddChildBack(face);
    photo->AddPlayer(0, 0.5f, face);
    EXPECT_EQ(face->GetState()->channel[0], -1) << "the table is not filled";
    EXPECT_FALSE(face->Update());
    anmForEachChild(face, [](anmNode* c) { EXPECT_EQ(c->weight, 0.0f); });
    // The hooks and the factory registry are global, and both are cleared so that they do not
    // carry over into the next test.
    anmSeams_Install(nullptr);
    anmNodeFactory_Reset();
}

// --- grid ----------------------------------------------------------------------------------

TEST(AnmUVBlend, GridShapeAndWeights) {
    struct Shape {
        int32_t n, rows, columns;
    } shapes[] = {{0, 0, 0}, {1, 1, 1}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
    // The shape has at least as many columns as rows: 6 gives 2 × 3 and 8 gives 2 × 4. No children
    // must give 0 × 0, which the weight cases below use as well.
    for (const Shape& s : shapes) {
        int32_t r, c;
        anmUVGrid_Shape(s.n, &r, &c);
        EXPECT_EQ(r, s.rows) << s.n;
        EXPECT_EQ(c, s.columns) << s.n;
    }
    struct Case {
        const char* what;
        int32_t rows, columns;
        float u, v;
        std::vector<float> want; // the first cells; the rest 0
    } cases[] = {
        {"nine at the centre", 3, 3, 0, 0, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"nine at the corner", 3, 3, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"outside is clamped", 3, 3, 4, 9, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"four at (-0.5, 0)", 2, 2, -0.5f, 0, {0.375f, 0.125f, 0.375f, 0.125f}},
        {"one child", 1, 1, 0.3f, -0.2f, {1}},
        {"no children", 0, 0, 0, 0, {0}},
    };
    for (const Case& c : cases) {
        float weights[kAnmGridCells];
        // U picks the column, V the row, and cells run row by row. For U = −0.5 on two columns the
        // position is (−0.5 + 1) ÷ 2 = 0.25, so the columns get 0.75 and 0.25. V = 0 halves each
        // between the rows: 0.375 and 0.125, twice. Cells beyond the grid are written as 0, so the
        // caller need not clear the buffer.
        anmUVGrid_Weights(c.rows, c.columns, c.u, c.v, weights);
        std::vector<float> want(kAnmGridCells, 0.0f);
        std::copy(c.want.begin(), c.want.end(), want.begin());
        ExpectWeights(std::vector<float>(weights, weights + kAnmGridCells), want, c.what);
    }
}

TEST(AnmUVBlend, DefaultAndCombatNodesWeightTheirFiledChildren) {
    // Five children make a 2 × 2 grid: the fifth lies outside it and stays at 0.
    NodeWorld def(NodeSet("UIDefaultBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1, 1, 1, 1, 1}));
    ASSERT_NE(dynamic_cast<anmDefaultBlendNode*>(def.node), nullptr);
    // This node takes V for the columns and W for the rows, so the result is the same as in the
    // "four at (-0.5, 0)" case above.
    def.controller.Set("GenericCharacterV", -0.5f);
    def.controller.Set("GenericCharacterW", 0.0f);
    EXPECT_TRUE(def.node->Update());
    ExpectWeights(def.Weights(), {0.375f, 0.125f, 0.375f, 0.125f, 0}, "default");

    NodeWorld combat(NodeSet("UICombatBlend", Block{.name = "Unused"}.Put<uint32_t>(0, 0), {1, 1, 1, 1}));
    ASSERT_NE(dynamic_cast<anmCombatBlendNode*>(combat.node), nullptr);
    // Weights of 0.5 on all four add up to 2, which no grid result does, so any write by the
    // update would show.
    for (anmNode* c : combat.Children()) c->weight = 0.5f;
    combat.controller.Set("GenericCharacterCombatV", 1.0f);
    combat.controller.Set("GenericCharacterCombatW", 1.0f);
    combat.node->Update();
    ExpectWeights(combat.Weights(), {0.5f, 0.5f, 0.5f, 0.5f}, "combat U missing: weights stay");
    // A value of 0 is enough: what counts is that the controller has an answer for U, not how
    // large it is.
    combat.controller.Set("GenericCharacterCombatU", 0.0f);
    combat.node->Update();
    ExpectWeights(combat.Weights(), {0, 0, 0, 1}, "all three answer");
}

// --- amplitude / frequency -----------------------------------------------------------------

TEST(AnmAmpFreqBlend, CrossfadeAndAmplitudeRange) {
    struct Case {
        float a;
        std::vector<float> want;
    } cases[] = {
        {1.25f, {0, 0.75f, 0.25f, 0}}, {3.0f, {0, 0, 0, 1}},
        {0.0f, {1, 0, 0, 0}},          {-2.0f, {1, 0, 0, 0}}, // below 0 counts as 0
        {7.0f, {0, 0, 0, 0}},                                 // past the children: nothing
    };
    for (const Case& c : cases) {
        std::vector<float> got;
        // The amplitude is a position along the children: 1.25 gives child 1 a weight of 1 − 0.25
        // and child 2 the remaining 0.25.
        for (int32_t i = 0; i < 4; ++i) got.push_back(anmAmpFreq_Weight(c.a, i));
        ExpectWeights(got, c.want, std::to_string(c.a));
    }
    anmAmpFreqState s;
    // The weight function gives nothing past the last child, so the amplitude has to be limited
    // here. With four entries 7 becomes 3, which is the last child at full weight.
    s.Read(7.0f, 1.0f, 0.0f, 4, 0.0f);
    EXPECT_EQ(s.targetAmplitude, 3.0f) << "clamped to the entries";
    s.Read(-1.0f, 1.0f, 0.0f, 0, 0.0f);
    EXPECT_EQ(s.targetAmplitude, 0.0f) << "no entries: 0";
}

TEST(AnmAmpFreqBlend, EasingWaitsForTheCycleAndIgnoresSmallChanges) {
    anmAmpFreqState s;
    s.startAmplitude = s.targetAmplitude = 1.0f; // not from rest
    // A step of 0.25 over a blend time of 0.5 makes progress 0.5, and the frequency is halfway
    // from its initial 1 to 2. The phase 0.6 does not hold it back, because the amplitude does not
    // start from 0.
    s.Step(0.25f, 1.0f, 2.0f, 0.5f, 4, 0.6f);
    EXPECT_NEAR(s.progress, 0.5f, 1e-6f);
    EXPECT_NEAR(s.Frequency(), 1.5f, 1e-6f);
    s.Step(0.25f, 1.0f, 2.0f, 0.5f, 4, 0.6f);
    EXPECT_NEAR(s.Frequency(), 2.0f, 1e-6f);
    // All three inputs moved by 0.005, too little to count as a new target. The targets therefore
    // keep their old values, and noise in the inputs cannot keep restarting the easing.
    s.Step(0.25f, 1.005f, 2.005f, 0.505f, 4, 0.6f);
    EXPECT_EQ(s.startFrequency, 2.0f) << "settled";
    EXPECT_EQ(s.targetAmplitude, 1.0f) << "a change below 0.01 restarts nothing";
    EXPECT_EQ(s.progress, 1.0f);

    // From amplitude 0 with the first child at phase 0.6: held until its cycle restarts.
    anmAmpFreqState r;
    r.Step(0.1f, 2.0f, 1.0f, 0.5f, 4, 0.6f);
    EXPECT_NE(r.flags & anmAmpFreqState::kWaiting, 0u);
    EXPECT_EQ(r.progress, 0.0f);
    r.Step(0.1f, 2.0f, 1.0f, 0.5f, 4, 0.6f);
    EXPECT_EQ(r.progress, 0.0f) << "still waiting";
    // The phase fell from 0.6 to 0.15, which means that the cycle has restarted. The wait ends and
    // this same step already counts: 0.25 ÷ 0.5 = 0.5. The two earlier steps of 0.1 added no
    // progress.
    r.Step(0.25f, 2.0f, 1.0f, 0.5f, 4, 0.15f);
    EXPECT_EQ(r.flags & anmAmpFreqState::kWaiting, 0u);
    EXPECT_NEAR(r.Amplitude(), 1.0f, 1e-6f) << "halfway from 0 to 2";

    // No blend time: the target at once.
    anmAmpFreqState z;
    // This also starts from amplitude 0, yet it does not wait and does not divide by the zero
    // blend time.
    z.Step(0.1f, 2.0f, 3.0f, 0.0f, 4, 0.0f);
    EXPECT_EQ(z.progress, 1.0f);
    EXPECT_EQ(z.Amplitude(), 2.0f);
    EXPECT_EQ(z.Frequency(), 3.0f);
}

TEST(AnmAmpFreqBlend, NodeWeightsItsChildrenAndRatesThemByTheFrequency) {
    Block data{.name = "AmpFreqDrivenBlendNodeData"};
    data.Put<uint64_t>(0, H("Amp"))
        .Put<uint64_t>(8, H("Freq"))
        .Put<uint64_t>(16, H("BlendTime"))
        .Put<int32_t>(24, 4);
    // The last value ends at byte 28. The block is padded to 32, the size of a structure that is
    // aligned for its 8-byte members.
    data.bytes.resize(32);
    NodeWorld w(NodeSet("UIAmpFreqDrivenBlend", data, {1, 1, 1, 1}));
    auto* node = dynamic_cast<anmAmpFreqBlendNode*>(w.node);
    ASSERT_NE(node, nullptr);
    w.controller.Set("Amp", 1.25f);
    w.controller.Set("Freq", 2.0f);
    // The fade update receives the time step, which Update does not take, so it runs first. The
    // controller has no "BlendTime" value here.
    node->UpdateFade(0.1f); // no blend time: at once
    EXPECT_FALSE(node->Update()) << "the evaluator handles the subtree";
    ExpectWeights(w.Weights(), {0, 0.75f, 0.25f, 0}, "A = 1.25");
    EXPECT_TRUE(node->PropagateRate());
    for (anmNode* c : w.Children()) EXPECT_EQ(c->rate, 2.0f);

    // The type name alone is not enough to get this node: the data block must carry the expected
    // name too.
    NodeWorld bare(NodeSet("UIAmpFreqDrivenBlend", Block{.name = "Other"}.Put<uint32_t>(0, 0), {1}));
    EXPECT_EQ(dynamic_cast<anmAmpFreqBlendNode*>(bare.node), nullptr) << "without its data: a plain list";
}

// Both node kinds share the play list's teardown: their children and state block go back to
// the context, and the node's own block only when it is released through its parent.
TEST(AnmAmpFreqBlend, TeardownReturnsChildrenStateBlockAndTheNodeOnlyWhenReleased) {
    Block data{.name = "AmpFreqDrivenBlendNodeData"};
    data.Put<uint64_t>(0, H("Amp")).Put<uint64_t>(8, H("Freq")).Put<uint64_t>(16, H("BlendTime"));
    data.Put<int32_t>(24, 3);
    data.bytes.resize(32);
    const NodeSet set("UIAmpFreqDrivenBlend", data, {1, 1, 1});
    using Make = anmPlayList* (*)(NodeWorld&);
    // Each kind's node with three players under it, linked under the animator.
    const Make ampFreq = [](NodeWorld& w) -> anmPlayList* {
        return dynamic_cast<anmAmpFreqBlendNode*>(w.node);
    };
    const Make matrixList = [](NodeWorld& w) -> anmPlayList* {
        // Left in place, the factory's node and its players would be counted among the blocks in
        // use and spoil the exact counts below.
        w.node->Release(); // the factory's node is not this case's
        TestAnimator* animator = w.tree.animator;
        auto* list = animator->NewPlayList<anmMatrixArrayPlayList>(0u, animator);
        // A null result goes back to the caller, whose ASSERT reports it with the name of the
        // kind.
        if (list == nullptr) return nullptr;
        for (size_t i = 0; i < 3; ++i) list->AddChildBack(animator->CreatePlayer(w.tree.Entry(0, i)));
        animator->AddChildBack(list);
        return list;
    };
    for (auto [what, make] :
         {std::pair{"amplitude-frequency node", ampFreq}, {"matrix-array play list", matrixList}}) {
        for (const bool released : {true, false}) {
            // A fresh world for each pass, so the block counts start from the animator alone and
            // nothing remains from the pass before.
            NodeWorld w(set);
            anmContext& context = w.tree.context;
            anmPlayList* node = make(w);
            ASSERT_NE(node, nullptr) << what;
            ASSERT_EQ(node->childCount, 3u) << what;
            ASSERT_NE(node->stateBlock, nullptr) << what;
            const int32_t animatorOnly = 1;
            // Five blocks: the node, its state block and three players. This is only a lower
            // bound; the exact counts are checked after the teardown.
            EXPECT_GE(context.BlocksInUse(), animatorOnly + 5) << what << ": node, state block, players";
            if (released) {
                node->Release();
                EXPECT_EQ(context.BlocksInUse(), animatorOnly) << what;
            } else {
                // Unlinked first, so that the animator does not keep a pointer to a destroyed
                // child. The destructor itself returns the players and the state block.
                w.tree.animator->RemoveChild(node);
                node->~anmPlayList(); // destroyed in place, not freed
                EXPECT_EQ(context.BlocksInUse(), animatorOnly + 1) << what << ": the node's own block stays";
                // The destructor leaves the node's memory with the caller, so the block is handed
                // back by hand, under the animator's kind.
                context.GivePlayList(w.tree.animator->animatorKind, node);
            }
        }
    }
}

// --- warp-curve tangents -------------------------------------------------------------------

anmWarpKey Key(float t, float v, int32_t in, int32_t out) {
    // The six zeros are the angles, weights and other fields that only the fixed case below fills
    // in, by name.
    return anmWarpKey{t, v, in, out, 0, 0, 0, 0, 0, 0};
}

TEST(AnmWarpCurve, TangentRules) {
    constexpr float kR = 0.70710677f; // a 45° unit tangent's parts
    struct Case {
        const char* what;
        std::vector<anmWarpKey> keys;
        int32_t key;       // the key looked at
        // Normalised except beside a step and for the fixed and zero types. Types 5 and 6 as an
        // example: from (0, 0) to (1, 2) the out part is (1, 2) ÷ √5 = (0.447, 0.894), while the
        // in side has no earlier key and is flat, (1, 0).
        float tangent[4];  // in x, in y, out x, out y
        // Preparing the keys rewrites some types in the caller's array: clamped, plateau and
        // overshoot keys become 2 when they turn out flat, and a clamped key that is not flat
        // becomes 7.
        int32_t stored[2]; // the in and out types kept in the keys
    } cases[] = {
        {"smooth peak is flat", {Key(0, 0, 7, 7), Key(1, 1, 7, 7), Key(2, 0, 7, 7)}, 1, {1, 0, 1, 0}, {7, 7}},
        {"overshoot at a maximum is flat",
         {Key(0, 0, 10, 10), Key(1, 1, 10, 10), Key(2, 0, 10, 10)},
         1,
         {1, 0, 1, 0},
         {2, 2}},
        {"step: the other side is not normalised",
         {Key(0, 0, 1, 1), Key(1, 1, 4, 1), Key(2, 5, 1, 1)},
         1,
         {FLT_MAX, FLT_MAX, 1, 4},
         {4, 1}},
        {"step both sides",
         {Key(0, 0, 1, 1), Key(1, 1, 4, 4)},
         1,
         {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX},
         {4, 4}},
        {"linear", {Key(0, 0, 1, 1), Key(1, 1, 1, 1), Key(2, 1, 1, 1)}, 1, {kR, kR, 1, 0}, {1, 1}},
        {"linear alone", {Key(0, 3, 1, 1)}, 0, {1, 0, 1, 0}, {1, 1}},
        {"smooth rising", {Key(0, 0, 7, 7), Key(1, 1, 7, 7), Key(2, 2, 7, 7)}, 1, {kR, kR, kR, kR}, {7, 7}},
        {"zero", {Key(0, 0, 3, 3), Key(1, 1, 3, 3)}, 0, {0, 0, 0, 0}, {3, 3}},
        {"clamped with small steps is flat",
         {Key(0, 0, 8, 8), Key(1, 0.01f, 8, 8), Key(2, 0.02f, 8, 8)},
         1,
         {1, 0, 1, 0},
         {2, 2}},
        {"clamped with large steps is smooth",
         {Key(0, 0, 8, 8), Key(1, 1, 8, 8), Key(2, 2, 8, 8)},
         1,
         {kR, kR, kR, kR},
         {7, 7}},
        {"plateau without both neighbours is flat",
         {Key(0, 0, 9, 9), Key(1, 1, 9, 9)},
         0,
         {1, 0, 1, 0},
         {2, 2}},
        {"plateau over an interval too short is flat",
         {Key(0, 0, 9, 9), Key(0.00001f, 1, 9, 9), Key(2, 2, 9, 9)},
         1,
         {1, 0, 1, 0},
         {2, 2}},
        {"types 5 and 6 are linear, kept as smooth",
         {Key(0, 0, 5, 6), Key(1, 2, 1, 1)},
         0,
         {1, 0, 0.4472136f, 0.8944272f},
         {7, 7}},
        {"fixed from angle and weights",
         {[] {
             anmWarpKey k = Key(0, 0, 0, 0);
             k.inAngle = 0.0f, k.inXWeight = 1.0f;
             // A vertical tangent: the x part would be 0 but is held at 0.0001, and y becomes
             // 0.0001 × 5729578 = 572.958. The slope stays finite, at the same limit as in the
             // last check of this test.
             k.outAngle = 1.5707964f, k.outYWeight = 1.0f;
             return k;
         }()},
         0,
         {1, 0, 0.0001f, 572.95776f},
         {0, 0}},
    };
    // Not const, because PrepareKeys writes the resulting types back into the keys.
    for (Case& c : cases) {
        std::vector<anmWarpPreparedKey> out(c.keys.size());
        EXPECT_EQ(anmWarpCurve_PrepareKeys(c.keys.data(), out.data(), int32_t(c.keys.size())),
                  int32_t(c.keys.size()));
        const anmWarpPreparedKey& k = out[size_t(c.key)];
        EXPECT_EQ(k.time, c.keys[size_t(c.key)].time) << c.what;
        const float got[4] = {k.inX, k.inY, k.outX, k.outY};
        // For the step cases the tolerance means nothing: neighbouring floats near FLT_MAX lie
        // much further apart than 0.001, so the part has to be exactly FLT_MAX.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.tangent[i], 1e-3f) << c.what << " part " << i;
        EXPECT_EQ(c.keys[size_t(c.key)].inType, c.stored[0]) << c.what;
        EXPECT_EQ(c.keys[size_t(c.key)].outType, c.stored[1]) << c.what;
    }

    // Neighbours closer than 0.0001: the smooth slope is 5729578.
    std::vector<anmWarpKey> keys = {Key(0, 0, 7, 7), Key(0.00004f, 0.5f, 7, 7), Key(0.00008f, 1, 7, 7)};
    anmWarpPreparedKey out[3];
    anmWarpCurve_PrepareKeys(keys.data(), out, 3);
    // The plain slope would be 1 ÷ 0.00008 = 12500, so the result shows that the limit replaces
    // the division for such short intervals. The ratio is compared because the x part alone is
    // tiny, and the tolerance is relative to the large slope.
    EXPECT_NEAR(out[1].inY / out[1].inX, 5729578.0f, 5729578.0f * 1e-3f);
}

} // namespace
