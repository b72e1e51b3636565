/*
 * Drives shader parameters of materials from animated float channels. The constructor locates the
 * group records inside the set, the output methods claim, clear and bind a slice of the caller's
 * buffer, and Evaluate finds the target materials, walks the tree to learn which channels are
 * animated, and writes one block per target and gathered group. A group without an animated
 * channel is not gathered, so its parameter is left alone. ReserveOutput has to run before
 * InitOutput and BindOutput, which do nothing while the offset is unset.
 */
#include "anim/tree/anm_user_const.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "anim/tree/anm_player.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <cstring>

namespace {

struct Item {
    const anmUserConstGroup* group;
    uint32_t mask;
};

struct Gather {
    const anmUserConstGroup* groups;
    uint32_t groupCount;
    Item items[kAnmUserConstItems];
    int32_t count = 0;
};

// Finds the first group whose range holds the channel and sets the matching bit in that group's
// item. For a group starting at 10 with 4 channels, channel 12 sets bit 2, mask 0x4. A channel in
// no group is ignored, and one reported twice sets the same bit again.
void NoteChannel(uint32_t channel, void* user) {
    auto* g = static_cast<Gather*>(user);
    for (uint32_t i = 0; i < g->groupCount; ++i) {
        const anmUserConstGroup& r = g->groups[i];
        if (channel < r.firstChannel || channel >= uint32_t(r.firstChannel) + r.channelCount) continue;
        Item* item = nullptr;
        for (int32_t k = 0; k < g->count && item == nullptr; ++k)
            if (g->items[k].group == &r) item = &g->items[k];
        if (item == nullptr) {
            // Once the list is full a new group is dropped, while groups already listed still
            // collect their bits.
            if (g->count == kAnmUserConstItems) return;
            item = &g->items[g->count++];
            *item = {&r, 0};
        }
        const uint32_t bit = channel - r.firstChannel;
        // A shift by 32 or more is undefined, so later channels of a wide group leave no bit in
        // the mask.
        if (bit < 32) item->mask |= 1u << bit;
        return;
    }
}

} // namespace

anmUserConstAnimator::anmUserConstAnimator(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                           const anmAnimatorDescriptor& descriptor)
    : anmFloat(animations, owner, slot, descriptor) {
    animatorKind = 9;
    // The table is the set's: bounded by it before anything reads it.
    const uint64_t size = animations != nullptr ? animations->byteSize : 0;
    const uint64_t at = descriptor.dataOffset;
    // The subtraction runs only after the offset is known to be within the set, so it cannot wrap.
    // The eight bytes hold the records' offset from the table and their count.
    if (animations == nullptr || at > size || size - at < 8) return;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(animations) + at;
    uint32_t recordsAt;
    int32_t count;
    std::memcpy(&recordsAt, table, 4);
    std::memcpy(&count, table + 4, 4);
    // Records are read in place later, hence the multiple of 4. In a set of 1000 bytes with
    // records at 900, five records need 100 bytes and pass, while six need 120 and are refused.
    if (count < 0 || at + recordsAt > size || (at + recordsAt) % 4 != 0 ||
        uint64_t(count) * sizeof(anmUserConstGroup) > size - (at + recordsAt)) {
        tb::DebugPrintf("anmUserConstAnimator: the constant table lies outside its set; no parameters\n");
        return;
    }
    groups = reinterpret_cast<const anmUserConstGroup*>(table + recordsAt);
    groupCount = uint32_t(count);
}

uint64_t anmUserConstAnimator::ReserveOutput(uint64_t offset) {
    // Rounds up to 8, so an offset of 13 places the values at 16.
    const uint64_t aligned = (offset + 7) & ~uint64_t(7);
    outputOffset = uint32_t(aligned);
    return aligned + valueBytes;
}

void anmUserConstAnimator::BindOutput(void* buffer) {
    if (buffer == nullptr || outputOffset == 0xffffffffu) return;
    SetOutput(0, reinterpret_cast<float*>(static_cast<uint8_t*>(buffer) + outputOffset));
    SetValueCount(valueBytes / 4);
}

void anmUserConstAnimator::InitOutput(void* buffer) {
    if (buffer != nullptr && outputOffset != 0xffffffffu)
        std::memset(static_cast<uint8_t*>(buffer) + outputOffset, 0, valueBytes);
}

void anmUserConstAnimator::AddTarget(void* target) {
    if (targetCount < 0) targetCount = 0;
    if (targetCount < kAnmUserConstTargets) targets[targetCount++] = target;
}

void anmUserConstAnimator::RemoveTarget(const void* target) {
    int32_t remaining = 0;
    // Compacts in place, which works because the write index never passes the read index: A, B, A,
    // C without A becomes B, C.
    for (int32_t i = 0; i < targetCount && i < kAnmUserConstTargets; ++i)
        if (targets[i] != target) targets[remaining++] = targets[i];
    for (int32_t i = remaining; i < kAnmUserConstTargets; ++i) targets[i] = nullptr;
    targetCount = remaining;
}

void anmUserConst_MergeDefault(uint32_t block[5], uint32_t mask, const float* values, uint32_t available) {
    // Copies the bits of the float, where an assignment would convert the number: 1.0 arrives as
    // 0x3F800000.
    for (uint32_t i = 0; i < 5 && i < available; ++i)
        if ((mask & (1u << i)) != 0) std::memcpy(&block[i], &values[i], 4);
}

void anmUserConstAnimator::Evaluate(uint32_t) {
    if (targetCount <= 0)
        targetCount = anmSeam_MaterialTargets(client != nullptr ? client->gameObject : nullptr, key, targets,
                                              kAnmUserConstTargets);
    targetCount = std::min(targetCount, kAnmUserConstTargets);
    const float* values = Outputs() != nullptr ? Outputs()[0] : nullptr;
    const uint32_t valueCount =
        ValueCountWord() != nullptr && *ValueCountWord() != kAnmUnboundOutputs ? *ValueCountWord() : 0;
    if (targetCount <= 0 || groups == nullptr || values == nullptr) return;

    Gather gather{groups, groupCount, {}, 0};
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, this); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it)) {
        const auto* player = static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
        // The unchecked cast above needs an iteration that yields only players.
        anmSimple_ForEachKeyedElement(player->entry, slotIndex, &NoteChannel, &gather);
    }
    for (int32_t t = 0; t < targetCount; ++t) {
        for (int32_t i = 0; i < gather.count; ++i) {
            const Item& item = gather.items[i];
            const int32_t parameter = anmSeam_MaterialParameter(targets[t], item.group->key);
            if (parameter < 0) continue;
            const uint32_t first = item.group->firstChannel;
            // Keeps the unsigned subtraction from wrapping. With 8 values bound, a group starting
            // at 6 has 2 available and one starting at 9 has none.
            const uint32_t available = first < valueCount ? valueCount - first : 0;
            uint32_t block[5];
            if (anmSeam_MaterialDefault(targets[t], parameter, block)) {
                anmUserConst_MergeDefault(block, item.mask, values + first, available);
                // After the merge the block is complete, unanimated words holding the default, so
                // all five words are written.
                anmSeam_WriteMaterialParameter(targets[t], parameter, block, 5, 0x1F);
                continue;
            }
            uint32_t words[32] = {};
            const uint32_t n = std::min<uint32_t>({item.group->channelCount, 32, available});
            // Without a default there is nothing to fill the gaps with, so the item's mask goes
            // along to tell which words are animated.
            std::memcpy(words, values + first, 4 * size_t(n));
            anmSeam_WriteMaterialParameter(targets[t], parameter, words, n, item.mask);
        }
    }
}
