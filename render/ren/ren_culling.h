// The bounding-box culling pass's buffers and sizes: two object sets of at most 65,534 objects,
// a depth pyramid from the depth buffer, and a ring of three read-back slots, so the CPU sees
// visibility computed three frames earlier. Headless, the GPU's results read back as zeros:
// there the visibility words stay all ones (everything drawn). Main thread and the render job.
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/ren/ren_passes.h"

#include <cstdint>

constexpr uint32_t kRenCullMaxObjects = 65534;
constexpr int32_t kRenCullBufferCount = 12;
constexpr int32_t kRenCullRingSize = 3;
constexpr uint32_t kRenCullAllVisibleFrames = 6; // frames 0..5 see every object

/// Byte size and stride of the 12 buffers in creation order (inputs, results, read-back ring).
struct renCullBufferSize {
    uint32_t bytes;
    uint32_t stride;
    uint8_t usage;
    uint8_t kind;
};
const renCullBufferSize& renCullBufferLayout(int32_t index);

/// The power of two nearest to v (the upper one from the midpoint on); 1 for 0.
uint32_t renCullNearestPowerOfTwo(uint32_t v);
struct renCullPyramidSizes {
    uint32_t downWidth, downHeight;       // ceil(W / 32) x ceil(H / 32)
    uint32_t pyramidWidth, pyramidHeight; // nearest powers of two of those
    uint32_t pyramidMips;                 // full chain
    uint32_t secondaryWidth, secondaryHeight, secondaryMips; // ceil(W2 / 64) x ceil(H2 / 64)
};
renCullPyramidSizes renCullComputeSizes(uint32_t width, uint32_t height, uint32_t secondaryWidth,
                                        uint32_t secondaryHeight);
/// Culling groups of 64 objects for a count (capped at the maximum): 0 for 0.
uint32_t renCullGroups(uint32_t count);
/// Group counts of the depth steps: (W / 32 + 7) / 8, (side + 7) / 8, and per mip run.
uint32_t renCullDownsampleGroups(uint32_t side);
uint32_t renCullBaseGroups(uint32_t pyramidSide);
uint32_t renCullMipGroups(uint32_t pyramidSide, uint32_t firstMip);

/// The read-back ring: each slot remembers the frame whose results it holds.
class renCullReadbackRing {
public:
    /// Execute's read-back step: returns the frame the read slot was filled in (-1: never),
    /// then stores this frame's counts in it and advances the slot.
    int64_t Cycle(int64_t frame, uint32_t countA, uint32_t countB, uint32_t* readCountA, uint32_t* readCountB);
    int32_t Slot() const { return mSlot; }

private:
    int64_t mFrames[kRenCullRingSize] = {-1, -1, -1};
    uint32_t mCounts[kRenCullRingSize][2] = {};
    int32_t mSlot = 1;
};

class PassCullBoundingBoxes final : public tb::Pass {
public:
    PassCullBoundingBoxes();
    ~PassCullBoundingBoxes() override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    void OnResize() override;
    const char* ClassName() const override { return "PassCullBoundingBoxes"; }

    /// Counts for the next frame, capped at 65,534; the objects past it are counted, not culled.
    void SetObjectCounts(uint32_t countA, uint32_t countB);
    uint32_t RefusedObjects() const { return mRefused; }
    /// Fills the visibility words of both sets for the frame (all ones until frame 6 and
    /// whenever the results come from the headless layer).
    void DistributeResults(uint64_t frame, uint32_t* visibilityA, uint32_t* visibilityB) const;
    const DxBuffer& Buffer(int32_t index) const { return mBuffers[index]; }
    const renCullPyramidSizes& Sizes() const { return mSizes; }
    const renCullReadbackRing& Ring() const { return mRing; }
    int64_t fields[4] = {-1, -1, -1, -1};

private:
    DxBuffer mBuffers[kRenCullBufferCount] = {};
    renCullPyramidSizes mSizes{};
    renCullReadbackRing mRing;
    const void* mShaders[6] = {};
    uint32_t mCountA = 0, mCountB = 0, mRefused = 0;
    uint32_t mReadA = 0, mReadB = 0;
    int64_t mFrame = 0;
    bool mBuffersMade = false;
};
