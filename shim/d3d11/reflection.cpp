/*
 * Parses shader byte code once in D3DReflect, then answers queries from the parsed ShaderProgram
 * that the reflection object owns. The constant buffer objects point into that program, and the
 * names written to descriptions point at its strings, so both are usable only while the reflection
 * lives and program_ stays unchanged. Signature and binding lookups report a bad index or name
 * through their result, while constant buffer lookups fall back to one shared object with no
 * buffer behind it.
 */
#include "shim/d3d11/reflection.h"

#include "shim/d3d11/diagnostics.h"

#include <cstring>
#include <utility>

namespace d3d11 {
namespace {

// Clearing first leaves Stream at 0 and MinPrecision at D3D_MIN_PRECISION_DEFAULT, since neither
// is taken from the entry.
void FillParameter(const ShaderSignatureEntry& entry, D3D11_SIGNATURE_PARAMETER_DESC* desc) {
    *desc = {};
    desc->SemanticName = entry.semanticName.c_str();
    desc->SemanticIndex = entry.semanticIndex;
    desc->Register = entry.registerIndex;
    desc->SystemValueType = entry.systemValue;
    desc->ComponentType = entry.componentType;
    desc->Mask = entry.mask;
    desc->ReadWriteMask = entry.readWriteMask;
}

void FillBinding(const ShaderBinding& binding, D3D11_SHADER_INPUT_BIND_DESC* desc) {
    *desc = {};
    desc->Name = binding.name.c_str();
    desc->Type = binding.type;
    desc->BindPoint = binding.bindPoint;
    desc->BindCount = binding.bindCount;
    desc->uFlags = binding.flags;
    desc->ReturnType = binding.returnType;
    desc->Dimension = binding.dimension;
    desc->NumSamples = 0;
}

} // namespace

HRESULT ID3D11ShaderReflectionConstantBuffer::GetDesc(D3D11_SHADER_BUFFER_DESC* desc) {
    // A null buffer_ marks the shared missing_ object, so a failed lookup surfaces here and not as
    // a null pointer at the caller.
    if (buffer_ == nullptr || desc == nullptr) return E_FAIL;
    *desc = {buffer_->name.c_str(), D3D_CT_CBUFFER, buffer_->variables, buffer_->size, 0};
    return S_OK;
}

// program_ is declared before buffers_, so it already holds the parsed data when the array is
// sized from it. Swapping the two declarations would read a member not yet constructed.
ID3D11ShaderReflection::ID3D11ShaderReflection(ShaderProgram program)
    : LayerObject(ObjectKind::kShaderReflection, nullptr), program_(std::move(program)),
      buffers_(new ID3D11ShaderReflectionConstantBuffer[program_.constantBuffers.size()]) {
    for (size_t i = 0; i < program_.constantBuffers.size(); ++i)
        buffers_[i].buffer_ = &program_.constantBuffers[i];
}

void* ID3D11ShaderReflection::FindInterface(REFIID riid) {
    return riid == ID3D11ShaderReflection::kIid ? this : nullptr;
}

HRESULT ID3D11ShaderReflection::GetDesc(D3D11_SHADER_DESC* desc) {
    if (desc == nullptr) return E_FAIL;
    *desc = {};
    // Shifts bind tighter than the bitwise or: a type of 1 gives 0x10000 | 0x50 = 0x10050, from
    // which D3D11_SHVER_GET_TYPE reads the 1 back. Fields not assigned here stay 0.
    desc->Version = static_cast<UINT>(program_.type) << 16 | 5 << 4; // shader model 5.0
    desc->Creator = "Wyrmfall shader tool";
    desc->ConstantBuffers = static_cast<UINT>(program_.constantBuffers.size());
    desc->BoundResources = static_cast<UINT>(program_.bindings.size());
    desc->InputParameters = static_cast<UINT>(program_.inputs.size());
    desc->OutputParameters = static_cast<UINT>(program_.outputs.size());
    return S_OK;
}

ID3D11ShaderReflectionConstantBuffer* ID3D11ShaderReflection::GetConstantBufferByIndex(UINT index) {
    return index < program_.constantBuffers.size() ? &buffers_[index] : &missing_;
}

ID3D11ShaderReflectionConstantBuffer* ID3D11ShaderReflection::GetConstantBufferByName(LPCSTR name) {
    // The null test is part of the loop condition, so a null name goes straight to missing_. With
    // duplicate names the first buffer wins.
    for (size_t i = 0; name != nullptr && i < program_.constantBuffers.size(); ++i)
        if (program_.constantBuffers[i].name == name) return &buffers_[i];
    return &missing_;
}

HRESULT ID3D11ShaderReflection::GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc) {
    if (desc == nullptr || index >= program_.bindings.size()) return E_INVALIDARG;
    FillBinding(program_.bindings[index], desc);
    return S_OK;
}

HRESULT ID3D11ShaderReflection::GetResourceBindingDescByName(LPCSTR name,
                                                             D3D11_SHADER_INPUT_BIND_DESC* desc) {
    if (desc == nullptr || name == nullptr) return E_INVALIDARG;
    for (const ShaderBinding& binding : program_.bindings) {
        if (binding.name != name) continue;
        FillBinding(binding, desc);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT ID3D11ShaderReflection::GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) {
    if (desc == nullptr || index >= program_.inputs.size()) return E_INVALIDARG;
    FillParameter(program_.inputs[index], desc);
    return S_OK;
}

HRESULT ID3D11ShaderReflection::GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) {
    if (desc == nullptr || index >= program_.outputs.size()) return E_INVALIDARG;
    FillParameter(program_.outputs[index], desc);
    return S_OK;
}

// Null pointers skip that axis, and the product is returned either way: a group of 8 x 8 x 1 gives
// 64.
UINT ID3D11ShaderReflection::GetThreadGroupSize(UINT* x, UINT* y, UINT* z) {
    if (x != nullptr) *x = program_.threadGroup[0];
    if (y != nullptr) *y = program_.threadGroup[1];
    if (z != nullptr) *z = program_.threadGroup[2];
    return program_.threadGroup[0] * program_.threadGroup[1] * program_.threadGroup[2];
}

HRESULT D3DReflect(const void* data, SIZE_T size, REFIID riid, void** reflector) {
    if (reflector == nullptr) return E_INVALIDARG;
    *reflector = nullptr;
    // The output is already null here, so each early return below leaves no stale pointer,
    // including the nullObject case, which reports S_OK without an object.
    const detail::CallGate gate = detail::EnterCall(Method::kD3DReflect);
    if (gate.fail) return gate.result;
    if (gate.nullObject) return S_OK;
    if (!(riid == ID3D11ShaderReflection::kIid)) return E_NOINTERFACE;
    ShaderProgram program;
    if (!ParseShaderBlob(data, size, &program)) return E_INVALIDARG;
    *reflector = new ID3D11ShaderReflection(std::move(program));
    return S_OK;
}

} // namespace d3d11
