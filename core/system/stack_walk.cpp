#include "core/system/stack_walk.h"

#include "shim/win32/process.h"

int32_t CaptureStackFromException(uint64_t* frames, int32_t maxFrames,
                                  const win32::EXCEPTION_POINTERS* exceptionPointers) {
    if (maxFrames <= 0 || frames == nullptr || exceptionPointers == nullptr ||
        exceptionPointers->ContextRecord == nullptr) {
        return 0;
    }
    win32::CONTEXT context = *exceptionPointers->ContextRecord;
    uint64_t pc = context.Rip;
    frames[0] = pc;
    int32_t count = 1;
    bool returnAddress = false; // the first pc is the faulting instruction itself
    while (count < maxFrames) {
        // A return address may lie just past a call that ends its function (a call that
        // never returns); the call itself, one byte back, belongs to the caller.
        const uint64_t lookupPc = returnAddress ? pc - 1 : pc;
        uint64_t imageBase = 0;
        win32::RUNTIME_FUNCTION* entry = win32::RtlLookupFunctionEntry(lookupPc, &imageBase, nullptr);
        if (entry != nullptr) {
            void* handlerData = nullptr;
            uint64_t establisherFrame = 0;
            win32::RtlVirtualUnwind(win32::UNW_FLAG_NHANDLER, imageBase, lookupPc, entry, &context,
                                    &handlerData, &establisherFrame, nullptr);
            pc = context.Rip;
        } else {
            // A leaf: its return address is where the stack pointer points.
            uint64_t returnTo = 0;
            if (!win32::ReadProcessMemory(win32::GetCurrentProcess(),
                                          reinterpret_cast<const void*>(context.Rsp), &returnTo,
                                          sizeof(returnTo), nullptr)) {
                returnTo = 0;
            }
            context.Rsp += 8;
            context.Rip = returnTo;
            pc = returnTo;
        }
        if (pc == 0) break;
        frames[count++] = pc;
        returnAddress = true;
    }
    return count;
}
