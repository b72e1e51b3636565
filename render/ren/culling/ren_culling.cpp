/*
 * Runs the compute culling of two object sets, A and B, and brings one result word per object back
 * to the CPU some frames later. Prepare fixes the object counts and starts a constant block in
 * frame memory; EndFrame may add a second view to it, and Execute completes it with sizes and
 * handles. Execute then uploads the volumes, reduces depth into pyramids, dispatches the tests and
 * turns a ring of read-back buffers. DistributeResults hands out the words Execute last collected.
 * A null block makes the later steps skip whatever needs it, and the shared settings are read
 * throughout.
 */
#include "render/ren/culling/ren_culling.h"

#include "core/math/frustum.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_copy.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_pass_targets.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace renculling {
constexpr uint32_t kResultBytes = kRenCullMaxObjects * 4;
// The order is a contract, since Execute picks buffers by number. A read-back buffer is entry 6 +
// 3 * set + ring slot, so set B with slot 1 uses entry 10.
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
// Rounds up, so a partial block gets its own texel: 1080 over 32 gives 34.
uint32_t Ceil(uint32_t v, uint32_t d) { return (v + d - 1) / d; }
uint32_t MipCount(uint32_t w, uint32_t h) { return d3d11::FullMipCount(w > h ? w : h); }

renCullSettings g_settings;

// The downsample table's blocks: 108 bytes of constants; 4 textures, 16 views, 2 samplers.
constexpr uint32_t kDownsampleConstants = 108;
// 4 * 8 bytes of textures put the views at offset 32, and 16 * 8 bytes of views put the samplers
// at 160; RunDepthStep writes to these offsets.
constexpr uint32_t kDownsampleResources = 176;

const void* Srv(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* Uav(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
const void* BufferView(const DxBuffer& b, bool uav) {
    // A size of 0 marks a buffer that was never set up, and its objects are not asked for. Either
    // way the caller gets a null handle instead of a view.
    const DxBuffer* o = b.size > 0 ? DxBuffer::GetObjects(&b) : nullptr;
    if (o == nullptr) return nullptr;
    return uav ? static_cast<const void*>(o->uav) : static_cast<const void*>(o->srv);
}
void PutHandle(uint8_t* block, uint32_t offset, const void* handle) {
    // Stores the pointer's own eight bytes, not what it points to; a null handle is stored as
    // zeros.
    std::memcpy(block + offset, &handle, 8);
}
void PutTransposed(uint8_t* block, uint32_t offset, const Mat44& m) {
    const Mat44 t = Mat44_Transpose(m);
    std::memcpy(block + offset, &t, sizeof t);
}

// One depth step: constants, the input view, up to four output views, groups; on block 0.
struct DepthStep {
    const void* shader;
    float constants[3];
    const void* input;
    // Entries left null are written as null handles, so a step may fill fewer than four.
    const void* outputs[4];
    uint32_t gx, gy;
};
// Each step takes its own blocks from frame memory, because the list is replayed later and a
// shared block would show every dispatch the last step's values. If the table, the shader or the
// memory is missing the step is dropped, and its outputs keep what they held.
void RunDepthStep(DxGfxContext* gfx, const DepthStep& step) {
    const renSrtDesc* desc = renFindSrt("DownsampleDepthSRT");
    if (desc == nullptr || step.shader == nullptr) return;
    auto* constants = static_cast<uint8_t*>(gfx->AllocFrameMemory(kDownsampleConstants, 64));
    auto* resources = static_cast<uint8_t*>(gfx->AllocFrameMemory(kDownsampleResources, 64));
    if (constants == nullptr || resources == nullptr) return;
    std::memset(constants, 0, kDownsampleConstants);
    // Clearing first leaves null in the view and sampler places this step does not fill.
    std::memset(resources, 0, kDownsampleResources);
    std::memcpy(constants, step.constants, sizeof step.constants);
    PutHandle(resources, 0, step.input);
    for (int32_t i = 0; i < 4; ++i) PutHandle(resources, 32 + 8 * i, step.outputs[i]);
    PutHandle(resources, 160, g_settings.sampler);
    const void* args[2] = {constants, resources};
    gfx->SetComputeShader(static_cast<const DxShader*>(step.shader), 0);
    renSrtBindCompute(gfx, *desc, args, 0);
    gfx->Dispatch(step.gx, step.gy, 1, 0);
}
// One input array from the slot table into its buffer, with a discarding map. Up to 6 MB a
// frame that nothing reads before the render thread replays the list: streamed, not cached.
void Upload(DxGfxContext* gfx, const DxBuffer& buffer, const void* source, uint32_t bytes) {
    if (bytes == 0) return;
    if (void* to = gfx->BeginBufferUpdate(&buffer, 2, bytes)) Mem_StreamCopy(to, source, bytes);
}
// Raises end to one past the highest valid slot and never lowers it. Slots 3, 9 and 5 give 10,
// which leaves an end of 12 alone. Slots beyond the object limit are ignored.
void RaiseTo(std::atomic<uint32_t>& end, const uint16_t* slots, uint32_t count) {
    uint32_t high = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (slots[i] < kRenCullMaxObjects && slots[i] + 1u > high) high = slots[i] + 1u;
    uint32_t seen = end.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as another thread has raised the
    // value far enough. Relaxed order suffices for the maximum itself, but it publishes no other
    // data between threads.
    while (seen < high && !end.compare_exchange_weak(seen, high, std::memory_order_relaxed)) {
    }
}
// Zero stands in for the reciprocal of an empty side, which a mip shift can produce in Pyramids,
// and keeps infinity out of the constants.
float Reciprocal(uint32_t v) {
    return v > 0 ? 1.0f / static_cast<float>(v) : 0.0f;
}
} // namespace renculling

uint32_t renCullBoxesVariant(int32_t option) {
    constexpr uint32_t kVariants[2] = {0xA1968EE0u, 0x0D0120BFu};
    return option >= 0 && option < 2 ? kVariants[option] : 0u;
}
uint32_t renDownsampleDepthVariant(int32_t option) {
    // Options start at -1, so the table is read one entry further on; an option outside the range
    // gives 0.
    constexpr uint32_t kVariants[5] = {0xEDDAFD96u, 0x4E00DD2Fu, 0xD6657FA6u, 0xE37A177Bu, 0xC7EF6FEBu};
    return option >= -1 && option < 4 ? kVariants[option + 1] : 0u;
}

// Hands out the one shared instance for reading and writing, without a lock. A new secondary depth
// is seen by Pyramids at once, but the texture reduced from it is sized only in OnResize.
renCullSettings& renCullSettingsRef() {
    return renculling::g_settings;
}

bool renCullWriteView(uint8_t* block, int32_t index, int32_t firstPlane, const Vec4* planes, int32_t count,
                      int32_t value) {
    // All ranges are checked before the first write, so a refused view leaves the block as it was.
    // Headers and planes are both 16 bytes, and the header records where the view's planes begin,
    // which lets several views share one plane array.
    if (index < 0 || index >= kRenCullViews || firstPlane < 0 || count < 0 ||
        firstPlane + count > kRenCullPlanes)
        return false;
    const int32_t header[4] = {firstPlane, count, value, 0};
    std::memcpy(block + kRenCullHeaderBase + 16 * index, header, sizeof header);
    std::memcpy(block + kRenCullPlaneBase + 16 * firstPlane, planes, 16 * static_cast<size_t>(count));
    return true;
}

const renCullBufferSize& renCullBufferLayout(int32_t index) {
    // An index outside the table falls back to entry 0, so the reference is always valid.
    return renculling::kLayout[index < 0 || index >= kRenCullBufferCount ? 0 : index];
}

// Zero and one both give 1. For 34 the neighbours are 32 and 64, and 68 < 96 picks 32; for 48 the
// two sides are equal at 96, which picks 64.
uint32_t renCullNearestPowerOfTwo(uint32_t v) {
    if (v <= 1) return 1;
    uint32_t lower = 1;
    while (lower * 2 <= v) lower *= 2;
    if (lower == v) return v;
    const uint32_t upper = lower * 2;
    // Below the midpoint the lower power, from it on the upper.
    return 2 * v < lower + upper ? lower : upper;
}

// A 1920 x 1080 view gives a 60 x 34 reduction and a 64 x 32 pyramid. The secondary sizes are not
// rounded to powers of two, and a zero input stays zero, which later means that no texture is
// made.
renCullPyramidSizes renCullComputeSizes(uint32_t width, uint32_t height, uint32_t secondaryWidth,
                                        uint32_t secondaryHeight) {
    renCullPyramidSizes s{};
    s.downWidth = renculling::Ceil(width, 32);
    s.downHeight = renculling::Ceil(height, 32);
    s.pyramidWidth = renCullNearestPowerOfTwo(s.downWidth);
    s.pyramidHeight = renCullNearestPowerOfTwo(s.downHeight);
    s.pyramidMips = renculling::MipCount(s.pyramidWidth, s.pyramidHeight);
    s.secondaryWidth = renculling::Ceil(secondaryWidth, 64);
    s.secondaryHeight = renculling::Ceil(secondaryHeight, 64);
    s.secondaryMips = renculling::MipCount(s.secondaryWidth, s.secondaryHeight);
    return s;
}

uint32_t renCullGroups(uint32_t count) {
    if (count > kRenCullMaxObjects) count = kRenCullMaxObjects;
    // One group covers 64 objects, so 65 objects need two groups and none need no dispatch.
    return (count + 63) / 64;
}
// Over every texel of the 1/32 depth, its partial last block too: (W / 32 + 7) / 8 leaves the
// last row unwritten (at the far plane) when W / 32 is a multiple of 8 and W is not one of 32.
uint32_t renCullDownsampleGroups(uint32_t side) { return ((side + 31) / 32 + 7) / 8; }
uint32_t renCullBaseGroups(uint32_t pyramidSide) { return (pyramidSide + 7) / 8; }
uint32_t renCullMipGroups(uint32_t pyramidSide, uint32_t firstMip) {
    // The first mip written is firstMip + 1, hence the halving before the division into blocks of
    // 8. A side of 64 gives 4 groups from mip 0 and 1 from mip 4; a side of 8 has nothing left at
    // mip 4 and gives 0.
    return (((pyramidSide >> firstMip) + 1) / 2 + 7) / 8;
}

int64_t renCullReadbackRing::Cycle(int64_t frame, uint32_t countA, uint32_t countB, uint32_t* readCountA,
                                   uint32_t* readCountB) {
    // The slot's old frame and counts must be read before they are overwritten: they describe what
    // was put there one full turn of the ring ago. The slot then advances, so a caller that needs
    // this slot's number has to ask for it before calling.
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
    // make_unique zeroes the arrays, so results are defined even before the first read-back.
    for (auto& results : mResults) results = std::make_unique<uint32_t[]>(kRenCullMaxObjects);
    OnResize();
    // Without a device the buffers stay unmade and mBuffersMade stays false, which keeps the
    // uploads, the read-back and the destructor away from them.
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
    ReleaseTextures();
    if (!mBuffersMade) return;
    for (DxBuffer& b : mBuffers) DxBuffer::Release(&b);
}

void PassCullBoundingBoxes::ReleaseTextures() {
    if (!mTexturesMade) return;
    // The per-mip views were created on mPyramid, so they go before it. They are recognised by
    // their handles, the whole textures by their width.
    for (DxTexture& v : mPyramidMips)
        if (v.srv != nullptr || v.uav != nullptr) DxTexture::Release(&v);
    for (DxTexture* t : {&mDown, &mPyramid, &mSecondary})
        if (t->width > 0) DxTexture::Release(t);
    // Resetting the records makes a second release harmless and leaves null handles where old
    // views stood.
    for (DxTexture& v : mPyramidMips) v = DxTexture{};
    mDown = mPyramid = mSecondary = DxTexture{};
    mTexturesMade = false;
}

void PassCullBoundingBoxes::MakeTextures() {
    ReleaseTextures();
    // Returning here leaves mTexturesMade false, so the next OnResize tries again even if the
    // sizes have not changed.
    if (!DxIsInitialized()) return;
    const auto make = [](DxTexture* t, uint32_t w, uint32_t h, uint32_t mips) {
        *t = DxTexture{};
        if (w == 0 || h == 0) return;
        t->dimension = 1;
        t->format = kPixelR32f;
        t->width = static_cast<uint16_t>(w);
        t->height = static_cast<uint16_t>(h);
        t->depth = 1;
        t->arraySize = 1;
        t->mipCount = static_cast<uint8_t>(mips);
        t->flags = kDxTexUnorderedAccess;
        // A failed creation resets the record, so width 0 means "no texture" to the checks in this
        // class.
        if (!DxTexture::Create2D(t, nullptr, 0, nullptr, 0)) *t = DxTexture{};
    };
    make(&mDown, mSizes.downWidth, mSizes.downHeight, 1);
    make(&mPyramid, mSizes.pyramidWidth, mSizes.pyramidHeight, mSizes.pyramidMips);
    make(&mSecondary, mSizes.secondaryWidth, mSizes.secondaryHeight, mSizes.secondaryMips);
    // One record per mip lets a step read one level and write others of the same texture through
    // separate views.
    if (mPyramid.width > 0)
        for (int32_t m = 0; m < kRenCullPyramidViews; ++m)
            renCreateSliceMipViews(&mPyramidMips[m], &mPyramid, static_cast<uint32_t>(m));
    mTexturesMade = true;
}

void PassCullBoundingBoxes::OnResize() {
    const DxTexture* secondary = renculling::g_settings.secondaryDepth;
    const renCullPyramidSizes sizes =
        renCullComputeSizes(renRenderWidth(), renRenderHeight(), secondary != nullptr ? secondary->width : 0,
                            secondary != nullptr ? secondary->height : 0);
    const bool changed = std::memcmp(&sizes, &mSizes, sizeof sizes) != 0;
    mSizes = sizes;
    // Recreates the textures only for new sizes or after an earlier attempt without a device, so
    // calling this with nothing changed is cheap.
    if (changed || !mTexturesMade) MakeTextures();
}

void PassCullBoundingBoxes::LoadShaders() {
    shaders[0] = renFindShader("cullingCommon.hlsl", 0, renCullBoxesVariant(0));
    shaders[1] = renFindShader("cullingCommon.hlsl", 0, renCullBoxesVariant(1));
    // Downsample to 1/32, pyramid base, secondary view, mip chain.
    const int32_t depthOptions[4] = {0, 3, 1, 2};
    for (int32_t i = 0; i < 4; ++i)
        shaders[2 + i] = renFindShader("downsampleDepth.hlsl", 0, renDownsampleDepthVariant(depthOptions[i]));
}

// Counts above the limit are cut to it, and mRefused holds the excess of both sets from this call
// alone, not a running total.
void PassCullBoundingBoxes::SetObjectCounts(uint32_t countA, uint32_t countB) {
    mRefused = 0;
    if (countA > kRenCullMaxObjects) mRefused += countA - kRenCullMaxObjects;
    if (countB > kRenCullMaxObjects) mRefused += countB - kRenCullMaxObjects;
    mCountA = countA > kRenCullMaxObjects ? kRenCullMaxObjects : countA;
    mCountB = countB > kRenCullMaxObjects ? kRenCullMaxObjects : countB;
}

// May run on several threads at once, since it touches only the two atomic ends. Prepare takes
// them and starts again from zero.
void PassCullBoundingBoxes::AddCandidates(const uint16_t* primary, uint32_t primaryCount,
                                          const uint16_t* secondary, uint32_t secondaryCount) {
    renculling::RaiseTo(mCandidateEnd[0], primary, primaryCount);
    renculling::RaiseTo(mCandidateEnd[1], secondary, secondaryCount);
}

void PassCullBoundingBoxes::SetupView(renFrameView&) {
    // The draw side reads the counts the last Prepare kept.
    mPublishedA = mPreparedA;
    // This has to run before the frame's Prepare, which replaces the prepared counts; the
    // published ones therefore stay one Prepare behind.
    mPublishedB = mPreparedB;
}

void PassCullBoundingBoxes::Prepare(const renFrameView& view) {
    AtomicFrameAllocator* frame = renPassFrameMemory();
    mBlock = frame != nullptr ? static_cast<uint8_t*>(frame->Allocate(kRenCullBlockBytes, 128)) : nullptr;
    // Candidates only widen the sets: a slot once culled keeps reading its results.
    const uint32_t endA = mCandidateEnd[0].exchange(0, std::memory_order_relaxed);
    // The exchange reads and clears in one step, so a candidate added at the same moment counts
    // either now or in the next Prepare and is not lost.
    const uint32_t endB = mCandidateEnd[1].exchange(0, std::memory_order_relaxed);
    // Taking the maximum for both sets keeps the one that did not grow from shrinking.
    if (endA > mCountA || endB > mCountB) SetObjectCounts(std::max(endA, mCountA), std::max(endB, mCountB));
    mPreparedA = mCountA;
    mPreparedB = mCountB;
    for (int64_t& f : fields) f = 0;
    mNextPlane = 0;
    // The counts are already settled at this point, so they stay valid without a block. EndFrame
    // and Execute test mBlock themselves.
    if (mBlock == nullptr) return;
    std::memset(mBlock, 0, kRenCullBlockBytes);
    const float open[4] = {0.0f, 0.0f, 0.0f, kRenCullOpenPlane};
    // With a zero normal, a plane's value is its w alone, the same for every point. Slots that no
    // view fills thus hold a defined plane rather than zeros.
    for (int32_t i = 0; i < kRenCullPlanes; ++i) std::memcpy(mBlock + kRenCullPlaneBase + 16 * i, open, 16);
    if (const renView* camera = renFrameViewRecord(view)) {
        renculling::PutTransposed(mBlock, 0, camera->view);
        renculling::PutTransposed(mBlock, 64, camera->projection);
        // Only a successful write reserves the six slots; otherwise the next view starts at plane
        // 0.
        if (renCullWriteView(mBlock, 0, 0, camera->frustum.planes, 6, view.value)) mNextPlane = 6;
        Mat44 viewProjection;
        Mat44::Mul(camera->view, viewProjection, camera->projection);
        renculling::PutTransposed(mBlock, kRenCullViewRowBase, viewProjection);
    }
    const renCullSettings& s = renculling::g_settings;
    const bool secondary = s.secondaryDepth != nullptr && s.secondaryViews > 0;
    const uint32_t words[8] = {1, 1, secondary, s.secondaryViews > 0, 0, s.rendererFlag, mCountA, mCountB};
    std::memcpy(mBlock + kRenCullSetupWords, words, sizeof words);
}

// Needs Prepare to have run this frame, because the block and the next free plane come from there.
// Without a second view, its projection callback or the block, nothing is added.
void PassCullBoundingBoxes::EndFrame(const renFrameView&) {
    const renCullSettings& s = renculling::g_settings;
    const renCullView* view = s.cullView;
    if (view == nullptr || s.cullProjection == nullptr || mBlock == nullptr) return;
    Mat44 viewProjection;
    Frustum frustum;
    if (!s.cullProjection(*view, &viewProjection, &frustum)) return;
    // Its planes follow those already placed: from slot 0 they would overwrite the camera's.
    const int32_t count = static_cast<int32_t>(frustum.count);
    // When the planes do not fit, the matrix is left out too, so the block never gets a matrix
    // without its header.
    if (!renCullWriteView(mBlock, view->viewIndex, mNextPlane, frustum.planes, count, s.cullViewValue))
        return;
    mNextPlane += count;
    renculling::PutTransposed(mBlock, kRenCullViewRowBase + 64u * static_cast<uint32_t>(view->viewIndex),
                              viewProjection);
}

// The order is a chain of dependencies: camera depth to the 1/32 texture, that to pyramid mip 0,
// then the mips in batches of up to four. The secondary depth has its own shorter chain and is
// left out entirely when its texture or views are absent.
void PassCullBoundingBoxes::Pyramids(DxGfxContext* gfx) {
    using namespace renculling;
    const renCullPyramidSizes& z = mSizes;
    const DxRenderTarget* depth = renPassTarget(2);
    const uint32_t w = renRenderWidth(), h = renRenderHeight();
    RunDepthStep(gfx, {shaders[2],
                       {1.0f, static_cast<float>(w), static_cast<float>(h)},
                       renPassSrv(depth),
                       {Uav(&mDown)},
                       renCullDownsampleGroups(w),
                       renCullDownsampleGroups(h)});
    RunDepthStep(gfx, {shaders[3],
                       {Reciprocal(z.pyramidWidth), Reciprocal(z.pyramidHeight), 0.0f},
                       Srv(&mDown),
                       {Uav(&mPyramidMips[0])},
                       renCullBaseGroups(z.pyramidWidth),
                       renCullBaseGroups(z.pyramidHeight)});
    const renCullSettings& s = g_settings;
    const bool secondary = s.secondaryDepth != nullptr && s.secondaryViews > 0 && mSecondary.width > 0;
    if (secondary)
        RunDepthStep(gfx, {shaders[4],
                           {0.0f, static_cast<float>(s.secondaryDepth->width),
                            static_cast<float>(s.secondaryDepth->height)},
                           Srv(s.secondaryDepth),
                           {Uav(&mSecondary)},
                           (s.secondaryDepth->width / 64u + 7) / 8,
                           (s.secondaryDepth->height / 64u + 7) / 8});
    // The pyramid goes through per-mip views, and indices past the last view become null. The
    // secondary texture is bound whole as both input and output, with the source mip f passed in
    // the constants.
    const auto mips = [&](bool main, uint32_t f) {
        const uint32_t pw = main ? z.pyramidWidth : z.secondaryWidth,
                       ph = main ? z.pyramidHeight : z.secondaryHeight;
        DepthStep step{shaders[5],
                       {Reciprocal(pw >> f), Reciprocal(ph >> f), static_cast<float>(f)},
                       nullptr,
                       {},
                       renCullMipGroups(pw, f),
                       renCullMipGroups(ph, f)};
        if (main) {
            step.input = f < kRenCullPyramidViews ? Srv(&mPyramidMips[f]) : nullptr;
            for (uint32_t k = 0; k < 4; ++k)
                step.outputs[k] = f + 1 + k < kRenCullPyramidViews ? Uav(&mPyramidMips[f + 1 + k]) : nullptr;
        } else {
            step.input = Srv(&mSecondary);
            step.outputs[0] = Uav(&mSecondary);
        }
        RunDepthStep(gfx, step);
    };
    mips(true, 0);
    if (secondary) mips(false, 0);
    // Reads mip 4, which the batch from mip 0 wrote, so it cannot move ahead of that one.
    mips(true, 4);
    if (secondary) mips(false, 4);
}

void PassCullBoundingBoxes::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    using namespace renculling;
    DxGfxContext* gfx = context.context;
    const renSrtDesc* desc = renFindSrt("CullBoxesSRT");
    const uint32_t groups[2] = {renCullGroups(mCountA), renCullGroups(mCountB)};
    bool culls[2] = {};
    // Decides once per set whether it will be dispatched; the ring's counts, the dispatch and the
    // copy into the read-back buffer all follow this answer and so cannot disagree.
    for (int32_t set = 0; set < 2; ++set)
        culls[set] = gfx != nullptr && mBlock != nullptr && desc != nullptr && groups[set] > 0 &&
                     shaders[set] != nullptr;
    // A set no dispatch wrote this frame leaves its slot's words unread: they belong to an
    // earlier frame, or to none.
    const int32_t slot = mRing.Slot();
    uint32_t readA = 0, readB = 0;
    // The slot was taken before this call because Cycle advances it. A set that is not dispatched
    // records a count of 0. The ring also turns without a context, which keeps it in step with the
    // frames.
    mRing.Cycle(mFrame++, culls[0] ? mCountA : 0, culls[1] ? mCountB : 0, &readA, &readB);
    if (gfx == nullptr) return;
    if (mBuffersMade) {
        // Set A: a node's box (four rows of three) and its parameters; set B: an instance's
        // sphere and its parameters. The slot table's arrays are indexed by slot, as the results.
        Upload(gfx, mBuffers[0], renGpuSlotTable::Volumes(eRenGpuList::kPrimary), mCountA * 48u);
        Upload(gfx, mBuffers[4], renGpuSlotTable::Parameters(eRenGpuList::kPrimary), mCountA * 16u);
        Upload(gfx, mBuffers[2], renGpuSlotTable::Volumes(eRenGpuList::kSecondary), mCountB * 16u);
        Upload(gfx, mBuffers[5], renGpuSlotTable::Parameters(eRenGpuList::kSecondary), mCountB * 16u);
    }
    if (mBlock != nullptr) {
        const uint32_t rows[8] = {mSizes.pyramidWidth,   mSizes.pyramidHeight,   mSizes.pyramidMips,   0,
                                  mSizes.secondaryWidth, mSizes.secondaryHeight, mSizes.secondaryMips, 0};
        // The sizes go in only now, while Prepare wrote the rest; the block was zeroed there, so
        // the unused words read 0.
        std::memcpy(mBlock + kRenCullPyramidRows, rows, sizeof rows);
    }
    // Recorded before the culling dispatches, which bind the pyramids built here.
    if (mTexturesMade) Pyramids(gfx);

    if (mBlock != nullptr && desc != nullptr) {
        uint8_t* handles = mBlock + kRenCullHandleBase;
        PutHandle(handles, 0, Srv(&mPyramid));
        PutHandle(handles, 8, Srv(&mSecondary));
        const int32_t inputs[4] = {0, 4, 2, 5}; // boxes A, records A, records B1, records B2
        // The four inputs fill offsets 16 to 40, just ahead of the result views at 48 and 56. The
        // list maps buffer numbers to shader order, so it must follow any change of the layout
        // table.
        for (int32_t i = 0; i < 4; ++i)
            PutHandle(handles, 16 + 8 * i, BufferView(mBuffers[inputs[i]], false));
        PutHandle(handles, 48, BufferView(mBuffers[1], true));
        PutHandle(handles, 56, BufferView(mBuffers[3], true));
        PutHandle(handles, 64, g_settings.sampler);
        const void* args[1] = {mBlock};
        for (int32_t set = 0; set < 2; ++set) {
            // Both sets bind the same block and differ only in shader and group count, so one may
            // be skipped without affecting the other.
            if (!culls[set]) continue;
            gfx->SetComputeShader(static_cast<const DxShader*>(shaders[set]), 0);
            renSrtBindCompute(gfx, *desc, args, 0);
            gfx->Dispatch(groups[set], 1, 1, 0);
        }
    }
    if (!mBuffersMade) return;
    // The slot's copy holds what its read-back brought after it was filled three frames ago:
    // those words are this frame's results. Then this frame's results go into the slot, and its
    // read-back, asked for behind that copy, lands before the slot's next turn.
    const uint32_t counts[2] = {readA, readB};
    for (int32_t set = 0; set < 2; ++set) {
        const DxBuffer& ring = mBuffers[6 + 3 * set + slot];
        const DxBuffer* objects = DxBuffer::WaitReady(&ring);
        const auto* copy = objects != nullptr ? static_cast<const uint32_t*>(objects->dataCopy) : nullptr;
        const uint32_t held = copy != nullptr ? objects->dataCopyLength / 4u : 0u;
        // Three limits apply: the count recorded when the slot was filled, the words the copy
        // really holds and the array's size. A missing copy gives 0, and DistributeResults then
        // writes nothing for the set.
        mResultCount[set] = std::min({counts[set], held, kRenCullMaxObjects});
        if (mResultCount[set] > 0) std::memcpy(mResults[set].get(), copy, mResultCount[set] * 4u);
        // An undispatched set has no new results, so its slot is not refilled; the count of 0
        // recorded above keeps the old words from being read next time.
        if (!culls[set]) continue;
        gfx->CopyBuffer(&ring, &mBuffers[set == 0 ? 1 : 3]);
        gfx->BeginBufferUpdate(&ring, 1, 0);
    }
}

// Either output may be null, and that set is then skipped. In the first frames each array is
// filled whole with set bits, since no read-back can be relied on yet. Later only the first
// mResultCount words are written and the rest keep the caller's values, so both arrays need room
// for kRenCullMaxObjects words.
void PassCullBoundingBoxes::DistributeResults(uint64_t frame, uint32_t* visibilityA, uint32_t* visibilityB) const {
    uint32_t* const out[2] = {visibilityA, visibilityB};
    for (int32_t set = 0; set < 2; ++set) {
        if (out[set] == nullptr) continue;
        if (frame < kRenCullAllVisibleFrames)
            std::memset(out[set], 0xFF, kRenCullMaxObjects * sizeof(uint32_t));
        else if (mResultCount[set] > 0)
            std::memcpy(out[set], mResults[set].get(), mResultCount[set] * sizeof(uint32_t));
    }
}
