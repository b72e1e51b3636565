/*
 * Sorts a frame's views into draw buckets, one for each distinct pair of pass mask and view.
 * renBeginDrawBuckets empties the list, then renBucketForView finds or adds the bucket for each
 * frame view and stores its pointer there. The mask comes from the pass's draw kind, altered by
 * the transparent switches and the quality preset, so both must be set before the views they
 * should affect. All of it lives in one global without a lock.
 */
#include "render/ren/draw/ren_buckets.h"

#include "core/system/debug_output.h"
#include "render/ren/views/ren_passes.h"

#include <cstring>

namespace {

// Indexed by draw kind, with entry 0 for no kind. Kinds 1 and 24 have the same mask, so their
// passes share a bucket when the view is the same.
constexpr uint32_t kKindMasks[33] = {
    0,        0x1,       0x800,     0x2,       0x1000,    0x4,        0x9,      0xA,      0x40,
    0x80,     0x100,     0x200,     0x400,     0x4000,    0x20000,    0x400080, 0x20,     0x10,
    0x40001,  0x41002,   0x10000,   0x8000,    0x2000,    0x80001,    0x1,      0x200000, 0x400000,
    0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000, 0x10000000,
};

// Floats near 0x20000000 are 64 apart, so 0x20000804 is stored here as 0x20000800 and loses its
// 0x4 bit.
constexpr float kPresets[4][10] = {
    {0x4, 1024, 8192, 4096, 256, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0x4, 2048, 8192, 4096, 512, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0x4, 3072, 12288, 6144, 768, 1.0f, 0.85f, 1.0f, 1.0f, 1.0f},
    {static_cast<float>(0x20000804), 4096, 16384, 8192, 1024, 1.0f, 0.7f, 0.85f, 1.0f, 1.0f},
};
// Preset 3's mask does not survive a float: the rows keep it as an integer beside.
constexpr uint32_t kPresetShadowMask[4] = {0x4, 0x4, 0x4, 0x20000804};

// The count and logged fields start over each frame, while refused keeps adding up. The initial
// shadow mask is that of preset 0, in line with applied.
struct Buckets {
    renDrawBucket buckets[kRenMaxDrawBuckets];
    int32_t count = 0;
    uint64_t refused = 0;
    bool logged = false;
    bool lowResolution = false;
    bool fullResolution = false;
    int32_t applied = 0;
    uint32_t shadowMask = 0x4;
    const renCustomTargetSet* customTargets = nullptr;
};
Buckets g_buckets;

} // namespace

uint32_t renBucketKindMask(int32_t kind) {
    return kind >= 1 && kind <= 32 ? kKindMasks[kind] : 0;
}

// Kinds 3 and 4 normally carry 0x2 and 0x1000. A switch gives one of them both bits, 0x1002, and
// the other 0, so nothing is covered twice. Low resolution wins when both switches are on.
uint32_t renTransparentMask(int32_t kind, uint32_t mask) {
    const Buckets& b = g_buckets;
    if (kind == 3) {
        if (b.lowResolution) return 0;
        if (b.fullResolution) return 0x1002;
    } else if (kind == 4) {
        if (b.lowResolution) return 0x1002;
        if (b.fullResolution) return 0;
    }
    return mask;
}

uint32_t renBucketMaskForPass(int32_t passId) {
    const int32_t kind = renGetPassDesc(passId).drawKind;
    if (kind < 1 || kind > 32) return 0;
    if (kind == 5 && passId == 35) return g_buckets.shadowMask;
    return renTransparentMask(kind, kKindMasks[kind]);
}

void renSetTransparentSwitches(bool lowResolution, bool fullResolution) {
    g_buckets.lowResolution = lowResolution;
    g_buckets.fullResolution = fullResolution;
}

void renSetQualityPreset(int32_t preset, int32_t customPreset) {
    int32_t p = preset == 4 ? customPreset : preset;
    // Clamping keeps the table index valid: preset 4 with custom preset 9 applies preset 3, and a
    // negative one applies preset 0.
    p = p < 0 ? 0 : (p > 3 ? 3 : p);
    if (p == g_buckets.applied && g_buckets.shadowMask == kPresetShadowMask[p]) return;
    g_buckets.applied = p;
    g_buckets.shadowMask = kPresetShadowMask[p];
}

int32_t renAppliedQualityPreset() {
    return g_buckets.applied;
}

// Values are numbered from 1 to 10; anything outside either range reads as 0.
float renQualityPresetValue(int32_t preset, int32_t value) {
    if (preset < 0 || preset > 3 || value < 1 || value > 10) return 0.0f;
    return kPresets[preset][value - 1];
}

void renBeginDrawBuckets() {
    // Old entries stay in the array until their place is taken again, so bucket pointers from the
    // last frame must not be used after this.
    g_buckets.count = 0;
    g_buckets.logged = false;
}

renDrawBucket* renBucketForView(renFrameView* frameView, const renViewFilter* filter) {
    if (frameView == nullptr) return nullptr;
    // Cleared before any early return, so a refused view cannot keep a pointer from an earlier
    // frame.
    frameView->bucket = nullptr;
    const int32_t passId = static_cast<int32_t>(frameView->passId);
    const renPassDesc& desc = renGetPassDesc(passId);
    if (desc.drawKind < 1 || desc.drawKind > 32) return nullptr;
    const int32_t mask = static_cast<int32_t>(renBucketMaskForPass(passId));
    Buckets& b = g_buckets;
    for (int32_t i = 0; i < b.count; ++i) {
        // Only mask and view are compared. A later view that matches gets the bucket as the first
        // one set it up, and its own filter is not applied.
        if (b.buckets[i].mask == mask && b.buckets[i].view == frameView->view) {
            frameView->bucket = &b.buckets[i];
            return frameView->bucket;
        }
    }
    if (b.count >= kRenMaxDrawBuckets) {
        ++b.refused;
        if (!b.logged)
            tb::DebugPrintf("Draw buckets: more than %d this frame; the rest are refused\n",
                            kRenMaxDrawBuckets);
        b.logged = true;
        return nullptr;
    }
    renDrawBucket& bucket = b.buckets[b.count++];
    // The place may hold a bucket from an earlier frame, so every field goes back to its default
    // first.
    bucket = renDrawBucket{};
    bucket.name = desc.name;
    bucket.view = frameView->view;
    bucket.currentView = frameView->currentView;
    bucket.mask = mask;
    // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
    for (int i = 0; i < 4; ++i) bucket.camera[i * 5] = 1.0f;
    bucket.cameraScale = 1.0f;
    bucket.hashSeed = kRenBucketHashSeed;
    bucket.sequence = static_cast<int32_t>(frameView->sequence);
    bucket.shaderSlot = static_cast<int32_t>(desc.defaultState & 0x1F);
    if (filter != nullptr) bucket.filter = *filter;
    frameView->bucket = &bucket;
    return &bucket;
}

int32_t renDrawBucketCount() {
    return g_buckets.count;
}
renDrawBucket* renGetDrawBucket(int32_t index) {
    return index >= 0 && index < g_buckets.count ? &g_buckets.buckets[index] : nullptr;
}
uint64_t renRefusedDrawBuckets() {
    return g_buckets.refused;
}

void renSetCustomTargetPassSet(const renCustomTargetSet* set) {
    g_buckets.customTargets = set;
}
const renCustomTargetSet* renCustomTargetPassSet() {
    return g_buckets.customTargets;
}
