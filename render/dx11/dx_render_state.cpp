/*
 * Turns console render-state controls into Direct3D 11 state objects and records the changed ones
 * into a command list. Setters on DxRenderStateBlock store values and raise a dirty bit; Flush
 * takes each dirty group, looks its raw bytes up in a cache, creates the object through the
 * translate and create functions on a miss, and compares it with the shadow of what was last
 * recorded to avoid repeating a packet. The built-in samplers and blend presets are global tables
 * beside this, which must be filled by DxCreateBuiltinSamplers and DxInitBuiltinBlendControls
 * before the getters give useful entries.
 */
#include "render/dx11/dx_render_state.h"

#include "core/memory/heap_stack.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_input_layout.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_tables.h"

#include <cfloat>
#include <cstring>
#include <iterator>

namespace {

// Indexed by the console's compare code: 3 gives LESS_EQUAL and 7 ALWAYS. DxCompareFunc turns
// codes from 8 on into NEVER.
constexpr uint32_t kDxCompareTable[] = {
    d3d11::D3D11_COMPARISON_NEVER,   d3d11::D3D11_COMPARISON_LESS,      d3d11::D3D11_COMPARISON_EQUAL,
    d3d11::D3D11_COMPARISON_LESS_EQUAL, d3d11::D3D11_COMPARISON_GREATER, d3d11::D3D11_COMPARISON_NOT_EQUAL,
    d3d11::D3D11_COMPARISON_GREATER_EQUAL, d3d11::D3D11_COMPARISON_ALWAYS,
};
// Several codes share a result: 3 and 4 both give REPLACE, while 0, 2 and codes from 10 on give
// KEEP.
constexpr uint32_t kDxStencilOpTable[] = {
    d3d11::D3D11_STENCIL_OP_KEEP,    d3d11::D3D11_STENCIL_OP_ZERO,     d3d11::D3D11_STENCIL_OP_KEEP,
    d3d11::D3D11_STENCIL_OP_REPLACE, d3d11::D3D11_STENCIL_OP_REPLACE,  d3d11::D3D11_STENCIL_OP_INCR_SAT,
    d3d11::D3D11_STENCIL_OP_DECR_SAT, d3d11::D3D11_STENCIL_OP_INVERT,  d3d11::D3D11_STENCIL_OP_INCR,
    d3d11::D3D11_STENCIL_OP_DECR,
};
// Direct3D 11 has a single pair of constant-factor blends here, so codes 19 and 20 repeat 13 and
// 14. Codes 11 and 12 give ZERO, as do those from 21 on.
constexpr uint32_t kDxBlendFactorTable[] = {
    d3d11::D3D11_BLEND_ZERO,           d3d11::D3D11_BLEND_ONE,             d3d11::D3D11_BLEND_SRC_COLOR,
    d3d11::D3D11_BLEND_INV_SRC_COLOR,  d3d11::D3D11_BLEND_SRC_ALPHA,       d3d11::D3D11_BLEND_INV_SRC_ALPHA,
    d3d11::D3D11_BLEND_DEST_ALPHA,     d3d11::D3D11_BLEND_INV_DEST_ALPHA,  d3d11::D3D11_BLEND_DEST_COLOR,
    d3d11::D3D11_BLEND_INV_DEST_COLOR, d3d11::D3D11_BLEND_SRC_ALPHA_SAT,   d3d11::D3D11_BLEND_ZERO,
    d3d11::D3D11_BLEND_ZERO,           d3d11::D3D11_BLEND_BLEND_FACTOR,    d3d11::D3D11_BLEND_INV_BLEND_FACTOR,
    d3d11::D3D11_BLEND_SRC1_COLOR,     d3d11::D3D11_BLEND_INV_SRC1_COLOR,  d3d11::D3D11_BLEND_SRC1_ALPHA,
    d3d11::D3D11_BLEND_INV_SRC1_ALPHA, d3d11::D3D11_BLEND_BLEND_FACTOR,    d3d11::D3D11_BLEND_INV_BLEND_FACTOR,
};
// The order differs from Direct3D's own enum, where REV_SUBTRACT comes before MIN, so a code can't
// be converted by adding one.
constexpr uint32_t kDxBlendOpTable[] = {
    d3d11::D3D11_BLEND_OP_ADD, d3d11::D3D11_BLEND_OP_SUBTRACT, d3d11::D3D11_BLEND_OP_MIN,
    d3d11::D3D11_BLEND_OP_MAX, d3d11::D3D11_BLEND_OP_REV_SUBTRACT,
};

// Byte 0 is the separate-alpha flag and byte 1 enables blending; then come the colour source,
// destination and function, and the same three for alpha. This default has blending off, with ONE,
// ZERO and ADD for both.
constexpr DxBlendControl kDxDefaultBlend = {{1, 0, 1, 0, 0, 1, 0, 0}};
constexpr DxDepthStencilControl kDxDefaultDepthStencil = {{1, 1, 4, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}};

// The rows are indexed by eDxBlendPreset, so their order must follow it. Read through the tables
// above, the second row blends colour with SRC_ALPHA, INV_SRC_ALPHA and ADD, and alpha with ZERO,
// INV_SRC_ALPHA and ADD.
constexpr DxBlendControl kDxBlendPresetBytes[kDxBlendPresetCount] = {
    {{1, 0, 1, 0, 0, 1, 0, 0}}, {{1, 1, 4, 5, 0, 0, 5, 0}}, {{0, 1, 4, 1, 0, 4, 1, 0}}, {{1, 1, 1, 1, 0, 1, 1, 0}},
    {{0, 1, 1, 5, 0, 1, 5, 0}}, {{1, 1, 1, 5, 0, 0, 5, 0}}, {{0, 1, 4, 1, 1, 4, 1, 1}}, {{0, 1, 4, 1, 4, 4, 1, 4}},
    {{0, 1, 1, 1, 2, 1, 1, 2}}, {{0, 1, 1, 1, 3, 1, 1, 3}}, {{1, 1, 1, 0, 0, 1, 1, 2}},
};

// kDxSampler_AnisoWrap has to stand before kDxSampler_AnisoWrapB, which copies the finished
// description of the first when it is created.
constexpr eDxBuiltinSampler kDxSamplerCreationOrder[kDxSamplerCount] = {
    kDxSampler_TrilinearWrap, kDxSampler_AnisoWrap,       kDxSampler_AnisoWrapB,     kDxSampler_ShadowCompare,
    kDxSampler_PointWrap,     kDxSampler_TrilinearClamp,  kDxSampler_PointClamp,     kDxSampler_PointClampB,
    kDxSampler_TrilinearMirror, kDxSampler_TrilinearBorder, kDxSampler_TrilinearBorder32,
};

// Console wrap codes the built-ins use.
constexpr uint32_t kDxWrapRepeat = 0;
constexpr uint32_t kDxWrapMirror = 1;
constexpr uint32_t kDxWrapClamp = 2;
constexpr uint32_t kDxWrapBorder = 4;

// The getters return references into these two arrays, so a later change shows through references
// already held. Nothing here locks them.
DxSamplerDesc g_dxBuiltinSamplers[kDxSamplerCount] = {};
DxBlendControl g_dxBuiltinBlend[kDxBlendPresetCount] = {};

template <size_t N> uint32_t DxLookup(const uint32_t (&table)[N], uint32_t code, uint32_t other) {
    return code < N ? table[code] : other;
}

} // namespace

uint32_t DxCompareFunc(uint32_t code) {
    return DxLookup(kDxCompareTable, code, d3d11::D3D11_COMPARISON_NEVER);
}
uint32_t DxStencilOp(uint32_t code) {
    return DxLookup(kDxStencilOpTable, code, d3d11::D3D11_STENCIL_OP_KEEP);
}
uint32_t DxBlendFactor(uint32_t code) {
    return DxLookup(kDxBlendFactorTable, code, d3d11::D3D11_BLEND_ZERO);
}
uint32_t DxBlendOp(uint32_t code) {
    return DxLookup(kDxBlendOpTable, code, d3d11::D3D11_BLEND_OP_ADD);
}

void DxBlendControl::Init() {
    *this = kDxDefaultBlend;
}

// Alpha follows colour while byte 0 is zero. To give alpha its own equation, set that flag before
// this call; otherwise the call overwrites the three alpha bytes.
void DxBlendControl::SetColorEquation(uint8_t source, uint8_t function, uint8_t destination) {
    bytes[2] = source;
    bytes[4] = function;
    bytes[3] = destination;
    if (bytes[0] == 0) SetAlphaEquation(source, function, destination);
}

void DxBlendControl::SetAlphaEquation(uint8_t source, uint8_t function, uint8_t destination) {
    bytes[5] = source;
    bytes[7] = function;
    bytes[6] = destination;
}

// As DxTranslateRaster reads them, these codes mean no depth bias, clockwise front faces,
// back-face culling and solid fill. The bias values and depthClip stay as they were.
void DxRasterControl::Init() {
    depthBiasEnable = 0;
    frontFace = 1;
    cullMode = 2;
    fillMode = 2;
}

void DxRasterControl::InitDefault() {
    // The whole struct is cleared, padding included, because FlushRasterizerState uses its raw
    // bytes as the cache key; stray bytes would make equal states look different.
    std::memset(this, 0, sizeof *this);
    Init();
    depthClip = 1;
}

void DxDepthStencilControl::Init() {
    *this = kDxDefaultDepthStencil;
}

// Writes the back face, and the front face too while kSeparateStencil is 0, so the flag has to be
// right before the call.
void DxDepthStencilControl::SetStencilOps(uint8_t fail, uint8_t pass, uint8_t depthFail) {
    bytes[kBackFail] = fail;
    bytes[kBackPass] = pass;
    bytes[kBackDepthFail] = depthFail;
    if (bytes[kSeparateStencil] == 0) {
        bytes[kFrontFail] = fail;
        bytes[kFrontPass] = pass;
        bytes[kFrontDepthFail] = depthFail;
    }
}

void DxDepthStencilControl::SetStencilCompare(uint8_t compare) {
    bytes[kFrontCompare] = compare;
    if (bytes[kSeparateStencil] == 0) bytes[kBackCompare] = compare;
}

void DxDepthStencilControl::SetBackStencilCompare(uint8_t compare) {
    bytes[kBackCompare] = compare;
    if (bytes[kSeparateStencil] == 0) bytes[kFrontCompare] = compare;
}

// Copies three consecutive bytes, so it depends on the order of the byte indices that follow
// kFrontFail and kBackFail. The compare function is set separately by the two compare setters.
void DxDepthStencilControl::CopyFrontToBack() {
    std::memcpy(&bytes[kBackFail], &bytes[kFrontFail], 3);
}

uint64_t DxStateKey(const void* bytes, size_t size, uint64_t seed) {
    return BytesHash64(bytes, size, seed);
}

uint64_t DxBlendKey(const DxBlendControl (&controls)[8], uint32_t writeMask) {
    uint8_t mask[4];
    StoreLe32(mask, writeMask);
    // The hash of the controls seeds the hash of the mask, so both shape the key. The mask is
    // stored lowest byte first, which keeps its bytes independent of the host's byte order.
    return DxStateKey(mask, 4, DxStateKey(controls, sizeof controls));
}

d3d11::D3D11_BLEND_DESC DxTranslateBlend(const DxBlendControl (&controls)[8], uint32_t writeMask) {
    d3d11::D3D11_BLEND_DESC desc{};
    desc.AlphaToCoverageEnable = 0;
    // Without this flag Direct3D 11 would apply the settings of RenderTarget[0] to all eight
    // targets.
    desc.IndependentBlendEnable = 1;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* b = controls[i].bytes;
        auto& target = desc.RenderTarget[i];
        target.BlendEnable = b[1];
        target.SrcBlend = static_cast<d3d11::D3D11_BLEND>(DxBlendFactor(b[2]));
        target.DestBlend = static_cast<d3d11::D3D11_BLEND>(DxBlendFactor(b[3]));
        target.BlendOp = static_cast<d3d11::D3D11_BLEND_OP>(DxBlendOp(b[4]));
        target.SrcBlendAlpha = static_cast<d3d11::D3D11_BLEND>(DxBlendFactor(b[5]));
        target.DestBlendAlpha = static_cast<d3d11::D3D11_BLEND>(DxBlendFactor(b[6]));
        target.BlendOpAlpha = static_cast<d3d11::D3D11_BLEND_OP>(DxBlendOp(b[7]));
        // Each target owns four bits, the lowest for target 0. With a mask of 0xF3, target 0
        // writes red and green only, target 1 writes all four channels, and targets 2 to 7 write
        // nothing.
        target.RenderTargetWriteMask = static_cast<uint8_t>((writeMask >> (4 * i)) & 0xF);
    }
    return desc;
}

d3d11::D3D11_RASTERIZER_DESC DxTranslateRaster(const DxRasterControl& control) {
    d3d11::D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = control.fillMode == 1 ? d3d11::D3D11_FILL_WIREFRAME : d3d11::D3D11_FILL_SOLID;
    desc.CullMode = control.cullMode == 1   ? d3d11::D3D11_CULL_FRONT
                    : control.cullMode == 2 ? d3d11::D3D11_CULL_BACK
                                            : d3d11::D3D11_CULL_NONE;
    desc.FrontCounterClockwise = control.frontFace != 1;
    // While the bias is off, its three values stay zero in the description whatever the control
    // holds.
    if (control.depthBiasEnable != 0) {
        // Truncated as the console did; out-of-range floats would be undefined to convert.
        const float bias = control.depthBias;
        // 2147483520 is the largest float below 2^31, so larger values are caught as well. A NaN
        // fails both range tests and the test against itself and gives 0; 2.7 becomes 2 and -2.7
        // becomes -2.
        desc.DepthBias = bias >= 2147483520.0f   ? INT32_MAX
                         : bias <= -2147483648.0f ? INT32_MIN
                         : bias == bias          ? static_cast<int32_t>(bias)
                                                 : 0;
        desc.DepthBiasClamp = control.depthBiasClamp;
        desc.SlopeScaledDepthBias = control.slopeScaledDepthBias;
    }
    desc.DepthClipEnable = control.depthClip;
    return desc;
}

d3d11::D3D11_DEPTH_STENCIL_DESC DxTranslateDepthStencil(const DxDepthStencilControl& control) {
    using D = DxDepthStencilControl;
    const uint8_t* b = control.bytes;
    d3d11::D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = b[D::kDepthEnable];
    desc.DepthWriteMask = b[D::kDepthWrite] != 0 ? d3d11::D3D11_DEPTH_WRITE_MASK_ALL : d3d11::D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = static_cast<d3d11::D3D11_COMPARISON_FUNC>(DxCompareFunc(b[D::kDepthCompare]));
    desc.StencilEnable = b[D::kStencilEnable];
    desc.StencilReadMask = b[D::kReadMask];
    desc.StencilWriteMask = b[D::kWriteMask];
    auto op = [](uint8_t code) { return static_cast<d3d11::D3D11_STENCIL_OP>(DxStencilOp(code)); };
    auto compare = [](uint8_t code) { return static_cast<d3d11::D3D11_COMPARISON_FUNC>(DxCompareFunc(code)); };
    // Direct3D's order is fail, depth fail, pass, compare, whereas SetStencilOps takes pass before
    // depth fail. The reference value has no field in the description; Record puts it in the
    // packet.
    desc.FrontFace = {op(b[D::kFrontFail]), op(b[D::kFrontDepthFail]), op(b[D::kFrontPass]), compare(b[D::kFrontCompare])};
    desc.BackFace = {op(b[D::kBackFail]), op(b[D::kBackDepthFail]), op(b[D::kBackPass]), compare(b[D::kBackCompare])};
    return desc;
}

d3d11::ID3D11BlendState* DxCreateBlendState(const DxBlendControl (&controls)[8], uint32_t writeMask) {
    d3d11::ID3D11Device* device = DxGetDevice();
    // No device gives null, which Lookup does not cache, so the state can still be created once a
    // device exists.
    if (device == nullptr) return nullptr;
    const d3d11::D3D11_BLEND_DESC desc = DxTranslateBlend(controls, writeMask);
    d3d11::ID3D11BlendState* state = nullptr;
    ScopedHeap outside(nullptr);
    DxCheckResult(device->CreateBlendState(&desc, &state), "CreateBlendState failed");
    return state;
}

d3d11::ID3D11RasterizerState* DxCreateRasterizerState(const uint8_t (&setup)[4], float slope, float bias, float clamp,
                                                      uint8_t depthClip) {
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return nullptr;
    DxRasterControl control{};
    // Overlays the first four bytes of DxRasterControl, which must stay depthBiasEnable,
    // frontFace, cullMode and fillMode in that order; FlushRasterizerState builds its array the
    // same way.
    std::memcpy(&control, setup, 4);
    control.slopeScaledDepthBias = slope;
    control.depthBias = bias;
    control.depthBiasClamp = clamp;
    control.depthClip = depthClip;
    const d3d11::D3D11_RASTERIZER_DESC desc = DxTranslateRaster(control);
    d3d11::ID3D11RasterizerState* state = nullptr;
    ScopedHeap outside(nullptr);
    DxCheckResult(device->CreateRasterizerState(&desc, &state), "CreateRasterizerState failed");
    return state;
}

d3d11::ID3D11DepthStencilState* DxCreateDepthStencilState(const DxDepthStencilControl& control) {
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return nullptr;
    const d3d11::D3D11_DEPTH_STENCIL_DESC desc = DxTranslateDepthStencil(control);
    d3d11::ID3D11DepthStencilState* state = nullptr;
    ScopedHeap outside(nullptr);
    DxCheckResult(device->CreateDepthStencilState(&desc, &state), "CreateDepthStencilState failed");
    return state;
}

DxRenderStateBlock::DxRenderStateBlock() {
    ResetState();
}

DxRenderStateBlock::~DxRenderStateBlock() {
    ReleaseCachedObjects();
}

// Clearing the shadow and raising every dirty bit makes the next Flush treat all four groups as
// changed. The caches are kept, so states seen before need no new objects.
void DxRenderStateBlock::ResetState() {
    for (DxBlendControl& control : blend_) control.Init();
    writeMask_ = 0xFFFFFFFFu;
    for (float& f : blendFactor_) f = 0.0f;
    maskValue_ = 0xFFFFFFFFu;
    raster_.InitDefault();
    depthStencil_.Init();
    shadow_ = {};
    dirty_ = kDxDirtyAll;
}

void DxRenderStateBlock::SetBlendControl(uint32_t target, const DxBlendControl& control) {
    if (target >= 8) return;
    blend_[target] = control;
    dirty_ |= kDxDirtyBlend;
}

void DxRenderStateBlock::SetColorWriteMask(uint32_t mask) {
    writeMask_ = mask;
    dirty_ |= kDxDirtyBlend;
}

// The factor is not part of the state object or its key. Marking blend dirty makes FlushBlendState
// compare it with the shadow and record the same object again with the new factor.
void DxRenderStateBlock::SetBlendFactor(const float (&factor)[4]) {
    std::memcpy(blendFactor_, factor, sizeof blendFactor_);
    dirty_ |= kDxDirtyBlend;
}

void DxRenderStateBlock::SetMaskValue(uint32_t mask) {
    maskValue_ = mask;
    dirty_ |= kDxDirtyBlend;
}

void DxRenderStateBlock::SetPrimitiveSetup(const uint8_t (&setup)[4]) {
    std::memcpy(&raster_, setup, 4);
    dirty_ |= kDxDirtyRaster;
}

void DxRenderStateBlock::SetDepthBias(float slope, float bias, float clamp) {
    raster_.slopeScaledDepthBias = slope;
    raster_.depthBias = bias;
    raster_.depthBiasClamp = clamp;
    dirty_ |= kDxDirtyRaster;
}

// The high byte goes to pad[0], which DxTranslateRaster ignores but the cache key includes: 0x0001
// and 0x0101 describe the same state under two cache entries.
void DxRenderStateBlock::SetDepthClip(uint16_t value) {
    raster_.depthClip = static_cast<uint8_t>(value);
    raster_.pad[0] = static_cast<uint8_t>(value >> 8);
    dirty_ |= kDxDirtyRaster;
}

void DxRenderStateBlock::SetDepthStencilControl(const uint8_t (&bytes)[16], uint8_t separateStencil) {
    std::memcpy(depthStencil_.bytes, bytes, 16);
    depthStencil_.bytes[DxDepthStencilControl::kSeparateStencil] = separateStencil;
    dirty_ |= kDxDirtyDepthStencil;
}

// Finds the object for a record of raw bytes, calling `create` only when none is stored. The hash
// merely picks the entry; the stored bytes must match as well, so two records with the same hash
// never share an object.
template <class Create>
void* DxRenderStateBlock::Lookup(Cache& cache, const uint8_t* bytes, size_t size, Create create) {
    const uint64_t key = DxStateKey(bytes, size);
    const auto it = cache.find(key);
    if (it != cache.end()) {
        const std::vector<uint8_t>& stored = it->second.bytes;
        if (stored.size() == size && std::memcmp(stored.data(), bytes, size) == 0) return it->second.object;
        // Another record with the same key: its own object, kept out of the cache.
        void* object = create();
        // Remembered here so that ReleaseCachedObjects can release it along with the cached ones.
        if (object != nullptr) uncached_.push_back(object);
        return object;
    }
    void* object = create();
    // A null result is not stored, so a later lookup of the same bytes tries again. The entry
    // holds the reference gained at creation until ReleaseCachedObjects.
    if (object != nullptr) cache.emplace(key, Entry{object, std::vector<uint8_t>(bytes, bytes + size)});
    return object;
}

// The blend factor and the stencil reference travel in the packet, because Direct3D 11 takes them
// when the state is bound and not when it is created. Other kinds leave these fields zero.
void DxRenderStateBlock::Record(DxCommandList* list, eDxStatePacket kind, void* object) {
    DxStatePacket packet{};
    packet.kind = kind;
    packet.object = object;
    if (kind == eDxStatePacket::kBlendState) std::memcpy(packet.blendFactor, blendFactor_, sizeof blendFactor_);
    if (kind == eDxStatePacket::kDepthStencilState) packet.stencilRef = depthStencil_.bytes[DxDepthStencilControl::kStencilRef];
    DxCommandList_RecordState(list, packet);
}

// The shader and the streams matter only while the input-layout bit is set. Each group's function
// clears its own bit, so a second Flush with no change in between records nothing.
void DxRenderStateBlock::Flush(DxCommandList* list, const DxShaderNode* vertexShader, const DxVertexStream* streams,
                               uint32_t streamCount) {
    if ((dirty_ & kDxDirtyInputLayout) != 0) FlushInputLayout(list, vertexShader, streams, streamCount);
    if ((dirty_ & kDxDirtyBlend) != 0) FlushBlendState(list);
    if ((dirty_ & kDxDirtyRaster) != 0) FlushRasterizerState(list);
    if ((dirty_ & kDxDirtyDepthStencil) != 0) FlushDepthStencilState(list);
}

void DxRenderStateBlock::FlushInputLayout(DxCommandList* list, const DxShaderNode* vertexShader,
                                          const DxVertexStream* streams, uint32_t streamCount) {
    dirty_ &= static_cast<uint8_t>(~kDxDirtyInputLayout);
    // The key's bytes: the shader's input mask (lowest byte first), then each used stream.
    uint8_t bytes[4 + 8 * 16];
    const uint32_t mask = vertexShader != nullptr ? vertexShader->inputMask : 0;
    StoreLe32(bytes, mask);
    size_t size = 4;
    uint32_t used = 0;
    for (uint32_t i = 0; streams != nullptr && i < streamCount && i < 16; ++i) {
        if (streams[i].buffer == nullptr) continue;
        // Only the first 8 bytes of a stream enter the key, so whatever sets two layouts apart has
        // to lie within them. Two used streams make a key of 4 + 16 = 20 bytes; sixteen fill the
        // array at 132.
        std::memcpy(bytes + size, &streams[i], 8);
        size += 8;
        used += 1;
    }
    if (used == 0) {
        // With no stream in use, a null layout is recorded without a look at the shadow, and the
        // shadow is cleared so that the next real layout gets recorded.
        shadow_.inputLayout = nullptr;
        Record(list, eDxStatePacket::kInputLayout, nullptr);
        return;
    }
    void* layout = Lookup(caches_[0], bytes, size, [&]() -> void* {
        // The device checks the layout against the vertex shader's kept byte code; none, no layout.
        if (vertexShader == nullptr || vertexShader->keptBytecode == nullptr) return nullptr;
        VertexElement elements[16] = {};
        const uint32_t count = streamCount < 16 ? streamCount : 16;
        for (uint32_t i = 0; i < count; ++i) {
            const DxVertexStream& s = streams[i];
            elements[i] = {s.semantic, s.format, s.count, s.offset, s.slot, s.perInstance, s.stepRate, s.buffer, 0};
        }
        return InputLayout_Create(vertexShader->keptBytecode, static_cast<size_t>(vertexShader->size), elements,
                                  count);
    });
    // When no layout could be made, nothing is recorded and the shadow still names the last one
    // that was.
    if (layout == nullptr || layout == shadow_.inputLayout) return;
    shadow_.inputLayout = layout;
    Record(list, eDxStatePacket::kInputLayout, layout);
}

void DxRenderStateBlock::FlushBlendState(DxCommandList* list) {
    dirty_ &= static_cast<uint8_t>(~kDxDirtyBlend);
    // The key is the eight controls at 8 bytes each, 64 in all, followed by the write mask in the
    // last 4.
    uint8_t bytes[68];
    std::memcpy(bytes, blend_, 64);
    StoreLe32(bytes + 64, writeMask_);
    void* state = Lookup(caches_[1], bytes, sizeof bytes, [&]() -> void* { return DxCreateBlendState(blend_, writeMask_); });
    if (state == nullptr) return;
    // The object alone doesn't settle it: an unchanged state with a new blend factor still needs a
    // packet.
    if (state == shadow_.blend && std::memcmp(blendFactor_, shadow_.blendFactor, sizeof blendFactor_) == 0) return;
    shadow_.blend = state;
    std::memcpy(shadow_.blendFactor, blendFactor_, sizeof blendFactor_);
    Record(list, eDxStatePacket::kBlendState, state);
}

void DxRenderStateBlock::FlushRasterizerState(DxCommandList* list) {
    dirty_ &= static_cast<uint8_t>(~kDxDirtyRaster);
    // The key covers the whole struct, so differing bias values give separate entries even while
    // depthBiasEnable is 0.
    uint8_t bytes[sizeof(DxRasterControl)];
    std::memcpy(bytes, &raster_, sizeof bytes);
    void* state = Lookup(caches_[2], bytes, sizeof bytes, [&]() -> void* {
        const uint8_t setup[4] = {raster_.depthBiasEnable, raster_.frontFace, raster_.cullMode, raster_.fillMode};
        return DxCreateRasterizerState(setup, raster_.slopeScaledDepthBias, raster_.depthBias, raster_.depthBiasClamp,
                                       raster_.depthClip);
    });
    if (state == nullptr || state == shadow_.raster) return;
    shadow_.raster = state;
    Record(list, eDxStatePacket::kRasterizerState, state);
}

void DxRenderStateBlock::FlushDepthStencilState(DxCommandList* list) {
    dirty_ &= static_cast<uint8_t>(~kDxDirtyDepthStencil);
    void* state = Lookup(caches_[3], depthStencil_.bytes, sizeof depthStencil_.bytes,
                         [&]() -> void* { return DxCreateDepthStencilState(depthStencil_); });
    if (state == nullptr) return;
    const uint8_t reference = depthStencil_.bytes[DxDepthStencilControl::kStencilRef];
    // Both have to match before the packet is skipped, because the reference is bound with the
    // state and is not stored in the object.
    if (state == shadow_.depthStencil && reference == shadow_.stencilRef) return;
    shadow_.depthStencil = state;
    shadow_.stencilRef = reference;
    Record(list, eDxStatePacket::kDepthStencilState, state);
}

size_t DxRenderStateBlock::CacheSize(eDxStatePacket kind) const {
    // The kind's value is the cache index, so the enum has to keep input layout, blend, rasterizer
    // and depth-stencil at 0 to 3, the indices the flush functions use.
    return caches_[static_cast<size_t>(kind)].size();
}

// Releases at once and not through the deferred release queue, so the GPU must be done with these
// states.
void DxRenderStateBlock::ReleaseCachedObjects() {
    ScopedHeap outside(nullptr);
    for (Cache& cache : caches_) {
        for (auto& [key, entry] : cache) static_cast<dxgi::IUnknown*>(entry.object)->Release();
        cache.clear();
    }
    for (void* object : uncached_) static_cast<dxgi::IUnknown*>(object)->Release();
    uncached_.clear();
    // Forgets the released pointers; otherwise a new object at a reused address could pass for one
    // already recorded, and its packet would be skipped.
    shadow_ = {};
}

// Sets the state pointer to null without releasing it, so call Release first on a sampler that
// holds one. Comparison code 7 stands for no comparison: the setters ask for a comparison filter
// only for other codes.
void DxSamplerDesc::Init() {
    desc = {};
    desc.Filter = d3d11::D3D11_FILTER_ANISOTROPIC;
    desc.AddressU = desc.AddressV = desc.AddressW = d3d11::D3D11_TEXTURE_ADDRESS_WRAP;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 4;
    desc.ComparisonFunc = d3d11::D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = FLT_MAX;
    state = nullptr;
    minFilter = 0;
    magFilter = 0;
    mipFilter = 1;
    comparison = 7;
}

// Magnification comes first in the parameters but second in DxSamplerFilter. The Direct3D filter
// is one combined value, so each filter setter rebuilds it from all four stored codes.
void DxSamplerDesc::SetFilters(uint8_t magnification, uint8_t minification) {
    magFilter = magnification;
    minFilter = minification;
    desc.Filter = static_cast<d3d11::D3D11_FILTER>(DxSamplerFilter(minFilter, magFilter, mipFilter, comparison != 7));
}

void DxSamplerDesc::SetMipFilter(uint8_t mip) {
    mipFilter = mip;
    desc.Filter = static_cast<d3d11::D3D11_FILTER>(DxSamplerFilter(minFilter, magFilter, mipFilter, comparison != 7));
}

void DxSamplerDesc::SetComparison(uint8_t compare) {
    comparison = compare;
    desc.ComparisonFunc = static_cast<d3d11::D3D11_COMPARISON_FUNC>(DxCompareFunc(compare));
    desc.Filter = static_cast<d3d11::D3D11_FILTER>(DxSamplerFilter(minFilter, magFilter, mipFilter, comparison != 7));
}

void DxSamplerDesc::SetAddressModes(uint32_t u, uint32_t v, uint32_t w) {
    desc.AddressU = static_cast<d3d11::D3D11_TEXTURE_ADDRESS_MODE>(DxSamplerAddressMode(u));
    desc.AddressV = static_cast<d3d11::D3D11_TEXTURE_ADDRESS_MODE>(DxSamplerAddressMode(v));
    desc.AddressW = static_cast<d3d11::D3D11_TEXTURE_ADDRESS_MODE>(DxSamplerAddressMode(w));
}

void DxSamplerDesc::SetBorderColor(uint32_t preset) {
    // Transparent black, opaque black, white, and 32 in every channel. A preset from 4 on leaves
    // the colour unchanged.
    static constexpr float kColors[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}, {32, 32, 32, 32}};
    if (preset < 4) std::memcpy(desc.BorderColor, kColors[preset], sizeof desc.BorderColor);
}

bool DxSamplerDesc::Create() {
    // Clamps the description itself, just inside Direct3D 11's range of -16 to 15.99. NaN is
    // tested first because it would fail both comparisons and pass through unclamped.
    float& bias = desc.MipLODBias;
    if (bias != bias) bias = 0.0f; // a NaN from settings would reach the driver
    else if (bias > 15.0f) bias = 15.0f;
    else if (bias < -15.0f) bias = -15.0f;
    state = nullptr;
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return false;
    ScopedHeap outside(nullptr);
    DxCheckResult(device->CreateSamplerState(&desc, &state), "CreateSamplerState failed");
    return state != nullptr;
}

void DxSamplerDesc::Release() {
    if (state == nullptr) return;
    // Goes through the deferred queue because the GPU may still be sampling with this state. The
    // pointer is then cleared, so a second call does nothing.
    DxGetReleaseQueue().Release(state);
    state = nullptr;
}

// Level 0 gives 1, level 3 gives 8 and level 4 gives 16, the most Direct3D 11 accepts; higher
// levels give 0.
uint32_t DxAnisotropyOfLevel(uint32_t level) {
    return level <= 4 ? 1u << level : 0;
}

void DxCreateBuiltinSamplers(uint32_t anisotropyLevel, float mipBias, float anisoBias, float secondAnisoBias) {
    struct Row {
        uint8_t min, mag, mip;
        uint32_t wrap;
    };
    // Indexed by eDxBuiltinSampler and not by creation order, so a change to the enum means
    // reordering these rows.
    static constexpr Row kRows[kDxSamplerCount] = {
        {1, 1, 0, kDxWrapBorder}, {0, 0, 1, kDxWrapRepeat}, {1, 1, 2, kDxWrapRepeat}, {1, 1, 2, kDxWrapClamp},
        {0, 0, 1, kDxWrapClamp},  {0, 0, 1, kDxWrapClamp},  {3, 3, 2, kDxWrapRepeat}, {3, 3, 2, kDxWrapRepeat},
        {1, 1, 2, kDxWrapMirror}, {1, 1, 2, kDxWrapBorder}, {1, 1, 2, kDxWrapBorder},
    };
    for (const eDxBuiltinSampler which : kDxSamplerCreationOrder) {
        const Row& row = kRows[which];
        DxSamplerDesc& sampler = g_dxBuiltinSamplers[which];
        sampler.Init();
        // Assigned directly, which leaves desc.Filter stale until SetFilters below rebuilds it
        // with the new mip code.
        sampler.mipFilter = row.mip;
        // Code 6 is GREATER_EQUAL.
        if (which == kDxSampler_ShadowCompare) sampler.SetComparison(6);
        sampler.SetFilters(row.mag, row.min);
        sampler.SetAddressModes(row.wrap, row.wrap, row.wrap);
        // Applies to all samplers at first; the two anisotropic cases below replace it with their
        // own bias.
        sampler.desc.MipLODBias = mipBias;
        switch (which) {
        case kDxSampler_ShadowCompare: sampler.SetBorderColor(1); break;
        case kDxSampler_AnisoWrap:
            sampler.desc.MaxAnisotropy = DxAnisotropyOfLevel(anisotropyLevel);
            sampler.desc.MipLODBias = anisoBias;
            break;
        case kDxSampler_AnisoWrapB:
            // Takes over the first anisotropic sampler's description, including its anisotropy,
            // and then changes only the bias. That sampler must already have been set up in this
            // loop.
            sampler.desc = g_dxBuiltinSamplers[kDxSampler_AnisoWrap].desc;
            sampler.desc.MipLODBias = secondAnisoBias;
            break;
        case kDxSampler_TrilinearBorder32: sampler.SetBorderColor(3); break;
        default: break;
        }
        sampler.Create();
    }
}

void DxReleaseBuiltinSamplers() {
    for (DxSamplerDesc& sampler : g_dxBuiltinSamplers) sampler.Release();
}

// Changes the description only: a state object that already exists keeps its anisotropy until
// Create runs again. DxCreateBuiltinSamplers resets the value from its own level.
void DxSetBuiltinAnisotropy(uint32_t level) {
    g_dxBuiltinSamplers[kDxSampler_AnisoWrap].desc.MaxAnisotropy = DxAnisotropyOfLevel(level);
}

void DxSetupShadowSampler() {
    g_dxBuiltinSamplers[kDxSampler_ShadowCompare].SetComparison(6);
}

// An index out of range gives entry 0, so the reference is always valid. The caller can change the
// shared sampler through it.
DxSamplerDesc& DxGetBuiltinSampler(eDxBuiltinSampler sampler) {
    return g_dxBuiltinSamplers[sampler < kDxSamplerCount ? static_cast<uint32_t>(sampler) : 0u];
}

const eDxBuiltinSampler* DxBuiltinSamplerCreationOrder() {
    return kDxSamplerCreationOrder;
}

// Until this runs the presets are all zeros, which reads as blending off with ZERO for both
// factors.
void DxInitBuiltinBlendControls() {
    for (uint32_t i = 0; i < kDxBlendPresetCount; ++i) g_dxBuiltinBlend[i] = kDxBlendPresetBytes[i];
}

const DxBlendControl& DxGetBuiltinBlend(eDxBlendPreset preset) {
    return g_dxBuiltinBlend[preset < kDxBlendPresetCount ? static_cast<uint32_t>(preset) : 0u];
}
