#include "platform/save/save_layout.h"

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
    if (out != nullptr) {
        out->offset[0] = SaveSlot_Section1Offset(header.layoutFlag);
        out->offset[1] = kSection2Offset;
        out->offset[2] = kSection3Offset;
        for (int i = 0; i < 3; ++i) out->length[i] = static_cast<uint32_t>(length[i]);
    }
    return true;
}
