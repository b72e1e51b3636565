// Texture reads through real views and sampler states: mip selection, address modes, border
// colours, comparison, Load, Gather, cube faces, arrays, format decoding and bad input.
#include "shim/d3d11/sampling.h"

#include "shim/d3d11/bc_decode.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace d3d11::testing {
namespace {

// Passed as coordinate, LOD and derivative to check that NaN input gives a defined result.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Coordinates that do not change from pixel to pixel, so nothing is minified and mip 0 is read.
const Texel kNoDerivative{0.0f, 0.0f, 0.0f, 0.0f};

// Fixture for the sampling functions. Its helpers create real samplers and views through the
// device, while Fill writes the texels straight into the resource's memory. Helpers that return a
// pointer report a failed creation with EXPECT, so the test goes on with whatever pointer came
// back.
class SamplingTest : public DeviceTest {
protected:
    // A neutral description to start from: no LOD bias, no LOD limits, and a comparison that does
    // not pass. Tests change single fields before handing it to Sampler.
    static D3D11_SAMPLER_DESC Desc(D3D11_FILTER filter,
                                   D3D11_TEXTURE_ADDRESS_MODE address = D3D11_TEXTURE_ADDRESS_CLAMP) {
        // Value initialisation leaves the bias and the four border channels at 0, so a test sets
        // just the border channels it cares about.
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = filter;
        desc.AddressU = desc.AddressV = desc.AddressW = address;
        desc.MaxAnisotropy = 1;
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        desc.MinLOD = -FLT_MAX;
        desc.MaxLOD = FLT_MAX;
        return desc;
    }
    ID3D11SamplerState* Sampler(const D3D11_SAMPLER_DESC& desc) {
        ID3D11SamplerState* sampler = nullptr;
        EXPECT_EQ(device_->CreateSamplerState(&desc, &sampler), S_OK);
        return Own(sampler);
    }
    // Shorthand for tests that need only a filter and an address mode.
    ID3D11SamplerState* Sampler(D3D11_FILTER filter,
                                D3D11_TEXTURE_ADDRESS_MODE address = D3D11_TEXTURE_ADDRESS_CLAMP) {
        return Sampler(Desc(filter, address));
    }
    // Without a description the view covers the whole resource in the resource's own format.
    // Typeless textures need a description that names a readable format.
    ID3D11ShaderResourceView* View(ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* desc = nullptr) {
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device_->CreateShaderResourceView(resource, desc, &view), S_OK);
        return Own(view);
    }
    // Cubes are made as a 2D array with six slices each and the cube flag set. With a single mip
    // the subresource index is 6 * cube + face, which the cube tests use when filling.
    ID3D11Texture2D* Cube(UINT size, DXGI_FORMAT format, UINT cubes = 1) {
        D3D11_TEXTURE2D_DESC desc{size,
                                  size,
                                  1,
                                  6 * cubes,
                                  format,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  D3D11_RESOURCE_MISC_TEXTURECUBE};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Own(texture);
    }
    // Writes each element of a subresource as the colour `value` gives (through the format table).
    static void Fill(ID3D11Resource* resource, UINT subresource, DXGI_FORMAT format,
                     const std::function<Texel(UINT, UINT, UINT)>& value) {
        // ASSERT returns from this helper only; the calling test carries on. The layout gives the
        // dimensions of this very mip, so callers do not shift sizes themselves.
        const SubresourceLayout* layout = resource->Layout(subresource);
        ASSERT_NE(layout, nullptr);
        for (UINT z = 0; z < layout->depth; ++z)
            for (UINT y = 0; y < layout->height; ++y)
                for (UINT x = 0; x < layout->width; ++x) {
                    const Texel texel = value(x, y, z);
                    // The format is the caller's and not the resource's, so a typeless texture can
                    // be filled as the typed format it will be viewed in.
                    EncodeColor(format, texel.data(), resource->ElementAt(subresource, x, y, z));
                }
    }
    // For single-channel float textures. The format has no room for the other three values; a read
    // fills them in as 0, 0 and 1.
    static void FillRed(ID3D11Resource* resource, UINT subresource,
                        const std::function<float(UINT, UINT, UINT)>& value) {
        Fill(resource, subresource, DXGI_FORMAT_R32_FLOAT, [&](UINT x, UINT y, UINT z) {
            return Texel{value(x, y, z), 0.0f, 0.0f, 1.0f};
        });
    }
};

// A 64x64 texture whose mip m holds the value m: a plane seen at a slant stretches v by 3, so
// its footprint (the longer axis) picks the mip, rounded by a point mip filter and blended by a
// linear one; bias, the sampler's clamps and the resource's minimum LOD move the choice.
TEST_F(SamplingTest, MipSelectionFromDerivatives) {
    // 64 down to 1 makes seven mips, numbered 0 to 6.
    ID3D11Texture2D* texture =
        Texture2D(64, 64, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 7);
    // Each mip is one flat value, so the red that comes back is the LOD that was used, and neither
    // the coordinates nor the filtering within a mip affect it.
    for (UINT mip = 0; mip < 7; ++mip) FillRed(texture, mip, [mip](UINT, UINT, UINT) { return float(mip); });
    ID3D11ShaderResourceView* view = View(texture);
    // The step in texture coordinates that crosses one texel of mip 0.
    const float texel = 1.0f / 64.0f;
    struct Case {
        const char* name;
        // Change of the coordinates from one pixel to the next along the screen's x and y. The
        // longer of the two, measured in texels, sets the LOD.
        Texel ddx, ddy;
        D3D11_FILTER filter;
        // The bias is added to the computed LOD, then the sampler's range and the resource's
        // minimum limit it. With two texels per pixel the LOD is 1, and a bias of 2 makes it 3.
        float bias, minLod, maxLod, resourceMinLod;
        // The LOD is log2 of the longer axis in texels. Three texels give 1.585, which a point mip
        // filter rounds to 2. The diagonal (4, 4) is 5.657 texels long and gives 2.5. Four whole
        // textures are 256 texels, giving 8, which stops at the last mip, 6.
        float expected;
    } cases[] = {
        {"one texel per pixel",
         {texel, 0, 0, 0},
         {0, texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         0},
        {"magnified",
         {texel / 8, 0, 0, 0},
         {0, texel / 8, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         0},
        {"two texels",
         {2 * texel, 0, 0, 0},
         {0, 2 * texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         1},
        {"slanted, point mip",
         {texel, 0, 0, 0},
         {0, 3 * texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         2},
        {"slanted, linear mip",
         {texel, 0, 0, 0},
         {0, 3 * texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         std::log2(3.0f)},
        {"diagonal footprint",
         {4 * texel, 4 * texel, 0, 0},
         {-texel, texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         2.5f},
        {"anisotropic reads as trilinear",
         {texel, 0, 0, 0},
         {0, 3 * texel, 0, 0},
         D3D11_FILTER_ANISOTROPIC,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         std::log2(3.0f)},
        {"beyond the chain",
         {4.0f, 0, 0, 0},
         {0, 4.0f, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         0,
         -FLT_MAX,
         FLT_MAX,
         0,
         6},
        {"bias",
         {2 * texel, 0, 0, 0},
         {0, 2 * texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         2,
         -FLT_MAX,
         FLT_MAX,
         0,
         3},
        {"MinLOD",
         {texel, 0, 0, 0},
         {0, texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         0,
         2.0f,
         FLT_MAX,
         0,
         2},
        {"MaxLOD",
         {32 * texel, 0, 0, 0},
         {0, 0, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         0,
         -FLT_MAX,
         1.5f,
         0,
         1.5f},
        {"resource minimum LOD",
         {texel, 0, 0, 0},
         {0, texel, 0, 0},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         0,
         -FLT_MAX,
         FLT_MAX,
         4,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D11_SAMPLER_DESC desc = Desc(c.filter);
        desc.MipLODBias = c.bias;
        desc.MinLOD = c.minLod;
        desc.MaxLOD = c.maxLod;
        // Set for all cases, though only the anisotropic one could use it. That case still expects
        // the trilinear value.
        desc.MaxAnisotropy = 4;
        ID3D11SamplerState* sampler = Sampler(desc);
        // The minimum LOD belongs to the texture and not to the sampler, so it carries over
        // between cases and is set anew for each one, 0 included.
        context_->SetResourceMinLOD(texture, c.resourceMinLod);
        const Texel coords{0.3f, 0.6f, 0, 0};
        EXPECT_NEAR(Sample(view, sampler, coords, c.ddx, c.ddy)[0], c.expected, 1e-4);
        // SampleGrad gets the same derivatives as Sample and must choose the same mip.
        EXPECT_NEAR(SampleGrad(view, sampler, coords, c.ddx, c.ddy)[0], c.expected, 1e-4);
    }
    // The last case leaves a minimum of 4 behind, which would raise the smaller LODs expected
    // below.
    context_->SetResourceMinLOD(texture, 0.0f);
    ID3D11SamplerState* linear = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // Here the three-texel axis is the second derivative and runs along u, so the result must not
    // depend on which derivative is the longer one or on its direction.
    EXPECT_NEAR(
        CalculateLevelOfDetail(view, linear, {0.5f, 0.5f, 0, 0}, {0, texel, 0, 0}, {3 * texel, 0, 0, 0}),
        std::log2(3.0f), 1e-4);
    // 4.25 blends three quarters of mip 4 with one quarter of mip 5, and 4 * 0.75 + 5 * 0.25 is
    // 4.25 again.
    EXPECT_NEAR(SampleLevel(view, linear, {0.5f, 0.5f, 0, 0}, 4.25f)[0], 4.25f, 1e-4);
    // A level past the chain reads the last mip.
    EXPECT_EQ(SampleLevel(view, linear, {0.5f, 0.5f, 0, 0}, 40.0f)[0], 6.0f);
    // Two texels per pixel give LOD 1. The argument after the offset is a bias, so 0.5 makes it
    // 1.5.
    EXPECT_NEAR(Sample(view, linear, {0.5f, 0.5f, 0, 0}, {2 * texel, 0, 0, 0}, {0, 0, 0, 0}, {}, 0.5f)[0],
                1.5f, 1e-4);
    // The last argument is a lower limit for the LOD: the computed 1 is raised to 2.
    EXPECT_NEAR(
        Sample(view, linear, {0.5f, 0.5f, 0, 0}, {2 * texel, 0, 0, 0}, {0, 0, 0, 0}, {}, 0.0f, 2.0f)[0], 2.0f,
        1e-4);

    // A view from mip 2 counts its mips from there.
    D3D11_SHADER_RESOURCE_VIEW_DESC fromMip2{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    // First mip 2, three mips: the view covers mips 2, 3 and 4 of the texture.
    fromMip2.Texture2D = {2, 3};
    ID3D11ShaderResourceView* partial = View(texture, &fromMip2);
    // Level 0 of the view is the texture's mip 2, and a level of 9 stops at the view's last mip,
    // 4, although the texture goes on to 6.
    EXPECT_EQ(SampleLevel(partial, linear, {0.5f, 0.5f, 0, 0}, 0.0f)[0], 2.0f);
    EXPECT_EQ(SampleLevel(partial, linear, {0.5f, 0.5f, 0, 0}, 9.0f)[0], 4.0f);
    // Mip 1 of the view is mip 3 of the texture, 64 >> 3 = 8 texels wide.
    EXPECT_EQ(GetDimensions(partial, 1).width, 8u);
    EXPECT_EQ(GetDimensions(partial, 1).mipLevels, 3u);
}

// Texels 1 2 / 3 4 on mip 0, 10 on mip 1: the minimum and maximum kinds of filter keep the
// extreme texel of the footprint (both mips when between them) instead of blending.
TEST_F(SamplingTest, MinimumAndMaximumFilters) {
    ID3D11Texture2D* texture =
        Texture2D(2, 2, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 2);
    // x + 2y numbers the texels row by row, so the smallest, the largest and the mean of the four
    // all differ.
    FillRed(texture, 0, [](UINT x, UINT y, UINT) { return float(1 + x + 2 * y); });
    FillRed(texture, 1, [](UINT, UINT, UINT) { return 10.0f; });
    ID3D11ShaderResourceView* view = View(texture);
    // The rows expect, in order, the minimum, the maximum and the plain average. The average of 1
    // to 4 is 2.5, and halfway to the 10 of mip 1 it is 6.25. The maximum moves from 4 to 10 as
    // soon as the second mip takes part, while the minimum stays 1.
    const struct {
        UINT filter;
        float atMip0, betweenMips;
    } cases[] = {{0x115, 1, 1}, {0x195, 4, 10}, {0x015, 2.5f, 6.25f}};
    for (const auto& c : cases) {
        ID3D11SamplerState* sampler = Sampler(static_cast<D3D11_FILTER>(c.filter));
        // The centre of a 2x2 texture touches all four texels with equal weight.
        EXPECT_FLOAT_EQ(SampleLevel(view, sampler, {0.5f, 0.5f, 0, 0}, 0)[0], c.atMip0) << c.filter;
        EXPECT_FLOAT_EQ(SampleLevel(view, sampler, {0.5f, 0.5f, 0, 0}, 0.5f)[0], c.betweenMips) << c.filter;
    }
}

// Texels 0 1 2 3 in a row; each coordinate lands on the texel index given (point sampling).
TEST_F(SamplingTest, AddressModes) {
    ID3D11Texture2D* texture = Texture2D(4, 1, DXGI_FORMAT_R32_FLOAT);
    // Each texel holds its own index, so the value read tells which texel the address mode chose.
    FillRed(texture, 0, [](UINT x, UINT, UINT) { return float(x); });
    ID3D11ShaderResourceView* view = View(texture);
    // Multiplying by the width of 4 and rounding down gives the texel: -0.125 * 4 is -0.5, texel
    // -1, and 1.375 * 4 is 5.5, texel 5. Each coordinate falls on a texel centre, away from
    // rounding edges.
    const float u[] = {-0.125f, 1.125f, 1.375f, -0.375f, 2.125f, -1.125f}; // texels -1 4 5 -2 8 -5
    // Outside the 0..3 of the texels, so a border read cannot be mistaken for one of them.
    constexpr float B = 9.0f;                                              // border
    struct Case {
        D3D11_TEXTURE_ADDRESS_MODE mode;
        // Worked for texel -5: wrapping gives -5 + 8 = 3. Mirroring repeats every 8 texels, so -5
        // is the same as 3. Mirroring once turns -5 into 4, which is then clamped to 3. Texel 8
        // shows the difference between the mirrors: the repeating one returns to 0, the other
        // stays at 3.
        float expected[6];
        // Wrapping blends texel 3 with texel 0 into 1.5, and the border gives half of 9. The other
        // modes map texel -1 to texel 0, whose value is 0.
        float linearAtZero; // linear filtering at u = 0: half of texel -1, half of texel 0
    } cases[] = {
        {D3D11_TEXTURE_ADDRESS_WRAP, {3, 0, 1, 2, 0, 3}, 1.5f},
        {D3D11_TEXTURE_ADDRESS_MIRROR, {0, 3, 2, 1, 0, 3}, 0.0f},
        {D3D11_TEXTURE_ADDRESS_CLAMP, {0, 3, 3, 0, 3, 0}, 0.0f},
        {D3D11_TEXTURE_ADDRESS_BORDER, {B, B, B, B, B, B}, 4.5f},
        {D3D11_TEXTURE_ADDRESS_MIRROR_ONCE, {0, 3, 3, 1, 3, 3}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        D3D11_SAMPLER_DESC desc = Desc(D3D11_FILTER_MIN_MAG_MIP_POINT, c.mode);
        // Red is the only channel compared, so it is the only border channel set.
        desc.BorderColor[0] = B;
        ID3D11SamplerState* point = Sampler(desc);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(SampleLevel(view, point, {u[i], 0.5f, 0, 0}, 0)[0], c.expected[i]) << u[i];
        // The same description is reused, so the border and the address mode carry over to the
        // linear sampler.
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        EXPECT_FLOAT_EQ(SampleLevel(view, Sampler(desc), {0.0f, 0.5f, 0, 0}, 0)[0], c.linearAtZero);
    }
}

// 8-bit texels filter exactly as floats holding the same values i / 255: the same bits for every
// address mode, filter, offset, LOD between and beyond the mips and resource minimum LOD, in
// both byte orders. The width (12, then 6 and 3) is no power of two, the height is.
TEST_F(SamplingTest, ByteTexelsFilterAsTheirFloatValues) {
    // The mips are 12x8, 6x4, 3x2 and 1x1.
    constexpr UINT kMips = 4;
    // The float format comes first because its results are the reference for the other two.
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM,
                                   DXGI_FORMAT_B8G8R8A8_UNORM};
    ID3D11Texture2D* textures[3];
    for (int f = 0; f < 3; ++f) {
        textures[f] = Texture2D(12, 8, formats[f], D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, kMips);
        for (UINT mip = 0; mip < kMips; ++mip)
            Fill(textures[f], mip, formats[f], [mip](UINT x, UINT y, UINT) {
                // The unsigned product wraps and its top byte is kept, giving scattered but
                // repeatable bytes. Position, mip and channel all enter, so a read from the wrong
                // mip or a swapped channel is likely to show. Dividing by 255 gives a value that
                // an 8-bit texture can store as exactly that byte.
                Texel texel;
                for (UINT c = 0; c < 4; ++c)
                    texel[c] = static_cast<float>(
                                   ((x * 37 + y * 91 + mip * 53 + c * 71) * 2654435761u >> 24) & 0xFF) /
                               255.0f;
                return texel;
            });
    }
    ID3D11ShaderResourceView* views[3] = {View(textures[0]), View(textures[1]), View(textures[2])};
    const D3D11_TEXTURE_ADDRESS_MODE modes[] = {D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR,
                                                D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_BORDER,
                                                D3D11_TEXTURE_ADDRESS_MIRROR_ONCE};
    // The last filter is linear when minifying and point when magnifying, so the LOD also decides
    // which of the two is used.
    const D3D11_FILTER filters[] = {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_FILTER_ANISOTROPIC,
                                    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR};
    // The second offset is as wide as the 3x2 mip, so the shifted position goes past the edge of
    // the small mips and through the address mode again.
    const TexelOffset offsets[] = {{0, 0, 0}, {-3, 2, 0}};
    // A fixed seed makes every run use the same points. It is not reset between combinations, so
    // they each get different ones.
    uint32_t seed = 11;
    // The state wraps at 32 bits. Its upper 24 bits divided by 2 to the 24th give a number from 0
    // up to but not including 1, and 24 bits fit a float exactly.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (const D3D11_TEXTURE_ADDRESS_MODE mode : modes)
        for (const D3D11_FILTER filter : filters)
            for (const float resourceMin : {0.0f, 1.5f}) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " filter " << filter << " min " << resourceMin);
                D3D11_SAMPLER_DESC desc = Desc(filter, mode);
                // Only green differs from 0, so a border colour applied in the wrong channel order
                // shows in the two 8-bit formats.
                desc.BorderColor[1] = 0.5f;
                ID3D11SamplerState* sampler = Sampler(desc);
                // The limit is kept per texture, so all three must get it or their LODs would
                // differ.
                for (ID3D11Texture2D* texture : textures) context_->SetResourceMinLOD(texture, resourceMin);
                for (int i = 0; i < 200; ++i) {
                    // Coordinates run from -1 to 2, one texture width beyond each side, so the
                    // address modes are used as well as the interior.
                    const Texel coords{next() * 3 - 1, next() * 3 - 1, 0, 0};
                    // From -1 to 4, while the mips are 0 to 3: both ends are overshot and the
                    // fractions in between blend two mips.
                    const float lod = next() * 5 - 1;
                    const Texel ddx{next() * 0.3f, next() * 0.1f, 0, 0},
                        ddy{next() * 0.1f, next() * 0.3f, 0, 0};
                    const TexelOffset offset = offsets[i % 2];
                    // The random numbers are drawn once per round and shared by the three formats,
                    // so the only difference between the calls is the view.
                    const Texel expected[2] = {SampleLevel(views[0], sampler, coords, lod, offset),
                                               Sample(views[0], sampler, coords, ddx, ddy, offset)};
                    for (int f = 1; f < 3; ++f) {
                        const Texel got[2] = {SampleLevel(views[f], sampler, coords, lod, offset),
                                              Sample(views[f], sampler, coords, ddx, ddy, offset)};
                        // The comparison is on bytes and allows no rounding: even 0 and -0 would
                        // count as different.
                        for (int k = 0; k < 2; ++k)
                            ASSERT_EQ(std::memcmp(got[k].data(), expected[k].data(), sizeof(Texel)), 0)
                                << "format " << formats[f] << " call " << k << " at " << coords[0] << ", "
                                << coords[1] << " lod " << lod;
                    }
                }
            }
}

TEST_F(SamplingTest, BorderColourAndOffsets) {
    ID3D11Texture2D* texture = Texture2D(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
    Fill(texture, 0, DXGI_FORMAT_R8G8B8A8_UNORM, [](UINT, UINT, UINT) { return Texel{1, 1, 1, 1}; });
    ID3D11ShaderResourceView* view = View(texture);
    D3D11_SAMPLER_DESC desc = Desc(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER);
    // The values are exact as floats but not as 8-bit steps: 0.25 * 255 is 63.75. A border rounded
    // to the texture's format would fail the exact comparison below.
    const float border[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    std::memcpy(desc.BorderColor, border, sizeof(border));
    ID3D11SamplerState* sampler = Sampler(desc);
    // Both coordinates are far enough out that the whole footprint is border.
    const Texel outside = SampleLevel(view, sampler, {-1.0f, 3.0f, 0, 0}, 0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(outside[c], border[c]);
    // On the left edge, half of the footprint is border.
    const Texel edge = SampleLevel(view, sampler, {0.0f, 0.25f, 0, 0}, 0);
    // v = 0.25 is the centre of the upper row, so only u blends: half a white texel and half
    // border give 0.5 * (1 + 0.25) = 0.625 in red.
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(edge[c], 0.5f * (1.0f + border[c]));
    // An offset of two texels moves the centre outside.
    const Texel shifted = SampleLevel(view, sampler, {0.25f, 0.25f, 0, 0}, 0, {2, 0, 0});
    // The coordinates name the centre of texel 0. Two texels further is texel 2 of a texture 2
    // wide, so the offset has to be applied before the address mode.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(shifted[c], border[c]);
}

// Depth values 0.2 0.4 / 0.6 0.8 in a shadow map's float view. Point: the texel 0.4 against
// reference 0.4. Linear at the centre: the four results against 0.5, averaged.
TEST_F(SamplingTest, ComparisonFunctions) {
    // Typeless, so that the same memory can be bound as depth and be read as float.
    ID3D11Texture2D* texture =
        Texture2D(2, 2, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL);
    // Texel 1 is 0.2f + 0.2f, an exact doubling and so the same float as the 0.4f it is compared
    // with. The rows that expect equality depend on that.
    FillRed(texture, 0, [](UINT x, UINT y, UINT) { return 0.2f + 0.2f * float(x + 2 * y); });
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    srv.Texture2D = {0, 1};
    ID3D11ShaderResourceView* view = View(texture, &srv);
    struct Case {
        D3D11_COMPARISON_FUNC function;
        // The reference stands on the left: LESS asks whether reference < texel. 0.4 < 0.4 fails
        // and 0.4 <= 0.4 passes.
        float point;
        // For LESS, 0.5 is below 0.6 and 0.8 but not below 0.2 and 0.4, so two of the four pass
        // and the average is 0.5. Comparing first and averaging afterwards is what matters:
        // averaging the depths first would give 0 or 1.
        float linear;
        Texel gather; // against 0.5: texels 0.6 0.8 0.4 0.2 in gather order
    } cases[] = {
        {D3D11_COMPARISON_NEVER, 0, 0, {0, 0, 0, 0}},
        {D3D11_COMPARISON_LESS, 0, 0.5f, {1, 1, 0, 0}},
        {D3D11_COMPARISON_EQUAL, 1, 0, {0, 0, 0, 0}},
        {D3D11_COMPARISON_LESS_EQUAL, 1, 0.5f, {1, 1, 0, 0}},
        {D3D11_COMPARISON_GREATER, 0, 0.5f, {0, 0, 1, 1}},
        {D3D11_COMPARISON_NOT_EQUAL, 0, 1, {1, 1, 1, 1}},
        {D3D11_COMPARISON_GREATER_EQUAL, 1, 0.5f, {0, 0, 1, 1}},
        {D3D11_COMPARISON_ALWAYS, 1, 1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        D3D11_SAMPLER_DESC desc = Desc(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
        desc.ComparisonFunc = c.function;
        // (0.75, 0.25) is the centre of the upper right texel, the one holding 0.4.
        EXPECT_EQ(SampleCmpLevelZero(view, Sampler(desc), {0.75f, 0.25f, 0, 0}, 0.4f), c.point);
        desc.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
        ID3D11SamplerState* linear = Sampler(desc);
        EXPECT_FLOAT_EQ(SampleCmp(view, linear, {0.5f, 0.5f, 0, 0}, 0.5f, kNoDerivative, kNoDerivative),
                        c.linear);
        // Gathering returns the four comparison results one by one, where the filtered call above
        // averages them.
        EXPECT_EQ(GatherCmp(view, linear, {0.5f, 0.5f, 0, 0}, 0.5f), c.gather);
    }

    // UNORM depth clamps the reference to 0..1: 1.5 <= 1.0 passes.
    ID3D11Texture2D* unorm =
        Texture2D(1, 1, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL);
    // Writes both halves of the one texel, depth 1.0 and stencil 7. The two views below each read
    // one of them.
    EncodeDepthStencil(DXGI_FORMAT_D24_UNORM_S8_UINT, true, 1.0f, true, 7, unorm->ElementAt(0, 0, 0, 0));
    srv.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    D3D11_SAMPLER_DESC desc = Desc(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    desc.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
    // Without the clamp 1.5 <= 1.0 would fail and give 0.
    EXPECT_EQ(SampleCmpLevelZero(View(unorm, &srv), Sampler(desc), {0.5f, 0.5f, 0, 0}, 1.5f), 1.0f);
    srv.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    EXPECT_EQ(Load(View(unorm, &srv), 0, 0, 0, 0)[1], 7.0f); // stencil reads in green
}

// A 4x4 float texture holding x + 10 y, its 2x2 mip 100 + x + 10 y.
TEST_F(SamplingTest, LoadAndGather) {
    ID3D11Texture2D* texture =
        Texture2D(4, 4, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 2);
    // Tens are the row and ones the column, and mip 1 adds 100, so each value names the texel it
    // came from.
    FillRed(texture, 0, [](UINT x, UINT y, UINT) { return float(x + 10 * y); });
    FillRed(texture, 1, [](UINT x, UINT y, UINT) { return float(100 + x + 10 * y); });
    ID3D11ShaderResourceView* view = View(texture);
    // Column 1, row 2 is 1 + 20 = 21. On mip 1, column 1, row 1 is 100 + 1 + 10 = 111.
    EXPECT_EQ(Load(view, 1, 2, 0, 0)[0], 21.0f);
    EXPECT_EQ(Load(view, 1, 1, 0, 1)[0], 111.0f);
    // The offset is added to the integer coordinates, so this reads column 3, row 1.
    EXPECT_EQ(Load(view, 0, 0, 0, 0, {3, 1, 0})[0], 13.0f);
    // A channel the format lacks reads as 1 in alpha. Reads outside, below, give 0 there too,
    // which tells the two apart.
    EXPECT_EQ(Load(view, 1, 2, 0, 0)[3], 1.0f);
    // Mip 1 is 2x2, so (2, 2) is outside it though inside mip 0. Mips 2 and -1 do not exist. The
    // last row holds the extremes of int, where careless arithmetic on a coordinate could
    // overflow.
    const int outside[][4] = {
        {4, 0, 0, 0},  {-1, 0, 0, 0},           {0, 4, 0, 0}, {2, 2, 0, 1}, {0, 0, 0, 2},
        {0, 0, 0, -1}, {INT_MIN, INT_MAX, 0, 0}};
    for (const auto& at : outside)
        EXPECT_EQ(Load(view, at[0], at[1], at[2], at[3]), (Texel{0, 0, 0, 0}))
            << at[0] << "," << at[1] << " mip " << at[3];

    ID3D11SamplerState* wrap = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP);
    // Between texels 1 and 2 on both axes: (left, bottom) (right, bottom) (right, top) (left, top).
    EXPECT_EQ(Gather(view, wrap, {0.5f, 0.5f, 0, 0}, 0), (Texel{21, 22, 12, 11}));
    // At the corner the footprint wraps on both axes: columns 3 and 0, rows 3 and 0. That gives 3
    // and 0 from row 0, then 30 and 33 from row 3.
    EXPECT_EQ(Gather(view, wrap, {0.0f, 0.0f, 0, 0}, 0), (Texel{3, 0, 30, 33}));
    // The offset moves the footprint to columns 2 and 3, rows 0 and 1.
    EXPECT_EQ(Gather(view, wrap, {0.5f, 0.5f, 0, 0}, 0, {1, -1, 0}), (Texel{12, 13, 3, 2}));
    // Component 3 is the alpha the format does not store, read as 1. Component 4 does not exist
    // and gives zeros.
    EXPECT_EQ(Gather(view, wrap, {0.5f, 0.5f, 0, 0}, 3), (Texel{1, 1, 1, 1}));
    EXPECT_EQ(Gather(view, wrap, {0.5f, 0.5f, 0, 0}, 4), (Texel{0, 0, 0, 0}));

    // Typed buffer views load elements; structured ones and samplers on buffers read zeros.
    const float values[4] = {5, 6, 7, 8};
    ID3D11Buffer* buffer = Buffer(16, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 0, 0, values);
    D3D11_SHADER_RESOURCE_VIEW_DESC typed{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_BUFFER, {}};
    // The view skips the first float and covers 6, 7 and 8. Indices count from the start of the
    // view, so 2 reads 8 and 3 is already past its end.
    typed.Buffer.FirstElement = 1;
    typed.Buffer.NumElements = 3;
    ID3D11ShaderResourceView* elements = View(buffer, &typed);
    EXPECT_EQ(Load(elements, 2, 0, 0, 0)[0], 8.0f);
    EXPECT_EQ(Load(elements, 3, 0, 0, 0)[0], 0.0f);
    EXPECT_EQ(SampleLevel(elements, wrap, {0.5f, 0, 0, 0}, 0), (Texel{0, 0, 0, 0}));
    // For a buffer the width is the number of elements in the view, not in the buffer.
    EXPECT_EQ(GetDimensions(elements, 0).width, 3u);
}

// A cube of 2x2 faces, texel (x, y) of face f holding 10 f + 2 y + x.
TEST_F(SamplingTest, CubeFaces) {
    ID3D11Texture2D* cube = Cube(2, DXGI_FORMAT_R32_FLOAT);
    for (UINT face = 0; face < 6; ++face)
        FillRed(cube, face, [face](UINT x, UINT y, UINT) { return float(10 * face + 2 * y + x); });
    ID3D11ShaderResourceView* view = View(cube);
    ID3D11SamplerState* point = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
    // The component with the largest magnitude picks the face, and the other two are divided by
    // it. (1, -0.5, -0.5) is on +X with u = v = 0.75, texel (1, 1), value 3. (-4, 0.5, 0.5) is on
    // -X with u = 0.5625 and v = 0.4375, texel (1, 0), value 11, so the direction need not have
    // unit length.
    struct Case {
        Texel direction;
        float expected;
    } cases[] = {
        {{1, -0.5f, -0.5f, 0}, 3},   {{1, 0.5f, 0.5f, 0}, 0},    {{-1, -0.5f, 0.5f, 0}, 13},
        {{0.5f, 1, -0.5f, 0}, 21},   {{0.5f, -1, -0.5f, 0}, 33}, {{0.5f, 0.5f, 1, 0}, 41},
        {{0.5f, 0.5f, -1, 0}, 50},   {{-4, 0.5f, 0.5f, 0}, 11},  {{0, 0, 0, 0}, 43},
        {{1, -1, 0, 0}, 33},         // a tie goes to y; u = 1 stays on the face
        {{kNan, kNan, kNan, 0}, 43}, // NaN reads as 0: the +Z face's centre
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleLevel(view, point, c.direction, 0)[0], c.expected)
            << c.direction[0] << " " << c.direction[1] << " " << c.direction[2];
    // Seamless: at the right edge of +X, the footprint's other half is the left column of -Z.
    ID3D11SamplerState* linear = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // v is 0.75, the centre of the lower row, so the blend is only across the edge: 3 from +X and
    // 50 + 2 = 52 from -Z. The direction stops just short of the edge, so the weights are not
    // quite equal and the tolerance takes that up.
    const float right = SampleLevel(view, linear, {1, -0.5f, -0.999f, 0}, 0)[0];
    EXPECT_NEAR(right, 0.5f * (3 + 52), 0.1f);

    // Cube arrays: the fourth coordinate picks the cube.
    ID3D11Texture2D* cubes = Cube(1, DXGI_FORMAT_R32_FLOAT, 2);
    for (UINT slice = 0; slice < 12; ++slice)
        FillRed(cubes, slice, [slice](UINT, UINT, UINT) { return float(slice); });
    ID3D11ShaderResourceView* array = View(cubes);
    // Cube 1, face -Z is slice 6 + 5 = 11. A cube number of 7 is clamped to the last cube and
    // reads the same slice.
    EXPECT_EQ(SampleLevel(array, point, {0, 0, -1, 1}, 0)[0], 11.0f);
    EXPECT_EQ(SampleLevel(array, point, {0, 0, -1, 7}, 0)[0], 11.0f);
    // The count is in cubes, not in their 12 faces.
    EXPECT_EQ(GetDimensions(array, 0).depthOrSlices, 2u);
}

TEST_F(SamplingTest, ArraysAnd1DAnd3D) {
    ID3D11Texture2D* slices =
        Texture2D(1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 1, 3);
    for (UINT s = 0; s < 3; ++s) FillRed(slices, s, [s](UINT, UINT, UINT) { return float(s); });
    ID3D11ShaderResourceView* array = View(slices);
    ID3D11SamplerState* linear = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // The slice coordinate is rounded to the nearest slice and clamped, with NaN read as 0. Even a
    // linear sampler does not blend slices, or 1.4 would give 1.4.
    const float slice[][2] = {{1.4f, 1}, {1.6f, 2}, {-3, 0}, {99, 2}, {kNan, 0}, {INFINITY, 2}};
    for (const auto& s : slice)
        EXPECT_EQ(SampleLevel(array, linear, {0.5f, 0.5f, s[0], 0}, 0)[0], s[1]) << s[0];
    EXPECT_EQ(Load(array, 0, 0, 2, 0)[0], 2.0f);
    // An integer load does not clamp the slice as sampling does: slice 3 of 3 reads zero.
    EXPECT_EQ(Load(array, 0, 0, 3, 0)[0], 0.0f);

    D3D11_TEXTURE1D_DESC line{4, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                              0, 0};
    ID3D11Texture1D* texture1d = nullptr;
    ASSERT_EQ(device_->CreateTexture1D(&line, nullptr, &texture1d), S_OK);
    Own(texture1d);
    FillRed(texture1d, 0, [](UINT x, UINT, UINT) { return float(x); });
    // u = 0.5 lies between texels 1 and 2, giving 1.5. The second coordinate has no meaning in one
    // dimension and must not change the result.
    EXPECT_FLOAT_EQ(SampleLevel(View(texture1d), linear, {0.5f, 0.9f, 0, 0}, 0)[0], 1.5f);

    D3D11_TEXTURE3D_DESC volume{
        2, 2, 2, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture3D* texture3d = nullptr;
    ASSERT_EQ(device_->CreateTexture3D(&volume, nullptr, &texture3d), S_OK);
    Own(texture3d);
    FillRed(texture3d, 0, [](UINT x, UINT y, UINT z) { return float(x + 2 * y + 4 * z); });
    ID3D11ShaderResourceView* view3d = View(texture3d);
    // Depth is filtered like the other axes: the centre weighs all eight texels 0 to 7 equally,
    // and their mean is 3.5.
    EXPECT_FLOAT_EQ(SampleLevel(view3d, linear, {0.5f, 0.5f, 0.5f, 0}, 0)[0], 3.5f);
    // The nearest texel is (1, 0, 1), which holds 1 + 4 = 5.
    EXPECT_EQ(SampleLevel(view3d, Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT), {0.75f, 0.25f, 0.75f, 0}, 0)[0],
              5.0f);
    EXPECT_EQ(Load(view3d, 1, 1, 1, 0)[0], 7.0f);
    EXPECT_EQ(GetDimensions(view3d, 0).depthOrSlices, 2u);
}

// What one element of each readable format reads as.
TEST_F(SamplingTest, FormatDecoding) {
    // The bytes are in memory order, so wider fields are little-endian: 0x34, 0x12 is 0x1234, or
    // 4660. Channels a format lacks are expected as 0, and alpha as 1. For SNORM both 0x80 and
    // 0x81 give -1, since -128 is clamped. In the sRGB formats alpha stays linear.
    struct Case {
        DXGI_FORMAT format;
        std::vector<uint8_t> bytes;
        Texel expected;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {0, 51, 255, 128}, {0, 0.2f, 1, 128 / 255.0f}},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0, 128, 255, 128}, {0, 0.2158605f, 1, 128 / 255.0f}},
        {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, {255, 128, 0, 51}, {0, 0.2158605f, 1, 0.2f}},
        {DXGI_FORMAT_B8G8R8X8_UNORM, {255, 0, 51, 0}, {0.2f, 0, 1, 1}},
        {DXGI_FORMAT_R8G8_SNORM, {0x80, 0x81}, {-1, -1, 0, 1}},
        {DXGI_FORMAT_R16G16B16A16_FLOAT,
         {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0xFF, 0x7B},
         {1, -2, 0.5f, 65504}},
        {DXGI_FORMAT_R10G10B10A2_UNORM, {0xFF, 0x03, 0x00, 0xC0}, {1, 0, 0, 1}},
        // 11-bit 1.0 (exponent 15), 11-bit 2.0, 10-bit 0.5.
        {DXGI_FORMAT_R11G11B10_FLOAT, {0xC0, 0x03, 0x20, 0x70}, {1, 2, 0.5f, 1}},
        // Shared exponent 15 + 1: mantissas 256, 128, 0 of 512 x 2.
        {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, {0x00, 0x01, 0x01, 0x80}, {1, 0.5f, 0, 1}},
        {DXGI_FORMAT_B5G6R5_UNORM, {0x1F, 0x00}, {0, 0, 1, 1}},
        {DXGI_FORMAT_A8_UNORM, {51}, {0, 0, 0, 0.2f}},
        {DXGI_FORMAT_R16_UINT, {0x34, 0x12}, {4660, 0, 0, 1}},
        {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, {0x00, 0x00, 0x80, 0x3E, 9, 0, 0, 0}, {0.25f, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Decodes straight from the bytes, without a view or sampler, so a failure here points at
        // the format code alone.
        const Texel texel = DecodeTexel(c.format, c.bytes.data());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(texel[i], c.expected[i], 1e-6) << i;
    }

    // Integer bits survive LoadRaw where floats would round them.
    ID3D11Texture2D* texture = Texture2D(1, 1, DXGI_FORMAT_R32G32_SINT);
    // 2147483647 needs 31 bits, and a float keeps 24, so it would turn into 2147483648 on the way.
    const int32_t pair[2] = {-7, 2147483647};
    std::memcpy(texture->ElementAt(0, 0, 0, 0), pair, 8);
    // -7 comes back as its two's complement bits. The missing alpha is the integer 1 and not the
    // bits of the float 1.0.
    EXPECT_EQ(LoadRaw(View(texture), 0, 0, 0, 0), (std::array<uint32_t, 4>{0xFFFFFFF9u, 0x7FFFFFFFu, 0, 1}));
}

// An 8x8 BC1 sRGB texture with a second mip: Sample and Load decode the block holding the texel.
TEST_F(SamplingTest, CompressedTextures) {
    // Blocks cover 4x4 texels, so mip 0 has 2x2 blocks of 8 bytes and mip 1 has one.
    ID3D11Texture2D* texture =
        Texture2D(8, 8, DXGI_FORMAT_BC1_UNORM_SRGB, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 2);
    // Mip 0: four blocks, white, black, red and blue; texel 3 of each row indexes colour 1.
    const uint16_t colours[4] = {0xFFFF, 0x0000, 0xF800, 0x001F};
    for (UINT block = 0; block < 4; ++block) {
        // The coordinates are those of the block's first texel, and ElementAt gives the start of
        // the whole block.
        uint8_t* bytes = texture->ElementAt(0, (block % 2) * 4, (block / 2) * 4, 0);
        // A BC1 block is two 16-bit colours, low byte first, and then one byte of 2-bit indices
        // for each row, the leftmost texel in the lowest bits. 0x40 therefore gives texels 0 to 2
        // colour 0 and texel 3 colour 1, which is black here.
        const uint8_t data[8] = {static_cast<uint8_t>(colours[block]),
                                 static_cast<uint8_t>(colours[block] >> 8),
                                 0x00,
                                 0x00,
                                 0x40,
                                 0x40,
                                 0x40,
                                 0x40};
        std::memcpy(bytes, data, 8);
    }
    ID3D11ShaderResourceView* view = View(texture);
    EXPECT_EQ(Load(view, 4, 0, 0, 0), (Texel{0, 0, 0, 1}));
    // Column 1, row 5 is in the lower left block, number 2, which is red.
    EXPECT_EQ(Load(view, 1, 5, 0, 0), (Texel{1, 0, 0, 1}));
    EXPECT_EQ(Load(view, 5, 5, 0, 0), (Texel{0, 0, 1, 1}));
    // Texel 3 of a row of block 0 indexes colour 1 (c0 > c1: four-colour mode, black).
    EXPECT_EQ(Load(view, 3, 0, 0, 0), (Texel{0, 0, 0, 1}));
    EXPECT_EQ(Load(view, 8, 0, 0, 0), (Texel{0, 0, 0, 0})); // past the 8 texels
    ID3D11SamplerState* point = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
    // 0.1 * 8 is 0.8, texel 0 in the white block. 0.8 * 8 is 6.4, texel 6 in the blue block, whose
    // index there is 0.
    EXPECT_EQ(SampleLevel(view, point, {0.1f, 0.1f, 0, 0}, 0), (Texel{1, 1, 1, 1}));
    EXPECT_EQ(SampleLevel(view, point, {0.8f, 0.8f, 0, 0}, 0), (Texel{0, 0, 1, 1}));
    // Mip 1 (4x4, one block) decodes zeros as black; a repeat gives the same texels.
    EXPECT_EQ(SampleLevel(view, point, {0.5f, 0.5f, 0, 0}, 1), (Texel{0, 0, 0, 1}));
    // Other blocks have been read since this one was first decoded, so this checks that they did
    // not disturb it.
    EXPECT_EQ(Load(view, 5, 5, 0, 0), (Texel{0, 0, 1, 1}));
    // New bytes in a block read as the new colour, never as a remembered decode.
    texture->ElementAt(0, 4, 4, 0)[1] = 0xF8;
    // The two bytes turn colour 0 of the blue block into 0xF800, red. They are written straight to
    // memory with no call on the context, so nothing announces the change to the sampling code.
    texture->ElementAt(0, 4, 4, 0)[0] = 0x00;
    EXPECT_EQ(Load(view, 5, 5, 0, 0), (Texel{1, 0, 0, 1}));
}

TEST_F(SamplingTest, BadInputReadsZerosOrClamps) {
    ID3D11Texture2D* texture = Texture2D(2, 2, DXGI_FORMAT_R32_FLOAT);
    // The texels are 1 to 4 and none is 0, so a zero below can only mean that the read was
    // refused.
    FillRed(texture, 0, [](UINT x, UINT y, UINT) { return float(1 + x + 2 * y); });
    ID3D11ShaderResourceView* view = View(texture);
    ID3D11SamplerState* linear = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP);
    const Texel zero{0, 0, 0, 0};
    EXPECT_EQ(Sample(nullptr, linear, {0.5f, 0.5f, 0, 0}, kNoDerivative, kNoDerivative), zero);
    EXPECT_EQ(Sample(view, nullptr, {0.5f, 0.5f, 0, 0}, kNoDerivative, kNoDerivative), zero);
    EXPECT_EQ(Load(nullptr, 0, 0, 0, 0), zero);
    EXPECT_EQ(Gather(nullptr, linear, {0, 0, 0, 0}, 0), zero);
    // A comparison returns one float, so its answer to a missing sampler is a plain 0.
    EXPECT_EQ(SampleCmp(view, nullptr, {0, 0, 0, 0}, 0.5f, kNoDerivative, kNoDerivative), 0.0f);
    EXPECT_EQ(GetDimensions(nullptr, 0).width, 0u);
    // NaN coordinates count as 0; huge and infinite ones stay inside the texture.
    EXPECT_EQ(SampleLevel(view, linear, {kNan, kNan, 0, 0}, 0), SampleLevel(view, linear, {0, 0, 0, 0}, 0));
    // At 16777216, which is 2 to the 24th, floats no longer hold fractions. Larger values and
    // infinities do not fit an int once scaled to texels.
    const float huge[] = {1e30f, -1e30f, INFINITY, -INFINITY, 16777216.5f};
    for (float h : huge) {
        // The LOD is NaN as well, so both the coordinates and the mip choice get bad input in one
        // call.
        const float value = SampleLevel(view, linear, {h, h, 0, 0}, kNan)[0];
        // Any weighted mean of the texels lies between 1 and 4. A NaN fails both comparisons, and
        // border or stray memory would most likely fall outside the range.
        EXPECT_TRUE(value >= 1.0f && value <= 4.0f) << h << " -> " << value;
        // One component is huge or infinite and the other NaN, so the footprint length has no
        // usable value, yet the read must still land on a real mip.
        const Texel derivative{h, kNan, 0, 0};
        const float sampled = Sample(view, linear, {0.25f, 0.25f, 0, 0}, derivative, derivative)[0];
        EXPECT_TRUE(sampled >= 1.0f && sampled <= 4.0f) << h << " -> " << sampled;
    }
}

// Views made and released one after another each read their own texture and format (a released
// view's address may come back for the next one).
TEST_F(SamplingTest, EachViewReadsItsOwnTexture) {
    ID3D11SamplerState* point = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
    for (UINT i = 0; i < 8; ++i) {
        // The format alternates, so a view that takes over its predecessor's address differs from
        // it in format as well as in texture.
        const DXGI_FORMAT format = i % 2 == 0 ? DXGI_FORMAT_R32_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
        ID3D11Texture2D* texture = Texture2D(1, 1, format);
        const float value = static_cast<float>(i) / 8.0f;
        Fill(texture, 0, format, [&](UINT, UINT, UINT) { return Texel{value, 0.0f, 0.0f, 1.0f}; });
        // Created without the fixture's View helper, because this loop releases each view itself.
        ID3D11ShaderResourceView* view = nullptr;
        ASSERT_EQ(device_->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        // Eighths are exact as floats, but the 8-bit format rounds them by up to half a step, 1 /
        // 510 or about 0.00196. The tolerance is just above that.
        EXPECT_NEAR(Sample(view, point, {0.5f, 0.5f, 0, 0}, kNoDerivative, kNoDerivative)[0], value, 0.002f)
            << "view " << i;
        EXPECT_NEAR(Load(view, 0, 0, 0, 0)[0], value, 0.002f) << "view " << i;
        // The release has to come inside the loop, so that the next view can get the same address.
        // Anything remembered by address alone would then return the previous texture's value,
        // which is at least 1 / 8 away.
        view->Release();
    }
}

} // namespace
} // namespace d3d11::testing
