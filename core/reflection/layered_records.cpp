/*
 * Copies chosen fields between two records of one type, each field selected by its override bit.
 * Both layered copies run one loop over the type's field range and differ in whose bit decides:
 * the source's being clear or the destination's being set. ReflectCopyField moves a single value
 * and consults no override bit.
 */
#include "core/reflection/layered_records.h"

#include "core/reflection/field_access.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

// The type's field range, or false (logged) when the tables do not hold it.
bool FieldRange(int32_t type, const dc::FieldDesc** first, int32_t* count) {
    const dc::SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || type < 0 || type >= tables->typeCount) {
        tb::DebugPrintf("reflection: layered copy of unknown type %d\n", type);
        return false;
    }
    const dc::TypeDesc& desc = tables->types[type];
    // The count is compared with what remains after firstField, so no sum can overflow: with 100
    // fields and firstField 90, a count of 10 passes and 11 fails.
    if (desc.firstField < 0 || desc.fieldCount < 0 || desc.firstField > tables->fieldCount ||
        desc.fieldCount > tables->fieldCount - desc.firstField) {
        tb::DebugPrintf("reflection: type %d has a field range outside the table\n", type);
        return false;
    }
    *first = tables->fields + desc.firstField;
    *count = desc.fieldCount;
    return true;
}

// Null means the loop skips the field. The tables are not tested here, so FieldRange must have
// succeeded first.
const dc::FieldDesc* OverrideBit(const dc::FieldDesc& field) {
    if (field.Flags() != 0 || field.nullField < 0) return nullptr;
    const dc::SchemaTables* tables = Reflection_Tables();
    return field.nullField < tables->fieldCount ? &tables->fields[field.nullField] : nullptr;
}

enum class Test { kSourceClear, kDestinationSet };

void CopyLayered(void* destination, const void* source, int32_t type, Test test) {
    const dc::FieldDesc* fields = nullptr;
    int32_t count = 0;
    if (!FieldRange(type, &fields, &count)) return;
    for (int32_t i = 0; i < count; ++i) {
        const dc::FieldDesc& field = fields[i];
        const dc::FieldDesc* bit = OverrideBit(field);
        if (bit == nullptr) continue;
        const bool copy =
            test == Test::kSourceClear ? !Field_TestBit(source, bit) : Field_TestBit(destination, bit);
        if (!copy) continue;
        ReflectCopyField(destination, source, &field);
        // The bit follows the value. In the kDestinationSet case this can clear the destination's
        // bit, and a repeated call then passes over the field.
        Field_SetBit(destination, bit, Field_TestBit(source, bit) ? 1 : 0);
    }
}

} // namespace

void ReflectCopyField(void* destination, const void* source, const dc::FieldDesc* field) {
    switch (field->Kind()) {
    case dc::kFK_Array:
        return;
    case dc::kFK_Bool:
        // Other flags may share the storage word, so copying its bytes would overwrite them too.
        Field_SetBit(destination, field, Field_TestBit(source, field) ? 1 : 0);
        return;
    default:
        // Pointers are copied as addresses, so both records then refer to the same pointee.
        std::memcpy(static_cast<unsigned char*>(destination) + field->offset,
                    static_cast<const unsigned char*>(source) + field->offset, field->size);
    }
}

void ReflectCopyFieldsWithoutOverride(void* destination, const void* source, int32_t type) {
    CopyLayered(destination, source, type, Test::kSourceClear);
}

void ReflectCopyOverriddenFields(void* destination, const void* source) {
    CopyLayered(destination, source, kLayeredOverriddenType, Test::kDestinationSet);
}
