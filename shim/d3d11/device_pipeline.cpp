// Shaders, input layouts, state objects and queries: the device's checks and its one object per
// distinct state description.
#include "shim/d3d11/detail/device_checks.h"
#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/detail/state_cache.h"
#include "shim/d3d11/format_info.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace d3d11 {
namespace {

// Keys are built from the fields, never from raw struct bytes: the structures have padding.
class Key {
public:
    // Each value takes exactly four bytes, so neighbours cannot run together as decimal text
    // would: 1 then 23 and 12 then 3 give different keys. The string may hold zero bytes, which
    // std::string compares like any others.
    Key& operator<<(uint32_t value) {
        text_.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    // Keys compare the bits, not the value: 0.0 and -0.0 make two objects, and a NaN in a border
    // colour still finds its own entry again.
    Key& operator<<(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return *this << bits;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

bool ValidCompare(UINT func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}
bool ValidStencilOp(UINT op) {
    return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR;
}
// Two ranges, because the values between SRC_ALPHA_SAT (11) and BLEND_FACTOR (14) name no factor:
// 12 and 13 are refused.
bool ValidBlend(UINT blend) {
    return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) ||
           (blend >= D3D11_BLEND_BLEND_FACTOR && blend <= D3D11_BLEND_INV_SRC1_ALPHA);
}
// Factors that work per colour channel and have no meaning for a single alpha value;
// CreateBlendState refuses them in the alpha half of a target.
bool ColorOnlyBlend(UINT blend) {
    return blend == D3D11_BLEND_SRC_COLOR || blend == D3D11_BLEND_INV_SRC_COLOR ||
           blend == D3D11_BLEND_DEST_COLOR || blend == D3D11_BLEND_INV_DEST_COLOR ||
           blend == D3D11_BLEND_SRC1_COLOR || blend == D3D11_BLEND_INV_SRC1_COLOR;
}
bool ValidBlendOp(UINT op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
// Splits a filter into its sampling bits (the low seven) and the rest, which selects the
// reduction. For 0x95 the base is 0x15 and the reduction 0x80, both known. 0x02 fails on the base
// and 0x215 on the reduction, since stray high bits stay in that part.
bool ValidFilter(UINT filter) {
    const UINT base = filter & 0x7F;
    const UINT reduction = filter & ~0x7Fu;
    const bool knownBase = base == 0x00 || base == 0x01 || base == 0x04 || base == 0x05 || base == 0x10 ||
                           base == 0x11 || base == 0x14 || base == 0x15 || base == 0x55;
    return knownBase && (reduction == 0 || reduction == 0x80 || reduction == 0x100 || reduction == 0x180);
}
bool ValidAddress(UINT mode) {
    return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

// The common end of the four state methods, reached once the description has passed, so S_FALSE
// for a null out pointer means a valid description. make runs only when the cache has no live
// object for the key, and under the cache's non-recursive lock, so it must not call back into the
// cache. A hit is logged with the id of the object already there. When the cache refuses, *out
// stays null from BeginCreate.
template <class State, class Make>
HRESULT CreateState(ID3D11Device* device, Method method, ObjectKind kind, const Key& key, State** out,
                    Make make, bool nullObject) {
    if (out == nullptr) return S_FALSE;
    if (nullObject) return S_OK;
    const HRESULT result = device->States().Get(kind, key.Text(), out, [&] { return make(); });
    if (SUCCEEDED(result)) detail::LogCall(method, device->LayerId(), {(*out)->LayerId()});
    return result;
}

// Shared body of the four shader methods. Unlike states, shaders are not looked up by content:
// equal byte code gives a new object each time. The checks run before the null test on out, so a
// caller may pass null just to have byte code validated, with S_FALSE as the good answer.
template <class Shader>
HRESULT CreateShader(ID3D11Device* device, Method method, D3D11_SHADER_VERSION_TYPE type,
                     const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, Shader** out) {
    const CallStart start = BeginCreate(device, method, out);
    if (start.done) return start.result;
    if (bytecode == nullptr || length == 0) return Refuse(method, "no byte code");
    if (linkage != nullptr) return Refuse(method, "class linkage is not offered");
    ShaderProgram program;
    const char* reason = "";
    if (!ParseShaderBlob(bytecode, length, &program, &reason))
        return Refuse(method, "byte code refused: %s", reason);
    // The blob carries its own program type, so pixel byte code given to CreateVertexShader is
    // refused here even though it parsed.
    if (program.type != type)
        return Refuse(method, "byte code of program type %u given to %s", program.type, MethodName(method));
    if (out == nullptr) return S_FALSE;
    // *out is still null from BeginCreate, so the caller sees success without an object.
    if (start.nullObject) return S_OK;
    *out =
        static_cast<Shader*>(PipelineFactory::MakeShader(device, type, std::move(program), bytecode, length));
    detail::LogCall(method, device->LayerId(), {(*out)->LayerId()});
    return S_OK;
}

} // namespace

// Text longer than 399 characters is cut by vsnprintf, which still ends it with a zero. The result
// is a fixed E_INVALIDARG, so a check can report and leave in one return statement.
HRESULT Refuse(Method method, const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through %s, as names taken from the caller or the shader may contain
    // percent signs.
    ReportDebugMessage(MessageSeverity::kError, method, "%s", text);
    return E_INVALIDARG;
}

HRESULT ID3D11Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                         ID3D11VertexShader** shader) {
    return CreateShader(this, Method::kCreateVertexShader, D3D11_SHVER_VERTEX_SHADER, bytecode, length,
                        linkage, shader);
}

HRESULT ID3D11Device::CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                           ID3D11GeometryShader** shader) {
    return CreateShader(this, Method::kCreateGeometryShader, D3D11_SHVER_GEOMETRY_SHADER, bytecode, length,
                        linkage, shader);
}

HRESULT ID3D11Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11PixelShader** shader) {
    return CreateShader(this, Method::kCreatePixelShader, D3D11_SHVER_PIXEL_SHADER, bytecode, length, linkage,
                        shader);
}

HRESULT ID3D11Device::CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                          ID3D11ComputeShader** shader) {
    return CreateShader(this, Method::kCreateComputeShader, D3D11_SHVER_COMPUTE_SHADER, bytecode, length,
                        linkage, shader);
}

// Checks the elements one by one, then matches them against the inputs of the given shader, and
// only then makes the layout. The first problem found ends the call. Zero elements are accepted,
// even with a null array, but fit only a shader that reads nothing from the vertex streams.
// Elements the shader does not read are no error.
HRESULT ID3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                        const void* bytecode, SIZE_T bytecodeLength,
                                        ID3D11InputLayout** layout) {
    const Method method = Method::kCreateInputLayout;
    const CallStart start = BeginCreate(this, method, layout);
    if (start.done) return start.result;
    if (count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT)
        return Refuse(method, "%u elements, at most 32", count);
    if (count > 0 && elements == nullptr) return Refuse(method, "no elements");
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
        if (element.SemanticName == nullptr || element.SemanticName[0] == '\0')
            return Refuse(method, "element %u has no semantic name", i);
        const FormatInfo& format = GetFormatInfo(element.Format);
        // Typeless, block-compressed and depth formats are refused even when they carry the
        // supported flag: a vertex fetch needs a typed value for each single element.
        if (element.Format == DXGI_FORMAT_UNKNOWN || (format.flags & kFormatSupported) == 0 ||
            (format.flags & (kFormatTypeless | kFormatBlock | kFormatDepth)) != 0)
            return Refuse(method, "element %u (%s%u) has format %u, not a vertex format", i,
                          element.SemanticName, element.SemanticIndex, element.Format);
        if (element.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)
            return Refuse(method, "element %u uses input slot %u", i, element.InputSlot);
        if (element.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA)
            return Refuse(method, "element %u has slot class %u", i, element.InputSlotClass);
        // The step rate counts instances, so per-vertex data must leave it 0.
        if (element.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && element.InstanceDataStepRate != 0)
            return Refuse(method, "per-vertex element %u has a step rate", i);
        // Only earlier elements are compared, so each pair is tested once. Names match without
        // regard to case: position0 repeats POSITION0, whereas TEXCOORD0 and TEXCOORD1 differ by
        // index.
        for (UINT j = 0; j < i; ++j)
            if (elements[j].SemanticIndex == element.SemanticIndex &&
                strcasecmp(elements[j].SemanticName, element.SemanticName) == 0)
                return Refuse(method, "semantic %s%u appears twice", element.SemanticName,
                              element.SemanticIndex);
    }
    ShaderProgram program;
    const char* reason = "";
    if (bytecode == nullptr || !ParseShaderBlob(bytecode, bytecodeLength, &program, &reason))
        return Refuse(method, "the shader byte code is refused: %s", bytecode == nullptr ? "none" : reason);
    // Every input the shader reads from the vertex streams must be provided by an element.
    for (const ShaderSignatureEntry& input : program.inputs) {
        // System values such as the vertex id are produced by the pipeline, not fetched from a
        // buffer, so no element is looked for.
        if (input.systemValue != D3D_NAME_UNDEFINED) continue;
        bool provided = false;
        for (UINT i = 0; i < count && !provided; ++i)
            provided = elements[i].SemanticIndex == input.semanticIndex &&
                       strcasecmp(elements[i].SemanticName, input.semanticName.c_str()) == 0;
        if (!provided)
            return Refuse(method, "the shader \"%s\" reads %s%u, which no element provides",
                          program.name.c_str(), input.semanticName.c_str(), input.semanticIndex);
    }
    if (layout == nullptr) return S_FALSE;
    if (start.nullObject) return S_OK;
    *layout = PipelineFactory::MakeInputLayout(this, elements, count);
    detail::LogCall(method, LayerId(), {(*layout)->LayerId()});
    return S_OK;
}

HRESULT ID3D11Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    const Method method = Method::kCreateBlendState;
    const CallStart start = BeginCreate(this, method, state);
    if (start.done) return start.result;
    if (desc == nullptr) return Refuse(method, "no description");
    // A copy, since the loop below overwrites targets 1 to 7 when blending is shared and the
    // caller's description is const.
    D3D11_BLEND_DESC used = *desc;
    Key key;
    key << static_cast<uint32_t>(used.AlphaToCoverageEnable != 0)
        << static_cast<uint32_t>(used.IndependentBlendEnable != 0);
    // With shared blending only target 0 is checked and put into the key, so descriptions that
    // differ only in the ignored targets get one object. The key is then 10 words of 4 bytes,
    // against 66 (2 + 8 x 8) with independent blending.
    const int targets = used.IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < 8; ++i) {
        D3D11_RENDER_TARGET_BLEND_DESC& target = used.RenderTarget[i];
        if (i >= targets) {
            target = used.RenderTarget[0]; // the real device repeats target 0 when blending is shared
            continue;
        }
        if (target.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL)
            return Refuse(method, "target %d: write mask 0x%x", i, target.RenderTargetWriteMask);
        // Factors and operations are checked only for a target that blends, yet they enter the key
        // either way: two disabled targets with different factors make two state objects.
        if (target.BlendEnable) {
            if (!ValidBlend(target.SrcBlend) || !ValidBlend(target.DestBlend) ||
                !ValidBlendOp(target.BlendOp))
                return Refuse(method, "target %d: colour blend %u %u %u", i, target.SrcBlend,
                              target.DestBlend, target.BlendOp);
            if (!ValidBlend(target.SrcBlendAlpha) || !ValidBlend(target.DestBlendAlpha) ||
                !ValidBlendOp(target.BlendOpAlpha) || ColorOnlyBlend(target.SrcBlendAlpha) ||
                ColorOnlyBlend(target.DestBlendAlpha))
                return Refuse(method, "target %d: alpha blend %u %u %u", i, target.SrcBlendAlpha,
                              target.DestBlendAlpha, target.BlendOpAlpha);
        }
        key << static_cast<uint32_t>(target.BlendEnable != 0) << target.SrcBlend << target.DestBlend
            << target.BlendOp << target.SrcBlendAlpha << target.DestBlendAlpha << target.BlendOpAlpha
            << static_cast<uint32_t>(target.RenderTargetWriteMask);
    }
    // The lambda refers to locals of this call; CreateState runs it before returning, if at all,
    // and does not keep it.
    return CreateState(
        this, method, ObjectKind::kBlendState, key, state,
        [&] { return PipelineFactory::MakeBlend(this, used); }, start.nullObject);
}

HRESULT ID3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                            ID3D11RasterizerState** state) {
    const Method method = Method::kCreateRasterizerState;
    const CallStart start = BeginCreate(this, method, state);
    if (start.done) return start.result;
    if (desc == nullptr) return Refuse(method, "no description");
    if (desc->FillMode != D3D11_FILL_WIREFRAME && desc->FillMode != D3D11_FILL_SOLID)
        return Refuse(method, "FillMode %u", desc->FillMode);
    if (desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return Refuse(method, "CullMode %u", desc->CullMode);
    if (std::isnan(desc->DepthBiasClamp) || std::isnan(desc->SlopeScaledDepthBias))
        return Refuse(method, "a depth bias that is not a number");
    Key key;
    // BOOL fields are reduced to 0 or 1, so 1 and 2 share a key, and a live object built from the
    // earlier description serves both. A negative DepthBias wraps to its unsigned pattern, -1 to
    // 0xFFFFFFFF, and stays distinct.
    key << desc->FillMode << desc->CullMode << static_cast<uint32_t>(desc->FrontCounterClockwise != 0)
        << static_cast<uint32_t>(desc->DepthBias) << desc->DepthBiasClamp << desc->SlopeScaledDepthBias
        << static_cast<uint32_t>(desc->DepthClipEnable != 0)
        << static_cast<uint32_t>(desc->ScissorEnable != 0)
        << static_cast<uint32_t>(desc->MultisampleEnable != 0)
        << static_cast<uint32_t>(desc->AntialiasedLineEnable != 0);
    return CreateState(
        this, method, ObjectKind::kRasterizerState, key, state,
        [&] { return PipelineFactory::MakeRasterizer(this, *desc); }, start.nullObject);
}

HRESULT ID3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                              ID3D11DepthStencilState** state) {
    const Method method = Method::kCreateDepthStencilState;
    const CallStart start = BeginCreate(this, method, state);
    if (start.done) return start.result;
    if (desc == nullptr) return Refuse(method, "no description");
    if (desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL)
        return Refuse(method, "DepthWriteMask %u", desc->DepthWriteMask);
    // Functions and stencil operations are checked without regard to DepthEnable and
    // StencilEnable, so a disabled half must still hold valid values, not zeros.
    if (!ValidCompare(desc->DepthFunc)) return Refuse(method, "DepthFunc %u", desc->DepthFunc);
    for (const D3D11_DEPTH_STENCILOP_DESC* face : {&desc->FrontFace, &desc->BackFace}) {
        if (!ValidStencilOp(face->StencilFailOp) || !ValidStencilOp(face->StencilDepthFailOp) ||
            !ValidStencilOp(face->StencilPassOp) || !ValidCompare(face->StencilFunc))
            return Refuse(method, "stencil face %u %u %u %u", face->StencilFailOp, face->StencilDepthFailOp,
                          face->StencilPassOp, face->StencilFunc);
    }
    Key key;
    key << static_cast<uint32_t>(desc->DepthEnable != 0) << desc->DepthWriteMask << desc->DepthFunc
        << static_cast<uint32_t>(desc->StencilEnable != 0) << static_cast<uint32_t>(desc->StencilReadMask)
        << static_cast<uint32_t>(desc->StencilWriteMask);
    // Front then back, in a fixed order: the key has no field names, so only the position tells
    // the two faces apart.
    for (const D3D11_DEPTH_STENCILOP_DESC* face : {&desc->FrontFace, &desc->BackFace})
        key << face->StencilFailOp << face->StencilDepthFailOp << face->StencilPassOp << face->StencilFunc;
    return CreateState(
        this, method, ObjectKind::kDepthStencilState, key, state,
        [&] { return PipelineFactory::MakeDepthStencil(this, *desc); }, start.nullObject);
}

HRESULT ID3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    const Method method = Method::kCreateSamplerState;
    const CallStart start = BeginCreate(this, method, state);
    if (start.done) return start.result;
    if (desc == nullptr) return Refuse(method, "no description");
    if (!ValidFilter(desc->Filter)) return Refuse(method, "Filter 0x%x", desc->Filter);
    if (!ValidAddress(desc->AddressU) || !ValidAddress(desc->AddressV) || !ValidAddress(desc->AddressW))
        return Refuse(method, "address modes %u %u %u", desc->AddressU, desc->AddressV, desc->AddressW);
    // The mask drops the reduction bits, so 0xD5, the comparison form of 0x55, is held to 1..16 as
    // well. With a linear filter such as 0x15 a MaxAnisotropy of 0 passes.
    if ((desc->Filter & 0x7F) == D3D11_FILTER_ANISOTROPIC &&
        (desc->MaxAnisotropy < 1 || desc->MaxAnisotropy > 16))
        return Refuse(method, "MaxAnisotropy %u outside 1..16", desc->MaxAnisotropy);
    // 0x80 in the two reduction bits means comparison: 0xD5 & 0x180 is 0x80, so ComparisonFunc
    // must be valid. For the minimum (0x100) and maximum (0x180) filters it is not looked at.
    if ((desc->Filter & 0x180) == 0x80 && !ValidCompare(desc->ComparisonFunc))
        return Refuse(method, "ComparisonFunc %u", desc->ComparisonFunc);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(desc->MipLODBias >= -16.0f && desc->MipLODBias <= 15.99f))
        return Refuse(method, "MipLODBias %g outside -16..15.99", desc->MipLODBias);
    if (std::isnan(desc->MinLOD) || std::isnan(desc->MaxLOD))
        return Refuse(method, "a LOD that is not a number");
    Key key;
    // Fields the filter does not use are keyed all the same: two linear samplers that differ only
    // in MaxAnisotropy are two objects and count twice towards the cache's limit.
    key << desc->Filter << desc->AddressU << desc->AddressV << desc->AddressW << desc->MipLODBias
        << desc->MaxAnisotropy << desc->ComparisonFunc << desc->BorderColor[0] << desc->BorderColor[1]
        << desc->BorderColor[2] << desc->BorderColor[3] << desc->MinLOD << desc->MaxLOD;
    return CreateState(
        this, method, ObjectKind::kSamplerState, key, state,
        [&] { return PipelineFactory::MakeSampler(this, *desc); }, start.nullObject);
}

// Queries skip the state cache: two equal descriptions give two objects.
HRESULT ID3D11Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
    const Method method = Method::kCreateQuery;
    const CallStart start = BeginCreate(this, method, query);
    if (start.done) return start.result;
    if (desc == nullptr) return Refuse(method, "no description");
    // The last kind offered is 3; pipeline statistics (4) and the kinds after it are refused.
    if (desc->Query > D3D11_QUERY_TIMESTAMP_DISJOINT)
        return Refuse(method, "query kind %u is not offered", desc->Query);
    if (desc->MiscFlags != 0) return Refuse(method, "MiscFlags 0x%x on a query", desc->MiscFlags);
    if (query == nullptr) return S_FALSE;
    if (start.nullObject) return S_OK;
    *query = PipelineFactory::MakeQuery(this, *desc);
    detail::LogCall(method, LayerId(), {(*query)->LayerId()});
    return S_OK;
}

} // namespace d3d11
