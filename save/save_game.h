// The save game: turns the running game into three sections and a slot header, queues them into
// a slot of the container (an automatic slot 0-9 when none is named), and reads a slot (or the
// developer checkpoint file) back for the level-streaming machine to restore in three steps:
// read (SaveGame_Load), parse (SaveGame_ParseLoaded, load phase 1 to 2) and apply (phase 2 to
// 0). Main thread.
//
//   SaveGame_Write(true, -1, reason);    // an autosave; the save-data step writes it
//   SaveGame_Load(0, true);              // the game flow restarts from it on its next update
#pragma once

#include "platform/save/save_data.h"

#include <cstddef>
#include <cstdint>

/// The main section's first word: the low 32 bits of the no-case name hash of "PC.SGA".
constexpr uint32_t kSaveFormatWord = 0xD31AD457u;
/// The header's quest text while the hero is on the way home.
constexpr int32_t kReturnHomeQuestText = 19891;
constexpr const char* kReturnHomeQuest = "Quest_ReturnHome_Objective1";
constexpr uint8_t kReturnHomeQuestState = 4;
constexpr const char* kSaveDefaultTitle = "Save Game";
constexpr const char* kCheckpointName = "checkpoint";
constexpr const char* kCheckpointFolder = "/data";
constexpr const char* kCheckpointExtension = ".SGA";
constexpr const char* kSaveThumbnailName = "save_data.png";
constexpr size_t kSaveTextSize = 64;
/// The checkpoint file is refused past this size (a 12-byte header and three full sections).
constexpr uint64_t kCheckpointFileMax = 12ull + kSection1Max + kSection2Max + kSection3MaxLayout1;

/// What the save game asks of the rest of the game. A null entry answers the neutral value.
struct SaveGameServices {
    /// The player's spawn transform is set to where it stands; false without a player.
    bool (*refreshPlayerSpawn)();
    /// The case-insensitive name hash of the player's current region (0: none).
    uint64_t (*playerRegion)();
    /// The current realm's name as the level scripts report it (null: none).
    const char* (*currentRealmName)();
    /// A level variable read as an integer; false when it does not read as one.
    bool (*levelVariable)(const char* name, int32_t* value);
    /// The localised text of a text id; false (text unchanged) when it has none.
    bool (*lookupText)(int32_t id, char* text, size_t size);
    int32_t (*difficulty)();
    int32_t (*playTimeSeconds)();
    bool (*newGamePlus)();
    /// Level streaming drops its levels for a load.
    void (*dropLevels)();
    /// Game flow: the restart-requested flag, the restart-suppression word (answers whether it
    /// was 1, clearing it), the checkpoint restart, and the save-load flag.
    void (*requestRestart)();
    bool (*takeRestartSuppression)();
    void (*restartFromCheckpoint)();
    void (*markSaveLoad)();
    /// The folder the "/data" mount names (the checkpoint file's); empty: none.
    bool (*dataFolder)(char* folder, size_t size);
    /// Seconds since 1970.
    int64_t (*now)();
    /// Counts a call of the framing-only section codec (its contents are not written yet).
    void (*framingOnly)();
};
void SaveGame_SetServices(const SaveGameServices& services);
const SaveGameServices& SaveGame_Services();

/// The section contents. Until the game's blocks are written, each section holds its framing.
struct SaveSectionCodec {
    void (*writeMainBlocks)();
    void (*readMainBlocks)();
    void (*writeLevelSection)();
    void (*readLevelSection)();
    int32_t (*writeProgression)();
    int32_t (*readProgression)();
    int32_t (*writeWorldState)();
    int32_t (*readWorldState)();
    void (*applyMain)();
};
/// Null puts the framing-only codec back.
void SaveGame_SetSectionCodec(const SaveSectionCodec* codec);
const SaveSectionCodec& SaveGame_SectionCodec();
const SaveSectionCodec& SaveGame_FramingOnlyCodec();

// Saving.

/// Builds all three sections and the header; with `toDisk`, autosaving on and every section
/// non-empty, queues them into `slot` (-1: the automatic choice; others must be 0-19). Answers
/// the main section's length, or -1 when it failed.
int32_t SaveGame_Write(bool toDisk, int32_t slot, int32_t reason);
int32_t SaveGame_WriteToSlot(int32_t slot);
/// Rewrites the world-state section of the slot partial rewrites go to; its length or -1.
int32_t SaveGame_WriteWorldStateOnly();
/// The progression section, then the world-state section (the save-data step's soft save).
int32_t SaveGame_WriteProgressionAndWorldState();
/// Copies a valid slot into another (both 0-19).
void SaveGame_CopySlot(int32_t to, int32_t from);
void SaveGame_SetLastMessageId(uint32_t id);
/// Keeps the highest chunk asked for; answers it.
int32_t SaveGame_RaiseRequiredChunk(int32_t chunk);
int32_t SaveGame_IsAvailable();
void SaveGame_EnableAutoSave(bool enabled);
bool SaveGame_AutoSaveEnabled();
/// The progression section written afresh (a save of its own: the stream starts clean).
int32_t SaveGame_WriteProgressionSection();
/// The save-data step's calls into the save game: the full save, the partial rewrites, the
/// slot scan, the thumbnail, the request's value and checkpoint time, and the sections.
void SaveGame_FillSaveDataServices(SaveDataServices* services);
/// The three section buffers with their lengths and the stream's error (the save-data layer's view).
SaveSections SaveGame_Sections();

/// Fills the header under construction for a save of these lengths.
void SaveSlotHeader_Build(int32_t reason, int32_t mainLength, int32_t progressionLength, int32_t worldLength);
/// "realm - region - quest" from the non-empty parts, each step cut at 255 characters; a region
/// equal to the realm is left out; nothing at all gives "Save Game". A null quest: none.
void SaveSlotHeader_BuildTitle(const char* realm, const char* region, const char* quest,
                               char title[kSlotTitleSize]);

// Slots.

/// The table is loaded and the slot (0-19) holds a save; slot < 0: a save is held in memory.
bool SaveSlots_IsValid(int32_t slot);
bool SaveSlots_AnyValid();
/// The automatic slot the next automatic save takes; -1 before the table is loaded.
int32_t SaveSlots_PickAutoSlot();
/// The latest automatic slot and the next sequence number, from the table.
void SaveSlots_ScanLatest();
int32_t SaveSlots_GetFreeManualSlot();
bool SaveSlots_IsAutoSaveSlot(int32_t slot);

// Loading.

/// Reads a valid slot into the buffers and has the game restart from them: on the game flow's
/// next update with `startNow`, else at once (unless a restart is suppressed once). A manual
/// slot detaches the game from its slot.
void SaveGame_Load(int32_t slot, bool startNow);
/// Level streaming drops its levels; the load phase becomes 1 with no checkpoint file pending.
void SaveGame_BeginLoadPhase();
/// The checkpoint file the next parse reads ("checkpoint" only; null: none).
void SaveGame_SetCheckpointName(const char* name);
const char* SaveGame_CheckpointName();
/// Reads the checkpoint file when one is pending, then parses the three sections. True when
/// every section parsed without an error.
bool SaveGame_ParseLoaded();
/// Reads "<folder>/checkpoint.SGA" (a regular file: three u32 lengths, then the sections back
/// to back) into the buffers, each section no further than its buffer and the file. False,
/// buffers untouched, when it cannot be opened or is shorter than its length words.
bool SaveGame_ReadCheckpointFile(const char* folder);
/// 0 idle, 1 parse pending, 2 apply pending.
int32_t SaveGame_LoadPhase();
void SaveGame_SetLoadPhase(int32_t phase);
/// The late apply of a parsed save, once its levels are built.
void MainSection_Apply();
bool SaveGame_LoadedFromSave();
/// Reads a valid slot's progression and world-state sections again and applies the world state.
void SaveGame_ReloadWorldState(int32_t slot);
/// New Game+: the slot's header and main section (the carry-over) into the main buffer, marked
/// loaded; false, nothing marked, when the slot is not valid or either is empty.
bool SaveGame_ReadCarryOver(int32_t slot);
/// -1 when no main buffer is marked loaded (or it does not parse); else clears the mark, reads
/// its main blocks (those applied at once are applied) and runs the late apply; 0. The level
/// section is not read.
int32_t SaveGame_ApplyBuffer();
/// The main section over the first `size` bytes of the main buffer; the main counter, or -1.
int32_t MainSection_ReadFromBuffer(uint32_t size);
int32_t MainSection_WriteToBuffer(uint32_t size);
/// The same on a stream already open.
void MainSection_ReadAtCursor();
void MainSection_WriteAtCursor();

// The thumbnail.

/// Reads "save_data.png" once; false while there is none.
bool SaveThumbnail_Load(const void** image, uint32_t* size);
/// Hands the save-data description (the thumbnail's bytes) to the save-data layer.
const void* SaveThumbnail_Publish();
/// Frees the thumbnail; the next load reads it again (shutdown and tests).
void SaveThumbnail_Forget();

// The game flow's view of the save system.

struct SaveGameBookkeeping {
    int32_t progressIndex;
    int32_t state; // 3 once the first level is up outside the main menu
    bool saveInProgress;
    int32_t restartPermission;
    int32_t requestValue;
    float lastCheckpointTime;
};
SaveGameBookkeeping& SaveGame_Bookkeeping();
/// The container's slots are read (the game has save data).
bool SaveGame_SaveDataPresent();
/// A save is held in the buffers to restart from.
bool SaveGame_CheckpointAvailable();
/// The game flow's notes: the start level is asked for; the game settles (state 3); a load
/// ends (the current slot forgotten); a quit to the menu.
void SaveGame_NoteStart();
void SaveGame_NoteSettle();
void SaveGame_NoteEndLoad();
void SaveGame_NoteQuit();

/// Tests: the save game's own state back to its start (not the buffers or the container).
void SaveGame_Reset();
