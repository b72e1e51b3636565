// The level section of a save game: level streaming's level table in its 168-byte record form
// with each record's full block, the package table in its 112-byte form, the game module's
// world values and the level-script globals. Reading it replaces both tables and binds the
// levels and packages loaded at that moment to the records read. The compact form carries the
// soft blocks alone (the progression section's level list). Main thread.
//
//   SaveData_OpenStream(kSaveSectionMain, ...);
//   LevelSection_Write();     // between the main blocks and the trailer
//   ...
//   LevelSection_Read();      // a failed read leaves the tables as they were
//
// What the section keeps of a record beside the table (never saved): the prune mark, the slot
// binding and the name class. Pointers never travel: spans are written pointer-free and point
// into the shared save-state buffer again when read.
#pragma once

#include "app/streaming/wad_stream.h"

#include <cstdint>

constexpr uint32_t kLevelRecordImageSize = 168;
constexpr uint32_t kPackageRecordImageSize = 112;
constexpr uint32_t kSpanHeaderSize = 24;
/// Flag bits a read clears: transient while the level lives (batch, initialised, unload begun,
/// unload frees, parked, signature read).
constexpr uint32_t kLevelReadFlagMask = 0xBFFB93FFu;
/// Package flag bits a read clears: unload begun, unload frees, reactivate.
constexpr uint32_t kPackageReadFlagMask = 0xFFFFFFD3u;
/// A level made for a loaded level that the save does not name takes index + this as its id.
constexpr int32_t kLevelSectionIdBase = kWadIdFirstLevel;

constexpr int32_t kGameModuleFloatCount = 3;
constexpr int32_t kGameModuleIntCount = 3;
constexpr int32_t kGameModuleTableCount = 50;
constexpr int32_t kLevelScriptGlobalCount = 16;
constexpr uint32_t kLevelScriptGlobalSize = 17; // written field by field, packed

struct LevelScriptGlobal {
    uint32_t first;
    uint32_t second;
    uint8_t kind;
    uint64_t value;
};

/// Carried through the section as they stand; their owners read and set them here.
struct LevelSectionValues {
    float worldFloats[kGameModuleFloatCount];
    int32_t worldInts[kGameModuleIntCount];
    uint16_t table[kGameModuleTableCount];
    LevelScriptGlobal globals[kLevelScriptGlobalCount];
};
LevelSectionValues& LevelSection_Values();

/// The section's own marks of a level record, kept beside the table.
struct LevelRecordMarks {
    bool pruned;      // its full block was dropped by the last write's pruning
    bool boundToSlot; // the last read bound it to a loaded level
    bool plainName;   // not a sub-level name (set by reads, for wanted levels)
};
/// Marks of record `index` (0 .. kWadLevelRecordCount - 1).
const LevelRecordMarks& LevelSection_Marks(int32_t index);

/// The record's 168-byte form: pointers as zero, the span counts kept.
void LevelRecord_WriteImage(const WadLevelRecord& record, uint8_t image[kLevelRecordImageSize]);
/// The record from its 168-byte form: spans empty, the name NUL-terminated.
void LevelRecord_ReadImage(const uint8_t image[kLevelRecordImageSize], WadLevelRecord* record);
void PackageRecord_WriteImage(const WadRsrcRecord& record, uint8_t image[kPackageRecordImageSize]);
void PackageRecord_ReadImage(const uint8_t image[kPackageRecordImageSize], WadRsrcRecord* record);

/// At the stream's cursor: records with their full blocks, packages, values, globals.
void LevelSection_Write();
/// Reads what LevelSection_Write wrote. Only a complete section replaces the tables; a count
/// above a table's capacity or a short section sets the stream's error 2 and changes nothing.
void LevelSection_Read();
/// The record count, then each record's name, soft span header and soft block.
void LevelSection_WriteCompact();
/// Soft blocks back into the records of their names (added when missing; skipped when the
/// table refuses them).
void LevelSection_ReadCompact();

/// Records not wanted, not loaded and of a package number below `threshold` lose their full
/// blocks at the next write; -1 prunes nothing. Each write resets it to -1.
// SavedState_PurgeStaleLevels: that prune (the write runs it before the records go out).
void LevelSection_SetPruneThreshold(int32_t threshold);
int32_t LevelSection_PruneThreshold();

/// After `removed`'s bytes left the shared buffer: every record span starting after it moves
/// down by its byte count and is rewound.
void LevelRecords_Relocate(const SaveSpan& removed);
/// Has the shared buffer's span release walk the level records' spans.
void LevelRecords_InstallSpanWalker();

/// A sub-level name (lower-cased): "_ai_" after a digit, else "_cs" between digits, else "_c"
/// between digits; only the first of the three patterns found is tested.
bool LevelName_IsSubLevel(const char* name);
