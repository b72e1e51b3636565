/*
 * Bounds-checks marker and map camera records that are read in place from a loaded block. The two
 * check functions test the record itself first, then the arrays and strings it points to, because
 * a pointer field may be read only once the bytes holding it are known to lie inside. A failed
 * test ends in one log line and false.
 */
#include "ui/world/marker_records.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

constexpr uint32_t kMostElements = 4096;

bool Inside(const MarkerRecordBlock& block, const void* p, size_t bytes) {
    const auto* begin = static_cast<const uint8_t*>(block.data);
    const auto* q = static_cast<const uint8_t*>(p);
    // A pointer one past the end passes here, and the next line then allows it zero bytes only.
    // Comparing with the bytes left avoids an overflowing sum: at offset 96 of a 100-byte block, 8
    // bytes are refused because 4 remain.
    if (q < begin || q > begin + block.size) return false;
    return bytes <= static_cast<size_t>(begin + block.size - q);
}

// A null string is allowed; a set one ends inside the block.
bool StringInside(const MarkerRecordBlock& block, const char* s) {
    if (s == nullptr) return true;
    if (!Inside(block, s, 1)) return false;
    const auto* end = static_cast<const uint8_t*>(block.data) + block.size;
    return std::memchr(s, 0, static_cast<size_t>(end - reinterpret_cast<const uint8_t*>(s))) != nullptr;
}

// Arrays of records are read in place: they must be aligned for their element (8).
bool ArrayInside(const MarkerRecordBlock& block, const void* data, uint32_t count, size_t element) {
    // An empty array passes whatever its pointer holds, so readers must go by the count and not by
    // the pointer.
    if (count == 0) return true;
    return data != nullptr && count <= kMostElements && reinterpret_cast<uintptr_t>(data) % 8 == 0 &&
           Inside(block, data, count * element);
}

bool Refuse(const char* what) {
    tb::DebugPrintf("Markers: a %s record reaches outside its package block; it is ignored\n", what);
    return false;
}

} // namespace

float MPIcon_Half(uint16_t half) {
    return HalfToFloatFast(half);
}

bool MPIcon_Check(const tMPIcon* r, const MarkerRecordBlock& block) {
    if (r == nullptr || reinterpret_cast<uintptr_t>(r) % alignof(tMPIcon) != 0 ||
        !Inside(block, r, sizeof *r))
        return Refuse("tMPIcon");
    if (!StringInside(block, r->GoName)) return Refuse("tMPIcon");
    if (!ArrayInside(block, r->Anims, r->AnimsCount, sizeof(tMPIconAnim))) return Refuse("tMPIcon");
    if (!ArrayInside(block, r->TextObjects, r->TextObjectsCount, sizeof(tMPIconTextObject)))
        return Refuse("tMPIcon");
    // The array test above makes these elements readable; their own strings and value arrays still
    // need the same tests.
    for (uint32_t i = 0; i < r->TextObjectsCount; ++i) {
        const tMPIconTextObject& t = r->TextObjects[i];
        if (!StringInside(block, t.TextObjectName) ||
            !ArrayInside(block, t.Values, t.ValuesCount, sizeof(tMPIconTextObjectText)))
            return Refuse("tMPIcon");
        for (uint32_t j = 0; j < t.ValuesCount; ++j)
            if (!StringInside(block, t.Values[j].Text)) return Refuse("tMPIcon");
    }
    return true;
}

bool MapCamera_Check(const tMapCamera* r, const MarkerRecordBlock& block) {
    if (r == nullptr || reinterpret_cast<uintptr_t>(r) % alignof(tMapCamera) != 0 ||
        !Inside(block, r, sizeof *r))
        return Refuse("tMapCamera");
    // The strings may be null, so a passing record can still lack a name.
    if (!StringInside(block, r->Name) || !StringInside(block, r->CursorGOName) ||
        !StringInside(block, r->CollisionRoot))
        return Refuse("tMapCamera");
    return true;
}
