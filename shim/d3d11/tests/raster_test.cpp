// Rasterisation: the fill rule, pixel centres and the depth range, clipping, culling and
// scissor, lines and points, mip selection through a draw, vertex fetch and bad input.
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/tests/raster_fixture.h"

#include <cmath>
#include <mutex>

namespace d3d11::testing {
namespace {

constexpr float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Counts how often each pixel is drawn: ONE + ONE blending into a float target.
class CoverageTest : public RasterTest {
public:
    void SetUp() override {
        RasterTest::SetUp();
        view_ = Target(16, 16, DXGI_FORMAT_R32_FLOAT, &texture_);
        context_->OMSetRenderTargets(1, &view_, nullptr);
        Pipeline(16, 16);
        D3D11_BLEND_DESC desc{};
        desc.RenderTarget[0] = {TRUE,
                                D3D11_BLEND_ONE,
                                D3D11_BLEND_ONE,
                                D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_ONE,
                                D3D11_BLEND_ONE,
                                D3D11_BLEND_OP_ADD,
                                0xF};
        ID3D11BlendState* blend = nullptr;
        ASSERT_EQ(device_->CreateBlendState(&desc, &blend), S_OK);
        context_->OMSetBlendState(Own(blend), nullptr, 0xFFFFFFFF);
    }
    float Count(UINT x, UINT y) const { return ReadFloat(texture_, x, y); }
    ID3D11Texture2D* texture_ = nullptr;
    ID3D11RenderTargetView* view_ = nullptr;
};

TEST_F(CoverageTest, SharedEdgesThroughPixelCentresAreDrawnOnce) {
    // A quad whose corners are pixel centres (its diagonal and sides pass through centres), a
    // quad cut along the other diagonal, and a fan of eight triangles around a pixel centre.
    std::vector<Vertex> shapes = {At(2.5f, 2.5f, 0, kOne), At(6.5f, 2.5f, 0, kOne),  At(2.5f, 6.5f, 0, kOne),
                                  At(2.5f, 6.5f, 0, kOne), At(6.5f, 2.5f, 0, kOne),  At(6.5f, 6.5f, 0, kOne),
                                  At(8.5f, 2.5f, 0, kOne), At(12.5f, 2.5f, 0, kOne), At(12.5f, 6.5f, 0, kOne),
                                  At(8.5f, 2.5f, 0, kOne), At(12.5f, 6.5f, 0, kOne), At(8.5f, 6.5f, 0, kOne)};
    const float cx = 7.5f, cy = 11.5f;
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 0.785398f, b = static_cast<float>(i + 1) * 0.785398f;
        shapes.push_back(At(cx, cy, 0, kOne));
        shapes.push_back(At(cx + 4 * std::cos(a), cy + 4 * std::sin(a), 0, kOne));
        shapes.push_back(At(cx + 4 * std::cos(b), cy + 4 * std::sin(b), 0, kOne));
    }
    Draw(shapes, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    float total = 0.0f;
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            EXPECT_LE(Count(x, y), 1.0f) << "pixel " << x << "," << y << " drawn twice";
            total += Count(x, y);
        }
    // Top and left edges are in, bottom and right ones out: 4 x 4 pixels per quad.
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 16; ++x) {
            const bool inFirst = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool inSecond = x >= 8 && x < 12 && y >= 2 && y < 6;
            EXPECT_EQ(Count(x, y), inFirst || inSecond ? 1.0f : 0.0f) << x << "," << y;
        }
    // The fan covers its centre once and no pixel of the octagon twice.
    EXPECT_EQ(Count(7, 11), 1.0f);
    EXPECT_GT(total, 32.0f + 30.0f);
}

TEST_F(CoverageTest, LargeQuadsCoverEachPixelOnceAcrossBlocksTilesAndTheScissor) {
    // A quad off the pixel grid over two tile edges, its diagonal crossing blocks at every
    // offset: whole blocks, blocks on the diagonal and blocks cut by the scissor each draw every
    // pixel they own once.
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(136, 72, DXGI_FORMAT_R32_FLOAT, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    Pipeline(136, 72);
    struct Case {
        BOOL scissor;
        UINT left, top, right, bottom; // the pixels drawn
    };
    const Case cases[] = {{FALSE, 0, 2, 135, 71}, {TRUE, 3, 5, 133, 70}};
    for (const Case& c : cases) {
        const float none[4] = {};
        context_->ClearRenderTargetView(view, none);
        SetState(D3D11_CULL_NONE, FALSE, c.scissor);
        const D3D11_RECT scissor{3, 5, 133, 70};
        context_->RSSetScissorRects(1, &scissor);
        Draw(Rect(0.3f, 1.7f, 135.1f, 70.6f, 0.5f, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (UINT y = 0; y < 72; ++y)
            for (UINT x = 0; x < 136; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // Interpolated colours are 1 within rounding; a pixel drawn twice reads 2.
                ASSERT_NEAR(ReadFloat(texture, x, y), inside ? 1.0f : 0.0f, 0.001f)
                    << "pixel " << x << "," << y << (c.scissor ? " with" : " without") << " the scissor";
            }
    }
}

TEST_F(CoverageTest, SubPixelVerticesSnapToAnEighthBitGrid) {
    // Edges 1/512 of a pixel off a centre snap onto it (8 sub-pixel bits): the left edge then
    // keeps its column, the right edge leaves it out.
    const float e = 1.0f / 512.0f;
    Draw(Rect(2.5f + e * 0.9f, 1.0f, 5.5f - e * 0.9f, 2.0f, 0, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Count(2, 1), 1.0f);
    EXPECT_EQ(Count(4, 1), 1.0f);
    EXPECT_EQ(Count(5, 1), 0.0f);
}

TEST_F(CoverageTest, StripsCutsLinesAndPoints) {
    // A strip of four vertices, a cut, and a strip of three: two quads' worth of triangles.
    // Back faces are culled: every strip triangle keeps the first one's winding.
    SetState(D3D11_CULL_BACK);
    std::vector<Vertex> vertices = {At(0, 0, 0, kOne), At(4, 0, 0, kOne), At(0, 4, 0, kOne),
                                    At(4, 4, 0, kOne), At(8, 0, 0, kOne), At(12, 0, 0, kOne),
                                    At(8, 4, 0, kOne)};
    ID3D11Buffer* buffer = Buffer(static_cast<UINT>(vertices.size() * sizeof(Vertex)),
                                  D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, vertices.data());
    const uint16_t indices[] = {0, 1, 2, 3, 0xFFFF, 4, 5, 6};
    ID3D11Buffer* indexBuffer =
        Buffer(sizeof(indices), D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
    const UINT stride = sizeof(Vertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->DrawIndexed(8, 0, 0);
    float strips = 0.0f;
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 16; ++x) strips += Count(x, y);
    // The 4 x 4 quad and 6 pixels of the half square (its diagonal through centres is a right
    // edge); no triangle bridges the cut.
    EXPECT_EQ(strips, 16.0f + 6.0f);
    EXPECT_EQ(Count(3, 3), 1.0f) << "the strip's second triangle, front facing too";
    EXPECT_EQ(Count(6, 1), 0.0f);

    // A horizontal line leaves its last pixel; a point covers the pixel its centre lies in.
    Draw({At(0.5f, 10.5f, 0, kOne), At(8.5f, 10.5f, 0, kOne)}, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    for (UINT x = 0; x < 10; ++x) EXPECT_EQ(Count(x, 10), x < 8 ? 1.0f : 0.0f) << x;
    Draw({At(12.5f, 13.5f, 0, kOne), At(3.0f, 14.0f, 0, kOne)}, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    EXPECT_EQ(Count(12, 13), 1.0f);
    EXPECT_EQ(Count(2, 13), 1.0f); // (3.0, 14.0) is a corner: the pixel up and left takes it
}

TEST_F(CoverageTest, WireframeOutlinesDrawEachPixelOnce) {
    const D3D11_RASTERIZER_DESC desc{
        D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&desc, &state), S_OK);
    context_->RSSetState(Own(state));
    Draw({At(1.5f, 1.5f, 0, kOne), At(9.5f, 1.5f, 0, kOne), At(1.5f, 9.5f, 0, kOne)},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    float total = 0.0f;
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            EXPECT_LE(Count(x, y), 1.0f) << x << "," << y;
            total += Count(x, y);
        }
    EXPECT_EQ(total, 24.0f); // three edges of eight pixels, each corner drawn by one of them
    EXPECT_EQ(Count(3, 3), 0.0f);
    EXPECT_EQ(Count(9, 1), 1.0f);
}

TEST_F(RasterTest, PixelCentresFaceAndDepthRange) {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    Pipeline(8, 8, kPositionProgram);
    const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0.25f, 0.75f};
    context_->RSSetViewports(1, &viewport);
    // Clockwise on screen (front), then counter-clockwise (back), each at z = 0.5 with w = 2.
    Draw({At(0, 0, 0.5f, kOne, 2.0f), At(8, 0, 0.5f, kOne, 2.0f), At(0, 4, 0.5f, kOne, 2.0f),
          At(0, 4, 0.5f, kOne, 2.0f), At(8, 8, 0.5f, kOne, 2.0f), At(8, 4, 0.5f, kOne, 2.0f)},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(ReadFloat(texture, 1, 1, 0), 1.5f);
    EXPECT_EQ(ReadFloat(texture, 1, 1, 1), 1.5f);
    EXPECT_FLOAT_EQ(ReadFloat(texture, 1, 1, 2), 0.5f); // 0.25 + 0.5 * (0.75 - 0.25)
    EXPECT_EQ(ReadFloat(texture, 1, 1, 3), 1.0f);
    EXPECT_EQ(ReadFloat(texture, 6, 6, 3), 0.0f);

    // Back faces culled; with counter-clockwise fronts the first triangle goes instead.
    const float none[4] = {};
    context_->ClearRenderTargetView(view, none);
    SetState(D3D11_CULL_BACK, TRUE);
    Draw({At(0, 0, 0.5f, kOne), At(8, 0, 0.5f, kOne), At(0, 4, 0.5f, kOne), At(0, 4, 0.5f, kOne),
          At(8, 8, 0.5f, kOne), At(8, 4, 0.5f, kOne)},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(ReadFloat(texture, 1, 1, 0), 0.0f);
    EXPECT_EQ(ReadFloat(texture, 6, 6, 0), 6.5f);

    // The scissor cuts what the rasteriser draws.
    context_->ClearRenderTargetView(view, none);
    SetState(D3D11_CULL_NONE, FALSE, TRUE);
    const D3D11_RECT scissor{2, 2, 4, 3};
    context_->RSSetScissorRects(1, &scissor);
    Draw(Rect(0, 0, 8, 8, 0.5f, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    int drawn = 0;
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) drawn += ReadFloat(texture, x, y, 0) != 0.0f;
    EXPECT_EQ(drawn, 2);
    EXPECT_NE(ReadFloat(texture, 3, 2, 0), 0.0f);
}

TEST_F(RasterTest, TrianglesCrossingTheNearPlaneDrawOnlyTheirVisiblePart) {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(32, 32, DXGI_FORMAT_R32G32B32A32_FLOAT, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    Pipeline(32, 32, kPositionProgram);
    // Bottom corners at z 0.5, the top one behind the near plane (z -1): the plane cuts the
    // triangle a third of the way up, at y = 21.33 on screen (row 21's centre is below it).
    const std::vector<Vertex> crossing = {
        {{-1, -1, 0.5f, 1}, {}}, {{1, -1, 0.5f, 1}, {}}, {{0, 1, -1, 1}, {}}};
    Draw(crossing, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    for (UINT y = 0; y < 32; ++y) {
        bool any = false;
        for (UINT x = 0; x < 32; ++x)
            if (ReadFloat(texture, x, y, 0) != 0.0f) {
                any = true;
                EXPECT_GE(ReadFloat(texture, x, y, 2), 0.0f);
            }
        EXPECT_EQ(any, y >= 21) << "row " << y;
    }
    // Without depth clip the whole triangle draws, its depth clamped to the viewport's range.
    SetState(D3D11_CULL_NONE, FALSE, FALSE, FALSE);
    Draw(crossing, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_NE(ReadFloat(texture, 16, 2, 0), 0.0f);
    EXPECT_EQ(ReadFloat(texture, 16, 2, 2), 0.0f);
    // A triangle wholly behind the eye (w < 0) draws nothing, and a huge one stays exact.
    const float none[4] = {};
    context_->ClearRenderTargetView(view, none);
    Draw({{{-1, -1, 0.5f, -1}, {}}, {{1, -1, 0.5f, -1}, {}}, {{0, 1, 0.5f, -1}, {}}},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(ReadFloat(texture, 16, 16, 0), 0.0f);
    // Its top edge lies on y = 8 on screen, its other corners far out in the guard band.
    Draw({{{-1.0e6f, 0.5f, 0.5f, 1}, {}}, {{1.0e6f, 0.5f, 0.5f, 1}, {}}, {{0, -1.0e6f, 0.5f, 1}, {}}},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    for (UINT x = 0; x < 32; x += 31) {
        EXPECT_EQ(ReadFloat(texture, x, 7, 0), 0.0f);
        EXPECT_EQ(ReadFloat(texture, x, 8, 1), 8.5f);
        EXPECT_EQ(ReadFloat(texture, x, 31, 2), 0.5f);
    }
}

// Writes the derivatives of varying 0 (the colour, which the test sets to screen-linear
// values) and which of its quad's four pixels the pixel is.
bool WriteDerivatives(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    out.targets[0] = {{dx.v[0], dy.v[0], dy.v[1], static_cast<float>(in.quadIndex)}};
    return true;
}

TEST_F(RasterTest, QuadNeighboursGiveDerivativesEvenAtEdges) {
    CpuStages stages;
    stages.vertex = &PassThrough;
    stages.pixel = &WriteDerivatives;
    stages.varyingCount = 1;
    RegisterCpuStages(206, stages);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    Pipeline(16, 16, 206);
    // Red grows by 1/8 per pixel to the right, green by 1/4 per pixel down. Pixels on the
    // diagonal edge have quad neighbours outside the triangle: their values are extrapolated, so
    // the derivatives hold there too.
    auto vertex = [&](float x, float y) {
        const float colour[4] = {x / 8.0f, y / 4.0f, 0.0f, 1.0f};
        return At(x, y, 0.5f, colour);
    };
    Draw({vertex(0, 0), vertex(16, 0), vertex(0, 16)}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x + y < 15; ++x) {
            EXPECT_NEAR(ReadFloat(texture, x, y, 0), 1.0f / 8.0f, 1e-5f) << x << "," << y;
            EXPECT_NEAR(ReadFloat(texture, x, y, 1), 0.0f, 1e-5f) << x << "," << y;
            EXPECT_NEAR(ReadFloat(texture, x, y, 2), 1.0f / 4.0f, 1e-5f) << x << "," << y;
            EXPECT_EQ(ReadFloat(texture, x, y, 3), static_cast<float>((x & 1) + 2 * (y & 1)));
        }
}

bool SampleTexture(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    const Texel texel =
        Sample(in.bound.resources[0], in.bound.samplers[0], {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0},
               {dx.v[0], dx.v[1], 0, 0}, {dy.v[0], dy.v[1], 0, 0});
    out.targets[0] = {{texel[0], texel[1], texel[2], texel[3]}};
    return true;
}

// A plane filling a 64 x 64 target, slanted so that its top lies 16 times farther than its bottom,
// samples a 64 x 64 texture whose mip m is the flat red 40 m with v running 0..8 down it (u is
// held at 0, so only v's step across a quad's rows counts). That step grows from 0.5 texels at
// the bottom to 85 at the top: with the LOD its log2, a point mip filter shows the nearest mip
// and a linear one 40 x LOD (the last mip past 6, mip 0 where the plane magnifies).
TEST_F(RasterTest, MipSelectionOnASlantedPlane) {
    CpuStages stages;
    stages.vertex = &PassThrough;
    stages.pixel = &SampleTexture;
    stages.varyingCount = 1;
    RegisterCpuStages(212, stages);
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* view = Target(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, &target);
    context_->OMSetRenderTargets(1, &view, nullptr);
    Pipeline(64, 64, 212);
    ID3D11Texture2D* texture =
        Texture2D(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 7);
    for (UINT mip = 0; mip < 7; ++mip) {
        const std::vector<uint32_t> texels((64u >> mip) * (64u >> mip), 0xFF000000u | (40u * mip));
        context_->UpdateSubresource(texture, mip, nullptr, texels.data(), (64u >> mip) * 4, 0);
    }
    ID3D11ShaderResourceView* resource = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(texture, nullptr, &resource), S_OK);
    Own(resource);
    context_->PSSetShaderResources(0, 1, &resource);
    auto vertex = [&](float x, float y, float v, float w) {
        const float coords[4] = {0.0f, v, 0.0f, 0.0f};
        return At(x, y, 0.5f, coords, w);
    };
    const std::vector<Vertex> plane = {vertex(0, 0, 0, 16), vertex(64, 0, 0, 16), vertex(0, 64, 8, 1),
                                       vertex(0, 64, 8, 1), vertex(64, 0, 0, 16), vertex(64, 64, 8, 1)};
    struct Row {
        UINT y;
        float lod; // of the quad the row belongs to
        uint8_t point;
        uint8_t linear;
    } rows[] = {
        {0, 6.41f, 240, 240},  {4, 4.77f, 200, 191}, {8, 3.73f, 160, 149},
        {12, 2.97f, 120, 119}, {17, 2.37f, 80, 95},  {24, 1.44f, 40, 58},
        {32, 0.75f, 40, 30},   {40, 0.19f, 0, 7},    {60, -0.87f, 0, 0},
    };
    for (D3D11_FILTER filter : {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR}) {
        const D3D11_SAMPLER_DESC desc{filter,
                                      D3D11_TEXTURE_ADDRESS_WRAP,
                                      D3D11_TEXTURE_ADDRESS_WRAP,
                                      D3D11_TEXTURE_ADDRESS_WRAP,
                                      0.0f,
                                      1,
                                      D3D11_COMPARISON_NEVER,
                                      {},
                                      0.0f,
                                      D3D11_FLOAT32_MAX};
        ID3D11SamplerState* sampler = nullptr;
        ASSERT_EQ(device_->CreateSamplerState(&desc, &sampler), S_OK);
        Own(sampler);
        context_->PSSetSamplers(0, 1, &sampler);
        Draw(plane, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (const Row& row : rows)
            for (UINT x : {1u, 32u, 62u}) {
                const int expected = filter == D3D11_FILTER_MIN_MAG_MIP_POINT ? row.point : row.linear;
                EXPECT_NEAR(target->ElementAt(0, x, row.y, 0)[0], expected, 1)
                    << "row " << row.y << " (LOD " << row.lod << ") column " << x << " filter " << filter;
            }
    }
}

// The vertex stage records what it fetched.
struct Fetched {
    float position[4];
    float extra[4];
    UINT vertexId;
    UINT instanceId;
};
std::vector<Fetched>* g_fetched = nullptr;
std::mutex g_fetchedLock; // vertex stages run on several threads

void Record(const VertexStageInput& in, VertexStageOutput& out) {
    Fetched f{};
    std::memcpy(f.position, in.inputs[0].v, 16);
    std::memcpy(f.extra, in.inputs[1].v, 16);
    f.vertexId = in.vertexId;
    f.instanceId = in.instanceId;
    std::lock_guard guard(g_fetchedLock);
    g_fetched->push_back(f);
    out = {};
}

TEST_F(RasterTest, VertexFetchFollowsTheLayoutAndReadsZeroOutOfRange) {
    constexpr UINT kRecordProgram = 202;
    CpuStages stages;
    stages.vertex = &Record;
    RegisterCpuStages(kRecordProgram, stages);
    std::vector<Fetched> fetched;
    g_fetched = &fetched;
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context_->RSSetViewports(1, &viewport);
    const std::vector<uint8_t> vs =
        Bytecode(D3D11_SHVER_VERTEX_SHADER, kRecordProgram, {"POSITION", "EXTRA"});
    ID3D11VertexShader* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &shader), S_OK);
    context_->VSSetShader(Own(shader), nullptr, 0);
    context_->PSSetShader(nullptr, nullptr, 0);
    // Positions: four R16G16_SNORM pairs; per-instance R8G8B8A8_UINT data stepping every 2.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R16G16_SNORM, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"EXTRA", 0, DXGI_FORMAT_R8G8B8A8_UINT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 2},
    };
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
    context_->IASetInputLayout(Own(layout));
    const int16_t positions[] = {32767, 0, -32767, 0, 0, 16384, 0, -32767};
    const uint8_t instanceData[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ID3D11Buffer* buffers[2] = {
        Buffer(sizeof(positions), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, positions),
        Buffer(sizeof(instanceData), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, instanceData)};
    const UINT strides[2] = {4, 4}, offsets[2] = {0, 0};
    context_->IASetVertexBuffers(0, 2, buffers, strides, offsets);
    const uint32_t indices[] = {3, 1, 7, 0xFFFFFFFF};
    ID3D11Buffer* indexBuffer =
        Buffer(sizeof(indices), D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
    context_->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R32_UINT, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);

    // Indices 3, 1, 7 with base vertex -1: vertices 2, 0 and 6 (past the buffer: zeros), whose
    // ids are the indices; four instances from start instance 1: instance data 1, 1, 2, 2 (the
    // last past the buffer).
    context_->DrawIndexedInstanced(3, 4, 0, -1, 1);
    ASSERT_EQ(fetched.size(), 12u);
    auto find = [&](UINT instance, UINT vertex) {
        for (const Fetched& f : fetched)
            if (f.instanceId == instance && f.vertexId == vertex) return f;
        ADD_FAILURE() << "no vertex " << vertex << " of instance " << instance;
        return Fetched{};
    };
    EXPECT_FLOAT_EQ(find(0, 3).position[1], 16384.0f / 32767.0f);
    EXPECT_EQ(find(0, 1).position[0], 1.0f);
    EXPECT_EQ(find(0, 7).position[0], 0.0f);
    EXPECT_EQ(find(0, 7).position[3], 1.0f); // a missing component
    EXPECT_EQ(AsUint(find(0, 1).extra[0]), 5u);
    EXPECT_EQ(AsUint(find(1, 1).extra[3]), 8u);
    EXPECT_EQ(AsUint(find(2, 1).extra[0]), 0u);
    EXPECT_EQ(AsUint(find(3, 1).extra[0]), 0u);

    // Indices read past the index buffer read 0; the list's 0xFFFFFFFF is an index, not a cut.
    fetched.clear();
    context_->DrawIndexed(6, 2, 1);
    std::vector<UINT> ids;
    for (const Fetched& f : fetched) ids.push_back(f.vertexId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<UINT>{0u, 7u, 0xFFFFFFFFu}));

    // The indirect form reads its counts from the argument buffer; absurd counts are cut.
    fetched.clear();
    const UINT arguments[5] = {2, 3, 0, 0, 0};
    ID3D11Buffer* argumentBuffer = Buffer(sizeof(arguments), 0, D3D11_USAGE_DEFAULT, 0,
                                          D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0, arguments);
    context_->DrawIndexedInstancedIndirect(argumentBuffer, 0);
    EXPECT_EQ(fetched.size(), 6u);
    fetched.clear();
    context_->DrawInstanced(3, 0xFFFFFFFF, 0, 0xFFFFFFF0);
    EXPECT_EQ(fetched.size(), static_cast<size_t>(kMaxDrawVertices / 3 * 3));
    EXPECT_GE(CountDebugMessages(MessageSeverity::kWarning), 1u);
    g_fetched = nullptr;
}

// 32-bit float elements: the stored channels, then 0, 0, 1 for the missing ones; a vertex past
// the buffer reads its stored channels as 0 (all four for four-channel elements).
TEST_F(RasterTest, FloatElementsFillMissingChannelsAndReadZeroOutOfRange) {
    constexpr UINT kRecordProgram = 203;
    CpuStages stages;
    stages.vertex = &Record;
    RegisterCpuStages(kRecordProgram, stages);
    std::vector<Fetched> fetched;
    g_fetched = &fetched;
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, &texture);
    context_->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context_->RSSetViewports(1, &viewport);
    const std::vector<uint8_t> vs =
        Bytecode(D3D11_SHVER_VERTEX_SHADER, kRecordProgram, {"POSITION", "EXTRA"});
    ID3D11VertexShader* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &shader), S_OK);
    context_->VSSetShader(Own(shader), nullptr, 0);
    context_->PSSetShader(nullptr, nullptr, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    // One vertex of 20 bytes: four floats, then the EXTRA bytes.
    const float values[5] = {1.5f, -2.25f, 3.0f, 4.5f, 0.0f};
    ID3D11Buffer* buffer =
        Buffer(sizeof(values), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, values);
    const UINT stride = 20, offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    const struct {
        DXGI_FORMAT format;
        int channels;
    } cases[] = {{DXGI_FORMAT_R32_FLOAT, 1},
                 {DXGI_FORMAT_R32G32_FLOAT, 2},
                 {DXGI_FORMAT_R32G32B32_FLOAT, 3},
                 {DXGI_FORMAT_R32G32B32A32_FLOAT, 4}};
    for (const auto& c : cases) {
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, c.format, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"EXTRA", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
        context_->IASetInputLayout(Own(layout));
        fetched.clear();
        context_->Draw(2, 0);
        ASSERT_EQ(fetched.size(), 2u);
        std::sort(fetched.begin(), fetched.end(),
                  [](const Fetched& a, const Fetched& b) { return a.vertexId < b.vertexId; });
        const float defaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fetched[0].position[i], i < c.channels ? values[i] : defaults[i])
                << "format " << c.format << " channel " << i;
            EXPECT_EQ(fetched[1].position[i], i < c.channels ? 0.0f : defaults[i])
                << "format " << c.format << " channel " << i << " past the buffer";
        }
    }
    g_fetched = nullptr;
}

TEST_F(CoverageTest, BadViewportsAndPositionsDrawNothingAndNeverFault) {
    const float nan = std::nanf("");
    const D3D11_VIEWPORT viewports[] = {{0, 0, 0, 0, 0, 1},
                                        {0, 0, 1.0e30f, 1.0e30f, 0, 1},
                                        {-1.0e30f, 1.0e30f, 16, 16, 0, 1},
                                        {nan, 0, 16, 16, nan, 1}};
    for (const D3D11_VIEWPORT& viewport : viewports) {
        context_->RSSetViewports(1, &viewport);
        Draw(Rect(0, 0, 16, 16, 0.5f, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    const D3D11_VIEWPORT whole{0, 0, 16, 16, 0, 1};
    context_->RSSetViewports(1, &whole);
    Draw({{{nan, 0, 0, 1}, {}},
          {{1, 1, 0, 1}, {}},
          {{0, 1, 0, 0}, {}},
          {{0, 0, 0, 0}, {}},
          {{0, 0, 0, 0}, {}},
          {{1, 0, 0, 0}, {}}},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The huge viewport only covers the target; the others draw nothing at all.
    EXPECT_LE(Count(0, 0), 1.0f);
    EXPECT_EQ(Count(8, 8), Count(0, 0));
}

// The layer runs no geometry stage: a draw with one bound changes no pixel (rather than drawing
// the vertex stage's triangles as if the stage were absent), and drawing resumes once unbound.
TEST_F(CoverageTest, DrawsWithAGeometryShaderBoundDrawNothing) {
    const std::vector<uint8_t> code = Bytecode(D3D11_SHVER_GEOMETRY_SHADER, kColorProgram);
    ID3D11GeometryShader* geometry = nullptr;
    ASSERT_EQ(device_->CreateGeometryShader(code.data(), code.size(), nullptr, &geometry), S_OK);
    context_->GSSetShader(Own(geometry), nullptr, 0);
    Draw(Rect(0, 0, 16, 16, 0.5f, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Count(4, 4), 0.0f);
    context_->GSSetShader(nullptr, nullptr, 0);
    Draw(Rect(0, 0, 16, 16, 0.5f, kOne), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Count(4, 4), 1.0f);
}

} // namespace
} // namespace d3d11::testing
