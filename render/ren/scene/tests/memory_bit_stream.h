// A save bit stream over memory for the entity-data tests and fuzz target that both writes and
// reads one buffer: bits least significant first, an optional capacity in bits, and a read
// past the end stops the process.
#pragma once

#include "render/ren/scene/ren_entity_data.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

class MemoryBitStream : public SaveBitWriter, public SaveBitReader {
public:
    explicit MemoryBitStream(uint64_t capacity = ~0ull) : capacity_(capacity) {}
    /// The first `bits` bits of the bytes, to be read.
    MemoryBitStream(const uint8_t* data, uint64_t bits)
        : bytes_(data, data + (bits + 7) / 8), capacity_(bits), written_(bits) {}

    bool WriteBits(uint32_t value, int32_t bits) override {
        if (written_ + uint64_t(bits) > capacity_) return false;
        for (int32_t b = 0; b < bits; ++b, ++written_) {
            if (written_ / 8 >= bytes_.size()) bytes_.push_back(0);
            if ((value >> b) & 1) bytes_[written_ / 8] |= uint8_t(1u << (written_ % 8));
        }
        return true;
    }
    uint64_t BitsLeft() const override { return written_ - read_; }
    uint32_t ReadBits(int32_t bits) override {
        if (uint64_t(bits) > BitsLeft()) std::abort(); // the reader must check first
        uint32_t value = 0;
        for (int32_t b = 0; b < bits; ++b, ++read_)
            value |= uint32_t((bytes_[read_ / 8] >> (read_ % 8)) & 1) << b;
        return value;
    }

    uint64_t written() const { return written_; }
    uint64_t read() const { return read_; }
    /// Drops all but the first `bits` bits written.
    void Cut(uint64_t bits) { written_ = bits; }
    /// Whether the first `bits` bits equal those of the other stream.
    bool SameBits(const MemoryBitStream& other, uint64_t bits) const {
        for (uint64_t i = 0; i < bits; ++i)
            if (((bytes_[i / 8] ^ other.bytes_[i / 8]) >> (i % 8)) & 1) return false;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t capacity_;
    uint64_t written_ = 0;
    uint64_t read_ = 0;
};
