// Processor contexts and the unwinder: the x64 CONTEXT and exception records, filled from
// a Linux signal, and RtlLookupFunctionEntry / RtlVirtualUnwind over the DWARF call-frame
// information (.eh_frame) of the loaded images. Everything here is async-signal-safe: no
// allocation, no locks of our own, and memory is read without faulting.
#pragma once

#include "shim/win32/exception.h" // EXCEPTION_RECORD
#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

using DWORD64 = uint64_t;
using WORD = uint16_t;

struct alignas(16) M128A {
    uint64_t Low;
    int64_t High;
};

/// The x64 thread context, Windows layout.
struct alignas(16) CONTEXT {
    DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    alignas(16) unsigned char FltSave[512]; // FXSAVE image
    M128A VectorRegister[26];
    DWORD64 VectorControl;
    DWORD64 DebugControl, LastBranchToRip, LastBranchFromRip, LastExceptionToRip, LastExceptionFromRip;
};
static_assert(sizeof(CONTEXT) == 1232);
static_assert(offsetof(CONTEXT, Rip) == 0xF8);

constexpr DWORD CONTEXT_AMD64 = 0x00100000;
constexpr DWORD CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr DWORD CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
constexpr DWORD CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr DWORD CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;
constexpr DWORD CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003u;
constexpr DWORD STATUS_STACK_BUFFER_OVERRUN = 0xC0000409u; // the fail-fast code abort() maps to

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

/// Fills a CONTEXT (integer, control, segment and floating-point state) from the
/// `ucontext_t` a SA_SIGINFO handler receives.
void ContextFromSignal(const void* ucontext, CONTEXT* context);

/// Fills an exception record from the signal: SIGSEGV is an access violation with the
/// faulting address (information[0]: 0 read, 1 write, 8 execute), SIGBUS an in-page
/// error, SIGILL, SIGFPE, SIGTRAP and SIGABRT their nearest Windows codes.
void ExceptionRecordFromSignal(int signal, const void* siginfo, const void* ucontext,
                               EXCEPTION_RECORD* record);

/// A function's unwind entry: offsets from the image base of its start, its end, and its
/// call-frame description.
struct RUNTIME_FUNCTION {
    DWORD BeginAddress;
    DWORD EndAddress;
    DWORD UnwindData;
};

constexpr DWORD UNW_FLAG_NHANDLER = 0;

/// The unwind entry of the function holding `controlPc`, with the image's base in
/// `*imageBase`; null when no loaded image describes that address (a leaf without
/// call-frame information, a bad address). The entry lives in a per-thread slot until the
/// thread's next lookup. `historyTable` is not used.
RUNTIME_FUNCTION* RtlLookupFunctionEntry(DWORD64 controlPc, DWORD64* imageBase, void* historyTable);

/// Unwinds `context` by one frame: the caller's registers, its stack pointer and, as Rip,
/// the return address. When the frame cannot be unwound (unreadable stack, unsupported
/// description) Rip becomes 0, which ends a walk. `handlerData`, `establisherFrame`
/// (the frame's CFA) and `contextPointers` follow the Windows meaning where they apply;
/// no language handler is ever returned.
void* RtlVirtualUnwind(DWORD handlerType, DWORD64 imageBase, DWORD64 controlPc,
                       RUNTIME_FUNCTION* functionEntry, CONTEXT* context, void** handlerData,
                       DWORD64* establisherFrame, void* contextPointers);

} // namespace win32
