// The record layouts of the data-type schema: type, field, flag, array, map, enumeration and
// index records. Generic code reads field records by offset, so their layout is a fixed format.
// The tables themselves live with the schema (framework/schema); core only knows their shape.
#pragma once

#include <cstddef>
#include <cstdint>

struct LuaClassDesc;

namespace dc {

/// Field kinds, stored in bits 2-7 of FieldDesc::kindAndFlags; codes of 12 and more are invalid.
enum FieldKind : uint8_t {
    kFK_Int = 0,
    kFK_UInt = 1,
    kFK_Float = 2,
    kFK_CharArray = 3,
    kFK_NameHash = 4,
    kFK_Bool = 5,
    kFK_String = 6,
    kFK_Pointer = 7,
    kFK_Link = 8,
    kFK_Array = 9,
    kFK_Map = 10,
    kFK_Struct = 11,
    kFK_Count = 12,
};

/// Field flags, bits 0-1 of FieldDesc::kindAndFlags.
enum FieldFlags : uint8_t {
    kFF_Fixed = 1,     // fixed by the concrete type; never merged or blended
    kFF_Generated = 2, // TemplateSymbol and <Name>_IsNull bookkeeping
};

/// What an unsigned field holds.
enum EnumKind : uint8_t {
    kEK_None = 0,
    kEK_Enum = 1,
    kEK_Flags = 2,
};

/// declaringType of element records, which lie in no type's range.
constexpr uint16_t kElementRecordType = 65534;

/// One field record: 32 bytes, little-endian, pointers at 0 and 8.
struct FieldDesc {
    const char* name;     // full name, "TweenIn::Time"
    const char* flatName; // without the double colons, "TweenInTime"
    uint16_t offset;
    uint16_t size; // 0 for embedded structs and maps
    uint8_t kindAndFlags;
    uint8_t enumKind;
    uint16_t declaringType;
    int16_t parentField;
    int16_t aux;
    int16_t enumIndex;
    int16_t nullField;

    constexpr FieldKind Kind() const { return static_cast<FieldKind>(kindAndFlags >> 2); }
    constexpr uint8_t Flags() const { return kindAndFlags & 3; }
};
static_assert(sizeof(FieldDesc) == 32);
static_assert(offsetof(FieldDesc, offset) == 16 && offsetof(FieldDesc, kindAndFlags) == 20);
static_assert(offsetof(FieldDesc, declaringType) == 22 && offsetof(FieldDesc, nullField) == 30);

/// One field-name index entry: the case-sensitive 64-bit hash of a full field name.
struct FieldIndexEntry {
    uint64_t hash;
    int32_t field;
};
static_assert(sizeof(FieldIndexEntry) == 16);

/// One type record; the type table is indexed by type number.
struct TypeDesc {
    const char* name;      // "tVehiclePhysics::tEngine"
    const char* shortName; // "VehiclePhysicsEngine"
    uint64_t size;
    uint64_t alignment;
    int32_t firstField;
    int32_t fieldCount;
    int32_t baseType;      // -1 for none
    int32_t templateField; // the TemplateSymbol record, -1 for none
    const LuaClassDesc* handleLuaClass;
    const LuaClassDesc* pointerLuaClass;
    const FieldIndexEntry* fieldIndex; // built at start-up; null for types without fields
    const void* reserved;
};
static_assert(sizeof(TypeDesc) == 80);

/// The bits of a flag's storage word, and its initial state.
struct BoolDesc {
    uint64_t mask;
    uint64_t defaultValue;
};

struct ArrayDesc {
    uint32_t fixedCount; // 0 for a dynamic array
    uint8_t elementIsStruct;
    int32_t element; // type number when elementIsStruct, else an element record
    uint64_t elementAlignment;
};
static_assert(sizeof(ArrayDesc) == 24);

struct MapDesc {
    int32_t keyRecord;
    int32_t valueRecord;
    int64_t storageSize;      // 12
    int64_t storageAlignment; // 8
};
static_assert(sizeof(MapDesc) == 24);

struct EnumDesc {
    const char* name;
    int32_t firstValue;
    int32_t valueCount;
    const char* const* valueNames; // valueCount names, then null
    const int64_t* values;
};
static_assert(sizeof(EnumDesc) == 32);

struct EnumValue {
    const char* name;      // "kAXS_X"
    const char* shortName; // "AXS_X"
    int64_t value;
};

/// The whole schema as generic code sees it. The schema installs its tables once at start-up
/// (Reflection_SetTables); tests may install small tables of their own.
struct SchemaTables {
    TypeDesc* types;
    int32_t typeCount;
    const FieldDesc* fields;
    int32_t fieldCount;
    const BoolDesc* bools;
    int32_t boolCount;
    const ArrayDesc* arrays;
    int32_t arrayCount;
    const MapDesc* maps;
    int32_t mapCount;
    const EnumDesc* enums;
    int32_t enumCount;
    const EnumValue* enumValues;
    int32_t enumValueCount;
    const char* const* defaultTexts;
    int32_t defaultTextCount;
};

} // namespace dc

/// Installs the tables every reflection operation reads (null uninstalls). Main thread, at
/// start-up, before other threads touch fields.
void Reflection_SetTables(const dc::SchemaTables* tables);
/// The installed tables, or null.
const dc::SchemaTables* Reflection_Tables();
