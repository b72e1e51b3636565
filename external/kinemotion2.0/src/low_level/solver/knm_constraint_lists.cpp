/*
 * Turns a stage's constraint pairs into compact lists and gives each body a level by which those
 * lists are ordered. Solvable pairs are split by priority or collected into one list, a
 * breadth-first walk over a list fills the body levels, and a counting sort orders a list by the
 * level sum of each entry's two bodies. Entries hold copies of the body ids beside the index of
 * their pair record, so the copies must be renewed when the records are renamed. All working
 * memory comes from buffers the caller sized beforehand.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include <cstring>

// Every work stack of the solver reports its overflow under this path and line.
#define KNM_WORK_STACK_PATH KNM_PATH_SRC "low_level/rigidbody/knm_compound_container"
#define KNM_LISTS_PATH KNM_PATH_SRC "low_level/solver/knm_constraint_lists"

namespace {

constexpr uint32_t kHistogramWords = 515; // two zero words and the sums 0 … 510, rounded up

uint64_t ListAlign16(uint64_t x) {
    return (x + 15) & ~uint64_t{15};
}

void AppendEntry(KnmPairListEntry* list, uint32_t* count, const KnmConstraintPair& pair, uint32_t index) {
    list[(*count)++] = {pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, index};
}

// The lists are nested: priority 1 starts at t = 1 and lands in lists 1 and 2, so lists[2] ends up
// with every entry that the other two hold.
void AppendByTier(uint32_t counts[3], KnmPairListEntry* lists[3], const KnmConstraintPair& pair,
                  uint32_t index) {
    const uint8_t priority = pair.m_solverPriority;
    if (priority > 2) return;
    for (uint32_t t = 2 - priority; t < 3; ++t) AppendEntry(lists[t], &counts[t], pair, index);
}

} // namespace

void* KnmPairWorkStack::Take(uint64_t bytes) {
    return TakeAt(bytes, KNM_WORK_STACK_PATH, 529);
}

// Both the address and the size are rounded up to 16, so a request of 20 bytes moves the top by
// 32. The size is compared with the room left instead of being added to the top, which could wrap;
// `top <= end` has to hold first, because rounding can step past an unaligned end and make `end -
// top` wrap.
void* KnmPairWorkStack::TakeAt(uint64_t bytes, const char* path, int line) {
    const uintptr_t top = (reinterpret_cast<uintptr_t>(m_top) + 15) & ~uintptr_t{15};
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_end);
    KNM_ASSERT_MSG_AT(top <= end && ListAlign16(bytes) <= end - top, "Memory not enough!!", path, line,
                      "false");
    m_top = reinterpret_cast<uint8_t*>(top + ListAlign16(bytes));
    return reinterpret_cast<void*>(top);
}

// Bits 4-7 are rebuilt and bits 0-3 kept, so the low part is at most 15 and the closing comparison
// depends on the active bit alone.
bool knmRefreshJointPairActive(KnmConstraintPair* pair, const KnmJoint* joints) {
    const bool active = pair->m_rigidBodyIdA != pair->m_rigidBodyIdB && joints[pair->m_index].m_active != 0;
    pair->m_flags = static_cast<uint8_t>((pair->m_flags & 0x0F) | (active ? kKnmPairActive : 0));
    return pair->m_flags >= kKnmPairActive;
}

// Only the ids change; the entries keep their order and their pair index, which must still be
// valid for `pairs`.
void knmRenameListBodies(KnmPairListEntry* list, uint32_t count, const KnmConstraintPair* pairs) {
    for (uint32_t i = 0; i < count; ++i) {
        list[i].m_rigidBodyIdA = pairs[list[i].m_pairIndex].m_rigidBodyIdA;
        list[i].m_rigidBodyIdB = pairs[list[i].m_pairIndex].m_rigidBodyIdB;
    }
}

void knmSplitContactPairsByTier(uint32_t counts[3], KnmPairListEntry* lists[3],
                                const KnmConstraintPair* pairs, uint32_t numPairs) {
    counts[0] = counts[1] = counts[2] = 0;
    for (uint32_t i = 0; i < numPairs; ++i)
        if (knmIsPairSolvable(pairs[i])) AppendByTier(counts, lists, pairs[i], i);
}

void knmSplitJointPairsByTier(uint32_t counts[3], KnmPairListEntry* lists[3], KnmConstraintPair* pairs,
                              const KnmJoint* joints, uint32_t numPairs) {
    counts[0] = counts[1] = counts[2] = 0;
    // Solvability is tested first and already demands the active bit, so the refresh can only
    // clear it here: a pair that comes in inactive stays out, even if its joint is active.
    for (uint32_t i = 0; i < numPairs; ++i)
        if (knmIsPairSolvable(pairs[i]) && knmRefreshJointPairActive(&pairs[i], joints))
            AppendByTier(counts, lists, pairs[i], i);
}

void knmCollectContactPairs(uint32_t* count, KnmPairListEntry* list, const KnmConstraintPair* pairs,
                            uint32_t numPairs) {
    *count = 0;
    for (uint32_t i = 0; i < numPairs; ++i)
        if (knmIsPairSolvable(pairs[i])) AppendEntry(list, count, pairs[i], i);
}

void knmCollectJointPairs(uint32_t* count, KnmPairListEntry* list, KnmConstraintPair* pairs,
                          const KnmJoint* joints, uint32_t numPairs) {
    *count = 0;
    for (uint32_t i = 0; i < numPairs; ++i)
        if (knmIsPairSolvable(pairs[i]) && knmRefreshJointPairActive(&pairs[i], joints))
            AppendEntry(list, count, pairs[i], i);
}

// Mirrors the four blocks knmComputeBodyLevels takes, so the two must change together. For 2
// entries and 3 bodies that is 32 + 16 + 2 × 16 = 80 bytes, enough when the stack's top is already
// 16-aligned. A total beyond 32 bits saturates instead of wrapping to a small size.
uint32_t knmBodyLevelsWorkBytes(uint32_t numEntries, uint32_t numBodies) {
    const uint64_t c = numEntries, n = numBodies;
    const uint64_t bytes =
        ListAlign16(4 * (n + 2)) + ListAlign16(8 * c) + 2 * ListAlign16(4 * (c > n ? c : n));
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void knmComputeBodyLevels(KnmPairWorkStack* stack, uint8_t* levels, const KnmPairListEntry* list,
                          uint32_t numEntries, const uint8_t* seedFlags, uint32_t numBodies) {
    uint8_t* const top = stack->m_top;
    const uint64_t c = numEntries, n = numBodies;
    // Adjacency by counting: body b's neighbours end up at adjacency[offsets[b] … offsets[b+1]),
    // in list order.
    uint32_t* offsets = static_cast<uint32_t*>(stack->Take(4 * (n + 2)));
    uint32_t* adjacency = static_cast<uint32_t*>(stack->Take(8 * c));
    std::memset(offsets, 0, 4 * (n + 2));
    for (uint32_t e = 0; e < numEntries; ++e) {
        const uint32_t a = list[e].m_rigidBodyIdA, b = list[e].m_rigidBodyIdB;
        KNM_ASSERT_AT(a < numBodies && b < numBodies, KNM_LISTS_PATH, 128, "id<numBodies");
        // Counts go in two slots late so that, once summed, offsets[b + 1] is the start of b's
        // run. Filling moves it on to the run's end, which is where b + 1 starts. For entries 0-1
        // and 1-2 the starts 0, 1, 3 become the ends 1, 3, 4, and offsets[0] stays 0.
        ++offsets[a + 2];
        ++offsets[b + 2];
    }
    for (uint64_t i = 2; i < n + 2; ++i) offsets[i] += offsets[i - 1];
    for (uint32_t e = 0; e < numEntries; ++e) {
        const uint32_t a = list[e].m_rigidBodyIdA, b = list[e].m_rigidBodyIdB;
        adjacency[offsets[a + 1]++] = b;
        adjacency[offsets[b + 1]++] = a;
    }
    // Two queues: every seed enters the first, and there can be more seeds than entries.
    const uint64_t queueLength = c > n ? c : n;
    uint32_t* current = static_cast<uint32_t*>(stack->Take(4 * queueLength));
    uint32_t* next = static_cast<uint32_t*>(stack->Take(4 * queueLength));
    uint32_t currentCount = 0;
    for (uint32_t b = 0; b < numBodies; ++b) {
        // A seed starts at 0 rather than unreached, so that a seed next to an earlier seed is not
        // queued again one level further out.
        levels[b] = seedFlags[b] == 0 ? 0 : kKnmUnreachedLevel;
        if (seedFlags[b] == 0) current[currentCount++] = b;
    }
    uint32_t level = 0;
    while (currentCount != 0 && level < kKnmUnreachedLevel) {
        const uint32_t nextLevel = level + 1;
        uint32_t nextCount = 0;
        for (uint32_t i = 0; i < currentCount; ++i) {
            const uint32_t p = current[i];
            levels[p] = static_cast<uint8_t>(level);
            for (uint32_t k = offsets[p]; k < offsets[p + 1]; ++k) {
                const uint32_t q = adjacency[k];
                // Marking a body as it is queued lets it in only once, so a queue never needs more
                // than numBodies places. At nextLevel 255 the test fails for every body, which
                // ends the walk with 254 as the largest level reached.
                if (levels[q] > nextLevel) {
                    levels[q] = static_cast<uint8_t>(nextLevel);
                    next[nextCount++] = q;
                }
            }
        }
        uint32_t* swap = current;
        current = next;
        next = swap;
        currentCount = nextCount;
        level = nextLevel;
    }
    stack->Release(top);
}

// The flags double as seeds: a body marked 0 is where the walk starts. The stack is laid over the
// whole work buffer, so whatever the buffer held before is lost.
void knmComputeContactLevels(KnmPairGraphParam* param) {
    const KnmRigidState* states = param->m_rigidStates;
    uint8_t* movable = param->m_movableFlags;
    for (uint32_t b = 0; b < param->m_numBodies; ++b) {
        const uint8_t type = states[b].m_motionType;
        movable[b] = type == kKnmMotionTypeActive || type == kKnmMotionTypeActive2 ? 1 : 0;
    }
    KnmPairWorkStack stack = KnmPairWorkStack::Over(param->m_workBuffer, param->m_workBufferBytes);
    knmComputeBodyLevels(&stack, param->m_levels, param->m_list, param->m_listLength, movable,
                         param->m_numBodies);
}

// The root flag is inverted because the walk starts from zeros. The movable flags are not written
// here, so a graph built with joint levels needs them filled beforehand.
void knmComputeJointLevels(KnmPairGraphParam* param) {
    const KnmRigidState* states = param->m_rigidStates;
    uint8_t* seeds = param->m_jointSeedFlags;
    for (uint32_t b = 0; b < param->m_numBodies; ++b)
        seeds[b] = (states[b].m_flags & kKnmStateFlagJointLevelRoot) == 0 ? 1 : 0;
    KnmPairWorkStack stack = KnmPairWorkStack::Over(param->m_workBuffer, param->m_workBufferBytes);
    knmComputeBodyLevels(&stack, param->m_levels, param->m_list, param->m_listLength, seeds,
                         param->m_numBodies);
}

uint32_t knmSortPairsByLevelWorkBytes(uint32_t numEntries) {
    const uint64_t bytes = 4 * static_cast<uint64_t>(numEntries) + 4 * kHistogramWords;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

// `sorted` must not overlap `list`, which is still being read while the output is written. The
// size check comes before the empty return, so even an empty list needs room for the full
// histogram.
void knmSortPairsByLevel(void* work, uint32_t workBytes, const KnmPairListEntry* list, uint32_t numEntries,
                         const uint8_t* levels, KnmPairListEntry* sorted) {
    KNM_ASSERT_MSG_AT(workBytes >= 4 * static_cast<uint64_t>(numEntries) + 4 * kHistogramWords,
                      "Memory not enough!!", KNM_WORK_STACK_PATH, 529, "false");
    uint32_t* sums = static_cast<uint32_t*>(work);
    uint32_t* histogram = sums + numEntries; // two zero words, then a bucket per sum
    // Short lists reach few sums: clearing and summing only up to the largest one keeps the
    // sort from paying for all 511 buckets every call.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < numEntries; ++i) {
        const uint32_t sum = levels[list[i].m_rigidBodyIdA] + levels[list[i].m_rigidBodyIdB];
        sums[i] = sum;
        largest = sum > largest ? sum : largest;
    }
    if (numEntries == 0) return;
    std::memset(histogram, 0, 4 * (largest + 3));
    // With the same two-slot shift, histogram[s + 1] becomes the first output place of sum s. Sums
    // 1, 0, 1 give starts 0 and 1, so the entries go to places 1, 0 and 2, and equal sums keep
    // their list order.
    for (uint32_t i = 0; i < numEntries; ++i) ++histogram[sums[i] + 2];
    for (uint32_t s = 2; s < largest + 3; ++s) histogram[s] += histogram[s - 1];
    for (uint32_t i = 0; i < numEntries; ++i) sorted[histogram[sums[i] + 1]++] = list[i];
}
