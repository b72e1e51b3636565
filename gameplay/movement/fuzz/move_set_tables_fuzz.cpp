// libFuzzer target of the move-set tables: a block in its offset form (move_set_block.h) read as
// a combat stance, once from the block's start and once from an offset the input picks, and
// every table, set, entry, name and weighted joint of the result walked (clang with libFuzzer
// only).
#include "gameplay/movement/fuzz/move_set_block.h"
#include "gameplay/movement/move_set_tables.h"
#include "resources/wad_data_view.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

alignas(16) uint8_t g_block[movefuzz::kMoveSetBlockBytes];

uint64_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

uint64_t Walk(const MoveSetTables* tables) {
    if (tables == nullptr) return 0;
    uint64_t sum = tables->defaultKey ^ tables->DefaultAimJointName();
    for (uint32_t s = 0; s < tables->aim.setCount; ++s) {
        const AimPointSet& set = tables->aim.sets[s];
        sum += set.jointName + Bits(set.radius);
        for (uint32_t n = 0; n < set.jointCount; ++n) sum += set.jointNames[n];
        for (uint32_t w = 0; w < set.weightCount; ++w) sum += Bits(set.weights[w]);
    }
    for (const MoveSetTables::KeyedTable& keyed : tables->directional) {
        const DirectionalMoveTable* table = tables->Find(keyed.key);
        sum += table->referenceJoint;
        for (uint32_t e = 0; e < table->entryCount; ++e) {
            const DirectionalMoveEntry& entry = table->entries[e];
            sum += entry.key + Bits(entry.fromAngle) + Bits(entry.toAngle);
            for (uint32_t n = 0; n < entry.jointNameCount; ++n) sum += entry.jointNames[n];
            for (uint32_t w = 0; w < entry.weightedJointCount; ++w)
                sum += entry.weightedJoints[w].jointHash + Bits(entry.weightedJoints[w].weight);
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > sizeof g_block) return 0;
    std::memset(g_block, 0, sizeof g_block);
    std::memcpy(g_block, data, size);
    movefuzz::MoveSetBlock_Relocate(g_block, size, true);
    const WadDataView view{g_block, g_block + size};
    volatile uint64_t sink = Walk(MoveSetTables_Build(g_block, view).get());
    const size_t start = size_t(data[0]) * 8 % size;
    sink = sink + Walk(MoveSetTables_Build(g_block + start, view).get());
    (void)sink;
    return 0;
}
