/*
 * Keeps the renderer's render targets: a constant table gives the size rule and format of each id,
 * and a single heap state holds the descriptors, the texture wrappers and the GPU objects made
 * from them. renCreateTargets makes the rows with fixed sizes and then runs renResizeTargets,
 * which makes the rows that follow the render resolution and later remakes those whose size has
 * changed. renBeginFrameTargets runs once a frame; it flips the parity that decides which half of
 * a ping-pong pair is current, applies a changed shadow level and takes the back buffer again.
 * Lookups by id pass through renResolveTargetId, so most of them accept a pair id too.
 * renReleaseTargets deletes the state, and with it whatever the getters' pointers referred to.
 */
#include "render/ren/views/ren_targets.h"

#include "core/math/ranmar.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_tables.h"
#include "render/ren/views/ren_passes.h"

#include <cstdlib>
#include <cstring>

namespace rentargets {

// Rows are found by position, so a row's place must equal its id. A positive size rule is a
// literal size, 0 is the full render size, and a negative rule divides by one minus itself: -1 is
// a half, -3 a quarter, -7 an eighth. SpecialSize overrides the result for some relative rows.
constexpr renTargetRow kTable[kRenTargetCount] = {
    {0, "framebuffer", 0, 0, kPixelR10G10B10A2Display, false, 0},
    {1, "presentbuffer", 0, 0, kPixelR10G10B10A2Display, false, 0},
    {2, "depthbuffer", 0, 0, kPixelDepthStencil, false, 96},
    {3, "depthbufferMSAA", 0, 0, kPixelDepth32, false, 100},
    {4, "depthbuffer", 0, 0, kPixelR32f, true, 0},
    {5, "depthbufferBy2", -1, -1, kPixelDepth32, false, 0},
    {6, "depthBy8", -7, -7, kPixelR32G32B32A32f, true, 0},
    {7, "flagsby8", -7, -7, kPixelR32, true, 0},
    {8, "diffuse", 0, 0, kPixelRGBA8, false, 0},
    {9, "normal", 0, 0, kPixelR10G10B10A2, false, 0},
    {10, "normal1", 0, 0, kPixelRGBA8, false, 0},
    {11, "normalHalf", -1, -1, kPixelRGBA8, true, 0},
    {12, "shadow", -1, -1, kPixelDepth32, true, 544},
    {13, "shadowESM", -1, -1, kPixelR32f, true, 0},
    {14, "light", 0, 0, kPixelR16G16B16A16f, true, 0},
    {15, "lightSpecular", 0, 0, kPixelR16G16B16A16f, true, 0},
    {16, "emissive", 0, 0, kPixelR16G16B16A16f, true, 0},
    {17, "bloomMed0", -1, -1, kPixelR16G16B16A16f, true, 0},
    {18, "bloomMed1", -1, -1, kPixelR16G16B16A16f, true, 0},
    {19, "bloomSml0", -3, -3, kPixelR11G11B10f, true, 0},
    {20, "bloomSml1", -3, -3, kPixelR11G11B10f, true, 0},
    {21, "bloom8th0", -7, -7, kPixelR11G11B10f, true, 0},
    {22, "bloom8th1", -7, -7, kPixelR11G11B10f, true, 0},
    {23, "properties", 0, 0, kPixelRGBA8, false, 1},
    {24, "velocity", 0, 0, kPixelR16G16f, false, 0},
    {25, "velocityDilated", 0, 0, kPixelR16G16f, true, 0},
    {26, "velocityHalfRes", -1, -1, kPixelR16G16f, true, 0},
    {27, "ambient", 0, 0, kPixelR11G11B10f, true, 0},
    {28, "TempRGBA16", 0, 0, kPixelR16G16B16A16f, true, 0},
    {29, "MirrorDepth", 1920, 1080, kPixelDepthStencil, true, 32},
    {30, "MirrorSurface", 1920, 1080, kPixelR16G16B16A16f, true, 0},
    {31, "OpaqueRefractionSurface", 1920, 1080, kPixelR16G16B16A16f, true, 0},
    {32, "OpaqueRefractionDepthSurface", 1920, 1080, kPixelDepthStencil, true, 32},
    {33, "ReflectionSurface", 0, 0, kPixelR11G11B10f, true, 0},
    {34, "SSAOTemporal0", -1, -1, kPixelR32, true, 0},
    {35, "SSAOTemporal1", -1, -1, kPixelR32, true, 0},
    {36, "SSDO0", -1, -1, kPixelR32G32, true, 0},
    {37, "SSDO1", -1, -1, kPixelR32G32, true, 0},
    {38, "SSGI0", -1, -1, kPixelR11G11B10f, true, 0},
    {39, "SSGI1", -1, -1, kPixelR11G11B10f, true, 0},
    {40, "SSRRaytracingColor", -1, -1, kPixelR11G11B10f, true, 0},
    {41, "SSRRaytracingRay", -1, -1, kPixelR16G16B16A16f, true, 0},
    {42, "SSRResolved0", 0, 0, kPixelR16G16B16A16f, true, 0},
    {43, "SSRResolved1", 0, 0, kPixelR16G16B16A16f, true, 0},
    {44, "FinalSSAOSurface", -1, -1, kPixelR8G8, true, 0},
    {45, "FinalSSDO", -1, -1, kPixelRGBA8, true, 0},
    {46, "BilateralVectors", 0, 0, kPixelR8G8SNorm, true, 0},
    {47, "temporalRejection", 0, 0, kPixelR8, true, 0},
    {48, "temporal0", 0, 0, kPixelR10G10B10A2, false, 0},
    {49, "temporal1", 0, 0, kPixelR10G10B10A2, false, 0},
    {50, "temporalResolved0", -1, -1, kPixelR10G10B10A2, true, 0},
    {51, "temporalResolved1", -1, -1, kPixelR10G10B10A2, true, 0},
    {52, "transmit0", -1, -1, kPixelR16G16B16A16f, true, 0},
    {53, "transmit1", -1, -1, kPixelR16G16B16A16f, true, 0},
    {54, "coc0", -1, -1, kPixelR16G16B16A16f, true, 0},
    {55, "coc1", -1, -1, kPixelR16G16B16A16f, true, 0},
    {56, "refractiveElements", -1, -1, kPixelR16G16B16A16f, false, 0},
    {57, "transparentColor", 0, 0, kPixelR16G16B16A16f, false, 1},
    {58, "transparentColorBy2", -1, -1, kPixelR16G16B16A16f, false, 0},
    {59, "objectID", 0, 0, kPixelR32, false, 68},
    {60, "luminanceDown0", -7, -7, kPixelR16G16B16A16f, true, 0},
    {61, "luminanceDown1", 240, 135, kPixelR16G16B16A16f, true, 0},
    {62, "lumananceDownPre", 240, 135, kPixelR16G16B16A16f, true, 0},
    {63, "luminanceLocal", 240, 135, kPixelR16f, true, 0},
    {64, "debugPixelQuad", -1, -1, kPixelR32, true, 0},
    {65, "pickingSurface", 0, 0, kPixelR32, false, 0},
    {66, "pickingVisualize", 0, 0, kPixelR10G10B10A2, false, 0},
    {67, "test0", 1024, 1024, kPixelRGBA8Srgb, false, 0},
    {68, "test1", 1024, 1024, kPixelR10G10B10A2, false, 0},
    {69, "test2", 1024, 1024, kPixelRGBA8Srgb, false, 0},
    {70, "test3", 1024, 1024, kPixelR16G16B16A16f, false, 0},
    {71, "test4", 1024, 1024, kPixelRGBA8, false, 0},
    {72, "dlss_render", -1, -1, kPixelR16G16B16A16f, true, 0},
    {73, "dlss_output", -1, -1, kPixelR16G16B16A16f, true, 0},
    {74, "fsr_render", -1, -1, kPixelR10G10B10A2Display, true, 0},
    {75, "fsr_output0", -1, -1, kPixelR10G10B10A2Display, true, 0},
    {76, "fsr_output1", -1, -1, kPixelR10G10B10A2Display, true, 0},
};

// Indexed by the level from renShadowLevel, whose clamp to 0..3 must match the number of rows
// here.
constexpr renShadowLevelRow kShadowLevels[4] = {
    {4, 1024, 8192, 4096, 256, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {4, 2048, 8192, 4096, 512, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {4, 3072, 12288, 6144, 768, {1.0f, 0.85f, 1.0f, 1.0f, 1.0f}},
    {4u + 0x800u + (1u << 29), 4096, 16384, 8192, 1024, {1.0f, 0.7f, 0.85f, 1.0f, 1.0f}},
};

// Lower id of each pair, indexed by the pair id minus kRenFirstPingPong. The other half must be
// the next id up, because the lookup adds 0 or 1: entry 17 stands for 17 and 18.
constexpr int32_t kPingPongBase[7] = {34, 36, 38, 50, 48, 17, 42};

// Created with empty braces, so members without an initialiser start at zero or null. The made and
// once-only flags depend on that.
struct State {
    DxRenderTarget descriptors[kRenTargetCount];
    DxTexture binding[kRenTargetCount];
    DxTexture writable[kRenTargetCount];
    // A copy of descriptor 2 whose depth view is the read-only one. It shares that target's
    // objects and owns none of them.
    DxRenderTarget depthReadOnly;
    bool made[kRenTargetCount]; // GPU objects made here (0 and 1 are the swap chain's)
    uint8_t parity;
    // The shadow level renBeginFrameTargets last saw; a difference from the current setting
    // triggers a resize.
    int32_t appliedLevel = 1;
    uint32_t width, height, outputWidth, outputHeight;
    float aspect = 1.0f, aspectInverse = 1.0f, outputAspect = 1.0f, outputAspectInverse = 1.0f;
    // fixedBytes covers the fixed-size rows and is set by renCreateTargets; allBytes starts from
    // it at each resize and adds the relative rows.
    uint32_t fixedBytes, allBytes;
    int32_t madeByLastResize;
    DxTexture noise, vectors;
    bool volumesMade;
    DxTexture fogVolumes[2];
    DxBuffer bigBuffer, smallBuffer;
    // Memory the two buffers use as their source. It is owned here and freed only in
    // ReleaseAuxiliary.
    void* bufferBytes[2];
    bool auxMade;
    DxTexture sized[5];       // remade at each resize
    DxTexture sizedMips[2][4]; // mip views of the third (3 mips) and fifth (4 mips)
    const DxRenderTarget* cached[3]; // 2, 10, 12
};

constinit State* g_state = nullptr;
renTargetSettings g_settings;
bool DefaultCreate(DxRenderTarget* target) {
    DxRenderTargetRequest request;
    DxRenderTargetRequest::Init(&request);
    return DxRenderTarget::Create(target, &request);
}
constinit renTargetCreateFn g_create = &DefaultCreate;
constinit renTargetReleaseFn g_release = &DxRenderTarget::Release;
constinit renEventPoster g_poster = nullptr;

// Creates the state on first use, getters included, so a getter called after renReleaseTargets
// sees a fresh, zeroed state and not a null pointer.
State& TargetState() {
    if (g_state == nullptr) g_state = new State{};
    return *g_state;
}

// One mip and one sample: a 1920 x 1080 target at 8 bytes an element counts as 16,588,800 bytes.
uint32_t TargetBytes(const DxRenderTarget& d) {
    return static_cast<uint32_t>(d.width) * d.height * DxPixelBytesPerElement(d.format);
}

// Clears the whole descriptor, object pointers included, so anything it still owns has to be
// released beforehand.
void FillDescriptor(DxRenderTarget* d, const renTargetRow& row, uint32_t width, uint32_t height) {
    std::memset(d, 0, sizeof *d);
    d->width = static_cast<int32_t>(width);
    d->height = height;
    d->format = row.format;
    // Writable rows gain unordered access here, so the table's flags column does not have to carry
    // it.
    d->flags = static_cast<int16_t>(row.flags | (row.writable ? kDxRtUnorderedAccess : 0));
    d->sampleCount = 1;
    d->sampleQuality = 1;
}

// The order matters: release while the descriptor still holds the old objects, then refill it,
// create, and wrap last, since both wrappers are made from the finished descriptor. The made flag
// takes the result of the creation, so a failed one is never released later.
void Make(State& s, int32_t id, uint32_t width, uint32_t height, bool releaseFirst) {
    const renTargetRow& row = kTable[id];
    if (releaseFirst && s.made[id]) g_release(&s.descriptors[id]);
    FillDescriptor(&s.descriptors[id], row, width, height);
    s.made[id] = g_create(&s.descriptors[id]);
    DxTexture::WrapExisting(&s.binding[id], &s.descriptors[id]);
    // Both wrapper arrays are filled for every row made. A row that is not writable gets the plain
    // wrapper in the second one as well, so renGetTargetTexture still returns a usable entry for
    // it.
    if (row.writable)
        DxTexture::WrapRenderTargetRw(&s.writable[id], &s.descriptors[id]);
    else
        DxTexture::WrapExisting(&s.writable[id], &s.descriptors[id]);
}

// Borrows the swap chain's pointers without owning them; the make and release loops start at id 2
// for that reason. With no back buffer the descriptor keeps its format but has size 0 and null
// views.
void CopyBackBuffer(DxRenderTarget* d, int kind) {
    std::memset(d, 0, sizeof *d);
    const DxBackBufferTarget* back = DxGetBackBufferTarget(kind);
    d->format = kPixelR10G10B10A2Display;
    d->sampleCount = 1;
    d->sampleQuality = 0; // a plain 2D view
    if (back == nullptr) return;
    d->width = static_cast<int32_t>(back->width);
    d->height = back->height;
    d->texture = back->texture;
    d->rtv = back->rtv;
    d->srv = back->srv;
}

// Must run again whenever target 2 may have been remade, or the copy would go on pointing at
// released objects.
void RefreshReadOnlyDepth(State& s) {
    s.depthReadOnly = s.descriptors[2];
    s.depthReadOnly.dsv = s.descriptors[2].readOnlyDsv;
}

/// The sizes that replace a relative rule for some ids.
void SpecialSize(int32_t id, uint32_t* width, uint32_t* height, const State& s, int32_t mode) {
    // Uses the level currently set, not appliedLevel. Ids handled below need a relative rule in
    // the table, because rows with two positive sizes never reach this function.
    const renShadowLevelRow& level = kShadowLevels[renShadowLevel()];
    switch (id) {
    case 12: *width = level.shadowWidth; *height = level.shadowHeight; break;
    case 13: *width = level.shadowWidth / 4; *height = level.shadowHeight / 4; break;
    // In mode 1, plain render scaling, these two hold the picture at output size; in the other
    // modes they stay at render size.
    case 50:
    case 51:
        *width = mode == 1 ? s.outputWidth : s.width;
        *height = mode == 1 ? s.outputHeight : s.height;
        break;
    case 52:
    case 53: *width = *height = level.transmitSize; break;
    // Targets of an upscaler that is not in use shrink to 1 x 1 and are not dropped, so their ids
    // stay valid at almost no memory cost. Render-side targets take the render size, output-side
    // ones the output size.
    case 72: *width = mode == 2 ? s.width : 1; *height = mode == 2 ? s.height : 1; break;
    case 73: *width = mode == 2 ? s.outputWidth : 1; *height = mode == 2 ? s.outputHeight : 1; break;
    case 74: *width = mode == 3 ? s.width : 1; *height = mode == 3 ? s.height : 1; break;
    case 75:
    case 76: *width = mode == 3 ? s.outputWidth : 1; *height = mode == 3 ? s.outputHeight : 1; break;
    default: break;
    }
}

// Runs its body once per state, because the volumes do not depend on the resolution; later resizes
// return at the first test.
void MakeVolumes(State& s) {
    if (s.volumesMade) return;
    s.volumesMade = true;
    auto* noise = static_cast<uint8_t*>(std::malloc(4096));
    auto* vectors = static_cast<uint32_t*>(std::malloc(131072 * sizeof(uint32_t)));
    if (noise != nullptr && vectors != nullptr) {
        renMakeNoiseVolume(noise);
        renMakeVectorVolume(vectors);
        DxTexture* volumes[2] = {&s.noise, &s.vectors};
        const void* data[2] = {noise, vectors};
        // The sizes must agree with the allocations above: 16 x 16 x 16 is 4096 one-byte texels,
        // and 64 x 32 x 64 is 131072 four-byte texels.
        const uint16_t sizes[2][3] = {{16, 16, 16}, {64, 32, 64}};
        const uint8_t formats[2] = {kPixelR8, kPixelR10G10B10A2};
        for (int i = 0; i < 2; ++i) {
            DxTexture* t = volumes[i];
            std::memset(t, 0, sizeof *t);
            t->dimension = 2;
            t->format = formats[i];
            t->width = sizes[i][0];
            t->height = sizes[i][1];
            t->depth = sizes[i][2];
            t->arraySize = 1;
            t->mipCount = 1;
            t->flags = 0x4;
            const void* sub[1] = {data[i]};
            // Without a device the description is still filled in but no resource is made, which
            // renReleaseTargets allows for by testing the resource.
            if (DxIsInitialized()) DxTexture::Create3D(t, sub, 1, nullptr, 0);
        }
    }
    // Freed straight after creation, so Create3D has to be finished with the data when it returns.
    // Freeing null is harmless, which covers the case where just one allocation succeeded.
    std::free(noise);
    std::free(vectors);
}

// Marks everything it describes for unordered access. Sizes are narrowed to 16 bits and the mip
// count to 8.
void Describe(DxTexture* t, uint8_t dimension, uint8_t format, uint32_t width, uint32_t height, uint32_t depth,
              uint32_t arraySize, uint32_t mips) {
    std::memset(t, 0, sizeof *t);
    t->dimension = dimension;
    t->format = format;
    t->width = static_cast<uint16_t>(width);
    t->height = static_cast<uint16_t>(height);
    t->depth = static_cast<uint16_t>(depth);
    t->arraySize = static_cast<uint16_t>(arraySize);
    t->mipCount = static_cast<uint8_t>(mips);
    t->flags = kDxTexUnorderedAccess;
}

/// The textures and buffers made beside the targets; the sized ones again at each resize.
void MakeAuxiliary(State& s) {
    // Returns before auxMade is set, so a later resize with a device present still makes the
    // once-only objects.
    if (!DxIsInitialized()) return;
    if (!s.auxMade) {
        s.auxMade = true;
        for (DxTexture& volume : s.fogVolumes) {
            Describe(&volume, 2, kPixelR16f, 128, 384, 128, 1, 1);
            DxTexture::Create3D(&volume, nullptr, 0, nullptr, 0);
        }
        const uint32_t sizes[2] = {1u << 20, 256};
        DxBuffer* buffers[2] = {&s.bigBuffer, &s.smallBuffer};
        for (int i = 0; i < 2; ++i) {
            // Zeroed, so the buffers start from zeros. The buffer keeps this pointer as its
            // source, so the block must outlive the creation call.
            s.bufferBytes[i] = std::calloc(1, sizes[i]);
            buffers[i]->source = s.bufferBytes[i];
            buffers[i]->size = static_cast<int32_t>(sizes[i]);
            DxBuffer::CreateAsync(buffers[i], nullptr, 0);
        }
    }
    const uint32_t halfWidth = s.width >> 1, halfHeight = s.height >> 1;
    // At zero render size, nothing is remade and the previous sized textures stay as they are.
    if (halfWidth == 0 || halfHeight == 0) return;
    struct Sized {
        uint32_t width, height, arraySize, mips;
        uint8_t format;
    } const rows[5] = {{s.width, s.height, 10, 1, kPixelR8},
                       {halfWidth, halfHeight, 4, 1, kPixelR8},
                       {halfWidth, halfHeight, 1, 3, kPixelR11G11B10f},
                       {halfWidth, halfHeight, 1, 1, kPixelR11G11B10f},
                       {halfWidth, halfHeight, 1, 4, kPixelR16f}};
    // Unlike the targets, these are remade on every call, even when the size has not changed.
    for (int i = 0; i < 5; ++i) {
        if (s.sized[i].resource != nullptr) DxTexture::Release(&s.sized[i]);
        Describe(&s.sized[i], 1, rows[i].format, rows[i].width, rows[i].height, 1, rows[i].arraySize, rows[i].mips);
        DxTexture::Create2D(&s.sized[i], nullptr, 0, nullptr, 0);
    }
    // Indices into rows above. The mip counts must equal the mips of those rows, 3 for the third
    // and 4 for the fifth.
    const int sources[2] = {2, 4};
    const uint32_t mipCounts[2] = {3, 4};
    for (int v = 0; v < 2; ++v)
        for (uint32_t mip = 0; mip < mipCounts[v]; ++mip) {
            DxTexture& view = s.sizedMips[v][mip];
            // A view has no resource of its own to test, so its shader or unordered-access view
            // shows whether it exists. It must be replaced because its source texture has just
            // been remade.
            if (view.srv != nullptr || view.uav != nullptr) DxTexture::Release(&view);
            const DxTexture& source = s.sized[sources[v]];
            // Halving rounds down, as Direct3D does for mip sizes: at 1920 x 1080 the fifth
            // texture is 960 x 540 and its mip 3 is 120 x 67.
            Describe(&view, 3, source.format, source.width >> mip, source.height >> mip, 1, 1, 1);
            DxTexture::CreateSliceMipView(&view, &source, 0, mip);
        }
}

// Takes the mip views down before the textures they look into, and frees the buffers' source
// memory only after the buffers themselves are released.
void ReleaseAuxiliary(State& s) {
    for (auto& views : s.sizedMips)
        for (DxTexture& view : views)
            if (view.srv != nullptr || view.uav != nullptr) DxTexture::Release(&view);
    for (DxTexture& t : s.sized)
        if (t.resource != nullptr) DxTexture::Release(&t);
    for (DxTexture& t : s.fogVolumes)
        if (t.resource != nullptr) DxTexture::Release(&t);
    if (s.auxMade && DxIsInitialized()) {
        DxBuffer::Release(&s.bigBuffer);
        DxBuffer::Release(&s.smallBuffer);
    }
    for (void*& bytes : s.bufferBytes) {
        std::free(bytes);
        bytes = nullptr;
    }
}

} // namespace rentargets

using rentargets::TargetState;

// An id out of range gets row 0, since a reference cannot be null.
const renTargetRow& renTargetTableRow(int32_t id) {
    return rentargets::kTable[id < 0 || id >= kRenTargetCount ? 0 : id];
}

// Division rounds up so the last partial block is covered: rule -7 divides by 8, turning 1080 into
// (1080 + 7) / 8 = 135 and 1082 into 136. Divisors from 1024 up are scaled down by 1024, so rule
// -2047 gives 2048 / 1024 = 2, a half.
uint32_t renTargetRuleSize(int32_t rule, uint32_t size) {
    if (rule > 0) return static_cast<uint32_t>(rule);
    int64_t d = 1 - static_cast<int64_t>(rule);
    if (d >= 1024) d /= 1024;
    return static_cast<uint32_t>((size + d - 1) / d);
}

renTargetSettings& renTargetSettingsRef() { return rentargets::g_settings; }

// DLSS wins over FSR, and both win over the render scale. A scale counts only from 50 to 99; 100
// or 49 gives mode 0. The mode is read when targets are resized, so a changed setting takes hold
// at the next renResizeTargets.
int32_t renUpscalingMode() {
    const renTargetSettings& o = rentargets::g_settings;
    if (o.dlss) return 2;
    if (o.fsr) return 3;
    if (o.renderScale >= 50 && o.renderScale <= 99) return 1;
    return 0;
}

int32_t renShadowLevel() {
    const renTargetSettings& o = rentargets::g_settings;
    // Preset 4 is the custom one and reads its own shadow setting. Other values are used as the
    // level directly and clamped, so preset 5 becomes 3 and -1 becomes 0.
    int32_t level = o.qualityPreset == 4 ? o.customShadowQuality : o.qualityPreset;
    return level < 0 ? 0 : level > 3 ? 3 : level;
}
const renShadowLevelRow& renShadowLevelTable(int32_t level) {
    return rentargets::kShadowLevels[level < 0 ? 0 : level > 3 ? 3 : level];
}
int32_t renAppliedShadowLevel() { return TargetState().appliedLevel; }

// Passing null restores the default function. Swap them while no targets exist, because objects
// are released through whichever function is set at that time, not the one matching their
// creation.
void renSetTargetFactory(renTargetCreateFn create, renTargetReleaseFn release) {
    rentargets::g_create = create != nullptr ? create : &rentargets::DefaultCreate;
    rentargets::g_release = release != nullptr ? release : &DxRenderTarget::Release;
}
void renSetEventPoster(renEventPoster poster) { rentargets::g_poster = poster; }
bool renCreateTargetObjects(DxRenderTarget* target) { return rentargets::g_create(target); }
void renReleaseTargetObjects(DxRenderTarget* target) { rentargets::g_release(target); }

// Only the low bit of side counts. For the pair at 34 with parity 1, side 1 is 34 and side 0 is
// 35; after the next flip side 1 is 35 and side 0 is 34. What was side 1 in one frame is therefore
// side 0 in the next.
int32_t renGetPingPongTarget(int32_t pairId, int32_t side) {
    if (pairId < kRenFirstPingPong || pairId > kRenLastPingPong) return -1;
    return rentargets::kPingPongBase[pairId - kRenFirstPingPong] + ((TargetState().parity ^ side) & 1);
}
// A pair id given to a plain lookup means side 1, so the pointer returned for it changes from
// frame to frame.
int32_t renResolveTargetId(int32_t id) {
    return id >= kRenFirstPingPong && id <= kRenLastPingPong ? renGetPingPongTarget(id, 1) : id;
}

DxTexture* renGetRenderTarget(int32_t id) {
    id = renResolveTargetId(id);
    return id >= 0 && id < kRenTargetCount ? &TargetState().binding[id] : nullptr;
}
DxTexture* renGetTargetTexture(int32_t id) {
    id = renResolveTargetId(id);
    return id >= 0 && id < kRenTargetCount ? &TargetState().writable[id] : nullptr;
}
DxRenderTarget* renGetTargetDescriptor(int32_t id, bool readOnlyDepth) {
    // Tested before the id is resolved; for any id but 2 the flag is ignored and the ordinary
    // descriptor is returned.
    if (readOnlyDepth && id == 2) return &TargetState().depthReadOnly;
    id = renResolveTargetId(id);
    return id >= 0 && id < kRenTargetCount ? &TargetState().descriptors[id] : nullptr;
}
bool renIsTargetCreated(int32_t id) {
    id = renResolveTargetId(id);
    return id >= 0 && id < kRenTargetCount && TargetState().descriptors[id].format != kPixelNone;
}
// Pair ids are not resolved here, so they give null.
const char* renGetTargetName(int32_t id) {
    return id >= 0 && id < kRenTargetCount ? rentargets::kTable[id].name : nullptr;
}
// Works by address within the descriptor array. The read-only depth copy lies outside it and gives
// -1, even though it stands for target 2.
int32_t renGetTargetIndex(const DxRenderTarget* descriptor) {
    const DxRenderTarget* first = TargetState().descriptors;
    if (descriptor < first || descriptor >= first + kRenTargetCount) return -1;
    return static_cast<int32_t>(descriptor - first);
}
// Prefers 45 and falls back to 44 while row 45 has not been filled in.
int32_t renGetFinalAOTarget() { return renIsTargetCreated(45) ? 45 : 44; }
int32_t renGetTemporalAOTarget(int32_t side) {
    return renGetPingPongTarget(renIsTargetCreated(36) ? 80 : 79, side);
}
// Rounded down to whole megabytes. The sum leaves out the swap chain's targets 0 and 1, the
// volumes and the auxiliary textures and buffers.
uint32_t renGetTargetMemoryMB() { return TargetState().allBytes >> 20; }
uint32_t renGetFixedTargetMemoryMB() { return TargetState().fixedBytes >> 20; }
uint32_t renGetTargetMemoryBytes() { return TargetState().allBytes; }
uint32_t renGetResolutionTargetBytes() { return TargetState().allBytes - TargetState().fixedBytes; }
uint8_t renFrameParity() { return TargetState().parity; }
uint32_t renRenderWidth() { return TargetState().width; }
uint32_t renRenderHeight() { return TargetState().height; }
uint32_t renOutputWidth() { return TargetState().outputWidth; }
uint32_t renOutputHeight() { return TargetState().outputHeight; }
float renRenderAspect() { return TargetState().aspect; }
float renOutputAspect() { return TargetState().outputAspect; }
int32_t renTargetsMadeByLastResize() { return TargetState().madeByLastResize; }

// Makes without releasing, so a state that already holds targets has to go through
// renReleaseTargets first. fixedBytes must be complete before the call to renResizeTargets, which
// builds the total on it.
void renCreateTargets(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight) {
    rentargets::State& s = TargetState();
    s.fixedBytes = 0;
    for (int32_t id = 2; id < kRenTargetCount; ++id) {
        const renTargetRow& row = rentargets::kTable[id];
        if (row.widthRule <= 0 || row.heightRule <= 0) continue;
        rentargets::Make(s, id, static_cast<uint32_t>(row.widthRule), static_cast<uint32_t>(row.heightRule), false);
        s.fixedBytes += rentargets::TargetBytes(s.descriptors[id]);
    }
    renResizeTargets(renderWidth, renderHeight, outputWidth, outputHeight, false);
}

void renResizeTargets(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight,
                      bool releaseFirst) {
    rentargets::State& s = TargetState();
    const int32_t mode = renUpscalingMode();
    // Odd sizes are rounded up so that half-size targets cover the whole picture.
    s.width = (renderWidth + 1) & ~1u;
    // For example, 1365 x 767 becomes 1366 x 768. The output size below is kept exactly as given.
    s.height = (renderHeight + 1) & ~1u;
    s.aspect = s.height == 0 ? 1.0f : static_cast<float>(s.width) / static_cast<float>(s.height);
    s.aspectInverse = 1.0f / s.aspect;
    s.outputWidth = outputWidth;
    s.outputHeight = outputHeight;
    s.outputAspect = outputHeight == 0 ? 1.0f : static_cast<float>(outputWidth) / static_cast<float>(outputHeight);
    s.outputAspectInverse = 1.0f / s.outputAspect;
    s.allBytes = s.fixedBytes;
    rentargets::CopyBackBuffer(&s.descriptors[0], 0);
    rentargets::CopyBackBuffer(&s.descriptors[1], 1);
    s.madeByLastResize = 0;
    for (int32_t id = 2; id < kRenTargetCount; ++id) {
        const renTargetRow& row = rentargets::kTable[id];
        if (row.widthRule > 0 && row.heightRule > 0) continue;
        uint32_t width = renTargetRuleSize(row.widthRule, s.width);
        uint32_t height = renTargetRuleSize(row.heightRule, s.height);
        rentargets::SpecialSize(id, &width, &height, s, mode);
        const DxTexture& held = s.binding[id];
        // A target is remade only when its size differs from what its wrapper holds, or when its
        // descriptor has never been filled in. This keeps the contents of unaffected targets
        // through a change that touches only a few, such as a new shadow level.
        if (held.width != width || held.height != height || s.descriptors[id].format == kPixelNone) {
            rentargets::Make(s, id, width, height, releaseFirst);
            ++s.madeByLastResize;
        }
        // Counts each relative row, whether it was just remade or kept, as the total was reset
        // above.
        s.allBytes += rentargets::TargetBytes(s.descriptors[id]);
    }
    // From here on the order follows the loop: descriptor 2 may be new, and the passes are resized
    // last, once the targets and auxiliary textures have their new sizes.
    rentargets::RefreshReadOnlyDepth(s);
    s.cached[0] = &s.descriptors[2];
    s.cached[1] = &s.descriptors[10];
    s.cached[2] = &s.descriptors[12];
    rentargets::MakeVolumes(s);
    rentargets::MakeAuxiliary(s);
    renResizePasses();
}

void renBeginFrameTargets() {
    rentargets::State& s = TargetState();
    s.parity ^= 1; // once per frame: the view set-up does not flip it again
    const int32_t level = renShadowLevel();
    if (level != s.appliedLevel) {
        s.appliedLevel = level;
        // The stored size is already even, so rounding leaves it alone; among the targets, a new
        // shadow level by itself changes only 12, 13, 52 and 53. No resize event is posted on this
        // path.
        renResizeTargets(s.width, s.height, s.outputWidth, s.outputHeight, true);
    }
    rentargets::CopyBackBuffer(&s.descriptors[0], 0);
    // The wrappers must be rebuilt along with the descriptor; renResizeTargets refreshes the
    // descriptor of target 0 but not its wrappers.
    DxTexture::WrapExisting(&s.binding[0], &s.descriptors[0]);
    DxTexture::WrapExisting(&s.writable[0], &s.descriptors[0]);
}

void renOnResize(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight) {
    renResizeTargets(renderWidth, renderHeight, outputWidth, outputHeight, true);
    // Posted after the resize, so a listener that asks for sizes or targets gets the new ones.
    if (rentargets::g_poster != nullptr) rentargets::g_poster(kRenEventResized);
}
void renOnDisplayChange(uint32_t) {
    if (rentargets::g_poster != nullptr) rentargets::g_poster(kRenEventDisplayChanged);
}

// Does nothing when no state exists. Call it while the device is still up, since ReleaseAuxiliary
// releases the two buffers only then. Pointers handed out earlier by the getters are invalid
// afterwards.
void renReleaseTargets() {
    if (rentargets::g_state == nullptr) return;
    rentargets::State& s = *rentargets::g_state;
    for (int32_t id = 2; id < kRenTargetCount; ++id)
        if (s.made[id]) rentargets::g_release(&s.descriptors[id]);
    if (s.noise.resource != nullptr) DxTexture::Release(&s.noise);
    if (s.vectors.resource != nullptr) DxTexture::Release(&s.vectors);
    rentargets::ReleaseAuxiliary(s);
    delete rentargets::g_state;
    rentargets::g_state = nullptr;
}

// Fixed seeds and a local generator make the same bytes on every run and leave the shared random
// generator's sequence alone. Next stays below 1, so the product stays below 256 and fits a byte.
void renMakeNoiseVolume(uint8_t bytes[4096]) {
    RanmarState state;
    Ranmar_Init(&state, 24040, 2628);
    for (int i = 0; i < 4096; ++i) bytes[i] = static_cast<uint8_t>(Ranmar::Next(&state) * 256.0f);
}

// Picks points on a 10-bit grid and rejects those outside the unit sphere, which avoids favouring
// the cube's corners. About half the tries pass, and rejected ones still use up three random
// numbers, so changing the test would change every word after it.
void renMakeVectorVolume(uint32_t words[131072]) {
    RanmarState state;
    Ranmar_Init(&state, 2999, 9633);
    for (int i = 0; i < 131072; ++i) {
        for (;;) {
            uint32_t n[3];
            float v[3];
            for (int k = 0; k < 3; ++k) {
                n[k] = static_cast<uint32_t>(Ranmar::Next(&state) * 1024.0f);
                // Maps 0 to -1 and 1023 to 1. No channel is ever exactly zero, as 511 gives about
                // -0.001 and 512 about 0.001, so a zero-length vector cannot occur.
                v[k] = static_cast<float>(n[k]) * (2.0f / 1023.0f) - 1.0f;
            }
            if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1.0f) continue;
            // Packed as R10G10B10A2 with the top two bits left at zero: 512 in all three channels
            // gives 0x20080200.
            words[i] = n[0] | (n[1] << 10) | (n[2] << 20);
            break;
        }
    }
}

const DxTexture* renNoiseVolume() { return &TargetState().noise; }
const DxTexture* renVectorVolume() { return &TargetState().vectors; }
