/*
 * Checks the stack walker on contexts it can predict: made-up registers, a live context taken in
 * this thread, and real faults raised in a forked child. For the faults, RunFault installs OnFault
 * in the child, the handler walks from the signal context, and a FaultReport comes back over a
 * pipe for the parent to check. Expected frames come from chains of small functions that must stay
 * separate frames, and FunctionStart maps each address to the function holding it. The noinline
 * attributes and the empty asm statements keep those chains intact.
 */
#include "core/system/stack_walk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

// The compiler runtime's own look-up of a function's call-frame entry: an oracle for where
// each function starts, independent of the walk under test.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

namespace {

uintptr_t FunctionStart(uint64_t pc) {
    dwarf_eh_bases bases{};
    // Looks up pc - 1 because a return address points after its call, and when the call is a
    // function's last instruction that is already outside the function. A frame that holds an
    // exact instruction address is therefore passed as frames[0] + 1. Returns 0 when no entry
    // covers the address.
    if (_Unwind_Find_FDE(reinterpret_cast<void*>(pc - 1), &bases) == nullptr) return 0;
    return reinterpret_cast<uintptr_t>(bases.func);
}

template <class F> uintptr_t Address(F* function) {
    return reinterpret_cast<uintptr_t>(function);
}

// ---------------------------------------------------------------------------------------
// Walks from a context taken in this thread.

__attribute__((noinline)) int32_t WalkFromHere(uint64_t* frames, int32_t maxFrames) {
    ucontext_t uc;
    // The registers are saved here, so frame 0 lies inside this function and not in the walker.
    getcontext(&uc);
    win32::CONTEXT context;
    win32::ContextFromSignal(&uc, &context);
    win32::EXCEPTION_POINTERS pointers{nullptr, &context};
    int32_t count = CaptureStackFromException(frames, maxFrames, &pointers);
    // Work left after the call keeps it from becoming a tail call, which would drop this
    // function's frame from the stack. The other functions in these chains end the same way.
    asm volatile("" ::: "memory");
    return count;
}

__attribute__((noinline)) int32_t WalkMiddle(uint64_t* frames, int32_t maxFrames) {
    int32_t count = WalkFromHere(frames, maxFrames);
    asm volatile("" ::: "memory");
    return count;
}

__attribute__((noinline)) int32_t WalkOuter(uint64_t* frames, int32_t maxFrames) {
    int32_t count = WalkMiddle(frames, maxFrames);
    asm volatile("" ::: "memory");
    return count;
}

TEST(StackWalk, FrameLimits) {
    win32::CONTEXT context{};
    context.Rip = 0x1234;
    win32::EXCEPTION_POINTERS pointers{nullptr, &context};
    // The 7s are sentinels: a slot that still holds 7 was not written. Limits of 0 and below must
    // leave even the first slot alone.
    uint64_t frames[4] = {7, 7, 7, 7};
    EXPECT_EQ(CaptureStackFromException(frames, 0, &pointers), 0);
    EXPECT_EQ(CaptureStackFromException(frames, -5, &pointers), 0);
    EXPECT_EQ(frames[0], 7u);
    EXPECT_EQ(CaptureStackFromException(frames, 1, &pointers), 1);
    EXPECT_EQ(frames[0], 0x1234u);
    EXPECT_EQ(frames[1], 7u);
    context.Rip = 0;
    EXPECT_EQ(CaptureStackFromException(frames, 1, &pointers), 1);
    EXPECT_EQ(frames[0], 0u); // stored even when 0
}

TEST(StackWalk, AnUnreadableStackEndsTheWalk) {
    win32::CONTEXT context{};
    context.Rip = 0;    // no call-frame entry: taken as a leaf
    context.Rsp = 0x10; // nothing mapped there
    win32::EXCEPTION_POINTERS pointers{nullptr, &context};
    uint64_t frames[8] = {};
    // Frame 0 is stored before anything is read from the stack. The leaf step then needs a return
    // address from 0x10, cannot read it, and the walk ends with a count of 1 instead of a crash.
    EXPECT_EQ(CaptureStackFromException(frames, 8, &pointers), 1);
    EXPECT_EQ(context.Rsp, 0x10u); // the exception's own context is never changed
}

TEST(StackWalk, WalksTheCallersOfALiveContext) {
    uint64_t frames[64] = {};
    int32_t count = WalkOuter(frames, 64);
    // Four frames are the three helpers and at least this test's body.
    ASSERT_GE(count, 4);
    EXPECT_EQ(FunctionStart(frames[0] + 1), Address(&WalkFromHere));
    EXPECT_EQ(FunctionStart(frames[1]), Address(&WalkMiddle));
    EXPECT_EQ(FunctionStart(frames[2]), Address(&WalkOuter));
    // The array is never overrun.
    uint64_t three[4] = {0, 0, 0, 99};
    // The stack is deeper than three frames, so the limit ends this walk, and the 99 behind it
    // shows that nothing was stored past the limit.
    EXPECT_EQ(WalkOuter(three, 3), 3);
    EXPECT_EQ(three[3], 99u);
}

// ---------------------------------------------------------------------------------------
// Real faults, in a child process.

struct FaultReport {
    // Sent through the pipe as raw bytes. That works because both ends are the same program after
    // a fork, and because the struct holds plain values and no pointers the parent would have to
    // follow.
    int32_t count;
    uint32_t code;
    uint64_t information[2];
    uint64_t frames[32];
};

// Set in the child only, after the fork. A signal handler takes no argument of its own, so the
// descriptor reaches it through this global.
int g_reportPipe = -1;

// Runs in the child on the alternate stack. It builds both records from the signal's data, walks
// from the interrupted registers and sends the result.
void OnFault(int signal, siginfo_t* info, void* ucontext) {
    win32::CONTEXT context;
    win32::ContextFromSignal(ucontext, &context);
    win32::EXCEPTION_RECORD record;
    win32::ExceptionRecordFromSignal(signal, info, ucontext, &record);
    win32::EXCEPTION_POINTERS pointers{&record, &context};
    FaultReport report{};
    report.count = CaptureStackFromException(report.frames, 32, &pointers);
    report.code = record.ExceptionCode;
    report.information[0] = record.ExceptionInformation[0];
    report.information[1] = record.ExceptionInformation[1];
    ssize_t ignored = write(g_reportPipe, &report, sizeof(report));
    (void)ignored;
    // Returning would run the faulting instruction again. _exit also skips the exit handlers and
    // stdio buffers the child inherited from the test runner.
    _exit(0);
}

// Runs `fault` in a child with a crash handler on its own stack; returns what it reported.
FaultReport RunFault(void (*fault)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_reportPipe = fds[1];
        static char altStack[256 * 1024];
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = sizeof(altStack);
        sigaltstack(&stack, nullptr);
        struct sigaction action {};
        action.sa_sigaction = &OnFault;
        // SA_SIGINFO passes the fault address and registers to the handler; SA_ONSTACK puts it on
        // altStack, apart from the stack being walked.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(SIGSEGV, &action, nullptr);
        fault();
        // Reached only if the routine returns without a fault. The status 3 then fails the
        // parent's check for exit status 0.
        _exit(3);
    }
    // The parent must drop its copy of the write end before reading. Otherwise a child that died
    // without reporting would leave the read waiting forever instead of returning end of file.
    close(fds[1]);
    FaultReport report{};
    // Stays -1 if no report arrives, so the callers' checks on count fail too.
    report.count = -1;
    ssize_t got = read(fds[0], &report, sizeof(report));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof(report)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return report;
}

volatile int* g_badAddress = nullptr;
// The pointer itself is volatile, so the compiler must load it at the call and cannot assume that
// it is null.
void (*volatile g_nullRoutine)() = nullptr;

__attribute__((noinline)) void StoreToProtectedPage() {
    *g_badAddress = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void StoreCaller() {
    StoreToProtectedPage();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void StoreOuter() {
    StoreCaller();
    asm volatile("" ::: "memory");
}

// clang's function-type check reads the callee's prologue before the call, which would fault
// here instead of the call.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
__attribute__((noinline)) void CallThroughNull() {
    g_nullRoutine();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void NullOuter() {
    CallThroughNull();
    asm volatile("" ::: "memory");
}

TEST(StackWalk, AFaultInAChildIsWalkedFromItsSignalContext) {
    // Mapped before the fork so that the child inherits it at the same address. PROT_NONE makes
    // the store fault at a known address, which the report must repeat.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    g_badAddress = static_cast<volatile int*>(page);
    FaultReport report = RunFault(&StoreOuter);
    munmap(page, 4096);
    ASSERT_GE(report.count, 4);
    EXPECT_EQ(report.code, win32::EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(report.information[0], 1u); // a write
    EXPECT_EQ(report.information[1], reinterpret_cast<uintptr_t>(page));
    EXPECT_EQ(FunctionStart(report.frames[0] + 1), Address(&StoreToProtectedPage));
    EXPECT_EQ(FunctionStart(report.frames[1]), Address(&StoreCaller));
    EXPECT_EQ(FunctionStart(report.frames[2]), Address(&StoreOuter));
}

TEST(StackWalk, ACallThroughNullContinuesFromTheStackPointerAsALeaf) {
    FaultReport report = RunFault(&NullOuter);
    ASSERT_GE(report.count, 3);
    // The jump to address 0 did happen, so the faulting instruction pointer is 0 and has no
    // call-frame entry. The call had already pushed its return address, so reading the word at the
    // stack pointer leads back into CallThroughNull.
    EXPECT_EQ(report.frames[0], 0u);
    EXPECT_EQ(FunctionStart(report.frames[1]), Address(&CallThroughNull));
    EXPECT_EQ(FunctionStart(report.frames[2]), Address(&NullOuter));
}

} // namespace
