// Storage helpers shared by the reflection sources. Not for use outside core/reflection.
#pragma once

#include "core/reflection/schema_records.h"
#include "core/system/assert.h"

#include <cstdint>
#include <cstring>

namespace reflection_detail {

constexpr bool IsWordWidth(uint32_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

/// A little-endian word of 1, 2, 4 or 8 bytes; other widths read as 0.
inline uint64_t ReadWord(const unsigned char* storage, uint32_t width) {
    if (!IsWordWidth(width)) return 0;
    uint64_t word = 0;
    std::memcpy(&word, storage, width);
    return word;
}

/// Writes the low width bytes; other widths write nothing.
inline void WriteWord(unsigned char* storage, uint32_t width, uint64_t word) {
    if (IsWordWidth(width)) std::memcpy(storage, &word, width);
}

inline unsigned char* FieldStorage(const void* instance, const dc::FieldDesc* field) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(instance)) + field->offset;
}

inline const dc::SchemaTables* InstalledTables() {
    const dc::SchemaTables* tables = Reflection_Tables();
    TB_ASSERT(tables != nullptr, "no schema tables installed");
    return tables;
}

/// A field record by number, or null (with an assertion) when out of range.
inline const dc::FieldDesc* FieldRecord(int32_t number) {
    const dc::SchemaTables* tables = InstalledTables();
    if (tables == nullptr) return nullptr;
    TB_ASSERT(number >= 0 && number < tables->fieldCount, "field record %d out of range", number);
    return number >= 0 && number < tables->fieldCount ? &tables->fields[number] : nullptr;
}

/// A type record by number; null for -1 (untyped) and, with an assertion, out of range.
inline const dc::TypeDesc* TypeRecord(int32_t number) {
    const dc::SchemaTables* tables = InstalledTables();
    if (tables == nullptr || number == -1) return nullptr;
    TB_ASSERT(number >= 0 && number < tables->typeCount, "type %d out of range", number);
    return number >= 0 && number < tables->typeCount ? &tables->types[number] : nullptr;
}

} // namespace reflection_detail
