// The blend nodes built from node data: the factory table, the driven row and the 2-D node's
// weights, selection over frames, driven choice, random and mood lists, feather and additive
// layers, and the driven nodes' rate and phase synchronisation.
#include "anim/anm_seams.h"
#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_driver_names.h"
#include "anim/tree/anm_node_factory.h"
#include "anim/tree/tests/driver_world.h"
#include "anim/tree/tests/node_world.h"
#include "anim/tree/tests/tree_fixture.h"
#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace anim_test;
using namespace tools::anim;

// Block layout: driver hash at 0, child count at 8, curve points at 16 with their count at 24,
// range at 28 and 32, flags at 36. The flags byte is the last field, so the block is filled up to
// 40 bytes before the points are attached.
Block Driven(const char* driver, int32_t childCount, float minimum, float maximum,
             std::vector<anmDrivenCurvePoint> points = {}, uint8_t flags = 0) {
    Block b{.name = "DrivenBlendNodeData"};
    b.Put<uint64_t>(0, H(driver)).Put<int32_t>(8, childCount).Put<int32_t>(24, int32_t(points.size()));
    b.Put<float>(28, minimum).Put<float>(32, maximum).Put<uint8_t>(36, flags).Put<uint64_t>(16, 0);
    b.bytes.resize(40);
    return b.Array(16, points);
}

// --- factories ----------------------------------------------------------------------------

TEST(AnmNodeFactory, TypesComeFromTheHashOrTheFlags) {
    // The factory table is global, so the counts below hold only when it starts empty.
    anmNodeFactory_Reset();
    RegisterBlendNodeFactories();
    EXPECT_EQ(anmNodeFactory_Count(), 22);
    RegisterServerNodeFactories();
    RegisterBlendNodeFactories(); // a second start-up adds nothing
    EXPECT_EQ(anmNodeFactory_Count(), 24);
    EXPECT_EQ(g_anmAnimDrivenBlendType, StringHash32NoCase("UIAnimDrivenBlend"));

    struct Case {
        // A nodeType other than 0 decides alone: the walk blend row also carries 0x80000, which by
        // itself would give the default blend. Without a hash, two type bits together, such as
        // 0x80000 and 0x800000, give no type.
        uint32_t nodeType, flags;
        const char* type; // null: no type
    } cases[] = {
        {0, 0x80000, "UIDefaultBlend"},
        {0, 0x80000 | 0x800000, nullptr},
        {0, 0x200000, "UIDriftBlend"},
        {0, 0x800000, "UIStrafeBlend"},
        {0, 0x80000 | 0x1000, "UIDefaultBlend"}, // bits outside the mask do not count
        {0, 0, nullptr},
        {StringHash32NoCase("uiwalkblend"), 0x80000, "UIWalkBlend"},
    };
    for (const Case& c : cases) {
        anmAnimGroup group{};
        group.nodeType = c.nodeType;
        group.flags = c.flags;
        EXPECT_EQ(anmNodeFactory_EntryTypeHash(&group), c.type != nullptr ? StringHash32NoCase(c.type) : 0u)
            << std::hex << c.flags;
    }
    EXPECT_EQ(anmNodeFactory_Find(StringHash32NoCase("UIDriftBlend")), nullptr) << "no factory: default node";
    EXPECT_EQ(anmNodeFactory_Find(StringHash32NoCase("UIFeatherBlend")),
              anmNodeFactory_Find(StringHash32NoCase("UISingleStateFeatherBlend")));
    EXPECT_NE(anmNodeFactory_Find(StringHash32NoCase("uifeatherblend")), nullptr) << "case-insensitive";

    for (int32_t i = anmNodeFactory_Count(); i < kAnmNodeFactoryCapacity; ++i)
        RegisterNodeFactory({uint32_t(1000 + i), nullptr});
    EXPECT_EQ(anmNodeFactory_Count(), kAnmNodeFactoryCapacity);
    // The limit is an assertion: EXPECT_DEBUG_DEATH expects the process to die in debug builds,
    // and with NDEBUG it just runs the statement.
    EXPECT_DEBUG_DEATH(RegisterNodeFactory({7, nullptr}), "32 types");
    // The filler entries have null functions, so they must not stay in the table for later tests.
    anmNodeFactory_Reset();
}

TEST(AnmNodeFactory, EntriesBecomeTheirNodesOrPlainListsWithoutData) {
    NodeWorld feather(NodeSet(
        "UISingleStateFeatherBlend",
        Block{.name = "FeatherBlendNodeData"}.Put<uint64_t>(16, H("Driver")).Put<uint64_t>(32, 0), {1, 1}));
    ASSERT_NE(dynamic_cast<anmFeatherBlendNode*>(feather.node), nullptr);
    EXPECT_EQ(feather.node->GetChildCount(), 2);
    EXPECT_EQ(feather.node->GetEntry(), feather.tree.Group(0));

    // A definition without its block plays as a plain list, and the discarded node's blocks
    // are back in their pools (the fixture counts them).
    NodeWorld missing(
        NodeSet("UIDrivenBlend", Block{.name = "Other", .bytes = std::vector<uint8_t>(8)}, {1}));
    ASSERT_NE(missing.node, nullptr);
    EXPECT_EQ(dynamic_cast<anmDrivenBlendNode*>(missing.node), nullptr);
}

TEST(AnmNodeFactory, ATwoDimensionalPairIsNamedOnlyAsAPair) {
    // One triangle over the corners (0,0), (1,0) and (0,1): driver hashes at 0 and 8, corner
    // positions at 24, child indices at 40, triangle count at 48.
    const auto twoD = [](const char* x, const char* y) {
        Block b{.name = "TwoDimensionalDrivenBlendNodeData"};
        b.Put<uint64_t>(0, H(x)).Put<uint64_t>(8, H(y)).Put<int32_t>(48, 1).Put<uint8_t>(84, 0).Put<uint64_t>(
            40, 0);
        b.bytes.resize(88);
        b.Array(24, std::vector<float>{0, 0, 1, 0, 0, 1});
        return b.Array(40, std::vector<int32_t>{0, 1, 2});
    };
    NodeWorld mixed(NodeSet("UI2DBlend", twoD("CharacterSpeed", "MyTurn"), {1, 1, 1}));
    mixed.controller.Set("CharacterSpeed", 0.25f);
    mixed.controller.Set("MyTurn", 0.5f);
    auto* node = static_cast<anmTwoDimensionalDrivenBlendNode*>(mixed.node);
    float x = -1, y = -1;
    node->ReadDrivers(*node->Data(), &x, &y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.0f) << "the named half of a mixed pair reads as failed";

    NodeWorld named(NodeSet("UI2DBlend", twoD("MyX", "MyTurn"), {1, 1, 1}));
    named.controller.Set("MyX", 0.25f);
    named.controller.Set("MyTurn", 0.5f);
    node = static_cast<anmTwoDimensionalDrivenBlendNode*>(named.node);
    node->ReadDrivers(*node->Data(), &x, &y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.5f);
    ASSERT_TRUE(node->Update());
    // For the point (0.25, 0.5) the corner at the origin gets 1 - 0.25 - 0.5 = 0.25, the one on x
    // 0.25 and the one on y 0.5.
    ExpectWeights(named.Weights(), {0.25f, 0.25f, 0.5f}, "barycentric weights inside");
}

// --- driven row and 2-D node --------------------------------------------------------------

TEST(AnmDrivenNodes, DrivenRowWeightsFollowTheCurve) {
    struct Case {
        const char* what;
        std::vector<anmDrivenCurvePoint> points;
        size_t children;
        float value;
        std::vector<float> weights;
    } cases[] = {
        {"default curve, middle", {}, 3, 1.0f, {0, 1, 0}},
        {"default curve, between", {}, 3, 0.5f, {0.5f, 0.5f, 0}},
        {"one point is no curve", {{5.0f, 9.0f}}, 3, 0.5f, {0.5f, 0.5f, 0}},
        {"curve", {{0.0f, 0.0f}, {10.0f, 2.0f}}, 3, 2.5f, {0.5f, 0.5f, 0}},
        {"clamped below", {{0.0f, 0.0f}, {10.0f, 2.0f}}, 3, -5.0f, {1, 0, 0}},
        {"clamped above", {{0.0f, 0.0f}, {10.0f, 2.0f}}, 3, 50.0f, {0, 0, 1}},
        {"flat segment takes its end", {{0.0f, 0.0f}, {0.0f, 2.0f}}, 3, 0.0f, {0, 0, 1}},
        {"one child has no steps", {}, 1, 0.3f, {1}},
    };
    // The range 0 to 2 puts three children at 0, 1 and 2, so 0.5 lies halfway between the first
    // two. With the curve, 2.5 maps to 2.5 / 10 x 2 = 0.5 and gives the same weights. Two points
    // at the same input leave no width to divide by, so the end value 2 is taken and selects the
    // last child.
    for (const Case& c : cases) {
        NodeWorld w(NodeSet("UIDrivenBlend", Driven("MyBlend", 3, 0.0f, 2.0f, c.points),
                            std::vector<float>(c.children, 1.0f)));
        w.controller.Set("MyBlend", c.value);
        ASSERT_TRUE(w.node->Update()) << c.what;
        ExpectWeights(w.Weights(), c.weights, c.what);
    }

    // The built-in speed is divided by its range; the raw value is kept.
    NodeWorld speed(NodeSet("UIDrivenBlend", Driven("CharacterSpeed", 3, 0.0f, 1.0f), {1, 1, 1}));
    // Set takes the value and then its range, so the driver reads 3 / 6 = 0.5, the middle of 0 to
    // 1 and so the second of three children.
    speed.controller.Set("CharacterSpeed", 3.0f, 6.0f);
    ASSERT_TRUE(speed.node->Update());
    ExpectWeights(speed.Weights(), {0, 1, 0}, "speed 3 of 6");
    EXPECT_EQ(static_cast<anmDrivenBlendNode*>(speed.node)->GetState()->rawSpeed, 3.0f);

    // While inactive a held value stands in for a driver that does not answer by hash.
    NodeWorld held(NodeSet("UIDrivenBlend", Driven("CharacterSpeed", 3, 0.0f, 1.0f, {}, 0x1), {1, 1, 1}));
    // Flag 0x1 turns on holding. The first update stores 0; the driver then moves to 1, yet the
    // weights stay on the first child.
    held.controller.Set("CharacterSpeed", 0.0f, 1.0f);
    ASSERT_TRUE(held.node->Update());
    held.controller.Set("CharacterSpeed", 1.0f, 1.0f);
    ASSERT_TRUE(held.node->Update());
    ExpectWeights(held.Weights(), {1, 0, 0}, "held value");
    held.node->AddFlags(kAnmNodeFinished);
    EXPECT_FALSE(held.node->Update());
}

TEST(AnmDrivenNodes, TwoDimensionalLimitsAreDegreesAndACrossingEases) {
    Block b{.name = "TwoDimensionalDrivenBlendNodeData"};
    // The block has one limit pair at 56 with its count at 64 and no triangles, because the test
    // calls LimitDirection directly and not through Update.
    b.Put<uint64_t>(0, H("MyX")).Put<uint64_t>(8, H("MyY")).Put<int32_t>(64, 1).Put<uint64_t>(40, 0);
    b.bytes.resize(88);
    b.Array(56, std::vector<float>{30.0f, -30.0f}); // no directions between -30 and 30 degrees
    NodeWorld w(NodeSet("UI2DBlend", b, {1}));
    auto* node = static_cast<anmTwoDimensionalDrivenBlendNode*>(w.node);
    auto* s = node->GetState();
    ASSERT_NE(s->limitFlags & anmTwoDimensionalDrivenBlendNode::kLimitsPresent, 0);
    // Angles are measured from the +y axis towards +x, so the sine is x and the cosine is y; the
    // factor turns degrees into radians.
    const auto at = [](float degrees) {
        const float r = degrees * 0.017453292f;
        return std::pair{std::sin(r), std::cos(r)};
    };
    const auto [ux, uy] = at(30.0f);
    // The held pair tells from which side the barred range is entered. At 30 degrees it makes the
    // positive bound the held side, so 10 degrees moves to 30.
    s->heldX = ux, s->heldY = uy;
    auto [x, y] = at(10.0f);
    node->LimitDirection(*node->Data(), &x, &y);
    EXPECT_NEAR(x, ux, 1e-5f) << "snapped to the nearer bound, on the held side";
    EXPECT_NEAR(y, uy, 1e-5f);
    auto [ox, oy] = at(45.0f);
    const float inX = ox, inY = oy;
    node->LimitDirection(*node->Data(), &ox, &oy);
    EXPECT_EQ(ox, inX) << "outside the range: unchanged";
    EXPECT_EQ(oy, inY);

    // The easing depends on the frame step. At 1/60 s the first call covers 0.15 of the way: x
    // goes from 0.5 towards -0.5 and lands on 0.5 - 0.15 = 0.35, while y is cos 30 at both ends
    // and stays near 0.866.
    TimeGroupSteps[0] = 1.0f / 60.0f;
    auto [cx, cy] = at(-10.0f);
    // -10 degrees belongs to the -30 bound, across the middle from the held pair. The easing is
    // expected to start at the 30-degree pair, so the call at 45 degrees must not have moved it.
    node->LimitDirection(*node->Data(), &cx, &cy);
    const auto [lx, ly] = at(-30.0f);
    EXPECT_NE(s->limitFlags & anmTwoDimensionalDrivenBlendNode::kTransitionRunning, 0);
    EXPECT_NEAR(cx, ux + 0.15f * (lx - ux), 1e-4f) << "crossing the middle eases from the held pair";
    EXPECT_NEAR(cy, uy + 0.15f * (ly - uy), 1e-4f);
    // The step array is global, so it goes back to 0 for the tests that follow.
    TimeGroupSteps[0] = 0.0f;
}

TEST(AnmDrivenNodes, TwoDimensionalTrianglesTakeTheFirstOnAnEdgeAndTheNearestOutside) {
    // Two triangles sharing the edge (1,0)-(0,1).
    Block b{.name = "TwoDimensionalDrivenBlendNodeData"};
    b.Put<uint64_t>(0, H("MyX")).Put<uint64_t>(8, H("MyY")).Put<int32_t>(48, 2).Put<uint64_t>(40, 0);
    b.bytes.resize(88);
    b.Array(24, std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1});
    b.Array(40, std::vector<int32_t>{0, 1, 2, 1, 3, 2});
    NodeWorld w(NodeSet("UI2DBlend", b, {1, 1, 1, 1}));
    struct Case {
        const char* what;
        float x, y;
        std::vector<float> weights;
    } cases[] = {
        {"inside the first", 0.25f, 0.25f, {0.5f, 0.25f, 0.25f, 0}},
        {"inside the second", 0.75f, 0.75f, {0, 0.25f, 0.25f, 0.5f}},
        {"on the shared edge: the first", 0.5f, 0.5f, {0, 0.5f, 0.5f, 0}},
        {"outside: the nearest corner", -1.0f, -1.0f, {1, 0, 0, 0}},
        {"outside, nearer the second", 2.0f, 2.0f, {0, 0, 0, 1}},
    };
    // In the second triangle (0.75, 0.75) gives corner 3 the weight 0.75 + 0.75 - 1 = 0.5 and
    // corners 1 and 2 0.25 each. Outside both triangles nothing is extrapolated: one corner gets
    // 1, so no weight turns negative.
    for (const Case& c : cases) {
        w.controller.Set("MyX", c.x);
        w.controller.Set("MyY", c.y);
        ASSERT_TRUE(w.node->Update()) << c.what;
        ExpectWeights(w.Weights(), c.weights, c.what);
    }
    float weight[3];
    // Data without triangles gives -1, which a caller has to rule out before using the result as
    // an index.
    anmTwoDimensionalData none{};
    EXPECT_EQ(anmTwoDimensional_FindTriangle(none, 0, 0, weight), -1);
}

// Corners past the 32nd child and past the last one: the far corners get their weights, a
// corner without a child gets none, and a new triangle clears the old corners.
TEST(AnmDrivenNodes, TwoDimensionalCornersPastTheFirstChildrenAndPastTheLast) {
    // There are 46 positions for 40 children. Those not placed below sit at (50, 50), far from
    // both triangles, so a mixed-up index gives visibly wrong weights.
    std::vector<float> positions(2 * 46, 50.0f);
    const auto place = [&](int i, float x, float y) { positions[2 * i] = x, positions[2 * i + 1] = y; };
    place(36, 0, 0), place(1, 1, 0), place(38, 0, 1);
    // Corner 45 has a position but no child, since the tree built below has children 0 to 39.
    place(3, 2, 0), place(45, 3, 0), place(34, 2, 1);
    Block b{.name = "TwoDimensionalDrivenBlendNodeData"};
    b.Put<uint64_t>(0, H("MyX")).Put<uint64_t>(8, H("MyY")).Put<int32_t>(48, 2).Put<uint64_t>(40, 0);
    b.bytes.resize(88);
    b.Array(24, positions);
    b.Array(40, std::vector<int32_t>{36, 1, 38, 3, 45, 34});
    NodeWorld w(NodeSet("UI2DBlend", b, std::vector<float>(40, 1.0f)));
    const auto expect = [&](float x, float y, std::vector<std::pair<int, float>> set, const char* what) {
        w.controller.Set("MyX", x);
        w.controller.Set("MyY", y);
        ASSERT_TRUE(w.node->Update()) << what;
        // All 40 weights are compared, so a weight left on 36, 1 or 38 by the first triangle fails
        // the second check.
        std::vector<float> want(40, 0.0f);
        for (auto [i, v] : set) want[size_t(i)] = v;
        ExpectWeights(w.Weights(), want, what);
    };
    expect(0.25f, 0.25f, {{36, 0.5f}, {1, 0.25f}, {38, 0.25f}}, "first triangle");
    // By position the weights are 0.5, 0.25 and 0.25. The quarter of corner 45 is dropped and the
    // other two are not scaled up, so the sum is 0.75.
    expect(2.25f, 0.25f, {{3, 0.5f}, {34, 0.25f}}, "second triangle, one corner without a child");
}

// --- selection ----------------------------------------------------------------------------

Block SelectionFloat(std::vector<float> thresholds, float transition, uint32_t flags) {
    // Thresholds go at 24 with their count at 8, the transition time at 12 and the mode bits at
    // 16, where 0x10 picks the nearest threshold and 0x1 latches the first choice.
    Block b{.name = "SelectionBlendNodeDataFloat"};
    b.Put<uint64_t>(0, H("MyChoice")).Put<int32_t>(8, int32_t(thresholds.size())).Put<float>(12, transition);
    b.Put<uint32_t>(16, flags).Put<uint64_t>(24, 0);
    return b.Array(24, thresholds);
}

TEST(AnmSelectionNodes, FloatSelectionCrossFadesAndAChangeWaitsForTheTransition) {
    TimeGroupSteps[0] = 0.1f;
    NodeWorld w(NodeSet("UISelectionBlendFloat", SelectionFloat({0.0f, 1.0f, 2.0f}, 0.2f, 0), {1, 1, 1}));
    w.controller.Set("MyChoice", 0.0f);
    // Per frame: the driver's value, then the weights after the update (h = 0.2, steps of 0.1).
    struct Frame {
        float value;
        std::vector<float> weights;
    } frames[] = {
        {0.0f, {1, 0, 0}},       // the first choice at once
        {1.0f, {1, 0, 0}},       // m = 0: the new child eases in from 0
        {2.0f, {0.5f, 0.5f, 0}}, // m = 0.5; the change to 2 waits
        {2.0f, {0, 1, 0}},       // m = 1: the transition ends
        {2.0f, {0, 1, 0}},       // the waiting change starts, m = 0
        {2.0f, {0, 0.5f, 0.5f}},
    };
    // The rows are consecutive frames of one node and cannot be reordered. The driver reaches 2 in
    // frame 2, during the change from child 0 to 1; child 2 first gains weight in frame 5, after
    // that change has ended and its own has begun at m = 0.
    for (size_t i = 0; i < std::size(frames); ++i) {
        w.controller.Set("MyChoice", frames[i].value);
        ASSERT_TRUE(w.node->Update());
        ExpectWeights(w.Weights(), frames[i].weights, "frame " + std::to_string(i));
    }

    // Transition time 0 switches at once; ordered mode falls back to child 0 above every
    // threshold; the nearest mode takes the lower of equals; latching keeps the first value.
    struct Case {
        const char* what;
        uint32_t flags;
        float first, then;
        std::vector<float> weights;
    } cases[] = {
        {"at once", 0, 0.0f, 2.0f, {0, 0, 1}},
        {"ordered: above every threshold", 0, 0.0f, 5.0f, {1, 0, 0}},
        {"ordered: the first at or above", 0, 0.0f, 0.5f, {0, 1, 0}},
        {"nearest: the lower of equals", 0x10, 0.0f, 1.5f, {0, 1, 0}},
        {"latched", 0x1, 2.0f, 0.0f, {0, 0, 1}},
    };
    // Ordered mode takes the first threshold not below the value: 0.5 picks child 1, and 5 finds
    // none. In nearest mode 1.5 is equally far from 1 and 2 and picks child 1. With no transition
    // the second update already shows the final weights.
    for (const Case& c : cases) {
        NodeWorld s(
            NodeSet("UISelectionBlendFloat", SelectionFloat({0.0f, 1.0f, 2.0f}, 0.0f, c.flags), {1, 1, 1}));
        s.controller.Set("MyChoice", c.first);
        ASSERT_TRUE(s.node->Update());
        s.controller.Set("MyChoice", c.then);
        ASSERT_TRUE(s.node->Update());
        ExpectWeights(s.Weights(), c.weights, c.what);
    }
    TimeGroupSteps[0] = 0.0f;
}

TEST(AnmSelectionNodes, IntegerAndEnumPickOneChildAndNothingBeyondTheChildren) {
    // The layouts differ: the enum block has its driver hash at 8, count at 16 and values at 24,
    // the int block at 0, 8 and 16, with flags at 28. The flags argument is ignored for the enum
    // block.
    const auto ints = [](const char* name, std::vector<int32_t> values, uint32_t flags) {
        Block b{.name = name};
        if (std::string(name) == "SelectionBlendNodeDataEnum") {
            b.Put<uint64_t>(8, H("MyInt")).Put<int32_t>(16, int32_t(values.size())).Put<uint64_t>(24, 0);
            return b.Array(24, values);
        }
        b.Put<uint64_t>(0, H("MyInt")).Put<int32_t>(8, int32_t(values.size())).Put<uint32_t>(28, flags);
        return b.Array(16, values);
    };
    // The controller carries floats, so the integer travels as its bit pattern and not as a
    // converted number. -3 seen as a float is a NaN, so such a value must be copied back to an
    // integer before it is compared.
    const auto asFloat = [](int32_t v) {
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    };
    struct Case {
        const char* what;
        const char* type;
        const char* block;
        std::vector<int32_t> values;
        uint32_t flags;
        int32_t driver;
        size_t children;
        std::vector<float> weights;
    } cases[] = {
        {"int ordered", "UISelectionBlendInt", "SelectionBlendNodeDataInt", {-5, 0, 7}, 0, 3, 3, {0, 0, 1}},
        {"int ordered: none at or above",
         "UISelectionBlendInt",
         "SelectionBlendNodeDataInt",
         {-5, 0, 7},
         0,
         9,
         3,
         {1, 0, 0}},
        {"int nearest",
         "UISelectionBlendInt",
         "SelectionBlendNodeDataInt",
         {-5, 0, 7},
         0x10,
         -3,
         3,
         {1, 0, 0}},
        {"int past the children writes nothing",
         "UISelectionBlendInt",
         "SelectionBlendNodeDataInt",
         {-5, 0, 7},
         0,
         7,
         2,
         {0.5f, 0.5f}},
        {"enum equal", "UISelectionBlendEnum", "SelectionBlendNodeDataEnum", {4, 9, 2}, 0, 2, 3, {0, 0, 1}},
        {"enum no match",
         "UISelectionBlendEnum",
         "SelectionBlendNodeDataEnum",
         {4, 9, 2},
         0,
         5,
         3,
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        NodeWorld w(NodeSet(c.type, ints(c.block, c.values, c.flags), std::vector<float>(c.children, 1.0f)));
        // Starting from 0.5 tells a written weight from one left alone. In the case with two
        // children, 7 selects index 2, which has no child, and both stay at 0.5 where a fallback
        // to child 0 would give 1 and 0.
        for (anmNode* n : w.Children()) n->weight = 0.5f;
        w.controller.Set("MyInt", asFloat(c.driver));
        ASSERT_TRUE(w.node->Update()) << c.what;
        // In nearest mode -3 is 2 away from -5 and 3 away from 0, so child 0 wins; in ordered mode
        // 3 passes -5 and 0 and stops at 7.
        ExpectWeights(w.Weights(), c.weights, c.what);
    }
}

TEST(AnmSelectionNodes, DrivenChoiceWeightsIntervalsOnlyForKindOne) {
    Block b{.name = "DrivenChoiceNodeData"};
    b.Put<uint64_t>(0, H("MyChoice")).Put<int32_t>(24, 3).Put<uint32_t>(28, 0).Put<uint64_t>(16, 0);
    // The second field is the value a child stands for, and borders lie halfway between
    // neighbours: child 0 up to 1, child 1 from 1 to 3, child 2 from 3 on, though not as far as 9.
    // The fourth child has no record and gets 0.
    std::vector<anmDrivenChoiceRecord> records = {{0, 0.0f, 0}, {0, 2.0f, 0}, {0, 4.0f, 0}};
    b.Array(16, records);
    NodeWorld w(NodeSet("UIDrivenChoice", b, {1, 1, 1, 1}));
    struct Case {
        float value;
        uint32_t kind;
        std::vector<float> weights;
    } cases[] = {
        {0.5f, 1, {1, 0, 0, 0}}, {1.0f, 1, {1, 1, 0, 0}}, // the midpoint belongs to both
        {9.0f, 1, {0, 0, 0, 0}}, {3.5f, 1, {0, 0, 1, 0}},
        {0.5f, 2, {0, 0, 1, 0}}, // another kind leaves the weights
    };
    // The cases share one node and run in order. The last one passes because the weights of the
    // 3.5 case before it are still in place.
    for (const Case& c : cases) {
        w.controller.Set("MyChoice", c.value, 0.0f, c.kind);
        ASSERT_TRUE(w.node->Update());
        ExpectWeights(w.Weights(), c.weights, std::to_string(c.value) + " kind " + std::to_string(c.kind));
    }
}

// --- random and mood lists ----------------------------------------------------------------

bool g_soldier = false;
// The hooks below are lambdas without captures, so the tests steer them through globals and have
// to set them back. Mood n is bit n - 1 of this mask.
uint32_t g_moods = 0;

TEST(AnmSelectionNodes, RandomListsPickByWeightAndSoldiersPickAlike) {
    const auto random = [](std::vector<float> weights, uint32_t repick) {
        Block b{.name = "RandomSelectNodeData"};
        b.Put<uint32_t>(4, repick).Put<uint32_t>(16, uint32_t(weights.size())).Put<uint64_t>(8, 0);
        b.bytes.resize(24);
        return b.Array(8, weights);
    };
    {
        NodeWorld zero(NodeSet("UIRandomBlend", random({0.0f, 0.0f}, 0), {1, 1}));
        ASSERT_TRUE(zero.node->Update());
        ExpectWeights(zero.Weights(), {1, 0}, "a sum of 0 picks child 0");
        NodeWorld only(NodeSet("UIRandomBlend", random({0.0f, 0.0f, 3.0f}, 0), {1, 1, 1}));
        ASSERT_TRUE(only.node->Update());
        ExpectWeights(only.Weights(), {0, 0, 1}, "the one weighted child");
    }

    // With the shared random state two soldiers' lists made in one frame pick alike; a pick
    // follows each loop of the first player.
    anmSeamHooks hooks{};
    hooks.soldierSharedRandom = [](goGameObject*) { return g_soldier; };
    anmSeams_Install(&hooks);
    g_soldier = true;
    std::vector<int32_t> first, second;
    // Both runs build a new list in the same frame, so generators seeded from the frame number
    // give the same sequence, for the pick at construction as well as the one after the loop.
    for (int run = 0; run < 2; ++run) {
        NodeWorld w(
            NodeSet("UIRandomBlend", random(std::vector<float>(8, 1.0f), 1), std::vector<float>(8, 1.0f)));
        auto* list = static_cast<anmRandomListNode*>(w.node);
        std::vector<int32_t>& picks = run == 0 ? first : second;
        // Read before any Update: the first pick is made while the node is built, so the hook must
        // be installed before NodeWorld.
        picks.push_back(list->GetSelected());
        const uint32_t frame = FrameRegion_FrameNumber();
        RanmarState g;
        // Ranmar takes two seeds, the first from 0 to 31328 and the second from 0 to 30081. The
        // frame number is split into remainder and quotient to fit: frame 31330 gives 1 and 1.
        Ranmar_Init(&g, int32_t(frame % 31329u), int32_t((frame / 31329u) % 30082u));
        EXPECT_EQ(list->GetSelected(), int32_t(Ranmar::Next(&g) * 8.0f))
            << "drawn from the frame's generator";
        anmPlayer* tracked = w.Player(0);
        // The time falls once, from 0.5 to 0.1, and that fall is the loop that brings a new pick.
        for (float t : {0.2f, 0.5f, 0.1f, 0.6f}) {
            tracked->time = t;
            ASSERT_TRUE(list->Update());
        }
        picks.push_back(list->GetSelected());
        EXPECT_EQ(list->GetState()->lastTime, 0.6f);
    }
    EXPECT_EQ(first, second);
    g_soldier = false;
    anmSeams_Install(nullptr);
}

TEST(AnmSelectionNodes, MoodListsFollowTheSoldiersMoodsAndKeepTheirChoiceWithoutOne) {
    const auto moods = [](std::vector<const char*> names, uint32_t mode) {
        Block b{.name = "MoodSelectNodeData"};
        std::vector<anmMoodItem> items;
        for (const char* n : names) items.push_back({H(n), 0});
        b.Put<uint32_t>(4, mode).Put<uint32_t>(24, uint32_t(items.size())).Put<uint64_t>(16, 0);
        b.bytes.resize(32);
        return b.Array(16, items);
    };
    anmSeamHooks hooks{};
    // The mask and the result are separate answers: a soldier with no mood selects the default
    // item, while no soldier leaves the choice as it was.
    hooks.soldierMoods = [](goGameObjectController*, uint32_t* mask) {
        *mask = g_moods;
        return g_soldier;
    };
    hooks.moodBit = [](uint64_t hash) -> uint8_t {
        // Mood numbers start at 1, which leaves 0 for names that are no mood, such as Default.
        return hash == H("Angry") ? 3 : hash == H("Calm") ? 5 : 0;
    };
    anmSeams_Install(&hooks);
    NodeWorld w(NodeSet("UIMoodBlend", moods({"Calm", "Default", "Angry"}, 0), {1, 1, 1}));
    auto* list = static_cast<anmMoodListNode*>(w.node);
    EXPECT_EQ(list->GetState()->reselect, 0u) << "the state block starts zeroed";
    ASSERT_TRUE(list->Update());
    ExpectWeights(w.Weights(), {0, 1, 0}, "no soldier: the default item stays");
    g_soldier = true;
    g_moods = 1u << 2; // mood 3
    ASSERT_TRUE(list->Update());
    ExpectWeights(w.Weights(), {0, 0, 1}, "angry");
    g_soldier = false;
    g_moods = 0;
    ASSERT_TRUE(list->Update());
    ExpectWeights(w.Weights(), {0, 0, 1}, "without a soldier the choice stays");
    g_soldier = true;
    // Both moods are set. Angry has the lower bit, but Calm comes first in the list, so the list
    // order decides and not the bit order.
    g_moods = (1u << 2) | (1u << 4);
    ASSERT_TRUE(list->Update());
    ExpectWeights(w.Weights(), {1, 0, 0}, "the first item with a mood the soldier has");
    g_moods = 0;
    ASSERT_TRUE(list->Update());
    ExpectWeights(w.Weights(), {0, 1, 0}, "no mood: the default");
    g_soldier = false;
    anmSeams_Install(nullptr);
}

// --- feather and additive -----------------------------------------------------------------

TEST(AnmLayerNodes, FeatherWeightsAndChannels) {
    // Channels are pairs of words, joints first and floats after them: with 2 joints and 1 float,
    // the joints are 3 and 4 and the float channel is 9. The counts are at 24 and 28, and bit 0 of
    // the flags at 32 selects the single state.
    const auto feather = [](const char* driver, uint8_t flags) {
        Block b{.name = "FeatherBlendNodeData"};
        b.Put<uint64_t>(16, H(driver)).Put<int32_t>(24, 2).Put<uint32_t>(28, 1).Put<uint8_t>(32, flags);
        b.bytes.resize(40);
        return b.Array(0, std::vector<uint32_t>{3, 0, 4, 0, 9, 0});
    };
    NodeWorld placeholder(NodeSet("UIFeatherBlend", feather("Driver", 0), {1, 1}));
    auto* node = placeholder.node;
    placeholder.Children()[1]->weight = 0.25f;
    node->weight = 0.5f;
    node->fadedWeight = 0.5f;
    ASSERT_TRUE(node->Update());
    ExpectWeights(placeholder.Weights(), {1, 0.25f}, "the placeholder leaves the layer's weight");
    EXPECT_EQ(node->GetFeatherWeight(), 0.25f);
    ASSERT_EQ(node->GetFeatherJointCount(), 2);
    ASSERT_EQ(node->GetFeatherFloatCount(), 1);
    EXPECT_EQ(*static_cast<const uint32_t*>(node->GetFeatherJoints()), 3u);
    EXPECT_EQ(*static_cast<const uint32_t*>(node->GetFeatherFloats()), 9u);

    for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        NodeWorld w(NodeSet("UISingleStateFeatherBlend", feather("MyLayer", flags), {1, 1}));
        // The start value is here overwritten with 1: with a real driver the strength comes from
        // GetFeatherWeight and not from the child's weight.
        w.Children()[1]->weight = 0.25f;
        ASSERT_TRUE(w.node->Update());
        ExpectWeights(w.Weights(), {1, 1}, "a driven feather weights both");
        w.controller.Set("MyLayer", 1.0f, 4.0f);
        // This first read is the one that single state keeps, so it has to come before the driver
        // changes: 1 / 4 = 0.25 then stays when the driver says 0.5.
        EXPECT_EQ(w.node->GetFeatherWeight(), 0.25f) << "divided by the range";
        w.controller.Set("MyLayer", 0.5f);
        EXPECT_EQ(w.node->GetFeatherWeight(), flags != 0 ? 0.25f : 0.5f) << "single state keeps the first";
    }
}

TEST(AnmLayerNodes, AdditiveLayersTakeTheDriver) {
    struct Case {
        const char* what;
        const char* driver;
        bool controller;
        std::vector<float> weights;
    } cases[] = {
        {"no driver", "None", false, {1, 1, 1}},
        {"no controller silences the layers", "CharacterSpeed", false, {1, 0, 0}},
        {"built-in speed over its range", "CharacterSpeed", true, {1, 0.5f, 0.5f}},
        {"a named driver plays the layers fully", "MyLayer", true, {1, 1, 1}},
    };
    // The first child is the base and keeps weight 1 in all cases; the layers after it react. The
    // built-in speed gives 2 / 4 = 0.5, while the named driver's 0.1 is not used as a weight.
    for (const Case& c : cases) {
        NodeWorld w(NodeSet("UIAdditiveBlend",
                            Block{.name = "AdditiveBlendNodeData"}.Put<uint64_t>(0, H(c.driver)), {1, 1, 1}),
                    c.controller);
        w.controller.Set("CharacterSpeed", 2.0f, 4.0f);
        w.controller.Set("MyLayer", 0.1f);
        ASSERT_TRUE(w.node->Update()) << c.what;
        ExpectWeights(w.Weights(), c.weights, c.what);
    }
}

// --- synchronisation ----------------------------------------------------------------------

// A speed-scaling parent answering fixed inputs.
class ScalingNode : public anmMatrixArrayPlayList {
public:
    using anmMatrixArrayPlayList::anmMatrixArrayPlayList;
    // The desired speed is limited to 1..2 and divided by the reference: 3 becomes 2, and 2 / 4 =
    // 0.5 halves the rates of the unscaled case.
    bool ReadSpeedScalingInputs(float* desired, float* maximum, float* minimum, float* reference) override {
        *desired = 3.0f, *maximum = 2.0f, *minimum = 1.0f, *reference = reference_;
        return true;
    }
    float reference_ = 4.0f;
};

TEST(AnmDrivenSync, RatesByCycleFollowTheWeightedMeanAndTheSpeedScaling) {
    struct Case {
        const char* what;
        std::vector<float> durations, weights;
        float nodeRate;
        bool scaled;
        std::vector<float> rates;
    } cases[] = {
        {"cycles 1 and 2", {1, 2}, {1, 1}, 1.0f, false, {2.0f / 3.0f, 4.0f / 3.0f}},
        {"weighted", {1, 2}, {3, 1}, 1.0f, false, {0.8f, 1.6f}},
        {"a zero cycle keeps the node rate", {1, 0}, {1, 1}, 0.5f, false, {0.5f, 0.5f}},
        {"speed scaling 3 in 1..2 over 4", {1, 2}, {1, 1}, 1.0f, true, {1.0f / 3.0f, 2.0f / 3.0f}},
    };
    // A child's rate is its cycle over the weighted mean cycle, times the node's rate, so clips of
    // different length finish together. Cycles 1 and 2 with weights 3 and 1 have the mean (3 x 1 +
    // 1 x 2) / 4 = 1.25, giving 0.8 and 1.6. With a cycle of 0 both children run at the node's
    // rate.
    for (const Case& c : cases) {
        NodeWorld w(NodeSet("UIDrivenBlend", Driven("MyBlend", 2, 0, 1), c.durations));
        if (c.scaled) {
            // Only the scaling node's type is read from its definition.
            static anmAnimGroup scalingGroup;
            // The group is static because the scaling node points to it until the world is
            // destroyed, after this block has ended; it is filled anew for a scaled case.
            scalingGroup = *w.tree.Group(0);
            scalingGroup.nodeType = StringHash32NoCase("UISpeedScalingBlend");
            auto* scaling = w.tree.animator->NewPlayList<ScalingNode>(kAnmNodePostProcess, w.tree.animator);
            ASSERT_NE(scaling, nullptr);
            scaling->entry = &scalingGroup;
            w.tree.animator->RemoveChild(w.node);
            scaling->AddChildBack(w.node);
            w.tree.animator->AddChildBack(scaling);
        }
        std::vector<anmNode*> children = w.Children();
        for (size_t i = 0; i < children.size(); ++i) children[i]->weight = c.weights[i];
        w.node->rate = c.nodeRate;
        // Called directly, since an Update would replace the weights set above with those of the
        // driver.
        static_cast<anmBaseDrivenBlendNode*>(w.node)->SyncRatesByCycle();
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_NEAR(children[i]->rate, c.rates[i], 1e-5f) << c.what;
    }
}

TEST(AnmDrivenSync, PhaseMarkersGiveSegmentsAndPlayersInStepStayPut) {
    // Clips of 2, 4 and 3 seconds with a marker at 1, a marker at 2 and none: a is split into 0..1
    // and 1..2, b into 0..2 and 2..4, and the third clip stays whole.
    NodeWorld w(
        NodeSet("UIDrivenBlend", Driven("MyBlend", 3, 0, 1, {}, 0x2), {2, 4, 3}, {{1.0f}, {2.0f}, {}}));
    anmPlayer* a = w.Player(0);
    anmPlayer* b = w.Player(1);
    struct Segment {
        anmPlayer* player;
        float time;
        uint32_t segment;
        float start, end;
    } segments[] = {
        {a, 0.5f, 0, 0.0f, 1.0f},
        {a, 1.5f, 1, 1.0f, 2.0f},           // past the last marker: the clip's length
        {w.Player(2), 2.0f, 0, 0.0f, 3.0f}, // no markers: one segment
    };
    for (const Segment& s : segments) {
        EXPECT_EQ(anmPhaseMarkers_SegmentAt(s.player, s.time), s.segment) << s.time;
        EXPECT_EQ(anmPhaseMarkers_SegmentStart(s.player, s.segment), s.start) << s.time;
        EXPECT_EQ(anmPhaseMarkers_SegmentEnd(s.player, s.segment), s.end) << s.time;
    }

    // Marker counts differ between children, so an index taken from one player can be too large
    // for another; the whole clip, 0 to 3, is then the answer.
    EXPECT_EQ(anmPhaseMarkers_SegmentStart(w.Player(2), 1), 0.0f)
        << "a segment past the markers of the player";
    EXPECT_EQ(anmPhaseMarkers_SegmentEnd(w.Player(2), 1), 3.0f);

    auto* node = static_cast<anmBaseDrivenBlendNode*>(w.node);
    w.Player(2)->weight = 0.0f;
    a->weight = 0.75f;
    b->weight = 0.25f;
    a->time = 0.5f;
    b->time = 3.0f;
    // a stands at half of its segment 0..1. b moves from 3.0 to half of its own first segment,
    // 0..2, which is 1.0. The mean segment is 0.75 x 1 + 0.25 x 2 = 1.25, so the rates are 1 /
    // 1.25 and 2 / 1.25.
    node->SyncRatesByMarkers();
    EXPECT_EQ(a->time, 0.5f);
    EXPECT_EQ(b->time, 1.0f) << "the first update moves b to a's phase in its own segment";
    // previousTime moves along with time, so the jump does not look like playback from 3.0 back to
    // 1.0.
    EXPECT_EQ(b->previousTime, 1.0f);
    EXPECT_NEAR(a->rate, 0.8f, 1e-5f);
    EXPECT_NEAR(b->rate, 1.6f, 1e-5f);

    // All three stand at 0.6 of their segments: 0.6 / 1, 1.2 / 2 and 1.8 / 3. Setting b to 1.5
    // later makes its phase 0.75, far enough off to be pulled back to 1.2.
    a->time = 0.6f;
    b->time = 1.2f;
    w.Player(2)->time = 1.8f;
    node->SyncRatesByMarkers();
    EXPECT_EQ(b->time, 1.2f) << "players in step are not moved";
    b->time = 1.5f;
    node->SyncRatesByMarkers();
    EXPECT_NEAR(b->time, 1.2f, 1e-5f) << "out of step: moved again";
}

TEST(AnmDrivenSync, PlayersPastTheFortyEighthKeepTheirRateAndTime) {
    std::vector<float> durations;
    // The lengths differ, from 1.00 to 1.48, so synchronising gives rates that are not simply 1.
    for (int i = 0; i < 49; ++i) durations.push_back(1.0f + 0.01f * float(i));
    NodeWorld w(NodeSet("UIDrivenBlend", Driven("MyBlend", 49, 0, 1, {}, 0x2), durations));
    anmPlayer* last = w.Player(48);
    // Values unlike a fresh player's, so a write to player 48 shows. The weight is the one that
    // does change, to 0; rate and time must stay.
    last->rate = 0.5f;
    last->time = 0.3f;
    last->weight = 0.7f;
    w.controller.Set("MyBlend", 0.0f);
    ASSERT_TRUE(w.node->Update());
    EXPECT_EQ(last->weight, 0.0f) << "children from 48 on are not weighted";
    // Update sets the weights and PropagateRate the rates that depend on them, so the two run in
    // this order.
    ASSERT_TRUE(w.node->PropagateRate());
    EXPECT_EQ(last->rate, 0.5f);
    EXPECT_EQ(last->time, 0.3f);
    EXPECT_FALSE(last->HasFlags(kAnmNodeSyncedByParent));
    EXPECT_TRUE(w.Player(47)->HasFlags(kAnmNodeSyncedByParent));
    EXPECT_NE(w.Player(47)->rate, 1.0f) << "the first 48 are synchronised";
}

} // namespace
