/*
 * Keeps process-wide diagnostics for the API layer: call counts, debug messages, injected faults,
 * held calls and a call log, all in one State. EnterCall numbers a call, waits while its method is
 * held, then looks for a fault rule covering that number and returns the outcome as a gate. The
 * control functions change the tables under a single mutex and raise atomic flags, so a call takes
 * no lock here while no fault or hold has been set. Messages and log records are appended under
 * the same mutex, and readers get copies.
 */
#include "shim/d3d11/diagnostics.h"

#include "shim/d3d11/com.h"
#include "shim/win32/process_allocator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>

namespace d3d11 {
namespace {

constexpr size_t kMethodCount = static_cast<size_t>(Method::kCount);
constexpr size_t kMaxMessages = 4096;

// Indexed by the value of Method, so the order must follow the enum exactly.
const char* const kMethodNames[] = {
    "D3D11CreateDevice",
    "CreateBuffer",
    "CreateTexture1D",
    "CreateTexture2D",
    "CreateTexture3D",
    "CreateShaderResourceView",
    "CreateUnorderedAccessView",
    "CreateRenderTargetView",
    "CreateDepthStencilView",
    "CreateInputLayout",
    "CreateVertexShader",
    "CreateGeometryShader",
    "CreatePixelShader",
    "CreateComputeShader",
    "CreateBlendState",
    "CreateDepthStencilState",
    "CreateRasterizerState",
    "CreateSamplerState",
    "CreateQuery",
    "CheckFeatureSupport",
    "GetDeviceRemovedReason",
    "D3DReflect",
    "VSSetConstantBuffers",
    "PSSetConstantBuffers",
    "GSSetConstantBuffers",
    "CSSetConstantBuffers",
    "VSSetShaderResources",
    "PSSetShaderResources",
    "GSSetShaderResources",
    "CSSetShaderResources",
    "VSSetSamplers",
    "PSSetSamplers",
    "GSSetSamplers",
    "CSSetSamplers",
    "VSSetShader",
    "PSSetShader",
    "GSSetShader",
    "CSSetShader",
    "CSSetUnorderedAccessViews",
    "OMSetRenderTargets",
    "OMSetRenderTargetsAndUnorderedAccessViews",
    "OMSetBlendState",
    "OMSetDepthStencilState",
    "IASetInputLayout",
    "IASetVertexBuffers",
    "IASetIndexBuffer",
    "IASetPrimitiveTopology",
    "RSSetState",
    "RSSetViewports",
    "RSSetScissorRects",
    "Draw",
    "DrawIndexed",
    "DrawInstanced",
    "DrawIndexedInstanced",
    "DrawInstancedIndirect",
    "DrawIndexedInstancedIndirect",
    "Dispatch",
    "DispatchIndirect",
    "Map",
    "Unmap",
    "UpdateSubresource",
    "CopyResource",
    "CopySubresourceRegion",
    "CopyStructureCount",
    "ClearRenderTargetView",
    "ClearDepthStencilView",
    "ClearUnorderedAccessViewUint",
    "ClearUnorderedAccessViewFloat",
    "SetResourceMinLOD",
    "Begin",
    "End",
    "GetData",
    "ClearState",
    "Flush",
    "BeginEvent",
    "EndEvent",
    "SetMarker",
    "CreateDXGIFactory1",
    "EnumAdapters1",
    "EnumAdapterByGpuPreference",
    "GetDesc1",
    "EnumOutputs",
    "CheckFeatureSupport(DXGI)",
    "CreateSwapChainForHwnd",
    "MakeWindowAssociation",
    "Present",
    "ResizeBuffers",
    "GetBuffer",
    "SetColorSpace1",
    "SetMaximumFrameLatency",
    "Release",
    "CoCreateInstance",
    "IDxDiagProvider::Initialize",
};
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(std::size(kMethodNames) == kMethodCount);

// first and last are absolute call numbers of the method, both inclusive. With nullObject set, the
// call is to succeed but yield no object.
struct FaultRule {
    Method method;
    uint64_t first;
    uint64_t last;
    dxgi::HRESULT result;
    bool nullObject;
};

struct State {
    std::atomic<uint64_t> counts[kMethodCount] = {};
    std::atomic<bool> anyFaults{false};
    std::atomic<bool> anyHeld{false};
    std::atomic<bool> logging{false};
    std::atomic<bool> printing{true};
    std::atomic<DebugMessageSink> sink{nullptr};

    // Guards the plain members below; the atomics above can be read without it. The one condition
    // variable serves both directions: held calls wait for their release, and WaitForHeldCall
    // waits for a call to arrive.
    std::mutex lock;
    std::condition_variable latchChanged;
    // The tables outlive whichever engine heap was current when they grew: process memory.
    std::vector<FaultRule, win32::ProcessAllocator<FaultRule>> faults;
    bool held[kMethodCount] = {};
    int waiting[kMethodCount] = {};
    std::deque<DebugMessage, win32::ProcessAllocator<DebugMessage>> messages;
    // Running totals since the last clear. They do not drop when old messages are discarded, so
    // they can exceed what the queue still holds.
    size_t severityCounts[4] = {};
    std::vector<CallRecord, win32::ProcessAllocator<CallRecord>> log;
};

State& GetState() {
    return win32::ProcessStatic<State>();
}

size_t Index(Method method) {
    return static_cast<size_t>(method);
}

const char* SeverityName(MessageSeverity severity) {
    switch (severity) {
    case MessageSeverity::kCorruption:
        return "CORRUPTION";
    case MessageSeverity::kError:
        return "ERROR";
    case MessageSeverity::kWarning:
        return "WARNING";
    default:
        return "INFO";
    }
}

} // namespace

const char* MethodName(Method method) {
    return Index(method) < kMethodCount ? kMethodNames[Index(method)] : "unknown";
}

uint64_t CallCount(Method method) {
    return Index(method) < kMethodCount ? GetState().counts[Index(method)].load(std::memory_order_relaxed)
                                        : 0;
}

void ReportDebugMessage(MessageSeverity severity, Method method, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    State& state = GetState();
    DebugMessage message{severity, method, text};
    {
        std::lock_guard guard(state.lock);
        // At 4096 messages the oldest makes room for the new one.
        if (state.messages.size() == kMaxMessages) state.messages.pop_front();
        state.messages.push_back(message);
        ++state.severityCounts[static_cast<size_t>(severity) & 3];
    }
    if (state.printing.load(std::memory_order_relaxed) && severity <= MessageSeverity::kError)
        std::fprintf(stderr, "D3D11 %s: %s: %s\n", SeverityName(severity), MethodName(method), text);
    // The sink runs after the lock is released, so it may call functions such as GetDebugMessages
    // without deadlocking on the mutex. It can be entered by several threads at once.
    if (DebugMessageSink sink = state.sink.load(std::memory_order_acquire)) sink(message);
}

std::vector<DebugMessage> GetDebugMessages() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return {state.messages.begin(), state.messages.end()};
}

size_t CountDebugMessages(MessageSeverity severity) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.severityCounts[static_cast<size_t>(severity) & 3];
}

void ClearDebugMessages() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.messages.clear();
    for (size_t& count : state.severityCounts) count = 0;
}

void SetDebugMessageSink(DebugMessageSink sink) {
    GetState().sink.store(sink, std::memory_order_release);
}

void SetDebugMessagePrinting(bool on) {
    GetState().printing.store(on, std::memory_order_relaxed);
}

namespace {

// nth counts from now: after 10 calls, nth 1 with times 3 gives a rule for calls 11 to 13. An
// unknown method, or a zero nth or times, is ignored without notice.
void AddFault(Method method, uint64_t nth, dxgi::HRESULT result, bool nullObject, uint32_t times) {
    if (Index(method) >= kMethodCount || nth == 0 || times == 0) return;
    State& state = GetState();
    std::lock_guard guard(state.lock);
    const uint64_t first = state.counts[Index(method)].load() + nth;
    state.faults.push_back({method, first, first + times - 1, result, nullObject});
    state.anyFaults.store(true, std::memory_order_release);
}

} // namespace

void InjectFault(Method method, uint64_t nth, dxgi::HRESULT result, uint32_t times) {
    AddFault(method, nth, result, false, times);
}

void InjectNullObject(Method method, uint64_t nth, uint32_t times) {
    AddFault(method, nth, dxgi::S_OK, true, times);
}

void ClearFaults() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.faults.clear();
    state.anyFaults.store(false, std::memory_order_release);
}

// anyHeld stays set after ReleaseHeldCalls, since other methods may still be held; only
// ResetDiagnostics lowers it. Until then each call takes the lock in EnterCall.
void HoldCalls(Method method) {
    if (Index(method) >= kMethodCount) return;
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.held[Index(method)] = true;
    state.anyHeld.store(true, std::memory_order_release);
}

void ReleaseHeldCalls(Method method) {
    if (Index(method) >= kMethodCount) return;
    State& state = GetState();
    {
        std::lock_guard guard(state.lock);
        state.held[Index(method)] = false;
    }
    // All waiters must be woken, because threads held on different methods and WaitForHeldCall
    // share this condition variable and each tests its own condition.
    state.latchChanged.notify_all();
}

bool WaitForHeldCall(Method method, int timeoutMs) {
    if (Index(method) >= kMethodCount) return false;
    State& state = GetState();
    std::unique_lock guard(state.lock);
    // Returns true at once if a call is already held, and false if none arrives within the
    // timeout.
    return state.latchChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                       [&] { return state.waiting[Index(method)] > 0; });
}

// Also frees held calls. The waiting counts are left alone because each woken thread lowers its
// own, and zeroing them here would drive them negative. The logging and printing switches and the
// sink keep their settings.
void ResetDiagnostics() {
    State& state = GetState();
    {
        std::lock_guard guard(state.lock);
        for (auto& count : state.counts) count.store(0);
        state.faults.clear();
        state.anyFaults.store(false);
        for (bool& held : state.held) held = false;
        state.anyHeld.store(false);
        state.messages.clear();
        for (size_t& count : state.severityCounts) count = 0;
        state.log.clear();
    }
    state.latchChanged.notify_all();
}

void SetCallLogging(bool on) {
    GetState().logging.store(on, std::memory_order_relaxed);
}

bool IsCallLogging() {
    return GetState().logging.load(std::memory_order_relaxed);
}

std::vector<CallRecord> GetCallLog() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return {state.log.begin(), state.log.end()};
}

void ClearCallLog() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.log.clear();
}

namespace detail {

CallGate EnterCall(Method method) {
    State& state = GetState();
    const size_t index = Index(method);
    // fetch_add returns the old value, so adding 1 numbers the first call 1, matching the numbers
    // in the fault rules. The method must be a valid one, as the index is not checked here.
    const uint64_t count = state.counts[index].fetch_add(1, std::memory_order_relaxed) + 1;
    CallGate gate{false, dxgi::S_OK, false};
    if (!state.anyFaults.load(std::memory_order_acquire) && !state.anyHeld.load(std::memory_order_acquire))
        return gate;
    std::unique_lock guard(state.lock);
    if (state.held[index]) {
        ++state.waiting[index];
        // Wakes WaitForHeldCall, which looks for a non-zero waiting count. The wait below gives up
        // the lock, so the other functions keep working while this call is held.
        state.latchChanged.notify_all();
        state.latchChanged.wait(guard, [&] { return !state.held[index]; });
        --state.waiting[index];
    }
    // Rules are read after the hold, so faults cleared in the meantime no longer strike. Where
    // rules overlap, the one injected first wins.
    for (const FaultRule& rule : state.faults) {
        if (rule.method != method || count < rule.first || count > rule.last) continue;
        gate = {!rule.nullObject, rule.result, rule.nullObject};
        break;
    }
    return gate;
}

void LogCall(Method method, uint64_t object, std::initializer_list<uint64_t> args, int32_t snapshot) {
    State& state = GetState();
    if (!state.logging.load(std::memory_order_relaxed)) return;
    // The record is filled in before the lock is taken, so entries from different threads are
    // ordered by when each got the lock.
    CallRecord record{};
    record.method = method;
    record.thread = dxgi::CallingThreadIndex();
    record.present = dxgi::CurrentPresentIndex();
    record.object = object;
    for (uint64_t arg : args) {
        // Arguments beyond the record's fixed capacity are dropped.
        if (record.argCount == std::size(record.args)) break;
        record.args[record.argCount++] = arg;
    }
    record.snapshot = snapshot;
    std::lock_guard guard(state.lock);
    // The log has no size limit; it grows until ClearCallLog or ResetDiagnostics empties it.
    state.log.push_back(record);
}

} // namespace detail

} // namespace d3d11
