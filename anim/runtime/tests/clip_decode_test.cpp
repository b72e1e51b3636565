// Builder clips run through their batch blocks: fill, decode and interpolate give the analytic
// curves within a quantisation step.
#include "anim/runtime/clip_format.h"
#include "anim/runtime/decompress.h"

#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace CorvelAnim;
namespace build = tools::anim;

// For each of the three schemes and each batch, the test lays out by hand the cache and buffers a
// batch block works on, runs the block at a key frame, and compares the output with the curves the
// clip was built from.
TEST(ClipDecode, BatchBlocksReproduceTheCurvesAtKeyFrames) {
    const build::HierarchyDesc desc = build::WalkerHierarchy(0x5A17);
    const std::vector<uint8_t> hierarchy = build::BuildHierarchy(desc);
    const Hierarchy* h = AsHierarchy(hierarchy.data());
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        const build::ClipDesc clipDesc = build::WalkCycleClip(desc, scheme);
        const std::vector<uint8_t> blob = build::BuildClip(desc, clipDesc);
        const Clip* c = AsClip(blob.data());
        const std::vector<uint32_t> frames = build::KeyFrames(clipDesc);
        // N frames span N − 1 intervals, so the last frame falls on the end of the curves.
        const double duration = clipDesc.frames - 1.0;
        // Schemes 0 and 1: key record 2 (its successor exists); key blocks: block 0 at its start.
        const uint32_t key = scheme == 2 ? 0 : 2;
        const double frame = scheme == 2 ? 0.0 : frames[key];
        // Output is numbered from 0 within each batch while the description runs over the whole
        // clip; these running sums map one to the other.
        uint32_t jointBase = 0, floatBase = 0, firstBlock = 0;
        for (uint32_t b = 0; b < CorvelAnim_ClipBatchCount(c); ++b) {
            const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
            std::vector<uint8_t> cache(KeyCacheBytes(hb->jointCount, hb->floatCount), 0);
            std::vector<float> joints(12 * (hb->jointCount + 1) + 4, 0.0f);
            // Rounded up to whole fours plus 16 spare floats: 5 channels get 4 · 2 + 16 = 24.
            std::vector<float> floats(4 * ((hb->floatCount + 3) / 4) + 16, 0.0f);
            const uint8_t* keyData =
                scheme == 2 ? CorvelAnim_ClipKeyData(c, firstBlock)
                            : CorvelAnim_ClipKeyData(c, b) + key * CorvelAnim_ClipBytesPerKey(c, b);
            // Key blocks are numbered across batches, so this advances only after the batch's
            // first block was looked up.
            firstBlock += CorvelAnim_ClipKeyBlockCount(c, b);
            uint8_t* pointers[4] = {const_cast<uint8_t*>(keyData), reinterpret_cast<uint8_t*>(joints.data()),
                                    reinterpret_cast<uint8_t*>(floats.data()),
                                    cache.data() + kHeaderFactorArray};
            // The block finds its data through these pointers at the start of the cache, so their
            // order is fixed: keys, joints, floats, factors.
            std::memcpy(cache.data(), pointers, sizeof(pointers));
            std::vector<uint8_t> work(0x20000);
            CorvelAnim_ExecuteCommands(CorvelAnim_ClipBatchBlock(c, b), cache.data(), work.data(), nullptr);
            const double rotationStep = 2 * std::sqrt(2.0) / (1 << build::kRotationFieldBits);
            for (uint32_t j = 0; j < hb->jointCount; ++j) {
                const build::ChannelCurves& ch = clipDesc.joints[jointBase + j];
                const auto q = build::EvaluateRotation(ch.rotation, frame, duration);
                const float* got = &joints[12 * j + 4];
                const double dot = got[0] * q[0] + got[1] * q[1] + got[2] * q[2] + got[3] * q[3];
                // q and −q are the same rotation, so the decoded sign is aligned first.
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR((dot < 0 ? -1 : 1) * got[i], q[i], rotationStep) << scheme << " joint " << j;
                const auto t = build::EvaluateVector(ch.translation, frame, duration);
                // The relative part follows the size of the value, 0.0078 for 8; the small
                // absolute part covers values near 0.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(joints[12 * j + 8 + i], t[i], std::fabs(t[i]) * 0x1p-10 + 0x1p-20)
                        << scheme << " joint " << j;
                // The buffer started as zeros, so a 1 shows the block wrote the scale.
                EXPECT_EQ(joints[12 * j + 0], 1.0f);
            }
            for (uint32_t i = 0; i < hb->floatCount; ++i) {
                const double v = build::EvaluateVector(clipDesc.floats[floatBase + i], frame, duration)[0];
                // Much tighter than for translations: float channels must come back nearly exact.
                EXPECT_NEAR(floats[i], v, std::fabs(v) * 1e-6 + 1e-7) << scheme << " float " << i;
            }
            jointBase += hb->jointCount;
            floatBase += hb->floatCount;
        }
    }
}

} // namespace
