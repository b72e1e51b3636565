#include "anim/runtime/clip_eval.h"
#include "anim/runtime/decompress.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace CorvelAnim;
namespace build = tools::anim;

// A clip header alone: flags, frame count, duration, and one batch record after it.
std::vector<uint8_t> Header(uint16_t flags, uint16_t frames) {
    std::vector<uint8_t> clip(0x400, 0);
    std::memcpy(&clip[0x20], &flags, 2);
    std::memcpy(&clip[0x22], &frames, 2);
    const float duration = frames > 1 ? float(frames - 1) : 0.0f;
    std::memcpy(&clip[0x28], &duration, 4);
    return clip;
}

TEST(ClipEval, TimeWrapsAndClamps) {
    const struct {
        uint16_t flags, frames;
        float time, wrapped;
        uint32_t k;
    } cases[] = {
        {kClipFlagLooping, 31, 75.0f, 15.0f, 15},
        {kClipFlagLooping, 31, -5.0f, 25.0f, 25},
        {kClipFlagLooping, 31, 30.0f, 0.0f, 0},
        {kClipFlagLooping, 31, 12.5f, 12.5f, 12},
        {0, 31, 40.0f, 30.0f, 29},
        {0, 31, -3.0f, 0.0f, 0},
        {0, 1, 7.0f, 0.0f, 0},
        {kClipFlagLooping, 1, 7.0f, 0.0f, 0},
        {kClipFlagLooping, 31, NAN, 0.0f, 0},
    };
    // A duration whose reciprocal is infinite wraps to the start instead of to no number.
    {
        std::vector<uint8_t> tiny = Header(kClipFlagLooping, 2);
        const float duration = 1e-40f;
        std::memcpy(&tiny[0x28], &duration, 4);
        uint32_t k = 0, next = 0;
        float factor = 0, t = 0;
        CorvelAnim_FindKey(5.0f, AsClip(tiny.data()), nullptr, nullptr, &k, &next, &factor, &t);
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(factor, 0.0f);
    }
    for (const auto& c : cases) {
        const std::vector<uint8_t> clip = Header(c.flags, c.frames);
        ClipBatch batch{};
        batch.keys = 0x100;
        batch.bytesPerKey = 8;
        uint32_t k = 0, next = 0;
        float factor = 0, t = 0;
        const uint8_t* data =
            CorvelAnim_FindKey(c.time, AsClip(clip.data()), &batch, nullptr, &k, &next, &factor, &t);
        EXPECT_NEAR(t, c.wrapped, 1e-5) << c.time; // wrapped through the duration's reciprocal
        EXPECT_EQ(k, c.k) << c.time;
        EXPECT_EQ(next, c.k + 1) << c.time;
        EXPECT_EQ(factor, t - float(c.k)) << c.time;
        EXPECT_EQ(data, clip.data() + 0x100 + 8 * c.k) << c.time;
    }
}

// A clip storing fewer records than its frames holds its last pair at later times instead of
// reading past its keys.
TEST(ClipEval, FewRecordsHoldTheLastPair) {
    std::vector<uint8_t> clip = Header(kClipFlagLooping, 31);
    const uint16_t stored = 5;
    std::memcpy(&clip[kClipStoredKeyCount], &stored, 2);
    ClipBatch batch{};
    batch.keys = 0x100;
    batch.bytesPerKey = 8;
    for (const auto& c : {std::pair{2.5f, 2u}, std::pair{20.5f, 3u}}) {
        uint32_t k = 0, next = 0;
        float factor = 0, t = 0;
        const uint8_t* data =
            CorvelAnim_FindKey(c.first, AsClip(clip.data()), &batch, nullptr, &k, &next, &factor, &t);
        EXPECT_EQ(data, clip.data() + 0x100 + 8 * c.second) << c.first;
        EXPECT_EQ(factor, c.second == 3 ? 1.0f : 0.5f) << c.first;
        EXPECT_EQ(k, uint32_t(c.first)) << c.first; // the frames still name the time's records
    }
}

// Keys at frames 0, 10 and 200 of 256: at 150 the summary of frames 128-255 gives the key
// before (10) and the block's bits the one after (200).
TEST(ClipEval, SparseKeysThroughTheSummaries) {
    std::vector<uint8_t> set(KeyFrameOffsetTableStart(256) + 16, 0);
    for (uint32_t f : {0u, 10u, 200u}) set[f / 8] |= uint8_t(0x80 >> (f % 8));
    const KeyFrameSummary summaries[2] = {{0, 0, 0}, {2, 10, 0xFFFF}};
    std::memcpy(&set[KeyFrameBitsBytes(256)], summaries, sizeof(summaries));
    const uint32_t offsets[3] = {0x200, 0x240, 0x280};
    std::memcpy(&set[KeyFrameOffsetTableStart(256)], offsets, sizeof(offsets));
    for (uint16_t scheme : {kClipFlagSharedKeys, kClipFlagKeyBlocks}) {
        const std::vector<uint8_t> clip = Header(scheme, 256);
        ClipBatch batch{};
        batch.keys = 0x100;
        batch.bytesPerKey = 6;
        const struct {
            float time, factor;
            uint32_t index;
        } cases[] = {{150, 140.0f / 190.0f, 1}, {10, 0, 1}, {9.5f, 9.5f / 10, 0}, {200, 0, 2}, {0, 0, 0}};
        for (const auto& c : cases) {
            uint32_t k = 0, next = 0;
            float factor = 0, t = 0;
            const bool blocks = scheme == kClipFlagKeyBlocks;
            const uint8_t* data = CorvelAnim_FindKey(c.time, AsClip(clip.data()), blocks ? nullptr : &batch,
                                                     set.data(), &k, &next, &factor, &t);
            EXPECT_EQ(k, uint32_t(c.time)) << c.time;
            if (blocks) {
                const float prev[3] = {0, 10, 200};
                EXPECT_EQ(factor, c.time - prev[c.index]) << c.time;
                EXPECT_EQ(data, clip.data() + offsets[c.index]) << c.time;
            } else {
                EXPECT_FLOAT_EQ(factor, c.factor) << c.time;
                EXPECT_EQ(data, clip.data() + 0x100 + 6 * c.index) << c.time;
            }
        }
    }
}

struct Rig {
    // Zeroed so that bytes no evaluation writes compare equal between two rigs.
    alignas(16) uint8_t memory[kWorkBufferBytes] = {};
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes] = {};
    WorkBuffer wb;
    build::HierarchyDesc desc = build::ChainHierarchy(0x51, 3, 2);
    std::vector<uint8_t> hierarchy = build::BuildHierarchy(desc);
    SegmentContext sc;
    alignas(16) uint8_t contextMemory[CorvelAnim_BlendContextBytes(2)];
    BlendContext* bc;
    Rig() {
        CorvelAnim_WorkBufferInit(&wb, memory, records);
        CorvelAnim_InitSegmentContext(&sc, &wb, AsHierarchy(hierarchy.data()), nullptr, 0);
        bc = CorvelAnim_InitBlendContext(&sc, 2, contextMemory);
        CorvelAnim_SetBlendContextBatch(bc, &sc, 0);
        CorvelAnim_AllocatePoseSlots(bc, 1);
    }
};

// The keyed frames around t: every key frame of the clip, or in key blocks (of 16 frames) the
// block's start and every step-th frame of its channel and the block's last frame.
void KeysAround(const build::ClipDesc& desc, double t, uint32_t step, double* prev, double* next) {
    std::vector<uint32_t> keys = build::KeyFrames(desc);
    if (desc.scheme == 2) {
        const uint32_t start = uint32_t(t) / 16 * 16, end = std::min(start + 16, desc.frames - 1);
        keys = {start};
        for (uint32_t j = 1; j <= end - start; ++j) {
            if (j % step == 0 || j == end - start) keys.push_back(start + j);
        }
    }
    const auto after = std::upper_bound(keys.begin(), keys.end(), uint32_t(t));
    *prev = *(after - 1);
    *next = after == keys.end() ? keys.back() : *after;
}

// Builder clips of every scheme sampled between keys: the keys' analytic values interpolated
// (slerp, lerp) within a quantisation step. Key blocks key each channel of a group every
// 1 + (channel mod 3) frames.
TEST(ClipEval, BuilderClipsBetweenKeys) {
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        auto rig = std::make_unique<Rig>();
        const build::ClipDesc desc = build::SineClip(rig->desc, scheme, 33);
        const std::vector<uint8_t> blob = build::BuildClip(rig->desc, desc);
        const double duration = desc.frames - 1.0;
        for (float time : {0.0f, 4.25f, 17.6f, 31.9f, 40.5f}) {
            uint32_t status = 1;
            CorvelAnim_EvaluateClipBatch(&status, rig->bc, 0, AsClip(blob.data()), time, nullptr);
            ASSERT_EQ(status, kStatusOk);
            EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&rig->wb),
                      PoseSlotStride(*rig->bc->batch)); // cache freed
            const double t = std::fmod(double(time), duration);
            const float* joints = reinterpret_cast<const float*>(rig->bc->buffers[0]);
            for (uint32_t j = 0; j < 3; ++j) {
                double prev = 0, next = 0;
                KeysAround(desc, t, 1 + j % 3, &prev, &next);
                const double w = next > prev ? (t - prev) / (next - prev) : 0.0;
                const auto qa = build::EvaluateRotation(desc.joints[j].rotation, prev, duration);
                const auto qb = build::EvaluateRotation(desc.joints[j].rotation, next, duration);
                double dot = 0;
                for (int c = 0; c < 4; ++c) dot += qa[c] * qb[c];
                const double theta = std::acos(std::min(1.0, std::fabs(dot)));
                const double a = theta > 1e-6 ? std::sin((1 - w) * theta) / std::sin(theta) : 1 - w;
                const double b = theta > 1e-6 ? std::sin(w * theta) / std::sin(theta) : w;
                const float* q = joints + 12 * j + 4;
                double got = 0;
                for (int c = 0; c < 4; ++c) got += q[c] * ((dot < 0 ? -a : a) * qa[c] + b * qb[c]);
                EXPECT_NEAR(std::fabs(got), 1.0, 1e-3) << scheme << " t " << time << " joint " << j;
                const auto ta = build::EvaluateVector(desc.joints[j].translation, prev, duration);
                const auto tb = build::EvaluateVector(desc.joints[j].translation, next, duration);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(joints[12 * j + 8 + c], ta[c] + (tb[c] - ta[c]) * w, 2e-3)
                        << scheme << " " << time;
            }
            const float* floats = reinterpret_cast<const float*>(rig->bc->buffers[1]);
            for (uint32_t i = 0; i < 2; ++i) {
                double prev = 0, next = 0;
                KeysAround(desc, t, 1 + i % 3, &prev, &next);
                const double w = next > prev ? (t - prev) / (next - prev) : 0.0;
                const double va = build::EvaluateVector(desc.floats[i], prev, duration)[0];
                const double vb = build::EvaluateVector(desc.floats[i], next, duration)[0];
                EXPECT_NEAR(floats[i], va + (vb - va) * w, 1e-5) << scheme << " " << time;
            }
            EXPECT_EQ(rig->bc->masks[0].words[0] >> 61, 7u); // three joints valid
        }
    }
}

// A key-cache provider keeping decoded caches by frame; `always` answers every fetch from what
// it stored first.
struct Provider {
    std::map<uint32_t, std::vector<uint8_t>> store;
    int fetches = 0, stores = 0;
    bool always = false;
    static Provider* current;
    static bool Fetch(const Clip*, const uint8_t*, uint32_t frame, uint8_t** cache, uint16_t bytes) {
        ++current->fetches;
        auto it = current->store.find(frame);
        if (it == current->store.end() && current->always && !current->store.empty())
            it = current->store.begin();
        if (it == current->store.end()) return false;
        std::memcpy(*cache, it->second.data(), bytes);
        return true;
    }
    static bool Store(const Clip*, const uint8_t*, uint32_t frame, uint8_t** cache, uint16_t bytes) {
        ++current->stores;
        current->store[frame].assign(*cache, *cache + bytes);
        return true;
    }
};
Provider* Provider::current = nullptr;

// The provider path gives the interpreter's pose bit for bit; keys it holds are neither filled
// nor stored again.
TEST(ClipEval, KeyCacheProvider) {
    for (uint32_t scheme = 0; scheme < 2; ++scheme) {
        auto direct = std::make_unique<Rig>(), provided = std::make_unique<Rig>();
        const build::ClipDesc desc = build::SineClip(direct->desc, scheme, 33);
        const std::vector<uint8_t> blob = build::BuildClip(direct->desc, desc);
        Provider p;
        Provider::current = &p;
        provided->sc.fetchKeys = Provider::Fetch;
        provided->sc.storeKeys = Provider::Store;
        const uint64_t bytes = PoseSlotStride(*direct->bc->batch);
        for (float time : {4.25f, 4.75f}) { // the same key records twice
            uint32_t status = 1;
            CorvelAnim_EvaluateClipBatch(&status, direct->bc, 0, AsClip(blob.data()), time, nullptr);
            CorvelAnim_EvaluateClipBatch(&status, provided->bc, 0, AsClip(blob.data()), time, nullptr);
            ASSERT_EQ(status, kStatusOk);
            EXPECT_EQ(std::memcmp(direct->bc->buffers[0], provided->bc->buffers[0], bytes), 0)
                << scheme << " " << time;
        }
        EXPECT_EQ(p.fetches, 4);
        EXPECT_EQ(p.stores, 2); // records k and k + 1, once
        // Answered from the store for other records too: the pose is built from the provider's
        // caches (those of 4 and 5 for both keys), not refilled.
        p.always = true;
        p.store.erase(p.store.begin());
        uint32_t status = 1;
        CorvelAnim_EvaluateClipBatch(&status, provided->bc, 0, AsClip(blob.data()), 20.5f, nullptr);
        EXPECT_EQ(p.stores, 2);
        CorvelAnim_EvaluateClipBatch(&status, direct->bc, 0, AsClip(blob.data()), 20.5f, nullptr);
        EXPECT_NE(std::memcmp(direct->bc->buffers[0], provided->bc->buffers[0], 48 * 3), 0);
    }
}

// A channel mask with no bit in common with the clip leaves the slot empty and takes no key
// cache: with the work buffer too full for one, only the masked evaluation succeeds.
TEST(ClipEval, NoCommonChannelTakesNoKeyCache) {
    auto rig = std::make_unique<Rig>();
    const build::ClipDesc desc = build::SineClip(rig->desc, 0, 33);
    const std::vector<uint8_t> blob = build::BuildClip(rig->desc, desc);
    const uint64_t room = rig->wb.highStart - rig->wb.lowEnd;
    ASSERT_NE(CorvelAnim_WorkBufferAllocHigh(&rig->wb, room - 512, kKindScalar, 1), nullptr);
    const ValidMask none[2] = {};
    uint32_t status = 1;
    CorvelAnim_EvaluateClipBatch(&status, rig->bc, 0, AsClip(blob.data()), 3.0f, none);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(rig->bc->masks[0].words[0] | rig->bc->masks[1].words[0], 0u);
    CorvelAnim_EvaluateClipBatch(&status, rig->bc, 0, AsClip(blob.data()), 3.0f, nullptr);
    EXPECT_EQ(status, kStatusOutOfWorkBuffer);
}

} // namespace
