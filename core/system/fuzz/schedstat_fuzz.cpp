// The schedstat line reader on any bytes: no overread, and a figure only for three plain numbers.
#include "core/system/thread_queue_time.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (ThreadQueue_ParseSchedstat(line)) {
        size_t spaces = 0;
        for (const char c : line) {
            if (c == ' ')
                ++spaces;
            else if ((c < '0' || c > '9') && c != '\n')
                std::abort();
        }
        if (spaces != 2) std::abort();
    }
    return 0;
}
