/*
 * Checks a sound bank block and, once every test has passed, copies its header fields and pointers
 * into the caller's view. The order matters: the size test makes the header readable, and the
 * range and minimum-size tests make the bank id at byte 12 of the bank readable. A refusal leaves
 * the view untouched.
 */
#include "sound/bank_record.h"
#include "core/system/byte_order.h"

#include <cstring>

namespace sound::wwise {
namespace {

bool Refuse(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

} // namespace

bool SoundBankRecord_Check(const void* block, size_t size, BankRecordView* out, const char** why) {
    if (block == nullptr || size < kBankRecordHeaderBytes) return Refuse(why, "shorter than a bank record");
    const auto* p = static_cast<const uint8_t*>(block);
    if (p[0] != kSoundServerByte || p[2] != kSoundKindBank) return Refuse(why, "not a sound bank record");
    const uint64_t count = LoadLe32(p + 12);
    const uint64_t offset = LoadLe32(p + 16);
    const uint64_t bytes = LoadLe32(p + 20);
    // The operands are 64-bit, so a huge count cannot wrap: two events need 104 + 2 x 72 = 248
    // bytes.
    if (kBankRecordHeaderBytes + count * kSoundEventClientBytes > size)
        return Refuse(why, "events past the block");
    if (offset + bytes > size) return Refuse(why, "bank bytes past the block");
    if (bytes < kBankMinimumBytes) return Refuse(why, "bank shorter than 28 bytes");
    if (reinterpret_cast<uintptr_t>(p + offset) % 16 != 0)
        return Refuse(why, "bank bytes not 16-byte aligned");
    if (out != nullptr) {
        out->eventCount = static_cast<uint32_t>(count);
        out->bankOffset = static_cast<uint32_t>(offset);
        out->bankSize = static_cast<uint32_t>(bytes);
        out->localized = LoadLe32(p + 24) != 0;
        out->bank = p + offset;
        out->bankId = LoadLe32(p + offset + 12);
        out->events = p + kBankRecordHeaderBytes;
    }
    return true;
}

} // namespace sound::wwise
