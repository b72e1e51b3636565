// A lock-free queue of variable-length records in a byte ring: one producer appends, any
// number of consumers take records, and space returns to the producer in record order even
// when consumers finish out of order. Waiting is not part of the ring: the owner signals its
// own semaphore or event after a write. A ring with several posters serialises them with
// RingBuffer_WriteShared.
//
//   RingBuffer_Init(&ring, storage, sizeof storage);
//   RingBuffer_Write(storage, &ring, &record, sizeof record);   // the producer
//   RingBuffer_Read(storage, &ring, &out, sizeof out);          // any consumer
#pragma once

#include "core/threads/spin_lock.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t kRingBufferMaxCapacity = 0x1000000; // positions are 24-bit
constexpr uint32_t kRingBufferDefaultCapacity = 0x10000;
constexpr uint32_t kRingBufferPeekMax = 80;

/// The ring's header; the data area lies apart and is passed beside it. Records are a
/// little-endian 32-bit length (bit 31: consumed) and the payload, both wrapping at the end.
struct RingBuffer {
    uint32_t capacity;             // bytes of the data area [Limit: <= 16 MiB]
    std::atomic<uint32_t> write;   // written by the producer only
    std::atomic<uint32_t> claim;   // low 24 bits the next record to claim, high 8 a wrap count
    std::atomic<uint32_t> release; // low 24 bits the end of the space given back, high 8 a wrap count
    uint8_t* data;
};
static_assert(sizeof(RingBuffer) == 24);

void RingBuffer_Init(RingBuffer* header, uint8_t* data, uint32_t capacity);
/// Sets the capacity and zeroes the positions; the data pointer is left as it is.
void RingBuffer_InitCapacity(RingBuffer* header, uint32_t capacity);
/// Capacity 64 KiB.
void RingBuffer_InitDefault(RingBuffer* header, uint8_t* data);
/// Zeroes everything.
void RingBuffer_Clear(RingBuffer* header);

/// Appends one record; false (nothing written) when it does not fit. The producer only.
[[nodiscard]] bool RingBuffer_Write(uint8_t* data, RingBuffer* header, const void* payload, uint32_t length);
/// RingBuffer_Write for rings with several posters, serialised by `lock`.
[[nodiscard]] bool RingBuffer_WriteShared(uint8_t* data, RingBuffer* header, sysSpinLock* lock,
                                          const void* payload, uint32_t length);
/// Takes the next record and copies its payload; false when there is none or it is longer
/// than `maxLength` (then it stays for a reader with a larger buffer). `length` (may be null)
/// receives the payload's length. Any thread.
bool RingBuffer_Read(uint8_t* data, RingBuffer* header, void* destination, uint32_t maxLength,
                     uint32_t* length = nullptr);
/// Gives back the space of consumed records at the release end.
void RingBuffer_Release(uint8_t* data, RingBuffer* header);
/// Copies the next record's payload without taking it, when it is at most 80 bytes long.
bool RingBuffer_Peek(uint8_t* data, RingBuffer* header, void* destination);
/// True when every record written has been read and its space given back.
bool RingBuffer_IsDrained(const RingBuffer* header);
/// Reads records into `destination` until none is left (or the next is too long); answers
/// how many were read.
int32_t RingBuffer_Drain(RingBuffer* header, void* destination, uint32_t maxLength);
