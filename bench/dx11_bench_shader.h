// Shaders the pass benchmarks record with: a headless-layer blob for a stage (a full-screen
// vertex shader, a pixel shader reading one texture and 16 bytes of constants, an 8 x 8 x 8
// compute shader), built and waited for.
#pragma once

#include "render/dx11/dx_shader.h"
#include "shim/d3d11/shader_bytecode.h"

#include <cstdint>
#include <vector>

namespace dxbench {

// Describes a small program of the given type, writes it as a blob and creates the shader from it,
// returning once it is built. A type other than vertex or pixel takes the compute path.
inline void MakeShader(DxShader* shader, d3d11::D3D11_SHADER_VERSION_TYPE type, uint32_t program = 0) {
    d3d11::ShaderProgram p;
    p.type = type;
    p.cpuProgram = program;
    p.name = "bench";
    if (type == d3d11::D3D11_SHVER_VERTEX_SHADER) {
        d3d11::ShaderSignatureEntry id;
        id.semanticName = "SV_VertexID";
        // The vertex index is the only input, so a draw needs no vertex buffer.
        id.systemValue = d3d11::D3D_NAME_VERTEX_ID;
        p.inputs.push_back(id);
        d3d11::ShaderSignatureEntry position;
        position.semanticName = "SV_Position";
        position.systemValue = d3d11::D3D_NAME_POSITION;
        p.outputs.push_back(position);
    } else if (type == d3d11::D3D11_SHVER_PIXEL_SHADER) {
        d3d11::ShaderBinding constants;
        // The binding and the constant buffer below carry the same name, which ties the slot to
        // its 16-byte size.
        constants.name = "PassConstants";
        constants.type = d3d11::D3D_SIT_CBUFFER;
        p.bindings.push_back(constants);
        d3d11::ShaderBinding source;
        source.name = "Source";
        source.dimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2D;
        p.bindings.push_back(source);
        p.constantBuffers.push_back({"PassConstants", 16, 0});
        d3d11::ShaderSignatureEntry target;
        target.semanticName = "SV_Target";
        target.systemValue = d3d11::D3D_NAME_TARGET;
        p.outputs.push_back(target);
    } else {
        p.threadGroup[0] = p.threadGroup[1] = p.threadGroup[2] = 8;
    }
    const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
    // The kind is set from the same type as the program, before creation, so that the two agree.
    shader->kind = type == d3d11::D3D11_SHVER_VERTEX_SHADER  ? kDxShaderVertex
                   : type == d3d11::D3D11_SHVER_PIXEL_SHADER ? kDxShaderPixel
                                                             : kDxShaderCompute;
    DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
    // Waiting here also means the build has ended before the local blob is destroyed.
    DxShader_WaitBuilt(shader);
}

} // namespace dxbench
