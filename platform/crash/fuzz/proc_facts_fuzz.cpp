// The /proc readers of the crash data over arbitrary text: the meminfo and status parsers must
// stay inside the bytes given.
#include "platform/crash/proc_facts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<char> text(data, data + size);
    ProcMemoryFigures memory;
    ProcFacts_ParseMeminfo(text.data(), text.size(), &memory);
    ProcProcessFigures process;
    ProcFacts_ParseStatus(text.data(), text.size(), &process);
    return 0;
}
