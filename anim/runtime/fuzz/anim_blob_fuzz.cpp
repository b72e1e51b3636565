// Input: a u32 (little-endian) hierarchy length, the hierarchy, then a clip. Whatever the
// validator accepts is then read by every query, run through the interpreter with buffers of
// exactly the sizes the validator checked against and sampled joint by joint over the whole
// clip, so a hole in the check shows as an overread or overwrite under the sanitizers.
#include "anim/runtime/clip_eval.h"
#include "anim/runtime/clip_format.h"
#include "anim/runtime/command_block.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/track_sample.h"
#include "anim/runtime/validate.h"

#include "core/system/byte_order.h"
#include "shim/win32/process_allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace CorvelAnim;

namespace {

// Blobs and buffers from the C heap at their exact sizes: the engine's operator new rounds
// blocks up to 16 bytes, which would hide a short overread.
using Bytes = std::vector<uint8_t, win32::ProcessAllocator<uint8_t>>;

void RunHierarchy(const Bytes& blob) {
    const Hierarchy* h = AsHierarchy(blob.data());
    Bytes workBuffer(0x20000);
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        const HierarchySegment* seg = CorvelAnim_HierarchySegment(h, s);
        Bytes buffers[4] = {Bytes(48ull * (seg->jointCount + 1)), Bytes(64ull * (seg->jointCount + 1)),
                            Bytes((4ull * seg->scalarCount + 15) & ~15ull),
                            Bytes((CorvelAnim_HierarchyUserBufferBytes(h) + 15ull) & ~15ull)};
        uint8_t* table[4];
        for (int i = 0; i < 4; ++i) table[i] = buffers[i].data();
        for (uint32_t k = 0; k < seg->blockCount; ++k) {
            CorvelAnim_ExecuteCommands(CorvelAnim_HierarchyBlock(h, seg->firstBlock + k), table,
                                       workBuffer.data(), nullptr);
        }
        (void)CorvelAnim_HierarchySegmentCopyLists(h, s);
    }
    for (uint32_t j = 0; j <= CorvelAnim_HierarchyJointCount(h); ++j) {
        (void)CorvelAnim_ClipJointIndex(j, h);
        (void)CorvelAnim_AnimatedToPackedJoint(j, h);
        (void)CorvelAnim_HierarchySegmentOfJoint(h, j);
        (void)CorvelAnim_HierarchySegmentOfAnimatedJoint(h, j);
    }
    (void)CorvelAnim_WorkBufferBytesNeeded(h, 4);
}

void RunClip(const Bytes& blob, const Bytes& hierarchy) {
    const Clip* c = AsClip(blob.data());
    const Hierarchy* h = AsHierarchy(hierarchy.data());
    Bytes workBuffer(0x20000);
    uint32_t sum = 0;
    const bool blocks = CorvelAnim_ClipScheme(c) == 2;
    uint32_t firstBlock = 0;
    for (uint32_t b = 0; b < CorvelAnim_ClipBatchCount(c); ++b) {
        const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
        Bytes cache(KeyCacheBytes(hb->jointCount, hb->floatCount));
        // The header as the evaluation fills it: pose buffers of the batch's sizes (with their
        // scratch record and valid words), key data of the batch's first key (records 0 and 1
        // side by side) or first key block (none for a batch without blocks), a time inside the
        // first block.
        Bytes joints(48 * (uint64_t(hb->jointCount) + 1) + 8 * ((hb->jointCount + 63) / 64));
        Bytes floats(4 * ((uint64_t(hb->floatCount) + 3) & ~uint64_t(3)) + 48 +
                     8 * ((hb->floatCount + 63) / 64));
        Bytes records;
        const uint8_t* keyData = nullptr;
        if (blocks) {
            keyData =
                CorvelAnim_ClipKeyBlockCount(c, b) != 0 ? CorvelAnim_ClipKeyData(c, firstBlock) : nullptr;
            firstBlock += CorvelAnim_ClipKeyBlockCount(c, b);
        } else {
            const uint32_t bytes = CorvelAnim_ClipBytesPerKey(c, b);
            const uint8_t* first = CorvelAnim_ClipKeyData(c, b);
            records.assign(2 * uint64_t(bytes) + 16, 0);
            if (first != nullptr && bytes != 0) {
                std::memcpy(records.data(), first, bytes);
                const bool second = CorvelAnim_ClipStoredKeyCount(c) > 1;
                std::memcpy(records.data() + bytes, first + (second ? bytes : 0), bytes);
            }
            keyData = records.data();
        }
        uint8_t* pointers[4] = {const_cast<uint8_t*>(keyData), joints.data(), floats.data(),
                                cache.data() + kHeaderFactorArray};
        std::memcpy(cache.data(), pointers, sizeof(pointers));
        StoreFloat(cache.data() + kHeaderFactor, blocks ? 2.5f : 0.25f);
        StoreFloat(cache.data() + kHeaderTime, 0.5f);
        StoreFloat(cache.data() + kHeaderPhase, 0.5f);
        CorvelAnim_ExecuteCommands(CorvelAnim_ClipBatchBlock(c, b), cache.data(), workBuffer.data(), nullptr);
        const ValidMask* masks = CorvelAnim_ClipFirstMask(c, b);
        for (uint32_t m = 0; m < CorvelAnim_ClipMaskCount(c, b); ++m) sum += ValidMaskBit(&masks[m], 0);
        sum += CorvelAnim_ClipKeyBlockCount(c, b);
    }
    for (uint32_t n = 0; n <= CorvelAnim_ClipStoredKeyCount(c); ++n) {
        const uint8_t* keys = CorvelAnim_ClipKeyData(c, n);
        const uint32_t bytes = CorvelAnim_ClipKeyDataSize(c, n);
        // The key data a query names lies inside the clip.
        if (keys != nullptr && bytes != 0 &&
            (keys < blob.data() || keys + bytes > blob.data() + blob.size())) {
            __builtin_trap();
        }
        if (keys != nullptr && bytes != 0) sum += keys[bytes - 1];
    }
    (void)sum;
}

// Every batch of every segment sampled into a pose slot at times inside, past and before the
// clip (and one that is not a number): the key search reads the accepted key-frame sets.
void RunEvaluation(const Bytes& blob, const Bytes& hierarchy) {
    const Clip* c = AsClip(blob.data());
    const Hierarchy* h = AsHierarchy(hierarchy.data());
    static Bytes memory(kWorkBufferBytes), records(kWorkBufferRecordAreaBytes);
    WorkBuffer wb;
    CorvelAnim_WorkBufferInit(&wb, memory.data(), records.data());
    const float frames = float(CorvelAnim_ClipFrameCount(c));
    const float times[5] = {0.0f, 0.5f * frames + 0.25f, 1e9f, -7.25f, __builtin_nanf("")};
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        SegmentContext sc;
        CorvelAnim_InitSegmentContext(&sc, &wb, h, nullptr, s);
        alignas(16) uint8_t context[CorvelAnim_BlendContextBytes(2)];
        BlendContext* bc = CorvelAnim_InitBlendContext(&sc, 2, context);
        for (uint32_t b = 0; b < CorvelAnim_HierarchySegmentBatchCount(h, s); ++b) {
            CorvelAnim_SetBlendContextBatch(bc, &sc, b);
            if (bc->batch->kinds == 0 || CorvelAnim_AllocatePoseSlots(bc, 1) != kStatusOk) continue;
            for (float t : times) {
                uint32_t status = 0;
                CorvelAnim_EvaluateClipBatch(&status, bc, 0, c, t, nullptr);
            }
            // Again through a provider that holds nothing: the split caches are filled.
            sc.fetchKeys = [](const Clip*, const uint8_t*, uint32_t, uint8_t**, uint16_t) { return false; };
            sc.storeKeys = [](const Clip*, const uint8_t*, uint32_t, uint8_t**, uint16_t) { return true; };
            for (float t : times) {
                uint32_t status = 0;
                CorvelAnim_EvaluateClipBatch(&status, bc, 0, c, t, nullptr);
            }
            sc.fetchKeys = nullptr;
            sc.storeKeys = nullptr;
            CorvelAnim_ReleasePoseSlots(bc);
        }
    }
}

// Whole-clip sampling of a few joints and float channels (the first, the last, one past the
// end) into outputs of exactly the clip's frames: the walk over the accepted command blocks
// and its private key cache.
void RunTrackSampling(const Bytes& blob, const Bytes& hierarchy) {
    const Clip* c = AsClip(blob.data());
    const Hierarchy* h = AsHierarchy(hierarchy.data());
    const uint32_t frames = CorvelAnim_ClipFrameCount(c);
    const uint32_t joints = CorvelAnim_HierarchyAnimatedJointCount(h),
                   floats = CorvelAnim_HierarchyFloatCount(h);
    Bytes track(sizeof(JointParams) * uint64_t(frames) + 1), values(sizeof(float) * uint64_t(frames) + 1);
    for (uint32_t j : {0u, joints / 2, joints > 0 ? joints - 1 : 0u, joints}) {
        uint32_t status = 0;
        CorvelAnim_EvaluateClip(&status, h, c, j, reinterpret_cast<JointParams*>(track.data()));
    }
    for (uint32_t f : {0u, floats > 0 ? floats - 1 : 0u, floats}) {
        uint32_t status = 0;
        CorvelAnim_EvaluateClipFloat(&status, h, c, f, reinterpret_cast<float*>(values.data()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t length = LoadLe32(data);
    if (length > size - 4) return 0;
    // Copies: the blobs are loaded into heap memory, so the sanitizers see their exact ends.
    const Bytes hierarchy(data + 4, data + 4 + length);
    const Bytes clip(data + 4 + length, data + size);
    // Blobs are read-only: one that changed while it ran was written through a location the
    // check let pass.
    const auto unchanged = [&] {
        if (!std::equal(hierarchy.begin(), hierarchy.end(), data + 4) ||
            !std::equal(clip.begin(), clip.end(), data + 4 + length)) {
            __builtin_trap();
        }
    };
    if (!CorvelAnim_ValidateHierarchy(hierarchy.data(), hierarchy.size()).ok) return 0;
    RunHierarchy(hierarchy);
    unchanged();
    if (!CorvelAnim_ValidateClip(clip.data(), clip.size(), hierarchy.data(), hierarchy.size()).ok) return 0;
    RunClip(clip, hierarchy);
    unchanged();
    RunEvaluation(clip, hierarchy);
    unchanged();
    RunTrackSampling(clip, hierarchy);
    unchanged();
    return 0;
}
