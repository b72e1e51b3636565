// The framing-only section codec: every block of the three sections is written empty behind its
// length form, and read back by its length (the bytes skipped through the scratch buffer), so a
// save holds and checks its framing until the game's blocks are written into it.
#include "save/save_game.h"

#include "core/system/debug_output.h"
#include "save/save_stream.h"

#include <iterator>

namespace {

enum class eBlock : uint8_t {
    kValue,  // a bare u16 value
    kShort,  // u16 length
    kLong,   // u16 0xFFFA then u32 length; readers take a plain u16 length too
    kWord,   // u32 length
    kFlagged // u16 length, one byte, then the bytes
};
constexpr uint16_t kLongMarker = 0xFFFA;
constexpr uint16_t kOptionalMarker = 0xFA2E;

// M0-M23.
constexpr eBlock kMainBlocks[] = {
    eBlock::kValue, eBlock::kShort, eBlock::kValue, eBlock::kShort, eBlock::kLong,  eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kWord,
};
static_assert(std::size(kMainBlocks) == 24);
// P1-P4 (P5, the compact level records, follows as a u32 count).
constexpr eBlock kProgressionBlocks[] = {eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kFlagged};
// W1-W5 (W6 follows behind its marker).
constexpr eBlock kWorldBlocks[] = {eBlock::kShort, eBlock::kLong, eBlock::kShort, eBlock::kShort,
                                   eBlock::kShort};

struct FramingState {
    uint16_t reservedWord; // M2: written back as the last main section read held it
    uint32_t scratchUsed;
};
constinit FramingState g_framing{};

void CountFraming() {
    if (SaveGame_Services().framingOnly != nullptr) SaveGame_Services().framingOnly();
}

template <class T> void Put(T value) {
    SaveData_WriteBytes(&value, sizeof value);
}

template <class T> T Take() {
    T value{};
    SaveData_ReadBytes(&value, sizeof value);
    return value;
}

bool Failed() {
    return SaveData_Stream().error != kSaveStreamOk;
}

void WriteEmpty(eBlock block, uint16_t value) {
    switch (block) {
    case eBlock::kValue:
        Put<uint16_t>(value);
        break;
    case eBlock::kShort:
        Put<uint16_t>(0);
        break;
    case eBlock::kLong:
        Put<uint16_t>(kLongMarker);
        Put<uint32_t>(0);
        break;
    case eBlock::kWord:
        Put<uint32_t>(0);
        break;
    case eBlock::kFlagged:
        Put<uint16_t>(0);
        Put<uint8_t>(1);
        break;
    }
}

// A block's bytes go to the scratch buffer, as the section readers keep them; a block larger
// than the scratch left fails the read.
void Skip(uint32_t length) {
    SaveStream& stream = SaveData_Stream();
    if (length == 0) return;
    if (stream.scratch == nullptr || length > kSaveScratchSize - g_framing.scratchUsed) {
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return;
    }
    SaveData_ReadBytes(stream.scratch + g_framing.scratchUsed, length);
    if (!Failed()) g_framing.scratchUsed += length;
}

/// Reads one block; answers a bare value's value.
uint16_t ReadBlock(eBlock block) {
    switch (block) {
    case eBlock::kValue:
        return Take<uint16_t>();
    case eBlock::kShort:
        Skip(Take<uint16_t>());
        break;
    case eBlock::kLong: {
        const uint16_t first = Take<uint16_t>();
        if (Failed()) break;
        Skip(first == kLongMarker ? Take<uint32_t>() : first);
        break;
    }
    case eBlock::kWord: {
        const uint32_t length = Take<uint32_t>();
        if (!Failed()) Skip(length);
        break;
    }
    case eBlock::kFlagged: {
        const uint16_t length = Take<uint16_t>();
        Take<uint8_t>();
        if (!Failed()) Skip(length);
        break;
    }
    }
    return 0;
}

// Records of a level section or a compact level list are not understood yet: a count other
// than 0 fails the read instead of being skipped wrongly.
void ReadEmptyCount(const char* what) {
    const uint32_t count = Take<uint32_t>();
    if (Failed() || count == 0) return;
    tb::DebugPrintf("SaveGame: a save with %u %s cannot be read yet\n", count, what);
    SaveData_SetStreamError(kSaveStreamUnderflow);
}

void WriteMainBlocks() {
    CountFraming();
    for (size_t i = 0; i < std::size(kMainBlocks); ++i)
        WriteEmpty(kMainBlocks[i], i == 0 ? 1 : i == 2 ? g_framing.reservedWord : 0);
}

void ReadMainBlocks() {
    CountFraming();
    g_framing.scratchUsed = 0;
    for (size_t i = 0; i < std::size(kMainBlocks) && !Failed(); ++i) {
        const uint16_t value = ReadBlock(kMainBlocks[i]);
        if (i == 2 && !Failed()) g_framing.reservedWord = value;
    }
}

void WriteLevelSection() {
    CountFraming();
    Put<uint32_t>(0); // level records
    Put<uint32_t>(0); // package records
}

void ReadLevelSection() {
    CountFraming();
    ReadEmptyCount("level records");
    if (!Failed()) ReadEmptyCount("package records");
}

int32_t Finish(int32_t section) {
    SaveData_CloseStream();
    const SaveStream& stream = SaveData_Stream();
    return Failed() ? -1 : static_cast<int32_t>(stream.counter[section - 1]);
}

int32_t WriteProgression() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    if (stream.progression == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, kSaveProgressionSize);
    for (eBlock block : kProgressionBlocks) WriteEmpty(block, 0);
    Put<uint32_t>(0); // compact level records
    return Finish(kSaveSectionProgression);
}

int32_t ReadProgression() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    if (stream.progression == nullptr) return -1;
    const uint32_t held = stream.counter[1];
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, held);
    g_framing.scratchUsed = 0;
    for (eBlock block : kProgressionBlocks)
        if (!Failed()) ReadBlock(block);
    if (!Failed()) ReadEmptyCount("compact level records");
    return Finish(kSaveSectionProgression);
}

int32_t WriteWorldState() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    if (stream.worldState == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, kSaveWorldStateSize);
    for (eBlock block : kWorldBlocks) WriteEmpty(block, 0);
    Put<uint16_t>(kOptionalMarker);
    Put<uint16_t>(0); // notifications
    return Finish(kSaveSectionWorldState);
}

int32_t ReadWorldState() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    const uint32_t held = stream.counter[2];
    if (stream.worldState == nullptr || held == 0) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, held);
    g_framing.scratchUsed = 0;
    for (eBlock block : kWorldBlocks)
        if (!Failed()) ReadBlock(block);
    // The notifications are optional: a section may end after W5.
    if (!Failed() && stream.cursor + sizeof(uint16_t) <= stream.limit && Take<uint16_t>() == kOptionalMarker)
        Skip(Take<uint16_t>());
    return Finish(kSaveSectionWorldState);
}

void ApplyMain() {
    CountFraming();
}

constexpr SaveSectionCodec kFramingOnly = {WriteMainBlocks,  ReadMainBlocks,   WriteLevelSection,
                                           ReadLevelSection, WriteProgression, ReadProgression,
                                           WriteWorldState,  ReadWorldState,   ApplyMain};

} // namespace

const SaveSectionCodec& SaveGame_FramingOnlyCodec() {
    return kFramingOnly;
}
