// Setting one field of a data instance by the case-insensitive hash of its name.
#include "core/reflection/field_access.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/dc/dc_client.h"

#include <cstring>

namespace dc {

namespace {

// Writes one value into a data instance described by the reflection tables, finding the field by
// the hash of its name. The ClientBase entry points all lead to ApplyTyped, which checks the type
// and walks its fields; a match goes on to ApplyField, or to SetFlagMask for a flag set, and from
// there to the reflection accessors. Bounds and widths are tested before the write, so a false
// result means the instance was left as it was.
constexpr bool IsWordWidth(uint32_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

// The bytes a field's value occupies (0 for kinds without storage of their own).
uint32_t StorageWidth(const FieldDesc& field) {
    // A string field holds a pointer, so eight bytes are counted whatever size its descriptor
    // gives.
    return field.Kind() == kFK_String ? 8u : field.size;
}

bool FitsData(const FieldDesc& field, uint32_t dataSize) {
    // The end may equal the data size: 8 bytes at offset 48 fit into 56 bytes but not into 55.
    return uint32_t(field.offset) + StorageWidth(field) <= dataSize;
}

// Returns false so that a caller can log and leave in one statement.
bool Refuse(const char* what, const FieldDesc& field) {
    tb::DebugPrintf("dc::ClientBase::ApplyTypeData: field '%s' %s; nothing set\n", field.name, what);
    return false;
}

bool ApplyField(void* data, uint32_t dataSize, const FieldDesc& field, const ValueRecord& record,
                bool referencesArePointers) {
    const uint8_t typeByte = field.kindAndFlags;
    // The kind sits above two low bits, so kind 3 with both bits set is 15 and is masked to 12.
    const uint8_t code = typeByte & 0xFC;
    if (!FitsData(field, dataSize)) return Refuse("lies outside the data", field);
    // Name hashes come first because the script path must be refused here: its reader would follow
    // the written hash as an address.
    if (code == kFK_NameHash << 2) {
        if (referencesArePointers) return Refuse("is a reference its reader follows as a pointer", field);
        if (field.size != 8) return Refuse("is a name hash that is not 8 bytes wide", field);
        SetNameHashField(data, &field, record.value.text);
        return true;
    }
    if (field.enumKind == kEK_Enum) {
        if (!IsWordWidth(field.size)) return Refuse("is an enumeration of an odd width", field);
        SetIntField(data, &field, record.value.integer);
        return true;
    }
    // 47 is kind 11 with both low bits set, so a larger byte names a kind above 11.
    if (typeByte > 47) return Refuse("has an unknown type", field);
    switch (code >> 2) {
    case kFK_Int:
    case kFK_UInt:
        if (!IsWordWidth(field.size)) return Refuse("is a number of an odd width", field);
        SetIntField(data, &field, record.value.integer);
        return true;
    case kFK_Float:
        if (field.size != 4 && field.size != 2) return Refuse("is a float of an odd width", field);
        SetFloatField(data, &field, record.value.number);
        return true;
    case kFK_CharArray:
        if (field.size == 0) return Refuse("is a text without room", field);
        SetTextField(data, &field, record.value.text);
        return true;
    case kFK_String:
        SetTextField(data, &field, record.value.text);
        return true;
    case kFK_Bool:
        if (!IsWordWidth(field.size)) return Refuse("is a flag word of an odd width", field);
        Field_SetBit(data, &field, record.value.byte);
        return true;
    default:
        return Refuse("cannot be set by name", field);
    }
}

} // namespace

void SetNameHashField(void* instance, const FieldDesc* field, const char* text) {
    // A null text takes the same path as an empty one instead of reaching the hash function.
    Field_SetUInt(instance, field, StringHash64NoCase(text != nullptr ? text : ""));
}

void SetIntField(void* instance, const FieldDesc* field, int32_t value) {
    Field_SetInt(instance, field, value);
}

void SetFloatField(void* instance, const FieldDesc* field, float value) {
    Field_SetFloat(instance, field, value);
}

void SetTextField(void* instance, const FieldDesc* field, const char* text) {
    Field_SetString(instance, field, text);
}

void SetFlagMask(void* instance, const FieldDesc* field, uint64_t mask, bool on) {
    // An odd width is dropped silently here; ApplyTyped tests it beforehand so that it can log the
    // refusal.
    if (!IsWordWidth(field->size)) return;
    const uint64_t word = Field_GetUInt(instance, field);
    // Only the mask's bits change: 0x101 with mask 6 becomes 0x107 when switched on, and 0x107
    // becomes 0x101 when switched off.
    Field_SetUInt(instance, field, on ? (word | mask) : (word & ~mask));
}

bool ClientBase::ApplyTypeData(int32_t typeIndex, void* data, const ValueRecord& record) {
    const SchemaTables* tables = Reflection_Tables();
    // An unknown type gets size 0 and still goes on, so that ApplyTyped refuses and logs it.
    const uint64_t size = tables != nullptr && typeIndex >= 0 && typeIndex < tables->typeCount
                              ? tables->types[typeIndex].size
                              : 0;
    return ApplyTypeDataBounded(typeIndex, data, static_cast<uint32_t>(size), record);
}

namespace {

bool ApplyTyped(int32_t typeIndex, void* data, uint32_t dataSize, const ValueRecord& record,
                bool referencesArePointers) {
    const SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || typeIndex < 0 || typeIndex >= tables->typeCount || data == nullptr) {
        tb::DebugPrintf("dc::ClientBase::ApplyTypeData: no type %d; nothing set\n", typeIndex);
        return false;
    }
    const TypeDesc& type = tables->types[typeIndex];
    // The sum is taken in 64 bits, since two large 32-bit numbers could overflow and slip under
    // the field count.
    if (type.firstField < 0 || type.fieldCount < 0 ||
        int64_t(type.firstField) + type.fieldCount > tables->fieldCount) {
        tb::DebugPrintf("dc::ClientBase::ApplyTypeData: type '%s' has a broken field range; nothing set\n",
                        type.name);
        return false;
    }
    // The first match in table order ends the walk, so a later field or flag with the same name is
    // out of reach.
    for (int32_t i = 0; i < type.fieldCount; ++i) {
        const FieldDesc& field = tables->fields[type.firstField + i];
        if (field.enumKind == kEK_Flags) {
            // A set of flags is named by its values.
            if (field.enumIndex < 0 || field.enumIndex >= tables->enumCount) continue;
            const EnumDesc& flags = tables->enums[field.enumIndex];
            for (int32_t v = 0; v < flags.valueCount; ++v) {
                const int32_t index = flags.firstValue + v;
                if (index < 0 || index >= tables->enumValueCount) break;
                const EnumValue& value = tables->enumValues[index];
                if (StringHash64NoCase(value.shortName) != record.nameHash) continue;
                // A flag of value 0 has no bits to set or clear, so it counts as not applied,
                // without a log line.
                if (value.value == 0) return false;
                if (!FitsData(field, dataSize)) return Refuse("lies outside the data", field);
                if (!IsWordWidth(field.size)) return Refuse("is a flag set of an odd width", field);
                SetFlagMask(data, &field, static_cast<uint64_t>(value.value), record.value.byte != 0);
                return true;
            }
            // The flag set's own name is not compared, so a record cannot overwrite the whole word
            // through it.
            continue;
        }
        // The flat name decides: a nested field named Inner::Depth with the flat name InnerDepth
        // answers only to the latter.
        if (StringHash64NoCase(field.flatName) == record.nameHash)
            return ApplyField(data, dataSize, field, record, referencesArePointers);
    }
    tb::DebugPrintf(
        "dc::ClientBase::ApplyTypeData: type '%s' has no field or flag of hash %016llx; nothing set\n",
        type.name, static_cast<unsigned long long>(record.nameHash));
    return false;
}

} // namespace

bool ClientBase::ApplyTypeDataBounded(int32_t typeIndex, void* data, uint32_t dataSize,
                                      const ValueRecord& record) {
    return ApplyTyped(typeIndex, data, dataSize, record, false);
}

bool ClientBase::ApplyScriptTypeData(int32_t typeIndex, void* data, uint32_t dataSize,
                                     const ValueRecord& record) {
    // The last argument makes ApplyField refuse name hashes, which ApplyTypeDataBounded accepts;
    // the two paths are otherwise the same.
    return ApplyTyped(typeIndex, data, dataSize, record, true);
}

} // namespace dc
