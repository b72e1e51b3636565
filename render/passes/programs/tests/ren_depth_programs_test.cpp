/*
 * Checks the CPU depth programs in two layers: the pure helpers that map groups and texels to
 * rectangles, then the programs themselves, dispatched or drawn on small textures. The helpers are
 * proved to cover their input first, and several device tests then use them to work out the
 * expected result. A device test registers the programs, writes its inputs straight into the
 * textures' bytes, binds views by slot, runs, and decodes the stored bytes. Depth is reversed
 * throughout: 1 is near, 0 is far, so the farthest of a set is its smallest value. Views left
 * bound carry over between runs, so tests that read back an earlier output unbind it first.
 */
#include "render/passes/programs/ren_depth_programs.h"
#include "render/passes/ren_pass_depth.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"

#include "render/dx11/dx_commands.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

// Every texel of the depth target belongs to exactly one group of the dispatch the pass makes for
// it, whatever the size: odd sizes, a single texel, the edge groups cut short.
TEST(RenDepthPrograms, TheDownsampleDispatchCoversEveryTexelOnce) {
    // The sizes sit around the 16-texel group: 15 x 17 is one short across and one over down, so
    // it needs 1 x 2 groups, while 1921 x 1081 needs 121 x 68 with a last column one texel wide.
    const uint32_t sizes[][2] = {{1, 1}, {15, 17}, {16, 16}, {1921, 1081}, {1920, 1080}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const renDispatchShape groups = renDownsampleDepthGroups(w, h);
        uint64_t covered = 0;
        // The area sum alone would miss an overlap that happens to balance a gap, so the
        // rectangles' origins and far edges are tested as well.
        bool overlapsOrLeaves = false;
        for (uint32_t gy = 0; gy < groups.y; ++gy)
            for (uint32_t gx = 0; gx < groups.x; ++gx) {
                const renTexelRect r = renDownsampleGroupTexels(gx, gy, w, h);
                // These two asserts also keep the unsigned differences in the area below from
                // wrapping.
                ASSERT_LE(r.x0, r.x1);
                ASSERT_LE(r.y0, r.y1);
                overlapsOrLeaves |= r.x1 > w || r.y1 > h || r.x0 != gx * 16 || r.y0 != gy * 16;
                covered += uint64_t{r.x1 - r.x0} * (r.y1 - r.y0);
            }
        EXPECT_FALSE(overlapsOrLeaves) << w << " x " << h;
        EXPECT_EQ(covered, uint64_t{w} * h) << w << " x " << h;
    }
    // A group past the target (a dispatch sized for a larger one) covers nothing.
    const renTexelRect past = renDownsampleGroupTexels(2, 0, 20, 20);
    // Group 2 would start at texel 32 of a 20-texel row; both its edges clamp to the same place,
    // which leaves an empty rectangle.
    EXPECT_EQ(past.x0, past.x1);
    // In 32 bits 0xFFFFFFFF * 16 comes to 0xFFFFFFF0, and adding 16 for the far edge would wrap to
    // 0. The expected 20 on that edge shows that the arithmetic must clamp to the size without
    // wrapping.
    const renTexelRect huge = renDownsampleGroupTexels(0xFFFFFFFFu, 0xFFFFFFFFu, 20, 20);
    EXPECT_EQ(huge.x0, 20u);
    EXPECT_EQ(huge.y1, 20u);
}

// Each mip's texels stand for disjoint blocks that together cover the depth, the last row and
// column of an odd size folded into the texel before them.
TEST(RenDepthPrograms, PyramidFootprintsTileTheDepth) {
    // A mip texel and the size of the full depth, with the rectangle of full-size texels it stands
    // for as x0, y0, x1, y1. The far edges are exclusive: mip 0 texel (5, 3) gives {5, 3, 6, 4}.
    struct Case {
        uint32_t mip, x, y, w, h;
        renTexelRect expected;
    };
    const Case cases[] = {
        {0, 5, 3, 19, 13, {5, 3, 6, 4}},
        {1, 8, 5, 19, 13, {16, 10, 19, 13}}, // 19 / 2 = 9 texels: the last takes three columns
        {3, 1, 0, 19, 13, {8, 0, 19, 13}},   // 13 >> 3 = 1 row: it stands for all 13
        {3, 0, 0, 1, 1, {0, 0, 1, 1}},       // a 1 x 1 depth: every mip is that texel
        {1, 9, 0, 19, 13, {19, 0, 19, 2}},   // past the mip: empty
    };
    for (const Case& c : cases) {
        const renTexelRect r = renPyramidFootprint(c.mip, c.x, c.y, c.w, c.h);
        // The streamed pointer difference is the index of the failing case in the table.
        EXPECT_EQ(r.x0, c.expected.x0) << &c - cases;
        EXPECT_EQ(r.y0, c.expected.y0) << &c - cases;
        EXPECT_EQ(r.x1, c.expected.x1) << &c - cases;
        EXPECT_EQ(r.y1, c.expected.y1) << &c - cases;
    }
    // The 19 x 13 depth has mips of 19 x 13, 9 x 6, 4 x 3 and 2 x 1. Counting the texels hit
    // exactly once catches both faults: a gap leaves a 0 and an overlap a 2.
    for (uint32_t mip = 0; mip < 4; ++mip) {
        std::vector<int> covered(19 * 13, 0);
        for (uint32_t y = 0; y < std::max(1u, 13u >> mip); ++y)
            for (uint32_t x = 0; x < std::max(1u, 19u >> mip); ++x) {
                const renTexelRect r = renPyramidFootprint(mip, x, y, 19, 13);
                for (uint32_t sy = r.y0; sy < r.y1; ++sy)
                    for (uint32_t sx = r.x0; sx < r.x1; ++sx) ++covered[sy * 19 + sx];
            }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 19 * 13) << "mip " << mip;
    }
}

TEST(RenDepthPrograms, LinearDepthOfReversedDepth) {
    // The expected values fit 1 / (depth * scale + offset). Here scale is 99.5 / 50 = 1.99 and
    // offset 0.01, so depth 1 gives 1 / 2 = 0.5, the near plane, and depth 0 gives 1 / 0.01 = 100,
    // the far one.
    const float n = 0.5f, f = 100.0f, scale = (f - n) / (f * n), offset = 1.0f / f;
    EXPECT_FLOAT_EQ(renLinearDepth(1.0f, scale, offset), n);
    EXPECT_FLOAT_EQ(renLinearDepth(0.0f, scale, offset), f);
    // The depth of a point at distance 10 is 0.5 * 90 / (10 * 99.5) = 0.0452. Times 1.99 that is
    // 0.09, plus 0.01 makes 0.1, and its inverse is 10 again.
    EXPECT_NEAR(renLinearDepth(n * (f - 10.0f) / (10.0f * (f - n)), scale, offset), 10.0f, 1e-4f);
    EXPECT_EQ(renLinearDepth(0.0f, 0.0f, 0.0f), 0.0f); // no clip distances: no infinity
    // A depth of -1 makes the divisor 0.01 - 1.99 = -1.98; the result is 0 and not a negative
    // distance.
    EXPECT_EQ(renLinearDepth(-1.0f, scale, offset), 0.0f);
}

// The program over a 19 x 13 depth (two groups across, the second three texels wide): reversed
// depth, far (0) in the bottom-right corner texel only, a pattern of nearer values elsewhere.
class RenDepthDownsample : public d3d11::testing::DeviceTest {
protected:
    // Both sizes are odd, and stay awkward further down: mip 1 is 9 x 6, so its last column and
    // row have to take in a third source texel.
    static constexpr UINT kW = 19, kH = 13;
    static constexpr float kNear = 0.5f, kFar = 100.0f;

    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterDepthPrograms();
        depth_ = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT);
        normals_ = Texture2D(kW, kH, DXGI_FORMAT_R10G10B10A2_UNORM);
        const UINT uav = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
        target_ = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT, uav);
        texture_ = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT, uav);
        // Four mips, one for each of the pyramid slots that Run binds.
        pyramid_ = Texture2D(kW, kH, DXGI_FORMAT_R16_FLOAT, uav, D3D11_USAGE_DEFAULT, 0, 4);
        // The half and eighth sizes round up, to 10 x 7 and 3 x 2, whereas the pyramid's mips
        // round down. The half-size texture and mip 1 therefore differ in size, and their texels
        // cannot be matched by index at the far edges.
        half_ = Texture2D((kW + 1) / 2, (kH + 1) / 2, DXGI_FORMAT_R8G8B8A8_UNORM, uav);
        eighth_ = Texture2D((kW + 7) / 8, (kH + 7) / 8, DXGI_FORMAT_R32G32B32A32_FLOAT, uav);
        last_ = Buffer(16, D3D11_BIND_UNORDERED_ACCESS);
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = 0; x < kW; ++x) {
                // The remainder runs from 0 to 10, so the pattern stays between 0.3 and 0.8. That
                // keeps the corner's 0 the sole far texel, and leaves 0.9 free for a test that
                // needs something nearer.
                depthValues_[y][x] =
                    x == kW - 1 && y == kH - 1 ? 0.0f : 0.3f + 0.05f * ((x * 7 + y * 3) % 11);
                // The normal carries its own texel's coordinates in steps of 1 / 32, so a value
                // read from the half-size result tells which source texel it came from.
                const float normal[4] = {x / 32.0f, y / 32.0f, 0.5f, 1.0f};
                EncodeColor(DXGI_FORMAT_R10G10B10A2_UNORM, normal, At(normals_, 0, x, y));
            }
        WriteDepth();
    }
    // Copies depthValues_ into the texture. A test that edits the array must call this before Run,
    // or the program reads the old depth while the expectations follow the new one.
    void WriteDepth() {
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = 0; x < kW; ++x) std::memcpy(At(depth_, 0, x, y), &depthValues_[y][x], 4);
    }
    // Rows are stepped by the stored pitch, which may be wider than the texels in them, and
    // columns by the byte size of the texture's own format, so one helper serves all the formats
    // here.
    static uint8_t* At(ID3D11Resource* texture, UINT mip, UINT x, UINT y) {
        const SubresourceLayout* layout = texture->Layout(mip);
        return texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch +
               size_t{x} * GetFormatInfo(texture->Shape().format).bytes;
    }
    static void Texel(ID3D11Resource* texture, UINT mip, UINT x, UINT y, float out[4]) {
        ASSERT_TRUE(DecodeColor(texture->Shape().format, At(texture, mip, x, y), out));
    }
    ID3D11ShaderResourceView* Srv(ID3D11Resource* resource) {
        return MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(resource, nullptr, v);
        });
    }
    // An explicit description is needed to pick the mip; the view then writes that one level of
    // the pyramid.
    ID3D11UnorderedAccessView* Uav(ID3D11Resource* resource, UINT mip = 0) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{resource->Shape().format, D3D11_UAV_DIMENSION_TEXTURE2D, {}};
        desc.Texture2D.MipSlice = mip;
        return MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(resource, &desc, v);
        });
    }
    // Binds the inputs and outputs in the slot order the program expects and dispatches once. The
    // frame number ends up in the last-values buffer, which lets a test tell one dispatch from the
    // next.
    void Run(uint32_t frame) {
        uint8_t constants[112] = {};
        renFillDownsampleConstants(constants, kW, kH, kNear, kFar);
        // The fill takes no frame number, so the word at byte 36 is set afterwards; the other
        // order could let the fill overwrite it.
        std::memcpy(constants + 36, &frame, 4);
        ID3D11Buffer* block =
            Buffer(sizeof constants, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        ID3D11ShaderResourceView* resources[2] = {Srv(depth_), Srv(normals_)};
        D3D11_UNORDERED_ACCESS_VIEW_DESC words{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
        // First element 0, four elements, no flags: four 32-bit words are the whole of the 16-byte
        // buffer.
        words.Buffer = {0, 4, 0};
        // The position in this array is the slot: 0 the depth target, 1 the pyramid's top level, 2
        // to 5 its mips 0 to 3, 6 the half-size normals, 7 the depth texture, 8 the eighth-size
        // ranges. Slots 9 and 10 stay empty, and 11 gets the buffer view below.
        ID3D11UnorderedAccessView* uavs[12] = {Uav(target_),     Uav(pyramid_),    Uav(pyramid_, 0),
                                               Uav(pyramid_, 1), Uav(pyramid_, 2), Uav(pyramid_, 3),
                                               Uav(half_),       Uav(texture_),    Uav(eighth_),
                                               nullptr,          nullptr,          nullptr};
        uavs[11] = MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(last_, &words, v);
        });
        context_->CSSetShader(ComputeShader(kRenCpuDownsampleDepth), nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &block);
        context_->CSSetShaderResources(0, 2, resources);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 12, uavs, nullptr);
        // For 19 x 13 this is two groups across and one down, so results that span the frame have
        // to be merged from more than one group.
        const renDispatchShape groups = renDownsampleDepthGroups(kW, kH);
        context_->Dispatch(groups.x, groups.y, groups.z);
    }
    // Copies the struct from the start of the buffer, which bounds its size at the 16 bytes
    // allocated in SetUp.
    renDownsampleLastValues LastValues() {
        renDownsampleLastValues values;
        const ID3D11Resource* resource = last_;
        std::memcpy(&values, resource->Bytes(), sizeof values);
        return values;
    }
    // The farthest and nearest depth the test wrote over a rect.
    void Range(const renTexelRect& r, float* farthest, float* nearest) const {
        *farthest = 1.0f, *nearest = 0.0f;
        // The running values start at the wrong ends, farthest at 1 and nearest at 0, so the first
        // texel replaces both. An empty rectangle would leave them so, with farthest above
        // nearest.
        for (UINT y = r.y0; y < r.y1; ++y)
            for (UINT x = r.x0; x < r.x1; ++x) {
                *farthest = std::min(*farthest, depthValues_[y][x]);
                *nearest = std::max(*nearest, depthValues_[y][x]);
            }
    }

    // The test's own copy of the depth, indexed row first. Expectations are computed from it,
    // never from the texture, so it must match what WriteDepth last uploaded.
    float depthValues_[kH][kW] = {};
    ID3D11Texture2D *depth_ = nullptr, *normals_ = nullptr, *target_ = nullptr, *texture_ = nullptr;
    ID3D11Texture2D *pyramid_ = nullptr, *half_ = nullptr, *eighth_ = nullptr;
    ID3D11Buffer* last_ = nullptr;
};

// Source and both targets are 32-bit floats, so the copies are compared bit for bit in value, with
// no tolerance.
TEST_F(RenDepthDownsample, TheFloatDepthTargetsHoldTheDepthAsItStands) {
    Run(1);
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            float target[4], texture[4];
            Texel(target_, 0, x, y, target);
            Texel(texture_, 0, x, y, texture);
            ASSERT_EQ(target[0], depthValues_[y][x]) << x << ", " << y;
            ASSERT_EQ(texture[0], depthValues_[y][x]) << x << ", " << y;
        }
}

// Every pyramid texel holds the farthest depth it stands for, so the far corner reaches each mip's
// last texel (a mip that dropped the odd last row and column would keep a nearer value there).
TEST_F(RenDepthDownsample, EachPyramidTexelIsTheFarthestDepthItStandsFor) {
    Run(1);
    for (UINT mip = 0; mip < 4; ++mip) {
        // Mip sizes halve and round down but never below 1.
        const UINT w = std::max(1u, kW >> mip), h = std::max(1u, kH >> mip);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                float farthest, nearest, texel[4];
                Range(renPyramidFootprint(mip, x, y, kW, kH), &farthest, &nearest);
                Texel(pyramid_, mip, x, y, texel);
                // The pyramid stores half floats, whose steps between 0.5 and 1 are about 0.0005,
                // so 0.001 allows for the rounding while the pattern's steps of 0.05 stay well
                // apart.
                ASSERT_NEAR(texel[0], farthest, 1e-3f) << "mip " << mip << " texel " << x << ", " << y;
            }
        float corner[4];
        Texel(pyramid_, mip, w - 1, h - 1, corner);
        // Zero is exact in a half float, so the far corner needs no tolerance.
        EXPECT_EQ(corner[0], 0.0f) << "mip " << mip;
    }
}

// A half-size texel takes the normal of the nearest of its 2 x 2 (the first of equals); the last
// column's texels stand for one column only.
TEST_F(RenDepthDownsample, HalfSizeNormalsComeFromTheNearestTexel) {
    // The array is indexed [y][x], so this is texel (1, 0). At 0.9 it beats the pattern's highest
    // value of 0.8.
    depthValues_[0][1] = 0.9f; // nearest of texel (0, 0)'s four
    depthValues_[3][2] = depthValues_[3][3] = depthValues_[2][3] = depthValues_[2][2] = 0.6f; // all equal
    WriteDepth();
    Run(1);
    for (UINT y = 0; y < (kH + 1) / 2; ++y)
        for (UINT x = 0; x < (kW + 1) / 2; ++x) {
            // Works out the expected source by hand: start at the top-left of the 2 x 2 and move
            // on a strictly nearer texel, so equal depths keep the first. The limits cut the block
            // at the edge: for x = 9 just column 18 is left of columns 18 and 19.
            UINT bx = 2 * x, by = 2 * y;
            for (UINT sy = 2 * y; sy < std::min(2 * y + 2, kH); ++sy)
                for (UINT sx = 2 * x; sx < std::min(2 * x + 2, kW); ++sx)
                    if (depthValues_[sy][sx] > depthValues_[by][bx]) bx = sx, by = sy;
            float expected[4], texel[4];
            Texel(normals_, 0, bx, by, expected);
            Texel(half_, 0, x, y, texel);
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(texel[c], expected[c], 0.5f / 255.0f + 1e-6f)
                    << x << ", " << y << " channel " << c;
        }
    float first[4];
    Texel(half_, 0, 0, 0, first);
    // Neighbouring texels differ by 1 / 32 = 0.031, while rounding to 10 and then 8 bits costs at
    // most about 0.0025. The tolerance of 0.003 thus still singles out one source column.
    EXPECT_NEAR(first[0], 1.0f / 32.0f, 0.003f); // from (1, 0)
    Texel(half_, 0, 1, 1, first);
    EXPECT_NEAR(first[0], 2.0f / 32.0f, 0.003f); // (2, 2), the first of four equal depths
}

// Per 8 x 8 tile: nearest, farthest and their distances along the view axis.
TEST_F(RenDepthDownsample, EighthSizeDepthHoldsEachTilesRange) {
    Run(1);
    // The same two factors the linear depth test uses, built from this fixture's clip distances:
    // 1.99 and 0.01.
    const float scale = (kFar - kNear) / (kFar * kNear), offset = 1.0f / kFar;
    for (UINT y = 0; y < (kH + 7) / 8; ++y)
        for (UINT x = 0; x < (kW + 7) / 8; ++x) {
            float farthest, nearest, texel[4];
            // Tiles at the right and bottom edges are cut to the depth's size: tile (2, 1) spans
            // columns 16 to 18 and rows 8 to 12.
            Range({8 * x, 8 * y, std::min(8 * x + 8, kW), std::min(8 * y + 8, kH)}, &farthest, &nearest);
            Texel(eighth_, 0, x, y, texel);
            // The four channels hold nearest, farthest, distance of the nearest, distance of the
            // farthest. The depths are kept in 32-bit floats and must match exactly; the distances
            // go through arithmetic and get the few-ulp comparison.
            EXPECT_EQ(texel[0], nearest) << x << ", " << y;
            EXPECT_EQ(texel[1], farthest) << x << ", " << y;
            EXPECT_FLOAT_EQ(texel[2], renLinearDepth(nearest, scale, offset)) << x << ", " << y;
            EXPECT_FLOAT_EQ(texel[3], renLinearDepth(farthest, scale, offset)) << x << ", " << y;
        }
    float corner[4];
    // Tile (2, 1) contains the corner texel of depth 0, whose distance is 1 / 0.01 = 100.
    Texel(eighth_, 0, 2, 1, corner);
    EXPECT_FLOAT_EQ(corner[3], kFar); // the far corner texel: the far plane's distance
}

// A depth of one value throughout (a wall, the clear) takes the quick path: every product still
// holds what that value gives, the half-size normals the first of each 2 x 2.
TEST_F(RenDepthDownsample, AUniformDepthGivesEveryProductItsValue) {
    // This also overwrites the far corner texel, so nothing in the depth is left at 0.
    for (auto& row : depthValues_)
        for (float& d : row) d = 0.4f;
    WriteDepth();
    Run(1);
    float texel[4];
    for (UINT mip = 0; mip < 4; ++mip)
        for (UINT y = 0; y < std::max(1u, kH >> mip); ++y)
            for (UINT x = 0; x < std::max(1u, kW >> mip); ++x) {
                Texel(pyramid_, mip, x, y, texel);
                ASSERT_NEAR(texel[0], 0.4f, 1e-3f) << "mip " << mip << " texel " << x << ", " << y;
            }
    const float distance = renLinearDepth(0.4f, (kFar - kNear) / (kFar * kNear), 1.0f / kFar);
    for (UINT y = 0; y < (kH + 7) / 8; ++y)
        for (UINT x = 0; x < (kW + 7) / 8; ++x) {
            Texel(eighth_, 0, x, y, texel);
            EXPECT_EQ(texel[0], 0.4f);
            EXPECT_EQ(texel[1], 0.4f);
            EXPECT_FLOAT_EQ(texel[3], distance);
        }
    for (UINT y = 0; y < (kH + 1) / 2; ++y)
        for (UINT x = 0; x < (kW + 1) / 2; ++x) {
            float expected[4];
            // With all four depths equal, the top-left texel wins. 2 * x and 2 * y reach at most
            // 18 and 12, so the read stays inside the 19 x 13 normals.
            Texel(normals_, 0, 2 * x, 2 * y, expected);
            Texel(half_, 0, x, y, texel);
            ASSERT_NEAR(texel[0], expected[0], 0.5f / 255.0f + 1e-6f) << x << ", " << y;
            ASSERT_NEAR(texel[1], expected[1], 0.5f / 255.0f + 1e-6f) << x << ", " << y;
        }
    Texel(target_, 0, kW - 1, kH - 1, texel);
    EXPECT_EQ(texel[0], 0.4f);
    const renDownsampleLastValues v = LastValues();
    EXPECT_EQ(v.nearest, 0.4f);
    EXPECT_EQ(v.farthest, 0.4f);
    // The geometry count is of texels nearer than the far plane. All 247 count here, as none holds
    // 0.
    EXPECT_EQ(v.geometry, kW * kH);
    // One normal under it as well: every half-size texel takes it, the odd last column's too.
    const float up[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    // Only the normals change; the texture still holds the uniform 0.4 from above, so the second
    // run meets the same depth.
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) EncodeColor(DXGI_FORMAT_R10G10B10A2_UNORM, up, At(normals_, 0, x, y));
    Run(2);
    for (UINT y = 0; y < (kH + 1) / 2; ++y)
        for (UINT x = 0; x < (kW + 1) / 2; ++x) {
            Texel(half_, 0, x, y, texel);
            // A channel of 1 survives both encodings exactly. One of 0.5 becomes 512 / 1023 and
            // then 128 / 255 = 0.50196, which is why the next check allows a little more than half
            // an 8-bit step.
            ASSERT_NEAR(texel[1], 1.0f, 1e-6f) << x << ", " << y;
            ASSERT_NEAR(texel[0], 0.5f, 0.5f / 255.0f + 1e-3f) << x << ", " << y;
        }
}

// The buffer gathers the whole frame's range over both groups, and a later dispatch starts over.
TEST_F(RenDepthDownsample, TheLastValuesAreThisDispatchsRange) {
    Run(7);
    float farthest, nearest;
    Range({0, 0, kW, kH}, &farthest, &nearest);
    renDownsampleLastValues v = LastValues();
    EXPECT_EQ(v.nearest, nearest);
    // The far texel lies in the second group and the bulk of the pattern in the first, so the
    // buffer must combine the two.
    EXPECT_EQ(v.farthest, 0.0f);
    // One less than the full 247, as the corner texel at depth 0 is not geometry.
    EXPECT_EQ(v.geometry, kW * kH - 1);
    EXPECT_EQ(v.frame, 7u);
    // With the whole depth at the far plane, a range or count carried over from frame 7 would show
    // at once: nearest would remain 0.8 and geometry 246.
    for (auto& row : depthValues_)
        for (float& d : row) d = 0.0f;
    WriteDepth();
    Run(8);
    v = LastValues();
    EXPECT_EQ(v.nearest, 0.0f);
    EXPECT_EQ(v.farthest, 0.0f);
    EXPECT_EQ(v.geometry, 0u);
    EXPECT_EQ(v.frame, 8u);
}

} // namespace

namespace {

using namespace d3d11;

// The culling pass's depth steps over small R32_FLOAT fixtures: every output texel holds the
// farthest (smallest reversed) depth of the input texels it stands for.
class RenCullDepthSteps : public d3d11::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterDepthPrograms();
    }
    // The remainder is at most 49, so values run from 0.2 to 0.69. A planted 0, 0.05 or 0.1 is
    // then farther than the whole pattern.
    static float Pattern(UINT x, UINT y) { return 0.2f + 0.01f * static_cast<float>((x * 13 + y * 7) % 50); }
    // Makes a texture that can serve as input or output, as the pyramid is both. Mip 0 is filled
    // with the pattern and the lower mips are not, so an output made here starts with pattern
    // values that the program has to replace.
    ID3D11Texture2D* Depth(UINT w, UINT h, UINT mips = 1) {
        ID3D11Texture2D* t =
            Texture2D(w, h, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                      D3D11_USAGE_DEFAULT, 0, mips);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) Set(t, 0, x, y, Pattern(x, y));
        return t;
    }
    // Assumes four-byte float texels, so it fits just the R32_FLOAT textures this fixture creates.
    static float* At(ID3D11Resource* t, UINT mip, UINT x, UINT y) {
        const SubresourceLayout* layout = t->Layout(mip);
        return reinterpret_cast<float*>(t->Bytes() + layout->offset + size_t{y} * layout->rowPitch + 4u * x);
    }
    static void Set(ID3D11Resource* t, UINT mip, UINT x, UINT y, float v) { *At(t, mip, x, y) = v; }
    // Begins at 1, the nearest depth, so any texel in the rectangle can lower it; an empty
    // rectangle returns 1.
    static float Farthest(ID3D11Resource* t, UINT mip, const renTexelRect& r) {
        float m = 1.0f;
        for (UINT y = r.y0; y < r.y1; ++y)
            for (UINT x = r.x0; x < r.x1; ++x) m = std::min(m, *At(t, mip, x, y));
        return m;
    }
    ID3D11ShaderResourceView* Srv(ID3D11Resource* t, UINT mip = 0) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
        desc.Texture2D.MostDetailedMip = mip;
        // The view shows one mip alone. The chain reads mip 0 while it writes mips 1 to 4 of the
        // same texture, and a view of all levels would overlap those outputs.
        desc.Texture2D.MipLevels = 1;
        return MakeView<ID3D11ShaderResourceView>(
            [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(t, &desc, v); });
    }
    ID3D11UnorderedAccessView* Uav(ID3D11Resource* t, UINT mip = 0) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{DXGI_FORMAT_R32_FLOAT, D3D11_UAV_DIMENSION_TEXTURE2D, {}};
        desc.Texture2D.MipSlice = mip;
        return MakeView<ID3D11UnorderedAccessView>(
            [&](ID3D11UnorderedAccessView** v) { return device_->CreateUnorderedAccessView(t, &desc, v); });
    }
    // Binds one input and up to four outputs, then dispatches gx x gy groups. A null entry in
    // outputs leaves that slot empty.
    void Run(UINT program, ID3D11ShaderResourceView* input, std::vector<ID3D11UnorderedAccessView*> outputs,
             UINT gx, UINT gy) {
        // The last run's writable views go first: a mip still bound for writing cannot be read.
        ID3D11UnorderedAccessView* none[4] = {};
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 4, none, nullptr);
        context_->CSSetShader(ComputeShader(program), nullptr, 0);
        context_->CSSetShaderResources(0, 1, &input);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, static_cast<UINT>(outputs.size()),
                                            outputs.data(), nullptr);
        context_->Dispatch(gx, gy, 1);
    }
};

// 1/32 and 1/64 of sizes that are not multiples of the block: the cut last blocks hold a far texel.
TEST_F(RenCullDepthSteps, TheBlockDownsamplesTakeTheFarthestOfEachBlock) {
    struct Case {
        UINT program, block, w, h;
    };
    // 70 x 40 in blocks of 32 gives 3 x 2 texels, the last block 6 x 8; 130 x 70 in blocks of 64
    // also gives 3 x 2, its last block 2 x 6.
    const Case cases[] = {{kRenCpuCullDownsample, 32, 70, 40}, {kRenCpuCullSecondaryDownsample, 64, 130, 70}};
    for (const Case& c : cases) {
        ID3D11Texture2D* in = Depth(c.w, c.h);
        // The one far texel sits in the very last block, so a program that skipped the incomplete
        // blocks would miss it.
        Set(in, 0, c.w - 1, c.h - 1, 0.0f);
        const UINT ow = (c.w + c.block - 1) / c.block, oh = (c.h + c.block - 1) / c.block;
        ID3D11Texture2D* out = Depth(ow, oh);
        // Both cases come to one group each way: 70 / 32 = 2, and (2 + 7) / 8 = 1.
        Run(c.program, Srv(in), {Uav(out)}, (c.w / c.block + 7) / 8, (c.h / c.block + 7) / 8);
        for (UINT y = 0; y < oh; ++y)
            for (UINT x = 0; x < ow; ++x) {
                const renTexelRect r{x * c.block, y * c.block, std::min((x + 1) * c.block, c.w),
                                     std::min((y + 1) * c.block, c.h)};
                EXPECT_EQ(*At(out, 0, x, y), Farthest(in, 0, r)) << c.block << ": " << x << ", " << y;
            }
        EXPECT_EQ(*At(out, 0, ow - 1, oh - 1), 0.0f) << c.block;
    }
}

// The base's texels stand for shares of the input that together cover all of it, whether the
// power of two is larger or smaller than the 1/32 depth.
TEST_F(RenCullDepthSteps, ThePyramidBaseCoversEveryInputTexel) {
    // Input width and height, then the base's. 60 x 34 to 64 x 32 grows in one direction and
    // shrinks in the other within a single case.
    const UINT sizes[][4] = {{3, 2, 4, 2}, {60, 34, 64, 32}, {5, 7, 4, 8}, {1, 1, 1, 1}};
    for (const auto& s : sizes) {
        const UINT iw = s[0], ih = s[1], ow = s[2], oh = s[3];
        std::vector<int> covered(iw * ih, 0);
        for (UINT y = 0; y < oh; ++y)
            for (UINT x = 0; x < ow; ++x) {
                const renTexelRect r = renPyramidBaseFootprint(x, y, ow, oh, iw, ih);
                // A base texel must always stand for something, even where the base is larger than
                // the input; an empty share would have no depth to take.
                ASSERT_LT(r.x0, r.x1);
                ASSERT_LT(r.y0, r.y1);
                for (UINT sy = r.y0; sy < r.y1; ++sy)
                    for (UINT sx = r.x0; sx < r.x1; ++sx) covered[sy * iw + sx] = 1;
            }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << iw << " x " << ih << " -> " << ow;
        ID3D11Texture2D* in = Depth(iw, ih);
        ID3D11Texture2D* out = Depth(ow, oh);
        // Groups of 8 x 8 base texels, rounded up: 64 x 32 takes 8 x 4 groups, and 5 x 7 to 4 x 8
        // takes one.
        Run(kRenCpuCullPyramidBase, Srv(in), {Uav(out)}, (ow + 7) / 8, (oh + 7) / 8);
        for (UINT y = 0; y < oh; ++y)
            for (UINT x = 0; x < ow; ++x)
                EXPECT_EQ(*At(out, 0, x, y), Farthest(in, 0, renPyramidBaseFootprint(x, y, ow, oh, iw, ih)))
                    << iw << " -> " << ow << ": " << x << ", " << y;
    }
    // Column 4 does not exist in a base 4 wide, so the rectangle starts at the input's own width
    // of 3.
    EXPECT_EQ(renPyramidBaseFootprint(4, 0, 4, 2, 3, 2).x0, 3u); // past the base: empty
}

// Mips 1-4 from mip 0, then 5-6 from mip 4 (the slots past the chain left empty), as the culling
// pass runs them on a 64 x 32 pyramid: each texel the farthest depth of mip 0 below it.
TEST_F(RenCullDepthSteps, TheMipChainTakesTheFarthestOfEachBlock) {
    // 64 x 32 halves to 1 x 1 in six steps, hence seven mips with the full size.
    ID3D11Texture2D* pyramid = Depth(64, 32, 7);
    // The corner's 0.05 is the farthest value of all and must arrive in the last mip; the 0.1 at
    // (10, 3) follows a second path through the inner blocks until the two meet.
    Set(pyramid, 0, 63, 31, 0.05f);
    Set(pyramid, 0, 10, 3, 0.1f);
    // The groups are counted on mip 1, the largest output: 32 x 16 texels in groups of 8 make 4 x
    // 2.
    Run(kRenCpuCullMipChain, Srv(pyramid, 0),
        {Uav(pyramid, 1), Uav(pyramid, 2), Uav(pyramid, 3), Uav(pyramid, 4)}, ((64 + 1) / 2 + 7) / 8,
        ((32 + 1) / 2 + 7) / 8);
    // This step reads mip 4, which the run above has just written, so the two cannot change
    // places. From 4 x 2 it makes 2 x 1 and 1 x 1, within one group.
    Run(kRenCpuCullMipChain, Srv(pyramid, 4), {Uav(pyramid, 5), Uav(pyramid, 6), nullptr, nullptr}, 1, 1);
    // Each mip is compared with mip 0 itself and not with the one above it, so an error made early
    // in the chain cannot hide. Taking a minimum never rounds, which allows exact equality.
    for (UINT mip = 1; mip < 7; ++mip)
        for (UINT y = 0; y < std::max(1u, 32u >> mip); ++y)
            for (UINT x = 0; x < std::max(1u, 64u >> mip); ++x)
                ASSERT_EQ(*At(pyramid, mip, x, y),
                          Farthest(pyramid, 0, renPyramidFootprint(mip, x, y, 64, 32)))
                    << "mip " << mip << " texel " << x << ", " << y;
    EXPECT_EQ(*At(pyramid, 6, 0, 0), 0.05f);
}

// The depth-from-texture draw through the layer's rasteriser: a full-screen triangle whose pixels
// take their depth from the first texel they cover, under the bound depth test, on a target of
// the texture's size and on a half-size one (the top-left of each 2 x 2); an unbound texture
// reads 0.
using RenDepthFromTexture = d3d11::testing::DeviceTest;
TEST_F(RenDepthFromTexture, TheDrawWritesTheTextureUnderTheDepthTest) {
    renRegisterDepthPrograms();
    constexpr UINT kSide = 6;
    ID3D11Texture2D* texture = Texture2D(kSide, kSide, DXGI_FORMAT_R32_FLOAT);
    ID3D11Resource* bytes = texture;
    // The tenths give the column and the hundredths the row, so the depth found in a pixel names
    // the texel it was read from.
    const auto value = [](UINT x, UINT y) {
        return 0.1f * static_cast<float>(x) + 0.01f * static_cast<float>(y);
    };
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) {
            const float v = value(x, y);
            std::memcpy(bytes->Bytes() + bytes->Layout(0)->offset + y * bytes->Layout(0)->rowPitch + 4 * x,
                        &v, 4);
        }
    ID3D11ShaderResourceView* srv = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(texture, nullptr, v); });
    // The same program id is used for the vertex and the pixel stage; the bytecode's shader type
    // tells them apart.
    const std::vector<uint8_t> vsCode = Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuDepthFromTexture);
    ID3D11VertexShader* vs = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vs), S_OK);
    Own(vs);
    ID3D11PixelShader* ps = PixelShader(kRenCpuDepthFromTexture);

    // One draw: the target's side, the depth test, the write mask and whether the texture is
    // bound.
    struct Case {
        UINT side; // the target's
        D3D11_COMPARISON_FUNC func;
        D3D11_DEPTH_WRITE_MASK write;
        bool bound;
    };
    // In turn: a plain copy; GREATER against the cleared 0.25, where column 3 passes with 0.3 and
    // column 1 fails; writes masked off; no texture; and a target of half the side.
    const Case cases[] = {{kSide, D3D11_COMPARISON_ALWAYS, D3D11_DEPTH_WRITE_MASK_ALL, true},
                          {kSide, D3D11_COMPARISON_GREATER, D3D11_DEPTH_WRITE_MASK_ALL, true},
                          {kSide, D3D11_COMPARISON_ALWAYS, D3D11_DEPTH_WRITE_MASK_ZERO, true},
                          {kSide, D3D11_COMPARISON_ALWAYS, D3D11_DEPTH_WRITE_MASK_ALL, false},
                          {kSide / 2, D3D11_COMPARISON_ALWAYS, D3D11_DEPTH_WRITE_MASK_ALL, true}};
    constexpr float kCleared = 0.25f;
    for (const Case& c : cases) {
        // A new target per case, so nothing drawn by one case can pass for the result of the next.
        ID3D11Texture2D* depth = Texture2D(c.side, c.side, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
        ID3D11DepthStencilView* dsv = MakeView<ID3D11DepthStencilView>(
            [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, nullptr, v); });
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthEnable = TRUE;
        desc.DepthWriteMask = c.write;
        desc.DepthFunc = c.func;
        // Stencil stays disabled, but these enums have no valid value 0, so the zeroed description
        // is not enough and the faces are filled in.
        desc.FrontFace = desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
        ID3D11DepthStencilState* state = nullptr;
        ASSERT_EQ(device_->CreateDepthStencilState(&desc, &state), S_OK);
        Own(state);
        context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, kCleared, 0);
        // No colour target is bound; the draw's whole effect is on depth.
        context_->OMSetRenderTargets(0, nullptr, dsv);
        context_->OMSetDepthStencilState(state, 0);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(c.side), static_cast<float>(c.side), 0, 1};
        context_->RSSetViewports(1, &viewport);
        context_->VSSetShader(vs, nullptr, 0);
        context_->PSSetShader(ps, nullptr, 0);
        // The null view is bound explicitly. Skipping the call instead would leave the previous
        // case's texture in the slot.
        ID3D11ShaderResourceView* bound = c.bound ? srv : nullptr;
        context_->PSSetShaderResources(0, 1, &bound);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Neither a vertex buffer nor an input layout is set here, so the three corners have to
        // come from the vertex program itself.
        context_->Draw(3, 0);
        const ID3D11Resource* stored = depth;
        // On the 3 x 3 target the step is 2, so pixel (1, 2) takes texel (2, 4), which holds 0.24.
        const UINT step = kSide / c.side; // the first texel a pixel covers: (step x, step y)
        for (UINT y = 0; y < c.side; ++y)
            for (UINT x = 0; x < c.side; ++x) {
                float d;
                std::memcpy(
                    &d, stored->Bytes() + stored->Layout(0)->offset + y * stored->Layout(0)->rowPitch + 4 * x,
                    4);
                // An unbound texture draws depth 0. A pixel changes if the test passes and writes
                // are on; otherwise it keeps the cleared 0.25.
                const float drawn = c.bound ? value(step * x, step * y) : 0.0f;
                const bool passes = c.func == D3D11_COMPARISON_ALWAYS || drawn > kCleared;
                const float expected = passes && c.write == D3D11_DEPTH_WRITE_MASK_ALL ? drawn : kCleared;
                ASSERT_EQ(d, expected) << &c - cases << ": " << x << ", " << y;
            }
    }
}

// The bilateral step on a 7 x 5 depth at 0.1 with one near texel at (3, 2): the dilated velocity
// takes that texel's velocity around it, the half-size velocity takes it in its 2 x 2, and the
// bilateral vectors point to the half-size depth texel (pyramid mip 1, 3 x 2) closest to each
// texel's depth among its own and the neighbours toward it.
using RenBilateralVectors = d3d11::testing::DeviceTest;
TEST_F(RenBilateralVectors, VectorsAndVelocityProducts) {
    renRegisterDepthPrograms();
    // For this size the half-size velocity is 4 x 3, rounded up, while pyramid mip 1 is 3 x 2,
    // rounded down. Texels of the last row and column therefore have no half depth at their halved
    // index.
    constexpr UINT kW = 7, kH = 5;
    const UINT uav = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* depth = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT);
    ID3D11Texture2D* pyramid = Texture2D(kW, kH, DXGI_FORMAT_R16_FLOAT, uav, D3D11_USAGE_DEFAULT, 0, 2);
    ID3D11Texture2D* velocity = Texture2D(kW, kH, DXGI_FORMAT_R16G16_FLOAT);
    ID3D11Texture2D* vectors = Texture2D(kW, kH, DXGI_FORMAT_R8G8_SNORM, uav);
    ID3D11Texture2D* dilated = Texture2D(kW, kH, DXGI_FORMAT_R16G16_FLOAT, uav);
    ID3D11Texture2D* half = Texture2D((kW + 1) / 2, (kH + 1) / 2, DXGI_FORMAT_R16G16_FLOAT, uav);
    const auto element = [](ID3D11Resource* t, UINT mip, UINT x, UINT y) {
        const SubresourceLayout* layout = t->Layout(mip);
        return t->Bytes() + layout->offset + size_t{y} * layout->rowPitch +
               size_t{x} * GetFormatInfo(t->Shape().format).bytes;
    };
    // Decoding fills four channels; the vector is then cut to the two that these formats store, so
    // it compares directly with a two-element expectation.
    const auto read = [&](ID3D11Resource* t, UINT x, UINT y) {
        std::vector<float> v(4);
        DecodeColor(t->Shape().format, element(t, 0, x, y), v.data());
        v.resize(2);
        return v;
    };
    // Eighths are exact in half floats, so velocities can be compared for equality, and each one
    // names its source texel.
    const auto motion = [](UINT x, UINT y) { return std::vector<float>{x / 8.0f, y / 8.0f}; };
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            const float d[4] = {x == 3 && y == 2 ? 0.9f : 0.1f, 0, 0, 1};
            EncodeColor(DXGI_FORMAT_R32_FLOAT, d, element(depth, 0, x, y));
            const float v[4] = {x / 8.0f, y / 8.0f, 0, 1};
            EncodeColor(DXGI_FORMAT_R16G16_FLOAT, v, element(velocity, 0, x, y));
        }
    // Indexed row first and written straight into mip 1. These values are not reduced from the
    // depth above: they are chosen so that the vectors listed below point in different directions.
    const float halfDepth[2][3] = {{0.1f, 0.5f, 0.85f}, {0.9f, 0.1f, 0.1f}};
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x) {
            const float d[4] = {halfDepth[y][x], 0, 0, 1};
            EncodeColor(DXGI_FORMAT_R16_FLOAT, d, element(pyramid, 1, x, y));
        }

    ShaderProgram program;
    program.type = D3D11_SHVER_COMPUTE_SHADER;
    program.cpuProgram = kRenCpuBilateralVectors;
    program.name = "bilateral";
    // The 8 x 8 group set here has to agree with the tile count used for the dispatch, which for 7
    // x 5 is a single group.
    program.threadGroup[0] = program.threadGroup[1] = 8;
    program.threadGroup[2] = 1;
    const std::vector<uint8_t> code = WriteShaderBlob(program);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(device_->CreateComputeShader(code.data(), code.size(), nullptr, &shader), S_OK);
    Own(shader);
    const auto srv = [&](ID3D11Resource* t) {
        return MakeView<ID3D11ShaderResourceView>(
            [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(t, nullptr, v); });
    };
    const auto uavOf = [&](ID3D11Resource* t) {
        return MakeView<ID3D11UnorderedAccessView>(
            [&](ID3D11UnorderedAccessView** v) { return device_->CreateUnorderedAccessView(t, nullptr, v); });
    };
    // Array order is slot order. Both the inputs and the outputs must stay as listed, since the
    // program knows them by slot alone.
    ID3D11ShaderResourceView* inputs[3] = {srv(depth), srv(pyramid), srv(velocity)};
    ID3D11UnorderedAccessView* outputs[3] = {uavOf(vectors), uavOf(dilated), uavOf(half)};
    context_->CSSetShader(shader, nullptr, 0);
    context_->CSSetShaderResources(0, 3, inputs);
    context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 3, outputs, nullptr);
    const renDispatchShape groups = renDownsampleTileGroups(kW, kH);
    context_->Dispatch(groups.x, groups.y, groups.z);

    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            // The near texel's velocity spreads to the 3 x 3 around it, columns 2 to 4 and rows 1
            // to 3; farther out a texel keeps its own.
            const bool besideNear = x >= 2 && x <= 4 && y >= 1 && y <= 3;
            EXPECT_EQ(read(dilated, x, y), besideNear ? motion(3, 2) : motion(x, y)) << x << ", " << y;
        }
    // Half texel (1, 1) covers columns 2 and 3 and rows 2 and 3, the near texel among them. The
    // others have four equal depths and take their top-left texel.
    for (UINT y = 0; y < (kH + 1) / 2; ++y)
        for (UINT x = 0; x < (kW + 1) / 2; ++x)
            EXPECT_EQ(read(half, x, y), x == 1 && y == 1 ? motion(3, 2) : motion(2 * x, 2 * y))
                << x << ", " << y;
    // A texel and the offset, in half-size texels, that is expected for it.
    struct Vector {
        UINT x, y;
        float dx, dy;
    };
    // Take (2, 1), of depth 0.1. Its half texel (1, 0) holds 0.5; even x looks left to (0, 0) and
    // odd y looks down to (1, 1), and both hold 0.1, so the expected (-1, 0) also fixes that
    // across wins a tie over down.
    const Vector expected[] = {
        {0, 0, 0, 0},  // its own half texel matches
        {2, 1, -1, 0}, // across: the own half texel (0.5) is farther off than (0, 0)
        {1, 3, 1, 0},  // across, on the last half row: down is past it
        {3, 2, 1, -1}, // the near texel: the diagonal (0.85) is closest
        {6, 4, 0, 0},  // the last column and row: the last half texel
    };
    // Offsets of -1, 0 and 1 are exact in the signed 8-bit format, so no tolerance is needed.
    for (const Vector& v : expected)
        EXPECT_EQ(read(vectors, v.x, v.y), (std::vector<float>{v.dx, v.dy})) << v.x << ", " << v.y;
}

// The tile flags of three 8 x 8 tiles: geometry at distance 2 (depth 0.5 through an inverse
// view-projection that puts a texel at 1 / depth) with a texel at 2.5, a far-plane texel and
// varying normals; geometry at one distance and one normal; the far plane alone (whose normals
// do not count). A scale of 1.3 takes the 2.5 / 2 depth edge away.
using RenTileFlags = d3d11::testing::DeviceTest;
TEST_F(RenTileFlags, GeometryFarPlaneDepthEdgesAndNormals) {
    renRegisterDepthPrograms();
    // Three tiles side by side in one row; at half size each tile has 4 x 4 normals.
    constexpr UINT kW = 24, kH = 8;
    const UINT uav = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* depth = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT);
    ID3D11Texture2D* normals = Texture2D(kW / 2, kH / 2, DXGI_FORMAT_R8G8B8A8_UNORM);
    ID3D11Texture2D* flags = Texture2D(kW / 8, kH / 8, DXGI_FORMAT_R32_UINT, uav);
    const auto element = [](ID3D11Resource* t, UINT x, UINT y) {
        const SubresourceLayout* layout = t->Layout(0);
        return t->Bytes() + layout->offset + size_t{y} * layout->rowPitch +
               size_t{x} * GetFormatInfo(t->Shape().format).bytes;
    };
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            float d = x >= 16 ? 0.0f : 0.5f;
            // Both special texels fall in the first tile: 0.4 is at distance 1 / 0.4 = 2.5 beside
            // the 2 of its neighbours, and 0 is the far plane.
            if (x == 3 && y == 3) d = 0.4f;
            if (x == 7 && y == 7) d = 0.0f;
            std::memcpy(element(depth, x, y), &d, 4);
        }
    for (UINT y = 0; y < kH / 2; ++y)
        for (UINT x = 0; x < kW / 2; ++x) {
            // One normal differs inside the first tile. The third tile differs as a whole, so a
            // comparison reaching across the second tile's edge would wrongly flag the second as
            // varying.
            const bool odd = (x == 1 && y == 1) || x >= 8;
            const float n[4] = {0.5f, odd ? 0.9f : 0.5f, 1.0f, 1.0f};
            EncodeColor(DXGI_FORMAT_R8G8B8A8_UNORM, n, element(normals, x, y));
        }
    // Dispatches once with the given depth edge scale and returns one word of flags per tile, left
    // to right.
    const auto run = [&](float scale) {
        uint8_t constants[kRenDownsampleFlagsBytes] = {};
        // Applied to (x, y, d, 1) this leaves z = -1 and w = d, so z / w is -1 / d: depth 0.5
        // lands at distance 2 and 0.4 at 2.5. At d = 0 the division has no finite result, as for a
        // point on an infinite far plane.
        const float inverse[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0};
        std::memcpy(constants + 64, inverse, sizeof inverse);
        std::memcpy(constants + 208, &scale, 4);
        ID3D11Buffer* block =
            Buffer(sizeof constants, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        // Normals come first and depth second, the reverse of the downsample's order.
        ID3D11ShaderResourceView* inputs[2] = {
            MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(normals, nullptr, v);
            }),
            MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(depth, nullptr, v);
            })};
        ID3D11UnorderedAccessView* out =
            MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
                return device_->CreateUnorderedAccessView(flags, nullptr, v);
            });
        context_->CSSetShader(ComputeShader(kRenCpuTileFlags), nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &block);
        context_->CSSetShaderResources(0, 2, inputs);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 1, &out, nullptr);
        const renDispatchShape groups = renDownsampleTileGroups(kW, kH);
        context_->Dispatch(groups.x, groups.y, groups.z);
        std::vector<uint32_t> words(kW / 8);
        for (UINT x = 0; x < kW / 8; ++x) std::memcpy(&words[x], element(flags, x, 0), 4);
        return words;
    };
    // The edge in the first tile is a ratio of 2.5 / 2 = 1.25, above a scale of 1.1 and below 1.3.
    const uint32_t all = kRenTileGeometry | kRenTileFarPlane | kRenTileDepthEdge | kRenTileNormalsVary;
    EXPECT_EQ(run(1.1f), (std::vector<uint32_t>{all, kRenTileGeometry, kRenTileFarPlane}));
    // The flags texture is not cleared between the runs, so losing the edge bit here also shows
    // that the program stores its word and does not merge it into the old one.
    EXPECT_EQ(run(1.3f),
              (std::vector<uint32_t>{all & ~kRenTileDepthEdge, kRenTileGeometry, kRenTileFarPlane}));
}

// The box culling's stand-in over result buffers of 100 words, sentinels elsewhere: each set's
// program marks its counted objects "no result" in its own buffer, by groups of 64, and never
// past the buffer whatever the count says; without a buffer it writes nothing.
using RenCullBoxPrograms = d3d11::testing::DeviceTest;
TEST_F(RenCullBoxPrograms, EachSetsCountedObjectsReadNoResult) {
    renRegisterDepthPrograms();
    constexpr UINT kWords = 100;
    constexpr uint32_t kSentinel = 0x5A5A5A5Au;
    // Both sets' counts, the groups dispatched and the number of leading words each buffer should
    // have marked.
    struct Case {
        UINT program;
        uint32_t countA, countB;
        UINT groups;
        uint32_t markedA, markedB; // words from 0 that read no result
    };
    // The marked length is the smallest of the set's count, 64 times the groups, and the buffer's
    // 100 words. The second case has min(70, 64, 100) = 64, the fourth min(1000, 1024, 100) = 100.
    const Case cases[] = {
        {kRenCpuCullBoxesA, 70, 3, 2, 70, 0},              // the second group cut short
        {kRenCpuCullBoxesA, 70, 3, 1, 64, 0},              // the groups dispatched bound it too
        {kRenCpuCullBoxesB, 70, 3, 1, 0, 3},               // set B: its own count and buffer
        {kRenCpuCullBoxesA, 1000, 0, 16, kWords, 0},       // a count past the buffer
        {kRenCpuCullBoxesB, 0, 0xFFFFFFFFu, 3, 0, kWords}, // and past any set
        {kRenCpuCullBoxesA, 0, 5, 4, 0, 0},                // an empty set
    };
    // The fill differs from the value expected for no result, so an untouched word can be told
    // from a marked one.
    const std::vector<uint32_t> sentinels(kWords, kSentinel);
    D3D11_UNORDERED_ACCESS_VIEW_DESC words{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
    words.Buffer = {0, kWords, 0};
    for (const Case& c : cases) {
        // Rounds the size up to a multiple of 16, which a constant buffer requires: 20 bytes would
        // become (20 + 15) & ~15 = 32.
        std::vector<uint8_t> constants((kRenCullHandleBase + 15) & ~15u, 0); // whole rows
        // The two counts are neighbouring words, set A's 24 bytes into the setup words and set B's
        // at 28.
        std::memcpy(constants.data() + kRenCullSetupWords + 24, &c.countA, 4);
        std::memcpy(constants.data() + kRenCullSetupWords + 28, &c.countB, 4);
        ID3D11Buffer* block = Buffer(static_cast<UINT>(constants.size()), D3D11_BIND_CONSTANT_BUFFER,
                                     D3D11_USAGE_DEFAULT, 0, 0, 0, constants.data());
        ID3D11Buffer* results[2] = {};
        ID3D11UnorderedAccessView* uavs[2] = {};
        // Both buffers are bound whichever program runs, so a program that wrote to the other
        // set's buffer would break its sentinels. They are made afresh for each case.
        for (int set = 0; set < 2; ++set) {
            results[set] = Buffer(4 * kWords, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0, 0, 0,
                                  sentinels.data());
            uavs[set] = MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
                return device_->CreateUnorderedAccessView(results[set], &words, v);
            });
        }
        context_->CSSetShader(ComputeShader(c.program), nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &block);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 2, uavs, nullptr);
        context_->Dispatch(c.groups, 1, 1);
        const uint32_t marked[2] = {c.markedA, c.markedB};
        for (int set = 0; set < 2; ++set) {
            const ID3D11Resource* stored = results[set];
            const auto* w = reinterpret_cast<const uint32_t*>(stored->Bytes());
            // Checks the marked words and the sentinels after them in one pass, which catches a
            // mark too many as well as one too few.
            for (UINT i = 0; i < kWords; ++i)
                ASSERT_EQ(w[i], i < marked[set] ? kRenGpuMaskNoResult : kSentinel)
                    << &c - cases << ": set " << set << " word " << i;
        }
    }
    ID3D11UnorderedAccessView* none[2] = {};
    context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 2, none, nullptr);
    context_->Dispatch(2, 1, 1); // no buffers: nothing to write, no fault
}

} // namespace

namespace {

using namespace d3d11;

// The downsample and the bilateral step over a frame-like depth of many groups (a flat far
// region, a flat near slab and a ramp with edges), run at 1, 2, 4 and 13 of the layer's threads:
// every product, the last values included, holds the same bytes at each count.
class RenDepthThreads : public d3d11::testing::DeviceTest {
protected:
    // 203 x 117 makes 13 x 8 groups of 16 texels, enough to share among 13 threads, with
    // incomplete groups along the right and bottom edges.
    static constexpr UINT kW = 203, kH = 117;

    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterDepthPrograms();
        const UINT uav = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
        depth_ = Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT);
        normals_ = Texture2D(kW, kH, DXGI_FORMAT_R10G10B10A2_UNORM);
        velocity_ = Texture2D(kW, kH, DXGI_FORMAT_R16G16_FLOAT);
        // Run picks these by index: 0 the depth target, 1 the depth texture, 2 the pyramid, 3 the
        // half-size normals, 4 the eighth-size ranges, 5 the bilateral vectors, 6 the dilated
        // velocity, 7 the half-size velocity. Reordering the list means changing Run too.
        outputs_ = {Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT, uav),
                    Texture2D(kW, kH, DXGI_FORMAT_R32_FLOAT, uav),
                    Texture2D(kW, kH, DXGI_FORMAT_R16_FLOAT, uav, D3D11_USAGE_DEFAULT, 0, 4),
                    Texture2D((kW + 1) / 2, (kH + 1) / 2, DXGI_FORMAT_R8G8B8A8_UNORM, uav),
                    Texture2D((kW + 7) / 8, (kH + 7) / 8, DXGI_FORMAT_R32G32B32A32_FLOAT, uav),
                    Texture2D(kW, kH, DXGI_FORMAT_R8G8_SNORM, uav),
                    Texture2D(kW, kH, DXGI_FORMAT_R16G16_FLOAT, uav),
                    Texture2D((kW + 1) / 2, (kH + 1) / 2, DXGI_FORMAT_R16G16_FLOAT, uav)};
        last_ = Buffer(16, D3D11_BIND_UNORDERED_ACCESS);
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = 0; x < kW; ++x) {
                // The ramp tops out at 0.2 + 0.003 * 96 = 0.488, so the slab's 0.75 is the nearest
                // depth of the frame and the left region's 0 the farthest.
                const float d = x < 70              ? 0.0f
                                : x < 120 && y < 60 ? 0.75f
                                                    : 0.2f + 0.003f * ((x * 5 + y * 11) % 97);
                const float depth[4] = {d, 0, 0, 1};
                EncodeColor(DXGI_FORMAT_R32_FLOAT, depth, At(depth_, 0, x, y));
                const float normal[4] = {(x % 9) / 8.0f, (y % 5) / 4.0f, 0.5f, 1.0f};
                EncodeColor(DXGI_FORMAT_R10G10B10A2_UNORM, normal, At(normals_, 0, x, y));
                // Velocity is zero left of column 100 and varies to its right, so the dilation
                // meets still and moving areas.
                const float motion[4] = {x < 100 ? 0.0f : x / 256.0f, y / 512.0f, 0, 1};
                EncodeColor(DXGI_FORMAT_R16G16_FLOAT, motion, At(velocity_, 0, x, y));
            }
    }
    static uint8_t* At(ID3D11Resource* t, UINT mip, UINT x, UINT y) {
        const SubresourceLayout* layout = t->Layout(mip);
        return t->Bytes() + layout->offset + size_t{y} * layout->rowPitch +
               size_t{x} * GetFormatInfo(t->Shape().format).bytes;
    }
    ID3D11UnorderedAccessView* Uav(ID3D11Resource* t, UINT mip = 0) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{t->Shape().format, D3D11_UAV_DIMENSION_TEXTURE2D, {}};
        desc.Texture2D.MipSlice = mip;
        return MakeView<ID3D11UnorderedAccessView>(
            [&](ID3D11UnorderedAccessView** v) { return device_->CreateUnorderedAccessView(t, &desc, v); });
    }
    ID3D11ShaderResourceView* Srv(ID3D11Resource* t) {
        return MakeView<ID3D11ShaderResourceView>(
            [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(t, nullptr, v); });
    }
    // Both dispatches, then every product's bytes.
    std::vector<uint8_t> Run(UINT threads) {
        // The count stays in force for both dispatches and is set back to 0 after the second.
        SetRasterThreads(threads);
        // Refilling the outputs keeps an earlier run's results from passing as this one's. It also
        // gives bytes the programs do not write, such as row padding, the same value in every run,
        // which the comparison of whole textures relies on.
        for (ID3D11Texture2D* t : outputs_) std::memset(t->Bytes(), 0xCD, t->ByteSize());
        std::memset(last_->Bytes(), 0xCD, last_->ByteSize());
        uint8_t constants[112] = {};
        renFillDownsampleConstants(constants, kW, kH, 0.5f, 100.0f);
        ID3D11Buffer* block =
            Buffer(sizeof constants, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        ID3D11ShaderResourceView* inputs[2] = {Srv(depth_), Srv(normals_)};
        D3D11_UNORDERED_ACCESS_VIEW_DESC words{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
        words.Buffer = {0, 4, 0};
        ID3D11Texture2D* pyramid = outputs_[2];
        // The downsample's slots again, as in the fixture above: the pyramid appears once as a
        // whole and once per mip, and slots 9 and 10 stay empty.
        ID3D11UnorderedAccessView* uavs[12] = {Uav(outputs_[0]), Uav(pyramid),     Uav(pyramid, 0),
                                               Uav(pyramid, 1),  Uav(pyramid, 2),  Uav(pyramid, 3),
                                               Uav(outputs_[3]), Uav(outputs_[1]), Uav(outputs_[4]),
                                               nullptr,          nullptr,          nullptr};
        uavs[11] = MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(last_, &words, v);
        });
        context_->CSSetShader(ComputeShader(kRenCpuDownsampleDepth), nullptr, 0);
        context_->CSSetConstantBuffers(0, 1, &block);
        context_->CSSetShaderResources(0, 2, inputs);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 12, uavs, nullptr);
        const renDispatchShape downsample = renDownsampleDepthGroups(kW, kH);
        context_->Dispatch(downsample.x, downsample.y, downsample.z);
        ID3D11UnorderedAccessView* none[12] = {};
        // The bilateral step reads the depth target and the pyramid, which must not still be bound
        // for writing at that point.
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 12, none, nullptr);

        ShaderProgram program;
        program.type = D3D11_SHVER_COMPUTE_SHADER;
        program.cpuProgram = kRenCpuBilateralVectors;
        program.threadGroup[0] = program.threadGroup[1] = 8;
        program.threadGroup[2] = 1;
        const std::vector<uint8_t> code = WriteShaderBlob(program);
        ID3D11ComputeShader* bilateral = nullptr;
        // EXPECT and not ASSERT, as ASSERT returns without a value and this function returns one.
        EXPECT_EQ(device_->CreateComputeShader(code.data(), code.size(), nullptr, &bilateral), S_OK);
        Own(bilateral);
        // The depth read here is the downsample's output and not the original, so a difference in
        // the first dispatch would carry through to these products too.
        ID3D11ShaderResourceView* reads[3] = {Srv(outputs_[0]), Srv(pyramid), Srv(velocity_)};
        ID3D11UnorderedAccessView* writes[3] = {Uav(outputs_[5]), Uav(outputs_[6]), Uav(outputs_[7])};
        context_->CSSetShader(bilateral, nullptr, 0);
        context_->CSSetShaderResources(0, 3, reads);
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 3, writes, nullptr);
        const renDispatchShape tiles = renDownsampleTileGroups(kW, kH);
        context_->Dispatch(tiles.x, tiles.y, tiles.z);
        // Outputs and inputs are both released, because the next call writes the depth target and
        // the pyramid that are bound for reading here.
        context_->CSSetUnorderedAccessViews(kDxFirstUavSlot, 3, none, nullptr);
        ID3D11ShaderResourceView* unbound[3] = {};
        context_->CSSetShaderResources(0, 3, unbound);
        SetRasterThreads(0);

        std::vector<uint8_t> bytes;
        // Textures go first in list order and the last-values buffer goes at the end, where the
        // test looks for it.
        for (ID3D11Texture2D* t : outputs_) bytes.insert(bytes.end(), t->Bytes(), t->Bytes() + t->ByteSize());
        bytes.insert(bytes.end(), last_->Bytes(), last_->Bytes() + last_->ByteSize());
        return bytes;
    }

    ID3D11Texture2D *depth_ = nullptr, *normals_ = nullptr, *velocity_ = nullptr;
    std::vector<ID3D11Texture2D*> outputs_;
    ID3D11Buffer* last_ = nullptr;
};

TEST_F(RenDepthThreads, EveryProductHoldsTheSameBytesAtAnyThreadCount) {
    // The single-threaded run is the reference that the other counts are held to.
    const std::vector<uint8_t> one = Run(1);
    renDownsampleLastValues last;
    // Reads the struct from the tail of the bytes, which works because Run appends the buffer last
    // and the struct takes up all of it.
    std::memcpy(&last, one.data() + one.size() - sizeof last, sizeof last);
    EXPECT_EQ(last.nearest, 0.75f); // the products were written, not left as the fill
    EXPECT_EQ(last.farthest, 0.0f);
    for (UINT threads : {2u, 4u, 13u}) EXPECT_TRUE(Run(threads) == one) << threads << " threads";
}

} // namespace
