/*
 * Evaluates and/or lists of AI conditions with small token stacks, beside a few axis and
 * plane-angle helpers. AIConditionExpr_BuildInput lays a list out as operand and operator tokens;
 * AIConditionExpr_Evaluate copies them and lets AIConditionExpr_Reduce pop the copy from its end,
 * so the list is read last condition first. A condition's function runs only when
 * AIConditionToken_Value first needs that token's truth.
 */
#include "lua/api/ai/ai_condition_expr.h"

#include "core/math/scalar.h"
#include "core/system/debug_output.h"

namespace {

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

float RsqrtRefined(float s) {
    return _mm_cvtss_f32(vec4_detail::RsqrtRefined(_mm_set1_ps(s)));
}

float Tidy(float n) {
    if (n > 1.0f) return 1.0f;
    if (n < -1.0f) return -1.0f;
    if (n > -0.0001f && n < 0.0001f) return 0.0f;
    return n;
}

// evaluated must be set: with it clear, AIConditionToken_Value would find no function to call and
// turn a true result into false.
AIConditionToken Computed(bool value) {
    AIConditionToken t;
    t.kind = kAIConditionOperand;
    t.evaluated = 1;
    t.value = value ? 1 : 0;
    return t;
}

bool IsOperator(int32_t kind) {
    return kind == kAIConditionAnd || kind == kAIConditionOr;
}

int32_t Count(const AIConditionTokenStack& s) {
    return s.top + 1;
}

} // namespace

// Equal or neighbouring codes step once past the larger, others twice: (0, 1) gives 2, (1, 2)
// gives 3 % 3 = 0, (0, 2) gives 4 % 3 = 1.
uint8_t AxisCode_RemainingAxis(uint8_t a, uint8_t b) {
    const int i = a & 3, j = b & 3, m = i > j ? i : j;
    const int d = i > j ? i - j : j - i;
    return static_cast<uint8_t>(d <= 1 ? (m + 1) % 3 : (m + 2) % 3);
}

Vec4 Vec4_PlaneDirection(Vec4 p, Vec4 u, Vec4 v) {
    const float qx = Dot3(p, u), qy = Dot3(p, v);
    const float length = qx * qx + qy * qy;
    // length is still squared here, hence the squared limit: a projection shorter than 0.0001
    // gives the zero vector.
    if (length < 0.0001f * 0.0001f) return Vec4_Set(0, 0, 0, 0);
    const float r = RsqrtRefined(length);
    float x = Tidy(qx * r), y = Tidy(qy * r);
    // Tidy may have changed a component, so the pair is brought back to unit length.
    const float l2 = x * x + y * y;
    if (l2 > 1e-30f) {
        const float s = RsqrtRefined(l2);
        x *= s;
        y *= s;
    }
    return Vec4_Set(x, y, 0, 0);
}

Vec4 Vec4_PlaneAngleTurns(Vec4 p, Vec4 u, Vec4 v) {
    const Vec4 d = Vec4_PlaneDirection(p, u, v);
    const float t = Math_Atan2(Vec4_GetY(d), Vec4_GetX(d)) * 0.31830987f;
    // t counts half turns from -1 to 1, and negative ones move up a full turn: direction (0, -1)
    // gives t = -0.5 and 0.5 * 1.5 = 0.75.
    float turns = t >= 0 ? 0.5f * t : 0.5f * (t + 2.0f);
    if (turns >= 1.0f) turns = 0.0f; // single-precision rounding of a tiny negative angle
    return Vec4_Set(turns, turns, turns, turns);
}

AIConditionTokenStack* AIConditionTokenStack_Init(AIConditionTokenStack* stack) {
    for (AIConditionToken& t : stack->tokens) t = AIConditionToken{};
    stack->top = -1;
    return stack;
}

AIConditionTokenStack* AIConditionTokenStack_Copy(AIConditionTokenStack* to,
                                                  const AIConditionTokenStack& from) {
    for (int32_t i = 0; i < kAIConditionTokens; ++i) to->tokens[i] = from.tokens[i];
    to->top = from.top;
    return to;
}

bool AIConditionTokenStack_Push(AIConditionTokenStack* stack, const AIConditionToken& token) {
    if (stack->top < -1 || stack->top + 1 >= kAIConditionTokens) return false;
    stack->tokens[++stack->top] = token;
    return true;
}

AIConditionToken AIConditionTokenStack_Pop(AIConditionTokenStack* stack) {
    if (stack->top < 0 || stack->top >= kAIConditionTokens) return AIConditionToken{};
    return stack->tokens[stack->top--];
}

uint8_t AIConditionToken_Value(AIConditionToken* operand) {
    if (operand->evaluated == 1) return operand->value;
    bool value = false;
    // Without a function or arguments the operand is stored as false. The context goes by address,
    // so operands that share an argument block see each other's changes to it.
    if (operand->evaluate != nullptr && operand->arguments != nullptr)
        value =
            operand->evaluate(operand->condition, operand->arguments->subject, &operand->arguments->context);
    operand->value = value ? 1 : 0;
    operand->evaluated = 1;
    return operand->value;
}

AIConditionToken AIConditionOperator_Apply(const AIConditionToken& op, AIConditionToken* first,
                                           AIConditionToken* second) {
    // Both values are fetched before they are combined, so the second condition runs even when the
    // first already decides the result.
    const uint8_t a = AIConditionToken_Value(first);
    const uint8_t b = AIConditionToken_Value(second);
    return Computed(op.kind == kAIConditionAnd ? (a != 0 && b != 0) : (a != 0 || b != 0));
}

void AIConditionExpr_ApplyToTop(AIConditionTokenStack* operands, const AIConditionToken& op) {
    // The input is read backwards, so the top operand stands further left in the list and is
    // evaluated first.
    AIConditionToken first = AIConditionTokenStack_Pop(operands);
    AIConditionToken second = AIConditionTokenStack_Pop(operands);
    (void)AIConditionTokenStack_Push(operands, AIConditionOperator_Apply(op, &first, &second));
}

void AIConditionExpr_Reduce(AIConditionTokenStack* operands, AIConditionTokenStack* operators,
                            AIConditionTokenStack* input) {
    while (Count(*input) > 0) {
        const AIConditionToken t = AIConditionTokenStack_Pop(input);
        if (t.kind == kAIConditionOperand) {
            (void)AIConditionTokenStack_Push(operands, t);
        } else if (IsOperator(t.kind)) {
            if (Count(*operands) < 2) {
                (void)AIConditionTokenStack_Push(operators, t);
            } else if (Count(*operators) == 0) {
                AIConditionExpr_ApplyToTop(operands, t);
            } else {
                const AIConditionToken& s = operators->tokens[operators->top];
                // A waiting operator that binds as tightly or tighter already has both operands
                // and goes first. In A or B and C, meeting the or applies the and to B and C
                // before A is read; in A and B or C, the or keeps waiting and the and is stacked
                // above it.
                if (s.kind == t.kind || (s.kind == kAIConditionAnd && t.kind == kAIConditionOr)) {
                    AIConditionExpr_ApplyToTop(operands, s);
                    (void)AIConditionTokenStack_Pop(operators);
                }
                (void)AIConditionTokenStack_Push(operators, t);
            }
        }
        // Kind 0 and unknown kinds are ignored.
    }
    while (Count(*operators) > 0) {
        const AIConditionToken op = AIConditionTokenStack_Pop(operators);
        if (Count(*operands) < 2) break; // malformed: nothing to combine
        AIConditionExpr_ApplyToTop(operands, op);
    }
}

AIConditionToken AIConditionExpr_Evaluate(const AIConditionTokenStack& input) {
    AIConditionTokenStack in, operands, operators;
    // Reduce empties its input. The copy also leaves the caller's tokens unevaluated, so a second
    // call runs the conditions again.
    AIConditionTokenStack_Copy(&in, input);
    AIConditionTokenStack_Init(&operands);
    AIConditionTokenStack_Init(&operators);
    AIConditionExpr_Reduce(&operands, &operators, &in);
    if (Count(operands) <= 0) return Computed(false);
    // A lone condition meets no operator, so its function first runs here.
    return Computed(AIConditionToken_Value(&operands.tokens[operands.top]) != 0);
}

bool AIConditionExpr_BuildInput(AIConditionTokenStack* input, const AIConditionListEntry* entries,
                                int32_t count, AIConditionArguments* arguments,
                                AIConditionEvaluateFn evaluate) {
    AIConditionTokenStack_Init(input);
    if (count <= 0 || entries == nullptr) return false;
    if (count > kAIConditionMaxConditions) {
        tb::DebugPrintf("AI condition list of %d conditions refused: at most %d fit\n", count,
                        kAIConditionMaxConditions);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The first entry's connector is ignored. Eight conditions need at most 8 + 7 = 15 of the
        // 16 slots, so these pushes cannot fail.
        if (i > 0 && entries[i].connector <= 1) {
            AIConditionToken op;
            op.kind = entries[i].connector == 0 ? kAIConditionAnd : kAIConditionOr;
            (void)AIConditionTokenStack_Push(input, op);
        }
        AIConditionToken operand;
        operand.kind = kAIConditionOperand;
        operand.condition = entries[i].condition;
        operand.arguments = arguments;
        operand.evaluate = evaluate;
        (void)AIConditionTokenStack_Push(input, operand);
    }
    return true;
}
