// The container header, slot headers and commit marks, the slot table and the manual save.
#include "platform/save/detail/save_state.h"

#include "core/system/debug_output.h"
#include "platform/store/store.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes saves into the numbered slots and answers questions about them from a table of slot
// headers held in the shared state. A slot counts as valid only once that table is loaded and its
// header passes SaveSlot_Describe. A manual save takes its sections from the services, stamps the
// current header with time and sequence, and queues header, sections and commit mark in that
// order. Nothing here touches the file directly: writes go into the queue, and section reads go
// through it.
constexpr bool InRange(int32_t slot) {
    return slot >= 0 && slot < kSaveSlotCount;
}

// Section 3's limit depends on the layout, because section 1 starts right behind it: 100,000 bytes
// fit with layout flag 1 (131,072) but not with 0 (65,536). A null pointer is refused even for an
// empty section.
bool SectionsFit(const SaveSections& sections, uint8_t layoutFlag) {
    const uint32_t maximum[3] = {kSection1Max, kSection2Max,
                                 layoutFlag == 0 ? kSection3MaxLayout0 : kSection3MaxLayout1};
    for (int i = 0; i < 3; ++i)
        if (sections.length[i] > maximum[i] || sections.data[i] == nullptr) return false;
    return true;
}

} // namespace

void SaveData_WriteContainerHeader() {
    const SaveContainerHeader header{SaveData_Now(),
                                     kSaveHeaderMark,
                                     SaveData_GetBuildNumber(),
                                     static_cast<int32_t>(kSaveOptionsSize),
                                     static_cast<int32_t>(kSaveSlotSize),
                                     static_cast<int32_t>(kSaveFileSize),
                                     3,
                                     Store_GetAccountId(),
                                     0};
    // Queued with replace, so repeated calls before a flush normally share one entry.
    SaveData_QueueWrite(&header, sizeof header, 0, true);
}

// Queues a copy with kind 0 and leaves the caller's header unchanged. Until SaveData_CommitSlot's
// mark is written the slot reads as empty, so a save cut short is not taken for a whole one. The
// role makes the flush sync this header before the entry after it.
bool SaveData_WriteSlotHeader(const SaveSlotHeader& header, int32_t slot) {
    if (!InRange(slot)) return false;
    SaveSlotHeader copy = header;
    copy.kind = 0;
    return SaveData_QueueEntry(&copy, sizeof copy, SaveSlot_Offset(slot), true, kSaveEntrySlotHeader);
}

// Writes only the 4 bytes of kind: for slot 10 at 4,160 + 16,775,120 + 8 = 16,779,288. Replace is
// false because the mark has to come after its own sections; updating an older mark in place would
// put it ahead of them.
bool SaveData_CommitSlot(int32_t slot) {
    if (!InRange(slot)) return false;
    const int32_t mark = kSlotKindValid;
    return SaveData_QueueEntry(&mark, sizeof mark, SaveSlot_Offset(slot) + kSlotKindOffset, false,
                               kSaveEntryCommit);
}

bool SaveData_IsSlotValid(int32_t slot) {
    const SaveDataState& state = SaveData_State();
    return InRange(slot) && state.slotsLoaded && SaveSlot_Describe(state.slots[slot], nullptr);
}

bool SaveData_GetSlotHeader(int32_t slot, SaveSlotHeader* out) {
    if (!SaveData_IsSlotValid(slot) || out == nullptr) return false;
    *out = SaveData_State().slots[slot];
    return true;
}

// Fills out with the valid slots, newest first, and returns how many there are. Elements from that
// count on are left unset.
int32_t SaveData_ListSlots(bool manualOnly, int32_t out[kSaveSlotCount]) {
    const SaveDataState& state = SaveData_State();
    int32_t count = 0;
    for (int32_t slot = manualOnly ? kSaveAutoSlotCount : 0; slot < kSaveSlotCount; ++slot)
        if (SaveData_IsSlotValid(slot)) out[count++] = slot;
    // Ordered by how far each number lies behind the newest, so the order survives the wrap.
    int32_t newest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t sequence = state.slots[out[i]].sequence;
        // A plain maximum would fail at the wrap: of 2,147,483,647 and -2,147,483,648 the second
        // was numbered later. 0 is skipped because it is no number, and newest stays 0 if no slot
        // has one.
        if (sequence != 0 && (newest == 0 || SaveSequence_IsAfter(sequence, newest))) newest = sequence;
    }
    std::stable_sort(out, out + count, [&](int32_t a, int32_t b) {
        const SaveSlotHeader& x = state.slots[a];
        const SaveSlotHeader& y = state.slots[b];
        const uint64_t ageX = SaveSequence_Age(x.sequence, newest),
                       ageY = SaveSequence_Age(y.sequence, newest);
        // Slots of equal age, such as those never numbered, fall back to the later save time. If
        // that ties as well, the stable sort keeps the lower slot first.
        if (ageX != ageY) return ageX < ageY;
        return x.saveTime > y.saveTime;
    });
    return count;
}

int32_t SaveData_FindFreeManualSlot() {
    // Before the table is loaded each slot would look free, and a save could land on an existing
    // one. So -1 means either not loaded or all ten manual slots taken.
    if (!SaveData_State().slotsLoaded) return -1;
    for (int32_t slot = kSaveAutoSlotCount; slot < kSaveSlotCount; ++slot)
        if (!SaveData_IsSlotValid(slot)) return slot;
    return -1;
}

// Sections are numbered from 1. The length is set to 0 first and gets its real value only on
// success. An empty section succeeds with a null buffer; one larger than capacity is refused, not
// cut short.
bool SaveData_ReadSlotSection(int32_t slot, int32_t section, void* buffer, uint32_t capacity,
                              uint32_t* length) {
    if (length != nullptr) *length = 0;
    SaveSlotLayout layout;
    if (!SaveData_IsSlotValid(slot) || section < 1 || section > 3 ||
        !SaveSlot_Describe(SaveData_State().slots[slot], &layout))
        return false;
    const uint32_t size = layout.length[section - 1];
    if (size > capacity || (size > 0 && buffer == nullptr)) return false;
    // Reads through the queue, so a save that has not been flushed yet gives back its new
    // sections.
    if (size > 0 && !SaveData_ReadAt(buffer, size, SaveSlot_Offset(slot) + layout.offset[section - 1]))
        return false;
    if (length != nullptr) *length = size;
    return true;
}

void SaveData_WriteManualSlot(int32_t slot) {
    SaveDataState& state = SaveData_State();
    if (slot < kSaveAutoSlotCount || slot >= kSaveSlotCount) return;
    const SaveSections sections =
        state.services.sections != nullptr ? state.services.sections() : SaveSections{};
    // With a stream error or an empty section there is nothing whole to save, so the slot keeps
    // what it had.
    if (sections.streamError != 0 || sections.length[0] == 0 || sections.length[1] == 0 ||
        sections.length[2] == 0)
        return;
    if (!SectionsFit(sections, state.current.layoutFlag)) {
        tb::DebugPrintf("SaveData: a save's sections do not fit slot %d; it is not written\n", slot);
        return;
    }
    // Room for all five entries is checked up front. If the queue filled up halfway, the kind 0
    // header would wipe the old save with no mark to follow. The lengths stand in queueing order,
    // since alignment depends on it; the 4 is the commit mark.
    if (!SaveData_HasRoom({kSlotHeaderSize, sections.length[0], sections.length[1], sections.length[2], 4})) {
        // The menu waits for the completion event; the user learns the save did not happen.
        SaveData_ShowWriteError("The save could not be queued: the save queue is full.");
        if (state.services.postUiEvent != nullptr) state.services.postUiEvent(kSaveCompleteEvent);
        return;
    }
    SaveSlotHeader& header = state.current;
    header.saveTime = SaveData_Now();
    // The number is taken only after the checks above, so a refused save does not use one up.
    header.sequence = state.nextSequence;
    state.nextSequence = SaveSequence_Next(header.sequence);
    state.slots[slot] = header;
    const int64_t base = SaveSlot_Offset(slot);
    // The order is essential: the header invalidates the slot, the sections replace the old data,
    // and the mark makes the slot valid again.
    SaveData_WriteSlotHeader(header, slot);
    SaveData_QueueWrite(sections.data[0], sections.length[0],
                        base + SaveSlot_Section1Offset(header.layoutFlag), true);
    SaveData_QueueWrite(sections.data[1], sections.length[1], base + kSection2Offset, true);
    SaveData_QueueWrite(sections.data[2], sections.length[2], base + kSection3Offset, true);
    SaveData_CommitSlot(slot);
    SaveData_ArmWriteNotices();
}

void SaveData_ForgetCurrentSlot() {
    SaveDataState& state = SaveData_State();
    state.autoSlotChosen = false;
    state.currentSlot = -1;
}

void SaveData_SetRecordedSlot(int32_t slot) {
    SaveData_State().recordedSlot = slot;
}

int32_t SaveData_GetRecordedSlot() {
    return SaveData_State().recordedSlot;
}

void SaveData_SetCurrentSlot(int32_t slot) {
    SaveData_State().currentSlot = slot;
}

int32_t SaveData_GetCurrentSlot() {
    return SaveData_State().currentSlot;
}

// Stores the slot in either case, but marks it as chosen only if SaveData_IsAutoSlot accepts it.
// SaveData_SetLatestAutoSlot changes the same field and leaves the mark alone.
void SaveData_SetAutoChosenSlot(int32_t slot) {
    SaveDataState& state = SaveData_State();
    state.autoSlot = slot;
    state.autoSlotChosen = SaveData_IsAutoSlot(slot);
}

void SaveData_SetLatestAutoSlot(int32_t slot) {
    SaveData_State().autoSlot = slot;
}

// Outside 0 to 19 it returns a shared zeroed header, whose kind 0 never counts as a save. Inside
// the range the reference leads into the live table, without a test that the table is loaded or
// the slot valid.
const SaveSlotHeader& SaveData_SlotHeaderAt(int32_t slot) {
    static const SaveSlotHeader empty{};
    return InRange(slot) ? SaveData_State().slots[slot] : empty;
}

bool SaveData_SlotTableLoaded() {
    return SaveData_State().slotsLoaded;
}

// Changes only the table in memory and queues nothing for the file.
void SaveData_SetSlotHeader(int32_t slot, const SaveSlotHeader& header) {
    if (InRange(slot)) SaveData_State().slots[slot] = header;
}

int32_t SaveData_GetAutoChosenSlot() {
    return SaveData_State().autoSlot;
}

bool SaveData_AutoSlotChosen() {
    return SaveData_State().autoSlotChosen;
}

void SaveData_ClearAutoChosen() {
    SaveData_State().autoSlotChosen = false;
}

// Points at the live header that SaveData_WriteManualSlot stamps and writes, so changes made
// through it go into the next manual save.
SaveSlotHeader* SaveData_CurrentSlotHeader() {
    return &SaveData_State().current;
}

// The next manual save takes this number as it stands, so it must not be 0, which marks a slot
// never numbered.
void SaveData_SetNextSequence(int32_t sequence) {
    SaveData_State().nextSequence = sequence;
}

int32_t SaveData_GetNextSequence() {
    return SaveData_State().nextSequence;
}
