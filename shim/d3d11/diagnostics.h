// What tests see of the device beyond its results: a counter per method, an optional call log,
// debug-layer messages, injected faults (fail the Nth call with a result, or succeed without an
// object) and latches that hold a method's callers at its entry.
//
//   d3d11::InjectFault(d3d11::Method::kCreateTexture2D, 2, dxgi::E_OUTOFMEMORY); // 2nd call from now
//   d3d11::HoldCalls(d3d11::Method::kPresent);    // presents block until ReleaseHeldCalls
//   d3d11::CallCount(d3d11::Method::kPSSetShaderResources);
#pragma once

#include "shim/d3d11/hresult.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace d3d11 {

/// The methods the layer counts. Stage methods come in the order VS, PS, GS, CS.
enum class Method : uint16_t {
    // Device and creation
    kD3D11CreateDevice,
    kCreateBuffer,
    kCreateTexture1D,
    kCreateTexture2D,
    kCreateTexture3D,
    kCreateShaderResourceView,
    kCreateUnorderedAccessView,
    kCreateRenderTargetView,
    kCreateDepthStencilView,
    kCreateInputLayout,
    kCreateVertexShader,
    kCreateGeometryShader,
    kCreatePixelShader,
    kCreateComputeShader,
    kCreateBlendState,
    kCreateDepthStencilState,
    kCreateRasterizerState,
    kCreateSamplerState,
    kCreateQuery,
    kCheckFeatureSupport,
    kGetDeviceRemovedReason,
    kD3DReflect,
    // Context: per-stage bindings
    kVSSetConstantBuffers,
    kPSSetConstantBuffers,
    kGSSetConstantBuffers,
    kCSSetConstantBuffers,
    kVSSetShaderResources,
    kPSSetShaderResources,
    kGSSetShaderResources,
    kCSSetShaderResources,
    kVSSetSamplers,
    kPSSetSamplers,
    kGSSetSamplers,
    kCSSetSamplers,
    kVSSetShader,
    kPSSetShader,
    kGSSetShader,
    kCSSetShader,
    // Context: fixed stages
    kCSSetUnorderedAccessViews,
    kOMSetRenderTargets,
    kOMSetRenderTargetsAndUnorderedAccessViews,
    kOMSetBlendState,
    kOMSetDepthStencilState,
    kIASetInputLayout,
    kIASetVertexBuffers,
    kIASetIndexBuffer,
    kIASetPrimitiveTopology,
    kRSSetState,
    kRSSetViewports,
    kRSSetScissorRects,
    // Context: work
    kDraw,
    kDrawIndexed,
    kDrawInstanced,
    kDrawIndexedInstanced,
    kDrawInstancedIndirect,
    kDrawIndexedInstancedIndirect,
    kDispatch,
    kDispatchIndirect,
    // Context: data
    kMap,
    kUnmap,
    kUpdateSubresource,
    kCopyResource,
    kCopySubresourceRegion,
    kCopyStructureCount,
    kClearRenderTargetView,
    kClearDepthStencilView,
    kClearUnorderedAccessViewUint,
    kClearUnorderedAccessViewFloat,
    kSetResourceMinLOD,
    // Context: other
    kBegin,
    kEnd,
    kGetData,
    kClearState,
    kFlush,
    kBeginEvent,
    kEndEvent,
    kSetMarker,
    // DXGI
    kCreateDXGIFactory1,
    kEnumAdapters1,
    kEnumAdapterByGpuPreference,
    kGetDesc1,
    kEnumOutputs,
    kCheckPresentFeatureSupport,
    kCreateSwapChainForHwnd,
    kMakeWindowAssociation,
    kPresent,
    kResizeBuffers,
    kGetBuffer,
    kSetColorSpace1,
    kSetMaximumFrameLatency,
    // Other
    kRelease,
    kCoCreateInstance,
    kDxDiagInitialize,
    kCount
};
const char* MethodName(Method method);

/// Calls of `method` since the last ResetDiagnostics.
uint64_t CallCount(Method method);

// Debug-layer messages --------------------------------------------------------------------

enum class MessageSeverity : uint8_t { kCorruption, kError, kWarning, kInfo };

struct DebugMessage {
    MessageSeverity severity;
    Method method;
    std::string text;
};

/// Records a message (the newest 4096 are kept), prints errors and corruptions to standard error
/// unless printing is off, and hands it to the sink when one is set. Any thread.
void ReportDebugMessage(MessageSeverity severity, Method method, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::vector<DebugMessage> GetDebugMessages();
size_t CountDebugMessages(MessageSeverity severity);
void ClearDebugMessages();
using DebugMessageSink = void (*)(const DebugMessage& message);
/// The engine routes messages to its own log; null removes the sink.
void SetDebugMessageSink(DebugMessageSink sink);
void SetDebugMessagePrinting(bool on);

// Fault injection and latches ---------------------------------------------------------------

/// Makes calls nth .. nth + times - 1 of `method`, counted from now (1 = the next call), fail with
/// `result`. Creation methods leave their out-object null.
void InjectFault(Method method, uint64_t nth, dxgi::HRESULT result, uint32_t times = 1);
/// Makes those calls return S_OK with a null object (creation methods only).
void InjectNullObject(Method method, uint64_t nth, uint32_t times = 1);
void ClearFaults();

/// Callers of `method` block at its entry (after being counted) until ReleaseHeldCalls.
void HoldCalls(Method method);
void ReleaseHeldCalls(Method method);
/// True once at least one caller is blocked on `method`'s latch; false after the time-out.
bool WaitForHeldCall(Method method, int timeoutMs);

/// Counters, faults, latches (released), the call log and the messages back to their start.
void ResetDiagnostics();

// Call log ---------------------------------------------------------------------------------

struct CallRecord {
    Method method;
    uint32_t thread;  // dxgi::CallingThreadIndex
    uint64_t present; // dxgi::CurrentPresentIndex at the call
    uint64_t object;  // layer id of the object called (0 for free functions)
    uint64_t args[6]; // layer ids of object arguments, plain values otherwise
    uint8_t argCount;
    int32_t snapshot; // draws and dispatches: index of their bound-state snapshot, else -1
};

/// Off by default: recording is for tests and diagnosis, counters run always.
void SetCallLogging(bool on);
bool IsCallLogging();
std::vector<CallRecord> GetCallLog();
void ClearCallLog();

namespace detail {

struct CallGate {
    bool fail;
    dxgi::HRESULT result;
    bool nullObject;
};

/// Counts a call, holds it while its method is latched, answers an injected fault.
CallGate EnterCall(Method method);
void LogCall(Method method, uint64_t object, std::initializer_list<uint64_t> args, int32_t snapshot = -1);

} // namespace detail

} // namespace d3d11
