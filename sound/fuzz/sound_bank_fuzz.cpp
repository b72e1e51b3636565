// libFuzzer target of the sound readers of outside data: the input is read as a package's bank
// record (its events and the bank bytes it names), as a bank of the kit's format (every entry,
// its samples and its markers touched) and as a streamed file header.
#include "shim/soundkit/bank_format.h"
#include "sound/bank_record.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void ReadBank(const void* data, size_t size) {
    soundkit::BankView bank;
    if (!bank.Open(data, size)) return;
    volatile uint32_t sink = bank.BankId();
    for (uint32_t i = 0; i < bank.EntryCount(); ++i) {
        const soundkit::BankEntry e = bank.Entry(i);
        sink = sink + static_cast<uint32_t>(std::strlen(e.name));
        if (e.pcm != nullptr && e.samples > 0) sink = sink + static_cast<uint16_t>(e.pcm[e.samples - 1]);
        for (uint32_t m = 0; m < e.markerCount; ++m)
            sink = sink + e.Marker(m).sample + static_cast<uint32_t>(std::strlen(e.Marker(m).label));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Packages hand out 16-byte aligned blocks.
    std::vector<uint64_t> aligned((size + 7) / 8 + 2);
    if (size > 0) std::memcpy(aligned.data(), data, size);
    sound::wwise::BankRecordView record;
    if (sound::wwise::SoundBankRecord_Check(aligned.data(), size, &record, nullptr)) {
        volatile uint64_t sink = 0;
        for (uint32_t i = 0; i < record.eventCount; ++i)
            sink = sink + record.events[i * sound::wwise::kSoundEventClientBytes + 71];
        ReadBank(record.bank, record.bankSize);
    }
    ReadBank(aligned.data(), size);
    soundkit::MediaView media;
    if (media.Open(aligned.data(), size) && media.samples > 0) {
        volatile int16_t last = media.pcm[media.samples - 1];
        (void)last;
    }
    return 0;
}
