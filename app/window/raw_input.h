// The raw-input queue: the window procedure copies each keyboard and mouse record into the
// raw-input arena and queues it (at most 256 between two pumps, under the lock
// "tb::api::RawInputData"); the per-frame key-event update takes them all at once. Records the
// layer refuses are counted by reason. Main thread (the lock keeps the two sides apart).
#pragma once

#include "shim/rawinput/raw_input.h"

#include <cstdint>

constexpr int32_t kRawInputQueueCapacity = 256;
constexpr uint32_t kRawInputArenaChunkSize = 16 * 1024;
constexpr uint32_t kRawInputArenaChunks = 1;
/// Keyboard and mouse records are never larger. [Limit: a record <= 48 bytes]
constexpr uint32_t kRawInputRecordLimit = sizeof(rawinput::RAWINPUT);

struct RawInputEntry {
    const rawinput::RAWINPUT* record;
    uint32_t size;
};

/// Records refused or skipped, by reason (since the last RawInput_ResetRejects).
struct RawInputRejects {
    uint32_t unreadable;      // the handle gave no record
    uint32_t badSize;         // below a header, above 48 bytes, or not what the header says
    uint32_t arenaFull;       // the arena had no room
    uint32_t unknownDevice;   // neither keyboard nor mouse (skipped by the key-event update)
    uint32_t unknownScanCode; // a key the layout has no virtual key for (skipped there too)
};

/// Reads the record behind a WM_INPUT handle into the arena and queues it. False when 256 are
/// queued, the record cannot be read, is refused, or the arena has no room; true once it was
/// read, also when the queue filled up meanwhile.
bool RawInput_Queue(rawinput::HRAWINPUT input);
/// The same for a record built by the caller, whose size stands in its header.
bool RawInput_QueueRecord(const rawinput::RAWINPUT* record);
/// Empties the queue and resets the arena (the pump, before it dispatches).
void RawInput_ResetQueue();
/// Sets the queued count to 0, leaving the arena alone.
void RawInput_ClearCount();
int32_t RawInput_QueuedCount();
/// Takes the queued records (the count becomes 0); a count above 256 is taken as none.
int32_t RawInput_Take(RawInputEntry out[kRawInputQueueCapacity]);

/// The arena: one 16 KiB chunk from the current heap (input start-up), and its release.
bool RawInput_CreateArena();
void RawInput_DestroyArena();
bool RawInput_HasArena();

const RawInputRejects& RawInput_Rejects();
void RawInput_ResetRejects();
/// What the key-event update skipped.
void RawInput_CountUnknownDevice();
void RawInput_CountUnknownScanCode();
