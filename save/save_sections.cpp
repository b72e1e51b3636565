// The framing-only section codec: every block of the three sections is written empty behind its
// length form, and read back by its length (the bytes skipped through the scratch buffer), so a
// save holds and checks its framing until the game's blocks are written into it.
#include "save/save_sections.h"

#include "core/system/debug_output.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "save/fact_store.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "save/save_stream.h"

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// How a block's length is framed on disk. The same form has to be used on both sides: a reader
// that takes a u16 where the writer put a u32 starts every later block of the section at the wrong
// byte.
enum class eBlock : uint8_t {
    kValue,  // a bare u16 value
    kShort,  // u16 length
    kLong,   // u16 0xFFFA then u32 length; readers take a plain u16 length too
    kWord,   // u32 length
    kFlagged // u16 length, one byte, then the bytes
};
// Says that a u32 length follows. In a kLong block a first word of 0xFFFA is therefore never a
// length; a block of exactly 65530 bytes has to be written behind the marker, which the writers
// here do for every kLong block.
constexpr uint16_t kLongMarker = 0xFFFA;
// Stands before W6. Readers look for this word after W5 to tell whether a notification block
// follows or the section has ended.
constexpr uint16_t kOptionalMarker = 0xFA2E;

// M0-M23.
constexpr eBlock kMainBlocks[] = {
    eBlock::kValue, eBlock::kShort, eBlock::kValue, eBlock::kShort, eBlock::kLong,  eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort,
    eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kWord,
};
// Both codecs walk this table by position and treat some indices specially, so an entry added or
// dropped would shift the framing of every block after it.
static_assert(std::size(kMainBlocks) == 24);
// P1-P4 (P5, the compact level records, follows as a u32 count).
constexpr eBlock kProgressionBlocks[] = {eBlock::kShort, eBlock::kShort, eBlock::kShort, eBlock::kFlagged};
// W1-W5 (W6 follows behind its marker).
constexpr eBlock kWorldBlocks[] = {eBlock::kShort, eBlock::kLong, eBlock::kShort, eBlock::kShort,
                                   eBlock::kShort};

// State of the framing-only codec, kept apart from g_sections so that the two codecs do not
// disturb each other's reserved word or scratch position.
struct FramingState {
    uint16_t reservedWord; // M2: written back as the last main section read held it
    uint32_t scratchUsed;
};
constinit FramingState g_framing{};

// Reports through the optional framingOnly service that a section passed through code which may
// write or skip blocks without their owners.
void CountFraming() {
    if (SaveGame_Services().framingOnly != nullptr) SaveGame_Services().framingOnly();
}

// Writes the smallest valid form of a block, a zero length in its own framing. The value argument
// matters for kValue alone; the other forms ignore it. A kLong block still takes 6 bytes, the
// marker and a u32 of 0.
void WriteEmpty(eBlock block, uint16_t value) {
    switch (block) {
    case eBlock::kValue:
        SaveData_WriteValue<uint16_t>(value);
        break;
    case eBlock::kShort:
        SaveData_WriteValue<uint16_t>(0);
        break;
    case eBlock::kLong:
        SaveData_WriteValue<uint16_t>(kLongMarker);
        SaveData_WriteValue<uint32_t>(0);
        break;
    case eBlock::kWord:
        SaveData_WriteValue<uint32_t>(0);
        break;
    case eBlock::kFlagged:
        // A flagged block keeps its flag byte even when empty, since readers consume that byte
        // whatever the length says.
        SaveData_WriteValue<uint16_t>(0);
        SaveData_WriteValue<uint8_t>(1);
        break;
    }
}

// A block's bytes go to the scratch buffer, as the section readers keep them; a block larger
// than the scratch left fails the read.
void Skip(uint32_t length) {
    SaveStream& stream = SaveData_Stream();
    if (length == 0) return;
    // Compared by subtraction because scratchUsed + length could wrap for a huge u32 length from
    // the save. It relies on scratchUsed never passing kSaveScratchSize, which holds as it grows
    // only by lengths that passed this test.
    if (stream.scratch == nullptr || length > kSaveScratchSize - g_framing.scratchUsed) {
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return;
    }
    SaveData_ReadBytes(stream.scratch + g_framing.scratchUsed, length);
    if (!SaveData_Failed()) g_framing.scratchUsed += length;
}

/// Reads one block; answers a bare value's value.
uint16_t ReadBlock(eBlock block) {
    switch (block) {
    case eBlock::kValue:
        return SaveData_ReadValue<uint16_t>();
    case eBlock::kShort:
        Skip(SaveData_ReadValue<uint16_t>());
        break;
    case eBlock::kLong: {
        const uint16_t first = SaveData_ReadValue<uint16_t>();
        // Stops before a word from a failed read is compared with the marker or taken for a
        // length.
        if (SaveData_Failed()) break;
        Skip(first == kLongMarker ? SaveData_ReadValue<uint32_t>() : first);
        break;
    }
    case eBlock::kWord: {
        const uint32_t length = SaveData_ReadValue<uint32_t>();
        if (!SaveData_Failed()) Skip(length);
        break;
    }
    case eBlock::kFlagged: {
        const uint16_t length = SaveData_ReadValue<uint16_t>();
        // The flag is read and dropped; without this the block's bytes would start one byte early
        // and the section would lose step.
        SaveData_ReadValue<uint8_t>();
        if (!SaveData_Failed()) Skip(length);
        break;
    }
    }
    return 0;
}

// Records of a level section or a compact level list are not understood yet: a count other
// than 0 fails the read instead of being skipped wrongly.
void ReadEmptyCount(const char* what) {
    // A zero count is the one case that can be passed over without knowing the record layout. Any
    // other count sets the stream error, so the callers' failure checks end the section there.
    const uint32_t count = SaveData_ReadValue<uint32_t>();
    if (SaveData_Failed() || count == 0) return;
    tb::DebugPrintf("SaveGame: a save with %u %s cannot be read yet\n", count, what);
    SaveData_SetStreamError(kSaveStreamUnderflow);
}

// M0 gets 1 and M2 gets back the word last read, so a load followed by a save keeps it. The 0
// passed for the other blocks is ignored by WriteEmpty.
void WriteMainBlocks() {
    CountFraming();
    for (size_t i = 0; i < std::size(kMainBlocks); ++i)
        WriteEmpty(kMainBlocks[i], i == 0 ? 1 : i == 2 ? g_framing.reservedWord : 0);
}

void ReadMainBlocks() {
    CountFraming();
    // The main section starts a fresh load, so the scratch buffer is filled from its beginning
    // again.
    g_framing.scratchUsed = 0;
    for (size_t i = 0; i < std::size(kMainBlocks) && !SaveData_Failed(); ++i) {
        const uint16_t value = ReadBlock(kMainBlocks[i]);
        // Stored after the failure check, so a truncated section leaves the earlier reserved word
        // in place.
        if (i == 2 && !SaveData_Failed()) g_framing.reservedWord = value;
    }
}

// An empty level section is two u32 zeros, 8 bytes, in the order ReadLevelSection expects them.
void WriteLevelSection() {
    CountFraming();
    SaveData_WriteValue<uint32_t>(0); // level records
    SaveData_WriteValue<uint32_t>(0); // package records
}

void ReadLevelSection() {
    CountFraming();
    ReadEmptyCount("level records");
    if (!SaveData_Failed()) ReadEmptyCount("package records");
}

// Ends a section and gives its result: -1 after any stream error, otherwise the section's byte
// counter. Section numbers start at 1 while the counters start at 0, so section 2 is found in
// counter[1].
int32_t Finish(int32_t section) {
    SaveData_CloseStream();
    const SaveStream& stream = SaveData_Stream();
    return SaveData_Failed() ? -1 : static_cast<int32_t>(stream.counter[section - 1]);
}

int32_t WriteProgression() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    // A missing buffer is answered before the stream is opened, so nothing needs closing on this
    // path.
    if (stream.progression == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, kSaveProgressionSize);
    for (eBlock block : kProgressionBlocks) WriteEmpty(block, 0);
    SaveData_WriteValue<uint32_t>(0); // compact level records
    return Finish(kSaveSectionProgression);
}

int32_t ReadProgression() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    if (stream.progression == nullptr) return -1;
    // The counter holds how many bytes of the section there are. It is taken before the open and
    // becomes the read limit, so reading stops at the held bytes and not at the buffer's full
    // size.
    const uint32_t held = stream.counter[1];
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, held);
    g_framing.scratchUsed = 0;
    for (eBlock block : kProgressionBlocks)
        if (!SaveData_Failed()) ReadBlock(block);
    if (!SaveData_Failed()) ReadEmptyCount("compact level records");
    return Finish(kSaveSectionProgression);
}

// Writes W1-W5 empty, then the marker and a zero length for W6, so even an empty section states
// that its notification block is present.
int32_t WriteWorldState() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    if (stream.worldState == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, kSaveWorldStateSize);
    for (eBlock block : kWorldBlocks) WriteEmpty(block, 0);
    SaveData_WriteValue<uint16_t>(kOptionalMarker);
    SaveData_WriteValue<uint16_t>(0); // notifications
    return Finish(kSaveSectionWorldState);
}

int32_t ReadWorldState() {
    CountFraming();
    SaveStream& stream = SaveData_Stream();
    // Zero bytes held means there is no world state to read; that gives -1 like a missing buffer,
    // with the stream left unopened.
    const uint32_t held = stream.counter[2];
    if (stream.worldState == nullptr || held == 0) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, held);
    g_framing.scratchUsed = 0;
    for (eBlock block : kWorldBlocks)
        if (!SaveData_Failed()) ReadBlock(block);
    // The notifications are optional: a section may end after W5.
    if (!SaveData_Failed() && stream.cursor + sizeof(uint16_t) <= stream.limit &&
        SaveData_ReadValue<uint16_t>() == kOptionalMarker)
        Skip(SaveData_ReadValue<uint16_t>());
    return Finish(kSaveSectionWorldState);
}

// The framing-only reader skips its blocks without recording where they are, so there is nothing
// to apply beyond reporting the call.
void ApplyMain() {
    CountFraming();
}

// Filled by position, so the entries must follow the order of SaveSectionCodec's members.
constexpr SaveSectionCodec kFramingOnly = {WriteMainBlocks,  ReadMainBlocks,   WriteLevelSection,
                                           ReadLevelSection, WriteProgression, ReadProgression,
                                           WriteWorldState,  ReadWorldState,   ApplyMain};

} // namespace

namespace {

// The game's codec.

struct BlockView {
    // Counted from the start of the scratch buffer. An empty view is {0, 0}, so users test the
    // length: an offset of 0 is also where the first kept block lies.
    uint32_t offset;
    uint32_t length;
};

// State of the game's codec between calls. Reading records views into the scratch buffer here, and
// the apply steps later hand those views to the owners, so the buffer must stay untouched from the
// read until the apply is done.
struct GameSections {
    SaveSectionServices services;
    BlockView main[kMainBlockCount];
    // As read from M0. Writing does not use it: MainSection_WriteBlocks puts a literal 1 there.
    uint16_t arrayCountFlag = 1;
    // M2's word, kept from the last successful read and written back unchanged.
    uint16_t reservedWord;
    // End of the kept bytes in the scratch buffer. TakeBlock appends here; the main section resets
    // it, and the world section adds its blocks and then gives their space back.
    uint32_t scratchUsed;
    BlockView world[kWorldBlockCount]; // the world-state section read last
    // Set when the marker and W6 were read without error. It tells a present but empty
    // notification block, which is still handed on, from an absent one.
    bool notifications;
};
constinit GameSections g_sections{};

const SaveBlockHooks& MainHooks(int32_t index) {
    return g_sections.services.main[index];
}

/// Builds a block at the scratch start through its writer; its length, or -1 (logged) when it
/// passes the scratch buffer.
int64_t BuildBlock(const SaveBlockHooks& hooks, const char* name) {
    // Every block is built at the same place, so one write overwrites the one before, and also
    // overwrites main blocks kept there by a read. The views in g_sections are not updated, so a
    // load has to be applied before the next write.
    SaveStream& stream = SaveData_Stream();
    // A block with no writer has length 0 and is still framed by the caller, which keeps the order
    // of the blocks intact.
    if (hooks.write == nullptr || stream.scratch == nullptr) return 0;
    const uint32_t length = hooks.write(stream.scratch, kSaveScratchSize);
    // Writers report a block that does not fit by returning a length above the capacity they were
    // given; this is where that answer becomes a stream error.
    if (length > kSaveScratchSize) {
        tb::DebugPrintf("SaveGame: block %s of %u bytes passes the %u-byte scratch buffer\n", name, length,
                        kSaveScratchSize);
        SaveData_SetStreamError(kSaveStreamOverflow);
        return -1;
    }
    return length;
}

// Writes the length in the block's form, then the bytes. A kValue block has no length of its own;
// M0 and M2 are written directly by MainSection_WriteBlocks and do not come through here.
void PutBlock(eBlock form, const uint8_t* bytes, uint32_t length, const char* name) {
    switch (form) {
    case eBlock::kValue:
        break;
    case eBlock::kShort:
    case eBlock::kFlagged:
        // Tested before anything is written: a cast of 65536 to 16 bits would give 0, and a reader
        // would take the block's bytes for the next block.
        if (length > 0xFFFFu) {
            tb::DebugPrintf("SaveGame: block %s of %u bytes does not fit its 16-bit length\n", name, length);
            SaveData_SetStreamError(kSaveStreamOverflow);
            return;
        }
        SaveData_WriteValue<uint16_t>(static_cast<uint16_t>(length));
        if (form == eBlock::kFlagged) SaveData_WriteValue<uint8_t>(1);
        break;
    case eBlock::kLong:
        SaveData_WriteValue<uint16_t>(kLongMarker);
        SaveData_WriteValue<uint32_t>(length);
        break;
    case eBlock::kWord:
        SaveData_WriteValue<uint32_t>(length);
        break;
    }
    SaveData_WriteBytes(bytes, length);
}

// Builds a block and frames it in one step. The length is signed and 64 bits wide so that -1 can
// mean failure beside the full u32 range.
void WriteOwnedBlock(eBlock form, const SaveBlockHooks& hooks, const char* name) {
    const int64_t length = BuildBlock(hooks, name);
    if (length < 0) return;
    const SaveStream& stream = SaveData_Stream();
    // Remembered so that the message below names the block that caused the overflow and not a
    // later one that meets an error already set.
    const bool before = SaveData_Failed();
    PutBlock(form, stream.scratch, static_cast<uint32_t>(length), name);
    // Nothing is cut: the save fails, saying what did not fit.
    if (!before && stream.error == kSaveStreamOverflow && stream.section >= kSaveSectionMain &&
        stream.section <= kSaveSectionWorldState)
        tb::DebugPrintf(
            "SaveGame: block %s of %u bytes does not fit section %d after its %u bytes; the save fails\n",
            name, static_cast<uint32_t>(length), stream.section, stream.counter[stream.section - 1]);
}

/// Reads a block's length form and its bytes into the scratch buffer after what is kept there.
BlockView TakeBlock(eBlock form) {
    // The bytes are appended, not built at the start, because several blocks must stay readable at
    // once. With 100 bytes in use, a block of 40 gives the view {100, 40} and moves the mark to
    // 140.
    SaveStream& stream = SaveData_Stream();
    uint32_t length = 0;
    switch (form) {
    case eBlock::kValue:
        return {};
    case eBlock::kShort:
        length = SaveData_ReadValue<uint16_t>();
        break;
    case eBlock::kFlagged:
        length = SaveData_ReadValue<uint16_t>();
        SaveData_ReadValue<uint8_t>();
        break;
    case eBlock::kLong: {
        const uint16_t first = SaveData_ReadValue<uint16_t>();
        length = first == kLongMarker ? SaveData_ReadValue<uint32_t>() : first;
        break;
    }
    case eBlock::kWord:
        length = SaveData_ReadValue<uint32_t>();
        break;
    }
    // One check covers the length reads of every form above. An empty block and a failed one both
    // give an empty view; callers tell them apart through SaveData_Failed.
    if (SaveData_Failed() || length == 0) return {};
    if (stream.scratch == nullptr || length > kSaveScratchSize - g_sections.scratchUsed) {
        tb::DebugPrintf("SaveGame: a block of %u bytes passes the scratch buffer left (%u)\n", length,
                        kSaveScratchSize - g_sections.scratchUsed);
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return {};
    }
    const BlockView view{g_sections.scratchUsed, length};
    SaveData_ReadBytes(stream.scratch + view.offset, length);
    if (SaveData_Failed()) return {};
    // Advanced after the read succeeded, so a failed block takes no scratch space.
    g_sections.scratchUsed += length;
    return view;
}

// Passes the view on even when it is empty; callers for which an empty block means "nothing to do"
// test the length first. The reader gets a pointer into the scratch buffer, not a copy.
void Hand(const SaveBlockHooks& hooks, const BlockView& view) {
    if (hooks.read != nullptr) hooks.read(SaveData_Stream().scratch + view.offset, view.length);
}

void HandMain(int32_t index) {
    const BlockView& view = g_sections.main[index];
    if (view.length != 0) Hand(MainHooks(index), view);
}

// Stands in for M10's writer when no hook is set. The capacity + 1 answer is the sign for "does
// not fit" that BuildBlock checks for.
uint32_t WriteGameStateBlock(uint8_t* out, uint32_t capacity) {
    return capacity >= kGameStateBlockSize ? GameState_Write(out) : capacity + 1;
}

// Stands in for M13's writer: a block of four zero bytes in place of an empty one.
uint32_t WriteZeroWord(uint8_t* out, uint32_t capacity) {
    if (capacity < 4) return capacity + 1;
    std::memset(out, 0, 4);
    return 4;
}

} // namespace

// Writes M0-M23 in table order and stops at the first stream error. M10, M11, M13, M17 and M19
// have built-in writers, used when their hook is missing and, for M11, M17 and M19, when the
// service behind them is set. Any other block without a hook is written empty.
void MainSection_WriteBlocks() {
    CountFraming(); // blocks whose owners are missing are still written empty
    for (int32_t i = 0; i < kMainBlockCount && !SaveData_Failed(); ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "M%d", i);
        if (i == 0) {
            SaveData_WriteValue<uint16_t>(1);
            continue;
        }
        if (i == 2) {
            SaveData_WriteValue<uint16_t>(g_sections.reservedWord);
            continue;
        }
        // A copy, so that choosing a built-in writer below does not change the registered hooks.
        SaveBlockHooks hooks = MainHooks(i);
        if (i == 10 && hooks.write == nullptr) hooks.write = &WriteGameStateBlock;
        if (i == 13 && hooks.write == nullptr) hooks.write = &WriteZeroWord;
        if (i == 11 && hooks.write == nullptr && g_sections.services.uiRequestRecord != nullptr)
            hooks.write = [](uint8_t* out, uint32_t capacity) {
                const uint8_t* record = g_sections.services.uiRequestRecord();
                // No record means an empty block, not an error.
                if (record == nullptr) return 0u;
                if (capacity >= kUiRequestRecordSize) std::memcpy(out, record, kUiRequestRecordSize);
                return kUiRequestRecordSize;
            };
        if (i == 17 && hooks.write == nullptr && g_sections.services.counterTable != nullptr)
            hooks.write = &MainSection_WriteCounters;
        if (i == 19 && hooks.write == nullptr &&
            (g_sections.services.progressValues != nullptr ||
             g_sections.services.progressNameCount != nullptr))
            hooks.write = &MainSection_WriteProgress;
        WriteOwnedBlock(kMainBlocks[i], hooks, name);
    }
}

// Collects the whole section in the scratch buffer first, then hands a first group of blocks to
// their owners. The rest stay as views for MainSection_ApplySteps, which needs them after the
// other sections have been read.
void MainSection_ReadBlocks() {
    CountFraming();
    // Views of an earlier load are dropped first, so that a section which fails halfway does not
    // leave old offsets pointing at new bytes.
    std::memset(g_sections.main, 0, sizeof g_sections.main);
    g_sections.scratchUsed = 0;
    for (int32_t i = 0; i < kMainBlockCount && !SaveData_Failed(); ++i) {
        if (i == 0 || i == 2) {
            const uint16_t value = SaveData_ReadValue<uint16_t>();
            if (SaveData_Failed()) break;
            (i == 0 ? g_sections.arrayCountFlag : g_sections.reservedWord) = value;
            continue;
        }
        g_sections.main[i] = TakeBlock(kMainBlocks[i]);
        // Handed over inside the loop, so M4 has already taken effect if a later block fails the
        // read; the blocks below are applied after the section was read in full.
        if (i == 4 && !SaveData_Failed()) HandMain(4); // the kind-1 wallets, at once
    }
    if (SaveData_Failed()) return;
    // Applied at once: the pending vehicle, the player record, the level clock and variables,
    // the game state, the companion, the player's Lua state, the respawn placements.
    for (int32_t i : {16, 3, 8, 10, 15, 23, 20}) {
        const BlockView& view = g_sections.main[i];
        // An empty M16 (on foot) clears a vehicle an earlier load left pending.
        if (i == 16 && view.length == 0 && MainHooks(16).read != nullptr) {
            MainHooks(16).read(nullptr, 0);
            continue;
        }
        if (i == 10 && MainHooks(10).read == nullptr) {
            // The return value is dropped on purpose: a game state that is not accepted does not
            // fail the section.
            if (view.length != 0) (void)GameState_Read(SaveData_Stream().scratch + view.offset, view.length);
            continue;
        }
        HandMain(i);
    }
}

// The late half of a load. It needs the main views and the progression buffer as the section reads
// left them. The built-in appliers for M11, M17, M18, M19 and M21 run when the block has no read
// hook, and HandMain does nothing without a hook, so a block is applied by one of the two and not
// by both.
void MainSection_ApplySteps() {
    const SaveSectionServices& services = g_sections.services;
    HandMain(1); // camera
    // The compass and the AI table, from the progression buffer as it was read.
    SaveStream& stream = SaveData_Stream();
    // ProgressionSection_Read stepped over P3 and P4 without handing them on, so the buffer is
    // walked again from its start. P1 and P2 are passed here just to find where P3 begins: with P1
    // of 10 bytes and P2 of 20, P3's length is at 12 + 22 = 34.
    if (stream.progression != nullptr) {
        uint32_t at = 0;
        const uint32_t held = stream.counter[1];
        for (int32_t p = 0; p < kProgressionBlockCount; ++p) {
            if (at + 2 > held) break;
            uint16_t length = 0;
            std::memcpy(&length, stream.progression + at, 2);
            // P4 is the flagged block, with one more byte between its length and its data.
            at += 2 + (p == 3 ? 1u : 0u);
            if (length > held - at) break;
            if ((p == 2 || p == 3) && services.progression[p].read != nullptr && length != 0)
                services.progression[p].read(stream.progression + at, length);
            at += length;
        }
    }
    for (int32_t i : {5, 9, 11, 12}) {
        if (i == 11 && MainHooks(11).read == nullptr && services.uiRequestRecord != nullptr)
            MainSection_ApplyUiRequest(stream.scratch + g_sections.main[11].offset,
                                       g_sections.main[11].length);
        HandMain(i);
    }
    if (services.resetBlenderSources != nullptr) services.resetBlenderSources();
    if (services.spawnPendingVehicle != nullptr) services.spawnPendingVehicle();
    if (MainHooks(17).read == nullptr && g_sections.main[17].length != 0)
        MainSection_ApplyCounters(stream.scratch + g_sections.main[17].offset, g_sections.main[17].length);
    // The embed is cleared for any non-empty M18, even when no reference was found in it; when
    // there is one, the target is set first.
    if (MainHooks(18).read == nullptr && g_sections.main[18].length != 0) {
        uint32_t size = 0;
        const uint8_t* reference = MainSection_ThrownWeaponReference(
            stream.scratch + g_sections.main[18].offset, g_sections.main[18].length, &size);
        if (reference != nullptr && services.setThrownWeaponTarget != nullptr)
            (void)services.setThrownWeaponTarget(reference, size);
        if (services.clearThrownWeaponEmbed != nullptr) services.clearThrownWeaponEmbed();
    }
    // Runs for an empty M19 too. ProgressBlockIsWhole then refuses the block, since its count is
    // missing, and the current values and names stay.
    if (MainHooks(19).read == nullptr &&
        (services.progressValues != nullptr || services.progressNameCount != nullptr))
        MainSection_ApplyProgress(stream.scratch + g_sections.main[19].offset, g_sections.main[19].length);
    for (int32_t i : {17, 18, 19}) HandMain(i);
    const BlockView& facts = g_sections.main[21];
    // The built-in path is taken for an empty block as well: it clears the fact store, so facts
    // from before the load do not survive it. A hook is not called for an empty block.
    if (MainHooks(21).read != nullptr)
        HandMain(21);
    else
        MainSection_ApplyBanterFacts(stream.scratch + facts.offset, facts.length);
    HandMain(22);
    if (services.applyPlayer != nullptr) services.applyPlayer();
}

// Without a service the level section is written as two zero counts, which its reader accepts.
static void LevelSection_WriteThroughServices() {
    if (g_sections.services.writeLevelSection != nullptr)
        g_sections.services.writeLevelSection();
    else
        WriteLevelSection();
}

// The fallback accepts empty counts only: a save with level or package records fails to read
// unless the readLevelSection service is set.
static void LevelSection_ReadThroughServices() {
    if (g_sections.services.readLevelSection != nullptr)
        g_sections.services.readLevelSection();
    else
        ReadLevelSection();
}

static uint32_t WriteWorldMap(uint8_t* out, uint32_t capacity) {
    return WorldMapData::Instance().SaveState(out, capacity);
}

static uint32_t WriteQuests(uint8_t* out, uint32_t capacity) {
    return QuestManager::Instance().SaveState(out, capacity);
}

// Writes P1-P4 and then the compact level records. Without hooks, P1 comes from the world map and
// P2 from the quest manager, while P3 and P4 are written empty.
int32_t ProgressionSection_Write() {
    SaveStream& stream = SaveData_Stream();
    if (stream.progression == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, kSaveProgressionSize);
    const SaveSectionServices& services = g_sections.services;
    for (int32_t p = 0; p < kProgressionBlockCount && !SaveData_Failed(); ++p) {
        SaveBlockHooks hooks = services.progression[p];
        if (p == 0 && hooks.write == nullptr) hooks.write = &WriteWorldMap;
        if (p == 1 && hooks.write == nullptr) hooks.write = &WriteQuests;
        // Has to come before WriteOwnedBlock calls P4's writer, so that the block is built after
        // the flush.
        if (p == 3 && services.flushScriptEvents != nullptr) services.flushScriptEvents();
        const char* names[] = {"P1", "P2", "P3", "P4"};
        WriteOwnedBlock(kProgressionBlocks[p], hooks, names[p]);
    }
    if (!SaveData_Failed()) {
        if (services.writeCompactLevels != nullptr)
            services.writeCompactLevels();
        else
            SaveData_WriteValue<uint32_t>(0);
    }
    return Finish(kSaveSectionProgression);
}

// Reads the blocks in place from the progression buffer, not through the scratch buffer, so the
// main views are left alone. P1 and P2 are applied here; P3 and P4 are only stepped over and wait
// for MainSection_ApplySteps.
int32_t ProgressionSection_Read() {
    SaveStream& stream = SaveData_Stream();
    if (stream.progression == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionProgression, stream.progression, stream.counter[1]);
    const SaveSectionServices& services = g_sections.services;
    for (int32_t p = 0; p < kProgressionBlockCount && !SaveData_Failed(); ++p) {
        const uint16_t length = SaveData_ReadValue<uint16_t>();
        if (p == 3) SaveData_ReadValue<uint8_t>();
        if (SaveData_Failed()) break;
        // The owners get a raw pointer into the buffer, so the length is checked against the bytes
        // left before it is passed on.
        if (length > static_cast<size_t>(stream.limit - stream.cursor)) {
            SaveData_SetStreamError(kSaveStreamUnderflow);
            break;
        }
        const uint8_t* bytes = stream.cursor;
        // The map and the quests restore from the section; the compass and the AI table late.
        if (p == 0) {
            // A hook is called even for an empty block and can reset its owner; the built-in
            // loaders are skipped then, and the current state stays.
            if (services.progression[0].read != nullptr)
                services.progression[0].read(bytes, length);
            else if (length != 0)
                (void)WorldMapData::Instance().LoadState(bytes, length);
        } else if (p == 1) {
            if (services.progression[1].read != nullptr)
                services.progression[1].read(bytes, length);
            else if (length != 0)
                (void)QuestManager::Instance().RestoreState(bytes, length);
        }
        // The bytes did not go through SaveData_ReadBytes, so the cursor and the section's counter
        // are moved by hand. The counter is also what Finish returns and what the late walk uses
        // as its limit.
        stream.cursor += length;
        stream.counter[1] += length;
    }
    if (!SaveData_Failed()) {
        if (services.readCompactLevels != nullptr)
            services.readCompactLevels();
        else
            ReadEmptyCount("compact level records");
    }
    return Finish(kSaveSectionProgression);
}

// W1 is a single byte, the low 8 bits of the difficulty, or 0 without the service. A value of 258
// would be stored as 2.
static uint32_t WriteDifficulty(uint8_t* out, uint32_t capacity) {
    if (capacity < 1) return capacity + 1;
    const int32_t difficulty =
        SaveGame_Services().difficulty != nullptr ? SaveGame_Services().difficulty() : 0;
    out[0] = static_cast<uint8_t>(difficulty & 0xFF);
    return 1;
}

int32_t WorldStateSection_Write() {
    SaveStream& stream = SaveData_Stream();
    if (stream.worldState == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, kSaveWorldStateSize);
    const SaveSectionServices& services = g_sections.services;
    const char* names[] = {"W1", "W2", "W3", "W4", "W5", "W6"};
    // W6 is left out of the loop because its marker has to come before it. The marker is written
    // even when W6 is empty.
    for (int32_t w = 0; w < kWorldBlockCount - 1 && !SaveData_Failed(); ++w) {
        SaveBlockHooks hooks = services.world[w];
        if (w == 0 && hooks.write == nullptr) hooks.write = &WriteDifficulty;
        if (w == 2 && hooks.write == nullptr && services.pickupCount != nullptr)
            hooks.write = &WorldState_WritePickupStages;
        WriteOwnedBlock(kWorldBlocks[w], hooks, names[w]);
    }
    if (!SaveData_Failed()) {
        SaveData_WriteValue<uint16_t>(kOptionalMarker);
        WriteOwnedBlock(eBlock::kShort, services.world[5], names[5]);
    }
    return Finish(kSaveSectionWorldState);
}

// Takes W1-W6 into the scratch buffer behind the main blocks, applies them if nothing failed, and
// gives the space back. The mark is not reset at the start, unlike in the main section, so the
// main section has to be read first.
int32_t WorldStateSection_Read() {
    SaveStream& stream = SaveData_Stream();
    const uint32_t held = stream.counter[2];
    if (stream.worldState == nullptr || held == 0) return -1;
    SaveData_OpenStream(kSaveSectionWorldState, stream.worldState, held);
    // After the main blocks, which MainSection_Apply still reads.
    BlockView blocks[kWorldBlockCount] = {};
    for (int32_t w = 0; w < kWorldBlockCount - 1 && !SaveData_Failed(); ++w)
        blocks[w] = TakeBlock(kWorldBlocks[w]);
    bool notifications = false;
    if (!SaveData_Failed() && stream.cursor + sizeof(uint16_t) <= stream.limit) {
        uint16_t marker = 0;
        // The marker is looked at without moving the cursor and is consumed only on a match.
        // Another word here leaves the notifications absent and is no error.
        std::memcpy(&marker, stream.cursor, sizeof marker);
        if (marker == kOptionalMarker) {
            SaveData_ReadValue<uint16_t>();
            blocks[5] = TakeBlock(eBlock::kShort);
            notifications = !SaveData_Failed();
        }
    }
    std::memcpy(g_sections.world, blocks, sizeof blocks);
    g_sections.notifications = notifications;
    if (!SaveData_Failed()) WorldStateSection_Apply();
    // Gives back what the world blocks took: with 1000 bytes of main blocks and 41 of world
    // blocks, the mark goes from 1041 to 1000. Failed blocks have length 0 and do not count. The
    // views in g_sections.world are not to be used after this, as a later block may overwrite
    // their bytes.
    g_sections.scratchUsed -=
        std::min(g_sections.scratchUsed, blocks[0].length + blocks[1].length + blocks[2].length +
                                             blocks[3].length + blocks[4].length + blocks[5].length);
    return Finish(kSaveSectionWorldState);
}

// Filled by position like kFramingOnly, with the same order of entries.
constexpr SaveSectionCodec kGameCodec = {
    MainSection_WriteBlocks,          MainSection_ReadBlocks,   LevelSection_WriteThroughServices,
    LevelSection_ReadThroughServices, ProgressionSection_Write, ProgressionSection_Read,
    WorldStateSection_Write,          WorldStateSection_Read,   MainSection_ApplySteps};

const SaveSectionCodec& SaveGame_FramingOnlyCodec() {
    return kFramingOnly;
}

// Applies the views of the last world-state read in a fixed order. W2 is handed over before the
// reached labors are completed, and the pickup stages come after both. WorldStateSection_Read
// calls this while the bytes are still held in the scratch buffer.
void WorldStateSection_Apply() {
    const SaveStream& stream = SaveData_Stream();
    const SaveSectionServices& services = g_sections.services;
    if (g_sections.world[0].length != 0) {
        if (services.world[0].read != nullptr)
            Hand(services.world[0], g_sections.world[0]);
        else
            Difficulty_SetFromByte(stream.scratch + g_sections.world[0].offset);
    }
    // W2's hook is called even when the block is empty, unlike those of W1, W3, W4 and W5.
    Hand(services.world[1], g_sections.world[1]);
    QuestManager::Instance().CompleteReachedLabors();
    if (g_sections.world[2].length != 0) {
        if (services.world[2].read != nullptr)
            Hand(services.world[2], g_sections.world[2]);
        else if (services.pickupCount != nullptr)
            (void)WorldState_ApplyPickupStages(stream.scratch + g_sections.world[2].offset,
                                               g_sections.world[2].length);
    }
    for (int32_t w = 3; w < kWorldBlockCount - 1; ++w)
        if (g_sections.world[w].length != 0) Hand(services.world[w], g_sections.world[w]);
    if (g_sections.notifications) {
        // At most 512 entries of 16 bytes; the rest of a longer block is not taken.
        BlockView capped = g_sections.world[5];
        // Rounds down to whole entries before capping: 40 bytes become 2 entries or 32 bytes, and
        // 10000 bytes hold 625 entries, of which 512 or 8192 bytes are handed on.
        capped.length = std::min(capped.length / kSaveNotificationSize, kSaveNotificationCapacity) *
                        kSaveNotificationSize;
        Hand(services.world[5], capped);
    }
    // Runs with or without a notification block in the save.
    if (services.rekeyNotifications != nullptr) services.rekeyNotifications();
}

const SaveSectionCodec& SaveGame_GameCodec() {
    return kGameCodec;
}

// The table is copied, so the caller's struct need not outlive the call, and changes made to it
// afterwards are not seen. Null removes all the hooks and services.
void SaveSections_SetServices(const SaveSectionServices* services) {
    g_sections.services = services != nullptr ? *services : SaveSectionServices{};
}

const SaveSectionServices& SaveSections_Services() {
    return g_sections.services;
}

uint16_t MainSection_ArrayCountFlag() {
    return g_sections.arrayCountFlag;
}

// Gives a main block of the last read, or null with a length of 0 for a bad index or an empty
// block. The pointer leads into the scratch buffer and holds until that is written again; the
// length pointer must not be null.
const uint8_t* MainSection_Block(int32_t index, uint32_t* length) {
    if (index < 0 || index >= kMainBlockCount || g_sections.main[index].length == 0 ||
        SaveData_Stream().scratch == nullptr) {
        *length = 0;
        return nullptr;
    }
    *length = g_sections.main[index].length;
    return SaveData_Stream().scratch + g_sections.main[index].offset;
}

// Writes 16 bytes an entry: the 8-byte key, the 4-byte value and 4 zero bytes. Three counters give
// 48 bytes. When the table does not fit, nothing is written and the needed length is returned,
// which BuildBlock takes as an overflow.
uint32_t MainSection_WriteCounters(uint8_t* out, uint32_t capacity) {
    uint32_t count = 0;
    const SaveCounterEntry* table =
        g_sections.services.counterTable != nullptr ? g_sections.services.counterTable(&count) : nullptr;
    if (table == nullptr) count = 0;
    const uint32_t length = count * 16;
    if (length > capacity) return length;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out + i * 16, &table[i].key, 8);
        std::memcpy(out + i * 16 + 8, &table[i].value, 4);
        std::memset(out + i * 16 + 12, 0, 4);
    }
    return length;
}

// Updates counters the table already has. A saved key it lacks is dropped, a counter missing from
// the save keeps its value, and a tail shorter than 16 bytes is ignored.
void MainSection_ApplyCounters(const uint8_t* bytes, uint32_t length) {
    uint32_t count = 0;
    SaveCounterEntry* table =
        g_sections.services.counterTable != nullptr ? g_sections.services.counterTable(&count) : nullptr;
    if (table == nullptr || bytes == nullptr) return;
    for (uint32_t at = 0; at + 16 <= length; at += 16) {
        uint64_t key = 0;
        uint32_t value = 0;
        std::memcpy(&key, bytes + at, 8);
        std::memcpy(&value, bytes + at + 8, 4);
        SaveCounterEntry* found =
            std::lower_bound(table, table + count, key,
                             [](const SaveCounterEntry& entry, uint64_t k) { return entry.key < k; });
        if (found != table + count && found->key == key) found->value = value;
    }
}

// Restores the saved request record over the live one, then posts one request from it. Message A
// goes before message B, then the menu, then the special request; the first non-zero one is taken
// and the others stay in the record.
void MainSection_ApplyUiRequest(const uint8_t* bytes, uint32_t length) {
    const SaveSectionServices& services = g_sections.services;
    uint8_t* record = services.uiRequestRecord != nullptr ? services.uiRequestRecord() : nullptr;
    if (record == nullptr || bytes == nullptr || length < kUiRequestRecordSize) return;
    uint8_t kept[2];
    // Bytes 40 and 41 belong to the running game and not to the save, so they are put back after
    // the copy.
    std::memcpy(kept, record + 40, 2);
    std::memcpy(record, bytes, kUiRequestRecordSize);
    std::memcpy(record + 40, kept, 2);
    struct Request {
        int32_t messageA, messageB;
        float durationA, durationB;
        int32_t argument, menu, special, exA, exB, exC;
    } r;
    // The struct covers the record's first 40 bytes, ten 4-byte fields. The offsets cleared below
    // follow from it: messageA at 0, messageB at 4, menu at 20 and special at 24, so the fields
    // must keep their order.
    std::memcpy(&r, record, sizeof r);
    const int32_t zero = 0;
    if (r.messageA != 0) {
        if (services.postMessage != nullptr) (void)services.postMessage(r.messageA, r.durationA, r.argument);
        // Cleared even when no service was there to post it, so the same request is not posted
        // again from this record.
        std::memcpy(record + 0, &zero, 4);
    } else if (r.messageB != 0) {
        if (services.postMessage != nullptr) (void)services.postMessage(r.messageB, r.durationB, r.argument);
        std::memcpy(record + 4, &zero, 4);
    } else if (r.menu != 0) {
        if (services.postMenu != nullptr) (void)services.postMenu(r.menu, r.argument);
        std::memcpy(record + 20, &zero, 4);
    } else if (r.special != 0) {
        if (services.postEx != nullptr) (void)services.postEx(r.special, r.argument, r.exA, r.exB, r.exC);
        std::memcpy(record + 24, &zero, 4);
    }
}

// Finds the length-prefixed reference inside M18 without copying it. The result points into the
// given bytes, and size stays 0 whenever null is returned.
const uint8_t* MainSection_ThrownWeaponReference(const uint8_t* bytes, uint32_t length, uint32_t* size) {
    *size = 0;
    if (bytes == nullptr || length < 5) return nullptr;
    uint32_t at = 1;
    // Without the away part the length is at 1 and the reference at 5; with it they move to 245
    // and 249.
    if (bytes[0] != 0) at += 4 + 240; // the away part: u32 240 and its bytes
    if (at + 4 > length) return nullptr;
    uint32_t n = 0;
    std::memcpy(&n, bytes + at, 4);
    at += 4;
    // The last test is against the bytes after the length word; at is no larger than length here,
    // so the subtraction cannot wrap.
    if (n == 0 || n > 256 || n > length - at) return nullptr;
    *size = n;
    return bytes + at;
}

// Writes a u32 count and the u16 values, then two lists of names, each a u32 count followed by
// length-prefixed names without a terminator.
uint32_t MainSection_WriteProgress(uint8_t* out, uint32_t capacity) {
    const SaveSectionServices& services = g_sections.services;
    const uint16_t* values = services.progressValues != nullptr ? services.progressValues() : nullptr;
    if (values == nullptr && services.progressNameCount == nullptr) return 0;
    // Without the values the names still travel, behind a count of 0.
    uint32_t count = values != nullptr ? kProgressValueCount : 0;
    while (count > 0 && values[count - 1] == 0) --count;
    uint32_t at = 0;
    // Counts a piece even when it does not fit and is not copied, so the returned length is the
    // full size needed and passes the capacity if anything was left out.
    const auto put = [&](const void* data, uint32_t size) {
        if (size != 0 && at + size <= capacity) std::memcpy(out + at, data, size);
        at += size;
    };
    put(&count, 4);
    put(values, count * 2);
    for (int32_t list = 0; list < 2; ++list) {
        const uint32_t names = services.progressNameCount != nullptr ? services.progressNameCount(list) : 0;
        put(&names, 4);
        for (uint32_t i = 0; i < names; ++i) {
            uint32_t size = 0;
            const char* name =
                services.progressName != nullptr ? services.progressName(list, i, &size) : nullptr;
            if (name == nullptr) size = 0;
            put(&size, 4);
            put(name, size);
        }
    }
    return at;
}

// The whole block before anything of it is applied: n <= 512 pairs, two lists of at most 512
// names of at most 63 bytes, all inside the block.
bool ProgressBlockIsWhole(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return false;
    // Held in 64 bits so that adding a length from the save cannot wrap past the bounds checks.
    // Bytes left over after the second list are accepted.
    uint64_t at = 0;
    const auto word = [&](uint32_t* out) {
        if (at + 4 > length) return false;
        std::memcpy(out, bytes + at, 4);
        at += 4;
        return true;
    };
    uint32_t count = 0;
    if (!word(&count) || count > kProgressValueCount || at + uint64_t(count) * 2 > length) return false;
    at += uint64_t(count) * 2;
    for (int32_t list = 0; list < 2; ++list) {
        uint32_t names = 0;
        if (!word(&names) || names > kProgressValueCount) return false;
        for (uint32_t i = 0; i < names; ++i) {
            uint32_t size = 0;
            if (!word(&size) || size > kProgressNameMaxLength || at + size > length) return false;
            at += size;
        }
    }
    return true;
}

// Replaces the progress values and names with the saved ones. The block is checked as a whole
// before the clear, because once the lists are emptied a fault halfway through could not be
// undone.
void MainSection_ApplyProgress(const uint8_t* bytes, uint32_t length) {
    const SaveSectionServices& services = g_sections.services;
    uint16_t* values = services.progressValues != nullptr ? services.progressValues() : nullptr;
    if (values == nullptr && services.progressNameCount == nullptr) return;
    if (!ProgressBlockIsWhole(bytes, length)) {
        tb::DebugPrintf("SaveGame: the progress hooks' block (%u bytes) is malformed; the lists are kept\n",
                        length);
        return;
    }
    if (services.progressClear != nullptr)
        services.progressClear();
    else if (values != nullptr)
        std::memset(values, 0, kProgressValueCount * 2);
    uint32_t at = 0;
    // Works by subtraction, which holds as long as at never passes length; every step that moves
    // at below keeps to that.
    const auto take = [&](void* data, uint32_t size) {
        if (bytes == nullptr || size > length - at) return false;
        std::memcpy(data, bytes + at, size);
        at += size;
        return true;
    };
    uint32_t count = 0;
    if (!take(&count, 4)) return;
    // The check above has already refused counts over kProgressValueCount, so here kept is below
    // count just when there is no value table. The saved values are then stepped over and the
    // names still restored.
    const uint32_t kept = values != nullptr ? std::min(count, kProgressValueCount) : 0;
    if (count > kept) tb::DebugPrintf("SaveGame: %u progress values in the save, %u kept\n", count, kept);
    if (kept != 0 && !take(values, kept * 2)) {
        std::memset(values, 0, kProgressValueCount * 2);
        return;
    }
    // Values past the 512 are skipped (their bytes stay in step with the names after them).
    at += static_cast<uint32_t>(std::min<uint64_t>(uint64_t(count - kept) * 2, length - at));
    for (int32_t list = 0; list < 2; ++list) {
        uint32_t names = 0;
        if (!take(&names, 4)) return;
        for (uint32_t i = 0; i < names; ++i) {
            uint32_t size = 0;
            if (!take(&size, 4) || size > length - at) return;
            // The name is not terminated and lies inside the block; the service gets its size with
            // it.
            if (services.progressAddName != nullptr)
                services.progressAddName(list, reinterpret_cast<const char*>(bytes + at), size);
            at += size;
        }
    }
}

// Writes a u32 pair count, then pairs of pickup index and stage, for pickups whose stage is not
// negative and which pickupSaved, if set, lets through. Three pairs make 4 + 24 = 28 bytes.
uint32_t WorldState_WritePickupStages(uint8_t* out, uint32_t capacity) {
    const SaveSectionServices& services = g_sections.services;
    const int32_t count = services.pickupCount != nullptr ? services.pickupCount() : 0;
    // Keeps the index inside the profile's upgrade array. A count of 0 or less runs neither loop
    // and gives a block holding the count 0 alone.
    const int32_t last = std::min(count, kProfileUpgradeCount);
    const Profile& profile = Profile_Get();
    uint32_t pairs = 0;
    for (int32_t i = 0; i < last; ++i)
        if (profile.upgrades[i].stage >= 0 && (services.pickupSaved == nullptr || services.pickupSaved(i)))
            ++pairs;
    const uint32_t length = 4 + pairs * 8;
    if (length > capacity) return length;
    std::memcpy(out, &pairs, 4);
    uint8_t* at = out + 4;
    for (int32_t i = 0; i < last; ++i) {
        // Must be the same test as in the counting pass above: the count and the capacity check
        // rest on it, and one more pair here would be written past the checked length.
        if (profile.upgrades[i].stage < 0 || (services.pickupSaved != nullptr && !services.pickupSaved(i)))
            continue;
        const uint32_t pair[2] = {static_cast<uint32_t>(i), static_cast<uint32_t>(profile.upgrades[i].stage)};
        std::memcpy(at, pair, sizeof pair);
        at += sizeof pair;
    }
    return length;
}

// Resets all upgrades, then sets the saved stages. False means the block was null or shorter than
// its count, and the profile was not touched.
bool WorldState_ApplyPickupStages(const uint8_t* bytes, uint32_t length) {
    uint32_t pairs = 0;
    if (bytes == nullptr || length < 4) return false;
    std::memcpy(&pairs, bytes, 4);
    // The stored count is limited to the pairs the block really holds: a block of 20 bytes has
    // room for 2, so a count of 5 becomes 2.
    const uint32_t held = (length - 4) / 8;
    if (pairs > held) {
        tb::DebugPrintf("SaveGame: %u pickup stages in a block of %u\n", pairs, held);
        pairs = held;
    }
    const SaveSectionServices& services = g_sections.services;
    const int32_t count = services.pickupCount != nullptr ? services.pickupCount() : 0;
    const uint32_t limit = static_cast<uint32_t>(std::clamp(count, 0, kProfileUpgradeCount));
    Profile* profile = Profile_GetForChange();
    Profile_MarkChanged();
    for (ProfileUpgrade& upgrade : profile->upgrades) upgrade = ProfileUpgrade{0, 0, 0, -1, 0};
    // Runs between the reset and the saved stages, so a stage from the save replaces one set here.
    // If an index appears twice in the block, its last pair stays.
    if (services.autoUpgradePickups != nullptr) services.autoUpgradePickups();
    for (uint32_t i = 0; i < pairs; ++i) {
        uint32_t pair[2];
        std::memcpy(pair, bytes + 4 + i * 8, sizeof pair);
        // An index is compared unsigned against a limit already clamped to the profile's array, so
        // one test covers both bounds before the write. A rejected pair is dropped and the rest
        // still apply.
        if (pair[0] >= limit) {
            tb::DebugPrintf("SaveGame: pickup stage of index %u dropped (%u pickups)\n", pair[0], limit);
            continue;
        }
        profile->upgrades[pair[0]].stage = static_cast<int32_t>(pair[1]);
    }
    return true;
}

// Replaces the fact store with the saved records, up to its capacity; with null or an empty block
// it is left cleared. A partial record at the end is ignored.
void MainSection_ApplyBanterFacts(const uint8_t* bytes, uint32_t length) {
    criteria_resolution::BanterFactList& list = FactStore_GetList();
    const uint32_t saved = bytes != nullptr ? length / kSaveFactRecordSize : 0;
    const uint32_t count = std::min(saved, kFactStoreCapacity);
    if (saved > count)
        tb::DebugPrintf("SaveGame: %u banter facts in the save, the store holds %u\n", saved,
                        kFactStoreCapacity);
    list.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        criteria_resolution::Fact fact;
        std::memcpy(&fact, bytes + i * kSaveFactRecordSize, sizeof fact);
        (void)list.Append(fact);
    }
    // The story check below is skipped when the game state's converted value is non-zero.
    if (GameState_Values().converted != 0) return;
    int32_t cine = 0;
    const SaveGameServices& services = SaveGame_Services();
    // The facts just restored are reset when the level variable can be read and
    // StoryProgress_IsBehind answers true for it. It has to follow the list's restore, which would
    // otherwise put the saved facts back over the reset.
    if (services.levelVariable != nullptr && services.levelVariable("CompletedCineNumber", &cine) &&
        StoryProgress_IsBehind(cine))
        StoryFacts_Reset();
}
