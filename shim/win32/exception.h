// Raising a structured exception, and the message box, with their Windows meanings. Linux has
// no structured exceptions: a raised exception goes to the unhandled-exception filter and
// then ends the process, as an unhandled one does on Windows.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    uintptr_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

/// The filter sees the record before the process ends; its answer is not used.
using UnhandledExceptionFilter = LONG (*)(const EXCEPTION_RECORD* record);

/// Installs the filter; returns the previous one. Any thread.
UnhandledExceptionFilter SetUnhandledExceptionFilter(UnhandledExceptionFilter filter);

/// Builds the record, calls the filter and ends the process (abort). Does not return.
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments,
                                 const uintptr_t* arguments);

/// The run time's handler of a pure virtual call. The C++ ABI's entry point for such a call,
/// __cxa_pure_virtual, is this layer's and calls it; without one it does what the C++ run time
/// does (a line on standard error, then std::terminate). Returns the previous one. Any thread.
using PurecallHandler = void (*)();
PurecallHandler SetPurecallHandler(PurecallHandler handler);

/// The run time's handler of an invalid parameter passed to one of its functions: the
/// expression, function, file and line (null and 0 when not known) and a reserved value.
using InvalidParameterHandler = void (*)(const wchar_t* expression, const wchar_t* function,
                                         const wchar_t* file, unsigned line, uintptr_t reserved);
InvalidParameterHandler SetInvalidParameterHandler(InvalidParameterHandler handler);
/// What a function of this layer does with a parameter it must refuse: calls the installed
/// handler, then ends the process (abort) should the handler return.
[[noreturn]] void InvalidParameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                                   unsigned line);

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_TOPMOST = 0x00040000;
constexpr int IDOK = 1;

/// Writes "<caption>: <text>" to standard error and answers IDOK at once (no desktop). The last
/// box stays readable for tests.
int MessageBoxA(void* window, const char* text, const char* caption, unsigned type);

struct MessageBoxRecord {
    char text[256];
    char caption[64];
    uint64_t count; // boxes shown so far
};
MessageBoxRecord GetLastMessageBox();

} // namespace win32
