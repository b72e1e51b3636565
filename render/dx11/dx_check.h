// Result checking of the Direct3D back end: every device call that must not fail goes through
// DxCheckResult; unrecoverable back-end errors stop the program through DxRaiseFatal. Both end
// in the fatal handler, which raises the structured exception the crash handler reports; tests
// install a handler that throws, so the fatal paths run without ending the test process.
#pragma once

#include "shim/d3d11/hresult.h"

#include <cstdint>

constexpr uint32_t kDxFatalExceptionCode = 0xE000BEEF;  // DxRaiseFatal: one argument, the name
constexpr uint32_t kDxResultExceptionCode = 0xE0000D11; // DxCheckResult: result, name, message

/// What a fatal stop carries. `result`, `message` only for kDxResultExceptionCode.
struct DxFatal {
    uint32_t code;
    dxgi::HRESULT result;
    const char* name;
    const char* message;
};

/// Called on a fatal stop; must not return (a handler that returns is followed by abort()).
using DxFatalHandler = void (*)(const DxFatal& fatal);
/// Replaces the handler (null: the default, which raises the structured exception); returns the
/// previous one. Set at start-up or by tests, before the back end's threads run.
DxFatalHandler DxSetFatalHandler(DxFatalHandler handler);

/// Stops the program with the fatal exception 0xE000BEEF naming `name`. Any thread.
[[noreturn]] void DxRaiseFatal(const char* name);

/// False for a success (S_FALSE included). A failure does not return: E_OUTOFMEMORY raises the
/// fatal "dxHasFailed", any other failure 0xE0000D11 with the code, its name and `message`
/// (null counts as ""). Any thread.
bool DxCheckResult(dxgi::HRESULT result, const char* message);

/// The constant's name for a result of the error-name table, else "unknown (see documentation)".
const char* DxErrorName(dxgi::HRESULT result);
/// Rows of the error-name table, in lookup order.
int DxErrorNameCount();
