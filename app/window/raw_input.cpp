/*
 * Stores raw input records until the key-event update collects them. Both queue functions check
 * for room, reserve arena memory, copy the record in and let Commit check it against its header
 * before Append lists it. The queue holds pointers into the arena, so what RawInput_Take returns
 * is good until the arena is reset or destroyed. The lock covers the entries and the count; the
 * arena and the reject counters are used outside it.
 */
#include "app/window/raw_input.h"

#include "app/boot/chunk_arena.h"
#include "core/threads/critical_section.h"

#include <cstring>

namespace {

using rawinput::RAWINPUT;

struct RawInputQueue {
    sysCriticalSection lock;
    RawInputEntry entries[kRawInputQueueCapacity];
    int32_t count;
};

constinit RawInputQueue g_rawInputQueue = {
    {{{0}, {0}, 0, kCriticalSectionSpin}, "tb::api::RawInputData"}, {}, 0};
constinit ChunkArena g_arena = {};
constinit RawInputRejects g_rejects = {};

/// A record the key-event update can read whole: the size its header states, room for the
/// fields of its kind.
bool FitsItsHeader(const RAWINPUT* record, uint32_t size) {
    // Other device types need no minimum here, because the update reads just their type and counts
    // them.
    if (record->header.dwSize != size) return false;
    if (record->header.dwType == rawinput::RIM_TYPEKEYBOARD) return size >= rawinput::kKeyboardRecordSize;
    if (record->header.dwType == rawinput::RIM_TYPEMOUSE) return size >= rawinput::kMouseRecordSize;
    return true;
}

void Append(const RAWINPUT* record, uint32_t size) {
    ScopedCriticalSection lock(&g_rawInputQueue.lock);
    // Tested again under the lock, since the caller's check released it before the copy. A record
    // that finds the queue full is dropped.
    if (g_rawInputQueue.count < kRawInputQueueCapacity)
        g_rawInputQueue.entries[g_rawInputQueue.count++] = {record, size};
}

/// Room in the arena for a record of `size` bytes; null, counted, when the size is refused or
/// the arena has no room.
RAWINPUT* Reserve(uint32_t size) {
    // The lower bound guarantees that the size and type FitsItsHeader reads are inside the block.
    if (size < sizeof(rawinput::RAWINPUTHEADER) || size > kRawInputRecordLimit) {
        ++g_rejects.badSize;
        return nullptr;
    }
    auto* bytes = static_cast<RAWINPUT*>(ChunkArena_Alloc(&g_arena, size));
    if (bytes == nullptr) ++g_rejects.arenaFull;
    return bytes;
}

/// Queues the record read into the arena when it agrees with its header.
bool Commit(const RAWINPUT* bytes, uint32_t size) {
    if (!FitsItsHeader(bytes, size)) {
        ++g_rejects.badSize;
        return false;
    }
    Append(bytes, size);
    return true;
}

} // namespace

bool RawInput_Queue(rawinput::HRAWINPUT input) {
    // Checked first so that a full queue costs no arena memory.
    if (RawInput_QueuedCount() >= kRawInputQueueCapacity) return false;
    constexpr uint32_t kHeaderSize = sizeof(rawinput::RAWINPUTHEADER);
    rawinput::UINT size = 0;
    // With a null buffer the call returns 0 and stores the needed size; the second call returns
    // the bytes copied, which must equal that size.
    if (rawinput::GetRawInputData(input, rawinput::RID_INPUT, nullptr, &size, kHeaderSize) != 0) {
        ++g_rejects.unreadable;
        return false;
    }
    RAWINPUT* bytes = Reserve(size);
    if (bytes == nullptr) return false;
    rawinput::UINT room = size;
    if (rawinput::GetRawInputData(input, rawinput::RID_INPUT, bytes, &room, kHeaderSize) != size) {
        ++g_rejects.unreadable;
        return false;
    }
    return Commit(bytes, size);
}

// The caller's memory must hold as many bytes as the header states, because that many are copied.
bool RawInput_QueueRecord(const RAWINPUT* record) {
    if (RawInput_QueuedCount() >= kRawInputQueueCapacity) return false;
    const uint32_t size = record->header.dwSize;
    RAWINPUT* bytes = Reserve(size);
    if (bytes == nullptr) return false;
    std::memcpy(bytes, record, size);
    return Commit(bytes, size);
}

void RawInput_ResetQueue() {
    {
        // The count goes to 0 before the arena is reset, so no listed entry points at reclaimed
        // memory.
        ScopedCriticalSection lock(&g_rawInputQueue.lock);
        g_rawInputQueue.count = 0;
    }
    ChunkArena_Reset(&g_arena);
}

// Drops the entries but keeps their arena memory in use until a reset.
void RawInput_ClearCount() {
    ScopedCriticalSection lock(&g_rawInputQueue.lock);
    g_rawInputQueue.count = 0;
}

int32_t RawInput_QueuedCount() {
    ScopedCriticalSection lock(&g_rawInputQueue.lock);
    return g_rawInputQueue.count;
}

int32_t RawInput_Take(RawInputEntry out[kRawInputQueueCapacity]) {
    ScopedCriticalSection lock(&g_rawInputQueue.lock);
    int32_t count = g_rawInputQueue.count;
    if (count == 0) return 0;
    // Emptied even when the count proves out of range, so the queue recovers on the next frame.
    g_rawInputQueue.count = 0;
    if (count < 0 || count > kRawInputQueueCapacity) return 0;
    std::memcpy(out, g_rawInputQueue.entries, sizeof(RawInputEntry) * static_cast<size_t>(count));
    return count;
}

bool RawInput_CreateArena() {
    // A second call keeps the existing arena and the records in it.
    if (g_arena.chunks != nullptr) return true;
    return ChunkArena_Init(&g_arena, kRawInputArenaChunks, kRawInputArenaChunkSize);
}

void RawInput_DestroyArena() {
    RawInput_ClearCount();
    ChunkArena_Destroy(&g_arena);
}

bool RawInput_HasArena() {
    return g_arena.chunks != nullptr;
}

const RawInputRejects& RawInput_Rejects() {
    return g_rejects;
}

void RawInput_ResetRejects() {
    g_rejects = {};
}

void RawInput_CountUnknownDevice() {
    ++g_rejects.unknownDevice;
}

void RawInput_CountUnknownScanCode() {
    ++g_rejects.unknownScanCode;
}
