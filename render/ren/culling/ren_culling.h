// The bounding-box culling pass's buffers and sizes: two object sets of at most 65,534 objects,
// culled against up to 32 views' planes and a depth pyramid from the depth buffer, and a ring of
// three read-back slots, so the CPU sees visibility computed three frames earlier. Prepare and
// EndFrame on the render job, Execute on a recording job; the frame start hands the words Execute
// read back to the slot table (DistributeResults), never while a recording job runs.
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_passes.h"

#include <atomic>
#include <cstdint>
#include <memory>

constexpr uint32_t kRenCullMaxObjects = 65534;
constexpr int32_t kRenCullBufferCount = 12;
constexpr int32_t kRenCullRingSize = 3;
constexpr uint32_t kRenCullAllVisibleFrames = 6; // frames 0..5 see every object
constexpr uint32_t kRenCullObjectsPerGroup = 64;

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
/// Group counts of the depth steps: (ceil(W / 32) + 7) / 8, (side + 7) / 8, and per mip run.
uint32_t renCullDownsampleGroups(uint32_t side);
uint32_t renCullBaseGroups(uint32_t pyramidSide);
uint32_t renCullMipGroups(uint32_t pyramidSide, uint32_t firstMip);

/// The constant block: view and projection, 32 view headers {first plane, count, value, 0}, 512
/// planes, the views' view-projection rows, the pyramid sizes, the set-up words, the handles.
constexpr uint32_t kRenCullBlockBytes = 11536;
constexpr int32_t kRenCullViews = 32;
constexpr int32_t kRenCullPlanes = 512;
constexpr uint32_t kRenCullHeaderBase = 128;
constexpr uint32_t kRenCullPlaneBase = 640;
constexpr uint32_t kRenCullViewRowBase = 8832;
constexpr uint32_t kRenCullPyramidRows = 11392;
constexpr uint32_t kRenCullSetupWords = 11424;
constexpr uint32_t kRenCullHandleBase = 11464;
constexpr float kRenCullOpenPlane = 1000.0f; // (0, 0, 0, 1000): a slot no view fills rejects nothing
constexpr int32_t kRenCullPyramidViews = 9;

/// A culling view besides the camera: its camera and lens.
struct renCullView {
    int32_t viewIndex = 0;           // 0..31
    Mat44 camera = Mat44_Identity(); // axes and position rows
    float nearDistance = 0.1f, farDistance = 100.0f;
    float fieldOfView = 1.0f; // vertical, radians
    float aspect = 1.0f;
};
/// The camera library's culling projection (camera_CullViewProjection, handed in by the app):
/// a culling view's view-projection and planes from its lens; false for a lens it refuses.
using renCullProjectionFn = bool (*)(const renCullView& view, Mat44* viewProjection, Frustum* planes);
/// What the pass reads of the renderer and the camera library (tests set it directly).
struct renCullSettings {
    const renCullView* cullView = nullptr;        // null: none set
    renCullProjectionFn cullProjection = nullptr; // null: a culling view adds nothing
    int32_t cullViewValue = 0;                    // the renderer setting in its header
    uint32_t rendererFlag = 0;                    // set-up word 5
    const DxTexture* secondaryDepth = nullptr;    // the secondary view's depth
    uint32_t secondaryViews = 0;
    void* sampler = nullptr;
};
renCullSettings& renCullSettingsRef();
/// Header of view `index` and its planes from slot `firstPlane`; false (nothing written) for an
/// index past 31 or planes past the 512 slots.
bool renCullWriteView(uint8_t* block, int32_t index, int32_t firstPlane, const Vec4* planes, int32_t count,
                      int32_t value);

/// The shader variants by option value: the culling shader's index is the option (0, 1); the
/// depth-downsample shader's is the option + 1 (index 0 has no options). 0 outside the tables.
uint32_t renCullBoxesVariant(int32_t option);
uint32_t renDownsampleDepthVariant(int32_t option);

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
    void SetupView(renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void EndFrame(const renFrameView& view) override;
    void LoadShaders() override;
    void OnResize() override;
    const char* ClassName() const override { return "PassCullBoundingBoxes"; }

    /// This frame's constant block (null before Prepare or without frame memory).
    const uint8_t* Block() const { return mBlock; }
    /// The counts the last Prepare kept, as the draw side reads them.
    uint32_t PublishedCountA() const { return mPublishedA; }
    uint32_t PublishedCountB() const { return mPublishedB; }
    const DxTexture& Pyramid() const { return mPyramid; }
    const DxTexture& PyramidMip(int32_t mip) const { return mPyramidMips[mip]; }
    /// The visibility words the last Execute read back (computed three frames before it) and
    /// their count: the CPU's copy, which DistributeResults hands on.
    const uint32_t* ReadResults(int32_t set) const { return mResults[set != 0 ? 1 : 0].get(); }
    uint32_t ReadCount(int32_t set) const { return mResultCount[set != 0 ? 1 : 0]; }
    // The six shaders: cull A, cull B, downsample, pyramid base, secondary, mip chain.
    const void* shaders[6] = {};

    /// Counts for the next frame, capped at 65,534; the objects past it are counted, not culled.
    void SetObjectCounts(uint32_t countA, uint32_t countB);
    uint32_t RefusedObjects() const { return mRefused; }
    /// The draw side's bounding-box candidates: GPU slots whose visibility a draw job could not
    /// settle (primary: node boxes, set A; secondary: instance spheres, set B). Any thread. The
    /// next Prepare raises each set's count to cover the highest slot handed, so Execute uploads
    /// the slot table's records up to it; none or no-slot values change nothing.
    void AddCandidates(const uint16_t* primary, uint32_t primaryCount, const uint16_t* secondary,
                       uint32_t secondaryCount);
    /// Fills the visibility arrays of both sets (kRenCullMaxObjects words each; null skips one):
    /// until frame 6 all ones, then the words the last Execute read back, as many as it read;
    /// the words past them keep their values.
    void DistributeResults(uint64_t frame, uint32_t* visibilityA, uint32_t* visibilityB) const;
    const DxBuffer& Buffer(int32_t index) const { return mBuffers[index]; }
    const renCullPyramidSizes& Sizes() const { return mSizes; }
    const renCullReadbackRing& Ring() const { return mRing; }
    int64_t fields[4] = {-1, -1, -1, -1};

private:
    void MakeTextures();
    void ReleaseTextures();
    void Pyramids(DxGfxContext* gfx);

    DxBuffer mBuffers[kRenCullBufferCount] = {};
    renCullPyramidSizes mSizes{};
    renCullReadbackRing mRing;
    DxTexture mDown{}, mPyramid{}, mSecondary{};
    DxTexture mPyramidMips[kRenCullPyramidViews] = {};
    bool mTexturesMade = false;
    uint8_t* mBlock = nullptr;
    int32_t mNextPlane = 0; // the first plane slot no view of this frame's block holds
    uint32_t mPreparedA = 0, mPreparedB = 0, mPublishedA = 0, mPublishedB = 0;
    std::unique_ptr<uint32_t[]> mResults[2];
    uint32_t mResultCount[2] = {0, 0};
    uint32_t mCountA = 0, mCountB = 0, mRefused = 0;
    std::atomic<uint32_t> mCandidateEnd[2] = {0, 0}; // highest slot + 1 handed since the last Prepare
    int64_t mFrame = 0;
    bool mBuffersMade = false;
};
