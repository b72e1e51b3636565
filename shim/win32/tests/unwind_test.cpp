/*
 * Checks looking up a function by address, copying registers out of a signal context and unwinding
 * a frame that has no function entry. The register names tie these tests to x86-64 Linux.
 */
#include "shim/win32/unwind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ucontext.h>

namespace {

using namespace win32;

// noinline and the empty asm keep a real function body at an address that can be looked up.
__attribute__((noinline)) int Described(int x) {
    asm volatile("" ::: "memory");
    return x * 3;
}

TEST(Win32Unwind, LookUpFindsTheFunctionHoldingAnAddress) {
    // Looking up start + 1 shows that the entry is found by range, not by an exact start address.
    // Its Begin and End addresses are offsets from base.
    const auto start = reinterpret_cast<uint64_t>(&Described);
    DWORD64 base = 1;
    RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(start + 1, &base, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(base + entry->BeginAddress, start);
    EXPECT_GT(base + entry->EndAddress, start + 1);
    EXPECT_EQ(RtlLookupFunctionEntry(0, &base, nullptr), nullptr);
    EXPECT_EQ(base, 0u);
    // Code of a shared library is found in its own image.
    auto cosine = reinterpret_cast<uint64_t>(static_cast<double (*)(double)>(&std::cos));
    EXPECT_NE(RtlLookupFunctionEntry(cosine, &base, nullptr), nullptr);
}

TEST(Win32Unwind, SignalContextsCopyTheRegisters) {
    ucontext_t uc{};
    uc.uc_mcontext.gregs[REG_RIP] = 0x1111;
    uc.uc_mcontext.gregs[REG_RSP] = 0x2222;
    uc.uc_mcontext.gregs[REG_RBX] = 0x3333;
    uc.uc_mcontext.gregs[REG_R15] = 0x4444;
    // Left uninitialised, so the values checked below must come from ContextFromSignal.
    CONTEXT context;
    ContextFromSignal(&uc, &context);
    EXPECT_EQ(context.Rip, 0x1111u);
    EXPECT_EQ(context.Rsp, 0x2222u);
    EXPECT_EQ(context.Rbx, 0x3333u);
    EXPECT_EQ(context.R15, 0x4444u);
    EXPECT_EQ(context.ContextFlags & CONTEXT_FULL, CONTEXT_FULL);
}

TEST(Win32Unwind, AFrameThatCannotBeUnwoundEndsWithAZeroAddress) {
    CONTEXT context{};
    context.Rip = 0x1234;
    RUNTIME_FUNCTION bogus{0, 16, 0};
    // Starts nonzero so that the zero expected below must have been written.
    DWORD64 establisher = 7;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, 0, 0x1234, nullptr, &context, nullptr, &establisher, nullptr);
    EXPECT_EQ(context.Rip, 0u);
    EXPECT_EQ(establisher, 0u);
    (void)bogus;
}

} // namespace
