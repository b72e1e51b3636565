// Helpers every creation method of the device shares. Layer-internal.
#pragma once

#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"

namespace d3d11 {

/// Reports a debug-layer error for `method` and answers E_INVALIDARG.
HRESULT Refuse(Method method, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct CallStart {
    bool done; // the call ends with `result`
    HRESULT result;
    bool nullObject; // an injected success without an object
};

/// Clears the out-object, counts the call and answers injected faults and a removed device.
template <class T> CallStart BeginCreate(ID3D11Device* device, Method method, T** out) {
    if (out != nullptr) *out = nullptr;
    const detail::CallGate gate = detail::EnterCall(method);
    if (gate.fail) return {true, gate.result, false};
    if (FAILED(device->RemovedReason())) return {true, DXGI_ERROR_DEVICE_REMOVED, false};
    return {false, S_OK, gate.nullObject};
}

} // namespace d3d11
