/*
 * Turns a field record into typed reads and writes on the raw bytes of an instance. The accessors
 * locate the storage from the instance and the record, then move the value as a word of the
 * field's width, or by memcpy for single floats and pointers. Flag operations take a mask from the
 * flag table or from an enum value and rewrite the word around it. Null flags are themselves flag
 * fields, reached through nullField, so the null operations rest on the same bit functions.
 */
#include "core/reflection/field_access.h"

#include "core/reflection/half_float.h"
#include "core/reflection/reflection_detail.h"
#include "core/system/assert.h"

#include <cstring>

namespace rd = reflection_detail;

int64_t Field_GetInt(const void* instance, const dc::FieldDesc* field) {
    const uint64_t word = rd::ReadWord(rd::FieldStorage(instance, field), field->size);
    // Moves the field's top bit to bit 63 so that the arithmetic shift back copies it down: a
    // 1-byte 0xFE gets shift 56 and reads as -2. Other widths count as 8, which gives shift 0; a
    // width of 0 or above 8 would otherwise give an undefined shift count.
    const int shift = 64 - 8 * (rd::IsWordWidth(field->size) ? field->size : 8);
    return static_cast<int64_t>(word << shift) >> shift;
}

uint64_t Field_GetUInt(const void* instance, const dc::FieldDesc* field) {
    return rd::ReadWord(rd::FieldStorage(instance, field), field->size);
}

void Field_SetInt(void* instance, const dc::FieldDesc* field, int64_t value) {
    rd::WriteWord(rd::FieldStorage(instance, field), field->size, static_cast<uint64_t>(value));
}

void Field_SetUInt(void* instance, const dc::FieldDesc* field, uint64_t value) {
    rd::WriteWord(rd::FieldStorage(instance, field), field->size, value);
}

float Field_GetFloat(const void* instance, const dc::FieldDesc* field) {
    const unsigned char* storage = rd::FieldStorage(instance, field);
    if (field->size == 4) {
        float value;
        std::memcpy(&value, storage, sizeof(value));
        return value;
    }
    // A stored 0x3C00 reads as 1.0.
    if (field->size == 2) return HalfToFloat(static_cast<uint16_t>(rd::ReadWord(storage, 2)));
    return 0.0f;
}

void Field_SetFloat(void* instance, const dc::FieldDesc* field, float value) {
    unsigned char* storage = rd::FieldStorage(instance, field);
    if (field->size == 4) {
        std::memcpy(storage, &value, sizeof(value));
    } else if (field->size == 2) {
        // The fraction bits a half cannot hold are dropped, and magnitudes of 65536 and more are
        // stored as infinity.
        rd::WriteWord(storage, 2, HalfFromFloat(value));
    }
}

namespace {

// The field's aux indexes the flag table. Without tables or a valid index the mask is 0, so tests
// read false and sets put the word back unchanged.
uint64_t FlagMask(const dc::FieldDesc* field) {
    const dc::SchemaTables* tables = rd::InstalledTables();
    if (tables == nullptr) return 0;
    TB_ASSERT(field->aux >= 0 && field->aux < tables->boolCount, "flag record %d out of range", field->aux);
    if (field->aux < 0 || field->aux >= tables->boolCount) return 0;
    return tables->bools[field->aux].mask;
}

// Reads the whole word, replaces the mask's bits and writes it back: 0b1010 with mask 0b0110
// becomes 0b1110 when on and 0b1000 when off. Unserialised writers to two flags of one word could
// therefore lose an update.
void SetMaskBits(void* instance, const dc::FieldDesc* field, uint64_t mask, bool on) {
    unsigned char* storage = rd::FieldStorage(instance, field);
    const uint64_t word = rd::ReadWord(storage, field->size);
    rd::WriteWord(storage, field->size, (on ? mask : 0) | (word & ~mask));
}

} // namespace

bool Field_TestBit(const void* instance, const dc::FieldDesc* field) {
    return (rd::ReadWord(rd::FieldStorage(instance, field), field->size) & FlagMask(field)) != 0;
}

void Field_SetBit(void* instance, const dc::FieldDesc* field, uint32_t on) {
    SetMaskBits(instance, field, FlagMask(field), (on & 0xFF) != 0);
}

bool Field_TestFlag(const void* instance, const dc::FieldDesc* field, const dc::EnumValue* value) {
    // A value with several bits matches when one of them is set, so 6 matches a word of 2; a value
    // of 0 never matches.
    const uint64_t mask = static_cast<uint64_t>(value->value);
    return (rd::ReadWord(rd::FieldStorage(instance, field), field->size) & mask) != 0;
}

// Turning a value off clears all its bits, including those it shares with other values.
void Field_SetFlag(void* instance, const dc::FieldDesc* field, const dc::EnumValue* value, bool on) {
    SetMaskBits(instance, field, static_cast<uint64_t>(value->value), on);
}

bool Field_IsNull(const void* instance, const dc::FieldDesc* field) {
    if (field->nullField < 0) return false;
    const dc::FieldDesc* flag = rd::FieldRecord(field->nullField);
    return flag != nullptr && Field_TestBit(instance, flag);
}

void Field_MarkSet(void* instance, const dc::FieldDesc* field) {
    // Bounded by the record count, so a broken parent chain cannot loop.
    const dc::SchemaTables* tables = rd::InstalledTables();
    // Climbs from the field through its enclosing members. One instance pointer serves all levels
    // because flattened offsets are relative to the outermost instance.
    for (int32_t steps = 0; field != nullptr && tables != nullptr && steps < tables->fieldCount; ++steps) {
        if (field->nullField >= 0) {
            if (const dc::FieldDesc* flag = rd::FieldRecord(field->nullField))
                Field_SetBit(instance, flag, 0);
        }
        if (field->parentField < 0) break;
        field = rd::FieldRecord(field->parentField);
    }
}

const char* StringOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

const char* Field_GetString(const void* instance, const dc::FieldDesc* field) {
    switch (field->Kind()) {
    case dc::kFK_CharArray:
        return reinterpret_cast<const char*>(rd::FieldStorage(instance, field));
    case dc::kFK_String:
        return StringOrEmpty(static_cast<const char*>(Field_GetPointer(instance, field)));
    default:
        return nullptr;
    }
}

void Field_SetString(void* instance, const dc::FieldDesc* field, const char* text) {
    switch (field->Kind()) {
    case dc::kFK_CharArray: {
        // With size 0 there is no last character to terminate, and size - 1 would wrap around.
        if (field->size == 0) return;
        char* chars = reinterpret_cast<char*>(rd::FieldStorage(instance, field));
        // strncpy fills the rest with zeros but leaves a text of size or more characters
        // unterminated, hence the write below: "abcdef" in a field of 4 ends as "abc".
        std::strncpy(chars, StringOrEmpty(text), field->size);
        chars[field->size - 1] = '\0';
        return;
    }
    case dc::kFK_String:
        (void)Field_SetOwnedString(rd::FieldStorage(instance, field), text);
        return;
    default:
        return;
    }
}

void* Field_GetPointer(const void* instance, const dc::FieldDesc* field) {
    void* pointer;
    std::memcpy(&pointer, rd::FieldStorage(instance, field), sizeof(pointer));
    return pointer;
}

void Field_SetPointer(void* instance, const dc::FieldDesc* field, const void* pointer) {
    std::memcpy(rd::FieldStorage(instance, field), &pointer, sizeof(pointer));
}

void* Field_GetStructRef(const void* instance, const dc::FieldDesc* field, const dc::TypeDesc** outType) {
    const dc::FieldKind kind = field->Kind();
    if (kind != dc::kFK_Pointer && kind != dc::kFK_Link && kind != dc::kFK_Struct) return nullptr;
    // Set before the pointer is read, so the type is reported even when the pointee is null.
    if (outType != nullptr) *outType = rd::TypeRecord(field->aux);
    if (kind == dc::kFK_Struct) return rd::FieldStorage(instance, field);
    return Field_GetPointer(instance, field);
}
