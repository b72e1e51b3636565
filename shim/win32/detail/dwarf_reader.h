// Reading call-frame data: x86-64 DWARF register numbers, pointer encodings and a bounded
// cursor. Internal to the unwinder; every read stays inside [p, end) or reads through
// ReadProcessMemory, so a bad address ends the walk instead of faulting.
#pragma once

#include "shim/win32/process.h"

#include <cstdint>
#include <cstring>

namespace win32::dwarf {

// DWARF register numbers of x86-64; 16 is the return-address column.
constexpr int kRegisterCount = 17;
constexpr int kRsp = 7;
constexpr int kReturnAddress = 16;

// Pointer encodings of .eh_frame and .eh_frame_hdr.
constexpr uint8_t kPeOmit = 0xFF;
constexpr uint8_t kPeAbsPtr = 0x00;
constexpr uint8_t kPeUleb128 = 0x01;
constexpr uint8_t kPeUdata2 = 0x02;
constexpr uint8_t kPeUdata4 = 0x03;
constexpr uint8_t kPeUdata8 = 0x04;
constexpr uint8_t kPeSleb128 = 0x09;
constexpr uint8_t kPeSdata2 = 0x0A;
constexpr uint8_t kPeSdata4 = 0x0B;
constexpr uint8_t kPeSdata8 = 0x0C;
constexpr uint8_t kPePcRel = 0x10;
constexpr uint8_t kPeDataRel = 0x30;
constexpr uint8_t kPeFuncRel = 0x40;
constexpr uint8_t kPeAligned = 0x50;
constexpr uint8_t kPeIndirect = 0x80;

inline bool ReadWord(uint64_t address, uint64_t* value) {
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), value,
                             sizeof(*value), nullptr) != FALSE;
}

// A bounded reader over call-frame data inside a loaded image.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    bool Has(size_t n) {
        if (!ok || static_cast<size_t>(end - p) < n) ok = false;
        return ok;
    }
    template <class T> T Fixed() {
        T value{};
        if (Has(sizeof(T))) {
            std::memcpy(&value, p, sizeof(T));
            p += sizeof(T);
        }
        return value;
    }
    uint64_t Uleb() {
        uint64_t value = 0;
        for (int shift = 0; Has(1); shift += 7) {
            uint8_t byte = *p++;
            if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return 0;
    }
    int64_t Sleb() {
        int64_t value = 0;
        int shift = 0;
        uint8_t byte = 0;
        do {
            if (!Has(1)) return 0;
            byte = *p++;
            if (shift < 64) value |= int64_t{byte & 0x7F} << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (shift < 64 && (byte & 0x40) != 0) value |= -(int64_t{1} << shift);
        return value;
    }
    // An encoded pointer; `dataBase` and `funcBase` serve the relative forms.
    uint64_t Encoded(uint8_t encoding, uint64_t dataBase = 0, uint64_t funcBase = 0) {
        if (encoding == kPeOmit) return 0;
        const uint8_t* field = p;
        if ((encoding & 0x70) == kPeAligned) {
            uintptr_t at = reinterpret_cast<uintptr_t>(p);
            p = reinterpret_cast<const uint8_t*>((at + 7) & ~uintptr_t{7});
            field = p;
        }
        uint64_t value = 0;
        switch (encoding & 0x0F) {
        case kPeAbsPtr:
            value = Fixed<uint64_t>();
            break;
        case kPeUleb128:
            value = Uleb();
            break;
        case kPeUdata2:
            value = Fixed<uint16_t>();
            break;
        case kPeUdata4:
            value = Fixed<uint32_t>();
            break;
        case kPeUdata8:
            value = Fixed<uint64_t>();
            break;
        case kPeSleb128:
            value = static_cast<uint64_t>(Sleb());
            break;
        case kPeSdata2:
            value = static_cast<uint64_t>(int64_t{Fixed<int16_t>()});
            break;
        case kPeSdata4:
            value = static_cast<uint64_t>(int64_t{Fixed<int32_t>()});
            break;
        case kPeSdata8:
            value = static_cast<uint64_t>(Fixed<int64_t>());
            break;
        default:
            ok = false;
            return 0;
        }
        switch (encoding & 0x70) {
        case 0x00:
        case kPeAligned:
            break;
        case kPePcRel:
            value += reinterpret_cast<uintptr_t>(field);
            break;
        case kPeDataRel:
            value += dataBase;
            break;
        case kPeFuncRel:
            value += funcBase;
            break;
        default:
            ok = false;
            return 0;
        }
        if ((encoding & kPeIndirect) != 0 && !ReadWord(value, &value)) ok = false;
        return value;
    }
};

/// Evaluates a DWARF expression over the frame's registers; `block` starts with its ULEB
/// length. False for anything malformed or unsupported. Any thread; allocates nothing.
bool Evaluate(const uint8_t* block, const uint64_t (&regs)[kRegisterCount], bool pushCfa, uint64_t cfa,
              uint64_t* result);

} // namespace win32::dwarf
