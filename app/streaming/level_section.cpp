/*
 * Moves the streamer's level and package record tables to and from a save, in a full form and in a
 * compact form that carries names and soft blocks. The full write prunes, captures the loaded
 * levels, then emits fixed-size record images, full blocks and script values. The full read fills
 * staging tables in g_section; Commit replaces the live tables once everything has arrived, so a
 * failed read leaves those as they were. What was loaded is then bound to the new records by names
 * taken before the swap. The compact read updates the live records in place.
 */
#include "app/streaming/level_section.h"

#include "app/seams.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_capture.h"
#include "resources/wad_context.h"
#include "save/level_save_slot.h"

#include <cctype>
#include <cstring>

namespace {

// Kept in static storage because two whole record tables sit in it. The marks run parallel to the
// live level table, index for index, and are not part of the save.
struct LevelSectionState {
    LevelSectionValues values;
    LevelRecordMarks marks[kWadLevelRecordCount];
    // Negative means no pruning. Prune consumes the value, so a threshold serves one full write.
    int32_t pruneThreshold = -1;
    // A read is staged here and only replaces the tables once the whole section has arrived.
    WadLevelRecord levels[kWadLevelRecordCount];
    WadRsrcRecord rsrcs[kWadRsrcRecordCount];
    // Apart from `values`, so that a read failing halfway through the values leaves the live ones
    // intact.
    LevelSectionValues incomingValues;
};
constinit LevelSectionState g_section{};

// The bytes written are exactly sizeof the argument, so the type of a record field is part of the
// save format: widening one would run into the next offset. The copy needs no alignment of
// `offset`.
template <class T> void Store(uint8_t* image, uint32_t offset, const T& value) {
    std::memcpy(image + offset, &value, sizeof value);
}

template <class T> void Load(const uint8_t* image, uint32_t offset, T* value) {
    std::memcpy(value, image + offset, sizeof *value);
}

// 24 bytes: start and cursor (always zero here), the count, four bytes of padding.
void StoreSpanHeader(uint8_t* image, uint32_t offset, const SaveSpan& span) {
    // Zeroing the whole header keeps memory addresses and padding bytes out of the save.
    std::memset(image + offset, 0, kSpanHeaderSize);
    // A span without a start is written as count 0 whatever its count field holds, because the
    // reader expects that many payload bytes to follow.
    Store(image, offset + 16, span.start != nullptr ? span.count : 0u);
}

// Takes the count alone; the start comes from the buffer the block is read into.
uint32_t LoadSpanCount(const uint8_t* image, uint32_t offset) {
    uint32_t count = 0;
    Load(image, offset + 16, &count);
    return count;
}

// The result is a signed byte: group bits of 0xFF would come out as -1 and so lie below a
// threshold of 0.
int8_t PackageNumber(uint32_t flags) {
    return static_cast<int8_t>((flags & kWadLevelGroupMask) >> kWadLevelGroupShift);
}

// The record must lie in the live table; a staged record of g_section would give a meaningless
// index.
int32_t LevelIndex(const WadLevelRecord* record) {
    return static_cast<int32_t>(record - StreamState().levels);
}

// Drops the full blocks of levels that are not in use and whose package number lies below the
// threshold. With threshold 3, an idle level of package 2 loses its block and one of package 3
// keeps it. The threshold is reset before the early return, so it never carries over to a later
// write.
void Prune() {
    WadStreamState& s = StreamState();
    const int32_t threshold = g_section.pruneThreshold;
    g_section.pruneThreshold = -1;
    if (threshold < 0) return;
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        SaveSpan& full = record.saved[kWadSavedFull];
        // Wanted levels, levels in a slot and records with bit 9 set keep their blocks whatever
        // their number.
        if ((record.flags & kWadLevelWanted) != 0 || record.slot >= 0 || (record.flags & (1u << 9)) != 0 ||
            PackageNumber(record.flags) >= threshold || full.start == nullptr || full.count == 0)
            continue;
        SaveSpan_Release(&full);
        // The record now looks like one that was never captured, and its image gets a count of 0.
        full = SaveSpan{};
        // A block of package 0 or below goes without a mark.
        if (PackageNumber(record.flags) > 0) g_section.marks[i].pruned = true;
    }
}

// Neither counts nor tags are written, so the order, the types and the array lengths are the
// format; ReadValues has to mirror any change here.
void WriteValues(const LevelSectionValues& values) {
    for (float value : values.worldFloats) SaveData_WriteValue(value);
    for (int32_t value : values.worldInts) SaveData_WriteValue(value);
    for (uint16_t value : values.table) SaveData_WriteValue(value);
    for (const LevelScriptGlobal& global : values.globals) {
        SaveData_WriteValue(global.first);
        SaveData_WriteValue(global.second);
        SaveData_WriteValue(global.kind);
        SaveData_WriteValue(global.value);
    }
}

// Fields are read one by one, so a global takes 4 + 4 + 1 + 8 = 17 bytes with no struct padding.
// Failure is not checked here: the caller passes the staging copy and tests the stream afterwards.
void ReadValues(LevelSectionValues* values) {
    for (float& value : values->worldFloats) value = SaveData_ReadValue<float>();
    for (int32_t& value : values->worldInts) value = SaveData_ReadValue<int32_t>();
    for (uint16_t& value : values->table) value = SaveData_ReadValue<uint16_t>();
    for (LevelScriptGlobal& global : values->globals) {
        global.first = SaveData_ReadValue<uint32_t>();
        global.second = SaveData_ReadValue<uint32_t>();
        global.kind = SaveData_ReadValue<uint8_t>();
        global.value = SaveData_ReadValue<uint64_t>();
    }
}

// The names of what is loaded now, taken before the tables are replaced.
struct LoadedNames {
    char levels[kWadLevelSlotCount][kWadLevelNameSize];
    char rsrcs[kWadRsrcSlotCount][kWadRsrcNameSize];
};

// Has to run before Commit, because slot.record is an index into the old table. A slot without a
// context or with an index out of range leaves an empty name.
void TakeLoadedNames(LoadedNames* names) {
    WadStreamState& s = StreamState();
    std::memset(names, 0, sizeof *names);
    for (int32_t i = 0; i < kWadLevelSlotCount; ++i) {
        const WadLevelSlot& slot = s.levelSlots[i];
        if (slot.context != nullptr && slot.record >= 0 && slot.record < s.levelCount)
            std::memcpy(names->levels[i], s.levels[slot.record].name, kWadLevelNameSize);
    }
    for (int32_t i = 0; i < kWadRsrcSlotCount; ++i) {
        const WadRsrcSlot& slot = s.rsrcSlots[i];
        if (slot.context != nullptr && slot.record >= 0 && slot.record < s.rsrcCount)
            std::memcpy(names->rsrcs[i], s.rsrcs[slot.record].name, kWadRsrcNameSize);
    }
}

// Returns null when the table is full, and the caller then leaves the slot unbound.
WadRsrcRecord* AppendRsrc(const char* name) {
    WadStreamState& s = StreamState();
    if (s.rsrcCount >= kWadRsrcRecordCount) {
        WadStream_Log("LevelSection: the package table is full; loaded 'R_%s' stays without a record", name);
        return nullptr;
    }
    const int32_t index = s.rsrcCount++;
    WadRsrcRecord& record = s.rsrcs[index];
    // Commit copies no more than the records it read, so an entry past the count can still hold
    // data of an earlier table.
    record = WadRsrcRecord{};
    std::memcpy(record.name, name, kWadRsrcNameSize);
    record.selfIndex = static_cast<int16_t>(index);
    return &record;
}

// Gives each package slot with a context its record in the new table, found by name or appended.
// If neither works the slot gets record -1 while its context stays loaded.
void RebindPackages(const LoadedNames& names) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < kWadRsrcSlotCount; ++i) {
        WadRsrcSlot& slot = s.rsrcSlots[i];
        if (slot.context == nullptr) continue;
        WadRsrcRecord* record = WadStream_FindRsrcByName(names.rsrcs[i]);
        if (record == nullptr && names.rsrcs[i][0] != '\0') record = AppendRsrc(names.rsrcs[i]);
        if (record == nullptr) {
            slot.record = -1;
            continue;
        }
        // The read set the slot of each record to -1, so the packages loaded now are the ones that
        // get a slot back.
        record->slot = i;
        record->flags |= kWadRsrcReactivate;
        // The wanted bit is decided anew: set for a forced package, cleared for any other.
        record->flags =
            (record->flags & ~kWadRsrcWanted) | ((record->flags & kWadRsrcForced) != 0 ? kWadRsrcWanted : 0);
        std::memset(record->levelMask, 0, sizeof record->levelMask);
        slot.record = static_cast<int16_t>(record - s.rsrcs);
    }
}

// Runs on the committed table, with the names taken from the old one. Unlike a package, a missing
// level is added through the streamer, which also assigns its id.
void RebindLevels(const LoadedNames& names) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < kWadLevelSlotCount; ++i) {
        WadLevelSlot& slot = s.levelSlots[i];
        if (slot.context == nullptr) continue;
        WadLevelRecord* record = WadStream_FindLevelByName(names.levels[i]);
        if (record == nullptr) {
            // A new record: index + 18 as its id, its package number from the size table.
            const int32_t before = s.levelCount;
            (void)WadStream_GetOrAddLevel(names.levels[i], true);
            // Growth of the table is the sign of success: if the count went from 40 to 41, the new
            // record is levels[40]. An unchanged count leaves the record null.
            if (s.levelCount > before) record = &s.levels[before];
        }
        if (record == nullptr) {
            WadStream_Log("LevelSection: loaded level '%s' has no record after the load", names.levels[i]);
            slot.record = -1;
            continue;
        }
        const int32_t index = LevelIndex(record);
        // The context still carries the id it had under the old table, and the same level can have
        // another one in the save.
        if (record->id != slot.context->wadId) {
            Seam(eSeam::kLevelIdRefs_Renumber);
            slot.context->wadId = record->id;
        }
        g_section.marks[index].boundToSlot = true;
        record->slot = i;
        slot.record = static_cast<int16_t>(index);
        // Comes after the id is settled, since the save slot is placed with the index and id of
        // the new table.
        LevelSaveSlot_Place(static_cast<uint32_t>(i), slot.context, index, record->id);
        // Also for a new record: without its needs its resource packages would count as unneeded.
        WadStream_ReadResourceWads(record);
    }
}

// The staged section becomes the tables: the shared buffer loses the old spans' bytes and the
// staged full blocks move down to its start.
void Commit(int32_t levelCount, int32_t rsrcCount, uint32_t stagedFrom) {
    // `stagedFrom` is the fill of the shared buffer before the read. With 1000 there and 1600 now,
    // 600 staged bytes move to offset 0 and a block at 1200 ends up at 200. The two ranges can
    // overlap, hence memmove.
    WadStreamState& s = StreamState();
    SaveStream& stream = SaveData_Stream();
    const uint32_t staged = stream.sharedUsed - stagedFrom;
    if (stagedFrom != 0 && staged != 0) std::memmove(stream.shared, stream.shared + stagedFrom, staged);
    for (int32_t i = 0; i < levelCount; ++i) {
        SaveSpan& full = g_section.levels[i].saved[kWadSavedFull];
        if (full.start != nullptr) full.start = full.cursor = full.start - stagedFrom;
    }
    stream.sharedUsed = staged;
    // No span of the replaced or staged tables may remain the current one after the move.
    stream.currentSpan = nullptr;

    std::memcpy(s.levels, g_section.levels, sizeof(WadLevelRecord) * static_cast<size_t>(levelCount));
    s.levelCount = levelCount;
    std::memcpy(s.rsrcs, g_section.rsrcs, sizeof(WadRsrcRecord) * static_cast<size_t>(rsrcCount));
    s.rsrcCount = rsrcCount;
    // The marks go by record index, and the indices now mean other levels.
    std::memset(g_section.marks, 0, sizeof g_section.marks);
    g_section.values = g_section.incomingValues;
}

// Records of the compact form: the same index when its name matches, else a search, else added.
WadLevelRecord* CompactRecord(uint32_t index, const char* name) {
    // Trying the entry's own index first saves the search when both tables have the same order.
    // The bound is needed because the save can hold more entries than the live table. Names
    // compare without regard to case.
    WadStreamState& s = StreamState();
    if (index < static_cast<uint32_t>(s.levelCount) &&
        strncasecmp(s.levels[index].name, name, kWadLevelNameSize) == 0)
        return &s.levels[index];
    if (WadLevelRecord* record = WadStream_FindLevelByName(name)) return record;
    const int32_t before = s.levelCount;
    (void)WadStream_GetOrAddLevel(name, true);
    // Null when the level could not be added; the caller then skips the entry's bytes.
    return s.levelCount > before ? &s.levels[before] : nullptr;
}

// Reaches the spans of the live table alone. Staged spans are not visited, and Commit shifts those
// itself.
void VisitRecordSpans(SaveSpanVisit visit, void* context) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.levelCount; ++i)
        for (SaveSpan& span : s.levels[i].saved) visit(&span, context);
}

// `at` is signed so that a caller may pass the position before a match at 0; -1 gives false.
bool DigitAt(const char* name, size_t length, ptrdiff_t at) {
    return at >= 0 && static_cast<size_t>(at) < length &&
           std::isdigit(static_cast<unsigned char>(name[at])) != 0;
}

} // namespace

// The reference stays valid across a read, but Commit overwrites the values behind it.
LevelSectionValues& LevelSection_Values() {
    return g_section.values;
}

// An index outside the table yields default marks, so callers need no range check.
const LevelRecordMarks& LevelSection_Marks(int32_t index) {
    static constexpr LevelRecordMarks kNone{};
    return index >= 0 && index < kWadLevelRecordCount ? g_section.marks[index] : kNone;
}

// The offsets are the save format and must agree with LevelRecord_ReadImage. The two 24-byte span
// headers fill 0x30 to 0x60, and the statistics have the 36 bytes up to 0x84. Bytes that no field
// covers stay zero.
void LevelRecord_WriteImage(const WadLevelRecord& record, uint8_t image[kLevelRecordImageSize]) {
    std::memset(image, 0, kLevelRecordImageSize);
    Store(image, 0x00, record.resourceMask);
    Store(image, 0x20, record.flags);
    Store(image, 0x24, record.id);
    Store(image, 0x28, record.slot);
    StoreSpanHeader(image, 0x30, record.saved[kWadSavedFull]);
    StoreSpanHeader(image, 0x48, record.saved[kWadSavedSoft]);
    Store(image, 0x60, record.captureStats);
    std::memcpy(image + 0x84, record.name, kWadLevelNameSize);
    image[0x84 + kWadLevelNameSize - 1] = 0;
    Store(image, 0xA4, record.versionStamp);
}

// The saved spans stay empty here: the caller takes the full block's count from offset 0x30 and
// reads the bytes that follow the image. Flags and slot come back as written, and the caller
// filters them.
void LevelRecord_ReadImage(const uint8_t image[kLevelRecordImageSize], WadLevelRecord* record) {
    *record = WadLevelRecord{};
    Load(image, 0x00, &record->resourceMask);
    Load(image, 0x20, &record->flags);
    Load(image, 0x24, &record->id);
    Load(image, 0x28, &record->slot);
    Load(image, 0x60, &record->captureStats);
    std::memcpy(record->name, image + 0x84, kWadLevelNameSize);
    record->name[kWadLevelNameSize - 1] = '\0';
    Load(image, 0xA4, &record->versionStamp);
}

// Same scheme as the level image; the offsets must agree with PackageRecord_ReadImage.
void PackageRecord_WriteImage(const WadRsrcRecord& record, uint8_t image[kPackageRecordImageSize]) {
    std::memset(image, 0, kPackageRecordImageSize);
    Store(image, 0x00, record.levelMask);
    Store(image, 0x40, record.slot);
    Store(image, 0x44, record.selfIndex);
    Store(image, 0x48, record.flags);
    std::memcpy(image + 0x4C, record.name, kWadRsrcNameSize);
    image[0x4C + kWadRsrcNameSize - 1] = 0;
}

void PackageRecord_ReadImage(const uint8_t image[kPackageRecordImageSize], WadRsrcRecord* record) {
    *record = WadRsrcRecord{};
    Load(image, 0x00, &record->levelMask);
    Load(image, 0x40, &record->slot);
    Load(image, 0x44, &record->selfIndex);
    Load(image, 0x48, &record->flags);
    std::memcpy(record->name, image + 0x4C, kWadRsrcNameSize);
    // Ends the name even if the saved bytes fill the whole field, so string functions stop inside
    // it.
    record->name[kWadRsrcNameSize - 1] = '\0';
}

void LevelSection_Write() {
    WadStreamState& s = StreamState();
    // Before the capture, so pruning sees the blocks as earlier captures left them.
    Prune();
    SaveData_WriteValue(static_cast<uint32_t>(s.levelCount));
    // Has to precede the images, which hold the block counts and statistics that a capture
    // changes. The level count is already written, so a capture must not add records.
    LevelState_CaptureAll(false);
    uint8_t image[kLevelRecordImageSize];
    for (int32_t i = 0; i < s.levelCount; ++i) {
        LevelRecord_WriteImage(s.levels[i], image);
        SaveData_WriteBytes(image, kLevelRecordImageSize);
        // The block follows its image directly; the count inside the image tells the reader its
        // length. Soft blocks have a header in the image but no bytes in this form.
        SaveSpan_WriteToSave(&s.levels[i].saved[kWadSavedFull]);
    }
    SaveData_WriteValue(static_cast<uint32_t>(s.rsrcCount));
    uint8_t package[kPackageRecordImageSize];
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        PackageRecord_WriteImage(s.rsrcs[i], package);
        SaveData_WriteBytes(package, kPackageRecordImageSize);
    }
    WriteValues(g_section.values);
}

void LevelSection_Read() {
    SaveStream& stream = SaveData_Stream();
    if (SaveData_Failed()) return;
    LoadedNames names;
    TakeLoadedNames(&names);
    // Staged blocks are appended from here on. The mark lets a failure drop them and tells Commit
    // how far to move them.
    const uint32_t stagedFrom = stream.sharedUsed;
    const auto refuse = [&](const char* what, uint32_t count, int32_t capacity) {
        WadStream_Log("LevelSection: %u %s in the save, the table holds %d; the save is not read", count,
                      what, capacity);
        SaveData_SetStreamError(kSaveStreamUnderflow);
    };

    const uint32_t levelCount = SaveData_ReadValue<uint32_t>();
    if (SaveData_Failed()) return;
    // Compared as unsigned before any cast, so a count such as 0xFFFFFFFF is refused and does not
    // turn negative.
    if (levelCount > static_cast<uint32_t>(kWadLevelRecordCount))
        return refuse("level records", levelCount, kWadLevelRecordCount);
    uint8_t image[kLevelRecordImageSize];
    for (uint32_t i = 0; i < levelCount && !SaveData_Failed(); ++i) {
        SaveData_ReadBytes(image, kLevelRecordImageSize);
        if (SaveData_Failed()) break;
        WadLevelRecord& record = g_section.levels[i];
        LevelRecord_ReadImage(image, &record);
        // Only the flag bits in the mask survive a load.
        record.flags &= kLevelReadFlagMask;
        // The saved slot number belongs to the session that wrote it; the rebinding sets it for
        // levels loaded now.
        record.slot = -1;
        const uint32_t count = LoadSpanCount(image, 0x30);
        if (count != 0) SaveSpan_ReadFromSave(&record.saved[kWadSavedFull], count);
    }
    const uint32_t rsrcCount = SaveData_Failed() ? 0 : SaveData_ReadValue<uint32_t>();
    // Does not return here: the stream error set by `refuse` skips the loop and leads to the
    // cleanup below, which is needed because level blocks may already be staged.
    if (!SaveData_Failed() && rsrcCount > static_cast<uint32_t>(kWadRsrcRecordCount))
        refuse("package records", rsrcCount, kWadRsrcRecordCount);
    uint8_t package[kPackageRecordImageSize];
    for (uint32_t i = 0; i < rsrcCount && !SaveData_Failed(); ++i) {
        SaveData_ReadBytes(package, kPackageRecordImageSize);
        if (SaveData_Failed()) break;
        WadRsrcRecord& record = g_section.rsrcs[i];
        PackageRecord_ReadImage(package, &record);
        record.flags &= kPackageReadFlagMask;
        record.slot = -1;
    }
    if (!SaveData_Failed()) ReadValues(&g_section.incomingValues);
    if (SaveData_Failed()) {
        stream.sharedUsed = stagedFrom; // the staged full blocks are dropped
        return;
    }

    // Commit comes first because the rebinding searches and extends the new tables, and because it
    // clears the marks that RebindLevels sets.
    Commit(static_cast<int32_t>(levelCount), static_cast<int32_t>(rsrcCount), stagedFrom);
    RebindPackages(names);
    RebindLevels(names);
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.levelCount; ++i)
        if ((s.levels[i].flags & kWadLevelWanted) != 0)
            g_section.marks[i].plainName = !LevelName_IsSubLevel(s.levels[i].name);
}

// An entry is a fixed-size name, a 24-byte span header and the soft block. Nothing is pruned, so a
// pending threshold waits for the next full write.
void LevelSection_WriteCompact() {
    WadStreamState& s = StreamState();
    SaveData_WriteValue(static_cast<uint32_t>(s.levelCount));
    // Soft state only, and before the headers, which take their counts from the captured blocks.
    LevelState_CaptureAll(true);
    uint8_t header[kSpanHeaderSize];
    for (int32_t i = 0; i < s.levelCount; ++i) {
        const WadLevelRecord& record = s.levels[i];
        char name[kWadLevelNameSize];
        std::memcpy(name, record.name, sizeof name);
        name[kWadLevelNameSize - 1] = '\0';
        SaveData_WriteBytes(name, sizeof name);
        StoreSpanHeader(header, 0, record.saved[kWadSavedSoft]);
        SaveData_WriteBytes(header, sizeof header);
        SaveSpan_WriteToSave(&record.saved[kWadSavedSoft]);
    }
}

// Works without staging: entries read before a stream failure stay applied to the live records.
// Records that the save does not name keep their soft block.
void LevelSection_ReadCompact() {
    const uint32_t count = SaveData_ReadValue<uint32_t>();
    if (SaveData_Failed()) return;
    if (count > static_cast<uint32_t>(kWadLevelRecordCount)) {
        WadStream_Log("LevelSection: %u compact level records in the save, the table holds %d", count,
                      kWadLevelRecordCount);
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return;
    }
    char name[kWadLevelNameSize];
    uint8_t header[kSpanHeaderSize];
    for (uint32_t i = 0; i < count && !SaveData_Failed(); ++i) {
        SaveData_ReadBytes(name, sizeof name);
        SaveData_ReadBytes(header, sizeof header);
        if (SaveData_Failed()) return;
        name[kWadLevelNameSize - 1] = '\0';
        const uint32_t bytes = LoadSpanCount(header, 0);
        WadLevelRecord* record = name[0] != '\0' ? CompactRecord(i, name) : nullptr;
        if (record == nullptr) {
            // Still read, so the entries after it stay in step.
            SaveSpan skipped{};
            if (bytes != 0) SaveSpan_ReadFromSave(&skipped, bytes);
            SaveSpan_Release(&skipped);
            continue;
        }
        SaveSpan& soft = record->saved[kWadSavedSoft];
        // The old soft block goes even when the entry brings no bytes.
        SaveSpan_Release(&soft);
        if (bytes != 0) SaveSpan_ReadFromSave(&soft, bytes);
    }
}

void LevelSection_SetPruneThreshold(int32_t threshold) {
    g_section.pruneThreshold = threshold;
}

int32_t LevelSection_PruneThreshold() {
    return g_section.pruneThreshold;
}

// Closes the gap after a block has been taken out of the shared buffer. If 50 bytes at offset 100
// are removed, a block at 300 moves to 250, while one at 40 and the removed span itself stay. A
// moved span is also rewound, so a read position in it is lost.
void LevelRecords_Relocate(const SaveSpan& removed) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.levelCount; ++i)
        for (SaveSpan& span : s.levels[i].saved) {
            if (span.start == nullptr || span.start <= removed.start) continue;
            span.start -= removed.count;
            span.cursor = span.start;
        }
}

void LevelRecords_InstallSpanWalker() {
    SaveSpan_SetWalker(&VisitRecordSpans);
}

// Tells by name whether a level is a sub-level, ignoring case: a digit must stand before the
// pattern and, for the "_c" forms, another after it. "e1_cs2", "m3_c1" and "e1_ai_x" qualify;
// "a_cs1" does not.
bool LevelName_IsSubLevel(const char* name) {
    char lower[kWadLevelNameSize];
    size_t length = 0;
    for (; name[length] != '\0' && length < kWadLevelNameSize - 1; ++length)
        lower[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[length])));
    lower[length] = '\0';
    struct Pattern {
        const char* text;
        bool digitAfter;
    };
    // The order matters: "_c" also matches inside "_cs", and if tried first it would find the "s"
    // of "e1_cs2" where a digit is required.
    static constexpr Pattern kPatterns[] = {{"_ai_", false}, {"_cs", true}, {"_c", true}};
    for (const Pattern& pattern : kPatterns) {
        const char* found = std::strstr(lower, pattern.text);
        if (found == nullptr) continue;
        const ptrdiff_t at = found - lower;
        const ptrdiff_t after = at + static_cast<ptrdiff_t>(std::strlen(pattern.text));
        // The first pattern present decides, at its first occurrence; later patterns and later
        // matches are not tried.
        return DigitAt(lower, length, at - 1) && (!pattern.digitAfter || DigitAt(lower, length, after));
    }
    return false;
}
