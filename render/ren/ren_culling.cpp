/*
 * Keeps the sizes, buffers and object counts for culling two sets of bounding boxes. The
 * constructor works out the pyramid sizes, then creates the twelve buffers from one layout table
 * if the device is up. Per frame, SetObjectCounts stores the capped counts, Execute passes them to
 * the read-back ring under a running frame number, and DistributeResults uses them as the lengths
 * of the arrays it fills, so the counts must be set before either runs.
 */
#include "render/ren/ren_culling.h"

#include "render/dx11/dx_device.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_targets.h"
#include "shim/d3d11/resources.h"

#include <cstring>

namespace renculling {
constexpr uint32_t kResultBytes = kRenCullMaxObjects * 4;
// The position in this table is the buffer's index: the constructor copies entry i into
// mBuffers[i], so moving a row renumbers the buffers. Each row gives bytes, stride, usage and
// kind.
constexpr renCullBufferSize kLayout[kRenCullBufferCount] = {
    {kRenCullMaxObjects * 48, 48, 1, 7}, // input boxes A
    {kResultBytes, 4, 0, 0},             // result A
    {kRenCullMaxObjects * 16, 16, 1, 7}, // input records B1
    {kResultBytes, 4, 0, 0},             // result B
    {kRenCullMaxObjects * 16, 16, 1, 7}, // input records A
    {kRenCullMaxObjects * 16, 16, 1, 7}, // input records B2
    {kResultBytes, 4, 2, 5}, {kResultBytes, 4, 2, 5}, {kResultBytes, 4, 2, 5}, // read-back A
    {kResultBytes, 4, 2, 5}, {kResultBytes, 4, 2, 5}, {kResultBytes, 4, 2, 5}, // read-back B
};
// Division rounded up: 1080 by 32 gives 1111 / 32 = 34, and 0 gives 0.
uint32_t Ceil(uint32_t v, uint32_t d) { return (v + d - 1) / d; }
uint32_t MipCount(uint32_t w, uint32_t h) { return d3d11::FullMipCount(w > h ? w : h); }
} // namespace renculling

const renCullBufferSize& renCullBufferLayout(int32_t index) {
    // An index out of range falls back to entry 0, so the returned reference always points into
    // the static table.
    return renculling::kLayout[index < 0 || index >= kRenCullBufferCount ? 0 : index];
}

uint32_t renCullNearestPowerOfTwo(uint32_t v) {
    if (v <= 1) return 1;
    uint32_t lower = 1;
    while (lower * 2 <= v) lower *= 2;
    if (lower == v) return v;
    // From here v lies strictly between two powers. For 34 they are 32 and 64: 68 is below 96, so
    // 32 wins. For 60, 120 is not, so 64 wins.
    const uint32_t upper = lower * 2;
    // Below the midpoint the lower power, from it on the upper.
    return 2 * v < lower + upper ? lower : upper;
}

renCullPyramidSizes renCullComputeSizes(uint32_t width, uint32_t height, uint32_t secondaryWidth,
                                        uint32_t secondaryHeight) {
    renCullPyramidSizes s{};
    s.downWidth = renculling::Ceil(width, 32);
    s.downHeight = renculling::Ceil(height, 32);
    // The pyramid starts from the rounded-up size, not the render size: 1920 x 1080 gives 60 x 34
    // and then 64 x 32. Each side is rounded on its own, so the aspect ratio can change.
    s.pyramidWidth = renCullNearestPowerOfTwo(s.downWidth);
    s.pyramidHeight = renCullNearestPowerOfTwo(s.downHeight);
    s.pyramidMips = renculling::MipCount(s.pyramidWidth, s.pyramidHeight);
    s.secondaryWidth = renculling::Ceil(secondaryWidth, 64);
    s.secondaryHeight = renculling::Ceil(secondaryHeight, 64);
    s.secondaryMips = renculling::MipCount(s.secondaryWidth, s.secondaryHeight);
    return s;
}

uint32_t renCullGroups(uint32_t count) {
    // Capping first keeps the groups within the buffers: the maximum of 65,534 gives 1024 groups,
    // and 65 objects give 2.
    if (count > kRenCullMaxObjects) count = kRenCullMaxObjects;
    return (count + 63) / 64;
}
uint32_t renCullDownsampleGroups(uint32_t side) { return (side / 32 + 7) / 8; }
uint32_t renCullBaseGroups(uint32_t pyramidSide) { return (pyramidSide + 7) / 8; }
uint32_t renCullMipGroups(uint32_t pyramidSide, uint32_t firstMip) {
    // The shift picks the mip's side, which is then halved rounding up and split into groups of 8.
    // Side 64 from mip 1 gives 32, 16, then 2 groups; a side shifted down to 0 gives 0 groups.
    return (((pyramidSide >> firstMip) + 1) / 2 + 7) / 8;
}

int64_t renCullReadbackRing::Cycle(int64_t frame, uint32_t countA, uint32_t countB, uint32_t* readCountA,
                                   uint32_t* readCountB) {
    // The old contents must be read before the slot is overwritten below. The first three calls
    // return -1 with zero counts; the fourth returns what the first stored.
    const int64_t filled = mFrames[mSlot];
    *readCountA = mCounts[mSlot][0];
    *readCountB = mCounts[mSlot][1];
    mFrames[mSlot] = frame;
    mCounts[mSlot][0] = countA;
    mCounts[mSlot][1] = countB;
    mSlot = (mSlot + 1) % kRenCullRingSize;
    return filled;
}

PassCullBoundingBoxes::PassCullBoundingBoxes() {
    // Runs before the device check, so Sizes() is filled even when no buffers are made.
    OnResize();
    if (!DxIsInitialized()) return;
    for (int32_t i = 0; i < kRenCullBufferCount; ++i) {
        const renCullBufferSize& layout = renculling::kLayout[i];
        DxBuffer& b = mBuffers[i];
        b.size = static_cast<int32_t>(layout.bytes);
        b.stride = static_cast<int32_t>(layout.stride);
        b.usage = layout.usage;
        b.kind = layout.kind;
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
    mBuffersMade = true;
}

PassCullBoundingBoxes::~PassCullBoundingBoxes() {
    // Without a device the constructor made no buffers, so there is nothing to release.
    if (!mBuffersMade) return;
    for (DxBuffer& b : mBuffers) DxBuffer::Release(&b);
}

void PassCullBoundingBoxes::OnResize() {
    mSizes = renCullComputeSizes(renRenderWidth(), renRenderHeight(), 0, 0);
}

void PassCullBoundingBoxes::LoadShaders() {
    mShaders[0] = renFindShader("cullingCommon.hlsl", 0, 0xA1968EE0u);
    mShaders[1] = renFindShader("cullingCommon.hlsl", 0, 0x0D0120BFu);
    mShaders[2] = renFindShader("downsampleDepth.hlsl", 0, 0x4E00DD2Fu);
    mShaders[3] = renFindShader("downsampleDepth.hlsl", 0, 0xC7EF6FEBu);
    mShaders[4] = renFindShader("downsampleDepth.hlsl", 0, 0xD6657FA6u);
    mShaders[5] = renFindShader("downsampleDepth.hlsl", 0, 0xE37A177Bu);
}

void PassCullBoundingBoxes::SetObjectCounts(uint32_t countA, uint32_t countB) {
    // Restarted on each call, then summed over both sets: counts of 70,000 and 10 refuse 4,466 and
    // keep 65,534 and 10.
    mRefused = 0;
    if (countA > kRenCullMaxObjects) mRefused += countA - kRenCullMaxObjects;
    if (countB > kRenCullMaxObjects) mRefused += countB - kRenCullMaxObjects;
    mCountA = countA > kRenCullMaxObjects ? kRenCullMaxObjects : countA;
    mCountB = countB > kRenCullMaxObjects ? kRenCullMaxObjects : countB;
}

void PassCullBoundingBoxes::Execute(renPassContext&, renFrameView&, renPassSlot&) {
    // The dispatches need the culling and pyramid shaders, which the shader packages do not
    // hold yet; the ring still turns so that results keep their age.
    mRing.Cycle(mFrame++, mCountA, mCountB, &mReadA, &mReadB);
}

void PassCullBoundingBoxes::DistributeResults(uint64_t frame, uint32_t* visibilityA, uint32_t* visibilityB) const {
    // Headless read-backs hold zeros, which would hide everything: the words stay all ones.
    (void)frame;
    // Filling bytes with 0xFF makes each 32-bit word 0xFFFFFFFF. The caller's arrays must hold at
    // least the capped count of words for their set.
    std::memset(visibilityA, 0xFF, mCountA * sizeof(uint32_t));
    std::memset(visibilityB, 0xFF, mCountB * sizeof(uint32_t));
}
