// The save bit stream: fields of 1 to 32 bits packed most significant bit first, with nothing
// between them, into 32-bit big-endian words, so the stream read as bytes is the plain
// big-endian bit string (stream bit i is bit 7 - i % 8 of byte i / 8). Level saves store their
// lists in it. The writer refuses a field that would pass its capacity; the reader refuses a
// field that would pass the end, consuming nothing. Plain objects, one thread at a time.
//
//   uint8_t bytes[256];
//   SaveBitWriter out(bytes, sizeof bytes);
//   if (!out.WriteBits(count, 7)) ...            // full: nothing written
//   const uint32_t length = out.Finish();        // (bits + 7) / 8 bytes
//   SaveBitReader in(bytes, length);
//   uint32_t value;
//   if (!in.Read(7, &value)) ...                  // too short: nothing consumed
#pragma once

#include <cstdint>

namespace tb {
class AllocatorInterface;
}

class SaveBitWriter {
public:
    /// A writer with no room: every field is refused.
    SaveBitWriter() = default;
    /// Writes into the caller's bytes; the capacity is the buffer's length in bits.
    SaveBitWriter(void* buffer, uint32_t capacityBytes);
    virtual ~SaveBitWriter() = default;

    /// Appends the low `bits` (1..32) bits of value; false, writing nothing, when they would
    /// pass the capacity or `bits` is out of range.
    virtual bool WriteBits(uint32_t value, int32_t bits);
    /// Each byte as an 8-bit field, in memory order; false when they do not all fit (nothing
    /// written).
    bool WriteBytes(const void* data, uint32_t length);
    /// Stores the pending bits (the rest of their last byte zero); answers the stream's length
    /// in bytes. Writing may go on after it.
    uint32_t Finish();

    uint64_t TotalBits() const { return total_; }
    uint64_t CapacityBits() const { return capacity_; }

private:
    uint8_t* bytes_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t total_ = 0;
    uint64_t accumulator_ = 0; // pending bits, left-aligned
    int32_t pending_ = 0;      // 0..31 between calls
};

class SaveBitReader {
public:
    SaveBitReader() = default;
    SaveBitReader(const void* data, uint32_t byteLength);
    virtual ~SaveBitReader() = default;

    virtual uint64_t BitsLeft() const { return size_ - read_; }
    /// The next `bits` (1..32) bits; 0, consuming nothing, when fewer are left (callers that
    /// need to tell use Read).
    virtual uint32_t ReadBits(int32_t bits);
    /// False, consuming nothing, when fewer than `bits` bits are left or `bits` is out of range.
    [[nodiscard]] bool Read(int32_t bits, uint32_t* value);
    /// The field that follows the next `skipBits` bits, consuming nothing; false when it is not
    /// all there.
    [[nodiscard]] bool Peek(int32_t bits, uint32_t* value, uint32_t skipBits = 0) const;
    /// `length` bytes of 8 bits each; false, consuming nothing, when they are not all there.
    [[nodiscard]] bool ReadBytes(void* out, uint32_t length);

    uint64_t BitsRead() const { return read_; }

    /// Where arrays read from the stream go (a frame allocator, set by the caller for the read);
    /// null: such arrays are skipped.
    tb::AllocatorInterface* allocator = nullptr;

private:
    const uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
    uint64_t read_ = 0;
};
