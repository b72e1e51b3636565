/*
 * Stateless arithmetic on save sequence numbers, file offsets and slot headers, without any file
 * access.
 */
#include "platform/save/save_layout.h"

int32_t SaveSequence_Next(int32_t sequence) {
    // Unsigned, since signed overflow is undefined. After -1 comes 1: 0 is skipped because
    // SaveSequence_Age treats it as oldest.
    const uint32_t next = static_cast<uint32_t>(sequence) + 1u;
    return static_cast<int32_t>(next == 0 ? 1u : next);
}

bool SaveSequence_IsAfter(int32_t a, int32_t b) {
    // Works across the wrap: 1 against -1 differs by 2, so 1 is later. The order holds only for
    // distances below 2^31.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}

uint64_t SaveSequence_Age(int32_t sequence, int32_t newest) {
    // One more than the largest 32-bit distance, so 0 ranks older than any other sequence.
    if (sequence == 0) return uint64_t{1} << 32;
    return static_cast<uint32_t>(newest) - static_cast<uint32_t>(sequence);
}

int32_t SaveSlot_AtOffset(int64_t offset) {
    if (offset < kSaveSlotBase || offset >= kSaveFileSize) return -1;
    return static_cast<int32_t>((offset - kSaveSlotBase) / kSaveSlotSize);
}

bool SaveSlot_Describe(const SaveSlotHeader& header, SaveSlotLayout* out) {
    if (header.kind != kSlotKindValid || header.layoutFlag > 1) return false;
    const uint32_t maximum[3] = {kSection1Max, kSection2Max,
                                 header.layoutFlag == 0 ? kSection3MaxLayout0 : kSection3MaxLayout1};
    const int32_t length[3] = {header.section1Length, header.section2Length, header.section3Length};
    for (int i = 0; i < 3; ++i)
        if (length[i] < 0 || static_cast<uint32_t>(length[i]) > maximum[i]) return false;
    // A null `out` only asks for the check; on failure `out` stays untouched.
    if (out != nullptr) {
        out->offset[0] = SaveSlot_Section1Offset(header.layoutFlag);
        out->offset[1] = kSection2Offset;
        out->offset[2] = kSection3Offset;
        for (int i = 0; i < 3; ++i) out->length[i] = static_cast<uint32_t>(length[i]);
    }
    return true;
}
