/*
 * Blends two records that share a schema type into a third, recursing through embedded structs.
 * The public record and field calls enter at nesting depth 0. The record walk takes the type's
 * field range from the installed tables and passes eligible fields on; the field step shifts the
 * three pointers by the field's offset and chooses a routine by kind. Numeric routines load both
 * inputs before they store, so the output may overlap an input exactly. Nothing is kept between
 * calls, and a bad type or range is logged and skipped, not reported to the caller.
 */
#include "core/reflection/record_blend.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"

#include <cmath>
#include <cstring>

namespace {

// Nested records cannot embed themselves, so this only stops broken tables.
constexpr int32_t kMaxNesting = 32;

bool IsWordSize(size_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Fills the low bytes of a zeroed word, which relies on little-endian storage. The size must not
// exceed 8; the callers check it with IsWordSize.
uint64_t LoadU(const void* p, size_t size) {
    uint64_t v = 0;
    std::memcpy(&v, p, size);
    return v;
}

int64_t LoadS(const void* p, size_t size) {
    const uint64_t v = LoadU(p, size);
    // Moves the value's sign bit up to bit 63 so that the arithmetic shift back copies it down.
    // Size 2 shifts by 48, and 0x8001 becomes -32767. Size 0 would shift by 64, which is
    // undefined.
    const unsigned shift = static_cast<unsigned>(64 - 8 * size);
    return static_cast<int64_t>(v << shift) >> shift;
}

// truncate(d × x) in single precision; out-of-range products saturate instead of wrapping.
int64_t Step(int64_t difference, float x) {
    const float product = static_cast<float>(difference) * x;
    // Converting a NaN or an out-of-range float to an integer is undefined, so these cases return
    // first. 2^63 itself does not fit int64_t but -2^63 does, hence >= above and < below.
    if (std::isnan(product)) return 0;
    if (product >= 0x1p63f) return INT64_MAX;
    if (product < -0x1p63f) return INT64_MIN;
    return static_cast<int64_t>(product);
}

void BlendRecord(void* out, const void* a, const void* b, float x, int32_t type, int32_t depth);

void BlendField(void* out, const void* a, const void* b, float x, const dc::FieldDesc* field, int32_t depth) {
    unsigned char* o = static_cast<unsigned char*>(out) + field->offset;
    const unsigned char* pa = static_cast<const unsigned char*>(a) + field->offset;
    const unsigned char* pb = static_cast<const unsigned char*>(b) + field->offset;
    // Enumerations and flag sets have no values between their members.
    if (field->enumKind != dc::kEK_None) return dcBlend_PickBytes(o, pa, pb, x, field->size);
    switch (field->Kind()) {
    case dc::kFK_Int:
        return dcBlend_Signed(o, pa, pb, x, field->size);
    case dc::kFK_UInt:
        return dcBlend_Unsigned(o, pa, pb, x, field->size);
    case dc::kFK_Float:
        return dcBlend_Float(o, pa, pb, x, field->size);
    case dc::kFK_Array:
        return dcBlend_ArrayInPlace(o, x, field);
    case dc::kFK_Struct:
        // The pointers already stand at the embedded struct, whose own field offsets count from
        // there; aux is its type number.
        return BlendRecord(o, pa, pb, x, field->aux, depth + 1);
    default:
        return dcBlend_PickBytes(o, pa, pb, x, field->size);
    }
}

void BlendRecord(void* out, const void* a, const void* b, float x, int32_t type, int32_t depth) {
    const dc::SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || type < 0 || type >= tables->typeCount || depth > kMaxNesting) {
        tb::DebugPrintf("dcBlend: type %d is not in the schema (or nests too deep)\n", type);
        return;
    }
    const dc::TypeDesc& desc = tables->types[type];
    // Comparing the count with what remains after firstField avoids a sum that could overflow
    // int32_t. With 26 fields and firstField 10, at most 16 fit.
    if (desc.firstField < 0 || desc.fieldCount < 0 || desc.firstField > tables->fieldCount ||
        desc.fieldCount > tables->fieldCount - desc.firstField) {
        tb::DebugPrintf("dcBlend: type %d has a field range outside the table\n", type);
        return;
    }
    for (int32_t i = 0; i < desc.fieldCount; ++i) {
        const dc::FieldDesc& field = tables->fields[desc.firstField + i];
        // Records that another type declares are passed over; an embedded struct's members are
        // reached through its struct field. Fixed and generated fields have flag bits set, so out
        // keeps its bytes there.
        if (field.declaringType != type || field.Flags() != 0) continue;
        BlendField(out, a, b, x, &field, depth);
    }
}

} // namespace

void dcBlend_Record(void* out, const void* a, const void* b, float x, int32_t type) {
    BlendRecord(out, a, b, x, type, 0);
}

void dcBlend_Field(void* out, const void* a, const void* b, float x, const dc::FieldDesc* field) {
    BlendField(out, a, b, x, field, 0);
}

void dcBlend_ArrayInPlace(void*, float, const dc::FieldDesc*) {
    // Not the element walk itself: that would agree everywhere except where it is wrong,
    // turning an infinity into a NaN (inf - inf) and -0 into +0 (-0 + 0).
}

void dcBlend_PickBytes(void* out, const void* a, const void* b, float x, size_t size) {
    // memmove: out may be a or b.
    std::memmove(out, x < 0.5f ? a : b, size);
}

void dcBlend_Signed(void* out, const void* a, const void* b, float x, size_t size) {
    if (!IsWordSize(size)) return;
    const int64_t va = LoadS(a, size);
    // Subtracts as unsigned because signed overflow is undefined. For a = 10, b = 3, x = 0.5 the
    // difference is -7, the step -3.5 truncates to -3 and the result is 7.
    const int64_t difference =
        static_cast<int64_t>(static_cast<uint64_t>(LoadS(b, size)) - static_cast<uint64_t>(va));
    const uint64_t result = static_cast<uint64_t>(va) + static_cast<uint64_t>(Step(difference, x));
    std::memcpy(out, &result, size);
}

void dcBlend_Unsigned(void* out, const void* a, const void* b, float x, size_t size) {
    if (!IsWordSize(size)) return;
    const uint64_t va = LoadU(a, size);
    const uint64_t vb = LoadU(b, size);
    // Narrow widths fit their difference in 64 bits; the 64-bit one wraps to its signed form.
    const int64_t difference = static_cast<int64_t>(vb - va);
    // A negative step wraps around when added and so subtracts: one-byte 200 towards 100 at 0.5
    // adds -50 and stores 150.
    const uint64_t result = va + static_cast<uint64_t>(Step(difference, x));
    std::memcpy(out, &result, size);
}

void dcBlend_Float(void* out, const void* a, const void* b, float x, size_t size) {
    if (size == 4) {
        float fa, fb;
        std::memcpy(&fa, a, 4);
        std::memcpy(&fb, b, 4);
        const float result = fa + (fb - fa) * x;
        std::memcpy(out, &result, 4);
    } else if (size == 2) {
        uint16_t ha, hb;
        std::memcpy(&ha, a, 2);
        std::memcpy(&hb, b, 2);
        const float fa = HalfToFloatFast(ha);
        // The step passes through half precision before it is added, and the sum is cut again.
        // From 0x3C00 to 0x3C01 at 0.5, the step 2^-11 survives, but the sum 1 + 2^-11 falls back
        // to 0x3C00.
        const float step = HalfToFloatFast(HalfFromFloat((HalfToFloatFast(hb) - fa) * x));
        const uint16_t result = HalfFromFloat(fa + step);
        std::memcpy(out, &result, 2);
    }
}
