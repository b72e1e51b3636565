// The user-constant animator (kind 9): a float animator whose channels drive shader parameters
// of its object's materials. The set's constant table groups channels under parameter keys; an
// evaluation writes every animated group into each target material, over the parameter's default
// block word by word where it has one. At most 16 materials are driven. Its client's tick.
#pragma once

#include "anim/tree/anm_simple.h"

#include <cstdint>

constexpr int32_t kAnmUserConstTargets = 16;
/// Parameter groups one evaluation gathers at most.
constexpr int32_t kAnmUserConstItems = 64;

/// A group record of the constant table (20 bytes).
struct anmUserConstGroup {
    uint32_t key[4];
    uint16_t firstChannel;
    uint16_t channelCount;
};
static_assert(sizeof(anmUserConstGroup) == 20);

class anmUserConstAnimator : public anmFloat {
public:
    anmUserConstAnimator(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                         const anmAnimatorDescriptor& descriptor);

    void Evaluate(uint32_t advanceFlags) override;
    uint64_t ReserveOutput(uint64_t offset) override;
    void BindOutput(void* buffer) override;
    void InitOutput(void* buffer) override;
    /// Appends a target (nothing when the list is full); a count of 0 or less starts the list.
    void AddTarget(void* target);
    /// Drops every entry of `target`, the others kept in order.
    void RemoveTarget(const void* target);

    uint32_t outputOffset = 0xffffffffu;
    const anmUserConstGroup* groups = nullptr; // the constant table's records, null when refused
    uint32_t groupCount = 0;
    void* targets[kAnmUserConstTargets] = {};
    int32_t targetCount = 0; // 0 or less: collected again at the next evaluation
};

/// A default block (16-byte value, then its u32) with each word whose bit (0x1 ... 0x10) is in
/// `mask` replaced by the animated value of that channel of the group (`values[i]`, i below
/// `available`).
void anmUserConst_MergeDefault(uint32_t block[5], uint32_t mask, const float* values, uint32_t available);
