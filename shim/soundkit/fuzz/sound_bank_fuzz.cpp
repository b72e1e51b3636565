// libFuzzer target of the kit's readers of outside data: the input is read as a bank (every
// entry, its samples and its markers touched) and as a streamed file header.
#include "shim/soundkit/bank_format.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Banks are read in place from 16-byte aligned blocks.
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    if (size > 0) std::memcpy(aligned.data(), data, size);
    soundkit::BankView bank;
    if (bank.Open(aligned.data(), size)) {
        volatile uint32_t sink = bank.BankId();
        for (uint32_t i = 0; i < bank.EntryCount(); ++i) {
            const soundkit::BankEntry e = bank.Entry(i);
            sink = sink + static_cast<uint32_t>(std::strlen(e.name));
            if (e.pcm != nullptr && e.samples > 0) sink = sink + static_cast<uint16_t>(e.pcm[e.samples - 1]);
            for (uint32_t m = 0; m < e.markerCount; ++m)
                sink = sink + e.Marker(m).sample + static_cast<uint32_t>(std::strlen(e.Marker(m).label));
        }
    }
    soundkit::MediaView media;
    if (media.Open(aligned.data(), size) && media.samples > 0) {
        volatile int16_t last = media.pcm[media.samples - 1];
        (void)last;
    }
    return 0;
}
