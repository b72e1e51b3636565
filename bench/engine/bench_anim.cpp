// The animation runtime's work buffer over the allocation pattern of one evaluation (pose slots
// and segment buffers from the bottom, a key cache per clip batch from the top, everything given
// back), against a plain two-ended bump pointer over the same sizes (the least any allocator of
// those blocks can cost, keeping no records to find, merge or list them by) and against the
// least bookkeeping the work buffer's own rules ask for the same blocks. Also key decoding
// against a memcpy of the decoded keys (a floor) and the key-cache slerp against glm::slerp (a
// peer). And a whole evaluation of a 100-joint clip (sample, hierarchy, skinning matrices) over
// 30 frames against uncompressed float keys through glm quaternion and matrix products (a
// floor).
#include "anim/runtime/clip_eval.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/key_cache.h"
#include "anim/runtime/segment.h"
#include "anim/runtime/work_buffer.h"
#include "tools/anim_builder.h"

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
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

// The least bookkeeping the work buffer's rules ask for these blocks, written inline for this
// pattern alone: per block a record of offset, size, channels, instance and kind taken from a
// free list and given back to it, an index entry in address order (vacated entries cleared),
// both ends and both counts, the room and record checks, a free's look-up (the newest block at
// either end directly, an older one by a scan from the bottom) and the merge test of a run's
// first block against its neighbour. No code is shared with ours.
struct RulesFloor {
    struct Record {
        uint64_t offset, size, first, count, instance, kind;
        Record* link;
    };
    static constexpr uint32_t kCapacity = kWorkBufferRecords;
    uint8_t* base;
    Record* freeList;
    uint64_t lowEnd, highStart;
    uint32_t lowCount, highCount;
    Record* index[kCapacity];
    Record records[kCapacity];

    explicit RulesFloor(uint8_t* memory) : base(memory), lowEnd(0), highStart(kWorkBufferBytes) {
        lowCount = highCount = 0;
        for (uint32_t i = 0; i < kCapacity; ++i) {
            records[i] = {};
            records[i].link = i + 1 < kCapacity ? &records[i + 1] : nullptr;
            index[i] = nullptr;
        }
        freeList = &records[0];
    }
    static uint64_t Round(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
    Record* Take(uint64_t offset, uint64_t size, uint64_t first, uint64_t count, uint64_t instance,
                 uint64_t kind) {
        Record* r = freeList;
        freeList = r->link;
        r->offset = offset;
        r->size = size;
        r->first = first;
        r->count = count;
        r->instance = instance;
        r->kind = kind;
        return r;
    }
    void Give(Record* r) {
        r->link = freeList;
        freeList = r;
    }
    void* Low(uint64_t bytes, uint64_t kind, uint64_t first, uint64_t count) {
        const uint64_t size = Round(bytes);
        if (highStart - lowEnd < size || freeList == nullptr) return nullptr;
        index[lowCount++] = Take(lowEnd, size, first, count, 0, kind);
        void* p = base + lowEnd;
        lowEnd += size;
        return p;
    }
    void* LowGroup(const WorkBufferGroupRequest* requests, uint32_t r, uint32_t n) {
        uint64_t total = 0;
        for (uint32_t j = 0; j < r; ++j) total += Round(requests[j].size);
        total *= n;
        if (highStart - lowEnd < total || kCapacity - lowCount - highCount < r * n) return nullptr;
        void* p = base + lowEnd;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < r; ++j) {
                const uint64_t size = Round(requests[j].size);
                index[lowCount++] =
                    Take(lowEnd, size, requests[j].first, requests[j].count, i, requests[j].kind);
                lowEnd += size;
            }
        }
        return p;
    }
    void* High(uint64_t bytes, uint64_t kind, uint64_t count) {
        const uint64_t size = Round(bytes);
        if (highStart - lowEnd < size || freeList == nullptr) return nullptr;
        highStart -= size;
        index[kCapacity - 1 - highCount++] = Take(highStart, size, 0, count, 0, kind);
        return base + highStart;
    }
    bool FreeLowestHigh(const void* p) {
        const uint32_t i = kCapacity - highCount;
        if (highCount == 0 || base + index[i]->offset != p) return false;
        Give(index[i]);
        index[i] = nullptr;
        highStart = --highCount == 0 ? kWorkBufferBytes : index[i + 1]->offset;
        return true;
    }
    uint32_t FindLow(uint64_t offset) const {
        if (index[lowCount - 1]->offset == offset) return lowCount - 1;
        for (uint32_t i = 0; i < lowCount && index[i]->offset <= offset; ++i) {
            if (index[i]->offset == offset) return i;
        }
        return kWorkBufferNotFound;
    }
    bool FreeLowRun(uint64_t offset, uint32_t n) {
        if (lowCount == 0) return false;
        const uint32_t i = FindLow(offset);
        if (i == kWorkBufferNotFound || n == 0 || n > lowCount - i) return false;
        for (uint32_t k = i; k < i + n; ++k) Give(index[k]);
        if (i + n == lowCount) lowEnd = i == 0 ? 0 : index[i - 1]->offset + index[i - 1]->size;
        for (uint32_t k = i; k + n < lowCount; ++k) index[k] = index[k + n];
        for (uint32_t k = lowCount - n; k < lowCount; ++k) index[k] = nullptr;
        lowCount -= n;
        return true;
    }
    uint64_t Coalesce(const void* p) {
        const uint32_t i = FindLow(static_cast<uint64_t>(static_cast<const uint8_t*>(p) - base));
        if (i == kWorkBufferNotFound) return 0;
        Record* r = index[i];
        while (i + 1 < lowCount) {
            Record* next = index[i + 1];
            if (next->kind != r->kind || next->instance != r->instance ||
                next->offset != r->offset + r->size || next->first != r->first + r->count)
                break;
            r->size += next->size;
            r->count += next->count;
            Give(next);
            for (uint32_t k = i + 1; k + 1 < lowCount; ++k) index[k] = index[k + 1];
            index[--lowCount] = nullptr;
        }
        return r->size;
    }
};

void EvaluationPattern_RulesFloor(benchmark::State& state) {
    static Memory memory;
    static RulesFloor rules(memory.buffer);
    RulesFloor* wb = &rules;
    benchmark::DoNotOptimize(wb);
    for (auto _ : state) {
        for (int s = 0; s < kSegments; ++s) {
            void* transforms = wb->Low(64 * (kJoints + 1), kKindJointTransform, 0, kJoints);
            void* scalars = wb->Low(4 * kFloats, kKindScalar, 0, kFloats);
            for (int b = 0; b < kBatches; ++b) {
                void* slots = wb->LowGroup(kSlot, 3, kClips + 1);
                for (int c = 0; c < kClips; ++c) {
                    void* cache = wb->High(kKeyCacheBytes, kKindKeyCache, kJoints);
                    benchmark::DoNotOptimize(cache);
                    benchmark::DoNotOptimize(wb->FreeLowestHigh(cache));
                }
                benchmark::DoNotOptimize(wb->Coalesce(slots));
                benchmark::DoNotOptimize(wb->FreeLowRun(
                    static_cast<uint64_t>(static_cast<uint8_t*>(slots) - wb->base), wb->lowCount - 2));
            }
            benchmark::DoNotOptimize(
                wb->FreeLowRun(static_cast<uint64_t>(static_cast<uint8_t*>(scalars) - wb->base), 1));
            benchmark::DoNotOptimize(
                wb->FreeLowRun(static_cast<uint64_t>(static_cast<uint8_t*>(transforms) - wb->base), 1));
        }
        if (wb->lowCount + wb->highCount != 0) state.SkipWithError("an allocation was left live");
    }
}
BENCHMARK(EvaluationPattern_RulesFloor)->Name("EvaluationPattern/floor:work_buffer_rules");

} // namespace

// Key decoding: 10,000 animated keys, half variable-width smallest-three rotations and half
// range vectors, decoded to 16-byte values, against copying the same 160,000 decoded bytes (the
// least any decoder that writes its output can cost).

namespace {

constexpr uint32_t kKeys = 10000;

struct KeyData {
    std::vector<uint64_t> keys;
    std::vector<uint8_t> records; // one range record per range key
    std::vector<float> decoded;
    KeyData() : keys(kKeys), records(16 * (kKeys / 2)), decoded(4 * kKeys) {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t i = 0; i < kKeys; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            keys[i] = x;
        }
        for (uint32_t i = 0; i < kKeys / 2; ++i) {
            const uint64_t r0 = uint64_t(0x1A0000) << 42 | uint64_t(0xD0000) << 21 | 0xD0000;
            const uint64_t r1 = uint64_t(0x3F0000) << 42 | uint64_t(0x1F0000) << 21 | 0x1F0000;
            std::memcpy(records.data() + 16 * i, &r0, 8);
            std::memcpy(records.data() + 16 * i + 8, &r1, 8);
        }
    }
};
constexpr uint8_t kRotationDescriptor[4] = {15, 15, 30, 15};
constexpr uint8_t kRangeDescriptor[4] = {16, 16, 32, 16};

void DecodeKeys10k_Ours(benchmark::State& state) {
    static KeyData data;
    static const float kZero[4] = {};
    const uint8_t* keys = reinterpret_cast<const uint8_t*>(data.keys.data());
    uint8_t* out = reinterpret_cast<uint8_t*>(data.decoded.data());
    // The runs must give the one-key bits on whatever variant this processor runs.
    CorvelAnim_DecodeSmallestThreeKeys(kKeys / 2, keys, 8, kRotationDescriptor, 0, out, 16);
    CorvelAnim_DecodeRangeKeys(kKeys / 2, keys + 8 * (kKeys / 2), 8, data.records.data(), kRangeDescriptor,
                               false, kZero, out + 16 * (kKeys / 2), 16);
    for (uint32_t i = 0; i < kKeys; ++i) {
        float want[4];
        const uint64_t key = data.keys[i];
        if (i < kKeys / 2) {
            CorvelAnim_DecodeSmallestThree(key, kRotationDescriptor, want);
        } else {
            CorvelAnim_DecodeRange(key, data.records.data() + 16 * (i - kKeys / 2), kRangeDescriptor, kZero,
                                   want);
        }
        if (std::memcmp(want, out + 16 * i, 16) != 0) {
            state.SkipWithError("a run decoder differs from the one-key form");
            return;
        }
    }
    for (auto _ : state) {
        CorvelAnim_DecodeSmallestThreeKeys(kKeys / 2, keys, 8, kRotationDescriptor, 0, out, 16);
        // The range items run as one chain (this descriptor takes no delta bases).
        CorvelAnim_DecodeRangeKeys(kKeys / 2, keys + 8 * (kKeys / 2), 8, data.records.data(),
                                   kRangeDescriptor, false, kZero, out + 16 * (kKeys / 2), 16);
        benchmark::DoNotOptimize(data.decoded.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DecodeKeys10k_Ours)->Name("DecodeKeys10k/ours:smallest_three_and_range");

void DecodeKeys10k_Floor(benchmark::State& state) {
    static KeyData data;
    static std::vector<float> out(4 * kKeys);
    for (auto _ : state) {
        std::memcpy(out.data(), data.decoded.data(), 16 * kKeys);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DecodeKeys10k_Floor)->Name("DecodeKeys10k/floor:memcpy_decoded");

// Slerp of 128 joints' rotation key pairs: the key-cache operation (four joints a step in
// structure-of-arrays form) against glm::slerp joint by joint.
constexpr uint32_t kSlerpJoints = 128;

struct SlerpData {
    alignas(16) uint8_t header[kKeyEntriesOffset + 32 * kSlerpJoints] = {};
    alignas(16) uint8_t joints[48 * kSlerpJoints] = {};
    std::vector<uint16_t> block;
    std::vector<glm::quat> a, b, out;
    SlerpData() : a(kSlerpJoints), b(kSlerpJoints), out(kSlerpJoints) {
        uint8_t* j = joints;
        std::memcpy(header + kHeaderJointBuffer, &j, sizeof(j));
        const float f = 0.37f;
        std::memcpy(header + kHeaderFactor, &f, sizeof(f));
        for (uint32_t i = 0; i < kSlerpJoints; ++i) {
            const float t = 0.1f * float(i);
            a[i] = glm::normalize(glm::quat(std::cos(t), std::sin(t), 0.3f, -0.2f));
            b[i] = glm::normalize(glm::quat(std::sin(t * 1.7f), 0.2f, std::cos(t), 0.5f));
            const float qa[4] = {a[i].x, a[i].y, a[i].z, a[i].w}, qb[4] = {b[i].x, b[i].y, b[i].z, b[i].w};
            std::memcpy(header + kKeyEntriesOffset + 32 * i, qa, 16);
            std::memcpy(header + kKeyEntriesOffset + 32 * i + 16, qb, 16);
        }
        // One slerp command (count, header at base 3, offsets at byte 16 of the block, entries 0).
        block.assign(8 + kSlerpJoints, 0);
        block[0] = CommandWord(kOpKeyCacheUniformSlerp, 4);
        block[1] = kSlerpJoints;
        block[2] = 3;
        block[3] = 16;
        for (uint32_t i = 0; i < kSlerpJoints; ++i) block[8 + i] = static_cast<uint16_t>(48 * i + 16);
    }
};

void Slerp128_Ours(benchmark::State& state) {
    static SlerpData data;
    const BaseTable bases = CorvelAnim_MakeBaseTable(data.block.data(), nullptr, nullptr, data.header);
    for (auto _ : state) {
        CorvelAnim_OpInterpolateKeyCache(data.block.data() + 1, &bases, kOpKeyCacheUniformSlerp);
        benchmark::DoNotOptimize(data.joints);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlerpJoints);
}
BENCHMARK(Slerp128_Ours)->Name("Slerp128/ours:soa_x4");

void Slerp128_Peer(benchmark::State& state) {
    static SlerpData data;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSlerpJoints; ++i) data.out[i] = glm::slerp(data.a[i], data.b[i], 0.37f);
        benchmark::DoNotOptimize(data.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlerpJoints);
}
BENCHMARK(Slerp128_Peer)->Name("Slerp128/peer:glm");

} // namespace

// 100 joints in a chain, one batch, a 31-frame clip of uniform keys, sampled at 30 times between
// frames: pose slot, hierarchy stage, skinning matrices, every buffer given back.
namespace {

constexpr uint32_t kEvalJoints = 100, kEvalFrames = 30;

struct EvalData {
    tools::anim::HierarchyDesc desc = tools::anim::ChainHierarchy(0xB0, kEvalJoints, 0);
    std::vector<uint8_t> hierarchy = tools::anim::BuildHierarchy(desc);
    tools::anim::ClipDesc clipDesc = tools::anim::SineClip(desc, 0, kEvalFrames + 1);
    std::vector<uint8_t> clip = tools::anim::BuildClip(desc, clipDesc);
    alignas(16) uint8_t memory[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
    alignas(16) float matrices[kEvalJoints][16];
    // The floor's keys: rotation and translation of every joint at every frame, as floats.
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> translations;
    std::vector<glm::mat4> world, skin, inverseBind;
    EvalData() : world(kEvalJoints), skin(kEvalJoints), inverseBind(kEvalJoints, glm::mat4(1.0f)) {
        const double duration = kEvalFrames;
        for (uint32_t f = 0; f <= kEvalFrames; ++f) {
            for (uint32_t j = 0; j < kEvalJoints; ++j) {
                const auto q = tools::anim::EvaluateRotation(clipDesc.joints[j].rotation, f, duration);
                const auto t = tools::anim::EvaluateVector(clipDesc.joints[j].translation, f, duration);
                rotations.emplace_back(float(q[3]), float(q[0]), float(q[1]), float(q[2]));
                translations.emplace_back(float(t[0]), float(t[1]), float(t[2]));
            }
        }
    }
};

void Evaluate100x30_Ours(benchmark::State& state) {
    static EvalData d;
    const Hierarchy* h = AsHierarchy(d.hierarchy.data());
    const Clip* c = AsClip(d.clip.data());
    WorkBuffer wb;
    CorvelAnim_WorkBufferInit(&wb, d.memory, d.records);
    alignas(16) uint8_t context[CorvelAnim_BlendContextBytes(1)];
    for (auto _ : state) {
        for (uint32_t f = 0; f < kEvalFrames; ++f) {
            SegmentContext sc;
            CorvelAnim_InitSegmentContext(&sc, &wb, h, nullptr, 0);
            BlendContext* bc = CorvelAnim_InitBlendContext(&sc, 1, context);
            CorvelAnim_SetBlendContextBatch(bc, &sc, 0);
            CorvelAnim_AllocatePoseSlots(bc, 1);
            uint32_t status = 0;
            CorvelAnim_EvaluateClipBatch(&status, bc, 0, c, float(f) + 0.5f, nullptr);
            CorvelAnim_HandOverPoseSlot(bc);
            CorvelAnim_EvaluateSegment(&sc, nullptr, nullptr);
            CorvelAnim_GetSkinningMatrices4x4(&sc, nullptr, reinterpret_cast<uint8_t*>(d.matrices), 0,
                                              kEvalJoints);
            CorvelAnim_ReleaseSegmentBuffers(&sc);
            benchmark::DoNotOptimize(d.matrices);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvalFrames * kEvalJoints);
}
BENCHMARK(Evaluate100x30_Ours)->Name("Evaluate100x30/ours:clip_hierarchy_skinning");

void Evaluate100x30_Floor(benchmark::State& state) {
    static EvalData d;
    for (auto _ : state) {
        for (uint32_t f = 0; f < kEvalFrames; ++f) {
            const glm::quat* qa = &d.rotations[kEvalJoints * f];
            const glm::vec3* ta = &d.translations[kEvalJoints * f];
            for (uint32_t j = 0; j < kEvalJoints; ++j) {
                const glm::quat q = glm::normalize(glm::slerp(qa[j], qa[j + kEvalJoints], 0.5f));
                const glm::vec3 t = glm::mix(ta[j], ta[j + kEvalJoints], 0.5f);
                glm::mat4 local = glm::mat4_cast(q);
                local[3] = glm::vec4(t, 1.0f);
                d.world[j] = j == 0 ? local : d.world[j - 1] * local;
                d.skin[j] = d.world[j] * d.inverseBind[j];
            }
            benchmark::DoNotOptimize(d.skin.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvalFrames * kEvalJoints);
}
BENCHMARK(Evaluate100x30_Floor)->Name("Evaluate100x30/floor:float_keys_glm");

} // namespace
