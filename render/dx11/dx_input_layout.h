// Vertex input layouts: the engine's compact vertex-stream description (VertexElement) turned
// into Direct3D input-element descriptions and a layout for a vertex shader. Elements without a
// binding are not in use and leave no gap. Render thread or main thread (device calls only).
//
//   d3d11::ID3D11InputLayout* layout = InputLayout_Create(code, codeSize, elements, count);
#pragma once

#include "shim/d3d11/device.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kVertexSemanticCount = 16;
constexpr uint32_t kInputLayoutMaxElements = 32;

struct VertexElement {
    uint8_t semantic; // index into the semantic table (0-15)
    uint8_t type;     // component type 0-11
    uint8_t components;
    uint8_t offset;
    uint8_t slot;
    uint8_t perInstance;
    uint16_t stepRate;
    const void* binding; // null: not in use
    uint64_t reserved;
};
static_assert(sizeof(VertexElement) == 24);

struct VertexSemantic {
    const char* name;
    uint32_t index;
};
/// The semantic of a table index; null past the table.
const VertexSemantic* VertexSemantic_Get(uint32_t semantic);
/// The format of `components` components of the type (the back end's vertex-element table, but
/// one 8-bit normalised component is A8_UNORM here); unknown for any other pair.
dxgi::DXGI_FORMAT VertexElement_Format(uint32_t type, uint32_t components);
/// Packs the descriptions of the elements in use; -1 when more than 32 are in use or one names
/// a semantic past the table (nothing a layout can be made from).
int32_t InputLayout_Describe(const VertexElement* elements, uint32_t count,
                             d3d11::D3D11_INPUT_ELEMENT_DESC out[kInputLayoutMaxElements]);
/// A new layout on the back end's device for the shader's byte code, or null (no device, bad
/// elements, or the device refused).
d3d11::ID3D11InputLayout* InputLayout_Create(const void* shaderCode, size_t shaderSize, const VertexElement* elements,
                                             uint32_t count);
