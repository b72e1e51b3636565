// The data-type schema: 1198 component types in a fixed order (type numbers are stored in
// package data), their field records, flags, arrays, maps and enumerations, and lookups by
// name. The tables are generated from framework/schema/data at build time.
//
//   const dc::TypeDesc* shadows = &dc::g_TypeTable[dc::TypeNumberOf<dc::tShadows>::value];
//   const dc::FieldDesc* time = dc::FindField(shadows, "TweenIn::Time"); // offset 20
//   for (auto it = dc::FieldIterator::begin(41); it.valid(); it.next()) Use(it.current());
//
// Start-up installs the tables for reflection (InstallSchema) and builds the field-name
// indexes (BuildFieldIndex) on the main thread; afterwards everything is read-only and may
// be read from any thread.
#pragma once

#include "core/reflection/schema_records.h"
#include "framework/schema/schema_counts.h"

#include <cstdint>

namespace dc {

extern TypeDesc g_TypeTable[kTypeCount]; // fieldIndex and the Lua classes are set at start-up
extern const FieldDesc g_FieldTable[kFieldCount];
extern const BoolDesc g_BoolTable[kBoolCount];
extern const ArrayDesc g_ArrayTable[kArrayCount];
extern const MapDesc g_MapTable[kMapCount];
extern const EnumDesc g_EnumTable[kEnumCount];
extern const EnumValue g_EnumValues[kEnumValueCount + 1]; // ends with a null record
/// Default texts of name-hash and string fields; entry 0 is the empty text.
extern const char* const DefaultTexts[];
extern const int32_t kDefaultTextCount;
/// The 94 types scripts reach through Lua classes, and the types with a client class of their own.
extern const int32_t g_LuaBoundTypes[kLuaBoundTypeCount];
extern const int32_t g_ClientClassTypes[kClientClassTypeCount];

/// All of the above, as reflection reads it.
const SchemaTables& GetSchemaTables();

/// Start-up: hands the tables to reflection (Reflection_SetTables). Main thread.
void InstallSchema();

/// Start-up: builds every type's field-name index in one allocation from the calling thread's
/// current heap (the run-time library's before the heaps exist), kept for the whole run.
/// Main thread, before any field lookup; later calls do nothing.
void BuildFieldIndex();
/// Exit: frees the index; field lookups find nothing until it is built again. Main thread.
void ReleaseFieldIndex();

/// The type record of a number from package data, or null when out of range. Any thread.
const TypeDesc* TypeByNumber(int32_t type);

/// The type whose full name equals name exactly (case-sensitive), or null. Linear scan.
const TypeDesc* FindType(const char* name);

/// The field whose full name has this case-sensitive 64-bit hash, or null. One binary search.
const FieldDesc* FindFieldByHash(const TypeDesc* type, uint64_t hash);

/// The field of that full name ("TweenIn::Time", not "TweenInTime"); null for null or empty
/// names and for names the type does not have.
const FieldDesc* FindField(const TypeDesc* type, const char* name);

/// Whether base is the type itself or one of its ancestors; false for numbers out of range.
bool IsA(int32_t type, int32_t base);

/// Fills in a bound type's two Lua classes (both or neither). False when the type is not bound
/// to Lua or only one class is given. For the Lua binding layer's start-up.
bool BindLuaClasses(int32_t type, const LuaClassDesc* handleClass, const LuaClassDesc* pointerClass);

/// Walks a type's whole range: inherited copies and flattened members included.
struct FieldIterator {
    int32_t firstField = 0;
    int32_t fieldCount = 0;
    int32_t position = 0;

    static FieldIterator begin(int32_t type);
    bool valid() const { return position < fieldCount; }
    void next() { ++position; }
    const FieldDesc* current() const { return &g_FieldTable[firstField + position]; }
};

} // namespace dc
