// The call stack of a failing thread, taken from the processor context its exception (on
// Linux: its signal) delivered rather than from the handler's own stack.
#pragma once

#include "shim/win32/unwind.h"

#include <cstdint>

/// Stores up to `maxFrames` code addresses in `frames`: first the faulting instruction
/// (even when it is 0), then the return address of each caller, until the array is full or
/// the walk reaches address 0. Frames without call-frame information are taken as leaves
/// (return address at the stack pointer). Returns the count; 0 for maxFrames <= 0. The
/// exception's context is never changed, and an unreadable stack ends the walk instead of
/// faulting. Async-signal-safe.
int32_t CaptureStackFromException(uint64_t* frames, int32_t maxFrames,
                                  const win32::EXCEPTION_POINTERS* exceptionPointers);
