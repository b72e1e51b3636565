#include "core/system/save_bit_stream.h"

#include "core/system/byte_order.h"

#include <cstring>

SaveBitWriter::SaveBitWriter(void* buffer, uint32_t capacityBytes)
    : bytes_(static_cast<uint8_t*>(buffer)), capacity_(buffer != nullptr ? uint64_t(capacityBytes) * 8 : 0) {}

bool SaveBitWriter::WriteBits(uint32_t value, int32_t bits) {
    if (bits < 1 || bits > 32 || total_ + uint64_t(bits) > capacity_) return false;
    const uint64_t field = bits == 32 ? value : value & ((1u << bits) - 1);
    accumulator_ |= field << (64 - bits - pending_);
    pending_ += bits;
    total_ += uint64_t(bits);
    if (pending_ >= 32) {
        // The word lies within the capacity: its last bit is at or before total_.
        StoreBe32(bytes_ + (total_ - uint64_t(pending_)) / 8, static_cast<uint32_t>(accumulator_ >> 32));
        accumulator_ <<= 32;
        pending_ -= 32;
    }
    return true;
}

bool SaveBitWriter::WriteBytes(const void* data, uint32_t length) {
    if (total_ + uint64_t(length) * 8 > capacity_) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // Four 8-bit fields in a row are the bits of one big-endian 32-bit field.
    uint32_t i = 0;
    for (; i + 4 <= length; i += 4) WriteBits(LoadBe32(p + i), 32);
    for (; i < length; ++i) WriteBits(p[i], 8);
    return true;
}

uint32_t SaveBitWriter::Finish() {
    // Only the pending bits' bytes: a capacity that is not a whole number of words still holds
    // them.
    if (pending_ == 0) return static_cast<uint32_t>(total_ / 8);
    const uint64_t start = (total_ - uint64_t(pending_)) / 8;
    uint8_t word[8];
    StoreBe64(word, accumulator_);
    std::memcpy(bytes_ + start, word, size_t(pending_ + 7) / 8);
    return static_cast<uint32_t>((total_ + 7) / 8);
}

SaveBitReader::SaveBitReader(const void* data, uint32_t byteLength)
    : bytes_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? uint64_t(byteLength) * 8 : 0) {}

uint32_t SaveBitReader::ReadBits(int32_t bits) {
    uint32_t value = 0;
    return Read(bits, &value) ? value : 0;
}

bool SaveBitReader::Read(int32_t bits, uint32_t* value) {
    if (!Peek(bits, value)) return false;
    read_ += uint64_t(bits);
    return true;
}

bool SaveBitReader::Peek(int32_t bits, uint32_t* value, uint32_t skipBits) const {
    if (bits < 1 || bits > 32 || uint64_t(bits) + skipBits > BitsLeft()) return false;
    // The field lies in the 5 bytes from its first one; bytes past the end read as zero.
    const uint64_t at = read_ + skipBits;
    const uint64_t first = at / 8;
    const uint64_t available = (size_ / 8) - first;
    uint8_t window[8] = {};
    std::memcpy(window, bytes_ + first, size_t(available < 8 ? available : 8));
    const uint64_t word = LoadBe64(window) << (at % 8);
    *value = static_cast<uint32_t>(word >> (64 - bits));
    return true;
}

bool SaveBitReader::ReadBytes(void* out, uint32_t length) {
    if (uint64_t(length) * 8 > BitsLeft()) return false;
    auto* p = static_cast<uint8_t*>(out);
    uint32_t i = 0;
    for (; i + 4 <= length; i += 4) StoreBe32(p + i, ReadBits(32));
    for (; i < length; ++i) p[i] = static_cast<uint8_t>(ReadBits(8));
    return true;
}
