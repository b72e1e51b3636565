/*
 * Builds the pipeline objects a device hands out and answers their interface and description
 * queries. PipelineFactory is the way in: the constructors are private, and each Make function
 * passes on already parsed or filled-in arguments and returns a new object. Shaders and input
 * layouts copy what they are given, so the caller's memory may go once the call returns. State
 * objects are also known to the device's state cache, and their shared destructor takes them out
 * of it.
 */
#include "shim/d3d11/pipeline_objects.h"

#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/detail/state_cache.h"
#include "shim/d3d11/device.h"

#include <cstdio>
#include <utility>

namespace d3d11 {

// Takes the parsed program over by move and copies the raw bytes, so `bytecode` needs to live only
// for the call. It must point to `size` readable bytes.
ShaderObject::ShaderObject(ObjectKind kind, ID3D11Device* device, ShaderProgram program, const void* bytecode,
                           size_t size)
    : ID3D11DeviceChild(kind, device), program_(std::move(program)),
      bytecode_(static_cast<const uint8_t*>(bytecode), static_cast<const uint8_t*>(bytecode) + size) {}

// Writes the kind and the quoted program name; snprintf cuts the text to `capacity` and ends it
// with a zero when there is room for one.
void ShaderObject::Describe(char* text, size_t capacity) const {
    std::snprintf(text, capacity, "%s \"%s\"", dxgi::ObjectKindName(Kind()), program_.name.c_str());
}

// Each class answers for its own id and leaves the rest to ID3D11DeviceChild. ShaderObject has no
// id of its own, so the lookup goes past it.
void* ID3D11VertexShader::FindInterface(REFIID riid) {
    return riid == ID3D11VertexShader::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}
void* ID3D11PixelShader::FindInterface(REFIID riid) {
    return riid == ID3D11PixelShader::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}
void* ID3D11GeometryShader::FindInterface(REFIID riid) {
    return riid == ID3D11GeometryShader::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}
void* ID3D11ComputeShader::FindInterface(REFIID riid) {
    return riid == ID3D11ComputeShader::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

// Copies the element array, then replaces each semantic name pointer with one into the layout's
// own strings, because the caller's strings may be gone after creation.
ID3D11InputLayout::ID3D11InputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements,
                                     UINT count)
    : ID3D11DeviceChild(ObjectKind::kInputLayout, device), elements_(elements, elements + count) {
    // The reserve is needed for correctness: a short string keeps its characters inside the string
    // object, so a growing vector would move them and leave the pointers taken below dangling.
    names_.reserve(count);
    for (D3D11_INPUT_ELEMENT_DESC& element : elements_) {
        names_.emplace_back(element.SemanticName);
        element.SemanticName = names_.back().c_str();
    }
}

void* ID3D11InputLayout::FindInterface(REFIID riid) {
    return riid == ID3D11InputLayout::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

// Runs when the derived part, with its description, is already destroyed, so the cache can go by
// the pointer but must not read the description through it. The base class part still lives, which
// keeps Device() usable here.
StateObject::~StateObject() {
    Device()->States().Forget(this);
}

ID3D11BlendState::ID3D11BlendState(ID3D11Device* device, const D3D11_BLEND_DESC& desc)
    : StateObject(ObjectKind::kBlendState, device), desc_(desc) {}
void ID3D11BlendState::GetDesc(D3D11_BLEND_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}
void* ID3D11BlendState::FindInterface(REFIID riid) {
    return riid == ID3D11BlendState::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

ID3D11RasterizerState::ID3D11RasterizerState(ID3D11Device* device, const D3D11_RASTERIZER_DESC& desc)
    : StateObject(ObjectKind::kRasterizerState, device), desc_(desc) {}
void ID3D11RasterizerState::GetDesc(D3D11_RASTERIZER_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}
void* ID3D11RasterizerState::FindInterface(REFIID riid) {
    return riid == ID3D11RasterizerState::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

ID3D11DepthStencilState::ID3D11DepthStencilState(ID3D11Device* device, const D3D11_DEPTH_STENCIL_DESC& desc)
    : StateObject(ObjectKind::kDepthStencilState, device), desc_(desc) {}
void ID3D11DepthStencilState::GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}
void* ID3D11DepthStencilState::FindInterface(REFIID riid) {
    return riid == ID3D11DepthStencilState::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

ID3D11SamplerState::ID3D11SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc)
    : StateObject(ObjectKind::kSamplerState, device), desc_(desc) {}
void ID3D11SamplerState::GetDesc(D3D11_SAMPLER_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}
void* ID3D11SamplerState::FindInterface(REFIID riid) {
    return riid == ID3D11SamplerState::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

// The downcast holds as long as ID3D11Query is the one class derived from ID3D11Asynchronous;
// another subclass would need a virtual call here.
UINT ID3D11Asynchronous::GetDataSize() {
    switch (static_cast<ID3D11Query*>(this)->Desc().Query) {
    case D3D11_QUERY_EVENT:
        return sizeof(BOOL);
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
        return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    // The remaining query kinds give one 64-bit number, so 8 bytes, against 4 for an event's BOOL.
    default:
        return sizeof(UINT64);
    }
}

ID3D11Query::ID3D11Query(ID3D11Device* device, const D3D11_QUERY_DESC& desc)
    : ID3D11Asynchronous(ObjectKind::kQuery, device), desc_(desc) {}
void ID3D11Query::GetDesc(D3D11_QUERY_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}
void* ID3D11Query::FindInterface(REFIID riid) {
    // One pointer serves both ids because the query derives from ID3D11Asynchronous by single
    // inheritance.
    if (riid == ID3D11Query::kIid || riid == ID3D11Asynchronous::kIid) return this;
    return ID3D11DeviceChild::FindInterface(riid);
}

// Picks the class by shader type and gives it the matching object kind. The program is moved on,
// so the caller's parameter is used up in whichever branch runs.
ShaderObject* PipelineFactory::MakeShader(ID3D11Device* device, D3D11_SHADER_VERSION_TYPE type,
                                          ShaderProgram program, const void* bytecode, size_t size) {
    switch (type) {
    case D3D11_SHVER_VERTEX_SHADER:
        return new ID3D11VertexShader(ObjectKind::kVertexShader, device, std::move(program), bytecode, size);
    case D3D11_SHVER_PIXEL_SHADER:
        return new ID3D11PixelShader(ObjectKind::kPixelShader, device, std::move(program), bytecode, size);
    case D3D11_SHVER_GEOMETRY_SHADER:
        return new ID3D11GeometryShader(ObjectKind::kGeometryShader, device, std::move(program), bytecode,
                                        size);
    // Every type not named above becomes a compute shader, so the caller has to rule out
    // unsupported types first.
    default:
        return new ID3D11ComputeShader(ObjectKind::kComputeShader, device, std::move(program), bytecode,
                                       size);
    }
}

ID3D11InputLayout* PipelineFactory::MakeInputLayout(ID3D11Device* device,
                                                    const D3D11_INPUT_ELEMENT_DESC* elements, UINT count) {
    return new ID3D11InputLayout(device, elements, count);
}
// The state Make functions build a new object on each call; sharing one object between equal
// descriptions has to happen before they are reached.
ID3D11BlendState* PipelineFactory::MakeBlend(ID3D11Device* device, const D3D11_BLEND_DESC& desc) {
    return new ID3D11BlendState(device, desc);
}
ID3D11RasterizerState* PipelineFactory::MakeRasterizer(ID3D11Device* device,
                                                       const D3D11_RASTERIZER_DESC& desc) {
    return new ID3D11RasterizerState(device, desc);
}
ID3D11DepthStencilState* PipelineFactory::MakeDepthStencil(ID3D11Device* device,
                                                           const D3D11_DEPTH_STENCIL_DESC& desc) {
    return new ID3D11DepthStencilState(device, desc);
}
ID3D11SamplerState* PipelineFactory::MakeSampler(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc) {
    return new ID3D11SamplerState(device, desc);
}
ID3D11Query* PipelineFactory::MakeQuery(ID3D11Device* device, const D3D11_QUERY_DESC& desc) {
    return new ID3D11Query(device, desc);
}

} // namespace d3d11
