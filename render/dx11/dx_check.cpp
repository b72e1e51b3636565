/*
 * Turns failed Direct3D results and named back-end errors into a stop of the program.
 * DxCheckResult and DxRaiseFatal fill a DxFatal and pass it to DxStop, which calls the handler
 * held in one atomic pointer and aborts if that handler comes back. The default handler packs the
 * DxFatal into structured exception arguments, whose number depends on the code. DxErrorName
 * supplies the readable name from a constant table.
 */
#include "render/dx11/dx_check.h"

#include "shim/win32/exception.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace {

struct DxErrorRow {
    dxgi::HRESULT code;
    const char* name;
};

// Value and text come from one spelling, so they cannot drift apart: DX_ERROR_ROW(E_FAIL) gives {
// dxgi::E_FAIL, "E_FAIL" }.
#define DX_ERROR_ROW(code)                                                                                   \
    { dxgi::code, #code }
constexpr DxErrorRow kDxErrorNames[] = {
    DX_ERROR_ROW(S_OK),
    DX_ERROR_ROW(S_FALSE),
    DX_ERROR_ROW(E_FAIL),
    DX_ERROR_ROW(E_INVALIDARG),
    DX_ERROR_ROW(E_OUTOFMEMORY),
    DX_ERROR_ROW(D3D11_ERROR_FILE_NOT_FOUND),
    DX_ERROR_ROW(D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS),
    DX_ERROR_ROW(D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS),
    DX_ERROR_ROW(D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD),
    DX_ERROR_ROW(DXGI_ERROR_INVALID_CALL),
    DX_ERROR_ROW(DXGI_ERROR_NOT_FOUND),
    DX_ERROR_ROW(DXGI_ERROR_MORE_DATA),
    DX_ERROR_ROW(DXGI_ERROR_UNSUPPORTED),
    DX_ERROR_ROW(DXGI_ERROR_DEVICE_REMOVED),
    DX_ERROR_ROW(DXGI_ERROR_DEVICE_HUNG),
    DX_ERROR_ROW(DXGI_ERROR_DEVICE_RESET),
    DX_ERROR_ROW(DXGI_ERROR_WAS_STILL_DRAWING),
    DX_ERROR_ROW(DXGI_ERROR_FRAME_STATISTICS_DISJOINT),
    DX_ERROR_ROW(DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE),
    DX_ERROR_ROW(DXGI_ERROR_DRIVER_INTERNAL_ERROR),
    DX_ERROR_ROW(DXGI_ERROR_NONEXCLUSIVE),
    DX_ERROR_ROW(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE),
    DX_ERROR_ROW(DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED),
    DX_ERROR_ROW(DXGI_ERROR_REMOTE_OUTOFMEMORY),
    DX_ERROR_ROW(DXGI_ERROR_ACCESS_LOST),
    DX_ERROR_ROW(DXGI_ERROR_WAIT_TIMEOUT),
    DX_ERROR_ROW(DXGI_ERROR_SESSION_DISCONNECTED),
    DX_ERROR_ROW(DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE),
    DX_ERROR_ROW(DXGI_ERROR_CANNOT_PROTECT_CONTENT),
    DX_ERROR_ROW(DXGI_ERROR_ACCESS_DENIED),
    DX_ERROR_ROW(DXGI_ERROR_NAME_ALREADY_EXISTS),
    DX_ERROR_ROW(DXGI_ERROR_SDK_COMPONENT_MISSING),
    DX_ERROR_ROW(DXGI_ERROR_NOT_CURRENT),
    DX_ERROR_ROW(DXGI_ERROR_HW_PROTECTION_OUTOFMEMORY),
    DX_ERROR_ROW(DXGI_ERROR_DYNAMIC_CODE_POLICY_VIOLATION),
    DX_ERROR_ROW(DXGI_ERROR_NON_COMPOSITED_UI),
    DX_ERROR_ROW(DXGI_STATUS_UNOCCLUDED),
    DX_ERROR_ROW(DXGI_STATUS_DDA_WAS_STILL_DRAWING),
    DX_ERROR_ROW(DXGI_ERROR_MODE_CHANGE_IN_PROGRESS),
    DX_ERROR_ROW(DXGI_STATUS_PRESENT_REQUIRED),
    DX_ERROR_ROW(DXGI_ERROR_CACHE_CORRUPT),
    DX_ERROR_ROW(DXGI_ERROR_CACHE_FULL),
    DX_ERROR_ROW(DXGI_ERROR_CACHE_HASH_COLLISION),
    DX_ERROR_ROW(DXGI_ERROR_ALREADY_EXISTS),
    DX_ERROR_ROW(DXGI_DDI_ERR_WASSTILLDRAWING),
    DX_ERROR_ROW(DXGI_DDI_ERR_UNSUPPORTED),
    DX_ERROR_ROW(DXGI_DDI_ERR_NONEXCLUSIVE),
};
#undef DX_ERROR_ROW
// A row added or removed must change this count with it.
static_assert(std::size(kDxErrorNames) == 47);

void DxDefaultFatalHandler(const DxFatal& fatal) {
    if (fatal.code == kDxResultExceptionCode) {
        // The result is sign-extended to pointer width: E_FAIL, 0x80004005, arrives as
        // 0xFFFFFFFF80004005 in a 64-bit argument, so a reader compares the low 32 bits.
        const uintptr_t arguments[3] = {static_cast<uintptr_t>(static_cast<intptr_t>(fatal.result)),
                                        reinterpret_cast<uintptr_t>(fatal.name),
                                        reinterpret_cast<uintptr_t>(fatal.message)};
        win32::RaiseException(fatal.code, win32::EXCEPTION_NONCONTINUABLE, 3, arguments);
    }
    const uintptr_t argument = reinterpret_cast<uintptr_t>(fatal.name);
    win32::RaiseException(fatal.code, win32::EXCEPTION_NONCONTINUABLE, 1, &argument);
}

// Holds no null at any time, because DxSetFatalHandler swaps null for the default; DxStop
// therefore calls it unchecked.
std::atomic<DxFatalHandler> g_dxFatalHandler{&DxDefaultFatalHandler};

[[noreturn]] void DxStop(const DxFatal& fatal) {
    // The acquire load pairs with the exchange in DxSetFatalHandler, so data written before a
    // handler was installed is visible to it. A handler that throws leaves through here.
    g_dxFatalHandler.load(std::memory_order_acquire)(fatal);
    std::abort(); // a handler that returns must not let the failed call go on
}

} // namespace

DxFatalHandler DxSetFatalHandler(DxFatalHandler handler) {
    return g_dxFatalHandler.exchange(handler != nullptr ? handler : &DxDefaultFatalHandler,
                                     std::memory_order_acq_rel);
}

void DxRaiseFatal(const char* name) {
    DxStop(DxFatal{kDxFatalExceptionCode, 0, name, nullptr});
}

bool DxCheckResult(dxgi::HRESULT result, const char* message) {
    if (dxgi::SUCCEEDED(result)) return false;
    // Out of memory takes the one-argument form, so `message` is dropped and the handler sees no
    // result code.
    if (result == dxgi::E_OUTOFMEMORY) DxRaiseFatal("dxHasFailed");
    DxStop(DxFatal{kDxResultExceptionCode, result, DxErrorName(result), message != nullptr ? message : ""});
}

const char* DxErrorName(dxgi::HRESULT result) {
    // The first matching row wins, so row order decides between constants of equal value.
    for (const DxErrorRow& row : kDxErrorNames)
        if (row.code == result) return row.name;
    return "unknown (see documentation)";
}

int DxErrorNameCount() {
    return static_cast<int>(std::size(kDxErrorNames));
}
