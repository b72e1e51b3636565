/*
 * Logs first, because the raise does not return; the exception's argument is the address of the
 * operation text, not a copy.
 */
#include "core/memory/mem_fatal.h"

#include "core/system/debug_output.h"
#include "shim/win32/exception.h"

void Mem_RaiseFatal(const char* operation) {
    tb::DebugPrintf("Fatal memory exception 0x%08X: %s\n", kMemFatalExceptionCode, operation);
    uintptr_t argument = reinterpret_cast<uintptr_t>(operation);
    win32::RaiseException(kMemFatalExceptionCode, win32::EXCEPTION_NONCONTINUABLE, 1, &argument);
}
