// Fixed-function state the way passes describe it: byte records for blending, primitive set-up
// and the depth and stencil tests. A list's DxRenderStateBlock keeps the current records, a
// dirty flag per kind and four caches keyed by the name hash of the record bytes; a flush turns
// each dirty kind into a Direct3D state object (created once per distinct record per list) and
// records a binding only when it differs from what the list last bound. Samplers hold their
// Direct3D description; the built-in samplers and blend presets are made at start-up.
//
// A block belongs to the thread that records its list; the built-ins are written during
// start-up and only read afterwards.
#pragma once

#include "shim/d3d11/device.h"

#include <cstdint>
#include <map>
#include <vector>

struct DxCommandList;
struct DxShaderNode;

// Console codes to Direct3D values; codes outside a table give its last row.
uint32_t DxCompareFunc(uint32_t code);
uint32_t DxStencilOp(uint32_t code);
uint32_t DxBlendFactor(uint32_t code);
uint32_t DxBlendOp(uint32_t code);

/// Blending of one colour target, 8 bytes.
struct DxBlendControl {
    uint8_t bytes[8];

    void Init();
    /// Bytes 2, 4, 3; also 5, 7, 6 unless the alpha is separate (byte 0 set).
    void SetColorEquation(uint8_t source, uint8_t function, uint8_t destination);
    void SetAlphaEquation(uint8_t source, uint8_t function, uint8_t destination);
    void SetEnable(bool on) { bytes[1] = on ? 1 : 0; }
    void Enable() { bytes[1] = 1; }
    void Disable() { bytes[1] = 0; }
    void SetSeparateAlpha(bool on) { bytes[0] = on ? 1 : 0; }
};
static_assert(sizeof(DxBlendControl) == 8);

/// Primitive set-up, 20 bytes: depth-bias enable, front face (1 clockwise), cull (1 front,
/// 2 back), fill (1 wireframe); slope, bias and clamp; depth clip; three zero bytes.
struct DxRasterControl {
    uint8_t depthBiasEnable;
    uint8_t frontFace;
    uint8_t cullMode;
    uint8_t fillMode;
    float slopeScaledDepthBias;
    float depthBias;
    float depthBiasClamp;
    uint8_t depthClip;
    uint8_t pad[3];

    /// Bytes 0-3 only.
    void Init();
    /// Every byte: the state after ResetState.
    void InitDefault();
};
static_assert(sizeof(DxRasterControl) == 20);

/// Depth and stencil tests, 17 bytes (see the byte constants).
struct DxDepthStencilControl {
    enum : uint8_t {
        kDepthEnable = 0,
        kDepthWrite = 1,
        kDepthCompare = 2,
        kStencilEnable = 3,
        kFrontCompare = 4,
        kBackCompare = 5,
        kFrontFail = 6,
        kFrontPass = 7,
        kFrontDepthFail = 8,
        kBackFail = 9,
        kBackPass = 10,
        kBackDepthFail = 11,
        kStencilRef = 12,
        kReadMask = 13,
        kWriteMask = 14,
        kUntranslated = 15,
        kSeparateStencil = 16,
    };
    uint8_t bytes[17];

    void Init();
    /// Back face ops; the front too unless the stencil is separate.
    void SetStencilOps(uint8_t fail, uint8_t pass, uint8_t depthFail);
    void SetStencilCompare(uint8_t compare);
    void SetBackStencilCompare(uint8_t compare);
    void CopyFrontToBack();
    void SetDepthEnable(uint8_t on) { bytes[kDepthEnable] = on; }
    void SetDepthWrite(uint8_t on) { bytes[kDepthWrite] = on; }
    void SetDepthCompare(uint8_t compare) { bytes[kDepthCompare] = compare; }
    void SetStencilEnable(uint8_t on) { bytes[kStencilEnable] = on; }
    void SetStencilRef(uint8_t value) { bytes[kStencilRef] = value; }
    void SetStencilReadMask(uint8_t mask) { bytes[kReadMask] = mask; }
    void SetStencilWriteMask(uint8_t mask) { bytes[kWriteMask] = mask; }
};
static_assert(sizeof(DxDepthStencilControl) == 17);

struct DxBuffer;

/// A vertex stream of a list's table: the first 8 bytes are what layouts are keyed by; the
/// buffer feeds the input slot (null: the stream feeds nothing).
struct DxVertexStream {
    uint8_t semantic;
    uint8_t format;
    uint8_t count;
    uint8_t offset;
    uint8_t slot;
    uint8_t perInstance;
    uint16_t stepRate;
    const DxBuffer* buffer;
    uint32_t stride;
    uint32_t byteOffset;
};

/// The key of a record: the 64-bit name hash of its bytes (h = 0; no final mixing).
uint64_t DxStateKey(const void* bytes, size_t size, uint64_t seed = 0);
uint64_t DxBlendKey(const DxBlendControl (&controls)[8], uint32_t writeMask);

// State creation; failures stop the program through DxCheckResult, a success without an
// object answers null.
d3d11::ID3D11BlendState* DxCreateBlendState(const DxBlendControl (&controls)[8], uint32_t writeMask);
d3d11::ID3D11RasterizerState* DxCreateRasterizerState(const uint8_t (&setup)[4], float slope, float bias,
                                                      float clamp, uint8_t depthClip);
d3d11::ID3D11DepthStencilState* DxCreateDepthStencilState(const DxDepthStencilControl& control);
d3d11::D3D11_BLEND_DESC DxTranslateBlend(const DxBlendControl (&controls)[8], uint32_t writeMask);
d3d11::D3D11_RASTERIZER_DESC DxTranslateRaster(const DxRasterControl& control);
d3d11::D3D11_DEPTH_STENCIL_DESC DxTranslateDepthStencil(const DxDepthStencilControl& control);

/// What a flush asks its list to record.
enum class eDxStatePacket : uint8_t { kInputLayout, kBlendState, kRasterizerState, kDepthStencilState };
struct DxStatePacket {
    eDxStatePacket kind;
    uint8_t stencilRef;
    void* object;
    float blendFactor[4];
};

/// Appends a state-binding packet (input layout, blend, rasteriser, depth-stencil) to a list.
void DxCommandList_RecordState(DxCommandList* list, const DxStatePacket& packet);
/// Tests watch recorded state packets through a hook that takes the place of recording (null:
/// record).
using DxRecordStateHook = void (*)(DxCommandList* list, const DxStatePacket& packet);
void DxCommandList_SetRecordStateHook(DxRecordStateHook hook);

enum eDxStateDirty : uint8_t {
    kDxDirtyInputLayout = 1,
    kDxDirtyBlend = 2,
    kDxDirtyRaster = 4,
    kDxDirtyDepthStencil = 8,
    kDxDirtyAll = 15,
};

/// A list's records, dirty flags, bound-state shadow and caches.
class DxRenderStateBlock {
public:
    DxRenderStateBlock();
    ~DxRenderStateBlock();
    DxRenderStateBlock(const DxRenderStateBlock&) = delete;
    DxRenderStateBlock& operator=(const DxRenderStateBlock&) = delete;

    /// Records to their defaults, shadow cleared, every flag dirty. Caches stay.
    void ResetState();

    void SetBlendControl(uint32_t target, const DxBlendControl& control);
    void SetColorWriteMask(uint32_t mask);
    void SetBlendFactor(const float (&factor)[4]);
    /// The draw mask value the command builder derives per draw (all bits after a reset); kept
    /// with the blend state, whose packet still records the all-bits sample mask.
    void SetMaskValue(uint32_t mask);
    void SetPrimitiveSetup(const uint8_t (&setup)[4]);
    void SetDepthBias(float slope, float bias, float clamp);
    void SetDepthClip(uint16_t value);
    void SetDepthStencilControl(const uint8_t (&bytes)[16], uint8_t separateStencil);
    /// The vertex shader or the stream table changed.
    void MarkInputLayoutDirty() { dirty_ |= kDxDirtyInputLayout; }

    /// Flushes each dirty kind in the order input layout, blend, rasteriser, depth-stencil.
    void Flush(DxCommandList* list, const DxShaderNode* vertexShader, const DxVertexStream* streams,
               uint32_t streamCount);
    void FlushInputLayout(DxCommandList* list, const DxShaderNode* vertexShader, const DxVertexStream* streams,
                          uint32_t streamCount);
    void FlushBlendState(DxCommandList* list);
    void FlushRasterizerState(DxCommandList* list);
    void FlushDepthStencilState(DxCommandList* list);

    uint8_t Dirty() const { return dirty_; }
    const DxBlendControl& BlendControl(uint32_t target) const { return blend_[target & 7]; }
    uint32_t ColorWriteMask() const { return writeMask_; }
    uint32_t MaskValue() const { return maskValue_; }
    const DxRasterControl& Raster() const { return raster_; }
    const DxDepthStencilControl& DepthStencil() const { return depthStencil_; }
    size_t CacheSize(eDxStatePacket kind) const;
    /// Releases every cached object (the list is going away).
    void ReleaseCachedObjects();

private:
    struct Entry {
        void* object;
        std::vector<uint8_t> bytes; // the record: a colliding key must not bind a wrong state
    };
    using Cache = std::map<uint64_t, Entry>;
    /// The cached object for `bytes`, created by `create` on a miss (null: nothing cached).
    template <class Create> void* Lookup(Cache& cache, const uint8_t* bytes, size_t size, Create create);
    void Record(DxCommandList* list, eDxStatePacket kind, void* object);

    DxBlendControl blend_[8];
    uint32_t writeMask_;
    float blendFactor_[4];
    uint32_t maskValue_;
    DxRasterControl raster_;
    DxDepthStencilControl depthStencil_;
    uint8_t dirty_;
    struct Shadow {
        void* inputLayout;
        void* blend;
        float blendFactor[4];
        void* raster;
        void* depthStencil;
        uint8_t stencilRef;
    } shadow_;
    Cache caches_[4];
    std::vector<void*> uncached_; // objects of colliding keys, released with the caches
};

/// A sampler: its Direct3D description, the created state and the console filter bytes.
struct DxSamplerDesc {
    d3d11::D3D11_SAMPLER_DESC desc;
    d3d11::ID3D11SamplerState* state;
    uint8_t minFilter;
    uint8_t magFilter;
    uint8_t mipFilter;
    uint8_t comparison; // console compare code; 7: none

    void Init();
    void SetFilters(uint8_t magnification, uint8_t minification);
    void SetMipFilter(uint8_t mip);
    void SetComparison(uint8_t compare);
    void SetAddressModes(uint32_t u, uint32_t v, uint32_t w);
    void SetBorderColor(uint32_t preset);
    /// Clamps the mip LOD bias to [-15, 15], then creates the state.
    bool Create();
    /// Hands the state to the deferred release and clears it.
    void Release();
    d3d11::ID3D11SamplerState* GetState() const { return state; }
};

enum eDxBuiltinSampler : uint32_t {
    kDxSampler_ShadowCompare,
    kDxSampler_PointWrap,
    kDxSampler_TrilinearWrap,
    kDxSampler_TrilinearClamp,
    kDxSampler_PointClamp,
    kDxSampler_PointClampB,
    kDxSampler_AnisoWrap,
    kDxSampler_AnisoWrapB,
    kDxSampler_TrilinearMirror,
    kDxSampler_TrilinearBorder,
    kDxSampler_TrilinearBorder32,
    kDxSamplerCount,
};

enum eDxBlendPreset : uint32_t {
    kDxBlend_Opaque,
    kDxBlend_Alpha,
    kDxBlend_AddAlpha,
    kDxBlend_Add,
    kDxBlend_Premultiplied,
    kDxBlend_PremultipliedColor,
    kDxBlend_Subtract,
    kDxBlend_ReverseSubtract,
    kDxBlend_Min,
    kDxBlend_Max,
    kDxBlend_ReplaceMinAlpha,
    kDxBlendPresetCount,
};

/// Maximum anisotropy of a level: 0 -> 1, 1 -> 2, 2 -> 4, 3 -> 8, 4 -> 16, other -> 0.
uint32_t DxAnisotropyOfLevel(uint32_t level);
void DxCreateBuiltinSamplers(uint32_t anisotropyLevel, float mipBias, float anisoBias, float secondAnisoBias);
void DxReleaseBuiltinSamplers();
void DxSetBuiltinAnisotropy(uint32_t level);
void DxSetupShadowSampler();
DxSamplerDesc& DxGetBuiltinSampler(eDxBuiltinSampler sampler);
/// The order DxCreateBuiltinSamplers creates them in.
const eDxBuiltinSampler* DxBuiltinSamplerCreationOrder();
void DxInitBuiltinBlendControls();
const DxBlendControl& DxGetBuiltinBlend(eDxBlendPreset preset);
