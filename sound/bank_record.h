// The record at the start of a package's sound-bank block (".sbp"): its header, the events it
// registers (72 bytes each from byte 104) and where the kit's bank bytes lie in the block.
// Package data is outside data: a record is checked whole before anything reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound::wwise {

enum eSoundBankState : uint32_t {
    kBankLoadQueued = 0,
    kBankLoaded = 1,
    kBankRegistered = 2,
    kBankUnloadQueued = 3,
    kBankUnloaded = 4,
    kBankFailed = 5,
    kBankNoState = 6, // only in the unloader's history
};

constexpr uint32_t kBankRecordHeaderBytes = 104;
constexpr uint32_t kSoundEventClientBytes = 72;
constexpr uint32_t kBankMinimumBytes = 28;
constexpr uint8_t kSoundServerByte = 11;
constexpr uint8_t kSoundKindBank = 1;

/// The fields of a checked record (offsets 12, 16, 20, 24 and the kit's bank id at byte 12
/// of the bank bytes).
struct BankRecordView {
    uint32_t eventCount = 0;
    uint32_t bankOffset = 0;
    uint32_t bankSize = 0;
    bool localized = false;
    uint32_t bankId = 0;
    const uint8_t* bank = nullptr;
    const uint8_t* events = nullptr;
};

/// False, with a short reason, when the block is not a bank record or anything it names lies
/// outside it: event count x 72 + 104 and offset + size must fit, the bank bytes must be
/// 16-byte aligned and at least 28 bytes.
bool SoundBankRecord_Check(const void* block, size_t size, BankRecordView* out, const char** why);

} // namespace sound::wwise
