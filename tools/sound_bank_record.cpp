/*
 * Builds one byte block from a bank description: a fixed head, a fixed-size record per event and
 * the bank image that the kit's writer makes. The image is built first, because the head stores
 * its size. Head and records are then appended in order, with resizes padding to fixed offsets, so
 * a field added or dropped must keep those totals.
 */
#include "tools/sound_bank_record.h"

#include "core/text/string_hash.h"
#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/soundkit.h"

#include <algorithm>
#include <cmath>

namespace tools {

namespace {

constexpr uint32_t kHeadBytes = 104;
constexpr uint32_t kEventBytes = 72;
constexpr size_t kNameOffset = 48;
constexpr size_t kNameBytes = 56;
constexpr uint32_t kSampleRate = 48000;
constexpr int32_t kEventKind = 1;

std::vector<int16_t> Tone(float hz, uint32_t milliseconds) {
    // Multiplies in size_t before dividing, so 2000 ms gives 96000 samples.
    std::vector<int16_t> pcm(static_cast<size_t>(kSampleRate) * milliseconds / 1000);
    const double step = 2.0 * 3.14159265358979323846 * hz / kSampleRate;
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(step * double(i))));
    return pcm;
}

} // namespace

ByteVector SoundBankRecordBytes(const SoundBankDesc& desc) {
    soundkit::BankWriter writer(desc.bankId);
    for (const SoundBankParameterDesc& p : desc.parameters)
        writer.GameParameter(p.name, p.defaultValue, p.gainPerUnit);
    for (const std::string& bus : desc.auxBusses) writer.AuxBus(bus);
    for (const SoundBankEventDesc& e : desc.events) {
        std::vector<std::pair<uint32_t, std::string>> markers;
        for (const auto& [ms, label] : e.markers) markers.emplace_back(ms * (kSampleRate / 1000), label);
        writer.Event(e.name, e.gain, Tone(e.toneHz, e.milliseconds), e.gainParameter, markers);
        // Looping() names no event, so it has to follow the Event call it applies to.
        if (e.loops) writer.Looping();
    }
    const std::vector<uint8_t> bank = writer.Build();

    const auto count = static_cast<uint32_t>(desc.events.size());
    // Rounds up to a multiple of 16: two events end at 104 + 144 = 248, so the bank starts at 256.
    const uint32_t offset = (kHeadBytes + count * kEventBytes + 15) & ~15u;
    ByteVector out;
    Put32(&out, 11u | (1u << 16)); // server 11, kind 1
    Put32(&out, 0);                // load failed
    Put32(&out, 0);
    Put32(&out, count);
    Put32(&out, offset);
    Put32(&out, static_cast<uint32_t>(bank.size()));
    Put32(&out, desc.localized ? 1u : 0u);
    out.resize(kNameOffset, 0); // the fields the loader fills
    // At most 55 bytes are copied into the 56, so the fill below leaves a terminating zero.
    out.insert(out.end(), desc.file.begin(), desc.file.begin() + std::min(desc.file.size(), kNameBytes - 1));
    out.resize(kHeadBytes, 0);
    for (const SoundBankEventDesc& e : desc.events) {
        Put64(&out, StringHash64NoCase(e.name.c_str()));
        Put32(&out, static_cast<uint32_t>(kEventKind));
        Put32(&out, soundkit::GetIDFromString(e.name.c_str()));
        // The three fields above take 8 + 4 + 4 = 16 bytes of the 72.
        out.resize(out.size() + kEventBytes - 16, 0); // name pointer and emitter data
    }
    out.resize(offset, 0);
    out.insert(out.end(), bank.begin(), bank.end());
    return out;
}

} // namespace tools
