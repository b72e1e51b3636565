/*
 * Checks texture and render-target creation against a Direct3D 11 shim: a test fills a plain
 * record, hands it to a static create call, then reads what the device holds through GetDesc,
 * Layout and SubresourceBytes. The order is describe, create, inspect, release, and the release is
 * checked too, by cleared pointers or by counters that return to their start. Expected pixel bytes
 * come from a generator in the anonymous namespace, so a wrong mip or face order shows up as a
 * byte mismatch. Counters span more than one texture, so they are compared with a reading taken
 * beforehand.
 */
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Brings the renderer up before each test and holds the helpers for 2D records. The `dimension`
// codes used in this suite are 0 for a 1D texture, 1 for 2D, 2 for a volume and 3 for a view of
// another texture; the first index of the counters uses the same code for 2D and volumes.
class DxTextureTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // renderer that did not start.
        ASSERT_TRUE(DxInitialize(320, 200));
    }

    static DxTexture Describe2D(uint8_t format, uint16_t width, uint16_t height, uint8_t mips, uint16_t slices = 1,
                                uint16_t flags = 0, uint8_t usage = kDxTexUsageGpu) {
        // Value-initialised, so the pointers and sizes that creation fills in start as null and
        // zero. Width and height are the requested ones, before any padding that creation applies.
        DxTexture texture{};
        texture.dimension = 1;
        texture.format = format;
        texture.usage = usage;
        texture.width = width;
        texture.height = height;
        texture.depth = 1;
        texture.arraySize = slices;
        texture.flags = flags;
        texture.mipCount = mips;
        return texture;
    }
    static d3d11::D3D11_TEXTURE2D_DESC Desc2D(const DxTexture& texture) {
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        // The cast holds for 2D records alone and the resource is followed unchecked, so creation
        // must have succeeded and, for a queued texture, must have finished.
        static_cast<d3d11::ID3D11Texture2D*>(texture.resource)->GetDesc(&desc);
        return desc;
    }
};

// Tight bytes of each mip of a created size as the device lays them out, filled with a pattern.
std::vector<std::vector<uint8_t>> TexMipBytes(uint8_t format, uint32_t width, uint32_t height, uint32_t mips,
                                              uint32_t slices) {
    // Block formats store 4x4 texel blocks of 8 or 16 bytes. The other branch assumes four bytes
    // per texel, which fits the RGBA8 rows; a format with another texel size needs its own case
    // here.
    const bool blocks = DxPixelIsBlockCompressed(format);
    const uint32_t blockBytes = format == kPixelDXT1 || format == kPixelDXT1Srgb || format == kPixelBC4 ? 8 : 16;
    std::vector<std::vector<uint8_t>> out;
    // Slice outside, mip inside is the subresource order of Direct3D 11: index = slice * mips +
    // mip. Swapping the loops would pair the bytes with the wrong subresource for anything with
    // several slices and mips.
    for (uint32_t slice = 0; slice < slices; ++slice)
        for (uint32_t mip = 0; mip < mips; ++mip) {
            // The shift reaches 0 once the level passes the size's highest bit, while a mip is at
            // least one texel on a side.
            const uint32_t w = std::max(width >> mip, 1u);
            const uint32_t h = std::max(height >> mip, 1u);
            // Partial blocks count as whole ones. A 12x12 DXT5 gives 3x3 blocks or 144 bytes at
            // mip 0, 6x6 texels or 2x2 blocks and 64 bytes at mip 1, and 3x3 texels or one block
            // of 16 bytes at mip 2.
            const size_t bytes = blocks ? size_t{(w + 3) / 4} * ((h + 3) / 4) * blockBytes : size_t{w} * h * 4;
            std::vector<uint8_t> data(bytes);
            // The mip and slice terms shift the start of the pattern, so neighbouring subresources
            // differ: slice 0 mip 0 begins with 0, slice 5 mip 1 with 7 + 15 = 22. Values wrap at
            // 256 through the cast.
            for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 13 + mip * 7 + slice * 3);
            out.push_back(std::move(data));
        }
    return out;
}

} // namespace

// Each row gives a requested size and the size the device must end up with. Block formats round
// both sides up to a multiple of four, so 13x7 becomes 16x8, while RGBA8 keeps 13x7; a size of 0
// is raised to 1.
TEST_F(DxTextureTest, BlockCompressedSizesArePaddedToWholeBlocks) {
    struct Row {
        uint8_t format;
        uint16_t width, height;
        uint8_t mips;
        uint32_t createdWidth, createdHeight;
    };
    const Row rows[] = {
        {kPixelDXT1, 13, 7, 3, 16, 8},   // mip 2 is one block row of 8 bytes
        {kPixelBC7, 1, 1, 1, 4, 4},
        {kPixelDXT5, 9, 9, 3, 12, 12},   // mips halve the created size: 6 -> 8, 3 -> 4
        {kPixelBC4, 4, 4, 1, 4, 4},
        {kPixelRGBA8, 13, 7, 3, 13, 7},
        {kPixelRGBA8, 0, 0, 1, 1, 1},
    };
    for (const Row& row : rows) {
        DxTexture texture = Describe2D(row.format, row.width, row.height, row.mips);
        // The data is laid out from the created size, not the requested one, and the two differ.
        // For 9x9 DXT5, mip 1 of the requested size would be 4x4 texels, one block of 16 bytes,
        // whereas the created 12x12 halves to 6x6 and takes 64 bytes.
        const auto mips = TexMipBytes(row.format, row.createdWidth, row.createdHeight, row.mips, 1);
        std::vector<const void*> pointers;
        // These point into the vectors of `mips`, which must stay alive and unresized until the
        // comparison below is done.
        for (const auto& mip : mips) pointers.push_back(mip.data());
        ASSERT_TRUE(DxTexture::Create2D(&texture, pointers.data(), 0, nullptr, 0)) << int(row.format);
        const d3d11::D3D11_TEXTURE2D_DESC desc = Desc2D(texture);
        EXPECT_EQ(desc.Width, row.createdWidth) << int(row.format);
        EXPECT_EQ(desc.Height, row.createdHeight) << int(row.format);
        auto* resource = static_cast<d3d11::ID3D11Texture2D*>(texture.resource);
        for (uint32_t mip = 0; mip < row.mips; ++mip) {
            // The size check is fatal because the memcmp after it reads that many bytes from the
            // resource; with a smaller layout it would run past the subresource.
            ASSERT_EQ(resource->Layout(mip)->size, mips[mip].size()) << int(row.format) << " mip " << mip;
            EXPECT_EQ(std::memcmp(resource->SubresourceBytes(mip), mips[mip].data(), mips[mip].size()), 0)
                << int(row.format) << " mip " << mip;
        }
        DxTexture::Release(&texture);
    }
}

// Covers which requests the queue flag defers: the cube and the generated-mip texture are ready
// when Create2D returns, the single slice with data is not. All three are then counted together
// and released together.
TEST_F(DxTextureTest, CubesArraysQueuedCreationAndGeneratedMips) {
    // The baseline for every counter check below, so textures that exist already do not upset the
    // sums.
    const DxTextureCounters before = DxTexture_Counters();
    // A cube of six faces with two mips: one record per (face, mip), faces first.
    DxTexture cube = Describe2D(kPixelRGBA8, 8, 8, 2, 6, kDxTexCube | kDxTexQueued);
    const auto faces = TexMipBytes(kPixelRGBA8, 8, 8, 2, 6);
    std::vector<const void*> pointers;
    for (const auto& face : faces) pointers.push_back(face.data());
    ASSERT_TRUE(DxTexture::Create2D(&cube, pointers.data(), 0, nullptr, 0));
    EXPECT_EQ(DxTexture::IsReady(&cube), 1) << "arrays are made at once";
    d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    cube.srv->GetDesc(&view);
    EXPECT_EQ(view.ViewDimension, d3d11::D3D11_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(view.TextureCube.MipLevels, 2u);
    auto* cubeResource = static_cast<d3d11::ID3D11Texture2D*>(cube.resource);
    // Face 5, mip 1 of a two-mip cube is subresource 5 * 2 + 1 = 11, the last of the twelve, so a
    // match here also shows that the earlier faces were stepped over correctly.
    EXPECT_EQ(std::memcmp(cubeResource->SubresourceBytes(5 * 2 + 1), faces[11].data(), faces[11].size()), 0);

    // One slice with data and the queue flag: made by the queue's thread.
    d3d11::HoldCalls(d3d11::Method::kCreateTexture2D);
    DxTexture queued = Describe2D(kPixelRGBA8, 16, 16, 1, 1, kDxTexQueued | kDxTexUnorderedAccess);
    const auto top = TexMipBytes(kPixelRGBA8, 16, 16, 1, 1);
    const void* topPointer = top[0].data();
    ASSERT_TRUE(DxTexture::Create2D(&queued, &topPointer, 0, nullptr, 0));
    // Once the call is known to be held, the thread is inside the creation and cannot complete it,
    // so the state read in the next lines is stable.
    ASSERT_TRUE(d3d11::WaitForHeldCall(d3d11::Method::kCreateTexture2D, 2000));
    EXPECT_EQ(DxTexture::IsReady(&queued), 0);
    EXPECT_EQ(queued.srv, nullptr);
    EXPECT_EQ(DxTexture_Counters().pendingCount, before.pendingCount + 1);
    d3d11::ReleaseHeldCalls(d3d11::Method::kCreateTexture2D);
    // Readiness is polled in up to 2000 sleeps of a millisecond, and the ASSERT after the loop
    // turns a texture that never arrives into a failure instead of a hang.
    for (int i = 0; i < 2000 && DxTexture::IsReady(&queued) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(DxTexture::IsReady(&queued), 1);
    EXPECT_NE(queued.srv, nullptr);
    EXPECT_NE(queued.uav, nullptr);
    EXPECT_EQ(DxTexture_Counters().pendingCount, before.pendingCount);

    // Generated mips: a render target with a full chain; the given data is ignored.
    DxTexture generated = Describe2D(kPixelRGBA8, 64, 16, 1, 1, kDxTexGenerateMips | kDxTexQueued);
    // `topPointer` leads to 16 * 16 * 4 = 1024 bytes, while level 0 of a 64x16 texture would need
    // 4096. Passing it works because this path does not read the data.
    ASSERT_TRUE(DxTexture::Create2D(&generated, &topPointer, 0, nullptr, 0));
    EXPECT_EQ(DxTexture::IsReady(&generated), 1);
    const d3d11::D3D11_TEXTURE2D_DESC generatedDesc = Desc2D(generated);
    // The record asks for one mip, yet the chain runs down the longer side: 64, 32, 16, 8, 4, 2, 1
    // makes seven levels. Direct3D 11 also requires the render-target binding for a texture whose
    // mips it generates.
    EXPECT_EQ(generatedDesc.MipLevels, 7u);
    EXPECT_NE(generatedDesc.BindFlags & d3d11::D3D11_BIND_RENDER_TARGET, 0u);
    EXPECT_NE(generatedDesc.MiscFlags & d3d11::D3D11_RESOURCE_MISC_GENERATE_MIPS, 0u);

    const DxTextureCounters during = DxTexture_Counters();
    // Cube, queued and generated texture each count once under 2D, whatever their slices or mips,
    // and the byte counter grows by the sum of their platform sizes.
    EXPECT_EQ(during.count[1][0], before.count[1][0] + 3);
    EXPECT_EQ(during.bytes[1][0] - before.bytes[1][0],
              cube.platformSize + queued.platformSize + generated.platformSize);
    DxTexture::Release(&cube);
    DxTexture::Release(&queued);
    DxTexture::Release(&generated);
    EXPECT_EQ(DxTexture_Counters().count[1][0], before.count[1][0]);
    EXPECT_EQ(DxTexture_Counters().bytes[1][0], before.bytes[1][0]);
    EXPECT_EQ(cube.resource, nullptr);
}

// Goes through the less common record kinds in turn, releasing each before moving on. The volume
// is kept longer, because a second view is made from it.
TEST_F(DxTextureTest, ReadBackCopiesVolumesOneDimensionalTexturesAndViews) {
    // A read-back texture keeps a zeroed CPU copy of one slice.
    DxTexture readBack = Describe2D(kPixelRGBA8, 64, 64, 1, 1, 0, kDxTexUsageReadBack);
    ASSERT_TRUE(DxTexture::Create2D(&readBack, nullptr, 0, nullptr, 0));
    // 64 texels of 4 bytes give a row pitch of 256, and 64 rows give 16384 bytes, so index 16383
    // below is the last byte of the copy.
    EXPECT_EQ(readBack.cpuCopySize, 16384u);
    EXPECT_EQ(readBack.cpuRowPitch, 256u);
    EXPECT_EQ(static_cast<uint8_t*>(readBack.cpuCopy)[16383], 0);
    EXPECT_EQ(readBack.srv, nullptr);
    DxTexture::Release(&readBack);
    EXPECT_EQ(readBack.cpuCopy, nullptr);

    // A volume with data has its one level; typeless storage, views of the format itself.
    DxTexture volume{};
    volume.dimension = 2;
    volume.format = kPixelR32f;
    volume.width = volume.height = volume.depth = 4;
    volume.arraySize = 1;
    volume.mipCount = 3;
    volume.flags = kDxTexTypeless | kDxTexUnorderedAccess | kDxTexCounterClass2;
    // One float for each of the 4 * 4 * 4 texels, which fills level 0 and no more; the record's
    // three mips are therefore cut to one.
    std::vector<float> voxels(64, 1.5f);
    const void* voxelPointer = voxels.data();
    const DxTextureCounters before = DxTexture_Counters();
    ASSERT_TRUE(DxTexture::Create3D(&volume, &voxelPointer, 0, nullptr, 0));
    d3d11::D3D11_TEXTURE3D_DESC volumeDesc{};
    static_cast<d3d11::ID3D11Texture3D*>(volume.resource)->GetDesc(&volumeDesc);
    EXPECT_EQ(volumeDesc.MipLevels, 1u);
    EXPECT_EQ(volumeDesc.Format, dxgi::DXGI_FORMAT_R32_TYPELESS);
    d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    volume.uav->GetDesc(&uav);
    EXPECT_EQ(uav.Format, dxgi::DXGI_FORMAT_R32_FLOAT);
    // WSize 4 means that the unordered view covers all depth slices of the volume.
    EXPECT_EQ(uav.Texture3D.WSize, 4u);
    EXPECT_EQ(DxTexture_Counters().count[2][1], before.count[2][1] + 1);
    EXPECT_EQ(DxTexture_VideoMemoryBytes(), before.bytes[2][0]); // the first class only

    // A second view of the volume through another format.
    DxTexture secondary{};
    secondary.dimension = 3;
    secondary.format = kPixelR32;
    secondary.width = secondary.height = 4;
    secondary.flags = kDxTexUnorderedAccess;
    // Reading the float volume as R32_UINT works because its storage is typeless; Direct3D 11 lets
    // a view choose another format of the same family only for such storage.
    ASSERT_TRUE(DxTexture::CreateSecondaryView3D(&secondary, &volume));
    d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    secondary.srv->GetDesc(&view);
    EXPECT_EQ(view.Format, dxgi::DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(view.ViewDimension, d3d11::D3D11_SRV_DIMENSION_TEXTURE3D);
    EXPECT_NE(secondary.uav, nullptr);
    // Releasing the view leaves the source's resource alone.
    DxTexture::Release(&secondary);
    // Flushing first lets queued releases run, so the depth check tests the volume after they took
    // effect and not while they were still waiting.
    DxGetReleaseQueue().Flush();
    EXPECT_EQ(volume.resource->Shape().depth, 4u);
    DxTexture::Release(&volume);
    EXPECT_EQ(DxTexture_Counters().count[2][1], before.count[2][1]);

    // A view record of width 0 makes nothing and reports true.
    DxTexture empty{};
    // The volume was released above, so the true answer here comes from the zero width and not
    // from a usable source.
    EXPECT_TRUE(DxTexture::CreateSecondaryView3D(&empty, &volume));
    EXPECT_EQ(empty.srv, nullptr);

    // One mip of a 2D texture, the slice argument not entering the views.
    DxTexture chain = Describe2D(kPixelRGBA8, 32, 32, 4, 1, kDxTexUnorderedAccess);
    ASSERT_TRUE(DxTexture::Create2D(&chain, nullptr, 0, nullptr, 0));
    DxTexture mipView{};
    mipView.dimension = 3;
    // 8 is 32 >> 2, the side of the mip that the view selects.
    mipView.width = mipView.height = 8;
    ASSERT_TRUE(DxTexture::CreateSliceMipView(&mipView, &chain, 5, 2));
    mipView.srv->GetDesc(&view);
    EXPECT_EQ(view.Texture2D.MostDetailedMip, 2u);
    EXPECT_EQ(view.Texture2D.MipLevels, 1u);
    mipView.uav->GetDesc(&uav);
    EXPECT_EQ(uav.Texture2D.MipSlice, 2u);
    DxTexture::Release(&mipView);
    DxTexture::Release(&chain);

    DxTexture line{};
    line.dimension = 0;
    line.format = kPixelR16f;
    line.width = 16;
    line.arraySize = 1;
    line.mipCount = 2;
    // Level 0 has 16 texels and level 1 has 8, so both share one array of 24 and the second
    // pointer starts at texel 16.
    std::vector<uint16_t> texels(24, 7);
    const void* linePointers[2] = {texels.data(), texels.data() + 16};
    ASSERT_TRUE(DxTexture::Create1D(&line, linePointers, 0, nullptr, 0));
    EXPECT_NE(line.srv, nullptr);
    EXPECT_EQ(DxTexture::IsReady(&line), 1);
    DxTexture::Release(&line);

    // Formats without a device format are refused, never handed to the device.
    DxTexture unknown = Describe2D(kPixelNone, 4, 4, 1);
    EXPECT_FALSE(DxTexture::Create2D(&unknown, nullptr, 0, nullptr, 0));
    unknown.format = 40;
    EXPECT_FALSE(DxTexture::Create2D(&unknown, nullptr, 0, nullptr, 0));
    // Two refused creations have gone through the same record by now, and it must still hold no
    // resource.
    EXPECT_EQ(unknown.resource, nullptr);
}

// Runs one request over a table of formats and flags and compares the set of views with the row.
// Colour formats get a render-target view, depth formats get two depth views, and read-back
// targets get none, since Direct3D 11 cannot bind a staging resource to the pipeline.
TEST_F(DxTextureTest, RenderTargetsAndTheirViewSets) {
    struct Row {
        const char* what;
        uint8_t format;
        int16_t flags;
        bool rtv, dsv, srv, uav;
        dxgi::DXGI_FORMAT storage;
    };
    const Row rows[] = {
        {"RGBA8, unordered access forced", kPixelRGBA8, 0, true, false, true, true, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM},
        {"RGBA8 sRGB", kPixelRGBA8Srgb, 0, true, false, true, false, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {"display 10-bit", kPixelR10G10B10A2Display, 0, true, false, true, false, dxgi::DXGI_FORMAT_R10G10B10A2_UNORM},
        {"depth-stencil", kPixelDepthStencil, 0, false, true, true, false, dxgi::DXGI_FORMAT_R24G8_TYPELESS},
        {"depth 32", kPixelDepth32, 0, false, true, true, false, dxgi::DXGI_FORMAT_R32_TYPELESS},
        {"read-back colour", kPixelRGBA8, kDxRtReadBack, false, false, false, false, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM},
        {"read-back depth", kPixelDepth32, kDxRtReadBack, false, false, false, false, dxgi::DXGI_FORMAT_R32_TYPELESS},
    };
    DxRenderTargetRequest request;
    DxRenderTargetRequest::Init(&request);
    for (const Row& row : rows) {
        DxRenderTarget target{};
        target.width = 64;
        target.height = 32;
        target.format = row.format;
        target.flags = row.flags;
        target.sampleCount = target.sampleQuality = 1;
        ASSERT_TRUE(DxRenderTarget::Create(&target, &request)) << row.what;
        ASSERT_NE(target.texture, nullptr) << row.what;
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        target.texture->GetDesc(&desc);
        EXPECT_EQ(desc.Format, row.storage) << row.what;
        EXPECT_EQ(desc.Usage == d3d11::D3D11_USAGE_STAGING, (row.flags & kDxRtReadBack) != 0) << row.what;
        EXPECT_EQ(target.rtv != nullptr, row.rtv) << row.what;
        EXPECT_EQ(target.dsv != nullptr, row.dsv) << row.what;
        // Compared with the same `dsv` column on purpose: the read-only depth view exists exactly
        // when the writable one does.
        EXPECT_EQ(target.readOnlyDsv != nullptr, row.dsv) << row.what;
        EXPECT_EQ(target.srv != nullptr, row.srv) << row.what;
        EXPECT_EQ(target.uav != nullptr, row.uav) << row.what;
        if (row.format == kPixelDepthStencil) {
            d3d11::D3D11_DEPTH_STENCIL_VIEW_DESC depth{};
            target.dsv->GetDesc(&depth);
            EXPECT_EQ(depth.Format, dxgi::DXGI_FORMAT_D24_UNORM_S8_UINT);
            target.readOnlyDsv->GetDesc(&depth);
            // Only the depth part is read-only; the stencil bit must be absent, so equality is
            // tested and not a single bit.
            EXPECT_EQ(depth.Flags, static_cast<uint32_t>(d3d11::D3D11_DSV_READ_ONLY_DEPTH));
            d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
            target.srv->GetDesc(&view);
            // The storage is typeless so that one resource can serve both uses: D24_UNORM_S8_UINT
            // when bound as depth, and this format when a shader reads the depth.
            EXPECT_EQ(view.Format, dxgi::DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
        }
        // A texture made from the target shares its objects and is neither counted nor owned.
        DxTexture wrapped{};
        DxTexture::WrapExisting(&wrapped, &target);
        EXPECT_EQ(wrapped.resource, target.texture);
        EXPECT_EQ(wrapped.srv, target.srv);
        EXPECT_EQ(wrapped.usage, (row.flags & kDxRtReadBack) != 0 ? kDxTexUsageReadBack : kDxTexUsageGpu);
        EXPECT_EQ((wrapped.flags & kDxTexUnorderedAccess) != 0, row.uav);
        // The read-write wrap sets the flag for every row, also for those whose target has no
        // unordered view, such as sRGB and depth.
        DxTexture::WrapRenderTargetRw(&wrapped, &target);
        EXPECT_NE(wrapped.flags & kDxTexUnorderedAccess, 0);
        // `wrapped` holds the target's own pointers and is not released itself. It must not be
        // used after this call.
        DxRenderTarget::Release(&target);
        EXPECT_EQ(target.texture, nullptr);
        EXPECT_EQ(target.srv, nullptr);
    }
    // A request that does not ask for creation changes nothing.
    DxRenderTarget untouched{};
    untouched.format = kPixelRGBA8;
    // Init leaves a request that does ask for creation, as the rows above succeed without setting
    // `create`; clearing it here is the one change.
    request.create = 0;
    EXPECT_FALSE(DxRenderTarget::Create(&untouched, &request));
    EXPECT_EQ(untouched.flags, 0);
}
