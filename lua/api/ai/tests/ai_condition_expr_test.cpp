// The AI predicate helpers: the axis-code table, plane directions and angles in turns (their
// clamps and the [0, 1) range), and the condition evaluator: and binds tighter than or, every
// condition is evaluated exactly once in the order the input is consumed, a list of one is
// evaluated, and lists past eight conditions are refused.
#include "lua/api/ai/ai_condition_expr.h"

#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AIConditionHelpers, TheRemainingAxisFollowsTheTableAndIgnoresTheSignBit) {
    const uint8_t table[4][4] = {{1, 2, 1, 2}, {2, 2, 0, 2}, {1, 0, 0, 1}, {2, 2, 1, 1}};
    for (uint8_t i = 0; i < 4; ++i)
        for (uint8_t j = 0; j < 4; ++j) {
            EXPECT_EQ(AxisCode_RemainingAxis(i, j), table[i][j]) << int(i) << " " << int(j);
            EXPECT_EQ(AxisCode_RemainingAxis(uint8_t(i | 8), uint8_t(j | 8)), table[i][j]);
        }
}

TEST(AIConditionHelpers, PlaneAnglesRunFromUTowardsVInTurnsBelowOne) {
    const Vec4 u = Vec4_Set(1, 0, 0, 0), v = Vec4_Set(0, 0, 1, 0);
    const struct {
        Vec4 p;
        float turns;
    } cases[] = {
        {Vec4_Set(2, 0, 0, 0), 0.0f},   {Vec4_Set(0, 0, 3, 0), 0.25f}, {Vec4_Set(-1, 0, 0, 0), 0.5f},
        {Vec4_Set(0, 0, -1, 0), 0.75f}, {Vec4_Set(0, 5, 0, 0), 0.0f}, // perpendicular to both: zero
        {Vec4_Set(1, 0, 1, 0), 0.125f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Vec4_GetX(Vec4_PlaneAngleTurns(c.p, u, v)), c.turns, 1e-5f);
    const Vec4 zero = Vec4_PlaneDirection(Vec4_Set(0, 5, 0, 0), u, v);
    EXPECT_EQ(Vec4_GetX(zero), 0.0f);
    EXPECT_EQ(Vec4_GetY(zero), 0.0f);
    // A second coordinate of 0.00005 of the length is cut to 0: the direction is (1, 0).
    const Vec4 d = Vec4_PlaneDirection(Vec4_Set(1, 0, 0.00005f, 0), u, v);
    EXPECT_EQ(Vec4_GetY(d), 0.0f);
    EXPECT_NEAR(Vec4_GetX(d), 1.0f, 1e-6f);
    const float under = Vec4_GetX(Vec4_PlaneAngleTurns(Vec4_Set(1, 0, -0.01f, 0), u, v));
    EXPECT_GT(under, 0.99f);
    EXPECT_LT(under, 1.0f);
    const float past = Vec4_GetX(Vec4_PlaneAngleTurns(Vec4_Set(-1, 0, -0.01f, 0), u, v));
    EXPECT_GT(past, 0.5f);
    EXPECT_LT(past, 0.51f);
}

// Conditions are indexes into a truth table; each evaluation is noted.
struct Book {
    std::vector<int> order;
    std::vector<bool> truth;
};
Book g_book;
bool Evaluate(const void* condition, uint64_t, uint64_t*) {
    const int index = int(reinterpret_cast<intptr_t>(condition));
    g_book.order.push_back(index);
    return g_book.truth[size_t(index)];
}

int Eval(const std::vector<AIConditionListEntry>& list, bool* value) {
    AIConditionTokenStack input;
    AIConditionArguments arguments{1, 2};
    if (!AIConditionExpr_BuildInput(&input, list.data(), int32_t(list.size()), &arguments, &Evaluate))
        return -1;
    const AIConditionToken result = AIConditionExpr_Evaluate(input);
    *value = result.value != 0;
    EXPECT_EQ(result.condition, nullptr);
    EXPECT_EQ(result.evaluated, 1);
    return 0;
}

const void* C(int i) {
    return reinterpret_cast<const void*>(intptr_t(i));
}

TEST(AIConditionExpr, AndBindsTighterAndEveryConditionIsEvaluatedOnceInInputOrder) {
    constexpr uint8_t kAnd = 0, kOr = 1;
    const struct {
        std::vector<AIConditionListEntry> list;
        std::vector<bool> truth;
        bool value;
        std::vector<int> order;
    } cases[] = {
        {{{0, C(0)}}, {true}, true, {0}},
        {{{0, C(0)}, {kOr, C(1)}, {kAnd, C(2)}}, {true, false, true}, true, {1, 2, 0}}, // c1 or (c2 and c3)
        {{{0, C(0)}, {kOr, C(1)}, {kAnd, C(2)}}, {false, true, false}, false, {1, 2, 0}},
        {{{0, C(0)}, {kAnd, C(1)}, {kOr, C(2)}}, {false, true, true}, true, {0, 1, 2}}, // (c1 and c2) or c3
        {{{0, C(0)}, {kAnd, C(1)}, {kOr, C(2)}}, {true, true, false}, true, {0, 1, 2}},
        {{{0, C(0)}, {kAnd, C(1)}}, {true, false}, false, {0, 1}},
        {{{0, C(0)}, {kAnd, C(1)}, {kAnd, C(2)}, {kOr, C(3)}}, {true, true, true, false}, true, {1, 2, 0, 3}},
    };
    for (const auto& c : cases) {
        g_book = Book{{}, c.truth};
        bool value = false;
        ASSERT_EQ(Eval(c.list, &value), 0);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(g_book.order, c.order);
    }
}

TEST(AIConditionExpr, EmptyAndOverlongListsAreFalseWithoutEvaluating) {
    std::vector<AIConditionListEntry> nine(9, {0, C(0)});
    g_book = Book{{}, {true}};
    bool value = true;
    testsupport::LogCapture log;
    EXPECT_EQ(Eval(nine, &value), -1);
    EXPECT_TRUE(log.Contains("AI condition list of 9 conditions refused"));
    EXPECT_EQ(Eval({}, &value), -1);
    EXPECT_TRUE(g_book.order.empty());
    std::vector<AIConditionListEntry> eight(8, {1, C(0)});
    ASSERT_EQ(Eval(eight, &value), 0);
    EXPECT_TRUE(value);
    EXPECT_EQ(g_book.order.size(), 8u) << "the eight fit in the 16 tokens";
    // A malformed input (operators only) is false.
    AIConditionTokenStack input;
    AIConditionTokenStack_Init(&input);
    AIConditionToken op;
    op.kind = kAIConditionOr;
    AIConditionTokenStack_Push(&input, op);
    AIConditionTokenStack_Push(&input, op);
    EXPECT_EQ(AIConditionExpr_Evaluate(input).value, 0);
}

} // namespace
