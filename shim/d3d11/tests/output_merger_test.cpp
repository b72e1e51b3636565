// The output merger: depth and stencil tests, blending, write masks, the sample mask, sRGB,
// render-target formats, compute and pixel UAV writes, and the same bytes for any thread count.
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/tests/raster_fixture.h"
#include "shim/d3d11/work_profile.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace d3d11::testing {
namespace {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class MergerTest : public RasterTest {
public:
    void DepthState(const D3D11_DEPTH_STENCIL_DESC& desc, UINT ref = 0) {
        ID3D11DepthStencilState* state = nullptr;
        ASSERT_EQ(device_->CreateDepthStencilState(&desc, &state), S_OK);
        context_->OMSetDepthStencilState(Own(state), ref);
    }
    void BlendState(const D3D11_BLEND_DESC& desc, const float* factor = nullptr, UINT mask = 0xFFFFFFFF) {
        ID3D11BlendState* state = nullptr;
        ASSERT_EQ(device_->CreateBlendState(&desc, &state), S_OK);
        context_->OMSetBlendState(Own(state), factor, mask);
    }
    static D3D11_DEPTH_STENCIL_DESC DepthOnly(D3D11_COMPARISON_FUNC func, bool write = true) {
        const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                              D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
        return {TRUE, write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO,
                func, FALSE,
                0xFF, 0xFF,
                keep, keep};
    }
};

TEST_F(MergerTest, DepthFunctionsCompareTheIncomingDepthWithTheStoredOne) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11RenderTargetView* target = Target(4, 4, DXGI_FORMAT_R32_FLOAT, &colour);
    Pipeline(4, 4);
    const D3D11_COMPARISON_FUNC funcs[] = {D3D11_COMPARISON_NEVER,         D3D11_COMPARISON_LESS,
                                           D3D11_COMPARISON_EQUAL,         D3D11_COMPARISON_LESS_EQUAL,
                                           D3D11_COMPARISON_GREATER,       D3D11_COMPARISON_NOT_EQUAL,
                                           D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS};
    // Expected passes for incoming depths below, at and above the stored 0.5. In UNORM formats
    // 0.5 lies half-way between two steps, so "at" is also the rounding boundary.
    const bool passes[8][3] = {{false, false, false}, {true, false, false}, {false, true, false},
                               {true, true, false},   {false, false, true}, {true, false, true},
                               {false, true, true},   {true, true, true}};
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    const float none[4] = {};
    for (const DXGI_FORMAT format :
         {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D16_UNORM}) {
        ID3D11Texture2D* depth = nullptr;
        ID3D11DepthStencilView* depthView = Depth(4, 4, format, &depth);
        D3D11_DEPTH_STENCIL_VIEW_DESC readOnlyDesc{};
        readOnlyDesc.Format = format;
        readOnlyDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        readOnlyDesc.Flags = D3D11_DSV_READ_ONLY_DEPTH;
        auto* readOnly = MakeView<ID3D11DepthStencilView>([&](ID3D11DepthStencilView** v) {
            return device_->CreateDepthStencilView(depth, &readOnlyDesc, v);
        });
        for (int f = 0; f < 8; ++f)
            for (int d = 0; d < 3; ++d)
                for (int variant = 0; variant < 3; ++variant) { // writing, write mask zero, read-only view
                    context_->ClearRenderTargetView(target, none);
                    context_->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 0.5f, 0);
                    context_->OMSetRenderTargets(1, &target, variant == 2 ? readOnly : depthView);
                    DepthState(DepthOnly(funcs[f], variant != 1));
                    Draw(Rect(0, 0, 4, 4, depths[d], kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
                    const bool pass = passes[f][d];
                    EXPECT_EQ(ReadFloat(colour, 1, 1), pass ? 1.0f : 0.0f)
                        << "format " << format << " func " << funcs[f] << " depth " << depths[d];
                    if (format == DXGI_FORMAT_D32_FLOAT)
                        EXPECT_EQ(ReadFloat(depth, 1, 1), pass && variant == 0 ? depths[d] : 0.5f)
                            << "func " << funcs[f] << " variant " << variant;
                }
    }
    // A 24-bit buffer compares what it would store: 0.3 drawn twice passes EQUAL.
    ID3D11Texture2D* depth24 = nullptr;
    ID3D11DepthStencilView* view24 = Depth(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth24);
    context_->OMSetRenderTargets(1, &target, view24);
    context_->ClearDepthStencilView(view24, D3D11_CLEAR_DEPTH, 1.0f, 0);
    DepthState(DepthOnly(D3D11_COMPARISON_ALWAYS));
    Draw(Rect(0, 0, 4, 4, 0.3f, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->ClearRenderTargetView(target, none);
    DepthState(DepthOnly(D3D11_COMPARISON_EQUAL));
    Draw(Rect(0, 0, 4, 4, 0.3f, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(ReadFloat(colour, 2, 2), 1.0f);
}

TEST_F(MergerTest, StencilOperationsByOutcomeAndFace) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11Texture2D* depth = nullptr;
    ID3D11RenderTargetView* target = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
    ID3D11DepthStencilView* depthView = Depth(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
    context_->OMSetRenderTargets(1, &target, depthView);
    Pipeline(4, 4);
    auto stencilAt = [&](UINT x, UINT y) { return depth->ElementAt(0, x, y, 0)[3]; };
    struct Case {
        D3D11_STENCIL_OP op;
        uint8_t stored;
        uint8_t expected; // reference 0x42, write mask 0xFF
    };
    const Case cases[] = {
        {D3D11_STENCIL_OP_KEEP, 0x10, 0x10},     {D3D11_STENCIL_OP_ZERO, 0x10, 0x00},
        {D3D11_STENCIL_OP_REPLACE, 0x10, 0x42},  {D3D11_STENCIL_OP_INCR_SAT, 0xFF, 0xFF},
        {D3D11_STENCIL_OP_INCR_SAT, 0x10, 0x11}, {D3D11_STENCIL_OP_DECR_SAT, 0x00, 0x00},
        {D3D11_STENCIL_OP_DECR_SAT, 0x10, 0x0F}, {D3D11_STENCIL_OP_INVERT, 0x10, 0xEF},
        {D3D11_STENCIL_OP_INCR, 0xFF, 0x00},     {D3D11_STENCIL_OP_DECR, 0x00, 0xFF},
    };
    const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    // Each op as the pass, the stencil-fail and the depth-fail op of the front face.
    for (const Case& c : cases)
        for (int outcome = 0; outcome < 3; ++outcome) {
            context_->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.5f,
                                            c.stored);
            D3D11_DEPTH_STENCILOP_DESC front = keep;
            D3D11_COMPARISON_FUNC depthFunc = D3D11_COMPARISON_ALWAYS;
            if (outcome == 0) front.StencilPassOp = c.op;
            if (outcome == 1) {
                front.StencilFailOp = c.op;
                front.StencilFunc = D3D11_COMPARISON_NEVER;
            }
            if (outcome == 2) {
                front.StencilDepthFailOp = c.op;
                depthFunc = D3D11_COMPARISON_NEVER;
            }
            DepthState({TRUE, D3D11_DEPTH_WRITE_MASK_ALL, depthFunc, TRUE, 0xFF, 0xFF, front, keep}, 0x42);
            Draw(Rect(0, 0, 4, 4, 0.25f, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            EXPECT_EQ(stencilAt(1, 1), c.expected) << "op " << c.op << " outcome " << outcome;
        }
    // Stencil functions compare (reference & read mask) with (stored & read mask); the write mask
    // keeps bits; back faces take the back-face ops.
    context_->ClearDepthStencilView(depthView, D3D11_CLEAR_STENCIL, 1.0f, 0x35);
    D3D11_DEPTH_STENCILOP_DESC front = keep;
    front.StencilFunc = D3D11_COMPARISON_EQUAL;
    front.StencilPassOp = D3D11_STENCIL_OP_ZERO;
    D3D11_DEPTH_STENCILOP_DESC back = keep;
    back.StencilPassOp = D3D11_STENCIL_OP_INVERT;
    DepthState({TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_ALWAYS, TRUE, 0x0F, 0xF0, front, back},
               0x05);
    Draw({At(0, 0, 0, kWhite), At(4, 0, 0, kWhite), At(0, 2, 0, kWhite), At(0, 2, 0, kWhite),
          At(4, 4, 0, kWhite), At(4, 2, 0, kWhite)},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(stencilAt(0, 0), 0x05); // front: 5 == 5 in the low bits, zero only the high ones
    EXPECT_EQ(stencilAt(3, 3), 0xC5); // back: inverted high bits
}

TEST_F(MergerTest, BlendFactorsAndOperations) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11RenderTargetView* target = Target(2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, &colour);
    context_->OMSetRenderTargets(1, &target, nullptr);
    Pipeline(2, 2);
    const float src[4] = {0.5f, 0.25f, 1.0f, 0.25f};
    const float dst[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.1f};
    struct Case {
        D3D11_BLEND srcBlend, destBlend;
        D3D11_BLEND_OP op;
        float red, alpha; // results for red and alpha (alpha uses the same factors and op)
    };
    const Case cases[] = {
        {D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0.5f, 0.25f},
        {D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 0.3125f, 0.4375f},
        {D3D11_BLEND_SRC_COLOR, D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_OP_ADD, 0.375f, 0.4375f},
        {D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_OP_ADD, 0.375f, 0.375f},
        {D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_OP_ADD, 0.3125f, 0.375f},
        {D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 0.375f, 0.75f},
        {D3D11_BLEND_BLEND_FACTOR, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_OP_ADD, 0.375f, 0.475f},
        {D3D11_BLEND_SRC1_COLOR, D3D11_BLEND_INV_SRC1_ALPHA, D3D11_BLEND_OP_ADD, 0.4375f, 0.4375f},
        {D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_SUBTRACT, 0.25f, -0.25f},
        {D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, -0.25f, 0.25f},
        {D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_MIN, 0.25f, 0.25f},
        {D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_MAX, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        context_->ClearRenderTargetView(target, dst);
        D3D11_BLEND_DESC desc{};
        // Alpha takes the alpha form of colour factors (the device refuses colour factors there).
        auto alphaOf = [](D3D11_BLEND blend) {
            switch (blend) {
            case D3D11_BLEND_SRC_COLOR:
                return D3D11_BLEND_SRC_ALPHA;
            case D3D11_BLEND_INV_SRC_COLOR:
                return D3D11_BLEND_INV_SRC_ALPHA;
            case D3D11_BLEND_DEST_COLOR:
                return D3D11_BLEND_DEST_ALPHA;
            case D3D11_BLEND_INV_DEST_COLOR:
                return D3D11_BLEND_INV_DEST_ALPHA;
            case D3D11_BLEND_SRC1_COLOR:
                return D3D11_BLEND_SRC1_ALPHA;
            case D3D11_BLEND_INV_SRC1_COLOR:
                return D3D11_BLEND_INV_SRC1_ALPHA;
            default:
                return blend;
            }
        };
        desc.RenderTarget[0] = {
            TRUE, c.srcBlend, c.destBlend, c.op, alphaOf(c.srcBlend), alphaOf(c.destBlend), c.op, 0xF};
        BlendState(desc, factor);
        Draw(Rect(0, 0, 2, 2, 0, src), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        EXPECT_FLOAT_EQ(ReadFloat(colour, 0, 0, 0), c.red) << "blend " << c.srcBlend << "/" << c.destBlend;
        EXPECT_FLOAT_EQ(ReadFloat(colour, 0, 0, 3), c.alpha) << "blend " << c.srcBlend << "/" << c.destBlend;
    }
}

TEST_F(MergerTest, OverBlendIntoByteTargetsAgreesAcrossChannelOrdersAndWriteMasks) {
    // The over blend into 8-bit targets with every channel written has its own path; partial
    // masks take the general one, and the other channel order must store the same values.
    // Colours leave 0..1 on purpose (the clamps) and vary across the target (the rounding).
    const float dst[4] = {0.3f, 0.6f, 0.9f, 0.4f};
    const float a[4] = {1.5f, -0.25f, 0.3f, 0.6f};
    const float b[4] = {0.2f, 0.9f, 0.55f, 1.25f};
    const float c[4] = {0.0f, 0.5f, 1.0f, -0.5f};
    auto draw = [&](DXGI_FORMAT format, UINT8 mask) {
        ID3D11Texture2D* colour = nullptr;
        ID3D11RenderTargetView* target = Target(16, 8, format, &colour);
        context_->OMSetRenderTargets(1, &target, nullptr);
        Pipeline(16, 8);
        context_->ClearRenderTargetView(target, dst);
        D3D11_BLEND_DESC desc{};
        desc.RenderTarget[0] = {TRUE,
                                D3D11_BLEND_SRC_ALPHA,
                                D3D11_BLEND_INV_SRC_ALPHA,
                                D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_ONE,
                                D3D11_BLEND_ZERO,
                                D3D11_BLEND_OP_ADD,
                                mask};
        BlendState(desc);
        Draw({At(0, 0, 0, a), At(16, 0, 0, b), At(0, 8, 0, c), At(16, 0, 0, b), At(16, 8, 0, a),
              At(0, 8, 0, c)},
             D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        std::vector<uint8_t> bytes(16 * 8 * 4);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x)
                std::memcpy(&bytes[(y * 16 + x) * 4], colour->ElementAt(0, x, y, 0), 4);
        return bytes;
    };
    const std::vector<uint8_t> full = draw(DXGI_FORMAT_R8G8B8A8_UNORM, 0xF);
    const std::vector<uint8_t> swapped = draw(DXGI_FORMAT_B8G8R8A8_UNORM, 0xF);
    const std::vector<uint8_t> colourOnly = draw(DXGI_FORMAT_R8G8B8A8_UNORM, 0x7);
    const std::vector<uint8_t> alphaOnly = draw(DXGI_FORMAT_R8G8B8A8_UNORM, 0x8);
    int blended = 0;
    for (size_t i = 0; i < full.size(); i += 4) {
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(full[i + k], colourOnly[i + k]) << "pixel " << i / 4 << " channel " << k;
            EXPECT_EQ(full[i + k], swapped[i + 2 - k]) << "pixel " << i / 4 << " channel " << k;
        }
        EXPECT_EQ(full[i + 3], alphaOnly[i + 3]) << "pixel " << i / 4;
        EXPECT_EQ(full[i + 3], swapped[i + 3]) << "pixel " << i / 4;
        blended += full[i] != 77 || full[i + 1] != 153; // the cleared 0.3 and 0.6
    }
    EXPECT_GT(blended, 100);
}

TEST_F(MergerTest, IndependentBlendWriteMasksAndTheSampleMask) {
    ID3D11Texture2D* colours[2] = {};
    ID3D11RenderTargetView* targets[2] = {Target(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, &colours[0]),
                                          Target(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, &colours[1])};
    context_->OMSetRenderTargets(2, targets, nullptr);
    Pipeline(2, 2);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float src[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (ID3D11RenderTargetView* view : targets) context_->ClearRenderTargetView(view, grey);
    D3D11_BLEND_DESC desc{};
    desc.IndependentBlendEnable = TRUE;
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_OP_REV_SUBTRACT,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_ALPHA};
    desc.RenderTarget[1] = {
        FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
        D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_GREEN};
    BlendState(desc);
    Draw(Rect(0, 0, 2, 2, 0, src), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const uint8_t* first = colours[0]->ElementAt(0, 1, 1, 0);
    const uint8_t* second = colours[1]->ElementAt(0, 1, 1, 0);
    EXPECT_EQ(first[0], 0);     // 0.5 - 1 clamps to 0
    EXPECT_EQ(first[1], 0x80);  // masked
    EXPECT_EQ(first[3], 0xFF);  // alpha: ONE x 1 + ZERO
    EXPECT_EQ(second[0], 0x80); // masked
    EXPECT_EQ(second[1], 0xFF); // no blending
    // A sample mask without sample 0 writes nothing.
    for (ID3D11RenderTargetView* view : targets) context_->ClearRenderTargetView(view, grey);
    BlendState(desc, nullptr, 0xFFFFFFFE);
    Draw(Rect(0, 0, 2, 2, 0, src), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(colours[1]->ElementAt(0, 0, 0, 0)[1], 0x80);
}

TEST_F(MergerTest, SrgbTargetsStoreEncodedValuesAndBlendInLinear) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11RenderTargetView* target = Target(256, 1, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, &colour);
    context_->OMSetRenderTargets(1, &target, nullptr);
    Pipeline(256, 1);
    // Every stored value survives decode, blend (ZERO, ONE) and encode unchanged.
    std::vector<uint8_t> bytes(256 * 4);
    for (UINT i = 0; i < 256; ++i)
        for (UINT c = 0; c < 4; ++c) bytes[i * 4 + c] = static_cast<uint8_t>(i);
    context_->UpdateSubresource(colour, 0, nullptr, bytes.data(), 256 * 4, 0);
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_OP_ADD,
                            0xF};
    BlendState(desc);
    Draw(Rect(0, 0, 256, 1, 0, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    for (UINT i = 0; i < 256; ++i) ASSERT_EQ(colour->ElementAt(0, i, 0, 0)[0], i) << "value " << i;
    // Linear 0.5 is stored as 188; adding linear 0.25 twice gives 188 again, not 0.5 + 0.5 encoded.
    const float half[4] = {0.5f, 0.25f, 0.0f, 0.5f};
    context_->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    Draw(Rect(0, 0, 1, 1, 0, half), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(colour->ElementAt(0, 0, 0, 0)[0], 188);
    EXPECT_EQ(colour->ElementAt(0, 0, 0, 0)[3], 128); // alpha is linear
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_OP_ADD,
                            0xF};
    BlendState(desc);
    context_->ClearRenderTargetView(target, std::array<float, 4>{0, 0, 0, 0}.data());
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    Draw(Rect(0, 0, 1, 1, 0, quarter), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Draw(Rect(0, 0, 1, 1, 0, quarter), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(colour->ElementAt(0, 0, 0, 0)[0], 188);
}

TEST_F(MergerTest, RenderTargetFormatsStoreTheirEncoding) {
    struct Case {
        DXGI_FORMAT format;
        float value;
        float expected; // decoded back
    };
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_SNORM, -2.0f, -1.0f},        {DXGI_FORMAT_R16G16B16A16_UINT, 300.7f, 300.0f},
        {DXGI_FORMAT_R8G8B8A8_SINT, -5.0f, -5.0f},         {DXGI_FORMAT_R11G11B10_FLOAT, 0.5f, 0.5f},
        {DXGI_FORMAT_R10G10B10A2_UNORM, 1.5f, 1.0f},       {DXGI_FORMAT_R16G16_FLOAT, 3.25f, 3.25f},
        {DXGI_FORMAT_B8G8R8A8_UNORM, 0.2f, 51.0f / 255.0f}};
    for (const Case& c : cases) {
        ID3D11Texture2D* colour = nullptr;
        ID3D11RenderTargetView* target = Target(2, 2, c.format, &colour);
        context_->OMSetRenderTargets(1, &target, nullptr);
        Pipeline(2, 2);
        const float value[4] = {c.value, c.value, c.value, 1.0f};
        Draw(Rect(0, 0, 2, 2, 0, value), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        float decoded[4];
        DecodeColor(c.format, colour->ElementAt(0, 1, 1, 0), decoded);
        EXPECT_FLOAT_EQ(decoded[0], c.expected) << "format " << c.format;
    }
}

TEST_F(MergerTest, DepthBiasMovesTheStoredDepth) {
    ID3D11Texture2D* colour = nullptr;
    ID3D11Texture2D* depth = nullptr;
    ID3D11RenderTargetView* target = Target(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
    ID3D11DepthStencilView* view = Depth(4, 4, DXGI_FORMAT_D16_UNORM, &depth);
    context_->OMSetRenderTargets(1, &target, view);
    Pipeline(4, 4);
    DepthState(DepthOnly(D3D11_COMPARISON_ALWAYS));
    auto stored = [&] {
        uint16_t value;
        std::memcpy(&value, depth->ElementAt(0, 1, 1, 0), 2);
        return value;
    };
    SetState(D3D11_CULL_NONE, FALSE, FALSE, TRUE, 100);
    Draw(Rect(0, 0, 4, 4, 0.5f, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(stored(), std::lround((0.5 + 100.0 / 65536.0) * 65535.0)); // 100 units of 2^-16
    // Slope-scaled: a plane rising 1/64 per pixel with slope factor 2 adds 1/32, clamped at 0.01.
    SetState(D3D11_CULL_NONE, FALSE, FALSE, TRUE, 0, 2.0f, 0.01f);
    Draw({At(0, 0, 0.5f, kWhite), At(64, 0, 1.5f, kWhite), At(0, 64, 0.5f, kWhite)},
         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const double expected = (0.5 + 1.5 / 64.0 + 0.01) * 65535.0;
    EXPECT_NEAR(stored(), expected, 1.0);
}

// Colours from the primitive id, blended: draw order matters in every tile.
bool IdColour(const PixelStageInput& in, PixelStageOutput& out) {
    const float t = static_cast<float>(in.primitiveId % 17) / 16.0f;
    out.targets[0] = {{in.varyings[0].v[0] * t, in.varyings[0].v[1], 1.0f - t, 0.6f}};
    return true;
}

TEST_F(MergerTest, TheSameFrameForAnyThreadCount) {
    CpuStages stages;
    stages.vertex = &PassThrough;
    stages.pixel = &IdColour;
    stages.varyingCount = 1;
    RegisterCpuStages(203, stages);
    ID3D11Texture2D* colour = nullptr;
    ID3D11Texture2D* depth = nullptr;
    ID3D11RenderTargetView* target = Target(300, 200, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
    ID3D11DepthStencilView* view = Depth(300, 200, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
    context_->OMSetRenderTargets(1, &target, view);
    Pipeline(300, 200, 203);
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_SRC_ALPHA,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            0xF};
    BlendState(desc);
    DepthState(DepthOnly(D3D11_COMPARISON_LESS_EQUAL));
    std::vector<Vertex> vertices;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 600; ++i) {
        const float cx = next() * 340 - 20, cy = next() * 240 - 20, size = 4 + next() * 80, z = next();
        const float color[4] = {next(), next(), next(), 1.0f};
        for (int k = 0; k < 3; ++k)
            vertices.push_back(
                At(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size, z, color, 0.5f + next()));
    }
    // A list long enough to be set up on several threads, with triangles crossing the near plane
    // (clipping adds vertices, so those are set up in order on the calling thread).
    std::vector<Vertex> many;
    for (int i = 0; i < 9000; ++i) {
        const float cx = next() * 300, cy = next() * 200, size = 3 + next() * 8;
        const float color[4] = {next(), next(), next(), 1.0f};
        for (int k = 0; k < 3; ++k)
            many.push_back(At(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size, next() * 1.3f - 0.15f,
                              color, 0.5f + next()));
    }
    // And one with none: the set-up chunks' lists are then read in place, in order.
    std::vector<Vertex> unclipped;
    for (int i = 0; i < 9000; ++i) {
        const float cx = next() * 300, cy = next() * 200, size = 3 + next() * 8;
        const float color[4] = {next(), next(), next(), 0.7f};
        for (int k = 0; k < 3; ++k)
            unclipped.push_back(At(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size,
                                   0.05f + next() * 0.9f, color, 0.5f + next()));
    }
    std::vector<uint64_t> hashes;
    for (UINT threads : {1u, 2u, 8u}) {
        SetRasterThreads(threads);
        const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        context_->ClearRenderTargetView(target, clear);
        context_->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, 1.0f, 0);
        Draw(vertices, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Draw(many, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Draw(unclipped, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        uint64_t hash = 1469598103934665603ull;
        for (UINT y = 0; y < 200; ++y)
            for (UINT x = 0; x < 300 * 4; ++x)
                hash = (hash ^ colour->ElementAt(0, 0, y, 0)[x]) * 1099511628211ull;
        hashes.push_back(hash);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], hashes[2]);
    EXPECT_NE(colour->ElementAt(0, 150, 100, 0)[2], 77); // something was drawn over the clear

    SetRasterThreads(0);
    ID3D11Device* single = nullptr;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_SINGLETHREADED, &level, 1, D3D11_SDK_VERSION, &single,
                                nullptr, nullptr),
              S_OK);
    EXPECT_EQ(RasterThreadCount(single), 1u);
    single->Release();
}

// A cloud of camera-facing quads blended onto a half-float target over part of a larger one,
// tested against a stored depth without writing it: tiles of very different cost, taken densest
// first by however many threads there are. The bytes must still be one thread's.
TEST_F(MergerTest, ASpriteCloudBlendsTheSameAtAnyThreadCount) {
    CpuStages stages;
    stages.vertex = &PassThrough;
    stages.pixel = &IdColour;
    stages.varyingCount = 1;
    RegisterCpuStages(207, stages);
    constexpr UINT kWidth = 480, kHeight = 270;
    ID3D11Texture2D* colour = nullptr;
    ID3D11Texture2D* depth = nullptr;
    ID3D11RenderTargetView* target = Target(kWidth, kHeight, DXGI_FORMAT_R16G16B16A16_FLOAT, &colour);
    ID3D11DepthStencilView* view = Depth(kWidth, kHeight, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
    context_->OMSetRenderTargets(1, &target, view);
    Pipeline(kWidth, kHeight, 207);
    SetState(D3D11_CULL_NONE);
    DepthState(DepthOnly(D3D11_COMPARISON_LESS_EQUAL, false));
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Quads as the sprites come: two triangles over four corners, sizes from a few pixels to
    // most of the cloud, some behind the stored depth, a few reaching past the target's edge.
    std::vector<Vertex> quads;
    for (int i = 0; i < 90; ++i) {
        const float cx = 300 + next() * 150, cy = 40 + next() * 140, half = 2 + next() * 40, z = next();
        const float color[4] = {next() * 3.0f, next(), next(), 0.2f + next() * 0.8f};
        const Vertex a = At(cx - half, cy - half, z, color), b = At(cx + half, cy - half, z, color);
        const Vertex c = At(cx - half, cy + half, z, color), d = At(cx + half, cy + half, z, color);
        quads.insert(quads.end(), {a, b, c, c, b, d});
    }
    const D3D11_BLEND alphaOrOne[2] = {D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE};
    for (const D3D11_BLEND destination : alphaOrOne) {
        D3D11_BLEND_DESC desc{};
        desc.RenderTarget[0] = {
            TRUE,        D3D11_BLEND_SRC_ALPHA, destination, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
            destination, D3D11_BLEND_OP_ADD,    0xF};
        BlendState(desc);
        std::vector<std::vector<uint8_t>> frames;
        for (UINT threads : {1u, 2u, 4u, 13u}) {
            SetRasterThreads(threads);
            const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            context_->ClearRenderTargetView(target, clear);
            context_->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, 0.7f, 0);
            Draw(quads, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            std::vector<uint8_t> bytes;
            for (UINT y = 0; y < kHeight; ++y) {
                const uint8_t* row = colour->ElementAt(0, 0, y, 0);
                bytes.insert(bytes.end(), row, row + kWidth * 8);
            }
            frames.push_back(std::move(bytes));
        }
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_TRUE(frames[i] == frames[0]) << "blend " << destination << ", run " << i;
        // Drawn over the clear inside the cloud, not outside it.
        EXPECT_NE(std::memcmp(colour->ElementAt(0, 375, 110, 0), colour->ElementAt(0, 10, 10, 0), 8), 0);
    }
    SetRasterThreads(0);
}

// The early depth test refuses pixels before shading and skips whole blocks behind the stored
// depth; an enabled stencil that keeps everything forces the test after shading. Both orders
// must leave the same bytes, for slanted planes that cut through each other inside blocks and
// for a redraw of the same triangles at equal depth.
// The colour mixed with every other input the pixel stage is handed (its place in the quad, its
// centre, depth and w, the face, the primitive and the derivatives), so that two paths handing
// pixels over differently draw different bytes; negative alpha discards.
bool WriteInputs(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 c = in.varyings[0], dx = Ddx(in, 0), dy = Ddy(in, 0);
    const float place =
        0.125f * static_cast<float>(in.quadIndex) + 0.01f * static_cast<float>(in.primitiveId % 8);
    const float centre = std::fmod(in.position[0] * 0.37f + in.position[1] * 0.11f, 0.25f);
    out.targets[0] = {
        {c.v[0] * 0.5f + place + dx.v[0] * 4.0f, c.v[1] * 0.5f + centre + dy.v[1] * 4.0f,
         c.v[2] * 0.5f + in.position[2] * 0.25f + in.position[3] * 0.0625f + (in.frontFace ? 0.1f : 0.0f),
         c.v[3]}};
    return c.v[3] >= 0.0f;
}

TEST_F(MergerTest, EarlyDepthRefusalChangesNoByte) {
    constexpr UINT kW = 256, kH = 192;
    constexpr UINT kInputsProgram = 213;
    CpuStages stages;
    stages.vertex = &PassThrough;
    stages.pixel = &WriteInputs;
    stages.varyingCount = 1;
    RegisterCpuStages(kInputsProgram, stages);
    ID3D11Texture2D* depth = nullptr;
    ID3D11DepthStencilView* view = Depth(kW, kH, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<Vertex> vertices;
    for (int i = 0; i < 60; ++i) {
        // Even triangles are flat (whole blocks at one stored depth), odd ones slanted; colours
        // and alpha reach past 0..1 so the sources' and the targets' clamps are compared too.
        const float color[4] = {next() * 1.6f - 0.3f, next() * 1.6f - 0.3f, next(), next() * 1.4f - 0.2f},
                    flat = next();
        for (int k = 0; k < 3; ++k)
            vertices.push_back(
                At(next() * 360 - 50, next() * 290 - 50, i % 2 == 0 ? flat : next(), color, 0.5f + next()));
    }
    const float redraw[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    for (size_t v = 0; v < 180; ++v) {
        Vertex again = vertices[v];
        std::memcpy(again.color, redraw, sizeof(redraw));
        vertices.push_back(again);
    }
    // The inputs' program in one channel order: the order does not change what a pixel is handed.
    for (const auto& [program, format] : {std::pair{kColorProgram, DXGI_FORMAT_R8G8B8A8_UNORM},
                                          std::pair{kColorProgram, DXGI_FORMAT_B8G8R8A8_UNORM},
                                          std::pair{kInputsProgram, DXGI_FORMAT_R8G8B8A8_UNORM}}) {
        Pipeline(kW, kH, program);
        ID3D11Texture2D* colour = nullptr;
        ID3D11RenderTargetView* target = Target(kW, kH, format, &colour);
        context_->OMSetRenderTargets(1, &target, view);
        for (const BOOL blended : {TRUE, FALSE}) {
            D3D11_BLEND_DESC blend{};
            blend.RenderTarget[0] = {
                blended,         D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                D3D11_BLEND_ONE, D3D11_BLEND_ZERO,      D3D11_BLEND_OP_ADD,        0xF};
            BlendState(blend);
            for (const D3D11_COMPARISON_FUNC func : {D3D11_COMPARISON_LESS, D3D11_COMPARISON_LESS_EQUAL}) {
                std::vector<std::vector<uint8_t>> frames;
                for (const bool stencil : {false, true}) {
                    D3D11_DEPTH_STENCIL_DESC desc = DepthOnly(func);
                    desc.StencilEnable = stencil;
                    DepthState(desc);
                    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                    context_->ClearRenderTargetView(target, clear);
                    context_->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
                    Draw(vertices, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
                    std::vector<uint8_t> bytes;
                    for (ID3D11Texture2D* texture : {colour, depth})
                        for (UINT y = 0; y < kH; ++y)
                            bytes.insert(bytes.end(), texture->ElementAt(0, 0, y, 0),
                                         texture->ElementAt(0, 0, y, 0) + kW * 4);
                    frames.push_back(std::move(bytes));
                }
                EXPECT_TRUE(frames[0] == frames[1]) << "program " << program << " format " << format
                                                    << " blended " << blended << " func " << func;
            }
        }
    }
}

// A quad's over blend has an SSE2 and an AVX2 form, chosen by the processor: the same bytes for
// sources past 0..1, NaN, infinities and signed zeros, in both channel orders, and no byte
// beside the quad's two pixels a row touched.
TEST(MergerQuadTest, TheQuadOverBlendGivesTheSameBytesWithOrWithoutAvx2) {
    if (!detail::HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
    const float nan = std::nanf(""), inf = INFINITY;
    const float special[] = {nan, inf, -inf, -0.0f, 0.0f, 1.0f, 0.5f, -0.25f, 1.5f, 1e-30f, 0.99999994f};
    uint32_t seed = 4242;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr size_t kPitch = 12; // two pixels and four bytes the quad must not touch
    int differing = 0;
    for (int round = 0; round < 20000; ++round) {
        alignas(16) float source[4][4];
        for (auto& pixel : source)
            for (float& channel : pixel)
                channel = next() % 4 == 0 ? special[next() % std::size(special)]
                                          : static_cast<float>(next()) / 8388608.0f - 0.5f;
        uint8_t pixels[2 * kPitch];
        for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(next());
        const int order = round & 1;
        uint8_t sse[2 * kPitch], avx[2 * kPitch];
        std::memcpy(sse, pixels, sizeof(pixels));
        std::memcpy(avx, pixels, sizeof(pixels));
        detail::BlendOverQuadSse2(order, source, sse, kPitch);
        detail::BlendOverQuadAvx2(order, source, avx, kPitch);
        ASSERT_EQ(std::memcmp(sse, avx, sizeof(sse)), 0) << "round " << round;
        for (size_t row = 0; row < 2; ++row)
            ASSERT_EQ(std::memcmp(sse + row * kPitch + 8, pixels + row * kPitch + 8, 4), 0)
                << "round " << round;
        differing += std::memcmp(sse, pixels, sizeof(pixels)) != 0;
    }
    EXPECT_GT(differing, 19000); // the blend wrote something
}

// Each group sums its threads' ids in group-shared memory; the first thread writes the sum.
void SumGroup(const ComputeGroup& group) {
    auto* shared = reinterpret_cast<UINT*>(group.groupShared);
    const UINT count = group.threads[0];
    for (UINT t = 0; t < count; ++t) shared[t] = group.groupId[0] * count + t;
    UINT sum = 0;
    for (UINT t = 0; t < count; ++t) sum += shared[t];
    ID3D11Resource* buffer = group.bound.uavs[0]->Resource();
    std::memcpy(buffer->Bytes() + group.groupId[0] * 4, &sum, 4);
}

// Pixels count themselves into a UAV as well as writing their colour.
bool CountIntoUav(const PixelStageInput& in, PixelStageOutput& out) {
    ID3D11Resource* buffer = in.bound.uavs[1]->Resource();
    const UINT x = static_cast<UINT>(in.position[0]);
    UINT value;
    std::memcpy(&value, buffer->Bytes() + x * 4, 4);
    ++value;
    std::memcpy(buffer->Bytes() + x * 4, &value, 4);
    out.targets[0] = in.varyings[0];
    return true;
}

// Groups that run apart: each writes its own word and hands its number on as its result; the
// fold sees the results in group order and writes where they came in order.
void OwnWord(const ComputeGroup& group) {
    const UINT i = group.groupId[0] + 37 * (group.groupId[1] + 3 * group.groupId[2]);
    const UINT value = i * 7 + group.groupShared[0]; // shared memory starts zeroed
    group.groupShared[0] = 0xFF;
    std::memcpy(group.bound.uavs[0]->Resource()->Bytes() + i * 4, &value, 4);
    std::memcpy(group.result, &i, 4);
}
void FoldInOrder(const ComputeGroup& group, const uint8_t* results, uint64_t groups) {
    UINT inOrder = 0;
    for (uint64_t i = 0; i < groups; ++i) {
        UINT value;
        std::memcpy(&value, results + i * 8, 4);
        inOrder += value == i ? 1u : 0u;
    }
    std::memcpy(group.bound.uavs[1]->Resource()->Bytes(), &inOrder, 4);
}

TEST_F(MergerTest, GroupsThatRunApartWriteTheSameAtAnyThreadCount) {
    CpuStages stages;
    stages.compute = &OwnWord;
    stages.groupSharedBytes = 4;
    stages.groupsApart = true;
    stages.groupResultBytes = 8;
    stages.results = &FoldInOrder;
    RegisterCpuStages(206, stages);
    ShaderProgram program;
    program.type = D3D11_SHVER_COMPUTE_SHADER;
    program.cpuProgram = 206;
    const std::vector<uint8_t> code = WriteShaderBlob(program);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(device_->CreateComputeShader(code.data(), code.size(), nullptr, &shader), S_OK);
    constexpr UINT kGroups = 37 * 3 * 2;
    ID3D11UnorderedAccessView* views[2];
    ID3D11Buffer* buffers[2];
    for (int b = 0; b < 2; ++b) {
        buffers[b] = Buffer(kGroups * 4, D3D11_BIND_UNORDERED_ACCESS);
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
        desc.Buffer = {0, kGroups, 0};
        views[b] = MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(buffers[b], &desc, v);
        });
    }
    context_->CSSetShader(Own(shader), nullptr, 0);
    context_->CSSetUnorderedAccessViews(0, 2, views, nullptr);
    WorkTotals before;
    ReadWorkTotals(&before);
    for (UINT threads : {1u, 2u, 4u, 13u}) {
        SetRasterThreads(threads);
        std::memset(buffers[0]->Bytes(), 0, kGroups * 4);
        context_->Dispatch(37, 3, 2);
        for (UINT i = 0; i < kGroups; ++i) {
            UINT value;
            std::memcpy(&value, buffers[0]->Bytes() + i * 4, 4);
            ASSERT_EQ(value, i * 7) << threads << " threads, group " << i;
        }
        UINT inOrder;
        std::memcpy(&inOrder, buffers[1]->Bytes(), 4);
        EXPECT_EQ(inOrder, kGroups) << threads << " threads";
    }
    SetRasterThreads(0);
    // The work profile counted the four dispatches under their program, within the totals.
    WorkTotals after;
    ReadWorkTotals(&after);
    const WorkTotals work = WorkDifference(after, before);
    EXPECT_EQ(work.rows[206].calls, 4u);
    EXPECT_GT(work.rows[206].wallNs, 0u);
    EXPECT_GE(work.wallNs, work.rows[206].wallNs);
    EXPECT_GE(work.capacityNs, work.rows[206].wallNs);
}

TEST_F(MergerTest, ComputeGroupsAndPixelsWriteUnorderedAccessViews) {
    CpuStages stages;
    stages.compute = &SumGroup;
    stages.groupSharedBytes = 64 * 4;
    RegisterCpuStages(204, stages);
    ShaderProgram program;
    program.type = D3D11_SHVER_COMPUTE_SHADER;
    program.cpuProgram = 204;
    program.threadGroup[0] = 64;
    program.threadGroup[1] = program.threadGroup[2] = 1;
    const std::vector<uint8_t> code = WriteShaderBlob(program);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(device_->CreateComputeShader(code.data(), code.size(), nullptr, &shader), S_OK);
    auto uavBuffer = [&](UINT elements) {
        ID3D11Buffer* buffer = Buffer(elements * 4, D3D11_BIND_UNORDERED_ACCESS);
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_R32_UINT;
        desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        desc.Buffer = {0, elements, 0};
        auto* view = MakeView<ID3D11UnorderedAccessView>([&](ID3D11UnorderedAccessView** v) {
            return device_->CreateUnorderedAccessView(buffer, &desc, v);
        });
        return std::make_pair(buffer, view);
    };
    auto [sums, sumsView] = uavBuffer(4);
    context_->CSSetShader(Own(shader), nullptr, 0);
    context_->CSSetUnorderedAccessViews(0, 1, &sumsView, nullptr);
    context_->Dispatch(4, 1, 1);
    for (UINT g = 0; g < 4; ++g) {
        UINT sum;
        std::memcpy(&sum, sums->Bytes() + g * 4, 4);
        EXPECT_EQ(sum, 64 * 64 * g + 63 * 32) << "group " << g;
    }

    stages = {};
    stages.vertex = &PassThrough;
    stages.pixel = &CountIntoUav;
    stages.varyingCount = 1;
    RegisterCpuStages(205, stages);
    auto [counts, countsView] = uavBuffer(8);
    ID3D11Texture2D* colour = nullptr;
    ID3D11RenderTargetView* target = Target(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
    context_->OMSetRenderTargetsAndUnorderedAccessViews(1, &target, nullptr, 1, 1, &countsView, nullptr);
    Pipeline(8, 8, 205);
    SetRasterThreads(1); // the program's counting is not atomic
    Draw(Rect(0, 0, 8, 3, 0, kWhite), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    UINT column;
    std::memcpy(&column, counts->Bytes() + 5 * 4, 4);
    EXPECT_EQ(column, 3u);
    EXPECT_EQ(colour->ElementAt(0, 5, 2, 0)[0], 0xFF);
}

} // namespace
} // namespace d3d11::testing
