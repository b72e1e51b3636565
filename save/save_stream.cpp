/*
 * Moves save bytes between caller memory and whichever target is active: a current span in the
 * shared buffer takes precedence over the section cursor set by opening a stream. Reads and writes
 * are bounds-checked before any copy, and a failure leaves the position unchanged and sets the
 * error word, which callers test once at the end. Spans are packed end to end in the shared
 * buffer, so releasing one closes the gap and relies on the registered walker to correct the
 * others. All of this state is global and unlocked.
 */
#include "save/save_stream.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "platform/save/save_data.h"
#include "save/save_game.h"

#include <cstring>

namespace {

constinit SaveStream g_stream{};
constinit SaveSpanWalker g_walker = nullptr;
constinit bool g_initialised = false;

void FreeBuffer(uint8_t*& buffer) {
    if (buffer != nullptr) Mem_Free(buffer);
    buffer = nullptr;
}

void FreeBuffers() {
    // The order the buffers were described in at shutdown: main, shared, world state, scratch,
    // progression.
    FreeBuffer(g_stream.main);
    FreeBuffer(g_stream.shared);
    FreeBuffer(g_stream.worldState);
    FreeBuffer(g_stream.scratch);
    FreeBuffer(g_stream.progression);
}

uint8_t* TakeBuffer(uint32_t size) {
    return static_cast<uint8_t*>(Mem_Alloc(size, 16));
}

// An empty span exactly at the end of the used part still counts as inside. With 100 bytes used, a
// span at offset 80 passes with a count of 20 and fails with 21. The start is checked against the
// end first, so the subtraction cannot go negative.
bool SpanInShared(const SaveSpan& span) {
    const uint8_t* begin = g_stream.shared;
    const uint8_t* end = begin + g_stream.sharedUsed;
    return begin != nullptr && span.start >= begin && span.start <= end &&
           span.count <= static_cast<uint32_t>(end - span.start);
}

struct Relocation {
    const SaveSpan* released;
    uint8_t* start;
    uint32_t count;
};

// Applied to each span the walker visits after bytes have moved. If 40 bytes at offset 100 are
// released, a span at 140 goes to 100 and one at 60 stays. The cursor returns to the start, so a
// partly read span must be read again from its beginning.
void MoveDown(SaveSpan* span, void* context) {
    const Relocation& move = *static_cast<const Relocation*>(context);
    if (span == move.released || span->start == nullptr || span->start <= move.start) return;
    span->start -= move.count;
    span->cursor = span->start;
}

} // namespace

SaveStream& SaveData_Stream() {
    return g_stream;
}

uint8_t* SaveData_Init() {
    // The main buffer stands for all five: a failed allocation frees and nulls the whole set, so a
    // non-null pointer here means the others exist too.
    if (g_stream.main == nullptr) {
        g_stream.scratch = TakeBuffer(kSaveScratchSize);
        g_stream.progression = TakeBuffer(kSaveProgressionSize);
        g_stream.worldState = TakeBuffer(kSaveWorldStateSize);
        g_stream.shared = TakeBuffer(kSaveSharedSize);
        g_stream.main = TakeBuffer(kSaveMainSize);
        if (g_stream.scratch == nullptr || g_stream.progression == nullptr ||
            g_stream.worldState == nullptr || g_stream.shared == nullptr || g_stream.main == nullptr) {
            tb::DebugPrintf("SaveData: no memory for the save buffers; saves are off this run\n");
            FreeBuffers();
            return nullptr;
        }
    }
    g_stream.cursor = g_stream.limit = nullptr;
    g_stream.section = kSaveSectionNone;
    std::memset(g_stream.counter, 0, sizeof g_stream.counter);
    g_stream.error = kSaveStreamOk;
    g_stream.currentSpan = nullptr;
    g_stream.sharedUsed = 0;
    if (!SaveData_CreateWriteQueue()) tb::DebugPrintf("SaveData: saves are not written this run\n");
    SaveData_ReopenContainer();
    g_initialised = true;
    return g_stream.main;
}

void SaveData_Shutdown() {
    if (!g_initialised) return;
    g_initialised = false;
    // The options request and the step come before the buffers and the write queue are released,
    // so the last save still has both.
    SaveData_RequestOptionsSave();
    SaveData_Step();
    FreeBuffers();
    SaveThumbnail_Forget();
    SaveData_ReleaseLocation();
    SaveData_DestroyWriteQueue();
    g_stream = SaveStream{};
}

bool SaveData_Initialised() {
    return g_initialised;
}

void SaveData_OpenStream(int32_t section, uint8_t* buffer, uint32_t size) {
    g_stream.cursor = buffer;
    g_stream.limit = buffer != nullptr ? buffer + size : nullptr;
    g_stream.section = section;
    // Sections count from 1 and counters from 0, so progression (2) uses counter[1]. Closing the
    // stream leaves the counter alone, which lets a caller read the length afterwards.
    if (section >= kSaveSectionMain && section <= kSaveSectionWorldState) g_stream.counter[section - 1] = 0;
}

void SaveData_CloseStream() {
    g_stream.cursor = g_stream.limit = nullptr;
    g_stream.section = kSaveSectionNone;
}

void SaveData_ClearStreamError() {
    g_stream.error = kSaveStreamOk;
}

bool SaveData_Failed() {
    return g_stream.error != kSaveStreamOk;
}

void SaveData_SetStreamError(int32_t error) {
    g_stream.error = error;
}

void SaveData_WriteBytes(const void* source, uint32_t length) {
    if (length == 0) return;
    if (SaveSpan* span = g_stream.currentSpan) {
        // The sum is taken in 64 bits so a huge length cannot wrap. With 0x13FFF0 bytes used, 15
        // more fit but 16 are refused, as the total must stay below 0x140000.
        if (static_cast<uint64_t>(g_stream.sharedUsed) + length >= kSaveSharedSize) {
            g_stream.error = kSaveStreamOverflow;
            return;
        }
        // Appending assumes the span is the last one in the used part; bytes of a span behind it
        // would be overwritten. Section counters do not change for span traffic.
        std::memcpy(span->cursor, source, length);
        span->cursor += length;
        span->count += length;
        g_stream.sharedUsed += length;
        return;
    }
    if (g_stream.cursor == nullptr || length > static_cast<size_t>(g_stream.limit - g_stream.cursor)) {
        g_stream.error = kSaveStreamOverflow;
        return;
    }
    std::memcpy(g_stream.cursor, source, length);
    g_stream.cursor += length;
    if (g_stream.section >= kSaveSectionMain && g_stream.section <= kSaveSectionWorldState)
        g_stream.counter[g_stream.section - 1] += length;
}

void SaveData_ReadBytes(void* destination, uint32_t length) {
    if (length == 0) return;
    if (const SaveSpan* span = g_stream.currentSpan) {
        const uint64_t read = static_cast<uint64_t>(span->cursor - span->start);
        // The limit is the span's own count, not the used part: with 10 bytes held and 8 read, a
        // read of 4 fails and does not run into the next span.
        if (read + length > span->count) {
            g_stream.error = kSaveStreamUnderflow;
            return;
        }
        std::memcpy(destination, span->cursor, length);
        g_stream.currentSpan->cursor += length;
        return;
    }
    if (g_stream.cursor == nullptr || length > static_cast<size_t>(g_stream.limit - g_stream.cursor)) {
        g_stream.error = kSaveStreamUnderflow;
        return;
    }
    std::memcpy(destination, g_stream.cursor, length);
    g_stream.cursor += length;
    if (g_stream.section >= kSaveSectionMain && g_stream.section <= kSaveSectionWorldState)
        g_stream.counter[g_stream.section - 1] += length;
}

// The walker must reach each span that has bytes in the shared buffer; one it misses keeps its old
// address after a release.
void SaveSpan_SetWalker(SaveSpanWalker walker) {
    g_walker = walker;
}

void SaveSpan_BeginWrite(SaveSpan* span) {
    if (span->count != 0) SaveSpan_Release(span);
    span->start = span->cursor = g_stream.shared + g_stream.sharedUsed;
    span->count = 0;
    g_stream.currentSpan = span;
}

void SaveSpan_Assign(SaveSpan* span, uint32_t length, const void* source) {
    if (span->start != nullptr) SaveSpan_Release(span);
    if (static_cast<uint64_t>(g_stream.sharedUsed) + length >= kSaveSharedSize) {
        g_stream.error = kSaveStreamOverflow;
        *span = SaveSpan{};
        return;
    }
    span->start = span->cursor = g_stream.shared + g_stream.sharedUsed;
    if (length > 0) std::memcpy(span->start, source, length);
    span->count = length;
    g_stream.sharedUsed += length;
}

void SaveSpan_Release(SaveSpan* span) {
    if (span->start == nullptr) return;
    if (!SpanInShared(*span)) {
        // Never move bytes on a span that points elsewhere: forget it instead.
        tb::DebugPrintf("SaveData: a span outside the shared save buffer is dropped\n");
        *span = SaveSpan{};
        return;
    }
    uint8_t* const end = g_stream.shared + g_stream.sharedUsed;
    const uint32_t released = span->count;
    uint8_t* const after = span->start + released;
    const size_t later = static_cast<size_t>(end - after);
    // Nothing has to move when the span is empty or is the last one; lowering the used count is
    // then enough.
    if (later != 0 && released != 0) {
        std::memmove(span->start, after, later);
        Relocation move{span, span->start, released};
        if (g_walker != nullptr) g_walker(&MoveDown, &move);
    }
    g_stream.sharedUsed -= released;
    if (g_stream.currentSpan == span) g_stream.currentSpan = nullptr;
    *span = SaveSpan{};
}

// The span's earlier bytes are not released here, only its fields are overwritten.
void SaveSpan_ReadFromSave(SaveSpan* span, uint32_t length) {
    if (static_cast<uint64_t>(g_stream.sharedUsed) + length >= kSaveSharedSize) {
        g_stream.error = kSaveStreamUnderflow;
        *span = SaveSpan{};
        return;
    }
    SaveSpan* const current = g_stream.currentSpan;
    // With a span current, the read would take its bytes from that span instead of the section
    // cursor, so it is set aside and restored at the end.
    g_stream.currentSpan = nullptr;
    span->start = span->cursor = g_stream.shared + g_stream.sharedUsed;
    span->count = length;
    const int32_t before = g_stream.error;
    // The word is cleared so that this read's own failure can be told from an earlier one. On
    // success the earlier value returns; on failure the new error stays.
    g_stream.error = kSaveStreamOk;
    SaveData_ReadBytes(span->start, length);
    if (g_stream.error != kSaveStreamOk) {
        *span = SaveSpan{}; // nothing reserved for bytes the stream did not have
    } else {
        g_stream.sharedUsed += length;
        g_stream.error = before;
    }
    g_stream.currentSpan = current;
}

// Writes from the start whatever the cursor's position, and adds no length, so the reader must
// learn the count some other way.
void SaveSpan_WriteToSave(const SaveSpan* span) {
    SaveSpan* const current = g_stream.currentSpan;
    g_stream.currentSpan = nullptr;
    if (span->start != nullptr) SaveData_WriteBytes(span->start, span->count);
    g_stream.currentSpan = current;
}

// To read the span after this, it must be made current again.
void SaveSpan_Rewind(SaveSpan* span) {
    span->cursor = span->start;
    g_stream.currentSpan = nullptr;
}

void SaveSpan_SetCurrent(SaveSpan* span) {
    g_stream.currentSpan = span;
}

// The spans themselves are untouched and still hold their old starts and counts, so their owner
// has to empty them as well.
void SaveSpan_ResetBuffer() {
    g_stream.sharedUsed = 0;
}

void SaveData_ResetStream() {
    FreeBuffers();
    g_stream = SaveStream{};
    g_walker = nullptr;
    g_initialised = false;
}
