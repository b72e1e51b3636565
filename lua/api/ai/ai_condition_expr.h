// Helpers of the AI condition predicates: axis codes, the direction and angle of a vector in the
// plane of two axes, and the evaluator of condition expressions (conditions joined by and/or,
// and binding tighter; every condition evaluated exactly once). The evaluator's stacks live in
// the caller's memory; the conditions themselves are the AI subsystem's, reached through the
// evaluate function the operand tokens carry. Any thread; no state of its own.
//
//   AIConditionTokenStack input;
//   AIConditionTokenStack_Init(&input);
//   if (AIConditionExpr_BuildInput(&input, entries, n, &arguments)) value =
//   AIConditionExpr_Evaluate(input).value;
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// The remaining axis index (0..2) of two axis codes (bits 0-1 read; the sign bit ignored).
uint8_t AxisCode_RemainingAxis(uint8_t a, uint8_t b);
/// (P·U, P·V) normalised in the plane of U and V (components clamped to [-1, 1], tiny ones 0),
/// w 0; the zero vector when P has no length in the plane.
Vec4 Vec4_PlaneDirection(Vec4 p, Vec4 u, Vec4 v);
/// The plane direction's angle from U towards V in turns, [0, 1), in all four components.
Vec4 Vec4_PlaneAngleTurns(Vec4 p, Vec4 u, Vec4 v);

/// An operand's argument block {subject word, context word}.
struct AIConditionArguments {
    uint64_t subject;
    uint64_t context;
};
/// The AI condition of an operand: its truth for the subject, the context word by address.
using AIConditionEvaluateFn = bool (*)(const void* condition, uint64_t subject, uint64_t* context);

enum eAIConditionTokenKind : int32_t {
    kAIConditionEmpty = 0,
    kAIConditionOperand = 1,
    kAIConditionAnd = 6,
    kAIConditionOr = 7,
};

struct AIConditionToken {
    int32_t kind = kAIConditionEmpty;
    const void* condition = nullptr;
    uint8_t evaluated = 0;
    uint8_t value = 0;
    AIConditionArguments* arguments = nullptr;
    AIConditionEvaluateFn evaluate = nullptr;
};

constexpr int32_t kAIConditionTokens = 16;
/// 2n - 1 tokens of n conditions: lists of more are refused.
constexpr int32_t kAIConditionMaxConditions = 8;

struct AIConditionTokenStack {
    AIConditionToken tokens[kAIConditionTokens];
    int32_t top = -1;
};

AIConditionTokenStack* AIConditionTokenStack_Init(AIConditionTokenStack* stack);
AIConditionTokenStack* AIConditionTokenStack_Copy(AIConditionTokenStack* to,
                                                  const AIConditionTokenStack& from);
/// Pushes (false when full: nothing written) and pops (the empty token when empty).
bool AIConditionTokenStack_Push(AIConditionTokenStack* stack, const AIConditionToken& token);
AIConditionToken AIConditionTokenStack_Pop(AIConditionTokenStack* stack);

/// The operand's truth, evaluating it once (a computed result or one without a function: its
/// stored value).
uint8_t AIConditionToken_Value(AIConditionToken* operand);
/// The first operand's value, then the second's; the computed result of and/or.
AIConditionToken AIConditionOperator_Apply(const AIConditionToken& op, AIConditionToken* first,
                                           AIConditionToken* second);
void AIConditionExpr_ApplyToTop(AIConditionTokenStack* operands, const AIConditionToken& op);
void AIConditionExpr_Reduce(AIConditionTokenStack* operands, AIConditionTokenStack* operators,
                            AIConditionTokenStack* input);
/// The input's value as a computed result (the input is copied, not changed); a malformed
/// input (no operand) is false.
AIConditionToken AIConditionExpr_Evaluate(const AIConditionTokenStack& input);

/// A condition list entry: connector 0 and, 1 or (any other: none), and the condition.
struct AIConditionListEntry {
    uint8_t connector;
    const void* condition;
};
/// The input of a list (the first operand, then operator and operand per further entry); false
/// with a log line for an empty list or one of more than 8 conditions (the list is false).
bool AIConditionExpr_BuildInput(AIConditionTokenStack* input, const AIConditionListEntry* entries,
                                int32_t count, AIConditionArguments* arguments,
                                AIConditionEvaluateFn evaluate);
