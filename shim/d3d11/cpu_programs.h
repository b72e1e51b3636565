// CPU programs stand in for a few shaders so that a frame's output is a real picture: a shader's
// byte code names a program (ShaderProgram::cpuProgram), and a draw with that pixel shader, or a
// dispatch with that compute shader, runs it over the bound state. Draws cover the viewport (a
// full-screen triangle), with the scissor when the rasteriser enables it; blending is not applied.
#pragma once

#include "shim/d3d11/context.h"

namespace d3d11 {

struct CpuInvocation {
    Method method;  // the draw or dispatch that runs the program
    UINT counts[3]; // vertices and instances of a draw, thread groups of a dispatch
};

using CpuProgram = void (*)(ID3D11DeviceContext& context, const CpuInvocation& invocation);

/// Render target 0 takes the colour in the first 16 bytes of pixel constant buffer 0.
constexpr UINT kCpuProgramFill = 1;
/// Render target 0 takes pixel resource 0 (its first viewed mip and slice), scaled to the
/// viewport by the nearest texel.
constexpr UINT kCpuProgramCopy = 2;
/// The bound depth view takes depth 0 (the far plane of reversed depth) or, when pixel constant
/// buffer 0 is bound, its first float.
constexpr UINT kCpuProgramClearDepth = 3;

/// Makes `program` the program of number `id` (1..255; the three above are built in). Null
/// removes it. Any thread, before draws use it.
void RegisterCpuProgram(UINT id, CpuProgram program);
CpuProgram FindCpuProgram(UINT id);

/// The pixels a draw covers on a target of width x height: the viewport (the whole target without
/// one) clipped by the scissor when the rasteriser enables it.
D3D11_RECT CoveredRect(const PipelineState& state, UINT width, UINT height);
/// The first `count` floats of a buffer (zeros past its end or without a buffer).
void ReadFloats(ID3D11Buffer* buffer, float* out, UINT count);

} // namespace d3d11
