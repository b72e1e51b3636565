// The save-data buffers and the one byte stream every section moves through: a cursor and limit
// over a section buffer, or a current span of the shared save-state buffer in which each level
// keeps its saved blocks between saves. Failures set a sticky error word instead of stopping:
// 1 a write that did not fit, 2 a read past the end or a section of another format. Main thread.
//
//   SaveData_OpenStream(kSaveSectionProgression, stream.progression, kSaveProgressionSize);
//   SaveData_WriteBytes(&value, sizeof value);
//   SaveData_CloseStream();
//   const int32_t length = stream.error != 0 ? -1 : stream.counter[1];
#pragma once

#include "platform/save/save_layout.h"

#include <cstdint>

constexpr uint32_t kSaveScratchSize = 0x20000;
constexpr uint32_t kSaveProgressionSize = 0x10000;
constexpr uint32_t kSaveWorldStateSize = 0x20000;
constexpr uint32_t kSaveSharedSize = 0x140000;
constexpr uint32_t kSaveMainSize = kSection1Max;
static_assert(kSaveProgressionSize == kSection2Max && kSaveWorldStateSize == kSection3MaxLayout1);

enum eSaveSection : int32_t {
    kSaveSectionNone = 0,
    kSaveSectionMain = 1,
    kSaveSectionProgression = 2,
    kSaveSectionWorldState = 3,
};

enum eSaveStreamError : int32_t {
    kSaveStreamOk = 0,
    kSaveStreamOverflow = 1,  // a write did not fit
    kSaveStreamUnderflow = 2, // a read ran past the end, or the main section's format differs
};

/// A run of bytes in the shared save-state buffer.
struct SaveSpan {
    uint8_t* start;
    uint8_t* cursor;
    uint32_t count;
};

struct SaveStream {
    uint8_t* scratch;
    uint8_t* progression;
    uint8_t* worldState;
    uint8_t* shared;
    uint8_t* main;
    uint8_t* cursor; // null while no section is open
    uint8_t* limit;
    int32_t section;     // eSaveSection
    uint32_t counter[3]; // bytes moved in the main, progression and world-state sections
    int32_t error;       // eSaveStreamError
    SaveSpan* currentSpan;
    uint32_t sharedUsed;
};

SaveStream& SaveData_Stream();

/// Takes the five buffers from the calling thread's current heap (once; a rebuild of the save
/// system reuses them), clears the stream, empties the write queue and has the next save-data
/// step open the container again. Answers the main buffer (null: no memory, saves are off).
uint8_t* SaveData_Init();
/// Stores the options and writes what is queued (one last save-data step), then frees the
/// buffers, the container's location and the write queue. A second call does nothing.
void SaveData_Shutdown();
bool SaveData_Initialised();

/// Points the stream at a section buffer of `size` bytes; that section's counter starts at 0.
void SaveData_OpenStream(int32_t section, uint8_t* buffer, uint32_t size);
void SaveData_CloseStream();
/// The error word starts each save and each load at 0 and then stays set for the rest of it.
void SaveData_ClearStreamError();
void SaveData_SetStreamError(int32_t error);

/// Appends at the current span (while the shared buffer stays below its size, strictly) or at
/// the cursor; what does not fit sets error 1 and is dropped.
void SaveData_WriteBytes(const void* source, uint32_t length);
/// Takes bytes from the current span or the cursor; a read past the end sets error 2 and leaves
/// the destination as it was.
void SaveData_ReadBytes(void* destination, uint32_t length);
/// One value in its memory form (little-endian here) through the stream.
template <class T> void SaveData_WriteValue(const T& value) {
    SaveData_WriteBytes(&value, sizeof value);
}
/// One value from the stream; a value-initialised one when the read fails.
template <class T> T SaveData_ReadValue() {
    T value{};
    SaveData_ReadBytes(&value, sizeof value);
    return value;
}
/// The stream's error word is set.
bool SaveData_Failed();

// Spans. The level records own them; their owner lets the release move them.

/// Calls `visit` for every span that lies in the shared buffer (the level records' two each).
using SaveSpanVisit = void (*)(SaveSpan* span, void* context);
using SaveSpanWalker = void (*)(SaveSpanVisit visit, void* context);
void SaveSpan_SetWalker(SaveSpanWalker walker);

/// Releases the span's bytes if it holds any, then starts it at the end of the used part and
/// makes it current, so that writes fill it.
void SaveSpan_BeginWrite(SaveSpan* span);
/// Releases the span (when it has a start), then appends the bytes and points the span at them.
void SaveSpan_Assign(SaveSpan* span, uint32_t length, const void* source);
/// Removes the span's bytes: later bytes move down, and every span after it is moved with them
/// and rewound to its new start. The span is left empty.
void SaveSpan_Release(SaveSpan* span);
/// Reserves `length` bytes at the end of the used part and reads them from the stream.
void SaveSpan_ReadFromSave(SaveSpan* span, uint32_t length);
/// Writes the span's bytes at the stream's cursor.
void SaveSpan_WriteToSave(const SaveSpan* span);
/// Back to the span's start; no span is current afterwards.
void SaveSpan_Rewind(SaveSpan* span);
void SaveSpan_SetCurrent(SaveSpan* span);
/// The shared buffer is empty again.
void SaveSpan_ResetBuffer();

/// Tests: frees the buffers and forgets the stream (the write queue stays the save-data layer's).
void SaveData_ResetStream();
