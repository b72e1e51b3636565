// The /proc readers of the crash data over arbitrary text: the meminfo, status and cpuinfo
// parsers must stay inside the bytes given and cut the model name to its buffer.
#include "platform/crash/proc_facts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<char> text(data, data + size);
    ProcMemoryFigures memory;
    ProcFacts_ParseMeminfo(text.data(), text.size(), &memory);
    ProcProcessFigures process;
    ProcFacts_ParseStatus(text.data(), text.size(), &process);
    char model[16];
    if (ProcFacts_ParseCpuinfo(text.data(), text.size(), model, sizeof model) &&
        std::strlen(model) >= sizeof model)
        __builtin_trap();
    return 0;
}
