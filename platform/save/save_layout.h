// The save container's layout: a fixed grid of 33,554,400 bytes, little-endian throughout:
// the 40-byte container header, the options record at 64, and twenty slots of 1,677,512
// bytes from 4,160 (0-9 automatic, 10-19 manual). A slot holds its 328-byte header and three
// sections at fixed offsets; a slot counts as holding a save only when its header's kind is 10
// and its section lengths fit their areas (SaveSlot_Describe), whatever the file says.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSaveFileSize = 33554400;
constexpr uint32_t kSaveHeaderSize = 40;
constexpr uint32_t kSaveOptionsOffset = 64;
constexpr uint32_t kSaveOptionsSize = 208;
constexpr int32_t kSaveOptionsVersion = 27;
constexpr uint32_t kSaveOptionsVersionOffset = 8;
constexpr uint32_t kSaveSlotBase = 4160;
constexpr uint32_t kSaveSlotSize = 1677512;
constexpr int32_t kSaveSlotCount = 20;
constexpr int32_t kSaveAutoSlotCount = 10;
static_assert(kSaveSlotBase + kSaveSlotCount * kSaveSlotSize == kSaveFileSize);

constexpr int32_t kSaveHeaderMark = 4;
/// The build number when the executable's version cannot be read.
constexpr int32_t kSaveUnknownBuild = 4572935;

constexpr uint32_t kSlotHeaderSize = 328;
constexpr uint32_t kSlotTitleSize = 256;
constexpr uint32_t kSlotKindOffset = 8;
constexpr int32_t kSlotKindValid = 10;
constexpr uint32_t kSection2Offset = 0x400;
constexpr uint32_t kSection3Offset = 0x10400;
constexpr uint32_t kSection1OffsetLayout0 = 0x20400;
constexpr uint32_t kSection1OffsetLayout1 = 0x30400;
constexpr uint32_t kSection1Max = 1479878;
constexpr uint32_t kSection2Max = 65536;
constexpr uint32_t kSection3MaxLayout0 = 65536;
constexpr uint32_t kSection3MaxLayout1 = 131072;
static_assert(kSection1OffsetLayout1 + kSection1Max <= kSaveSlotSize);

struct SaveContainerHeader {
    int64_t creationTime; // seconds since 1970
    int32_t mark;         // 4 once initialised
    int32_t buildNumber;
    int32_t optionsSize; // 208
    int32_t slotSize;    // 1,677,512
    int32_t fileSize;    // 33,554,400
    int32_t three;       // 3
    uint32_t accountId;  // the store user's account number
    int32_t zero;
};
static_assert(sizeof(SaveContainerHeader) == kSaveHeaderSize);

/// The slot header.
struct SaveSlotHeader {
    int64_t saveTime; // seconds since 1970
    int32_t kind;     // 10: holds a save; written as 0 first and set to 10 last
    int32_t buildNumber;
    char title[kSlotTitleSize]; // NUL-terminated
    int32_t difficulty;
    int32_t playTime; // seconds
    int32_t reason;   // the kind of save request that wrote it
    int32_t section1Length;
    int32_t section2Length;
    int32_t section3Length;
    int32_t requiredChunk; // the highest install chunk the game needed so far
    int32_t realmTextId;
    int32_t regionTextId;
    int32_t questTextId;
    int32_t imageId;
    int32_t sequence; // a running save counter (SaveSequence_*); 0: never numbered
    uint8_t newGamePlus;
    uint8_t layoutFlag; // 1 in every header written now; 0: the older layout
    uint8_t reserved[6];
};
static_assert(sizeof(SaveSlotHeader) == kSlotHeaderSize);
static_assert(offsetof(SaveSlotHeader, kind) == kSlotKindOffset);
static_assert(offsetof(SaveSlotHeader, title) == 16 && offsetof(SaveSlotHeader, difficulty) == 272);
static_assert(offsetof(SaveSlotHeader, section1Length) == 284);
static_assert(offsetof(SaveSlotHeader, requiredChunk) == 296 && offsetof(SaveSlotHeader, imageId) == 312);
static_assert(offsetof(SaveSlotHeader, newGamePlus) == 320);
static_assert(offsetof(SaveSlotHeader, section3Length) == 292);
static_assert(offsetof(SaveSlotHeader, sequence) == 316);
static_assert(offsetof(SaveSlotHeader, layoutFlag) == 321);

/// Where a slot's sections lie, from the slot's start.
struct SaveSlotLayout {
    uint32_t offset[3]; // sections 1, 2, 3
    uint32_t length[3];
};

/// The file offset of slot n (0-19).
constexpr int64_t SaveSlot_Offset(int32_t slot) {
    return kSaveSlotBase + static_cast<int64_t>(slot) * kSaveSlotSize;
}
/// Section 1's offset in a slot of that layout flag.
constexpr uint32_t SaveSlot_Section1Offset(uint8_t layoutFlag) {
    return layoutFlag == 0 ? kSection1OffsetLayout0 : kSection1OffsetLayout1;
}
/// The slot a file offset falls in, or -1 outside the slots.
int32_t SaveSlot_AtOffset(int64_t offset);

/// Slot sequences count on through the wrap of their 32 bits (a save after 2^31 - 1 is numbered
/// -2^31), skipping 0, which marks a slot never numbered. The next number after `sequence`.
int32_t SaveSequence_Next(int32_t sequence);
/// `a` was numbered after `b`: the signed distance from b to a, taken round the wrap, is
/// positive. The live slots' numbers lie within a few thousand of each other, never 2^31 apart.
bool SaveSequence_IsAfter(int32_t a, int32_t b);
/// How many numbers `sequence` lies before `newest` (0: the same), round the wrap; never-numbered
/// slots (0) lie before every numbered one.
uint64_t SaveSequence_Age(int32_t sequence, int32_t newest);

/// True when the header describes a save: kind 10, a layout flag of 0 or 1, and each section
/// length from 0 to its area's size. `out` (may be null) gets the sections' places.
bool SaveSlot_Describe(const SaveSlotHeader& header, SaveSlotLayout* out);
