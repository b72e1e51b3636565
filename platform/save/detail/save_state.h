// The save-data module's state, shared by its source files. Main thread.
#pragma once

#include "platform/save/save_data.h"

enum eSaveEntryRole : uint8_t {
    kSaveEntryData,
    kSaveEntrySlotHeader, // a slot header with kind 0: on disc before the sections that follow
    kSaveEntryCommit,     // a commit mark: written only once everything before it is on disc
};

struct PendingWrite {
    uint8_t* data; // inside the staging buffer
    uint64_t length;
    int32_t offset;
    uint8_t role;
};

struct SaveWriteQueue {
    void* block; // the allocation; the staging buffer is its 16-aligned start
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t used;
    PendingWrite entries[kSaveQueueEntries];
    int32_t count;
    bool windowOpen;
    bool descriptionPending;
    bool errorBoxArmed;
    bool completionRequested;
    bool completionDue;
    int64_t lastCloseTime;
};

struct SaveRequest {
    int32_t priority;
    bool playerState;
    bool softSave;
    int32_t slot;
    int32_t value;
    uint8_t flag;
    uint8_t payload[kSaveRequestPayloadSize];
    uint8_t payloadFlags;
};

struct SaveDescription {
    const void* icon;
    uint32_t iconSize;
};

struct SaveDataState {
    char path[kSavePathSize];
    char accountText[kSaveAccountTextSize];
    int32_t buildNumber;
    SaveWriteQueue queue;
    bool queueCreated;
    SaveDescription description;
    SaveSlotHeader slots[kSaveSlotCount];
    bool slotsLoaded;
    SaveSlotHeader current;
    int32_t nextSequence;
    int32_t currentSlot;
    int32_t autoSlot;
    bool autoSlotChosen;
    int32_t recordedSlot;
    SaveRequest request;
    bool disabled[2]; // priorities 1 and 2
    bool optionsSaveRequested;
    bool optionsApplied;
    bool optionsWritten;
    bool started;
    SaveDataServices services;
    SaveIoObserver observer;
    void* observerUser;
    int lastRefusal; // the errno of the last refused open that was logged; 0 after a good open
};

SaveDataState& SaveData_State();
int64_t SaveData_Now();
/// SaveData_QueueWrite with the entry's role (eSaveEntryRole).
bool SaveData_QueueEntry(const void* data, uint64_t length, int64_t offset, bool replace, uint8_t role);
/// pwrite until every byte is written; errno tells why not.
bool SaveData_WriteAll(int fd, const void* data, uint64_t length, int64_t offset);
/// "Error writing <path>\n<reason>" in a top-most box titled "Error".
void SaveData_ShowWriteError(const char* reason);
