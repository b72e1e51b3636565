// Routines of any content through the expression interpreter (clang with libFuzzer only): the
// first byte picks the requested type and the split between code and string pool, the rest is
// the code and the pool. A recording module answers scopes 0 and 1 (typed variables, natives
// that pop what they are given, net variables); a test machine declares an integer, a string, an
// integer array and a float parameter. Every run must end, and every string it made must be gone afterwards.
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/bhvr_server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bhvr_expr_test;
    static const bool ready = [] {
        CountingHeap::Install();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    static RecordingModule module;
    module.log.clear();
    module.variables.clear();
    module.variables[0] = {0, kSliInt};
    module.variables[1] = {0, kSliFloat};
    module.variables[2] = {0, kSliString}; // null until a routine stores one
    module.variables[3] = {1, kSliBool};

    const size_t live = CountingHeap::Live();
    const int32_t requested = data[0] % 9;
    const size_t poolBytes = (size - 1) * (data[1] & 0x3f) / 64;
    const size_t codeBytes = size - 1 - poolBytes;
    // Copies at their own addresses, so that reads past either end are caught.
    auto* code = static_cast<uint8_t*>(std::malloc(codeBytes + 1));
    auto* pool = static_cast<char*>(std::malloc(poolBytes + 1));
    std::memcpy(code, data + 1, codeBytes);
    std::memcpy(pool, data + 1 + codeBytes, poolBytes);
    {
        TestMachine machine;
        sliModule* modules[kSliModuleCount] = {&module, &module, nullptr, nullptr};
        bhvrExprContext context(modules, nullptr);
        context.machine = &machine;
        uint64_t result = 0;
        uint32_t target = 0;
        uint32_t chain = 0;
        const int32_t type =
            context.Run(code, static_cast<uint32_t>(codeBytes), pool, static_cast<uint32_t>(poolBytes),
                        &result, requested, &target, &chain);
        if (type == kSliString && requested == kSliString)
            sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(result)));
        sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(machine.text)));
        uint64_t held = 0;
        if (module.GetVariable(nullptr, 2, &held, -1) == kSliString)
            sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(held)));
    }
    std::free(code);
    std::free(pool);
    // A string whose count reached 255 is kept for good, by design.
    for (auto it = CountingHeap::Blocks().begin(); it != CountingHeap::Blocks().end();) {
        if (*static_cast<const uint8_t*>(*it) == 255) {
            std::free(const_cast<void*>(*it));
            it = CountingHeap::Blocks().erase(it);
        } else {
            ++it;
        }
    }
    if (CountingHeap::Live() != live) __builtin_trap(); // a string kept or lost its reference
    return 0;
}
