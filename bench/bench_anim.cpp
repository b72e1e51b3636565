// The animation runtime's work buffer over the allocation pattern of one evaluation (pose slots
// and segment buffers from the bottom, a key cache per clip batch from the top, everything given
// back), against a plain two-ended bump pointer over the same sizes: a floor, the least any
// allocator of those blocks can cost, keeping no records to find, merge or list them by.
#include "anim/runtime/work_buffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace CorvelAnim;

// A walker-sized evaluation: two segments, three batches of 40 joints and 8 floats, two clips.
constexpr int kSegments = 2;
constexpr int kBatches = 3;
constexpr int kClips = 2;
constexpr uint64_t kJoints = 40, kFloats = 8;
constexpr uint64_t kKeyCacheBytes = 48 * ((kFloats + 3) / 4) + 144 * kJoints + 1744;

const WorkBufferGroupRequest kSlot[] = {{0, 48 * kJoints, 0, kJoints, 0, kKindJointParams},
                                        {0, 4 * kFloats, 0, kFloats, 0, kKindFloatChannel},
                                        {0, 64, 0, 0, 0, kKindBlendState}};

struct Memory {
    alignas(16) uint8_t buffer[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
};

void EvaluationPattern_Ours(benchmark::State& state) {
    static Memory memory;
    WorkBuffer wb;
    CorvelAnim_WorkBufferInit(&wb, memory.buffer, memory.records);
    for (auto _ : state) {
        for (int s = 0; s < kSegments; ++s) {
            void* transforms =
                CorvelAnim_WorkBufferAllocLow(&wb, 64 * (kJoints + 1), kKindJointTransform, 0, kJoints);
            void* scalars = CorvelAnim_WorkBufferAllocLow(&wb, 4 * kFloats, kKindScalar, 0, kFloats);
            for (int b = 0; b < kBatches; ++b) {
                void* slots = CorvelAnim_WorkBufferAllocLowGroup(&wb, kSlot, 3, kClips + 1);
                for (int c = 0; c < kClips; ++c) {
                    void* cache = CorvelAnim_WorkBufferAllocHigh(&wb, kKeyCacheBytes, kKindKeyCache, kJoints);
                    benchmark::DoNotOptimize(cache);
                    benchmark::DoNotOptimize(CorvelAnim_WorkBufferFreePointer(&wb, cache));
                }
                benchmark::DoNotOptimize(CorvelAnim_WorkBufferCoalesce(&wb, slots));
                benchmark::DoNotOptimize(CorvelAnim_WorkBufferFreeRun(
                    &wb, static_cast<uint8_t*>(slots) - wb.base, wb.lowCount - 2));
            }
            benchmark::DoNotOptimize(CorvelAnim_WorkBufferFreePointer(&wb, scalars));
            benchmark::DoNotOptimize(CorvelAnim_WorkBufferFreePointer(&wb, transforms));
        }
        if (wb.lowCount + wb.highCount != 0) state.SkipWithError("an allocation was left live");
    }
}
BENCHMARK(EvaluationPattern_Ours)->Name("EvaluationPattern/ours:work_buffer");

// Two cursors in a record (as every allocator whose ends other code reads keeps them), rounding
// to 16 and freeing by resetting a cursor.
struct Bump {
    uint8_t* base;
    uint64_t low, high;
    void* Low(uint64_t bytes) {
        const uint64_t size = (bytes + 15) & ~uint64_t(15);
        if (high - low < size) return nullptr;
        void* p = base + low;
        low += size;
        return p;
    }
    void* High(uint64_t bytes) {
        const uint64_t size = (bytes + 15) & ~uint64_t(15);
        if (high - low < size) return nullptr;
        high -= size;
        return base + high;
    }
};

void EvaluationPattern_Floor(benchmark::State& state) {
    static Memory memory;
    Bump bump{memory.buffer, 0, kWorkBufferBytes};
    benchmark::DoNotOptimize(&bump);
    for (auto _ : state) {
        for (int s = 0; s < kSegments; ++s) {
            const uint64_t segmentMark = bump.low;
            benchmark::DoNotOptimize(bump.Low(64 * (kJoints + 1)));
            benchmark::DoNotOptimize(bump.Low(4 * kFloats));
            for (int b = 0; b < kBatches; ++b) {
                const uint64_t slotMark = bump.low;
                for (int i = 0; i < kClips + 1; ++i) {
                    for (const WorkBufferGroupRequest& r : kSlot) benchmark::DoNotOptimize(bump.Low(r.size));
                }
                for (int c = 0; c < kClips; ++c) {
                    const uint64_t cacheMark = bump.high;
                    benchmark::DoNotOptimize(bump.High(kKeyCacheBytes));
                    bump.high = cacheMark;
                }
                bump.low = slotMark;
            }
            bump.low = segmentMark;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(EvaluationPattern_Floor)->Name("EvaluationPattern/floor:bump_pointer");

} // namespace
