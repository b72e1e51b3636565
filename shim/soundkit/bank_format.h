// The layer's own bank and streamed-media formats (little-endian), read in place with every
// count and offset checked against the block before use.
//
// Bank: a 28-byte header {magic "SKBK", u16 version 1, u16 0, u32 bank bytes, u32 bank id (the
// kit reads it at byte 12), u32 entry count, u32 data offset, u32 data bytes}, then `count`
// 96-byte entries, then the data area (PCM and markers). An entry names one thing the bank
// defines: {char name[64] terminated, u32 kind, f32 a, u32 b, u16 source kind, u16 event flags,
// u32 source, u32 samples, u32 marker offset, u32 marker count}.
//   event:          a = gain, b = the game parameter whose mapped gain multiplies it (0 none);
//                   source kind 1 = mono 16-bit PCM at 48 kHz in the data area (source = byte
//                   offset, samples = count), 2 = a streamed file id, 3 = the same, language
//                   specific; flag 1: the source loops until the event is stopped (every pass
//                   raises its markers again), no other flag is known; markers are 72-byte
//                   {u32 sample, u32 0, char label[64]} records.
//   game parameter: a = default value, b = the gain per unit as f32 bits.
//   state, switch:  b = the id of the group's name.
//   aux bus:        nothing more.
// Streamed file (".wem"): {magic "SKWM", u32 48000, u16 1 channel, u16 16 bits, u32 samples},
// then the samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundkit {

enum class BankEntryKind : uint32_t { kEvent = 1, kGameParameter = 2, kState = 3, kSwitch = 4, kAuxBus = 5 };
enum class SourceKind : uint32_t { kNone = 0, kInBank = 1, kStreamed = 2, kStreamedLocalized = 3 };
/// An event's flags (the high half of its source word).
constexpr uint32_t kEventLoops = 1;

constexpr uint32_t kBankHeaderBytes = 28;
constexpr uint32_t kBankEntryBytes = 96;
constexpr uint32_t kBankMarkerBytes = 72;
constexpr uint32_t kBankNameBytes = 64;
constexpr uint32_t kMediaHeaderBytes = 16;
constexpr uint32_t kSampleRate = 48000;

struct BankMarker {
    uint32_t sample;
    const char* label; // terminated, at most 63 characters
};

struct BankEntry {
    const char* name; // terminated inside its 64 bytes
    uint32_t id;      // GetIDFromString(name)
    BankEntryKind kind;
    float a;
    uint32_t b;
    SourceKind sourceKind;
    bool loops; // the source starts again at its end until the event is stopped
    uint32_t source;
    uint32_t samples;
    const int16_t* pcm; // in-bank sources only (unaligned reads are not made: 2-byte aligned)
    const uint8_t* markers;
    uint32_t markerCount;

    BankMarker Marker(uint32_t index) const;
};

/// A checked view of a bank block; entries are decoded on demand.
class BankView {
public:
    /// False (and `error` set to a short reason) when anything lies outside the block.
    bool Open(const void* block, size_t size, const char** error = nullptr);
    uint32_t BankId() const { return bankId_; }
    uint32_t EntryCount() const { return count_; }
    BankEntry Entry(uint32_t index) const;

private:
    const uint8_t* base_ = nullptr;
    const uint8_t* data_ = nullptr;
    uint32_t dataBytes_ = 0;
    uint32_t bankId_ = 0;
    uint32_t count_ = 0;
};

struct MediaView {
    const int16_t* pcm = nullptr;
    uint32_t samples = 0;
    /// False when the header is not ours or the samples run past `size`.
    bool Open(const void* block, size_t size);
};

} // namespace soundkit
