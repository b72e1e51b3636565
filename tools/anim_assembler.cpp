/*
 * Builds an animation command stream as one little-endian byte image: the commands first, then the
 * data tables they refer to. Commands and tables are only queued as they are added, so a command
 * may name a label whose table comes later. Finishing takes two passes: the first measures the
 * commands and fixes each table's offset, the second writes the bytes with labels replaced by
 * those offsets. Both passes must agree on sizes and padding, or the labels would point beside
 * their tables.
 */
#include "tools/anim_builder.h"

#include <cstring>

namespace tools::anim {

void Blob::Align(uint32_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}
uint32_t Blob::Put8(uint8_t v) {
    bytes_.push_back(v);
    return Size() - 1;
}
uint32_t Blob::Put16(uint16_t v) {
    const uint32_t at = Size();
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return at;
}
// The low half goes first; the offset returned is that of the whole value, ready for Patch32.
uint32_t Blob::Put32(uint32_t v) {
    const uint32_t at = Put16(static_cast<uint16_t>(v));
    Put16(static_cast<uint16_t>(v >> 16));
    return at;
}
uint32_t Blob::PutF32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return Put32(bits);
}
uint32_t Blob::PutBytes(const void* data, uint32_t n) {
    const uint32_t at = Size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return at;
}
uint32_t Blob::PutZeros(uint32_t n) {
    const uint32_t at = Size();
    bytes_.resize(bytes_.size() + n, 0);
    return at;
}
// Overwrites in place and never grows the blob, so both bytes must have been put before.
void Blob::Patch16(uint32_t at, uint16_t v) {
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Blob::Patch32(uint32_t at, uint32_t v) {
    Patch16(at, static_cast<uint16_t>(v));
    Patch16(at + 2, static_cast<uint16_t>(v >> 16));
}

// Bits go in from the highest of the `bits` down, filling each byte from its top: 101 put into an
// empty writer gives 0xA0. Unused low bits of the last byte stay zero.
void BitWriter::Put(uint64_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bitCount_ % 8));
        ++bitCount_;
    }
}
std::vector<uint8_t> BitWriter::Finish() {
    return bytes_;
}

Operand Word(uint16_t w) {
    return {Operand::kWord, w};
}
// The low two bits carry the base and the rest the offset, whose own low two bits are dropped:
// base 1 and offset 0x12 give 0x11.
Operand L16(uint32_t base, uint32_t offset) {
    return {Operand::kL16, (offset & ~3u) | (base & 3)};
}
Operand L32(uint32_t base, uint32_t offset) {
    return {Operand::kL32, (offset & ~3u) | (base & 3)};
}
Operand L16(Label table) {
    return {Operand::kL16Label, table.id};
}
Operand L32(Label table) {
    return {Operand::kL32Label, table.id};
}
Operand Float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return {Operand::kFloat, bits};
}

Label CommandAssembler::NewLabel() {
    return {labels_++};
}

void CommandAssembler::Emit(uint8_t op, const std::vector<Operand>& operands) {
    commands_.push_back({op, operands});
}

// Op 0 without operands comes out as a single zero word.
void CommandAssembler::End() {
    commands_.push_back({0, {}});
}

void CommandAssembler::Table(Label label, const void* data, uint32_t bytes, uint32_t alignment) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    tables_.push_back({label.id, std::vector<uint8_t>(p, p + bytes), alignment});
}

void CommandAssembler::Table16(Label label, const std::vector<uint16_t>& words, uint32_t alignment) {
    Blob b;
    for (uint16_t w : words) b.Put16(w);
    tables_.push_back({label.id, b.Bytes(), alignment});
}

namespace {

uint32_t WordsOf(const Operand& o) {
    return o.kind == Operand::kL32 || o.kind == Operand::kL32Label || o.kind == Operand::kFloat ? 2 : 1;
}

} // namespace

std::vector<uint8_t> CommandAssembler::Finish(std::string* error) const {
    // Lay out: commands, then each table at its alignment.
    uint32_t size = 0;
    for (const Command& c : commands_) {
        uint32_t words = 1;
        for (const Operand& o : c.operands) words += WordsOf(o);
        size += 2 * words;
    }
    // -1 marks a label with no table; 64 bits keep it apart from any 32-bit offset.
    std::vector<int64_t> at(labels_, -1);
    for (const Table_& t : tables_) {
        // Rounds up as Align does in the second pass: size 10 at alignment 4 becomes 12.
        size = (size + t.alignment - 1) / t.alignment * t.alignment;
        at[t.label] = size;
        size += static_cast<uint32_t>(t.bytes.size());
    }
    Blob out;
    for (const Command& c : commands_) {
        uint32_t words = 0;
        for (const Operand& o : c.operands) words += WordsOf(o);
        if (words > 255) {
            *error = "a command has more than 255 operand words";
            return {};
        }
        // Op in the low byte, operand words in the high byte, the header itself not counted: op 5
        // with a Word and a Float gives 0x0305. Hence the limit of 255.
        out.Put16(static_cast<uint16_t>(c.op | words << 8));
        for (const Operand& o : c.operands) {
            uint32_t value = o.value;
            if (o.kind == Operand::kL16Label || o.kind == Operand::kL32Label) {
                if (o.value >= labels_ || at[o.value] < 0) {
                    *error = "unbound label " + std::to_string(o.value);
                    return {};
                }
                value = static_cast<uint32_t>(at[o.value]);
                // An offset must leave the two base bits clear, so a label always refers to base
                // 0; 0xFFFC is the largest such offset in 16 bits.
                if (value % 4 != 0 || (o.kind == Operand::kL16Label && value > 0xFFFC)) {
                    *error = "table " + std::to_string(o.value) + " at " + std::to_string(value) +
                             " does not fit a location";
                    return {};
                }
            }
            out.Put16(static_cast<uint16_t>(value));
            // Low word first: 1.0f (0x3F800000) is written as 0x0000, 0x3F80.
            if (WordsOf(o) == 2) out.Put16(static_cast<uint16_t>(value >> 16));
        }
    }
    for (const Table_& t : tables_) {
        out.Align(t.alignment);
        out.PutBytes(t.bytes.data(), static_cast<uint32_t>(t.bytes.size()));
    }
    return out.Bytes();
}

} // namespace tools::anim
