/*
 * Checks a binary record and unpacks it into a newly allocated block. A record holds a header, a
 * list of fix-up offsets and a payload; each fix-up names an 8-byte payload slot that itself holds
 * an offset into the payload. Unpacking runs the check first, copies the payload, turns those
 * offsets into addresses and then has the other pointer fields of a typed record cleared. Its
 * loops rely on the bounds the check has proven and do not repeat them.
 */
#include "gameobjects/typed_record.h"

#include "core/memory/global_operators.h"
#include "core/reflection/pointer_slots.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A pointer field of a typed payload is a fix-up into the payload or null: the raw bytes of any
// other came from the file. Script classes read a reference field as the name it points at, so
// references are pointer fields here too.
void ClearUncoveredPointers(const uint8_t* record, const TypedRecordInfo& info, uint8_t* block) {
    if (info.type < 0) return; // untyped: no fields to know
    const uint32_t count = ReadU32(record + 8);
    // The offsets are copied out because the record is const and they are sorted before use.
    uint32_t* fixups =
        count != 0 ? static_cast<uint32_t*>(Mem_GlobalAlloc(sizeof(uint32_t) * uint64_t{count}, 4)) : nullptr;
    if (count != 0 && fixups == nullptr) {
        // Nothing known to be a pointer stays: every pointer field is cleared.
        tb::DebugPrintf(
            "TypedRecord_Unpack: no memory to check the fix-ups; every pointer field is cleared\n");
    }
    for (uint32_t i = 0; fixups != nullptr && i < count; ++i)
        fixups[i] = ReadU32(record + kTypedRecordHeader + 4 * uint64_t{i});
    if (fixups != nullptr) std::sort(fixups, fixups + count);
    const PointerSlotReport report =
        Reflection_ClearUncoveredPointers({info.type, block, info.size, info.size, fixups,
                                           fixups != nullptr ? count : 0, nullptr, 0, true, true});
    Mem_GlobalFree(fixups);
    if (report.cleared != 0)
        tb::DebugPrintf("TypedRecord_Unpack: type %d field '%s' at offset %llu %s; %u field(s) set to null\n",
                        info.type, report.field, static_cast<unsigned long long>(report.offset),
                        report.reason, report.cleared);
}

} // namespace

// The first failure skips the remaining tests, so each may rely on the sizes proven before it. On
// failure info is left untouched.
bool TypedRecord_Check(const void* record, uint64_t length, TypedRecordInfo* info, const char** reason) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    const char* why = nullptr;
    if (record == nullptr || length < kTypedRecordHeader) why = "shorter than its header";
    uint32_t fixups = 0, headWords = 0, size = 0, alignment = 0;
    if (why == nullptr) {
        size = ReadU32(bytes + 4);
        fixups = ReadU32(bytes + 8);
        headWords = ReadU32(bytes + 12);
        alignment = ReadU32(bytes + 16);
        // In 32 bits a headWords of 0x40000010 would wrap to 64 and could pass as a small offset.
        const uint64_t head = uint64_t{headWords} * 4;
        if (uint64_t{fixups} > (length - kTypedRecordHeader) / 4)
            why = "more fix-ups than the record holds";
        else if (head < kTypedRecordHeader + uint64_t{fixups} * 4 || head > length)
            why = "its payload does not start after its fix-ups";
        else if (uint64_t{size} > length - head)
            why = "its payload runs past the record";
        else if (alignment > kTypedRecordMaxAlign || (alignment & (alignment - 1)) != 0)
            why = "its alignment is not a power of two up to 4096";
    }
    for (uint32_t i = 0; why == nullptr && i < fixups; ++i) {
        const uint32_t at = ReadU32(bytes + kTypedRecordHeader + 4 * uint64_t{i});
        // With a size of 24 the slot at 16 is accepted (16 + 8 = 24) and one at 24 refused. The
        // sum is 64-bit, so an offset near the 32-bit limit cannot wrap.
        if ((at & 7) != 0 || uint64_t{at} + 8 > size) {
            why = "a fix-up lies outside the payload";
            break;
        }
        uint64_t target;
        std::memcpy(&target, bytes + uint64_t{headWords} * 4 + at, sizeof target);
        if (target >= size) why = "a fix-up points outside the payload";
    }
    if (why != nullptr) {
        if (reason != nullptr) *reason = why;
        return false;
    }
    // An alignment of 0 passes the power-of-two test and is raised to 8, as 1, 2 and 4 are, which
    // suits the 8-byte pointer slots.
    if (info != nullptr) {
        int32_t type;
        std::memcpy(&type, bytes, sizeof type);
        *info = TypedRecordInfo{type, size, alignment < 8 ? 8u : alignment};
    }
    return true;
}

// The caller owns the returned block, which comes from Mem_GlobalAlloc. Null means a refused
// record or no memory, and info is then left as it was.
void* TypedRecord_Unpack(const void* record, uint64_t length, TypedRecordInfo* info) {
    TypedRecordInfo checked{};
    const char* reason = nullptr;
    if (!TypedRecord_Check(record, length, &checked, &reason)) {
        tb::DebugPrintf("TypedRecord_Unpack: a record of %llu bytes is refused: %s\n",
                        static_cast<unsigned long long>(length), reason);
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(record);
    // An empty payload still asks for one byte, so that a valid record of size 0 also gets a block
    // of its own.
    auto* block =
        static_cast<uint8_t*>(Mem_GlobalAlloc(checked.size != 0 ? checked.size : 1, checked.alignment));
    if (block == nullptr) return nullptr;
    const uint32_t headWords = ReadU32(bytes + 12);
    std::memcpy(block, bytes + uint64_t{headWords} * 4, checked.size);
    const uint32_t fixups = ReadU32(bytes + 8);
    for (uint32_t i = 0; i < fixups; ++i) {
        const uint32_t at = ReadU32(bytes + kTypedRecordHeader + 4 * uint64_t{i});
        // From the record: a slot named twice is relocated once, from its stored offset.
        uint64_t target;
        std::memcpy(&target, bytes + uint64_t{headWords} * 4 + at, sizeof target);
        // A slot holding 8 becomes the address block + 8; the check has already refused targets at
        // or past the payload's end.
        uint8_t* pointer = block + target;
        std::memcpy(block + at, &pointer, sizeof pointer);
    }
    ClearUncoveredPointers(bytes, checked, block);
    if (info != nullptr) *info = checked;
    return block;
}
