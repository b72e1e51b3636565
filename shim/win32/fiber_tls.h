// Thread-local slots that code on a fiber reads. A fiber resumed on another thread must see that
// thread's slot, but compilers treat a thread-local address as fixed within a function and may
// keep it in a register across a switch. Two ways to read a slot safely:
// - an accessor that is never inlined nor analysed across calls (WIN32_FIBER_TLS_ACCESSOR, with
//   the barrier keeping clang from treating it as pure);
// - WIN32_FIBER_TLS_INLINE_SLOT, an inline accessor whose address is worked out by an asm
//   statement at each use, which the compiler can neither hoist nor merge: no call on hot paths.
#pragma once

#if defined(__clang__)
#define WIN32_FIBER_TLS_ACCESSOR __attribute__((noinline))
#else
#define WIN32_FIBER_TLS_ACCESSOR __attribute__((noinline, noipa))
#endif
#define WIN32_FIBER_TLS_BARRIER() asm volatile("" ::: "memory")

// Declares the thread-local variable whose assembler name is `asmName` and defines
// `inline type& function()`, the calling thread's copy of it. One source file defines the
// variable with WIN32_FIBER_TLS_VARIABLE(function) = initial value;. The executable's static
// block holds it (initial-exec model, which the linker turns into a constant offset).
#if defined(__x86_64__)
#define WIN32_FIBER_TLS_INLINE_SLOT(function, type, asmName)                                       \
    extern thread_local type function##Variable_ asm(asmName);                                     \
    inline type& function() {                                                                      \
        type* address;                                                                             \
        asm volatile("movq %%fs:0, %0\n\taddq " asmName "@gottpoff(%%rip), %0"                     \
                     : "=r"(address)                                                               \
                     :                                                                             \
                     : "memory");                                                                  \
        return *address;                                                                           \
    }
#else
#define WIN32_FIBER_TLS_INLINE_SLOT(function, type, asmName)                                       \
    extern thread_local type function##Variable_ asm(asmName);                                     \
    WIN32_FIBER_TLS_ACCESSOR inline type& function() {                                             \
        WIN32_FIBER_TLS_BARRIER();                                                                 \
        return function##Variable_;                                                                \
    }
#endif

// The definition of a WIN32_FIBER_TLS_INLINE_SLOT's variable, in the slot's namespace.
#define WIN32_FIBER_TLS_VARIABLE(function) thread_local decltype(function##Variable_) function##Variable_
