/*
 * Turns an array of VertexElement records into a Direct3D 11 input layout. InputLayout_Create gets
 * the device, has InputLayout_Describe fill an array on its stack, and hands the packed entries to
 * the device with the shader's byte code. Describe resolves a bound element through a constant
 * semantic table and a format lookup. Nothing is kept between calls.
 */
#include "render/dx11/dx_input_layout.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_tables.h"

namespace {

// The position in this table is the semantic value stored in an element, so the order must not
// change. The TEXCOORD run is split: values 3 to 6 give TEXCOORD0 to 3, values 11 to 15 give
// TEXCOORD4 to 8.
constexpr VertexSemantic kVertexSemantics[kVertexSemanticCount] = {
    {"POSITION", 0}, {"NORMAL", 0},       {"TANGENT", 0},     {"TEXCOORD", 0}, {"TEXCOORD", 1}, {"TEXCOORD", 2},
    {"TEXCOORD", 3}, {"COLOR", 0},        {"COLOR", 1},       {"BLENDINDICES", 0}, {"BLENDWEIGHT", 0},
    {"TEXCOORD", 4}, {"TEXCOORD", 5},     {"TEXCOORD", 6},    {"TEXCOORD", 7}, {"TEXCOORD", 8},
};

} // namespace

const VertexSemantic* VertexSemantic_Get(uint32_t semantic) {
    return semantic < kVertexSemanticCount ? &kVertexSemantics[semantic] : nullptr;
}

dxgi::DXGI_FORMAT VertexElement_Format(uint32_t type, uint32_t components) {
    // Layouts read one 8-bit normalised component as alpha, unlike the back end's general table.
    if (type == 10 && components == 1) return dxgi::DXGI_FORMAT_A8_UNORM;
    return static_cast<dxgi::DXGI_FORMAT>(DxVertexElementFormat(type, components));
}

int32_t InputLayout_Describe(const VertexElement* elements, uint32_t count,
                             d3d11::D3D11_INPUT_ELEMENT_DESC out[kInputLayoutMaxElements]) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& element = elements[i];
        // Skipped before the semantic is looked at, so an unbound element with a bad semantic does
        // not fail the call.
        if (element.binding == nullptr) continue;
        const VertexSemantic* semantic = VertexSemantic_Get(element.semantic);
        // Tested before the write, so a 33rd bound element returns -1 instead of running past
        // `out`. Entries filled before the failure stay written.
        if (semantic == nullptr || used == kInputLayoutMaxElements) return -1;
        d3d11::D3D11_INPUT_ELEMENT_DESC& desc = out[used++];
        desc.SemanticName = semantic->name;
        desc.SemanticIndex = semantic->index;
        desc.Format = VertexElement_Format(element.type, element.components);
        desc.InputSlot = element.slot;
        desc.AlignedByteOffset = element.offset;
        desc.InputSlotClass =
            element.perInstance != 0 ? d3d11::D3D11_INPUT_PER_INSTANCE_DATA : d3d11::D3D11_INPUT_PER_VERTEX_DATA;
        // A per-vertex element must step 0; the device refuses anything else.
        desc.InstanceDataStepRate = element.perInstance != 0 ? element.stepRate : 0;
    }
    return static_cast<int32_t>(used);
}

d3d11::ID3D11InputLayout* InputLayout_Create(const void* shaderCode, size_t shaderSize, const VertexElement* elements,
                                             uint32_t count) {
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return nullptr;
    d3d11::D3D11_INPUT_ELEMENT_DESC descs[kInputLayoutMaxElements] = {};
    const int32_t used = InputLayout_Describe(elements, count, descs);
    if (used < 0) return nullptr;
    d3d11::ID3D11InputLayout* layout = nullptr;
    // The new layout carries one COM reference, which passes to the caller to release.
    if (dxgi::FAILED(device->CreateInputLayout(descs, static_cast<uint32_t>(used), shaderCode, shaderSize, &layout)))
        return nullptr;
    return layout;
}
