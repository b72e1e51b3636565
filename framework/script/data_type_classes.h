// The script faces of the component data types: 276 descriptors for 136 names, registered as
// one unbroken sequence in a fixed order (per name: struct, handle, pointer, as far as the name
// has them), so their type ids are consecutive and fixed. The descriptors are constant-
// initialised statics; LuaDataTypes_Register enters them into the script class list once, at
// start-up, after the schema's type table is installed and after every other registration.
// The Lua binding layer later fills in their tables, schema type index and kind.
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

constexpr int32_t kLuaDataTypeNameCount = 136;
constexpr int32_t kLuaDataTypeClassCount = 276;

/// The faces a name has.
enum eLuaDataTypeFaces : uint8_t {
    kLuaFacesThree = 0,         // struct, handle, pointer
    kLuaFacesStructPointer = 1, // struct, pointer
    kLuaFacesHandlePointer = 2, // handle, pointer
};

struct LuaDataTypeRow {
    const char* name;       // the descriptors' name
    const char* schemaName; // the schema type's name where it differs (nested types), else null
    uint8_t faces;          // eLuaDataTypeFaces
};

/// The 136 names in registration order.
extern const LuaDataTypeRow g_LuaDataTypeRows[kLuaDataTypeNameCount];

/// Registers the 276 descriptors in order; later calls do nothing. Start-up thread.
void LuaDataTypes_Register();
/// The descriptor of a name's face (kLuaClassDcStruct, kLuaClassDcHandle, kLuaClassDcPointer),
/// or null when the name has no such face. Any thread.
LuaClassDesc* LuaDataTypes_Find(const char* name, int32_t face);
/// The descriptor at a position of the fixed order (0-275), or null.
LuaClassDesc* LuaDataTypes_At(int32_t position);
/// The schema type of a row (its schemaName, else its name), or -1 when the schema has none.
int32_t LuaDataTypes_SchemaType(const LuaDataTypeRow& row);
/// Points the schema's type record of every name with a handle face at its handle and pointer
/// descriptors (dc::BindLuaClasses). False when one of them is not a bound schema type (logged).
/// For the Lua binding layer's start-up, after LuaDataTypes_Register.
bool LuaDataTypes_BindSchema();
