// Command-list execution: the only code that turns recorded packets into calls on the immediate
// context. The executor keeps a shadow of what it bound (constant buffers, shader-resource and
// unordered-access views, shaders, the input layout, whether targets are bound) so that repeated
// bindings cost nothing and shader-resource tables go out as the fewest runs of changed slots.
// The shadow lives for the process and is reset only by the reset and clear-state packets.
// Render thread only; no lock, no allocation.
//
//   DxCommandList_Execute(&context->list, DxGetImmediateContext());
#pragma once

#include "render/dx11/dx_commands.h"

struct DxExecutorShadow {
    d3d11::ID3D11Buffer* constantBuffers[kDxStageCount][kDxMaxConstantBuffers];
    d3d11::ID3D11ShaderResourceView* views[kDxStageCount][kDxMaxShaderResources];
    uint32_t viewCount[kDxStageCount];
    d3d11::ID3D11UnorderedAccessView* uavs[kDxStageCount][kDxMaxUnorderedAccessViews];
    uint32_t uavCount[kDxStageCount];
    void* shaders[kDxStageCount];
    bool targetsBound;
    d3d11::ID3D11InputLayout* inputLayout; // 1 after a reset: the next layout always goes out
};

/// Replays `list` from its head on `context` (null: nothing). The list is not changed. A packet
/// of a kind the executor does not know is skipped (and reported once); only its header is read.
void DxCommandList_Execute(const DxCommandList* list, d3d11::ID3D11DeviceContext* context);

/// The process's shadow (tests look at it).
DxExecutorShadow& DxExecutor_Shadow();
/// Back to the program-start state (all zero, input layout null). Tests, and device destruction.
void DxExecutor_ResetShadow();
/// Packets skipped for an unknown kind, and read-backs whose source could not be mapped or read.
/// Lists executed since program start.
uint64_t DxExecutor_ExecutedLists();
uint64_t DxExecutor_SkippedPackets();
uint64_t DxExecutor_FailedReadBacks();
