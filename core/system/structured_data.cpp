#include "core/system/structured_data.h"

#include "core/system/byte_order.h"
#include "shim/win32/thread.h"

#include <cstring>

namespace kdx::StructuredData {

namespace {

// How long a writer waits for a context another thread holds, in pause loops.
constexpr uint32_t kAcquireSpins = 1u << 20;

constexpr uint8_t kHeaderRecord[] = {0x82, 0x00, 0x00, 0x01}; // map of 2: {0: 0, 1: "KDXFD"}
constexpr uint8_t kCloseRecord[] = {0x81, 0x00, 0x01};        // map of 1: {0: 1}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

bool Acquire(CrashWriterContext* context) {
    const uint32_t self = win32::GetCurrentThreadId();
    if (context->owner.load(std::memory_order_acquire) == self) {
        ++context->depth;
        return true;
    }
    for (uint32_t spin = 0; spin < kAcquireSpins; ++spin) {
        uint32_t expected = 0;
        if (context->owner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
            context->depth = 1;
            return true;
        }
        Pause();
    }
    return false;
}

void Release(CrashWriterContext* context) {
    if (--context->depth == 0) context->owner.store(0, std::memory_order_release);
}

// Where `length` bytes start when they end at the top of the area, 16-byte aligned.
uint8_t* TopAlignedStart(const CrashWriterContext* context, uint64_t length) {
    uint8_t* top = context->area + context->capacity;
    auto* start = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(top - length) & ~uintptr_t{15});
    return start < context->area ? context->area : start;
}

void HandOver(CrashWriterContext* context, const uint8_t* start, uint64_t length) {
    context->handedData.store(start, std::memory_order_relaxed);
    context->handedLength.store(length, std::memory_order_relaxed);
    context->handOvers.fetch_add(1, std::memory_order_release);
}

} // namespace

void CrashWriterContext_Init(CrashWriterContext* context, void* area, uint64_t capacity) {
    auto start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + 15) & ~uintptr_t{15};
    uint64_t lost = aligned - start;
    context->owner.store(0, std::memory_order_relaxed);
    context->depth = 0;
    context->writerThread = nullptr;
    context->capacity = capacity > lost ? capacity - lost : 0;
    context->used.store(0, std::memory_order_relaxed);
    context->area = reinterpret_cast<uint8_t*>(aligned);
    context->dataStart = context->area;
    context->handedData.store(nullptr, std::memory_order_relaxed);
    context->handedLength.store(0, std::memory_order_relaxed);
    context->handOvers.store(0, std::memory_order_release);
}

bool CrashWriterContext_Replace(CrashWriterContext* context, const void* bytes, uint64_t length) {
    if (length > context->capacity || (length > 0 && bytes == nullptr) || !Acquire(context)) return false;
    uint8_t* start = TopAlignedStart(context, length);
    std::memmove(start, bytes, length);
    context->dataStart = start;
    context->used.store(length, std::memory_order_release);
    HandOver(context, start, length);
    Release(context);
    return true;
}

bool CrashWriterContext_Reset(CrashWriterContext* context) {
    if (!Acquire(context)) return false;
    context->dataStart = context->area;
    context->used.store(0, std::memory_order_release);
    Release(context);
    return true;
}

WindowsUserdataWriter::WindowsUserdataWriter(CrashWriterContext* context)
    : context_(context), attached_(context != nullptr && Acquire(context)) {
    if (attached_ && context_->depth == 1) {
        context_->dataStart = context_->area;
        context_->used.store(0, std::memory_order_release);
    }
}

uint64_t WindowsUserdataWriter::Write(const void* bytes, uint64_t length) {
    if (!attached_ || bytes == nullptr) return 0;
    uint64_t used = context_->used.load(std::memory_order_relaxed);
    uint64_t room = context_->capacity - used;
    uint64_t count = length < room ? length : room;
    if (count == 0) return 0;
    std::memcpy(context_->dataStart + used, bytes, count);
    context_->used.store(used + count, std::memory_order_release);
    return count;
}

WindowsUserdataWriter::~WindowsUserdataWriter() {
    if (!attached_) return;
    if (context_->depth == 1) {
        uint64_t used = context_->used.load(std::memory_order_relaxed);
        uint8_t* start = TopAlignedStart(context_, used);
        std::memmove(start, context_->dataStart, used);
        context_->dataStart = start;
        HandOver(context_, start, used);
    }
    Release(context_);
}

uint64_t StructuredData_WriteHandler(void* user, const void* bytes, uint64_t length) {
    return static_cast<DataWriter*>(user)->Write(bytes, length);
}

void StructuredData::Finish() {
    if (finished_) return;
    finished_ = true;
    writer_->Write(kCloseRecord, sizeof(kCloseRecord));
    if (immediate_) writer_->Flush();
}

StructuredWindowsData::StructuredWindowsData(CrashWriterContext* context)
    : StructuredData(&userdataWriter_), userdataWriter_(context) {
    userdataWriter_.Write(kHeaderRecord, sizeof(kHeaderRecord));
    StructuredData_WriteString(Handler(), "KDXFD");
}

StructuredWindowsData::~StructuredWindowsData() {
    Finish();
    // The embedded writer is destroyed next, which hands the data over.
}

} // namespace kdx::StructuredData

int32_t StructuredData_WriteString(const kdx::StructuredData::WriteHandler& handler, const char* text) {
    uint64_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    uint8_t header[5];
    uint64_t headerLength;
    if (n <= 31) {
        header[0] = static_cast<uint8_t>(0xA0 + n);
        headerLength = 1;
    } else if (n <= 0xFF) {
        header[0] = 0xD9;
        header[1] = static_cast<uint8_t>(n);
        headerLength = 2;
    } else if (n <= 0xFFFF) {
        header[0] = 0xDA;
        StoreBe16(header + 1, static_cast<uint16_t>(n));
        headerLength = 3;
    } else {
        header[0] = 0xDB;
        StoreBe32(header + 1, static_cast<uint32_t>(n));
        headerLength = 5;
    }
    uint64_t written = handler.write(handler.user, header, headerLength);
    if (n > 0) written += handler.write(handler.user, text, n);
    return static_cast<int32_t>(written);
}
