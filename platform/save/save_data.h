// Save-data file access: the one container file "game.sav" under Saved Games/Wyrmfall/<account>/,
// found or created at boot, and every read and write of it. Writes are queued: the queue copies
// the bytes into a 4 MiB staging buffer (64 entries at most) and the per-frame flush writes
// them in order, so a save's slot header (kind 0), its sections and last its commit mark (kind
// 10) reach the file in that order, with the disc synchronised after the header and before the
// mark: a save cut short anywhere leaves its slot reading as not valid and every other slot as
// it was. Reads look into the queue first. Beside the file this keeps the pending save request,
// the per-frame step that serves it through the save games' writers, and the table of the
// twenty slot headers the menus query. Main thread; no locks.
//
//   SaveData_InitLocation();                 // boot; false: the user was told, the game ends
//   SaveData_CreateWriteQueue();             // save-system start-up
//   SaveData_Step();                         // once a frame (and once more at shutdown)
//   if (SaveData_HasRoom({kSlotHeaderSize, n, 4})) {
//       SaveData_WriteSlotHeader(header, slot);
//       SaveData_QueueWrite(section, n, SaveSlot_Offset(slot) + kSection2Offset, true);
//       SaveData_CommitSlot(slot);
//   }
#pragma once

#include "platform/save/save_layout.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr int32_t kSaveQueueEntries = 64;
constexpr uint32_t kSaveStagingSize = 4u << 20;
constexpr int64_t kSaveMinFreeBytes = 32ll << 20;
constexpr size_t kSavePathSize = 1024;
constexpr size_t kSaveAccountTextSize = 64;
constexpr uint32_t kSaveRequestPayloadSize = 128;
/// The error box waits this long after the save's time stamp; the write window stays open this
/// long after it last closed.
constexpr int64_t kSaveErrorBoxDelay = 4;
constexpr int64_t kSaveWindowLinger = 300;
inline constexpr const char* kSaveCompleteEvent = "EVT_ManualSaveComplete";

// Location and direct file access.

/// Finds or creates Saved Games, its "Wyrmfall" folder, the account folder and the container
/// (at its full size, zero-filled). False, after a box, when Saved Games cannot be reached or
/// has less than 32 MiB free (checked before the file, so an existing save needs it too);
/// false without a box when the file cannot be created or is not a regular file. Unknown free
/// space counts as enough; no store user gives account 0.
bool SaveData_InitLocation();
/// The container's path, "" before the location is known.
const char* SaveData_GetPath();
/// The account number's decimal text, zero-filled to 64 bytes with the last byte always zero.
const char* SaveData_GetAccountText();
void SaveData_ReleaseLocation();
/// The build number the headers carry (kSaveUnknownBuild until the version is known).
void SaveData_SetBuildNumber(int32_t build);
int32_t SaveData_GetBuildNumber();

/// Opens the container (O_RDONLY or O_WRONLY; never creates it) positioned at the offset; -1
/// on failure.
int SaveData_OpenFileAt(int openFlags, int64_t offset);
/// Direct transfers, bypassing the queue. True only when every byte moved; a failed read
/// leaves the buffer zeroed.
bool SaveData_ReadFileAt(void* buffer, uint64_t length, int64_t offset);
bool SaveData_WriteFileAt(const void* data, uint64_t length, int64_t offset);

// The write queue.

/// Takes the staging buffer from the calling thread's current heap and empties the queue.
/// False when there is no memory for it.
bool SaveData_CreateWriteQueue();
void SaveData_DestroyWriteQueue();
/// Copies the bytes into the queue. With replace on, a queued entry of the same offset and
/// length is overwritten in place unless a commit mark of its slot is queued after it (then the
/// bytes are appended, so a later save never rewrites what an earlier mark covers). False, and
/// nothing queued, when 64 entries are queued or the staging buffer has no room for the
/// 16-aligned copy.
bool SaveData_QueueWrite(const void* data, uint64_t length, int64_t offset, bool replace);
/// True when pieces of these lengths would all be queued now.
bool SaveData_HasRoom(std::initializer_list<uint64_t> lengths);
/// Reads the range: from the newest queued entry that covers it whole, else from the file; then
/// every entry queued after that source is laid over it in queue order, so queued bytes always
/// win. False (buffer zeroed) when the file cannot be read in full.
bool SaveData_ReadAt(void* buffer, uint64_t length, int64_t offset);
/// Writes the queued entries in order (see the file comment); a failed entry and those after it
/// stay queued for the next frame. Run by SaveData_Step.
void SaveData_Flush();
/// Shows write errors of the next save (once) and posts the completion event when it is written.
void SaveData_ArmWriteNotices();
/// Keeps the save's description (title "Wyrmfall", detail "Save Data", the icon's bytes, not
/// copied) and opens the write window.
void SaveData_SetDescription(const void* icon, uint32_t iconSize);
/// The description's icon; true while it is marked changed (until a flush).
bool SaveData_GetDescription(const void** icon, uint32_t* iconSize);
int32_t SaveData_QueuedCount();
uint32_t SaveData_StagingUsed();

// Slots.

/// Queues a fresh container header at offset 0 (replace on).
void SaveData_WriteContainerHeader();
/// Queues a copy of the header with kind 0 at the slot's start (replace on). False for a slot
/// outside 0-19 or when the queue refused it.
bool SaveData_WriteSlotHeader(const SaveSlotHeader& header, int32_t slot);
/// Queues the commit mark, the value 10 at slot start + 8, always as a new entry.
bool SaveData_CommitSlot(int32_t slot);
constexpr int32_t SaveData_GetSlotCount() {
    return kSaveSlotCount;
}
constexpr int32_t SaveData_GetAutoSlotCount() {
    return kSaveAutoSlotCount;
}
constexpr bool SaveData_IsAutoSlot(int32_t slot) {
    return static_cast<uint32_t>(slot) < static_cast<uint32_t>(kSaveAutoSlotCount);
}
/// The table is loaded and the slot (0-19) describes a save (SaveSlot_Describe).
bool SaveData_IsSlotValid(int32_t slot);
bool SaveData_GetSlotHeader(int32_t slot, SaveSlotHeader* out);
/// The valid slots (only 10-19 with manualOnly), newest first: higher sequence, then later time.
int32_t SaveData_ListSlots(bool manualOnly, int32_t out[kSaveSlotCount]);
/// The lowest manual slot that is not valid, or -1 (also before the table is loaded).
int32_t SaveData_FindFreeManualSlot();
/// Reads one section (1-3) of a valid slot through SaveData_ReadAt, never past its area or
/// `capacity`. False for an invalid slot, a section that does not fit `capacity` or a failed read.
bool SaveData_ReadSlotSection(int32_t slot, int32_t section, void* buffer, uint32_t capacity,
                              uint32_t* length);
/// Writes the save the section buffers hold into manual slot 10-19 (header, sections 1-3, mark)
/// and arms the notices. Without room, the error box and the completion event.
void SaveData_WriteManualSlot(int32_t slot);
void SaveData_ForgetCurrentSlot();
void SaveData_SetRecordedSlot(int32_t slot);
int32_t SaveData_GetRecordedSlot();
void SaveData_SetCurrentSlot(int32_t slot);
int32_t SaveData_GetCurrentSlot();
/// The save writer picked automatic slot `slot` itself.
void SaveData_SetAutoChosenSlot(int32_t slot);
/// The latest automatic slot, and whether partial rewrites go to it rather than the current slot.
int32_t SaveData_GetAutoChosenSlot();
bool SaveData_AutoSlotChosen();
void SaveData_ClearAutoChosen();
/// The latest automatic slot alone (the use-latest flag stays as it is).
void SaveData_SetLatestAutoSlot(int32_t slot);
/// The first step has read the twenty slot headers.
bool SaveData_SlotTableLoaded();
/// The table's header of slot 0-19 as it stands, valid or not (an empty header elsewhere).
const SaveSlotHeader& SaveData_SlotHeaderAt(int32_t slot);
/// Puts a header into the slot table (the header a queued save will leave on disc).
void SaveData_SetSlotHeader(int32_t slot, const SaveSlotHeader& header);
/// The header the save games build for the save under way.
SaveSlotHeader* SaveData_CurrentSlotHeader();
void SaveData_SetNextSequence(int32_t sequence);
int32_t SaveData_GetNextSequence();

// Requests and the step.

enum eSaveRequestPriority : int32_t {
    kSaveRequestNone = 0,
    kSaveRequestPlayerState = 1,
    kSaveRequestSoft = 2,
    kSaveRequestCheckpoint = 3,
};
void SaveData_RequestPlayerStateSave();
void SaveData_RequestSoftSave();
void SaveData_RequestCheckpoint(int32_t slot, int32_t value, uint8_t flag);
void SaveData_ClearPendingRequest();
int32_t SaveData_PendingPriority();
void SaveData_SetRequestPayload(const uint8_t payload[kSaveRequestPayloadSize], uint8_t flagBits);
const uint8_t* SaveData_GetRequestPayload(uint8_t* flagBits);
/// Refuses new requests of priority 1 or 2 while set.
void SaveData_SetRequestDisabled(int32_t priority, bool disabled);
void SaveData_RequestOptionsSave();
/// An options save is asked for and the step has not stored it yet.
bool SaveData_OptionsSaveRequested();
bool SaveData_OptionsApplied();
bool SaveData_OptionsWritten();
/// The first call reads the container header (queueing a new one unless its mark is 4), applies
/// the options record or goes borderless full screen, and loads the slot table; later calls
/// store the options when asked, serve the pending request, and flush.
void SaveData_Step();
/// The soft save's writes: section 2 into the slot partial rewrites go to (with the header
/// naming its length), then the player-state writer.
void SaveData_WriteProgressionAndPlayerState();
/// The next step opens the container again and reloads the slot table; the description is
/// forgotten (the save system being rebuilt).
void SaveData_ReopenContainer();

/// The section buffers of the save under way, as the save games hold them.
struct SaveSections {
    const void* data[3]; // sections 1, 2, 3
    uint32_t length[3];
    int32_t streamError; // non-zero: the save stream failed, nothing may be written
};

/// What the step and the slot writers ask of the rest of the game. A null entry answers the
/// neutral value (0, false, nothing done; `now` falls back to the system clock).
struct SaveDataServices {
    // The save games.
    int32_t (*writeFullSave)(uint8_t flag, int32_t slot, int32_t recordedSlot);
    int32_t (*buildSection2)();
    int32_t (*writePlayerState)();
    void (*deriveSequence)();
    void (*setDescription)();
    void (*setRequestValue)(int32_t value);
    void (*setLastCheckpointTime)(float seconds);
    SaveSections (*sections)();
    // Game flow, the player and the game clock.
    bool (*gameRunning)();
    int32_t (*gameFlowState)();
    bool (*playerDeadOrDying)();
    bool (*playerSaveable)();
    float (*gameTime)();
    // Options, the window and the renderer.
    void (*applyOptions)();
    void (*storeOptions)();
    bool (*rendererUp)();
    bool (*resolutionChangePending)();
    // No valid stored options: the defaults (borderless full screen) under settings.ini.
    void (*applyDefaultOptions)();
    // The user interface.
    void (*postUiEvent)(const char* name);
    // Seconds since 1970.
    int64_t (*now)();
};
void SaveData_SetServices(const SaveDataServices& services);

/// Tests: what a flush is about to do. Returning false makes that call fail (EIO).
enum class eSaveIo : uint8_t { kWrite, kSync };
struct SaveIoEvent {
    eSaveIo kind;
    int fd;
    const void* data;
    uint64_t length;
    int64_t offset;
};
using SaveIoObserver = bool (*)(const SaveIoEvent& event, void* user);
void SaveData_SetIoObserver(SaveIoObserver observer, void* user);
/// Tests: forgets everything (the queue is freed, services and observer cleared).
void SaveData_Reset();
