/*
 * Follows render state from compact control records to the packets on a command list. The first
 * tests need no device and check the bytes of the records, the keys hashed from them and their
 * translation into Direct3D descriptions. The fixture then flushes state blocks with a hook in
 * place that captures each packet, so a test sees what was recorded, while the shim's call counts
 * show how often the device was asked to create an object. Together they separate three cases: a
 * new object, a cached object bound again, and a state that is already bound and records nothing.
 */
#include "render/dx11/dx_render_state.h"

#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace dx_render_state_test {

struct Recorded {
    DxCommandList* list;
    DxStatePacket packet;
};
// Global because the record hook is a plain function. The fixture empties it before each test, and
// tests clear it between steps.
std::vector<Recorded> g_stateRecorded;

// Stores a copy of the packet, so it can be read after the flush has returned.
void RecordHook(DxCommandList* list, const DxStatePacket& packet) {
    g_stateRecorded.push_back({list, packet});
}

// Records are compared as raw bytes because their keys are hashed from those bytes: a field in
// another place would change the keys.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return {p, p + size};
}

TEST(DxRenderStateRecords, DefaultsSettersAndKeys) {
    DxBlendControl blend{};
    blend.Init();
    EXPECT_EQ(Bytes(&blend, 8), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 0}));
    blend.SetSeparateAlpha(false);
    // The arguments are source, operation, destination, but the record stores source, destination,
    // operation: 4, 1, 5 becomes 4, 5, 1. With separate alpha off, the same triple is also written
    // to the alpha half.
    blend.SetColorEquation(4, 1, 5);
    EXPECT_EQ(Bytes(&blend, 8), (std::vector<uint8_t>{0, 0, 4, 5, 1, 4, 5, 1}));
    blend.SetSeparateAlpha(true);
    // With separate alpha on, only the colour triple changes, and alpha keeps 4, 5, 1 from the
    // call before.
    blend.SetColorEquation(2, 3, 9);
    EXPECT_EQ(Bytes(&blend, 8), (std::vector<uint8_t>{1, 0, 2, 9, 3, 4, 5, 1}));

    DxRasterControl raster{};
    raster.InitDefault();
    const float zero = 0.0f;
    std::vector<uint8_t> expected = {0, 1, 2, 2};
    const std::vector<uint8_t> zeroBytes = Bytes(&zero, 4);
    // The three floats sit between two groups of four bytes, 4 + 12 + 4 = 20 in all.
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), zeroBytes.begin(), zeroBytes.end());
    expected.insert(expected.end(), {1, 0, 0, 0});
    EXPECT_EQ(Bytes(&raster, 20), expected);

    DxDepthStencilControl ds{};
    ds.Init();
    EXPECT_EQ(Bytes(&ds, 17), (std::vector<uint8_t>{1, 1, 4, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}));
    // With separate stencil off, one call sets both faces: the front operations are bytes 6 to 8,
    // the back ones bytes 9 to 11. The compare codes are bytes 4 and 5.
    ds.SetStencilOps(1, 3, 5);
    ds.SetStencilCompare(2);
    EXPECT_EQ(Bytes(&ds.bytes[4], 8), (std::vector<uint8_t>{2, 2, 1, 3, 5, 1, 3, 5}));
    ds.bytes[DxDepthStencilControl::kSeparateStencil] = 1;
    // Once separate stencil is on, this call writes the back face only: the front keeps 1, 3, 5
    // and the back becomes 6, 7, 8.
    ds.SetStencilOps(6, 7, 8);
    ds.SetBackStencilCompare(3);
    EXPECT_EQ(Bytes(&ds.bytes[4], 8), (std::vector<uint8_t>{2, 3, 1, 3, 5, 6, 7, 8}));
    ds.CopyFrontToBack();
    EXPECT_EQ(Bytes(&ds.bytes[9], 3), (std::vector<uint8_t>{1, 3, 5}));

    // Keys: h = (h + b) * 1025, h ^= h >> 6 over the bytes, from 0, no final mixing.
    const uint8_t record[3] = {1, 0, 255};
    // Works out the key independently of DxStateKey. The first byte, 1, gives 1025, and 1025 ^
    // (1025 >> 6) = 1025 ^ 16 = 1041, which goes into the next round.
    uint64_t h = 0;
    for (uint8_t b : record) {
        h = (h + b) * 1025;
        h ^= h >> 6;
    }
    EXPECT_EQ(DxStateKey(record, 3), h);
    DxBlendControl controls[8];
    for (DxBlendControl& c : controls) c.Init();
    // The blend key covers eight records of 8 bytes followed by the 4 bytes of the write mask.
    // Equal blend records with different masks therefore hash different input.
    uint8_t all[68];
    std::memcpy(all, controls, 64);
    const uint32_t mask = 0x12345678u;
    std::memcpy(all + 64, &mask, 4);
    EXPECT_EQ(DxBlendKey(controls, mask), DxStateKey(all, 68));
}

TEST(DxRenderStateTables, ConsoleCodesToDirect3D) {
    struct Case {
        uint32_t (*translate)(uint32_t);
        uint32_t code;
        uint32_t value;
    };
    const Case cases[] = {
        {&DxCompareFunc, 4, d3d11::D3D11_COMPARISON_GREATER},   {&DxCompareFunc, 7, d3d11::D3D11_COMPARISON_ALWAYS},
        {&DxCompareFunc, 8, d3d11::D3D11_COMPARISON_NEVER},     {&DxStencilOp, 2, d3d11::D3D11_STENCIL_OP_KEEP},
        {&DxStencilOp, 4, d3d11::D3D11_STENCIL_OP_REPLACE},     {&DxStencilOp, 9, d3d11::D3D11_STENCIL_OP_DECR},
        {&DxStencilOp, 10, d3d11::D3D11_STENCIL_OP_KEEP},       {&DxBlendFactor, 11, d3d11::D3D11_BLEND_ZERO},
        {&DxBlendFactor, 19, d3d11::D3D11_BLEND_BLEND_FACTOR},  {&DxBlendFactor, 20, d3d11::D3D11_BLEND_INV_BLEND_FACTOR},
        {&DxBlendFactor, 18, d3d11::D3D11_BLEND_INV_SRC1_ALPHA}, {&DxBlendFactor, 21, d3d11::D3D11_BLEND_ZERO},
        {&DxBlendOp, 4, d3d11::D3D11_BLEND_OP_REV_SUBTRACT},    {&DxBlendOp, 5, d3d11::D3D11_BLEND_OP_ADD},
    };
    // Codes beyond a table still get a defined value: compare 8 gives NEVER, stencil operation 10
    // gives KEEP, blend factor 21 gives ZERO and blend operation 5 gives ADD.
    for (const Case& c : cases) EXPECT_EQ(c.translate(c.code), c.value) << c.code;

    DxRasterControl raster{};
    raster.InitDefault();
    raster.fillMode = 1;
    raster.cullMode = 1;
    raster.frontFace = 0;
    raster.depthBias = -2.9f;
    raster.depthBiasClamp = 0.5f;
    raster.slopeScaledDepthBias = 1.5f;
    d3d11::D3D11_RASTERIZER_DESC desc = DxTranslateRaster(raster);
    EXPECT_EQ(desc.FillMode, d3d11::D3D11_FILL_WIREFRAME);
    EXPECT_EQ(desc.CullMode, d3d11::D3D11_CULL_FRONT);
    // A frontFace of 0 means counter-clockwise, so the Direct3D flag is the inverse of the code.
    EXPECT_TRUE(desc.FrontCounterClockwise);
    EXPECT_EQ(desc.DepthBias, 0); // bias off: all three zero
    raster.depthBiasEnable = 1;
    desc = DxTranslateRaster(raster);
    // The conversion to an integer cuts toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(desc.DepthBias, -2);
    EXPECT_EQ(desc.SlopeScaledDepthBias, 1.5f);
    raster.depthBias = 1e30f; // no undefined conversion for a bias out of range
    EXPECT_EQ(DxTranslateRaster(raster).DepthBias, INT32_MAX);

    DxDepthStencilControl ds{};
    ds.Init();
    // Writes the codes straight into the record, past the setters, so that each front operation
    // has a value of its own and a mix-up of fail, pass and depth fail would show.
    ds.bytes[DxDepthStencilControl::kFrontFail] = 1;
    ds.bytes[DxDepthStencilControl::kFrontPass] = 3;
    ds.bytes[DxDepthStencilControl::kFrontDepthFail] = 8;
    const d3d11::D3D11_DEPTH_STENCIL_DESC dsDesc = DxTranslateDepthStencil(ds);
    // The compare code comes from Init, which stores 4, and 4 translates to GREATER.
    EXPECT_EQ(dsDesc.DepthFunc, d3d11::D3D11_COMPARISON_GREATER);
    EXPECT_EQ(dsDesc.DepthWriteMask, d3d11::D3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(dsDesc.FrontFace.StencilFailOp, d3d11::D3D11_STENCIL_OP_ZERO);
    EXPECT_EQ(dsDesc.FrontFace.StencilPassOp, d3d11::D3D11_STENCIL_OP_REPLACE);
    EXPECT_EQ(dsDesc.FrontFace.StencilDepthFailOp, d3d11::D3D11_STENCIL_OP_INCR);

    DxBlendControl controls[8];
    for (DxBlendControl& c : controls) c.Init();
    controls[1] = DxBlendControl{{1, 1, 4, 5, 0, 0, 5, 0}};
    // Each target takes four bits of the mask, starting from the low end: 0xA5 gives 5 to target 0
    // and 0xA to target 1.
    const d3d11::D3D11_BLEND_DESC blend = DxTranslateBlend(controls, 0x000000A5u);
    EXPECT_TRUE(blend.IndependentBlendEnable);
    EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, 5);
    EXPECT_EQ(blend.RenderTarget[1].RenderTargetWriteMask, 0xA);
    EXPECT_EQ(blend.RenderTarget[1].SrcBlend, d3d11::D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(blend.RenderTarget[1].DestBlend, d3d11::D3D11_BLEND_INV_SRC_ALPHA);
    // The record has separate alpha on, so the alpha source comes from its own byte, 0, and not
    // from the colour source.
    EXPECT_EQ(blend.RenderTarget[1].SrcBlendAlpha, d3d11::D3D11_BLEND_ZERO);
}

// Starts the device, then installs the hook and resets the counters, in that order, so the objects
// made by DxInitialize do not show up in the counts a test reads.
class DxRenderStateTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(640, 360));
        g_stateRecorded.clear();
        DxCommandList_SetRecordStateHook(&RecordHook);
        d3d11::ResetDiagnostics();
    }
    void TearDown() override {
        DxCommandList_SetRecordStateHook(nullptr);
        // The blocks hold created state objects in their caches. They let go of them before the
        // base class tears down.
        block_.ReleaseCachedObjects();
        other_.ReleaseCachedObjects();
        DxTest::TearDown();
    }
    std::vector<eDxStatePacket> Kinds() const {
        std::vector<eDxStatePacket> kinds;
        for (const Recorded& r : g_stateRecorded) kinds.push_back(r.packet.kind);
        return kinds;
    }
    // Only an identity for the hook to receive. There is no list at this address, so it must not
    // be dereferenced.
    DxCommandList* const list_ = reinterpret_cast<DxCommandList*>(uintptr_t{0x1000});
    DxRenderStateBlock block_;
    DxRenderStateBlock other_;
};

TEST_F(DxRenderStateTest, FlushOrderCachesAndShadow) {
    using K = eDxStatePacket;
    // Without a shader there is no layout to look up, yet a null layout is still recorded, ahead
    // of the three other states.
    block_.Flush(list_, nullptr, nullptr, 0);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::kInputLayout, K::kBlendState, K::kRasterizerState, K::kDepthStencilState}));
    EXPECT_EQ(g_stateRecorded[0].packet.object, nullptr);
    EXPECT_EQ(g_stateRecorded[3].packet.stencilRef, 255);
    EXPECT_EQ(block_.Dirty(), 0);

    // A new frame records all four again (its shadow is clear), but creates nothing new.
    g_stateRecorded.clear();
    block_.ResetState();
    block_.Flush(list_, nullptr, nullptr, 0);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreateBlendState), 1u);
    EXPECT_EQ(Kinds().size(), 4u);
    g_stateRecorded.clear();
    block_.MarkInputLayoutDirty();
    // The blend state is already bound, so this call records nothing, and the Flush after it adds
    // only the input layout that was marked dirty.
    block_.FlushBlendState(list_);
    block_.Flush(list_, nullptr, nullptr, 0);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::kInputLayout}));

    // Only the blend factor changes: a new packet with the same state object.
    g_stateRecorded.clear();
    void* blendBefore = nullptr;
    // The reset makes the next flush record all four states again, which gives the test a blend
    // packet to take the current object from.
    block_.ResetState();
    block_.Flush(list_, nullptr, nullptr, 0);
    for (const Recorded& r : g_stateRecorded)
        if (r.packet.kind == K::kBlendState) blendBefore = r.packet.object;
    g_stateRecorded.clear();
    const float factor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    block_.SetBlendFactor(factor);
    block_.Flush(list_, nullptr, nullptr, 0);
    ASSERT_EQ(Kinds(), (std::vector<K>{K::kBlendState}));
    EXPECT_EQ(g_stateRecorded[0].packet.object, blendBefore);
    EXPECT_EQ(g_stateRecorded[0].packet.blendFactor[0], 0.5f);
    // The blend factor is not part of the cache key. It travels in the packet, so a change of
    // factor needs no new object.
    EXPECT_EQ(block_.CacheSize(K::kBlendState), 1u);

    // Depth-stencil records that differ only in the reference: two entries, two objects.
    g_stateRecorded.clear();
    uint8_t ds[16];
    std::memcpy(ds, block_.DepthStencil().bytes, 16);
    ds[DxDepthStencilControl::kStencilRef] = 3;
    block_.SetDepthStencilControl(ds, 0);
    block_.Flush(list_, nullptr, nullptr, 0);
    ASSERT_EQ(Kinds(), (std::vector<K>{K::kDepthStencilState}));
    EXPECT_EQ(g_stateRecorded[0].packet.stencilRef, 3);
    // The reference is among the hashed bytes, so a new value misses the cache, although Direct3D
    // takes the reference when the state is bound and not when it is created.
    EXPECT_EQ(block_.CacheSize(K::kDepthStencilState), 2u);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreateDepthStencilState), 2u);

    // Another list with the same records keeps a cache of its own.
    other_.Flush(list_, nullptr, nullptr, 0);
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kCreateBlendState), 2u);
}

TEST_F(DxRenderStateTest, InputLayoutFromKeptByteCode) {
    using K = eDxStatePacket;
    const auto layoutCreates = [] { return d3d11::CallCount(d3d11::Method::kCreateInputLayout); };
    d3d11::ShaderProgram program;
    program.type = d3d11::D3D11_SHVER_VERTEX_SHADER;
    program.name = "state";
    for (const char* name : {"POSITION", "TEXCOORD"}) {
        d3d11::ShaderSignatureEntry entry;
        entry.semanticName = name;
        program.inputs.push_back(entry);
    }
    std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
    DxShaderNode shader{};
    shader.inputMask = 0x11;
    // The buffer addresses are plain numbers that only have to differ from null. The unbound first
    // stream is skipped, so streams[1] becomes element 0 of the layout and streams[2] element 1.
    DxVertexStream streams[3] = {};
    streams[0] = {0, 3, 3, 0, 0, 0, 0, nullptr}; // no buffer: not in the layout
    streams[1] = {0, 0, 3, 0, 0, 0, 0, reinterpret_cast<const DxBuffer*>(uintptr_t{64})};
    streams[2] = {3, 0, 2, 12, 1, 1, 2, reinterpret_cast<const DxBuffer*>(uintptr_t{64})};

    // Without kept byte code the device is never asked and nothing is recorded or cached.
    block_.Flush(list_, &shader, streams, 3);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::kBlendState, K::kRasterizerState, K::kDepthStencilState}));
    EXPECT_EQ(layoutCreates(), 0u);
    // The failure must not be cached: the same shader and streams are flushed again below and have
    // to get a real layout then.
    EXPECT_EQ(block_.CacheSize(K::kInputLayout), 0u);

    // With it: one real layout of the two bound streams, made once and recorded once.
    shader.keptBytecode = blob.data();
    shader.size = blob.size();
    g_stateRecorded.clear();
    // The second round marks the layout dirty again, so the block looks it up once more, finds it
    // in the cache and sees that it is already bound. Hence one creation and one packet for two
    // flushes.
    for (int i = 0; i < 2; ++i) {
        block_.MarkInputLayoutDirty();
        block_.Flush(list_, &shader, streams, 3);
    }
    ASSERT_EQ(Kinds(), (std::vector<K>{K::kInputLayout}));
    auto* layout = static_cast<d3d11::ID3D11InputLayout*>(g_stateRecorded[0].packet.object);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->Elements().size(), 2u);
    EXPECT_STREQ(layout->Elements()[1].SemanticName, "TEXCOORD");
    EXPECT_EQ(layout->Elements()[1].InputSlot, 1u);
    EXPECT_EQ(layout->Elements()[1].InputSlotClass, d3d11::D3D11_INPUT_PER_INSTANCE_DATA);
    EXPECT_EQ(layout->Elements()[1].InstanceDataStepRate, 2u);
    EXPECT_EQ(layoutCreates(), 1u);
    EXPECT_EQ(block_.CacheSize(K::kInputLayout), 1u);

    // A stream the device refuses (no format for it): silently no layout, the old one stays bound.
    streams[2].format = 3;
    g_stateRecorded.clear();
    block_.MarkInputLayoutDirty();
    block_.Flush(list_, &shader, streams, 3);
    EXPECT_TRUE(Kinds().empty());
    // The count rises from 1 to 2 because the changed format misses the cache and the device is
    // asked. It refuses, so there is nothing to record.
    EXPECT_EQ(layoutCreates(), 2u);

    // No stream with a buffer: a null layout, recorded every time.
    streams[1].buffer = streams[2].buffer = nullptr;
    for (int i = 0; i < 2; ++i) {
        block_.MarkInputLayoutDirty();
        block_.Flush(list_, &shader, streams, 3);
    }
    // A null layout is not compared with what is already bound, so both rounds record a packet,
    // and neither asks the device.
    EXPECT_EQ(Kinds(), (std::vector<K>{K::kInputLayout, K::kInputLayout}));
    EXPECT_EQ(layoutCreates(), 2u);
    // The bytes belong to blob, so the node drops its pointer to them before both go out of scope.
    shader.keptBytecode = nullptr;
}

TEST_F(DxRenderStateTest, SamplersAndPresets) {
    // DxInitialize made the eleven built-ins in their fixed order.
    const eDxBuiltinSampler* order = DxBuiltinSamplerCreationOrder();
    EXPECT_EQ(order[0], kDxSampler_TrilinearWrap);
    EXPECT_EQ(order[3], kDxSampler_ShadowCompare);
    EXPECT_EQ(order[10], kDxSampler_TrilinearBorder32);
    for (uint32_t i = 0; i < kDxSamplerCount; ++i)
        EXPECT_NE(DxGetBuiltinSampler(static_cast<eDxBuiltinSampler>(i)).GetState(), nullptr) << i;
    const d3d11::D3D11_SAMPLER_DESC& shadow = DxGetBuiltinSampler(kDxSampler_ShadowCompare).desc;
    EXPECT_EQ(shadow.Filter, d3d11::D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT);
    EXPECT_EQ(shadow.ComparisonFunc, d3d11::D3D11_COMPARISON_GREATER_EQUAL);
    EXPECT_EQ(shadow.AddressU, d3d11::D3D11_TEXTURE_ADDRESS_BORDER);
    EXPECT_EQ(shadow.BorderColor[3], 1.0f);
    // A reference and not a copy, so the check after DxSetBuiltinAnisotropy sees the changed
    // description without fetching it again.
    const d3d11::D3D11_SAMPLER_DESC& aniso = DxGetBuiltinSampler(kDxSampler_AnisoWrap).desc;
    EXPECT_EQ(aniso.Filter, d3d11::D3D11_FILTER_ANISOTROPIC);
    EXPECT_EQ(aniso.MaxAnisotropy, 4u);
    EXPECT_EQ(aniso.MipLODBias, -0.25f);
    EXPECT_EQ(DxGetBuiltinSampler(kDxSampler_PointClamp).desc.Filter, d3d11::D3D11_FILTER_MIN_MAG_MIP_POINT);
    EXPECT_EQ(DxGetBuiltinSampler(kDxSampler_TrilinearMirror).desc.AddressV, d3d11::D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(DxGetBuiltinSampler(kDxSampler_TrilinearBorder32).desc.BorderColor[0], 32.0f);
    DxSetBuiltinAnisotropy(4);
    // Level 4 stands for an anisotropy of 16, up from the 4 checked above. Level 7 yields 0.
    EXPECT_EQ(aniso.MaxAnisotropy, 16u);
    EXPECT_EQ(DxAnisotropyOfLevel(7), 0u);

    // The mip bias is clamped to +-15 before creation (a NaN becomes 0).
    const std::pair<float, float> biases[] = {{20.0f, 15.0f}, {-20.0f, -15.0f}, {3.5f, 3.5f}, {NAN, 0.0f}};
    for (const auto& [given, stored] : biases) {
        DxSamplerDesc sampler{};
        sampler.Init();
        sampler.desc.MipLODBias = given;
        ASSERT_TRUE(sampler.Create());
        // Create writes the clamped value back into the description, so the caller can read the
        // bias that was really used.
        EXPECT_EQ(sampler.desc.MipLODBias, stored) << given;
        sampler.Release();
        EXPECT_EQ(sampler.GetState(), nullptr);
    }

    // These are the same bytes as controls[1] in the translation test, where 4 and 5 become source
    // alpha and inverse source alpha.
    EXPECT_EQ(Bytes(&DxGetBuiltinBlend(kDxBlend_Alpha), 8), (std::vector<uint8_t>{1, 1, 4, 5, 0, 0, 5, 0}));
    EXPECT_EQ(Bytes(&DxGetBuiltinBlend(kDxBlend_ReplaceMinAlpha), 8), (std::vector<uint8_t>{1, 1, 1, 0, 0, 1, 1, 2}));
    // Separate alpha is off here, so the alpha triple 4, 1, 4 repeats the colour triple. Its last
    // 4 is the reverse subtract operation.
    EXPECT_EQ(Bytes(&DxGetBuiltinBlend(kDxBlend_ReverseSubtract), 8), (std::vector<uint8_t>{0, 1, 4, 1, 4, 4, 1, 4}));
}

} // namespace dx_render_state_test
